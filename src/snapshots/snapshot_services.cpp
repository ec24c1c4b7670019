// The real world behind the store: the run's data folder, Live through the Live link, the system
// clock, the desktop's opener.

#include "core/json_text.h"
#include "live/live.h"
#include "platform/opener.h"
#include "snapshots/index_summary.h"
#include "snapshots/snapshots.h"

namespace tavrine::snapshots {

// The Live options are captured by value, so every Live call still has them after the caller's
// copy is gone.
SnapshotServices program_snapshot_services(const live::LiveRequestOptions& live,
                                           const storage::DataFolder& data) {
    return SnapshotServices{
        .data = data,
        .current_live_set = [live] { return live::current_live_set(live); },
        .find_live_set = [live] { return live::find_live_set(live); },
        .ask_live = [live](std::string_view type) { return live::live_request(type, json::object(), live); },
        .now_seconds =
            [] {
                // Whole seconds, cut toward zero; a clock set before 1970 gives a negative value,
                // which the takes clamp to 0.
                return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count());
            },
        .open_with_default_app = [](const std::filesystem::path& file) { return platform::open_file(file); },
        .copy_file = platform::copy_file,
        .scan_memory = std::make_shared<ProjectScanMemory>(),
    };
}

}  // namespace tavrine::snapshots
