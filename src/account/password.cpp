// Setting, changing and recovering the account password.

#include "account/account.h"

namespace tavrine::account {
namespace {

std::string ascii_digits(std::string_view code) {
    std::string digits;
    for (char c : code)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point starting at `at` and its length in bytes; length 0 when the bytes are not UTF-8.
std::pair<char32_t, size_t> decode_at(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 0;
    if (length == 0 || at + length > text.size()) return {0, 0};
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return {0, 0};
        c = (c << 6) | (next & 0x3F);
    }
    return {c, length};
}

// Removes Unicode white space at both ends.
std::string trim_white_space(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        auto [c, length] = decode_at(text, begin);
        if (length == 0 || !is_white_space(c)) break;
        begin += length;
    }
    size_t end = begin;
    size_t kept_end = begin;
    while (end < text.size()) {
        auto [c, length] = decode_at(text, end);
        if (length == 0) length = 1;
        end += length;
        if (!is_white_space(c) || c == 0) kept_end = end;
    }
    return std::string(text.substr(begin, kept_end - begin));
}

}  // namespace

Status Account::update_password(const std::string& access_token, const std::string& new_password) {
    HttpResponse response =
        send("PUT", "/auth/v1/user", ApiKey::send, access_token, json{{"password", new_password}});
    if (!response.ok()) return error(login_error_text(response));
    return {};
}

Status Account::set_new_password(const std::string& access_token, const std::string& new_password) {
    return update_password(access_token, new_password);
}

Status Account::change_password(const std::string& new_password) {
    const std::string token = TRY(refresh_session());
    return update_password(token, new_password);
}

Status Account::request_password_reset(const std::string& email) {
    HttpResponse response =
        send("POST", "/auth/v1/recover?" + form_query({{"redirect_to", auth_callback_url}}), ApiKey::send,
             std::nullopt, json{{"email", email}});
    if (!response.ok()) return error(backend_error_text(response));
    return {};
}

Status Account::set_password_with_code(const std::string& email, const std::string& code,
                                       const std::string& new_password) {
    HttpResponse verified =
        send("POST", "/auth/v1/verify", ApiKey::send, std::nullopt,
             json{{"email", trim_white_space(email)}, {"token", ascii_digits(code)}, {"type", "recovery"}});
    if (!verified.ok()) {
        const bool refused = verified.outcome == HttpOutcome::status_failure;
        if (refused && verified.status == 429) return error("Too many tries. Wait a minute, then try again.");
        if (refused && verified.status >= 400 && verified.status <= 499)
            return error("This code is wrong or has expired. Ask for a new one.");
        return error("Could not reach the login server: " + verified.description);
    }
    json answer = TRY(http_json_body(verified));
    auto access = answer.is_object() ? answer.find("access_token") : answer.end();
    if (access == answer.end() || !access->is_string())
        return error("This code did not work. Ask for a new one.");

    HttpResponse updated = send("PUT", "/auth/v1/user", ApiKey::send, access->get<std::string>(),
                                json{{"password", new_password}});
    if (!updated.ok()) return error(backend_error_text(updated));

    auto refresh_token = answer.find("refresh_token");
    // The password is already changed here; only the session is missing.
    if (refresh_token == answer.end() || !refresh_token->is_string())
        return error("Supabase did not return a session");
    return keep_new_session(answer, refresh_token->get<std::string>());
}

}  // namespace tavrine::account
