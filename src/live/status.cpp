// The Live status probe behind the page's connection indicator.

#include <exception>

#include "core/json_text.h"
#include "live/live.h"

namespace tavrine::live {

using nlohmann::json;

json live_status(const LiveRequestOptions& options) {
    const json disconnected = {{"connected", false}};
    try {
        auto answer = live_request("get_session_info", json::object(), options);
        if (!answer || !answer->is_object()) return disconnected;
        auto result = answer->find("result");
        if (result == answer->end()) return disconnected;
        return {{"connected", true},
                {"tempo", field_or_null(*result, "tempo")},
                {"tracks", field_or_null(*result, "track_count")}};
    } catch (const std::exception&) {
        // A failed probe (out of memory, say) is one more way of Live not answering.
        return disconnected;
    }
}

}  // namespace tavrine::live
