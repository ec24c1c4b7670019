#pragma once
// The studio library: the producer's studio as the page edits it (profile.json, devices.json,
// enhance_state.json in the data folder), the plugin catalogue and the sample index that the
// engine's scripts build (plugins.json, sample_index.json), the counting of audio files in sample
// folders, and the one stop point of the Quick Add process.
//
//   studio::load_studio(options);           // {"catalogue", "catalogueFrom", "devices", "enhance", ...}
//   studio::count_audio_files("/samples");  // at most audio_count_cap
//   studio::index_samples(options);         // runs the engine's indexer, answers its summary
//
// Thread-safety: every function may be called from any thread. The settings commands are quick
// file reads and writes; the counting and the two engine jobs block (walks, child processes that
// run for minutes), so the page's commands run those on a blocking worker. The two jobs each keep
// a busy flag of their own (INDEXING, SCANNING) and refuse a second start while one runs.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/json_fwd.h"
#include "core/result.h"
#include "engine/engine.h"
#include "live/live.h"
#include "platform/process.h"
#include "storage/data_folder.h"

namespace tavrine::studio {

// What the studio takes from the rest of the program; the start-up makes the program's once.
struct StudioOptions {
    // The kit folder named for this run, for engine::kit_dir (the engine folder in use).
    engine::NamedKit kit;
    // The Live bridge's port, which the plugin reader is told so that it reaches Live itself.
    uint16_t live_port = live::remote_script_port;
    // The engine in use, set once the install has run (for the kit folder and `uv`'s environments).
    engine::InstalledEngine engine;
    // Where the run's home and caches are (for `uv` and the kit folder).
    engine::EngineFolders folders;
    // The run's data folder, where the settings files, the catalogue and the sample index lie.
    storage::DataFolder data;
};

// --- Settings files ---
// `data` is the run's data folder, where the settings files lie; the writes pass its gate
// (core/write_gate.h).

// {"catalogue", "catalogueFrom", "devices", "enhance", "profile", "userDir"}; a file that cannot be
// read gives null (the switch: true). The catalogue is the data folder's plugins.json while it
// exists ("catalogueFrom": "live", the plugin scan wrote it), else the copy in the engine folder's
// tavrine/fastloader ("engine", shipped, never read from Live), else null. Never an error.
json load_studio(const StudioOptions& options);
// Store the page's value as sent (keys sorted); answer the written path or the writer's error.
Result<json> save_profile(const json& profile, const storage::DataFolder& data);
Result<json> save_devices(const json& devices, const storage::DataFolder& data);
// Stores {"enabled"}; after a successful write of false, stops the Quick Add process.
Result<json> set_enhance(bool enabled, const storage::DataFolder& data);

// --- QUICK_ADD ---

// Ends the held Quick Add process, if any (its standard input closed first, then the process and
// what it started), waits for it and empties the slot. Failures are ignored.
void stop_quick_add();
#ifdef TAVRINE_TEST_SEAMS
// Test seam, built only with TAVRINE_TEST_SEAMS: nothing in the program starts a Quick Add
// process, so the tests hand one in. Puts a running process into the slot, replacing (and
// stopping) one held before.
void hold_quick_add_for_test(platform::ChildProcess process);
bool quick_add_held_for_test();
#endif

// --- Sample folders ---

inline constexpr std::uint64_t audio_count_cap = 80'000;
// Far more folders than any sample library holds; it only stops walks of trees that are endless
// in practice (a link to "/" somewhere inside).
inline constexpr std::uint64_t audio_walk_folder_cap = 100'000;

struct AudioWalkLimits {
    std::uint64_t files = audio_count_cap;
    std::uint64_t folders = audio_walk_folder_cap;
};

struct AudioCount {
    std::uint64_t files = 0;    // audio files counted
    std::uint64_t folders = 0;  // folders entered, the starting one included
};

// The audio files (".wav", ".aif", ".aiff", ".flac", letter case aside) under the folder, depth
// first, links to folders followed, entries whose name begins with "." skipped; never above
// `limits.files`. Each folder is entered at most once per walk, whichever path or link leads to
// it, and no more than `limits.folders` folders are entered. Unreadable folders count nothing.
AudioCount walk_audio_files(const std::filesystem::path& folder, AudioWalkLimits limits = {});
// walk_audio_files's count of files, with the folders' default bound.
std::uint64_t count_audio_files(const std::filesystem::path& folder, std::uint64_t cap = audio_count_cap);
// The command: the count as a JSON number.
json count_audio(const std::string& path);
// The usual music tools' sample folders under `home` (the run's Folders::home) and at their fixed
// places that exist and hold audio, in the candidates' order:
// [{"enabled": true, "files", "label", "path"}].
json detect_sample_banks(const std::filesystem::path& home);

// --- The engine's jobs ---

// Runs the engine's sample indexer and answers {"banks", "file_count", "updated"} of the index it
// wrote in the options' data folder, or the job's sentence. Each of the two jobs is an
// engine::EngineJob: refused with removal_begun_text once the removal from the computer has begun,
// and ended with its process, answering that sentence, when it begins meanwhile.
Result<json> index_samples(const StudioOptions& options);
// Runs the engine's plugin reader (which asks Live) and answers the catalogue it wrote in the
// options' data folder.
Result<json> scan_plugins(const StudioOptions& options);
// {"banks", "file_count", "updated"} of the index in the data folder `data`, or null when there
// is none.
json sample_index_info(const storage::DataFolder& data);

}  // namespace tavrine::studio
