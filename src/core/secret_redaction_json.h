#pragma once
// Credentials taken out of a JSON value that leaves the computer as a whole (a problem report's
// body): every text in it, keys included, redacted as core/secret_redaction.h redacts text, and
// the value of every member whose key names a credential replaced whole, whatever it holds (a
// text, a number, a list or an object; null, true, false and an empty list or object stay). The
// shape stays: objects, lists, numbers and the other members are kept.
//
// Portable, stateless, thread-safe.

#include <string>
#include <vector>

#include "core/json_fwd.h"

namespace tavrine {

// The value with every credential replaced by the mark, the known secrets among them.
json redact_secrets_in_json(const json& value, const std::vector<std::string>& known);

}  // namespace tavrine
