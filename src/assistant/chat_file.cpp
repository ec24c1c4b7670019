/*
 * Builds the path of a saved chat in the data folder's chats folder, refusing any id that is not
 * one plain file name before a path exists.
 */
#include "assistant/chat_file.h"

#include "assistant/history.h"
#include "core/plain_name.h"

namespace tavrine::assistant {

std::filesystem::path chats_dir(const std::filesystem::path& data) {
    return data / "chats";
}

Result<std::filesystem::path> chat_file(const std::filesystem::path& data, const std::string& id) {
    if (!is_plain_name(id)) return error(invalid_chat_id_text);
    return chats_dir(data) / (id + ".json");
}

}  // namespace tavrine::assistant
