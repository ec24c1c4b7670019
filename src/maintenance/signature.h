#pragma once
// minisign signatures of update packages, checked with libsodium.
//
// The public key is the configured text: the Base64 of the two-line key file ("untrusted
// comment: …", then the Base64 of "Ed", the 8-byte key id and the 32-byte Ed25519 key); the key
// line alone is accepted too. A signature is the four-line .minisig file, as it is or Base64
// encoded once more: an untrusted comment; the Base64 of the algorithm, the key id and the
// 64-byte signature; "trusted comment: <text>"; the Base64 of the global signature over the
// signature and the comment's text.
//
// Only prehashed signatures ("ED": Ed25519 over the BLAKE2b-512 of the package, minisign's
// default) are accepted; legacy ones ("Ed", over the whole package) are refused, so a package is
// hashed as it streams and never needs a second form of check.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavrine::maintenance {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    std::array<std::uint8_t, 2> algorithm{};
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // without "trusted comment: " and the line end
    std::array<std::uint8_t, 64> global_signature{};
};

inline constexpr const char* invalid_signature_text = "The update's signature is not valid.";

// Error: "The update key of this copy of Tavrine Studio is not valid."
Result<PublicKey> parse_public_key(std::string_view configured);
// Error: invalid_signature_text.
Result<Signature> parse_signature(std::string_view text);

// Checks, in this order, the algorithm (prehashed only), the key id, the signature over the
// package's BLAKE2b-512 and the global signature over the signature and trusted comment.
// Errors: "The update is signed in a form this program does not accept.", "The update is
// signed with another key.", invalid_signature_text.
Status verify_signature(std::string_view package, const Signature& signature, const PublicKey& key);
// verify_signature of the package in a file, read piece by piece; a file that cannot be read
// answers "The update could not be installed: <system error>".
Status verify_signature_of_file(const std::filesystem::path& package, const Signature& signature,
                                const PublicKey& key);

}  // namespace tavrine::maintenance
