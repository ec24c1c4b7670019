#pragma once
// Update packages and their signatures, made at test time with Debian's minisign and Python's
// tarfile, so every case starts from real, freshly made artefacts.

#include <filesystem>
#include <string>
#include <vector>

namespace tavrine::test {

// Where the fake backend publishes a release: the manifest and the package of version 0.2.0.
inline constexpr const char* manifest_path = "/storage/v1/object/public/app-releases/latest.json";
inline constexpr const char* package_path =
    "/storage/v1/object/public/app-releases/tavrine-studio-0.2.0.tar.gz";

struct SigningKey {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    // What the program is configured with: the Base64 of the public key file.
    std::string configured;
};

// A new password-less key pair in `folder`, files named after `name`.
SigningKey make_signing_key(const std::filesystem::path& folder, const std::string& name);

enum class SignatureForm { Prehashed, Legacy };

// The .minisig text of `file` under `key`, with this trusted comment.
std::string sign_file(const SigningKey& key, const std::filesystem::path& file,
                      const std::string& trusted_comment, SignatureForm form = SignatureForm::Prehashed);

struct PackageMember {
    std::string name;
    std::string data;
    int mode = 0644;
    // tar's member type: '0' file, '5' folder, '2' link, '1' hard link, '3' character device,
    // '4' block device, '6' FIFO.
    char type = '0';
    // A link's target, or the member a hard link repeats.
    std::string link = {};
    // A file of this many zero bytes after `data` (made at packing time, not held here).
    std::size_t zeros = 0;
};

// A gzip-compressed tar archive holding exactly these members, names as given (absolute names
// and ".." elements included).
std::string make_package(const std::filesystem::path& work, const std::vector<PackageMember>& members);

// A gzip-compressed tar archive of `folder`'s contents made by GNU tar in `format` ("gnu",
// "ustar" or "pax"), as a release is packed by hand: `tar -czf … -C <folder> .`, sparse files kept
// sparse where the format can (not in ustar).
std::string tar_package(const std::filesystem::path& folder, const std::string& format,
                        const std::filesystem::path& work);

std::string base64(const std::string& bytes);

}  // namespace tavrine::test
