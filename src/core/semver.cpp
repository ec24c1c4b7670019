/*
 * Parses and orders semantic versions. parse_semver cuts off build metadata at the first "+" and
 * checks it without keeping it. It then cuts off the pre-release at the first "-" of what remains,
 * and requires exactly three dot-separated numbers. The helpers enforce digits only, no leading
 * zeros and the 64-bit range. compare_semver orders by the three numbers, then by the pre-release
 * identifiers.
 */
#include "core/semver.h"

#include <algorithm>
#include <charconv>

namespace tavrine {

namespace {

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number without leading zeros that fits 64 bits.
std::optional<std::uint64_t> number(std::string_view text) {
    // "0" passes but "01" and "" fail. A 20-digit value above 2^64−1 passes the digit test and is
    // then refused by from_chars with an error.
    if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool identifier_characters(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Always yields one more part than there are separators: "a..b" gives "a", "" and "b", and ""
// gives one empty part. Empty identifiers therefore reach the character checks and fail them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    // Each dot-separated build part must be non-empty identifier characters; leading zeros are
    // allowed here.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto part : split(text.substr(plus + 1), '.'))
            if (!identifier_characters(part)) return std::nullopt;
        text = text.substr(0, plus);
    }
    std::string_view pre;
    bool has_pre = false;
    // Searched only after the build part is cut, so a "-" in build metadata never starts a
    // pre-release. "1.0.0-a-b" gives the pre-release "a-b". "1.0.0-" gives an empty pre-release,
    // which fails below.
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        has_pre = true;
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    SemVer version;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    if (has_pre) {
        for (auto part : split(pre, '.')) {
            if (!identifier_characters(part)) return std::nullopt;
            // A numeric identifier may not have a leading zero: "alpha.01" fails, while "0a"
            // passes because it is not all digits.
            if (all_digits(part) && !number(part)) return std::nullopt;
            version.pre_release.emplace_back(part);
        }
    }
    return version;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
    if (auto order = a.major <=> b.major; order != 0) return order;
    if (auto order = a.minor <=> b.minor; order != 0) return order;
    if (auto order = a.patch <=> b.patch; order != 0) return order;
    // A release ranks above every pre-release of the same numbers.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    // Example: 1.0.0-alpha.1 < 1.0.0-alpha.beta, because a number ranks below a word. 1.0.0-2 <
    // 1.0.0-10, because numbers compare numerically even though "10" < "2" as text.
    for (std::size_t i = 0; i < std::min(a.pre_release.size(), b.pre_release.size()); ++i) {
        const auto& x = a.pre_release[i];
        const auto& y = b.pre_release[i];
        const bool x_number = all_digits(x), y_number = all_digits(y);
        if (x_number && y_number) {
            if (auto order = *number(x) <=> *number(y); order != 0) return order;
        } else if (x_number != y_number) {
            return x_number ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto order = x.compare(y) <=> 0; order != 0) {
            return order;
        }
    }
    // When every shared identifier is equal, the longer list ranks higher: alpha < alpha.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace tavrine
