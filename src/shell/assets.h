#pragma once
// The page's files, stored brotli-compressed in the program and served at the page's origin.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/thread_safety.h"

namespace tavrine::shell {

struct EmbeddedAsset {
    const char* path;  // "/index.html", "/i18n/de.js", ...
    const unsigned char* packed;
    std::size_t packed_size;
    std::size_t size;
};

// The table generated at build time from ui/.
const std::vector<EmbeddedAsset>& embedded_assets();

struct ServedFile {
    std::string path;          // the table's key that answered
    std::string content_type;  // "text/html", "image/png", ...
    std::string bytes;         // unpacked
};

class AssetTable {
public:
    explicit AssetTable(const std::vector<EmbeddedAsset>& assets);

    // Answers a request path: the trailing "/" dropped, percent-escapes decoded, "" for
    // index.html, then the path, path + ".html", path + "/index.html", and index.html in turn.
    // Nothing only when the table lacks index.html too, or the file cannot be unpacked. Each file
    // is unpacked on its first request and kept: every start and reload asks for the same few.
    // Any thread may call it.
    std::optional<ServedFile> serve(std::string_view request_path) const;

    const EmbeddedAsset* find(std::string_view path) const;  // constant time

private:
    struct Unpacked {
        std::string content_type;
        std::string bytes;
    };
    struct UnpackedFiles {
        Mutex lock;
        std::unordered_map<const EmbeddedAsset*, std::shared_ptr<const Unpacked>> files GUARDED_BY(lock);
    };
    std::shared_ptr<const Unpacked> unpacked(const EmbeddedAsset& asset) const;

    std::vector<std::pair<std::string_view, const EmbeddedAsset*>> buckets_;
    std::size_t mask_ = 0;
    // Shared by copies of the table, which serve the same files.
    std::shared_ptr<UnpackedFiles> unpacked_ = std::make_shared<UnpackedFiles>();
};

// The type by the file's first bytes when they are a known signature, else by its extension.
std::string content_type_for(std::string_view path, std::string_view bytes);

}  // namespace tavrine::shell
