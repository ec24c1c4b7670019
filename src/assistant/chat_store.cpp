// The saved chats: whole records written, read, removed and listed in the folder `chats`.

#include <algorithm>
#include <vector>

#include "assistant/chat_file.h"
#include "assistant/history.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "storage/data_folder.h"
#include "storage/json_file.h"

namespace tavrine::assistant {

namespace fs = std::filesystem;

namespace {

// What a listing shows of a chat. The messages, nearly all of a file, are passed over unbuilt.
constexpr std::string_view summary_keys[] = {"id", "started_at", "title"};

}  // namespace

Result<json> save_chat(const storage::DataFolder& data, const std::string& id, const std::string& title,
                       const std::string& started_at, const json& messages) {
    fs::path file = TRY(chat_file(data.root(), id));
    json record{{"id", id}, {"messages", messages}, {"started_at", started_at}, {"title", title}};
    TRY(data.write(file, record));
    return json(nullptr);
}

Result<json> load_chat(const storage::DataFolder& data, const std::string& id) {
    fs::path file = TRY(chat_file(data.root(), id));
    return data.read(file, platform::FinalLink::Refuse).value_or(json(nullptr));
}

Result<json> delete_chat(const storage::DataFolder& data, const std::string& id) {
    fs::path file = TRY(chat_file(data.root(), id));
    // A chat that is not there is an error the page shows.
    TRY(data.remove(file));
    return json(nullptr);
}

json list_chats(const storage::DataFolder& data) {
    std::vector<json> summaries;
    const fs::path folder = chats_dir(data.root());
    auto listing = data.list(folder);
    if (!listing.ok()) return json::array();
    for (const auto& entry : *listing) {
        const fs::path path = platform::entry_path(folder, entry);
        const std::string& name = entry.name;
        // A write cut short leaves its temporary; listing it would show a chat twice, or bring a
        // deleted one back.
        if (storage::is_json_temporary(name)) {
            data.discard_temporary(path);
            continue;
        }
        if (!name.ends_with(".json")) continue;
        if (auto summary = data.read_members(path, summary_keys, platform::FinalLink::Refuse))
            summaries.push_back(std::move(*summary));
    }

    // Dated records first, greatest text first (the page's ISO times: newest first); the rest
    // after them in listing order. std::string compares bytes, which for UTF-8 is code-point order.
    std::stable_sort(summaries.begin(), summaries.end(), [](const json& a, const json& b) {
        const json& left = a["started_at"];
        const json& right = b["started_at"];
        if (!left.is_string()) return false;
        if (!right.is_string()) return true;
        return left.get_ref<const std::string&>() > right.get_ref<const std::string&>();
    });
    return json(std::move(summaries));
}

}  // namespace tavrine::assistant
