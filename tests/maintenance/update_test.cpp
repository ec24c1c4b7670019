// The updater against a fake backend on loopback, with packages and signatures made by minisign.

#include <gtest/gtest.h>

#include <map>

#include "maintenance/maintenance.h"
#include "maintenance/signing_fixture.h"
#include "maintenance/updater.h"
#include "platform/package_target.h"
#include "support/backend/fake_backend.h"
#include "support/recording_emitter.h"
#include "support/semantic_version_cases.h"
#include "support/temp_env.h"

using namespace tavrine;
using namespace tavrine::test;
namespace fs = std::filesystem;

namespace {

// Shared by the manifest table and the kind test, which shows that this text alone, without
// ErrorKind::NoValidRelease, does not make offers_no_release true.
constexpr const char* no_valid_release = "Could not fetch a valid release JSON from the remote";

// Every file under a folder with its bytes: what "replaces nothing" compares.
std::map<std::string, std::string> tree(const fs::path& root) {
    // Keys are paths relative to root and directories map to "<dir>", so comparing two snapshots
    // with == catches any added, removed or changed file and any added or removed folder, even an
    // empty one.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files[fs::relative(entry.path(), root).string()] =
            entry.is_regular_file() ? read_file(entry.path()) : "<dir>";
    return files;
}

// Members are initialised in declaration order, so dir exists before key and app are built from
// its path. The app folder and the key files live side by side in the one temporary folder, and
// leftovers inspects that folder.
struct UpdateFixture {
    TempDir dir;
    FakeBackend backend;
    SigningKey key = make_signing_key(dir.path(), "ours");
    fs::path app = dir / "app";
    // The package holds no old-only.txt and changes ENGINE_VERSION from "1\n" to "2\n". This lets
    // a test tell a replaced folder from a merged one. The program's 0755 mode is what makes it
    // runnable after unpacking.
    std::vector<PackageMember> new_program = {
        {"tavrine-studio", "#!/bin/sh\necho new\n", 0755},
        {"resources/engine/ENGINE_VERSION", "2\n", 0644},
        {"uninstall", "#!/bin/sh\n", 0755},
    };

    // Writes the installed copy that an update must replace: an old program, the old engine
    // version, and one file that the package does not carry.
    UpdateFixture() {
        write_file(app / "tavrine-studio", "old program");
        write_file(app / "resources/engine/ENGINE_VERSION", "1\n");
        write_file(app / "resources/old-only.txt", "old");
    }

    // The program path lies inside app, and the swap test shows that the updater replaces that
    // path's parent folder. The 10 s stall limit is longer than the 1 s deadline that the trickle
    // test sets.
    maintenance::UpdateSettings settings() const {
        maintenance::UpdateSettings s;
        s.current_version = "0.1.1";
        s.manifest_url = backend.url() + manifest_path;
        s.public_key = key.configured;
        s.program = app / "tavrine-studio";
        s.http.connect_timeout = std::chrono::seconds(5);
        s.http.stall_timeout = std::chrono::seconds(10);
        return s;
    }

    // The platforms object has one entry, keyed by this machine's package_target(). By default the
    // package URL is on the same backend as the manifest, and another url_base gives the "another
    // address" refusal.
    json manifest(const std::string& version, const std::string& signature,
                  const std::string& url_base = "") const {
        return {{"version", version},
                {"notes", "Fixes."},
                {"pub_date", "2026-01-31T12:00:00Z"},
                {"platforms",
                 {{platform::package_target(),
                   {{"url", (url_base.empty() ? backend.url() : url_base) + package_path},
                    {"signature", signature}}}}}};
    }

    // Serves the package bytes and a manifest naming them with this signature.
    void publish(const std::string& package, const std::string& signature,
                 const std::string& version = "0.2.0") {
        backend.script("GET", package_path, {Reply::text(200, package)});
        backend.script("GET", manifest_path, {Reply::json(200, manifest(version, signature))});
    }

