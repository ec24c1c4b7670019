#include "storage/json_file.h"
#include "assistant/thread_file.h"

#include "core/data_dir.h"

namespace tavrine::assistant {

std::filesystem::path threads_dir() {
    return data_dir() / "threads";
}

std::filesystem::path thread_file(const std::string& key) {
    return threads_dir() / (key + ".json");
}

json new_thread(const std::string& key) {
    return json{{"memo", json::array()}, {"messages", json::array()}, {"project", key}};
}

json read_thread(const std::string& key) {
    return storage::read_json(thread_file(key)).value_or(new_thread(key));
}

}  // namespace tavrine::assistant
