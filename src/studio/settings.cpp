// The studio settings the page loads at boot and saves whole: profile, device menu, Quick Add
// switch, and the catalogue it shows beside them.
#include "core/utf8.h"
#include "engine/engine.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "storage/data_folder.h"
#include "storage/json_file.h"
#include "studio/studio.h"
#include "studio/studio_files.h"

namespace tavrine::studio {

namespace fs = std::filesystem;

namespace {

json read_or_null(const storage::DataFolder& data, const fs::path& file) {
    return data.read(file).value_or(json(nullptr));
}

// The switch is on unless the file says otherwise with a boolean.
bool quick_add_switch(const storage::DataFolder& data) {
    auto stored = data.read(enhance_file(data.root()));
    if (stored && stored->is_object()) {
        auto enabled = stored->find("enabled");
        if (enabled != stored->end() && enabled->is_boolean()) return enabled->get<bool>();
    }
    return true;
}

// Where the catalogue load_studio answers comes from: the data folder's, which only the plugin
// scan writes from what Live listed, or the engine's shipped copy, which Live never saw.
struct CatalogueFile {
    fs::path path;
    json from;  // "live", "engine", or null when there is none
};

// The data folder's catalogue while it exists, even unreadable; else the engine's copy.
CatalogueFile chosen_catalogue(const StudioOptions& options) {
    fs::path own = catalogue_file(options.data.root());
    if (platform::exists(own)) return {own, "live"};
    if (auto engine = engine::kit_dir(options.engine, options.kit, options.data, options.folders.home)) {
        fs::path shipped = fastloader_dir(*engine) / "plugins.json";
        if (platform::exists(shipped)) return {shipped, "engine"};
    }
    return {own, nullptr};
}

Result<json> written_path(Result<std::string> written) {
    if (!written.ok()) return std::move(written).take_error();
    return json(std::move(written).value());
}

}  // namespace

json load_studio(const StudioOptions& options) {
    const storage::DataFolder& data = options.data;
    CatalogueFile catalogue = chosen_catalogue(options);
    // The engine's copy lies in the application data, outside the data folder.
    const std::optional<json> listed =
        catalogue.from == "engine" ? storage::read_json_elsewhere(catalogue.path) : data.read(catalogue.path);
    return json{{"catalogue", listed.value_or(json(nullptr))},
                {"catalogueFrom", catalogue.from},
                {"devices", read_or_null(data, devices_file(data.root()))},
                {"enhance", quick_add_switch(data)},
                {"profile", read_or_null(data, profile_file(data.root()))},
                {"userDir", lossy_utf8(platform::utf8_from_path(data.root()))}};
}

Result<json> save_profile(const json& profile, const storage::DataFolder& data) {
    return written_path(data.write(profile_file(data.root()), profile));
}

Result<json> save_devices(const json& devices, const storage::DataFolder& data) {
    return written_path(data.write(devices_file(data.root()), devices));
}

Result<json> set_enhance(bool enabled, const storage::DataFolder& data) {
    json path = TRY(written_path(data.write(enhance_file(data.root()), json{{"enabled", enabled}})));
    if (!enabled) stop_quick_add();
    return path;
}

}  // namespace tavrine::studio
