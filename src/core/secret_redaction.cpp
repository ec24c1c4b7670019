#include "core/secret_redaction.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/key_block_redaction.h"

namespace tavrine {

namespace {

bool is_letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The characters of a base64url segment of a JWT.
bool is_token_char(char c) {
    return is_letter_or_digit(c) || c == '-' || c == '_';
}

// The characters of a key name: "access_token", "x-api-key".
bool is_key_char(char c) {
    return is_letter_or_digit(c) || c == '_' || c == '-';
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != lower_word[i]) return false;
    return true;
}

bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view lower_word) {
    return at <= text.size() && equal_ignoring_case(text.substr(at, lower_word.size()), lower_word);
}

// Where a credential written without quotes ends: at white space, a quote, an escape, or the
// punctuation that closes a value in a query, a JSON text or a Python repr.
bool ends_bare_value(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case '"':
        case '\'':
        case '\\':
        case '&':
        case ',':
        case ';':
        case ')':
        case ']':
        case '}':
        case '<':
        case '>': return true;
        default: return false;
    }
}

std::size_t bare_value_end(std::string_view text, std::size_t at) {
    while (at < text.size() && !ends_bare_value(text[at])) ++at;
    return at;
}

// Length of a JWT (three dot-joined base64url parts, the first starting "eyJ", the last possibly
// empty as in an unsigned token) at `at`, or 0.
std::size_t jwt_length(std::string_view text, std::size_t at) {
    if (text.substr(at, 3) != "eyJ") return 0;
    std::size_t i = at;
    for (int part = 0; part < 3; ++part) {
        const std::size_t begin = i;
        while (i < text.size() && is_token_char(text[i])) ++i;
        if (i == begin && part < 2) return 0;
        if (part < 2) {
            if (i >= text.size() || text[i] != '.') return 0;
            ++i;
        }
    }
    return i - at;
}

// Where the credential after a scheme word at `at` starts ("Bearer" + blanks), or nothing.
std::optional<std::size_t> scheme_credential_start(std::string_view text, std::size_t at) {
    for (std::string_view word : {std::string_view("bearer"), std::string_view("basic")}) {
        if (!starts_with_ignoring_case(text, at, word)) continue;
        std::size_t i = at + word.size();
        if (i >= text.size() || !is_blank(text[i])) return std::nullopt;
        while (i < text.size() && is_blank(text[i])) ++i;
        if (i >= text.size() || ends_bare_value(text[i])) return std::nullopt;
        return i;
    }
    return std::nullopt;
}

// Whether a parameter's name names a credential only an address carries: a sign-in's
// authorisation code ("code"), a signed address's signature ("sig", "signature",
// "X-Amz-Signature") or an API's key ("key"). Elsewhere these words are ordinary ("exit code").
bool names_address_credential(std::string_view name) {
    return equal_ignoring_case(name, "code") || equal_ignoring_case(name, "sig") ||
           equal_ignoring_case(name, "key") ||
           (name.size() >= 9 && equal_ignoring_case(name.substr(name.size() - 9), "signature"));
}

// Whether the key at [at, at + key.size()) is such an address parameter: after "?", "&" or "#",
// or, in an address carried inside another one's query, after "%3F", "%26" or "%23", whose last
// two characters the key then begins with.
bool is_address_credential(std::string_view text, std::size_t at, std::string_view key) {
    if (at >= 1 && (text[at - 1] == '?' || text[at - 1] == '&' || text[at - 1] == '#'))
        return names_address_credential(key);
    if (key.size() < 3 || at < 1 || text[at - 1] != '%' || !names_address_credential(key.substr(2)))
        return false;
    const std::string_view encoded = key.substr(0, 2);
    return equal_ignoring_case(encoded, "3f") || equal_ignoring_case(encoded, "26") ||
           equal_ignoring_case(encoded, "23");
}

// A token of a well-known service, told by its prefix: GitHub's "ghp_" (and its kin) and
// "github_pat_", Slack's "xoxb-" (any "xox?-"), an AWS access key id "AKIA"/"ASIA", a Google API
// key "AIza", an OpenAI or Anthropic key "sk-". Answers where the credential after the prefix
// starts and ends, or nothing; the prefix stays to say what was there.
struct PrefixedToken {
    std::size_t start;
    std::size_t end;
};

