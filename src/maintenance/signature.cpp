/*
 * Parses update keys and signatures from configured Base64 text into fixed-size arrays, and checks
 * update packages against them with libsodium. parse_public_key and parse_signature turn text into
 * PublicKey and Signature. verify_signature and verify_signature_of_file each run check_form
 * first, then hash the package with unkeyed BLAKE2b-512 in 1 MiB pieces. They hand the digest to
 * verify_digest, which checks the Ed25519 signature over the digest and then the global signature
 * over the signature bytes and trusted comment. libsodium is set up once, on first use, through
 * sodium_ready, which parse_public_key and check_form call first.
 */
#include "maintenance/signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/file_stream.h"

namespace tavrine::maintenance {

namespace {

constexpr const char* invalid_key_text = "The update key of this copy of Tavrine Studio is not valid.";
constexpr const char* trusted_prefix = "trusted comment: ";

// The function-local static runs sodium_init once, on the first call, with thread-safe
// initialisation by C++ rules; the answer is kept, so a failed start is never retried. sodium_init
// answers 1 when already set up, which ">= 0" also counts as ready.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Strips only spaces, CR and LF from both ends.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    return text;
}

// An empty answer means empty input; nullopt means input that is not valid Base64. The buffer is
// sized to the text's length, an upper bound since four characters give at most three bytes, and
// is then cut to what was decoded. No characters are set to be ignored, so an inner space or line
// end fails.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    text = trim(text);
    // Nothing decodes to nothing; the decoder must not be handed an empty buffer's null pointer.
    if (text.empty()) return std::vector<std::uint8_t>{};
    std::vector<std::uint8_t> bytes(text.size());
    std::size_t length = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// Splits on LF and drops one CR before it. A final line end adds no empty line, since the loop
// stops once the text is used up, but blank lines in between stay as empty entries: "a\r\nb\n"
// gives {"a", "b"}.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Copies exactly N bytes; callers check the decoded size first so the source holds offset + N
// bytes.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& target, const std::uint8_t* source) {
    std::memcpy(target.data(), source, N);
}

// 42 bytes are "Ed" (2), the key id (8, at offsets 2 to 9) and the Ed25519 key (32, at offsets 10
// to 41).
std::optional<PublicKey> key_of_line(std::string_view line) {
    auto bytes = base64_decode(line);
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
    PublicKey key;
    copy_into(key.key_id, bytes->data() + 2);
    copy_into(key.key, bytes->data() + 10);
    return key;
}

}  // namespace

// The key line alone is tried first; otherwise the text is taken as the Base64 of the whole key
// file, whose second line is the key line. Lines after the second are ignored.
Result<PublicKey> parse_public_key(std::string_view configured) {
    if (!sodium_ready()) return error(invalid_key_text);
    if (auto key = key_of_line(configured)) return *key;
    auto file = base64_decode(configured);
    if (!file) return error(invalid_key_text);
    auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
    if (lines.size() < 2 || lines[0].rfind("untrusted comment:", 0) != 0) return error(invalid_key_text);
    if (auto key = key_of_line(lines[1])) return *key;
    return error(invalid_key_text);
}

Result<Signature> parse_signature(std::string_view text) {
    // Declared outside the branch because `text` is left viewing it after decoding.
    std::string decoded;
    if (trim(text).rfind("untrusted comment:", 0) != 0) {
        auto bytes = base64_decode(text);
        if (!bytes) return error(invalid_signature_text);
        decoded.assign(bytes->begin(), bytes->end());
        text = decoded;
    }
    auto lines = lines_of(trim(text));
    // Exactly four lines: the outer trim keeps a final line end from adding a fifth, empty one.
    if (lines.size() != 4 || lines[0].rfind("untrusted comment:", 0) != 0 ||
        lines[2].rfind(trusted_prefix, 0) != 0)
        return error(invalid_signature_text);
    auto signature_bytes = base64_decode(lines[1]);
    auto global_bytes = base64_decode(lines[3]);
    // 74 bytes are the algorithm (2), the key id (8) and the signature (64); the global signature
    // is 64 bytes.
    if (!signature_bytes || signature_bytes->size() != 74 || !global_bytes || global_bytes->size() != 64)
        return error(invalid_signature_text);
    Signature signature;
    copy_into(signature.algorithm, signature_bytes->data());
    copy_into(signature.key_id, signature_bytes->data() + 2);
    copy_into(signature.signature, signature_bytes->data() + 10);
    // Everything after the prefix is kept, trailing spaces included, since only the whole text was
    // trimmed.
    signature.trusted_comment = std::string(lines[2].substr(std::strlen(trusted_prefix)));
    copy_into(signature.global_signature, global_bytes->data());
    return signature;
}

namespace {

// The checks after the algorithm and the key id, over the package's BLAKE2b-512.
Status verify_digest(const std::array<std::uint8_t, crypto_generichash_BYTES_MAX>& digest,
                     const Signature& signature, const PublicKey& key) {
    // The signed message is the 64-byte digest, not the package itself.
    if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                    key.key.data()) != 0)
        return error(invalid_signature_text);

    // The trusted comment is believed only under the global signature.
    std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
    // The global signature covers the 64 signature bytes directly followed by the comment's text,
    // with no separator.
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                    signed_comment.size(), key.key.data()) != 0)
        return error(invalid_signature_text);
    return {};
}

Status check_form(const Signature& signature, const PublicKey& key) {
    if (!sodium_ready()) return error(invalid_signature_text);
    // "ED" is the prehashed form; "Ed" and anything else are refused here.
    if (signature.algorithm[0] != 'E' || signature.algorithm[1] != 'D')
        return error("The update is signed in a form this program does not accept.");
    // Checked before any hashing, so a package signed with another key is never read.
    if (signature.key_id != key.key_id) return error("The update is signed with another key.");
    return {};
}

// 1 << 20 is 1,048,576 bytes per piece.
constexpr std::size_t hashed_piece_bytes = 1 << 20;

}  // namespace

Status verify_signature(std::string_view package, const Signature& signature, const PublicKey& key) {
    TRY(check_form(signature, key));
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_state state;
    // Unkeyed (no key, length 0), with the 64-byte output.
    crypto_generichash_init(&state, nullptr, 0, digest.size());
    // A 2.5 MiB package is hashed as 1 MiB, 1 MiB, then 0.5 MiB; an empty package skips the loop
    // and is hashed as no input.
    for (std::size_t at = 0; at < package.size(); at += hashed_piece_bytes) {
        std::size_t size = std::min(hashed_piece_bytes, package.size() - at);
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(package.data() + at), size);
    }
    crypto_generichash_final(&state, digest.data(), digest.size());
    return verify_digest(digest, signature, key);
}

Status verify_signature_of_file(const std::filesystem::path& package, const Signature& signature,
                                const PublicKey& key) {
    TRY(check_form(signature, key));
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, digest.size());
    Status read =
        platform::read_pieces(package, hashed_piece_bytes, [&state](std::string_view piece) -> Status {
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()),
                                      piece.size());
            return {};
        });
    // The hashing callback never fails, so any failure here comes from reading the file.
    if (!read.ok()) return error("The update could not be installed: " + read.error());
    crypto_generichash_final(&state, digest.data(), digest.size());
    return verify_digest(digest, signature, key);
}

}  // namespace tavrine::maintenance
