#include "assistant/chat_file.h"

#include "assistant/history.h"
#include "core/data_dir.h"
#include "core/plain_name.h"

namespace tavrine::assistant {

std::filesystem::path chats_dir() {
    return data_dir() / "chats";
}

Result<std::filesystem::path> chat_file(const std::string& id) {
    if (!is_plain_name(id)) return error(invalid_chat_id_text);
    return chats_dir() / (id + ".json");
}

}  // namespace tavrine::assistant
