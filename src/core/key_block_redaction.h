#pragma once
// Private keys taken out of text that may leave the process, as core/secret_redaction.h does
// with the other credentials (it calls this first).
//
// A key block is "-----BEGIN <label>-----", its base64 lines and "-----END <label>-----", where
// the label holds "PRIVATE KEY" (PEM's "RSA PRIVATE KEY", "ENCRYPTED PRIVATE KEY", OpenSSH's
// "OPENSSH PRIVATE KEY", an armoured "PGP PRIVATE KEY BLOCK"). The markers stay, so a line still
// says what was there; every base64 run of the block is replaced by "[redacted]", with what
// stands before it on its line (a log entry's time and tag) kept. A line ends at a line feed, a
// carriage return alone, or their escaped forms "\n" and "\r" inside a JSON text, so a key quoted
// in a JSON value goes too, its "/" written "\/" or not.
//
// The block's lines are found around each marker, so a cut block goes as a whole one does: the
// lines after a BEGIN whose END was cut away (a log's excerpt ending inside it), and the lines
// before an END whose BEGIN was cut away (an excerpt starting inside it). A key's lines are all
// as long as its first but the last, which may be shorter; a line that breaks that shape ends
// the block, so the ordinary log lines after a cut block stay. A run standing after a text on
// its line (a log entry's prefix) counts only when it is at least 32 characters long, or is the
// last one before the END marker.
//
// Two more shapes go: a PuTTY key file's private part (the N lines after "Private-Lines: N" and
// the value of "Private-MAC: "; its public lines stay), and a key's body cut out of its middle
// with no marker left: three or more lines in a row whose last words are base64 of one width of
// at least 40 characters mixing letter cases, with a shorter piece before them (the rest of a
// line the text began inside) or after them (the key's last line). The lines of a block that is
// no private key (a certificate), whole or cut, are never taken for one.
//
// Redacting twice gives what redacting once gives. Portable, stateless, thread-safe.

#include <string>
#include <string_view>

namespace tavrine {

// The text with every private key block, whole or cut, redacted as above.
std::string redact_key_blocks(std::string_view text);

}  // namespace tavrine
