#pragma once
// The Live Remote Script: the engine's live/Tavrine/__init__.py, kept as a byte-for-byte copy in
// Live's User Library under "Remote Scripts/Tavrine".

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"
#include "engine/engine.h"
#include "storage/data_folder.h"

namespace tavrine::engine {

// Brings the installed script in the User Library that holds the run's data folder `data`
// (user_library_dir) up to date with the shipped engine's copy. Answers "installed",
// "updated" or nothing (nothing to do: a kit engine, no User Library, no engine script, the same
// bytes already there, or no script of ours yet in a User Library that holds nothing of Live's,
// only the program's own data folder and at most an empty "Remote Scripts" or our folder in it,
// as on a computer without Live). The script Live loads is always whole: the new bytes are
// written beside it, through a temporary of the call's own, and renamed over it, so two copies of
// the program that install at once both succeed; temporaries that killed writes left there are
// removed. The replaced script is kept as "__init__.py.previous" and the
// compiled copies in __pycache__ are removed. Error: "Could not write Tavrine's script into Live's
// User Library: <system error>".
Result<std::optional<std::string>> install_live_script(const storage::DataFolder& data,
                                                       const std::optional<EnginePaths>& paths);

}  // namespace tavrine::engine
