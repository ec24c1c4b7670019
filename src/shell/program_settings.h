#pragma once
// The settings of one run, read from the environment once, where the program starts: run() and
// run_headless_host() both take program_settings_from_environment(), so the window and the
// headless host cannot read them differently. Nothing below the shell reads the environment for
// a setting; what a subsystem needs of these reaches it through the services (services.h).
//
//   TAVRINE_BACKEND_URL, TAVRINE_BACKEND_KEY   the hosted backend, else the one built in
//   TAVRINE_UPDATE_KEY                         the update packages' public key, else the one built in
//   TAVRINE_LIVE_PORT                          Live's port (tests move it), else 10877
//   TAVRINE_KIT                                the engine kit folder the producer names
//   TAVRINE_RESOURCE_DIR                       the program's resources, else beside the executable
//   TAVRINE_TRACE_STARTUP, TAVRINE_STALL_WATCH the window's start-up trace and stall report
//   TAVRINE_TEST_PROBE, TAVRINE_TEST_FAULTS    the window's and the headless host's test seams, read
//                                              only by a build with them (TAVRINE_TEST_SEAMS)
//   TAVRINE_TEST_HTTP_STALL_MS                 the headless host's account stall limit, the same
//   TAVRINE_TEST_LOCK_WAIT_MS                  how long a change waits for a file another copy
//                                              holds, the same
//   TAVRINE_TEST_FRAMES                        the folder for the window's first frames, the same
//   HOME, USERPROFILE, LOCALAPPDATA, XDG_*     the program's folders (core/folders.h)
//
// A variable counts as set when it is present, even empty, except where said.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "account/account.h"
#include "core/folders.h"
#include "engine/engine.h"
#include "shell/compiled_config.h"
#include "storage/data_folder.h"

namespace tavrine::shell {

struct ProgramSettings {
    // Where this run keeps its files, its log and its engine.
    Folders folders;
    account::BackendSettings backend;
    std::string update_key;
    // TAVRINE_LIVE_PORT when it holds a port number (1-65535, digits only), else 10877.
    uint16_t live_port = 0;
    engine::NamedKit kit;
    // Only when set and not empty.
    std::optional<std::filesystem::path> resource_dir;
    bool trace_startup = false;
    bool stall_watch = false;
    // How long a change of the data folder waits for a file another copy of the program holds
    // (storage/data_folder.h); only a test build moves it.
    std::chrono::milliseconds lock_wait = storage::default_lock_wait;
#ifdef TAVRINE_TEST_SEAMS
    // The probe script's file; only when set and not empty.
    std::optional<std::string> test_probe;
    // The fault table's JSON text (headless_host.cpp); read as it is set.
    std::optional<std::string> test_faults;
    // The account's HTTP stall limit in milliseconds, so a test sees a stalled backend give up
    // in a second; only a positive number of at most 60000.
    std::optional<std::chrono::milliseconds> test_http_stall;
    // The folder the window writes its first frames to; only when set and not empty.
    std::optional<std::string> test_frames;
#endif
};

// The settings from the variables `lookup` answers, the folders under the configuration's
// identifier.
ProgramSettings read_program_settings(const EnvironmentLookup& lookup, const CompiledConfig& config);

// The settings from this process's environment.
ProgramSettings program_settings_from_environment(const CompiledConfig& config);

}  // namespace tavrine::shell
