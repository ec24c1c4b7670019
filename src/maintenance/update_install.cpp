// Downloading, checking and installing a release's package.

#include "maintenance/development_build.h"
#include "maintenance/package_install.h"
#include "maintenance/updater.h"
#include "platform/file_stream.h"

namespace tavrine::maintenance {

namespace {

// The trusted comment a release's package is signed with, as the publishing steps write it.
std::string signed_release_name(const std::string& version) {
    return "tavrine-studio " + version;
}

}  // namespace

Result<std::filesystem::path> Updater::download_and_install(const Release& release) const {
    const std::filesystem::path& program = settings_.program;
    const std::filesystem::path install_dir = program.parent_path();
    if (!program.is_absolute() || program.filename().empty() || install_dir == install_dir.root_path())
        return error("Tavrine Studio cannot tell which folder to update.");
    // The swap would put the package in the place of the whole build, not of the program alone.
    if (is_development_build(install_dir)) return error(development_build_update_text(install_dir));
    // A signature that cannot be read fails before anything is downloaded.
    Signature signature = TRY(parse_signature(release.signature));

    // The package goes to disk as it arrives: it is never held whole in memory.
    auto fetch = [&](const std::filesystem::path& package_file) -> Status {
        auto file = platform::FileWriter::create(package_file);
        if (!file.ok()) return error("The update could not be installed: " + file.error());
        platform::HttpOptions options = settings_.http;
        options.redirect_origin = origin_;
        options.max_body_bytes = settings_.max_package_bytes;
        options.deadline = settings_.download_deadline;
        options.body_sink = [&file](std::string_view piece) { return file.value().write(piece); };
        platform::HttpResponse response = platform::http_send({"GET", release.url, {}, ""}, options);
        if (!response.ok()) return error("The update could not be downloaded: " + response.description);
        if (Status kept = file.value().finish(); !kept.ok())
            return error("The update could not be installed: " + kept.error());

        // Nothing of the package is unpacked or run before its signature holds.
        TRY(verify_signature_of_file(package_file, signature, key_));
        // The manifest is not signed, the trusted comment is: the package must be signed as the
        // very release the manifest offers, or an old package offered as a new version would roll
        // back.
        if (signature.trusted_comment != signed_release_name(release.version))
            return error(invalid_package_text);
        return {};
    };
    TRY(install_package(fetch, install_dir, program.filename(), settings_.swap_folders));
    return program;
}

}  // namespace tavrine::maintenance
