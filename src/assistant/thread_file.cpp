#include "assistant/thread_file.h"

#include "assistant/history.h"
#include "core/data_dir.h"

namespace tavrine::assistant {

std::filesystem::path threads_dir() {
    return data_dir() / "threads";
}

std::filesystem::path thread_file(const std::string& key) {
    return threads_dir() / (key + ".json");
}

void discard_killed_thread_writes() {
    storage::discard_json_temporaries(threads_dir());
}

json new_thread(const std::string& key) {
    return json{{"memo", json::array()}, {"messages", json::array()}, {"project", key}};
}

}  // namespace tavrine::assistant
