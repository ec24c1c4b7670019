// The real world behind the store: Live through the Live link, the system clock, the desktop's opener.

#include "live/live.h"
#include "core/json_text.h"
#include "platform/opener.h"
#include "snapshots/snapshots.h"

namespace tavrine::snapshots {

const SnapshotServices& SnapshotServices::real() {
    static const SnapshotServices services{
        [] { return live::current_live_set(); },
        [] { return live::find_live_set(); },
        [](std::string_view type) { return live::live_request(type, json::object()); },
        [] {
            return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
        },
        [](const std::filesystem::path& file) { return platform::open_file(file); },
    };
    return services;
}

}  // namespace tavrine::snapshots