    // Each call builds a fresh package from new_program in the temporary folder and returns its
    // bytes, which publish then serves.
    std::string good_package() { return make_package(dir.path(), new_program); }
    std::string signature_of(const std::string& package, const SigningKey& signer,
                             const std::string& comment = "tavrine-studio 0.2.0",
                             SignatureForm form = SignatureForm::Prehashed) {
        // Signs a copy written to "to-sign" and returns the .minisig text. The default trusted
        // comment names version 0.2.0, which is publish's default, so a call with no extra
        // arguments signs the package as the release that is offered.
        write_file(dir / "to-sign", package);
        return sign_file(signer, dir / "to-sign", comment, form);
    }

    // What lies beside the program's folder besides the test's own files.
    std::vector<std::string> leftovers() const {
        // Skips the app folder, the key files of both signers, and the names beginning with
        // "package" or "to-sign" that the helpers write. Any other entry is something the updater
        // left beside the program's folder, such as the .app.update-* names in the cleanup test.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            std::string name = entry.path().filename().string();
            if (name != "app" && name.rfind("ours.", 0) != 0 && name.rfind("theirs.", 0) != 0 &&
                name.rfind("package", 0) != 0 && name.rfind("to-sign", 0) != 0)
                names.push_back(name);
        }
        return names;
    }
};

// Splits on '\n' without making an empty line after a final newline, then joins every line with
// '\n'. For example, "a\nb\n" with index 1 and "c" gives "a\nc\n". A text without a final newline
// gains one, and an index past the last line throws from at().
std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    lines.at(index) = line;
    std::string joined;
    for (const auto& l : lines) joined += l + "\n";
    return joined;
}

}  // namespace

TEST(Update, GoodPackageIsInstalledInPlaceOfTheProgramFolderAndRestarted) {
    UpdateFixture f;
    std::string package = f.good_package();
    f.publish(package, base64(f.signature_of(package, f.key)));

    // The manifest offers 0.2.0, which is newer than the configured 0.1.1, so check answers with
    // the version as a JSON string.
    EXPECT_EQ(maintenance::check_update(f.settings()).value(), json("0.2.0"));

    std::optional<fs::path> restarted;
    // The callback stands in for the restart and receives the program's path once the new folder
    // is in place.
    auto answer = maintenance::install_update(f.settings(), [&](const fs::path& program) -> Status {
        restarted = program;
        return {};
    });
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_TRUE(restarted.has_value());
    EXPECT_EQ(*restarted, f.app / "tavrine-studio");
    EXPECT_EQ(read_file(f.app / "tavrine-studio"), "#!/bin/sh\necho new\n");
    EXPECT_EQ(read_file(f.app / "resources/engine/ENGINE_VERSION"), "2\n");
    // The file that only the old copy had is gone, so the whole folder was replaced rather than
    // overlaid.
    EXPECT_FALSE(fs::exists(f.app / "resources/old-only.txt"));
    EXPECT_NE(fs::status(f.app / "tavrine-studio").permissions() & fs::perms::owner_exec, fs::perms::none);
    // The streamed message is evaluated only when the expectation fails, so front() is never
    // called on an empty vector.
    EXPECT_TRUE(f.leftovers().empty()) << f.leftovers().front();
    // Only the backend's own addresses were asked.
    EXPECT_EQ(f.backend.requests_to(package_path).size(), 1u);
}

