// The real world behind the store: Live through the Live link, the system clock, the desktop's opener.

#include "core/json_text.h"
#include "live/live.h"
#include "platform/opener.h"
#include "snapshots/index_summary.h"
#include "snapshots/snapshots.h"

namespace tavrine::snapshots {

SnapshotServices program_snapshot_services(const live::LiveRequestOptions& live) {
    SnapshotServices services{
        [live] { return live::current_live_set(live); },
        [live] { return live::find_live_set(live); },
        [live](std::string_view type) { return live::live_request(type, json::object(), live); },
        [] {
            return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
        },
        [](const std::filesystem::path& file) { return platform::open_file(file); },
        platform::copy_file,
    };
    services.scan_memory = std::make_shared<ProjectScanMemory>();
    return services;
}

}  // namespace tavrine::snapshots
