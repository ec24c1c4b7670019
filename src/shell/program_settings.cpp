/*
 * Reads each setting of a run through one lookup function, so tests can hand in their own
 * variables instead of the process environment. Absent values fall back to the built-in backend,
 * the built-in update key and the default port. Test-only variables are read only in builds with
 * test seams.
 */
#include "shell/program_settings.h"

#include "live/live.h"
#include "maintenance/maintenance.h"
#include "platform/process.h"

namespace tavrine::shell {

namespace {

std::optional<std::string> unless_empty(std::optional<std::string> value) {
    // Turns an empty variable into absent, for settings where an empty value would name no file or
    // folder.
    if (value && value->empty()) return std::nullopt;
    return value;
}

#ifdef TAVRINE_TEST_SEAMS
// Digits only, 1 to 60000.
std::optional<std::chrono::milliseconds> stall_limit(const std::optional<std::string>& text) {
    // The five-character cap keeps stoi in range; "00500" is accepted as 500, while "0" and
    // "60001" are refused.
    if (!text || text->empty() || text->size() > 5) return std::nullopt;
    for (char c : *text)
        if (c < '0' || c > '9') return std::nullopt;
    const int value = std::stoi(*text);
    if (value < 1 || value > 60'000) return std::nullopt;
    return std::chrono::milliseconds(value);
}
#endif

}  // namespace

ProgramSettings read_program_settings(const EnvironmentLookup& lookup, const CompiledConfig& config) {
    const account::BackendSettings built_in = account::built_in_backend_settings();
    ProgramSettings settings;
    settings.folders = resolve_folders(lookup, config.identifier);
    // value_or applies only when a variable is absent, so a set but empty TAVRINE_BACKEND_URL
    // gives an empty address.
    settings.backend = account::backend_settings(lookup("TAVRINE_BACKEND_URL").value_or(built_in.url),
                                                 lookup("TAVRINE_BACKEND_KEY").value_or(built_in.anon_key));
    settings.update_key = lookup("TAVRINE_UPDATE_KEY").value_or(maintenance::built_in_update_key());
    settings.live_port = live::live_port_setting(lookup("TAVRINE_LIVE_PORT"));
    settings.kit = lookup("TAVRINE_KIT");
    if (auto resources = unless_empty(lookup("TAVRINE_RESOURCE_DIR"))) settings.resource_dir = *resources;
    // Presence alone turns these on, even with an empty value.
    settings.trace_startup = lookup("TAVRINE_TRACE_STARTUP").has_value();
    settings.stall_watch = lookup("TAVRINE_STALL_WATCH").has_value();
#ifdef TAVRINE_TEST_SEAMS
    settings.test_probe = unless_empty(lookup("TAVRINE_TEST_PROBE"));
    settings.test_faults = lookup("TAVRINE_TEST_FAULTS");
    settings.test_http_stall = stall_limit(lookup("TAVRINE_TEST_HTTP_STALL_MS"));
    settings.test_frames = unless_empty(lookup("TAVRINE_TEST_FRAMES"));
    if (auto wait = stall_limit(lookup("TAVRINE_TEST_LOCK_WAIT_MS"))) settings.lock_wait = *wait;
#endif
    return settings;
}

ProgramSettings program_settings_from_environment(const CompiledConfig& config) {
    return read_program_settings([](const char* name) { return platform::environment_variable(name); },
                                 config);
}

}  // namespace tavrine::shell
