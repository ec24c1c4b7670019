#pragma once
// Credentials taken out of text that may leave the process: the application log's lines as they
// are written, the log ends a problem report carries, the agent's error output. Every form below
// is replaced by "[redacted]"; what surrounds it (the key, the scheme word, the quotes) stays, so
// a line still says what was there.
//
// - Private keys in PEM, OpenSSH or PuTTY form, whole or cut, and a key's body cut out of its
//   middle without markers (core/key_block_redaction.h).
// - Three-part JSON Web Tokens ("eyJ…" "." … "." …) wherever they stand, glued to other text or
//   after a percent-encoded "=" included.
// - The credential after an authorisation scheme word, "Bearer" or "Basic" in any letter case,
//   followed by any run of blanks and tabs.
// - The value of a key that names a credential: a key that is, or ends in, "token", "password",
//   "passwd", "pwd", "passphrase", "apikey", "api_key", "api-key", "private_key",
//   "private-key", "privatekey", "authorization", "sessionid", "session_id" or "session-id", or
//   holds "secret" anywhere (any letter case, so access_token, refresh_token, id_token,
//   client_secret, aws_secret_access_key, ANTHROPIC_API_KEY, ssh_private_key…), or is
//   "session" (a cookie's), in its query form
//   (key=value, also percent-encoded as key%3Dvalue), its JSON or Python form ("key": "value",
//   'key': 'value', with the quotes escaped inside a JSON text too; a quote escaped inside the
//   value does not end it; a list or object as the value goes whole) and its header form
//   (key: value; an "Authorization" value runs to the end of its line).
// - The value of a command line's option that takes a credential: "--password VALUE" (any key
//   above after "--", the value a separate word) and "-p VALUE".
// - The part after the prefix of a well-known service's token standing anywhere: "ghp_", "gho_",
//   "ghu_", "ghs_", "ghr_", "github_pat_", "xox?-", "AKIA", "ASIA", "AIza", "sk-".
// - The password of an address's "user:password@" after "://", a "/" in it included (a "/" after
//   a port or a user ends the address's authority).
// - The value of an address's "code", "sig", "key" or "…signature" parameter (after "?", "&" or
//   "#", also percent-encoded): the authorisation code a sign-in's callback address carries, a
//   signed address's signature (X-Amz-Signature), an API key.
// - Every occurrence of a non-empty secret the caller knows, in whatever shape.
//
// Redacting text twice gives what redacting it once gives. Portable, stateless, thread-safe.

#include <string>
#include <string_view>
#include <vector>

namespace tavrine {

inline constexpr std::string_view redaction_mark = "[redacted]";

// Whether a key names a credential, as above: its value is one whatever its form.
bool names_credential(std::string_view key);

// The text with every credential of the forms above replaced.
std::string redact_secrets(std::string_view text);

// As redact_secrets, and every occurrence of one of the known secrets replaced first.
std::string redact_secrets(std::string_view text, const std::vector<std::string>& known);

}  // namespace tavrine
