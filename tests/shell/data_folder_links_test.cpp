// Links planted in the data folder, through the command table and the headless host: no command
// writes, removes or reads outside the data folder through a link at one of its folders or files.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "storage/data_folder.h"
#include "support/host/dispatch_client.h"
#include "support/temp_env.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;

// Every file under the folder with its bytes: what must be the same before and after.
std::map<std::string, std::string> files_under(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(folder).string()] = test::read_file(entry.path());
    return files;
}

constexpr const char* marker = "OUTSIDE-THE-DATA-FOLDER";

TEST(DataFolderLinks, NoCommandGoesThroughALinkInTheDataFolder) {
    enum class Planted { Folder, File };
    enum class Answer { Refused, Nothing };
    struct Case {
        const char* linked;  // inside the data folder
        Planted kind;
        const char* command;
        json args;
        Answer answer;  // Refused: the link's sentence; Nothing: an answer that shows no outside file
        std::optional<json> exact = std::nullopt;  // the whole answer, where it is known
    };
    const json no_projects{{"projects", json::array()}, {"total", 0}};
    const json chat_args{{"id", "7"}, {"title", "t"}, {"startedAt", "s"}, {"messages", json::array()}};
    const std::vector<Case> cases = {
        {"chats", Planted::Folder, "save_chat", chat_args, Answer::Refused},
        {"chats", Planted::Folder, "delete_chat", {{"id", "7"}}, Answer::Refused},
        {"chats", Planted::Folder, "list_chats", json::object(), Answer::Nothing},
        {"chats", Planted::Folder, "load_chat", {{"id", "7"}}, Answer::Nothing},
        {"threads", Planted::Folder, "chat_append", {{"role", "user"}, {"text", "hi"}}, Answer::Refused},
        {"threads", Planted::Folder, "chat_remember", {{"note", "n"}}, Answer::Refused},
        {"threads", Planted::Folder, "chat_history", json::object(), Answer::Nothing},
        {"profile.json", Planted::File, "load_studio", json::object(), Answer::Nothing},
        {"devices.json", Planted::File, "load_studio", json::object(), Answer::Nothing},
        {"snapshots", Planted::Folder, "snapshot_projects", json::object(), Answer::Nothing, no_projects},
        {"snapshots/Song", Planted::Folder, "snapshot_projects", json::object(), Answer::Nothing,
         no_projects},
        {"snapshots", Planted::Folder, "delete_project_snapshots", {{"name", "Song"}}, Answer::Refused},
        // The project's link itself goes, as a link: it held nothing.
        {"snapshots/Song",
         Planted::Folder,
         "delete_project_snapshots",
         {{"name", "Song"}},
         Answer::Nothing,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " with a link at " + c.linked);
        test::IsolatedHome home;
        const fs::path outside = home.home() / "outside";
        // What the link leads to holds a file of each name the stores use, every one marked.
        const std::string chat = json{
            {"id", "7"},
            {"messages", json::array({marker})},
            {"started_at", marker},
            {"title", marker}}.dump();
        test::write_file(outside / "7.json", chat);
        test::write_file(outside / "Untitled.json",
                         json{{"memo", {marker}}, {"messages", json::array()}}.dump());
        test::write_file(outside / "Song" / "index.json",
                         json{{"snapshots", json::array({{{"file", "1.als"}, {"taken_at", 5}}})}}.dump());
        test::write_file(outside / "1.als", marker);
        test::write_file(outside / "index.json",
                         json{{"snapshots", json::array({{{"file", "1.als"}}})}}.dump());
        test::write_file(outside / "profile.json", json{{"name", marker}}.dump());
        const fs::path link = home.folders().data / c.linked;
        fs::create_directories(link.parent_path());
        if (c.kind == Planted::Folder)
            fs::create_directory_symlink(outside, link);
        else
            fs::create_symlink(outside / "profile.json", link);
        const auto before = files_under(outside);

        test::DispatchClient host;
        const json answer = host.call(c.command, c.args);
        if (c.answer == Answer::Refused) {
            EXPECT_EQ(answer.value("error", ""), storage::data_folder_link_text(link)) << answer.dump();
        } else {
            EXPECT_TRUE(answer.contains("ok")) << answer.dump();
            EXPECT_EQ(answer.dump().find(marker), std::string::npos) << answer.dump();
            if (c.exact) {
                EXPECT_EQ(answer.value("ok", json()), *c.exact);
            }
        }
        EXPECT_EQ(files_under(outside), before);
        EXPECT_EQ(host.finish(), 0);
    }
}

// A link at a file's own name is replaced by the write, never written through.
TEST(DataFolderLinks, SavingOverALinkedSettingsFileReplacesTheLink) {
    struct Case {
        const char* command;
        const char* file;
        const char* key;
        json value;
    };
    const std::vector<Case> cases = {
        {"save_profile", "profile.json", "profile", json{{"name", "mine"}}},
        {"save_devices", "devices.json", "devices", json::array({"Push 3"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        test::IsolatedHome home;
        const fs::path outside = home.home() / "outside.json";
        const std::string outside_bytes = json{{"name", marker}}.dump();
        test::write_file(outside, outside_bytes);
        const fs::path link = home.folders().data / c.file;
        fs::create_directories(link.parent_path());
        fs::create_symlink(outside, link);

        test::DispatchClient host;
        EXPECT_TRUE(host.call(c.command, {{c.key, c.value}}).contains("ok"));
        EXPECT_EQ(test::read_file(outside), outside_bytes);
        EXPECT_FALSE(fs::is_symlink(link));
        EXPECT_EQ(json::parse(test::read_file(link)), c.value);
        EXPECT_EQ(host.finish(), 0);
    }
}

}  // namespace
}  // namespace tavrine
