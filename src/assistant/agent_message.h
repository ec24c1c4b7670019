#pragma once
// The messages the program writes to the agent, one per line on its standard input: the compact
// JSON of one object (keys sorted, no spaces, a line break inside a text written as its escape),
// then one line feed.

#include <string>

#include "core/json_fwd.h"
#include "core/result.h"

namespace tavrine::assistant {

// The refusal of a "context" that is neither an object nor null; nothing reaches the agent.
inline constexpr const char* invalid_context_text = "The conversation context must be an object.";

// The line for one message, without its line feed. Text that is not UTF-8 is written with
// U+FFFD in its place rather than failing.
std::string agent_message_line(const json& message);

// {"type": type}.
json plain_message(const char* type);
// {"text": text, "type": "user"}.
json user_message(const std::string& text);
// The page's object with "type" set to "context" (one it holds is replaced); null gives
// {"type": "context"}; any other value is refused.
Result<json> context_message(const json& context);
// {"token": token, "type": "auth"}.
json auth_message(const std::string& token);

}  // namespace tavrine::assistant
