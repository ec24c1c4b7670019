#pragma once
// The updater behind the maintenance commands: obtained afresh for each use from the settings.

#include <optional>

#include "core/semver.h"
#include "maintenance/maintenance.h"
#include "maintenance/release_manifest.h"
#include "maintenance/signature.h"

namespace tavrine::maintenance {

// Whether a failed check means only that the server offers no usable release: the page is told
// that there is no update rather than shown an error. Told by the error's kind, not its sentence.
bool offers_no_release(const Error& failure);

class Updater {
public:
    // Fails with updates_not_set_up_text (kind UpdatesNotSetUp) when updates are off or not set up (switched
    // off, no manifest address, no key), else when the key is not valid or the program's version is not
    // semantic.
    static Result<Updater> obtain(const UpdateSettings& settings);

    // The newer release, or nothing. A transport failure (no connection, time-out, a redirect
    // elsewhere) answers the client's text; a server that answers without a valid manifest
    // answers no_valid_release_text (kind NoValidRelease).
    Result<std::optional<Release>> check() const;

    // Downloads the package into a file beside the program's folder as it arrives (at most
    // max_package_bytes, within download_deadline; the wait for another install comes first), checks its
    // signature over the file and that its trusted comment is exactly "tavrine-studio <the release's
    // version>" (else invalid_package_text), unpacks it beside the program's folder and swaps it in. On
    // failure the installed program is as it was. Answers the program to start. A development
    // build's folder (development_build.h) is refused before anything is fetched, with
    // development_build_update_text.
    Result<std::filesystem::path> download_and_install(const Release& release) const;

private:
    Updater(UpdateSettings settings, std::string origin, SemVer current, PublicKey key);

    UpdateSettings settings_;
    std::string origin_;
    SemVer current_;
    PublicKey key_;
};

}  // namespace tavrine::maintenance
