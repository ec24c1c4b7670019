/*
 * Serves the page's embedded files. An open-addressing hash table maps each path to its compressed
 * entry, and a request path is normalized and tried against a fixed list of fallbacks. Each file
 * found is brotli-decoded once, given a content type, and cached. Copies of the table share that
 * cache behind a mutex.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <functional>

#include "core/percent_text.h"

namespace tavrine::shell {

namespace {

// Fails unless brotli reports success and the decoded length equals the recorded size exactly, so
// a short or corrupt stream yields nothing.
std::optional<std::string> unpack(const EmbeddedAsset& asset) {
    std::string out(asset.size, '\0');
    size_t decoded = asset.size;
    if (BrotliDecoderDecompress(asset.packed_size, asset.packed, &decoded,
                                reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != asset.size)
        return std::nullopt;
    return out;
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

AssetTable::AssetTable(const std::vector<EmbeddedAsset>& assets) {
    // The capacity is the smallest power of two, at least 8, that is at least twice the asset
    // count: 5 assets give 16 slots, 3 give 8. The table is then at most half full, so a probe
    // always reaches an empty slot and find() ends.
    size_t capacity = 8;
    while (capacity < assets.size() * 2) capacity *= 2;
    buckets_.assign(capacity, {std::string_view(), nullptr});
    mask_ = capacity - 1;
    for (const auto& asset : assets) {
        size_t slot = std::hash<std::string_view>{}(asset.path) & mask_;
        while (buckets_[slot].second != nullptr) slot = (slot + 1) & mask_;
        buckets_[slot] = {asset.path, &asset};
    }
}

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
    size_t slot = std::hash<std::string_view>{}(path)&mask_;
    while (buckets_[slot].second != nullptr) {
        if (buckets_[slot].first == path) return buckets_[slot].second;
        slot = (slot + 1) & mask_;
    }
    return nullptr;
}

std::optional<ServedFile> AssetTable::serve(std::string_view request_path) const {
    std::string_view trimmed = request_path;
    if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    std::string path = percent_decode(trimmed);
    // The leading slash is dropped after decoding and put back for the lookup, so "/app" and "app"
    // both look up "/app".
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";

    const EmbeddedAsset* asset = nullptr;
    for (const std::string& candidate :
         {path, path + ".html", path + "/index.html", std::string("index.html")}) {
        asset = find("/" + candidate);
        if (asset != nullptr) break;
    }
    if (asset == nullptr) return std::nullopt;
    auto file = unpacked(*asset);
    if (!file) return std::nullopt;
    return ServedFile{asset->path, file->content_type, file->bytes};
}

std::shared_ptr<const AssetTable::Unpacked> AssetTable::unpacked(const EmbeddedAsset& asset) const {
    MutexLock hold(unpacked_->lock);
    auto& kept = unpacked_->files[&asset];
    if (!kept) {
        // A file that cannot be unpacked is tried again on its next request, and again fails.
        auto bytes = unpack(asset);
        if (!bytes) return nullptr;
        std::string type = content_type_for(asset.path, *bytes);
        kept = std::make_shared<const Unpacked>(Unpacked{std::move(type), std::move(*bytes)});
    }
    return kept;
}

std::string content_type_for(std::string_view path, std::string_view bytes) {
    if (bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "image/png";
    if (ends_with(path, ".js")) return "text/javascript";
    if (ends_with(path, ".css")) return "text/css";
    if (ends_with(path, ".json")) return "application/json";
    if (ends_with(path, ".svg")) return "image/svg+xml";
    if (ends_with(path, ".png")) return "image/png";
    return "text/html";
}

}  // namespace tavrine::shell
