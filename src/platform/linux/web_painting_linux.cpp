/*
 * Switches WebKit to CPU painting when no GPU render node is found under /dev/dri.
 */
#include <cstdlib>
#include <system_error>

#include "platform/web_painting.h"

namespace tavrine::platform {

bool has_render_node(const std::filesystem::path& device_folder) {
    std::error_code failed;
    // A missing or unreadable folder sets `failed`, which ends the loop and counts as having no
    // render node.
    for (std::filesystem::directory_iterator entry(device_folder, failed), end; !failed && entry != end;
         entry.increment(failed))
        if (entry->path().filename().string().rfind("renderD", 0) == 0) return true;
    return false;
}

void choose_web_painting() {
    // The final 0 keeps a value that the environment has already set.
    if (!has_render_node("/dev/dri")) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace tavrine::platform
