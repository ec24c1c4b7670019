#include "storage/data_folder.h"

#include "platform/files.h"
#include "platform/utf8_path.h"

namespace tavrine::storage {

namespace fs = std::filesystem;

std::string data_folder_link_text(const fs::path& link) {
    return "Tavrine Studio keeps its files inside its data folder and does not follow the link at " +
           platform::utf8_from_path(link) + ".";
}

Status refuse_data_folder_links(const fs::path& data, const fs::path& path) {
    const fs::path& root = data;
    if (root.is_relative() || path.is_relative()) return {};
    const fs::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
    if (relative.empty() || *relative.begin() == "..") return {};
    auto link = platform::first_link_below(root, path);
    if (!link.ok()) return std::move(link).take_error();
    if (*link) return error(data_folder_link_text(**link));
    return {};
}

}  // namespace tavrine::storage