std::optional<PrefixedToken> prefixed_token(std::string_view text, std::size_t at) {
    const char first = text[at];
    if (first != 'g' && first != 'x' && first != 'A' && first != 's') return std::nullopt;
    if (at > 0 && is_token_char(text[at - 1])) return std::nullopt;
    struct Prefix {
        std::string_view text;
        bool any_fourth;     // "xox?-": the fourth character is any letter
        std::size_t least;   // characters after the prefix
        bool capitals_only;  // an AWS key id: capitals and digits, exactly `least` of them
    };
    static constexpr Prefix prefixes[] = {
        {"github_pat_", false, 20, false}, {"ghp_", false, 20, false}, {"gho_", false, 20, false},
        {"ghu_", false, 20, false},        {"ghs_", false, 20, false}, {"ghr_", false, 20, false},
        {"xox?-", true, 10, false},        {"AKIA", false, 16, true},  {"ASIA", false, 16, true},
        {"AIza", false, 30, false},        {"sk-", false, 20, false},
    };
    for (const Prefix& prefix : prefixes) {
        if (at + prefix.text.size() > text.size()) continue;
        bool matches = true;
        for (std::size_t k = 0; k < prefix.text.size() && matches; ++k)
            matches = prefix.any_fourth && k == 3 ? (text[at + k] >= 'a' && text[at + k] <= 'z')
                                                  : text[at + k] == prefix.text[k];
        if (!matches) continue;
        const std::size_t start = at + prefix.text.size();
        std::size_t end = start;
        if (prefix.capitals_only) {
            while (end < text.size() &&
                   ((text[end] >= 'A' && text[end] <= 'Z') || (text[end] >= '0' && text[end] <= '9')))
                ++end;
            if (end - start != prefix.least || (end < text.size() && is_token_char(text[end]))) continue;
        } else {
            while (end < text.size() && is_token_char(text[end])) ++end;
            if (end - start < prefix.least) continue;
        }
        return PrefixedToken{start, end};
    }
    return std::nullopt;
}

// The end of an address parameter's value: where a bare value ends, or at the fragment.
std::size_t parameter_value_end(std::string_view text, std::size_t at) {
    while (at < text.size() && !ends_bare_value(text[at]) && text[at] != '#') ++at;
    return at;
}

// Where the value of an address parameter whose name ends at `key_end` starts ("=" or "%3D").
std::optional<std::size_t> parameter_value_start(std::string_view text, std::size_t key_end) {
    if (key_end < text.size() && text[key_end] == '=') return key_end + 1;
    if (starts_with_ignoring_case(text, key_end, "%3d")) return key_end + 3;
    return std::nullopt;
}

// After a credential's key at [at, key_end): where its value starts, past a closing quote (plain,
// escaped or percent-encoded), blanks, the separator ("=", ":", "%3D", "%3A") and blanks again.
std::optional<std::size_t> value_start(std::string_view text, std::size_t key_end) {
    std::size_t i = key_end;
    if (text.substr(i, 2) == "\\\"")
        i += 2;
    else if (i < text.size() && (text[i] == '"' || text[i] == '\''))
        ++i;
    else if (text.substr(i, 3) == "%22")
        i += 3;
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i < text.size() && (text[i] == '=' || text[i] == ':'))
        ++i;
    else if (starts_with_ignoring_case(text, i, "%3d") || starts_with_ignoring_case(text, i, "%3a"))
        i += 3;
    else
        return std::nullopt;
    while (i < text.size() && is_blank(text[i])) ++i;
    return i;
}