TEST(Update, EveryRefusedPackageAnswersItsTextAndReplacesNothing) {
    UpdateFixture f;
    SigningKey theirs = make_signing_key(f.dir.path(), "theirs");
    std::string package = f.good_package();
    std::string good = f.signature_of(package, f.key);

    std::string tampered = package;
    // Flipping the lowest bit of the middle byte leaves the size unchanged, but the good signature
    // no longer matches the bytes.
    tampered[tampered.size() / 2] ^= 0x01;

    // A package signed by another key but carrying our key id: only the signature can tell.
    std::string forged_id = f.signature_of(package, theirs);
    // Our signature, its key id changed.
    std::string wrong_id;
    {
        auto line = [](const std::string& text, int n) {
            std::size_t start = 0;
            for (int i = 0; i < n; ++i) start = text.find('\n', start) + 1;
            return text.substr(start, text.find('\n', start) - start);
        };
        // Base64 groups of 4 characters carry 3 bytes; bytes 0..8 (algorithm and most of the key
        // id) are the first 12 characters, byte 9 starts group 4. Swap whole groups 0..2, then
        // rebuild group 3 from ours (bytes 9..11: key id's last byte and the signature's first
        // two), which keeps their signature bytes wrong for our key either way.
        std::string ours_line = line(good, 1), theirs_line = line(forged_id, 1);
        // The expected texts below show the split. With our key id and their signature bytes, the
        // result is "not valid". With their key id and our signature bytes, the result is "signed
        // with another key".
        forged_id = replace_line(forged_id, 1, ours_line.substr(0, 16) + theirs_line.substr(16));
        wrong_id = replace_line(good, 1, theirs_line.substr(0, 16) + ours_line.substr(16));
    }

    // The trusted comment is covered by the global signature on the last line, so changing only
    // this line makes the signature fail even though the package bytes are intact.
    std::string altered_comment =
        replace_line(good, 2, "trusted comment: timestamp:1769860800\tfile:other.tar.gz");

    struct Case {
        std::string name;
        std::string package;
        std::string signature;  // the .minisig text
        std::string expected;
    };
    // Cases with an empty signature are signed with our key in the loop, so that those packages
    // are refused only for what they contain. The two escaping members would land at dir/escaped
    // and at the absolute path if they were unpacked as named.
    const std::vector<Case> cases = {
        {"a tampered byte", tampered, good, "The update's signature is not valid."},
        {"another key", package, f.signature_of(package, theirs), "The update is signed with another key."},
        {"another key under our key id", package, forged_id, "The update's signature is not valid."},
        {"our signature under another key id", package, wrong_id, "The update is signed with another key."},
        {"a legacy signature", package,
         f.signature_of(package, f.key, "timestamp:1769860800", SignatureForm::Legacy),
         "The update is signed in a form this program does not accept."},
        {"an altered trusted comment", package, altered_comment, "The update's signature is not valid."},
        {"no signature at all", package, "", "The update's signature is not valid."},
        {"a member outside the folder",
         make_package(f.dir.path(), {{"../escaped", "x"}, {"tavrine-studio", "p", 0755}}), "",
         "The update package is not valid."},
        {"an absolute member",
         make_package(f.dir.path(), {{"/tmp/tavrine-escaped", "x"}, {"tavrine-studio", "p", 0755}}), "",
         "The update package is not valid."},
        {"no program in it", make_package(f.dir.path(), {{"resources/x", "x"}}), "",
         "The update package is not valid."},
        {"a program that cannot run", make_package(f.dir.path(), {{"tavrine-studio", "p", 0644}}), "",
         "The update package is not valid."},
    };
    // One snapshot serves every case, so a refusal that touched the folder would also break the
    // comparison in every later case.
    const auto before = tree(f.app);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Packages that are refused for their content carry a good signature of their own.
        std::string signature = c.signature.empty() && c.name != "no signature at all"
                                    ? f.signature_of(c.package, f.key)
                                    : c.signature;
        f.publish(c.package, base64(signature));
        bool restarted = false;
        auto answer = maintenance::install_update(f.settings(), [&](const fs::path&) -> Status {
            restarted = true;
            return {};
        });
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), c.expected);
        EXPECT_FALSE(restarted);
        EXPECT_EQ(tree(f.app), before);
        EXPECT_TRUE(f.leftovers().empty()) << f.leftovers().front();
    }
    // "../escaped" taken from inside the app folder would resolve to the temporary folder itself,
    // so these checks show that no member was written outside.
    EXPECT_FALSE(fs::exists(f.dir / "escaped"));
    EXPECT_FALSE(fs::exists("/tmp/tavrine-escaped"));
}

