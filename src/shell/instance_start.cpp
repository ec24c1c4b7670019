/*
 * Turns the result of a single-instance claim into a verdict: open the window or end, plus the
 * line to print. settings_about writes the backend address and Live port that a running instance
 * reports to later starts. When a start is handed over, after_claim compares that report with this
 * start's own and names each setting that differs.
 */
#include "shell/instance_start.h"

#include <vector>

#include "core/json_text.h"

namespace tavrine::shell {

namespace {

std::string backend_words(const json& about) {
    const json url = field_or_null(about, "backend");
    // A missing, non-string or empty backend all read as "none", so an empty address on one side
    // matches an absent one on the other.
    if (!url.is_string() || url.get_ref<const std::string&>().empty()) return "none";
    return url.get<std::string>();
}

std::string port_words(const json& about) {
    const json port = field_or_null(about, "live_port");
    // Only an unsigned JSON number counts as a port; anything else reads "unknown", and two
    // unknowns compare equal.
    if (!port.is_number_unsigned()) return "unknown";
    return std::to_string(port.get<std::uint64_t>());
}

// The line of a start handed over: the window raised, and this start's settings that the open
// window does not have. A window that said nothing of itself (an older program) is only raised.
std::string handed_over_line(std::string_view running_about, std::string_view own_about) {
    std::string line = "Tavrine Studio is already open: its window was raised.";
    auto running = parse_json_text(running_about);
    auto own = parse_json_text(own_about);
    // If either report is unreadable or not an object, only the raised-window line is given, with
    // no comparison.
    if (!running || !running->is_object() || !own || !own->is_object()) return line;
    std::vector<std::string> differences;
    if (backend_words(*own) != backend_words(*running))
        differences.push_back("backend " + backend_words(*own) + " (the open window uses " +
                              backend_words(*running) + ")");
    if (port_words(*own) != port_words(*running))
        differences.push_back("Live port " + port_words(*own) + " (the open window uses " +
                              port_words(*running) + ")");
    if (differences.empty()) return line;
    line += " This start's settings were not applied: ";
    // Joins the differences with commas; with both present the line reads "backend X (the open
    // window uses none), Live port Y (...)".
    for (size_t i = 0; i < differences.size(); ++i) line += (i ? ", " : "") + differences[i];
    return line + ". Close the open window first to start with them.";
}

}  // namespace

std::string settings_about(std::string_view backend_url, std::uint16_t live_port) {
    return wire_json(json{{"backend", std::string(backend_url)}, {"live_port", live_port}});
}

ClaimVerdict after_claim(const Result<platform::ClaimOutcome>& claim, std::string_view own_about) {
    if (!claim.ok())
        return {AfterClaim::EndUnguarded,
                "Tavrine Studio cannot start without its single-instance guard: " + claim.error()};
    switch (claim->role) {
        case platform::InstanceRole::HandedOver:
            return {AfterClaim::EndHandedOver, handed_over_line(claim->about, own_about)};
        case platform::InstanceRole::Unanswered:
            return {AfterClaim::EndUnanswered,
                    "Tavrine Studio is already running but did not answer: " + claim->problem};
        case platform::InstanceRole::First: break;
    }
    // A first instance with no problem prints nothing.
    if (claim->problem.empty()) return {AfterClaim::OpenWindow, ""};
    return {AfterClaim::OpenWindow, "Tavrine Studio will not hear later starts: " + claim->problem};
}

}  // namespace tavrine::shell
