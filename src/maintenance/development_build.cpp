#include "maintenance/development_build.h"

#include "platform/files.h"
#include "platform/utf8_path.h"

namespace tavrine::maintenance {

bool is_development_build(const std::filesystem::path& program_folder) {
    return platform::exists(program_folder / development_build_mark, platform::FinalLink::Refuse);
}

std::string development_build_update_text(const std::filesystem::path& program_folder) {
    return "Tavrine Studio runs from a development build (" + platform::utf8_from_path(program_folder) +
           "): an update would replace the whole build folder, so it is not installed. Try updates with a "
           "copy of the shipped folder.";
}

}  // namespace tavrine::maintenance