// The package goes to disk as it arrives, so the bound is what stops a body without end; a
// refused answer's body is kept only to its first bytes.
TEST(Update, ThePackageIsBoundedAsItArrivesAndNothingOfItStays) {
    UpdateFixture f;
    std::string package = f.good_package();
    const std::string signature = base64(f.signature_of(package, f.key));
    struct Case {
        std::string name;
        Reply reply;
        std::size_t bound;
        std::string expected;
    };
    // With a bound one below the size, the whole package is one byte too large. A bound equal to
    // the size passes. The 404 body is 1 << 20 = 1 048 576 bytes, under the 64u << 20 = 67 108 864
    // bound, yet it is refused at streamed_failure_body_bytes, because a refused answer has a cap
    // of its own.
    const std::vector<Case> cases = {
        {"one byte past the bound", Reply::text(200, package), package.size() - 1,
         "The update could not be downloaded: " + f.backend.url() + package_path +
             ": the answer is larger than " + std::to_string(package.size() - 1) + " bytes"},
        {"exactly the bound", Reply::text(200, package), package.size(), ""},
        {"a refused answer with a long body", Reply::text(404, std::string(1 << 20, 'x')), 64u << 20,
         "The update could not be downloaded: " + f.backend.url() + package_path +
             ": the answer is larger than " + std::to_string(platform::streamed_failure_body_bytes) +
             " bytes"},
    };
    // The "exactly the bound" case installs for real, so the cases after it run against the
    // updated folder. They still fail at the download, before any swap.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.backend.script("GET", package_path, {c.reply});
        f.backend.script("GET", manifest_path, {Reply::json(200, f.manifest("0.2.0", signature))});
        maintenance::UpdateSettings settings = f.settings();
        // Each case sets only the bound, and the other settings come fresh from the fixture.
        settings.max_package_bytes = c.bound;
        auto answer = maintenance::install_update(settings, [](const fs::path&) -> Status { return {}; });
        if (c.expected.empty()) {
            EXPECT_TRUE(answer.ok()) << answer.error();
        } else {
            ASSERT_FALSE(answer.ok());
            EXPECT_EQ(answer.error(), c.expected);
        }
        EXPECT_TRUE(f.leftovers().empty()) << f.leftovers().front();
    }
}

// A server that sends the package a byte at a time is never silent long enough to stall: the
// download's deadline ends it.
TEST(Update, ADownloadThatTricklesEndsAtItsDeadlineAndNothingOfItStays) {
    UpdateFixture f;
    const std::string package = f.good_package();
    const std::string signature = base64(f.signature_of(package, f.key));
    // A byte every 50 ms: the package would take longer than the stall limit of 10 s to arrive.
    ASSERT_GT(package.size(), 200u);
    f.backend.script("GET", package_path, {Reply::trickle(200, package, std::chrono::milliseconds(50))});
    f.backend.script("GET", manifest_path, {Reply::json(200, f.manifest("0.2.0", signature))});
    maintenance::UpdateSettings settings = f.settings();
    settings.download_deadline = std::chrono::seconds(1);
    const auto before = tree(f.app);
    bool restarted = false;
    auto answer = maintenance::install_update(settings, [&](const fs::path&) -> Status {
        restarted = true;
        return {};
    });
    ASSERT_FALSE(answer.ok());
    // The 1 s deadline appears in the message as 1000 ms after the package's full address.
    EXPECT_EQ(answer.error(), "The update could not be downloaded: " + f.backend.url() + package_path +
                                  ": not finished within 1000 ms");
    EXPECT_FALSE(restarted);
    EXPECT_EQ(tree(f.app), before);
    EXPECT_TRUE(f.leftovers().empty()) << f.leftovers().front();
}

