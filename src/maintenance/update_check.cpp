// Obtaining the updater and asking the server for the newest release.

#include "maintenance/package_install.h"
#include "maintenance/updater.h"
#include "platform/http_client.h"
#include "platform/package_target.h"

namespace tavrine::maintenance {

Updater::Updater(UpdateSettings settings, std::string origin, SemVer current, PublicKey key)
    : settings_(std::move(settings)), origin_(std::move(origin)), current_(std::move(current)), key_(key) {}

Result<Updater> Updater::obtain(const UpdateSettings& settings) {
    // A copy built without a key (every development build) has updates off, like one without a
    // backend: nothing is wrong with it, so no sentence may call its key invalid.
    if (!settings.active || settings.public_key.empty())
        return error(updates_not_set_up_text, ErrorKind::UpdatesNotSetUp);
    auto origin = platform::http_origin(settings.manifest_url);
    if (!origin) return error(updates_not_set_up_text, ErrorKind::UpdatesNotSetUp);
    auto current = parse_semver(settings.current_version);
    if (!current) return error("This copy of Tavrine Studio has no valid version.");
    PublicKey key = TRY(parse_public_key(settings.public_key));
    return Updater(settings, *origin, *current, key);
}

Result<std::optional<Release>> Updater::check() const {
    if (settings_.program.is_absolute() && !settings_.program.parent_path().empty())
        clear_install_debris(settings_.program.parent_path());
    platform::HttpOptions options = settings_.http;
    options.redirect_origin = origin_;
    platform::HttpResponse response =
        platform::http_send({"GET", settings_.manifest_url, {{"Accept", "application/json"}}, ""}, options);
    if (response.outcome == platform::HttpOutcome::TransportFailure) return error(response.description);
    if (response.outcome == platform::HttpOutcome::StatusFailure)
        return error(no_valid_release_text, ErrorKind::NoValidRelease);
    auto manifest = parse_json_text(response.body);
    if (!manifest) return error(no_valid_release_text, ErrorKind::NoValidRelease);
    return read_release(*manifest, current_, platform::package_target(), origin_);
}

}  // namespace tavrine::maintenance
