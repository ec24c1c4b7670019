// The transport to Live's Remote Script: one request per fresh TCP connection.
//
// Every wait is bounded by both its own time-out and the exchange's deadline, which a socket
// receive time-out alone could not express.

#include <algorithm>
#include <string>

#include "core/json_text.h"
#include "live/answer_reader.h"
#include "live/live.h"
#include "platform/tcp.h"

namespace tavrine::live {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr size_t receive_chunk_bytes = 4096;

std::optional<json> receive_answer(platform::TcpConnection& connection, const LiveRequestOptions& options,
                                   Clock::time_point deadline) {
    live::LiveAnswerReader reader(options.max_answer_bytes);
    char chunk[receive_chunk_bytes];
    for (;;) {
        auto got =
            connection.receive(chunk, sizeof chunk, std::min(Clock::now() + options.read_timeout, deadline));
        if (!got.ok()) return std::nullopt;
        if (*got == 0) return reader.finish();
        switch (reader.feed(std::string_view(chunk, *got))) {
            case live::LiveAnswerReader::Progress::Complete: return reader.answer();
            case live::LiveAnswerReader::Progress::NeedMore: break;
            case live::LiveAnswerReader::Progress::Hopeless:
            case live::LiveAnswerReader::Progress::TooLarge: return std::nullopt;
        }
    }
}

}  // namespace

std::optional<json> live_request(std::string_view type, json params, const LiveRequestOptions& options) {
    const auto started = Clock::now();
    const auto deadline = started + options.exchange_deadline;

    auto connection = platform::TcpConnection::connect(live_host, options.port,
                                                       std::min(started + options.connect_timeout, deadline));
    if (!connection.ok()) return std::nullopt;

    json request = {{"params", std::move(params)}, {"type", std::string(type)}};
    const std::string bytes = wire_json(request);
    if (!connection.value().send_all(bytes, deadline).ok()) return std::nullopt;
    return receive_answer(connection.value(), options, deadline);
}

}  // namespace tavrine::live