// The trusted comment must be exactly the program name, one space and the offered version. Extra
// words, a doubled space, a fourth number, a missing or differently cased name, or another version
// are all refused. A pre-release version that matches is accepted.
TEST(Update, OnlyAPackageSignedAsTheOfferedReleaseIsInstalled) {
    const struct {
        std::string offered;  // the manifest's version
        std::string comment;  // the signature's trusted comment
        bool installs;
    } cases[] = {
        {"0.2.0", "tavrine-studio 0.2.0", true},
        {"1.0.0-rc.1", "tavrine-studio 1.0.0-rc.1", true},
        {"9.9.9", "tavrine-studio 0.1.0", false},
        {"0.2.0", "tavrine-studio 0.0.9", false},
        {"0.2.0", "tavrine-studio 0.2.0 extra", false},
        {"0.2.0", "tavrine-studio 0.2.0.1", false},
        {"0.2.0", "tavrine-studio", false},
        {"0.2.0", "tavrine-studio  0.2.0", false},
        {"0.2.0", "0.2.0", false},
        {"0.2.0", "other-studio 0.2.0", false},
        {"0.2.0", "Tavrine-Studio 0.2.0", false},
        {"0.2.0", "timestamp:1769860800\tfile:tavrine-studio-0.2.0.tar.gz", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.offered + " signed as \"" + row.comment + "\"");
        // Each row gets a fresh fixture, because a row that installs replaces the app folder that
        // the next row compares against.
        UpdateFixture f;
        std::string package = f.good_package();
        f.publish(package, base64(f.signature_of(package, f.key, row.comment)), row.offered);
        const auto before = tree(f.app);
        bool restarted = false;
        auto answer = maintenance::install_update(f.settings(), [&](const fs::path&) -> Status {
            restarted = true;
            return {};
        });
        EXPECT_EQ(restarted, row.installs);
        if (row.installs) {
            EXPECT_TRUE(answer.ok()) << answer.error();
            EXPECT_EQ(read_file(f.app / "tavrine-studio"), "#!/bin/sh\necho new\n");
        } else {
            ASSERT_FALSE(answer.ok());
            // The signature itself verifies here, so the refusal is for the package, not for the
            // signature.
            EXPECT_EQ(answer.error(), "The update package is not valid.");
            EXPECT_EQ(tree(f.app), before);
        }
        EXPECT_TRUE(f.leftovers().empty()) << f.leftovers().front();
    }
}

TEST(Update, AFailedSwapLeavesTheProgramAsItWasAndNothingBesideIt) {
    UpdateFixture f;
    std::string package = f.good_package();
    f.publish(package, base64(f.signature_of(package, f.key)));
    const auto before = tree(f.app);

    auto settings = f.settings();
    std::optional<fs::path> unpacked;
    // The hook replaces the real folder swap. It checks that the unpacked folder is complete,
    // records its path, and then fails, so the updater has to undo everything it prepared.
    settings.swap_folders = [&](const fs::path& current, const fs::path& replacement) -> Status {
        EXPECT_EQ(current, f.app);
        unpacked = replacement;
        // The new folder is whole when the swap is asked for.
        EXPECT_EQ(read_file(replacement / "tavrine-studio"), "#!/bin/sh\necho new\n");
        return error("Invalid cross-device link (os error 18)");
    };
    bool restarted = false;
    auto answer = maintenance::install_update(settings, [&](const fs::path&) -> Status {
        restarted = true;
        return {};
    });
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "The update could not be installed: Invalid cross-device link (os error 18)");
    EXPECT_FALSE(restarted);
    ASSERT_TRUE(unpacked.has_value());
    // The replacement is unpacked beside the program's folder, in the same parent, which is where
    // leftovers looks for what was not removed.
    EXPECT_EQ(unpacked->parent_path(), f.app.parent_path());
    EXPECT_EQ(tree(f.app), before);
    EXPECT_TRUE(f.leftovers().empty()) << f.leftovers().front();
}

