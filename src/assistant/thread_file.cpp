/*
 * Composes the threads folder and each key's file path under the given data folder, builds the
 * JSON of a fresh thread, and asks the data folder to discard leftover temporaries in the threads
 * folder.
 */
#include "assistant/thread_file.h"

#include "assistant/history.h"

namespace tavrine::assistant {

std::filesystem::path threads_dir(const std::filesystem::path& data) {
    return data / "threads";
}

std::filesystem::path thread_file(const std::filesystem::path& data, const std::string& key) {
    return threads_dir(data) / (key + ".json");
}

void discard_killed_thread_writes(const storage::DataFolder& data) {
    data.discard_temporaries(threads_dir(data.root()));
}

json new_thread(const std::string& key) {
    return json{{"memo", json::array()}, {"messages", json::array()}, {"project", key}};
}

}  // namespace tavrine::assistant
