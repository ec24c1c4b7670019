#pragma once
// The release manifest: one JSON object published at the backend's address plus the configured
// manifest path.
//
//   {"version": "0.2.0", "notes": "…", "pub_date": "2026-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://<backend>/storage/v1/object/public/app-releases/…tar.gz",
//                                   "signature": "<the .minisig file, Base64 encoded>"}}}
//
// "version" is required and must be a semantic version; "platforms" is read only when that
// version is newer than the program's own.

#include <optional>
#include <string>

#include "core/json_text.h"
#include "core/result.h"
#include "core/semver.h"

namespace tavrine::maintenance {

// The one error told apart from every other: the server answered, but not with a valid manifest.
inline constexpr const char* no_valid_release_text = "Could not fetch a valid release JSON from the remote";

struct Release {
    std::string version;    // as the manifest writes it
    std::string url;        // the package
    std::string signature;  // its minisign signature
};

// The newer release the manifest offers for `target`, or nothing when its version is not newer
// than `current` (an equal version is no update; an older one is never offered). Errors:
// no_valid_release_text for a manifest that is not an object or has no valid version; "The
// release <v> has no package for this computer." when `target` has no "url" and "signature"
// texts; "The release <v> is offered from another address than Tavrine's server." when the
// package's origin is not `origin`.
Result<std::optional<Release>> read_release(const json& manifest, const SemVer& current,
                                            const std::string& target, const std::string& origin);

}  // namespace tavrine::maintenance