TEST(Update, CheckOutcomesOfTheManifest) {
    UpdateFixture f;
    FakeBackend elsewhere;
    // This second server offers a manifest that names itself. It is reached only if a redirect
    // were followed.
    elsewhere.script("GET", manifest_path, {Reply::json(200, f.manifest("0.2.0", "sig", elsewhere.url()))});
    const std::string address = "<address>";
    std::string closed_url;
    {
        // The backend is destroyed at the end of the block, so its address has nothing listening
        // and gives the "no connection" case.
        FakeBackend gone;
        closed_url = gone.url();
    }

    struct Case {
        std::string name;
        std::vector<Reply> manifest;
        std::string manifest_url;  // empty: the backend's
        // check_update's answer: a version, null, or an error text starting with this (the
        // manifest's own address for a transport failure).
        json check;
        std::string check_error;
        std::string install_error;
    };
    const std::vector<Case> cases = {
        {"an older version",
         {Reply::json(200, f.manifest("0.1.0", "s"))},
         "",
         nullptr,
         "",
         "No update is available."},
        {"the same version",
         {Reply::json(200, f.manifest("0.1.1", "s"))},
         "",
         nullptr,
         "",
         "No update is available."},
        {"the same version with build data",
         {Reply::json(200, f.manifest("0.1.1+7", "s"))},
         "",
         nullptr,
         "",
         "No update is available."},
        {"the same version named as its tag",
         {Reply::json(200, f.manifest("v0.1.1", "s"))},
         "",
         nullptr,
         "",
         "No update is available."},
        {"a pre-release of ours",
         {Reply::json(200, f.manifest("0.1.1-rc.1", "s"))},
         "",
         nullptr,
         "",
         "No update is available."},
        {"a 404 manifest",
         {Reply::json(404, backend_errors::message("404", "Object not found"))},
         "",
         nullptr,
         "",
         no_valid_release},
        {"a manifest that is not JSON", {Reply::text(200, "<html>")}, "", nullptr, "", no_valid_release},
        {"a manifest without a version",
         {Reply::json(200, {{"platforms", json::object()}})},
         "",
         nullptr,
         "",
         no_valid_release},
        {"a version that is not semantic",
         {Reply::json(200, f.manifest("0.2", "s"))},
         "",
         nullptr,
         "",
         no_valid_release},
        {"a package from another address",
         {Reply::json(200, f.manifest("0.2.0", "s", "https://cdn.example.org"))},
         "",
         nullptr,
         "The release 0.2.0 is offered from another address than Tavrine's server.",
         "The release 0.2.0 is offered from another address than Tavrine's server."},
        {"no package for this computer",
         {Reply::json(200, {{"version", "0.2.0"},
                            {"platforms", {{"windows-x86_64", {{"url", "u"}, {"signature", "s"}}}}}})},
         "",
         nullptr,
         "The release 0.2.0 has no package for this computer.",
         "The release 0.2.0 has no package for this computer."},
        {"a manifest redirected to another server",
         {Reply::redirect(302, elsewhere.url() + manifest_path)},
         "",
         nullptr,
         address,
         address},
        {"no connection", {}, closed_url + manifest_path, nullptr, address, address},
    };
    // Each case is taken by value because the next lines rewrite its error texts in place.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.manifest.empty()) f.backend.script("GET", manifest_path, c.manifest);
        auto settings = f.settings();
        if (!c.manifest_url.empty()) settings.manifest_url = c.manifest_url;
        for (auto* text : {&c.check_error, &c.install_error})
            if (*text == address) *text = settings.manifest_url + ": ";
        const auto before = tree(f.app);

        auto checked = maintenance::check_update(settings);
        if (c.check_error.empty()) {
            ASSERT_TRUE(checked.ok()) << checked.error();
            EXPECT_EQ(checked.value(), c.check);
        } else {
            ASSERT_FALSE(checked.ok());
            // rfind with position 0 tests for a prefix. A result of 0 means the error starts with
            // the expected text.
            EXPECT_EQ(checked.error().rfind(c.check_error, 0), 0u) << checked.error();
        }
        // Install is expected to fail in every case, including those where check found no update.
        auto installed = maintenance::install_update(settings, [](const fs::path&) -> Status { return {}; });
        ASSERT_FALSE(installed.ok());
        EXPECT_EQ(installed.error().rfind(c.install_error, 0), 0u) << installed.error();
        EXPECT_EQ(tree(f.app), before);
    }
    // The other server was never asked for the manifest: the redirect was refused.
    EXPECT_TRUE(elsewhere.requests().empty());
    // None of the cases reached the package download.
    EXPECT_TRUE(f.backend.requests_to(package_path).empty());
}

