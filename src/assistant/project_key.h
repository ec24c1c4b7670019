#pragma once
// Finding the key of the project open in Live, with its sources apart so that tests can give
// each case a fresh unsaved-set name and an uncached look at Live.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/json_fwd.h"
#include "core/thread_safety.h"
#include "live/live.h"
#include "storage/data_folder.h"

namespace tavrine::assistant {

// The name given in this run to an unsaved Live set: the first one met gets "Unsaved set N"
// (N the first number from 1 whose thread file in the data folder `data` does not exist), and
// every later one the same.
class UnsavedSetName {
public:
    std::string get(const storage::DataFolder& data);

private:
    Mutex mutex_;  // held through the file probes so concurrent callers agree
    std::optional<std::string> name_ GUARDED_BY(mutex_);
};

struct ProjectKeySources {
    // The saved set open in Live, if any.
    std::function<std::optional<std::filesystem::path>()> open_set;
    // Live's answer to "get_session_path", if any.
    std::function<std::optional<json>()> session_path;
    UnsavedSetName* unsaved_name;
};

// Live's open-set cache, a fresh "get_session_path" (both on the given options' port) and the
// process-wide UNSAVED_SET_NAME.
ProjectKeySources live_key_sources(const live::LiveRequestOptions& live);

// current_project_key over the given sources, with the thread files of the data folder `data`. No
// lock is held while Live is asked.
std::string project_key(const storage::DataFolder& data, const ProjectKeySources& sources);

// A key made from a name Live or the disk gave: its last element after either separator, as
// lossy UTF-8; "Untitled" when that is not one plain file name (empty, "." or "..", or a NUL).
std::string plain_thread_key(std::string_view name);

}  // namespace tavrine::assistant
