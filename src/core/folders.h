#pragma once
// Where the program's folders lie for one run: resolved once, where the program starts, from the
// environment it was given (shell/program_settings.h). The shell makes from them what each
// subsystem is handed in its options: the data folder (storage/data_folder.h), the log
// (storage/app_log.h), the engine's folders (engine::EngineFolders) and the home; only the
// removal from the computer, which deletes these folders, is handed the whole record. Nothing
// below the shell reads the environment for a folder, so a test hands a folder in instead of
// rewriting HOME.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/write_gate.h"

namespace tavrine {

struct Folders {
    // HOME, else USERPROFILE, as it was set (it may be relative or empty); else the empty path.
    std::filesystem::path home;
    // home/Documents/Ableton/User Library/Tavrine: Live's User Library, folder "Tavrine", where the
    // program keeps its JSON files. Relative when the home is; only the writers create it, and
    // they refuse a relative one (no_home_folder_text). Read once, where the services are built,
    // to make the run's storage::DataFolder, through which every subsystem reaches its files.
    std::filesystem::path data;
    // The program's application data folder (the engine, its environments): XDG_DATA_HOME, else
    // HOME/.local/share, followed by the program's identifier; else home/.tavrine-studio.
    std::filesystem::path app_data;
    // The program's log: LOCALAPPDATA, else USERPROFILE, else XDG_STATE_HOME, else
    // HOME/.local/state, followed by "Tavrine Studio/logs/tavrine.log". A variable that is unset,
    // empty or relative is passed over; nothing when none is left (the log is never written
    // relative to the working folder).
    std::optional<std::filesystem::path> log_file;
    // The root of the engine's caches: LOCALAPPDATA first, as on the program's other platform;
    // then XDG_CACHE_HOME; then home/.cache. Only an absolute folder; nothing when none is.
    std::optional<std::filesystem::path> cache_root;
    // Whether these folders may still be written: every copy of the run's folders, its data
    // folder (storage/data_folder.h) and its log (storage/app_log.h) shares it, and every write of the
    // program's files passes it (the data folder's writes, the log, the engine's jobs), so the removal from
    // the computer, which closes it, is the last to touch them.
    std::shared_ptr<WriteGate> writes = std::make_shared<WriteGate>();
};

// The value of one variable, nothing when it is not set (present, even empty, counts as set).
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The folders of a run whose environment `lookup` answers, for the program's identifier.
Folders resolve_folders(const EnvironmentLookup& lookup, const std::string& identifier);

// What a write answers instead of creating files relative to the working folder, when neither
// HOME nor USERPROFILE names an absolute folder (the data folder is relative then).
inline constexpr std::string_view no_home_folder_text =
    "Tavrine Studio cannot save its files: your home folder is unknown (HOME is not set).";

}  // namespace tavrine
