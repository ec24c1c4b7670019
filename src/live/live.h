#pragma once
// The link to Ableton Live: the one door through which other subsystems reach Live.
//
// Live is reached only through the Remote Script, which listens on 127.0.0.1:10877 (fixed for
// the program; only tests move it, see live_port_setting). The port travels in the options of
// every request, read once when the program starts. Each request opens its own connection, sends
// one compact JSON object {"params", "type"} with no framing and reads back one JSON value.
// Nothing here reports an error: every failure of the channel is an absent answer, and each
// caller words that case.
//
// Whatever listens on that port is untrusted: an answer is bounded in size and in time, and the
// path Live reports is data. Callers hand it to the file system or to a program's argument
// vector, never to a shell.
//
// Thread-safety: every function may be called from any thread at the same time; each request
// has its own connection and no lock is held while Live is asked. All of them block, so the
// page's commands call them on a blocking worker.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tavrine::live {

inline constexpr const char* live_host = "127.0.0.1";
inline constexpr uint16_t remote_script_port = 10877;

// The port Live is asked on, from the text of the program's setting (TAVRINE_LIVE_PORT, which
// tests set so that their fake Live listens on a port of the system's choosing): that port when
// the text is a port number (1-65535, digits only), else remote_script_port.
uint16_t live_port_setting(const std::optional<std::string>& text);

inline constexpr std::chrono::milliseconds live_connect_timeout{600};
// Applies to each single read that waits, not to the whole answer.
inline constexpr std::chrono::milliseconds live_read_timeout{1500};
// One whole exchange, however the peer paces its bytes.
inline constexpr std::chrono::milliseconds live_exchange_deadline{10'000};
inline constexpr size_t live_max_answer_bytes = 16 * 1024 * 1024;

// Where Live is asked and the limits of one exchange. The defaults are the program's; the
// start-up sets the port from its setting, tests shorten the limits.
struct LiveRequestOptions {
    uint16_t port = remote_script_port;
    std::chrono::milliseconds connect_timeout = live_connect_timeout;
    std::chrono::milliseconds read_timeout = live_read_timeout;
    std::chrono::milliseconds exchange_deadline = live_exchange_deadline;
    size_t max_answer_bytes = live_max_answer_bytes;
};

// Sends {"params": params, "type": type} and answers Live's JSON value, taken the moment the bytes
// received so far form one complete value (the peer may keep the connection open). Nothing when
// Live cannot be reached, stays silent for one read time-out, sends something other than one JSON
// value, sends more than the size limit or overruns the exchange deadline.
std::optional<nlohmann::json> live_request(std::string_view type, nlohmann::json params,
                                           const LiveRequestOptions& options);

// The saved set open in Live, asking Live every time ("get_session_path"): the reported .als file
// when it exists, or else the newest .als entry of the reported folder (on equal times the one
// listed first). Nothing when Live does not answer, the set was never saved or no set is found.
std::optional<std::filesystem::path> find_live_set(const LiveRequestOptions& options);

// find_live_set, answered from the last lookup while that is younger than 3 seconds (a lookup
// that found no set included), so its callers together ask Live at most once per 3 seconds.
std::optional<std::filesystem::path> current_live_set(const LiveRequestOptions& options);

// Whether Live answers, probed afresh ("get_session_info"): exactly {"connected": false}, or
// {"connected": true, "tempo": result.tempo, "tracks": result.track_count} with each copied as
// Live sent it and null when missing (or when "result" is not an object). Never an error: the body
// of the page's command `ableton_status`, and the problem report's view of Live.
nlohmann::json live_status(const LiveRequestOptions& options);

}  // namespace tavrine::live
