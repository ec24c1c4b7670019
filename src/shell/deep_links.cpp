/*
 * Works with deep-link URLs. normalised_url is the one check: it splits off the scheme, then the
 * fragment, the query and the path or authority, and rebuilds the URL. The command-line helpers
 * compare schemes against the configured list. DeepLinkService keeps the current URL list and its
 * listeners under one mutex. forward_deep_links turns the internal event's array into page events.
 */
#include "shell/deep_links.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "core/json_text.h"
#include "core/percent_text.h"

namespace tavrine::shell {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool is_scheme(const std::string& text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

bool has_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

bool has_blank_or_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
}

}  // namespace

std::optional<std::string> normalised_url(const std::string& text) {
    // An absolute URL: a scheme and a colon. Control characters are refused anywhere (a link never
    // carries them, and the parser would silently drop some of them). A blank is kept, encoded,
    // where the parser percent-encodes it: in the path, query or fragment. In the host, in an
    // opaque path or at the end it is refused.
    auto colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string scheme = text.substr(0, colon);
    // text is not empty here because it holds a colon, so back() is defined; a URL ending in a
    // blank is refused.
    if (!is_scheme(scheme) || has_control(text) || text.back() == ' ') return std::nullopt;

    std::string_view rest = std::string_view(text).substr(colon + 1);
    std::string fragment, query;
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = "#" + percent_encode(rest.substr(hash + 1), " \"<>`");
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        query = "?" + percent_encode(rest.substr(question + 1), " \"#<>");
        rest = rest.substr(0, question);
    }
    std::string hierarchy;
    if (rest.substr(0, 2) == "//") {
        auto slash = rest.find('/', 2);
        // When no '/' follows the host, find gives npos and the whole rest, "//" included, is the
        // authority.
        std::string_view authority = rest.substr(0, slash);
        if (has_blank_or_control(authority)) return std::nullopt;
        hierarchy = std::string(authority);
        if (slash != std::string_view::npos) hierarchy += percent_encode(rest.substr(slash), " \"#<>?`{}");
    } else {
        if (has_blank_or_control(rest)) return std::nullopt;
        // An opaque path such as "mailto:x" has no blank here (refused just above) and goes
        // through percent_encode with an empty extra set.
        hierarchy = percent_encode(rest, "");
    }
    return lower(scheme) + ":" + hierarchy + query + fragment;
}

std::optional<std::string> deep_link_of_command_line(const std::vector<std::string>& argv,
                                                     const std::vector<std::string>& schemes) {
    if (argv.size() != 2) return std::nullopt;
    auto url = normalised_url(argv[1]);
    if (!url) return std::nullopt;
    // This scheme is already lower case, so a configured scheme only matches when it is written in
    // lower case.
    std::string scheme = url->substr(0, url->find(':'));
    if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) return std::nullopt;
    return url;
}

std::vector<std::string> restart_command_line(const std::vector<std::string>& argv,
                                              const std::vector<std::string>& schemes) {
    auto is_link = [&schemes](const std::string& argument) {
        auto colon = argument.find(':');
        if (colon == std::string::npos) return false;
        // The argument is not parsed as a URL; only the text before its first colon is compared,
        // in lower case.
        const std::string scheme = lower(argument.substr(0, colon));
        return std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
    };
    std::vector<std::string> kept;
    // Index 0 is the program's path and is kept even when it looks like a link.
    for (std::size_t i = 0; i < argv.size(); ++i)
        if (i == 0 || !is_link(argv[i])) kept.push_back(argv[i]);
    return kept;
}

void DeepLinkService::set_current(std::vector<std::string> urls) {
    MutexLock hold(lock_);
    current_ = std::move(urls);
}

std::optional<std::vector<std::string>> DeepLinkService::current() const {
    MutexLock hold(lock_);
    // Returns a copy, so the caller reads it without the lock.
    return current_;
}

void DeepLinkService::listen(Listener listener) {
    MutexLock hold(lock_);
    listeners_.push_back(std::move(listener));
}

void DeepLinkService::raise_new_urls(const std::vector<std::string>& urls) {
    std::vector<Listener> listeners;
    {
        MutexLock hold(lock_);
        // The listeners are copied and called outside the lock, so a listener may call listen or
        // set_current without deadlock.
        listeners = listeners_;
    }
    for (const auto& listener : listeners) listener(json(urls));
}

void forward_deep_links(const json& payload, EventEmitter& events) {
    if (!payload.is_array()) return;
    std::vector<std::string> urls;
    for (const auto& entry : payload) {
        // Every entry is checked before any is emitted, so a bad entry stops the whole payload and
        // no part of it is emitted.
        if (!entry.is_string()) return;
        auto url = normalised_url(entry.get<std::string>());
        if (!url) return;
        urls.push_back(*url);
    }
    for (const auto& url : urls) events.emit("deep-link", json(url));
}

}  // namespace tavrine::shell
