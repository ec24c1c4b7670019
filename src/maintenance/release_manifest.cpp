/*
 * Turns a parsed release manifest into the release it offers. The version text is checked first,
 * with an optional leading "v", and compared with the running version, so an equal or older
 * release ends the reading before "platforms" is looked at. Only a newer version leads on to the
 * target's entry, which must carry "url" and "signature" texts, and to the check that the
 * package's origin is the manifest's.
 */
#include "maintenance/release_manifest.h"

#include "platform/http_client.h"

namespace tavrine::maintenance {

namespace {

// A manifest may name its release "v1.2.3", as release tags often are.
std::optional<SemVer> offered_version(std::string_view text) {
    // Only one "v" is dropped, so "vv1.2.3" reaches parse_semver as "v1.2.3".
    if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
    return parse_semver(text);
}

}  // namespace

Result<std::optional<Release>> read_release(const json& manifest, const SemVer& current,
                                            const std::string& target, const std::string& origin) {
    if (!manifest.is_object()) return error(no_valid_release_text, ErrorKind::NoValidRelease);
    auto version_field = manifest.find("version");
    if (version_field == manifest.end() || !version_field->is_string())
        return error(no_valid_release_text, ErrorKind::NoValidRelease);
    const std::string version = version_field->get<std::string>();
    auto offered = offered_version(version);
    if (!offered) return error(no_valid_release_text, ErrorKind::NoValidRelease);
    // An equal or older version is an empty optional, not an error; a broken "platforms" then goes
    // unnoticed.
    if (compare_semver(*offered, current) <= 0) return std::optional<Release>();

    const json* package = nullptr;
    if (auto platforms = manifest.find("platforms"); platforms != manifest.end() && platforms->is_object())
        if (auto entry = platforms->find(target); entry != platforms->end() && entry->is_object())
            package = &*entry;
    // A missing or non-object "platforms", an absent or non-object target entry, and a missing or
    // non-text field all give this same error, not no_valid_release_text.
    if (package == nullptr || !package->contains("url") || !(*package)["url"].is_string() ||
        !package->contains("signature") || !(*package)["signature"].is_string())
        return error("The release " + version + " has no package for this computer.");
    Release release{version, (*package)["url"].get<std::string>(),
                    (*package)["signature"].get<std::string>()};
    // Packages come only from the server the manifest came from (https, or loopback http in tests).
    if (platform::http_origin(release.url) != origin)
        return error("The release " + version + " is offered from another address than Tavrine's server.");
    return std::optional<Release>(std::move(release));
}

}  // namespace tavrine::maintenance