TEST(Update, FailuresTheCommandsBranchOnCarryTheirKind) {
    UpdateFixture f;
    struct Case {
        std::string name;
        std::function<void(maintenance::UpdateSettings&)> change;
        // Cases with no manifest replies expect obtain itself to fail, and they skip the check.
        std::vector<Reply> manifest;  // empty: the updater is not obtained
        ErrorKind kind;
    };
    const std::vector<Case> cases = {
        {"no backend", [](auto& s) { s.manifest_url.clear(); }, {}, ErrorKind::UpdatesNotSetUp},
        {"switched off", [](auto& s) { s.active = false; }, {}, ErrorKind::UpdatesNotSetUp},
        {"no key", [](auto& s) { s.public_key.clear(); }, {}, ErrorKind::UpdatesNotSetUp},
        {"a key cut short", [](auto& s) { s.public_key.resize(100); }, {}, ErrorKind::Plain},
        {"a 404 manifest",
         [](auto&) {},
         {Reply::json(404, backend_errors::message("404", "Object not found"))},
         ErrorKind::NoValidRelease},
        {"a manifest that is not JSON",
         [](auto&) {},
         {Reply::text(200, "<html>")},
         ErrorKind::NoValidRelease},
        {"a manifest without a version",
         [](auto&) {},
         {Reply::json(200, {{"platforms", json::object()}})},
         ErrorKind::NoValidRelease},
        {"no package for this computer",
         [](auto&) {},
         {Reply::json(200, {{"version", "0.2.0"},
                            {"platforms", {{"windows-x86_64", {{"url", "u"}, {"signature", "s"}}}}}})},
         ErrorKind::Plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = f.settings();
        c.change(settings);
        auto updater = maintenance::Updater::obtain(settings);
        if (c.manifest.empty()) {
            ASSERT_FALSE(updater.ok());
            EXPECT_EQ(updater.error_kind(), c.kind);
            continue;
        }
        ASSERT_TRUE(updater.ok()) << updater.error();
        f.backend.script("GET", manifest_path, c.manifest);
        auto checked = updater->check();
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error_kind(), c.kind);
    }
}

TEST(Update, NoReleaseIsToldByTheKindNotTheSentence) {
    // Only the kind decides. A reworded text with the kind counts, and the exact text without it,
    // or with another kind, does not.
    EXPECT_TRUE(maintenance::offers_no_release(error(no_valid_release, ErrorKind::NoValidRelease)));
    EXPECT_TRUE(maintenance::offers_no_release(error("reworded", ErrorKind::NoValidRelease)));
    EXPECT_FALSE(maintenance::offers_no_release(error(no_valid_release)));
    EXPECT_FALSE(maintenance::offers_no_release(error(no_valid_release, ErrorKind::RemovalBegun)));
}

TEST(Update, TheConfiguredVersionFollowsTheOneVersionRule) {
    UpdateFixture f;
    for (const auto& row : semantic_version_cases) {
        auto settings = f.settings();
        settings.current_version = row.text;
        auto updater = maintenance::Updater::obtain(settings);
        if (row.valid)
            EXPECT_TRUE(updater.ok()) << row.text << ": " << updater.error();
        else
            EXPECT_EQ(updater.ok() ? std::string("set up") : updater.error(),
                      "This copy of Tavrine Studio has no valid version.")
                << row.text;
    }
}

TEST(Update, AnUpdaterThatCannotBeSetUpAnswersItsText) {
    UpdateFixture f;
    struct Case {
        std::string name;
        std::function<void(maintenance::UpdateSettings&)> change;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no backend", [](auto& s) { s.manifest_url.clear(); },
         "Updates are not set up in this copy of Tavrine Studio."},
        {"switched off", [](auto& s) { s.active = false; },
         "Updates are not set up in this copy of Tavrine Studio."},
        {"no key", [](auto& s) { s.public_key.clear(); },
         "Updates are not set up in this copy of Tavrine Studio."},
        {"a key cut short", [](auto& s) { s.public_key.resize(100); },
         "The update key of this copy of Tavrine Studio is not valid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = f.settings();
        c.change(settings);
        EXPECT_EQ(maintenance::check_update(settings).error(), c.expected);
        EXPECT_EQ(maintenance::install_update(settings, [](const fs::path&) -> Status { return {}; }).error(),
                  c.expected);
    }
    // None of the setup failures sent a request, so they are all decided before any network use.
    EXPECT_TRUE(f.backend.requests().empty());
}