// The end of a quoted value whose text starts at `at`: the closing quote, else the line's end.
// A quote escaped inside the value ("ab\"cd", 'it\'s') does not close it. With the quote `\"`
// the value sits in a JSON text quoted inside another one, so each of its characters may be
// written escaped once more ("ab\\\"cd" holds the escaped quote of "ab\"cd").
std::size_t quoted_value_end(std::string_view text, std::size_t at, std::string_view quote) {
    const bool nested = quote.size() == 2;
    const char closing = quote.back();
    bool escaped = false;  // the character before was the value's own escape
    for (std::size_t i = at; i < text.size();) {
        if (text[i] == '\n') return i;
        char c = text[i];
        std::size_t width = 1;
        if (nested && c == '\\' && i + 1 < text.size()) {
            // One character of the inner text, written escaped in the outer one.
            c = text[i + 1];
            width = 2;
            if (c == '"' && !escaped) return i;
        }
        if (escaped) {
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (!nested && c == closing) {
            return i;
        }
        i += width;
    }
    return text.size();
}

// The end of a list or object written as a credential's value ("password": ["a", "b"]): its
// closing bracket, past quoted texts and nested brackets, else the line's end.
std::size_t bracketed_value_end(std::string_view text, std::size_t at) {
    std::size_t depth = 0;
    char quote = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') return i;
        if (quote) {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && --depth == 0) {
            return i + 1;
        }
    }
    return text.size();
}

class Redactor {
public:
    explicit Redactor(std::string_view text) : text_(text) { out_.reserve(text.size()); }

    std::string run() {
        while (at_ < text_.size()) {
            if (text_.substr(at_, redaction_mark.size()) == redaction_mark) {
                copy_to(at_ + redaction_mark.size());
            } else if (std::size_t n = jwt_length(text_, at_); n > 0) {
                out_ += redaction_mark;
                at_ += n;
            } else if (auto credential = scheme_credential_start(text_, at_)) {
                copy_to(*credential);
                redact_bare_value();
            } else if (text_.substr(at_, 3) == "://") {
                copy_to(at_ + 3);
                redact_address_password();
            } else if (auto token = prefixed_token(text_, at_)) {
                copy_to(token->start);
                replace_to(token->end);
            } else if (starts_key() && redact_key_value()) {
                // done inside
            } else {
                out_ += text_[at_++];
            }
        }
        return std::move(out_);
    }

private:
    void copy_to(std::size_t end) {
        out_.append(text_.substr(at_, end - at_));
        at_ = end;
    }
    void replace_to(std::size_t end) {
        if (end > at_) out_ += redaction_mark;
        at_ = end;
    }
    void redact_bare_value() {
        if (text_.substr(at_, redaction_mark.size()) == redaction_mark) return;
        replace_to(bare_value_end(text_, at_));
    }
    // After an address's "://": in "user:password@host" the password goes, the user and host stay.
    // A password may hold "/" as written by hand ("user:pa/ss@host"), so a "/" ends the address's
    // authority only where what stands before it is no password: a user holding "/", or a port
    // ("host:8443/a:b@c" names a path).
    void redact_address_password() {
        std::size_t end = at_;
        while (end < text_.size() && text_[end] != '@' && text_[end] != '?' && text_[end] != '#' &&
               !ends_bare_value(text_[end]))
            ++end;
        if (end >= text_.size() || text_[end] != '@') return;
        const std::size_t colon = text_.find(':', at_);
        if (colon >= end) return;
        if (text_.substr(at_, colon - at_).find('/') != std::string_view::npos) return;
        const std::size_t slash = text_.substr(0, end).find('/', colon);
        if (slash != std::string_view::npos) {
            const std::string_view before_slash = text_.substr(colon + 1, slash - colon - 1);
            const bool port =
                !before_slash.empty() && std::all_of(before_slash.begin(), before_slash.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
            if (port) return;
        }
        copy_to(colon + 1);
        if (text_.substr(at_, redaction_mark.size()) == redaction_mark) return;
        replace_to(end);
    }
    bool starts_key() const { return is_key_char(text_[at_]) && (at_ == 0 || !is_key_char(text_[at_ - 1])); }

    // A credential's key at at_: copies the key and what leads to the value, redacts the value.
    // False, with nothing consumed, when the word there is no such key.
    bool redact_key_value() {
        std::size_t key_end = at_;
        while (key_end < text_.size() && is_key_char(text_[key_end])) ++key_end;
        const std::string_view key = text_.substr(at_, key_end - at_);
        key_is_authorization_ =
            key.size() >= 13 && equal_ignoring_case(key.substr(key.size() - 13), "authorization");
        if (is_address_credential(text_, at_, key)) {
            // A sign-in's code or a signature in an address; elsewhere "code" is a status.
            const std::optional<std::size_t> value = parameter_value_start(text_, key_end);
            if (!value) return false;
            copy_to(*value);
            if (text_.substr(at_, redaction_mark.size()) != redaction_mark)
                replace_to(parameter_value_end(text_, at_));
            return true;
        }
        if (is_credential_option(key)) {
            if (const std::optional<std::size_t> value = option_value_start(key_end)) {
                copy_to(*value);
                redact_value();
                return true;
            }
        }
        if (!names_credential(key)) return false;
        const std::optional<std::size_t> value = value_start(text_, key_end);
        if (!value) return false;

        copy_to(*value);
        redact_value();
        return true;
    }

    // A command line's option that takes a credential: "--password", "--api-key", "-p".
    static bool is_credential_option(std::string_view key) {
        if (key == "-p") return true;
        if (!key.starts_with("--")) return false;
        return names_credential(key.substr(2));
    }
    // Where an option's separate value starts ("--password VALUE"): after blanks, a word that is
    // no option of its own; nothing otherwise.
    std::optional<std::size_t> option_value_start(std::size_t key_end) const {
        std::size_t i = key_end;
        while (i < text_.size() && is_blank(text_[i])) ++i;
        if (i == key_end || i >= text_.size() || text_[i] == '-' || ends_bare_value(text_[i])) {
            if (i > key_end && i < text_.size() && (text_[i] == '"' || text_[i] == '\'')) return i;
            return std::nullopt;
        }
        return i;
    }

    // The credential's value at at_, in whichever form it is written.
    void redact_value() {
        if (at_ >= text_.size() || text_.substr(at_, redaction_mark.size()) == redaction_mark) return;
        // A scheme word keeps its own rule, so the credential after it goes too.
        if (scheme_credential_start(text_, at_)) return;
        for (std::string_view quote :
             {std::string_view("\\\""), std::string_view("\""), std::string_view("'")}) {
            if (text_.substr(at_, quote.size()) != quote) continue;
            copy_to(at_ + quote.size());
            replace_to(quoted_value_end(text_, at_, quote));
            return;
        }
        if (text_[at_] == '[' || text_[at_] == '{') {
            replace_to(bracketed_value_end(text_, at_));
            return;
        }
        if (key_is_authorization_) {
            // A header's value, "Token abc" as much as "abc", runs to the end of its line.
            std::size_t end = at_;
            while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r' && text_[end] != '"' &&
                   text_[end] != '\'')
                ++end;
            replace_to(end);
            return;
        }
        redact_bare_value();
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string out_;
    bool key_is_authorization_ = false;  // of the key whose value is being redacted
};

}  // namespace

