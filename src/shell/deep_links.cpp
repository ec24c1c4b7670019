#include "shell/deep_links.h"

#include <algorithm>
#include <cctype>

#include "core/json_text.h"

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

}  // namespace

std::optional<std::string> normalised_url(const std::string& text) {
    // An absolute URL: a scheme, a colon, and no white space or control characters anywhere
    // (the URL parser would strip or reject them, and a link never carries them).
    auto colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string scheme = text.substr(0, colon);
    if (!is_scheme(scheme)) return std::nullopt;
    if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; }))
        return std::nullopt;
    return lower(scheme) + text.substr(colon);
}

std::optional<std::string> deep_link_of_command_line(const std::vector<std::string>& argv,
                                                     const std::vector<std::string>& schemes) {
    if (argv.size() != 2) return std::nullopt;
    auto url = normalised_url(argv[1]);
    if (!url) return std::nullopt;
    std::string scheme = url->substr(0, url->find(':'));
    if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) return std::nullopt;
    return url;
}

void DeepLinkService::set_current(std::vector<std::string> urls) {
    MutexLock hold(lock_);
    current_ = std::move(urls);
}

std::optional<std::vector<std::string>> DeepLinkService::current() const {
    MutexLock hold(lock_);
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
        listeners = listeners_;
    }
    for (const auto& listener : listeners) listener(json(urls));
}

void forward_deep_links(const json& payload, EventEmitter& events) {
    if (!payload.is_array()) return;
    std::vector<std::string> urls;
    for (const auto& entry : payload) {
        if (!entry.is_string()) return;
        auto url = normalised_url(entry.get<std::string>());
        if (!url) return;
        urls.push_back(*url);
    }
    for (const auto& url : urls) events.emit("deep-link", json(url));
}

}  // namespace tavrine::shell
