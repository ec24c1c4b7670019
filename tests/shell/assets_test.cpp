#include "shell/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <regex>

using namespace tavrine::shell;

namespace {

// A small table packed the way the build packs the page.
class PackedTable {
public:
    void add(const char* path, const std::string& bytes) {
        size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
        packed_.emplace_back(size, 0);
        BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                              reinterpret_cast<const uint8_t*>(bytes.data()), &size, packed_.back().data());
        assets_.push_back({path, packed_.back().data(), size, bytes.size()});
    }
    const std::vector<EmbeddedAsset>& assets() const { return assets_; }
    // Overwrites the stored, packed bytes of the index-th file.
    void damage(size_t index) {
        for (auto& byte : packed_[index]) byte = 0xff;
    }

private:
    std::deque<std::vector<uint8_t>> packed_;
    std::vector<EmbeddedAsset> assets_;
};

}  // namespace

TEST(AssetTable, ServesPathsWithTheirFallbacksAndTypes) {
    PackedTable packed;
    packed.add("/index.html", "<!doctype html>index");
    packed.add("/app.js", "console.log(1)");
    packed.add("/styles.css", "body{}");
    packed.add("/i18n/de.js", "de()");
    packed.add("/data/profile.json", "{}");
    packed.add("/assets/logo-mark.png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
    packed.add("/assets/odd.bin", std::string("\x89PNG\r\n\x1a\n", 8));
    AssetTable table(packed.assets());

    struct Case {
        const char* request;
        const char* served;
        const char* type;
    };
    const std::vector<Case> cases = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/app.js", "/app.js", "text/javascript"},
        {"/app.js/", "/app.js", "text/javascript"},
        {"/i18n/d%65.js", "/i18n/de.js", "text/javascript"},
        {"/styles.css", "/styles.css", "text/css"},
        {"/data/profile.json", "/data/profile.json", "application/json"},
        {"/assets/logo-mark.png", "/assets/logo-mark.png", "image/png"},
        {"/assets/odd.bin", "/assets/odd.bin", "image/png"},
        {"/settings", "/index.html", "text/html"},
        {"/no-such-file.js", "/index.html", "text/html"},
        {"/%2e%2e/etc/passwd", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        auto file = table.serve(c.request);
        ASSERT_TRUE(file.has_value()) << c.request;
        EXPECT_EQ(file->path, c.served) << c.request;
        EXPECT_EQ(file->content_type, c.type) << c.request;
    }
    EXPECT_EQ(table.serve("/app.js")->bytes, "console.log(1)");
}

TEST(AssetTable, UnpacksEachFileOnceAndKeepsIt) {
    PackedTable packed;
    packed.add("/index.html", "<!doctype html>index");
    packed.add("/app.js", "console.log(1)");
    AssetTable table(packed.assets());
    ASSERT_EQ(table.serve("/app.js")->bytes, "console.log(1)");

    // Served from what was kept: the packed bytes are not read again.
    packed.damage(1);
    auto again = table.serve("/app.js");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->bytes, "console.log(1)");
    EXPECT_EQ(again->content_type, "text/javascript");

    // A file that cannot be unpacked is not served, on its first request or any later one.
    packed.damage(0);
    EXPECT_FALSE(table.serve("/").has_value());
    EXPECT_FALSE(table.serve("/").has_value());
}

TEST(AssetTable, TheBuiltPageHasItsEntry) {
    AssetTable table(embedded_assets());
    auto index = table.serve("/");
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->path, "/index.html");
    EXPECT_NE(index->bytes.find("<html"), std::string::npos);
    // Each script the page names is packed with it. A bundle left out still lets the page boot,
    // only later: without the head's script its first reads are asked once the page's script runs.
    static const std::regex named_script(R"re(<script\b[^>]*\bsrc="([^"]+)")re");
    std::vector<std::string> scripts;
    for (std::sregex_iterator it(index->bytes.begin(), index->bytes.end(), named_script), end; it != end;
         ++it)
        scripts.push_back((*it)[1].str());
    EXPECT_EQ(scripts, (std::vector<std::string>{"head.js", "i18n/i18n.js", "app.js"}));
    for (const auto& script : scripts) EXPECT_NE(table.find("/" + script), nullptr) << script;
}

// The window sets its icon at 32 pixels while it opens; decoding a larger picture there held the
// window back (the 1024 px one took about 28 ms).
TEST(AssetTable, TheWindowIconIsStoredAtTheSizeItIsShown) {
    AssetTable table(embedded_assets());
    auto icon = table.serve("/assets/window-icon.png");
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->content_type, "image/png");
    ASSERT_GE(icon->bytes.size(), 24u);
    ASSERT_EQ(icon->bytes.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)), 0);
    auto big_endian = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(icon->bytes[at + i]);
        return value;
    };
    EXPECT_EQ(big_endian(16), 32u);  // the header's width
    EXPECT_EQ(big_endian(20), 32u);  // and height
}