TEST(UpdateLoop, ChecksAtOnceThenAfterEachWaitAndEmitsOneEventPerRound) {
    UpdateFixture f;
    f.backend.script("GET", manifest_path,
                     {Reply::json(200, f.manifest("0.2.0", "s")),
                      Reply::json(404, backend_errors::message("404", "Object not found")),
                      Reply::close_without_answer()});
    RecordingEmitter events;
    std::vector<std::size_t> events_at_each_wait;
    int rounds = 0;
    // Round k sees rounds == k. Rounds 0 to 2 use the three scripted replies, giving available,
    // none and error. Round 3 fails to obtain its updater and emits nothing, and round 4 emits
    // update-off. The wait reads the event count after each round, which gives 1, 2, 3, 3, 4. The
    // fifth wait raises rounds to 5 and ends the loop.
    maintenance::update_check_loop(
        [&] {
            auto settings = f.settings();
            // The fourth round's key is broken: it cannot obtain its updater and stays silent.
            if (rounds == 3) settings.public_key.resize(100);
            // The fifth has no key at all: updates are off in this copy, and the page hears so.
            if (rounds == 4) settings.public_key.clear();
            return settings;
        },
        events,
        [&] {
            events_at_each_wait.push_back(events.events().size());
            // Returning false stops the loop. The event counts show that the first check runs
            // before the first wait.
            return ++rounds < 5;
        });
    const std::vector<std::pair<std::string, json>> expected = {{"update-available", "0.2.0"},
                                                                {"update-none", nullptr},
                                                                {"update-error", nullptr},
                                                                {"update-off", nullptr}};
    EXPECT_EQ(events.events(), expected);
    EXPECT_EQ(events_at_each_wait, (std::vector<std::size_t>{1, 2, 3, 3, 4}));
    // Only rounds 0 to 2 reach the backend, because the last two fail before fetching the
    // manifest.
    EXPECT_EQ(f.backend.requests_to(manifest_path).size(), 3u);
}

TEST(Update, ACheckClearsWhatKilledInstallsLeft) {
    UpdateFixture f;
    // The manifest offers the current version, so the check finds nothing to install, yet it still
    // removes the earlier downloads, partial downloads and unpacked folders found beside the app.
    f.backend.script("GET", manifest_path, {Reply::json(200, {{"version", "0.1.1"}})});
    write_file(f.dir / ".app.update-aB3dE9", "archive");
    write_file(f.dir / ".app.update-Zx81Qp.part", "half an archive");
    write_file(f.dir / ".app.update-K2m4N6/resources/x", "unpacked");
    EXPECT_EQ(maintenance::check_update(f.settings()).value(), json(nullptr));
    EXPECT_TRUE(f.leftovers().empty()) << f.leftovers().front();
}

// A program run from its build folder (as scripts/run does) that a published release reaches: the
// swap would put the package in the place of the whole build. It is refused before anything is
// fetched, and the folder keeps every file.
TEST(Update, ADevelopmentBuildsFolderIsNeverReplaced) {
    UpdateFixture f;
    // These two files are added to the app folder, and with them install_update refuses to replace
    // it.
    write_file(f.app / "CMakeCache.txt", "# the build's cache\n");
    write_file(f.app / "release/latest.json", "{}");
    std::string package = f.good_package();
    f.publish(package, base64(f.signature_of(package, f.key)));
    const auto before = tree(f.app);

    // The check still reports the release, and only the install refuses it.
    EXPECT_EQ(maintenance::check_update(f.settings()).value(), json("0.2.0"));
    bool restarted = false;
    auto answer = maintenance::install_update(f.settings(), [&](const fs::path&) -> Status {
        restarted = true;
        return {};
    });
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Tavrine Studio runs from a development build (" + f.app.string() +
                                  "): an update would replace the whole build folder, so it is not "
                                  "installed. Try updates with a copy of the shipped folder.");
    EXPECT_FALSE(restarted);
    EXPECT_EQ(tree(f.app), before);
    // No package was requested, so the refusal comes before the download.
    EXPECT_TRUE(f.backend.requests_to(package_path).empty());
    EXPECT_TRUE(f.leftovers().empty()) << f.leftovers().front();
}