bool names_credential(std::string_view key) {
    static constexpr std::array<std::string_view, 15> endings = {
        "token",      "password",      "passwd",    "pwd",         "passphrase",
        "apikey",     "api_key",       "api-key",   "private_key", "private-key",
        "privatekey", "authorization", "sessionid", "session_id",  "session-id"};
    for (std::string_view ending : endings)
        if (key.size() >= ending.size() &&
            equal_ignoring_case(key.substr(key.size() - ending.size()), ending))
            return true;
    // "client_secret", "aws_secret_access_key", "SECRET_KEY_BASE": the word anywhere in the key.
    for (std::size_t at = 0; at + 6 <= key.size(); ++at)
        if (equal_ignoring_case(key.substr(at, 6), "secret")) return true;
    // A session cookie; a key that only ends in the word ("live_session") names no credential.
    return equal_ignoring_case(key, "session");
}

std::string redact_secrets(std::string_view text) {
    return Redactor(redact_key_blocks(text)).run();
}

std::string redact_secrets(std::string_view text, const std::vector<std::string>& known) {
    std::string out(text);
    for (const std::string& secret : known) {
        if (secret.empty()) continue;
        for (std::size_t at = out.find(secret); at != std::string::npos;
             at = out.find(secret, at + redaction_mark.size()))
            out.replace(at, secret.size(), redaction_mark);
    }
    return redact_secrets(out);
}

}  // namespace tavrine
