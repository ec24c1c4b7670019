#pragma once
// Semantic versions (2.0.0): "MAJOR.MINOR.PATCH", an optional "-pre.release" and "+build", each
// number without leading zeros and, for the three, within 64 bits. The one rule for the
// program's configured version (the shell's start-up check, the updater's) and the releases the
// updater is offered. Precedence: the three numbers, then a pre-release ranks below its
// release, its identifiers compared one by one (numbers numerically and below words); build
// metadata is ignored.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrine {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // empty for a release
};

// Nothing when the text is not a semantic version.
std::optional<SemVer> parse_semver(std::string_view text);

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace tavrine
