/*
 * Tests the per-project thread store, where each project's thread is one JSON file holding a memo
 * of notes, a list of messages and the project name. The store is reached through thread_history,
 * append_thread_message, remember_thread_note and forget_thread_messages, and through the page's
 * chat_append and chat_remember commands. Each test builds a throwaway home, writes or plants
 * files where the store looks, calls the store, then reads the file back with stored. The checks
 * therefore see what reached the disk, not only what a call answered. The cases cover missing,
 * linked, oversized, foreign-keyed and broken files, a failing write and concurrent writers.
 */
#include "assistant/thread_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <set>
#include <thread>

#include "assistant/history.h"
#include "assistant/thread_file.h"
#include "storage/data_folder.h"
#include "support/temp_env.h"
#include "support/test_folders.h"

namespace tavrine::assistant {
namespace {

namespace fs = std::filesystem;

// Reads a key's thread file straight from the data folder. The read is dereferenced without a
// check, so this is only called where the file must exist.
json stored(const storage::DataFolder& data, const std::string& key) {
    return *data.read(thread_file(data.root(), key));
}

// A home of the test's own and the data folder a run with it uses.
struct ThreadHome {
    // Must stay declared before data: members are built in declaration order, so the directory
    // exists when data is built from its path.
    test::TempDir dir;
    storage::DataFolder data{test::folders_under(dir.path())};

    const fs::path& home() const { return dir.path(); }
};

TEST(ThreadStore, HistoryOfAProjectWithoutAFileIsANewThreadAndWritesNothing) {
    ThreadHome home;
    const storage::DataFolder& data = home.data;
    // With no file, the answer is an empty thread named after the key, and the threads folder is
    // not even created.
    EXPECT_EQ(thread_history(data, "Beat"),
              (json{{"memo", json::array()}, {"messages", json::array()}, {"project", "Beat"}}));
    EXPECT_FALSE(fs::exists(threads_dir(data.root())));
}

TEST(ThreadStore, ALinkPlantedAtAThreadFileIsNeitherReadNorWrittenThrough) {
    ThreadHome home;
    const storage::DataFolder& data = home.data;
    const fs::path outside = home.home() / "outside.json";
    const std::string secret = R"({"memo": ["secret"], "messages": []})";
    test::write_file(outside, secret);
    // A link is planted at the thread's own path, pointing to a file outside the store.
    fs::create_directories(threads_dir(data.root()));
    fs::create_symlink(outside, thread_file(data.root(), "Beat"));

    // The read does not follow the link, so the outside file's memo does not show.
    EXPECT_EQ(thread_history(data, "Beat")["memo"], json::array());
    ASSERT_TRUE(remember_thread_note(data, "Beat", "kick").ok());
    // The note lands in a file of the store's own, while the linked file keeps its bytes.
    EXPECT_EQ(thread_history(data, "Beat")["memo"], json::array({"kick"}));
    EXPECT_EQ(test::read_file(outside), secret);
}

TEST(ThreadStore, AppendKeepsTheNewest200Messages) {
    ThreadHome home;
    const storage::DataFolder& data = home.data;
    // This makes 201 appends against a cap of thread_messages_max, so m1 drops. The oldest kept is
    // m2, stamped 1000 + 2 = 1002, and it is the assistant's because i is even.
    for (int i = 1; i <= 201; ++i)
        ASSERT_TRUE(append_thread_message(data, "Beat", i % 2 ? "user" : "assistant", "m" + std::to_string(i),
                                          1000 + i)
                        .ok());

    json thread = stored(data, "Beat");
    ASSERT_EQ(thread["messages"].size(), thread_messages_max);
    EXPECT_EQ(thread["messages"].front(), (json{{"at", 1002}, {"role", "assistant"}, {"text", "m2"}}));
    EXPECT_EQ(thread["messages"].back(), (json{{"at", 1201}, {"role", "user"}, {"text", "m201"}}));
    EXPECT_EQ(thread["project"], "Beat");
}

TEST(ThreadStore, RememberMovesARepeatedNoteToTheEndAndKeepsTheNewest25) {
    ThreadHome home;
    const storage::DataFolder& data = home.data;
    ASSERT_TRUE(remember_thread_note(data, "Beat", "tempo is 92").ok());
    ASSERT_TRUE(remember_thread_note(data, "Beat", "key of D").ok());
    // Remembering the first note again moves it behind "key of D" instead of adding a second copy.
    ASSERT_TRUE(remember_thread_note(data, "Beat", "tempo is 92").ok());
    EXPECT_EQ(stored(data, "Beat")["memo"], (json{"key of D", "tempo is 92"}));

    // 24 more notes make 26 distinct ones, one over memo_max, so exactly one old note is dropped.
    for (int i = 0; i < 24; ++i)
        ASSERT_TRUE(remember_thread_note(data, "Beat", "note " + std::to_string(i)).ok());
    json memo = stored(data, "Beat")["memo"];
    ASSERT_EQ(memo.size(), memo_max);
    EXPECT_EQ(memo.front(), "tempo is 92");  // "key of D", the oldest, went
    EXPECT_EQ(memo.back(), "note 23");
}

TEST(ThreadStore, ChangesKeepKeysTheyDoNotOwn) {
    ThreadHome home;
    const storage::DataFolder& data = home.data;
    // The file has a foreign key, a memo holding a number, an odd message and another project's
    // name.
    test::write_file(thread_file(data.root(), "Beat"),
                     R"({"colour": "red", "memo": [7, "a"], "messages": [{"odd": true}], "project": "Old"})");
    ASSERT_TRUE(remember_thread_note(data, "Beat", "a").ok());
    ASSERT_TRUE(forget_thread_messages(data, "Beat").ok());
    // colour and the memo's number survive, and "a" was already last, so the memo is unchanged.
    // forget empties only the messages, and project is rewritten to the key.
    EXPECT_EQ(
        stored(data, "Beat"),
        (json{{"colour", "red"}, {"memo", {7, "a"}}, {"messages", json::array()}, {"project", "Beat"}}));
}

TEST(ThreadStore, ForgetOnAProjectWithoutAFileWritesANewEmptyThread) {
    ThreadHome home;
    const storage::DataFolder& data = home.data;
    ASSERT_TRUE(forget_thread_messages(data, "Beat").ok());
    EXPECT_EQ(stored(data, "Beat"),
              (json{{"memo", json::array()}, {"messages", json::array()}, {"project", "Beat"}}));
}

TEST(ThreadStore, BrokenFilesAreRefusedAndLeftAsTheyAre) {
    struct Case {
        const char* file;
        bool append_ok, remember_ok, forget_ok;
        json history;
    };
    // This is what a read answers for a top-level array: both lists empty and no project.
    const json neutral{{"memo", json::array()}, {"messages", json::array()}};
    // Each row gives the file's text, whether append, remember and forget are each accepted, and
    // what a read answers. A file without lists reads as the project alone and only forget accepts
    // it. A memo that is not an array blocks only remember.
    const Case cases[] = {
        {"[1, 2]", false, false, false, neutral},
        {R"({"project": "x"})", false, false, true, json{{"project", "Beat"}}},
        {"null", false, false, true, json{{"project", "Beat"}}},
        {R"({"memo": "no", "messages": []})", true, false, true,
         json{{"memo", "no"}, {"messages", json::array()}, {"project", "Beat"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ThreadHome home;
        const storage::DataFolder& data = home.data;
        test::write_file(thread_file(data.root(), "Beat"), c.file);
        EXPECT_EQ(thread_history(data, "Beat"), c.history);

        // The unary plus turns each capture-less lambda into a plain function pointer, so the
        // three pairs share one type and fit one braced list.
        for (auto [change, ok] : {std::pair{+[](const storage::DataFolder& data_folder) {
                                                return append_thread_message(data_folder, "Beat", "user",
                                                                             "hi", 1);
                                            },
                                            c.append_ok},
                                  std::pair{+[](const storage::DataFolder& data_folder) {
                                                return remember_thread_note(data_folder, "Beat", "n");
                                            },
                                            c.remember_ok},
                                  std::pair{+[](const storage::DataFolder& data_folder) {
                                                return forget_thread_messages(data_folder, "Beat");
                                            },
                                            c.forget_ok}}) {
            // The file is rewritten before each change, so every change starts from the broken
            // text and not from what an earlier change left.
            test::write_file(thread_file(data.root(), "Beat"), c.file);
            auto answer = change(data);
            EXPECT_EQ(answer.ok(), ok);
            if (!ok) {
                EXPECT_EQ(answer.error(), broken_chat_file_text);
                // A refused change must leave the file byte for byte as written.
                EXPECT_EQ(test::read_file(thread_file(data.root(), "Beat")), c.file);
            }
        }
    }
}

TEST(ThreadStore, AFailedWriteAnswersTheSystemErrorAndKeepsTheFile) {
    ThreadHome home;
    const storage::DataFolder& data = home.data;
    ASSERT_TRUE(append_thread_message(data, "Beat", "user", "kept", 1).ok());
    const std::string before = test::read_file(thread_file(data.root(), "Beat"));

    // A file size limit stands for a full disk: the temporary cannot take the bytes.
    struct rlimit limit {};
    // The current limits are saved so they can be put back right after the one call.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    struct rlimit small = limit;
    small.rlim_cur = 16;
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
    // process.
    auto* previous = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto answer = append_thread_message(data, "Beat", "user", "lost", 2);
    // The limit is restored before the answer is checked, so a failed check cannot leave later
    // tests unable to write.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    ::signal(SIGXFSZ, previous);

    ASSERT_FALSE(answer.ok());
    // The answer carries the system's text for the error together with its number.
    EXPECT_EQ(answer.error(), "File too large (os error 27)");
    EXPECT_EQ(test::read_file(thread_file(data.root(), "Beat")), before);
    // Nothing of the failed write is left beside the thread.
    EXPECT_EQ(std::distance(fs::directory_iterator(threads_dir(data.root())), fs::directory_iterator()), 1);
}

// Through the page's commands, Live absent: every call finds the key, then changes the one file.
TEST(ThreadCommands, ConcurrentAppendsAndNotesOnOneThreadAllLand) {
    test::IsolatedHome home;
    const storage::DataFolder data{home.folders()};
    const live::LiveRequestOptions no_live{.port = home.no_live_port()};
    // 8 writers each send 20 messages and, in their first 3 rounds, a note padded with spaces.
    // That gives 160 messages and 24 notes, both below the caps tested above, so nothing should be
    // dropped.
    constexpr int writers = 8, messages_each = 20, notes_each = 3;
    std::vector<std::thread> threads;
    // Failures are counted inside the threads and checked once all of them are joined.
    std::atomic<int> failures{0};
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < messages_each; ++i) {
                if (!chat_append(data, "user", "w" + std::to_string(w) + "-m" + std::to_string(i), no_live)
                         .ok())
                    ++failures;
                if (i < notes_each &&
                    !chat_remember(data, " w" + std::to_string(w) + "-n" + std::to_string(i) + " ", no_live)
                         .ok())
                    ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(failures, 0);

    // With Live absent, the commands file everything under the Untitled key.
    json thread = stored(data, "Untitled");
    std::set<std::string> texts, notes;
    for (const auto& message : thread["messages"]) texts.insert(message["text"].get<std::string>());
    for (const auto& note : thread["memo"]) notes.insert(note.get<std::string>());
    // Sets count distinct texts, so any update lost to a racing writer shows as a shortfall.
    EXPECT_EQ(texts.size(), size_t(writers * messages_each));
    EXPECT_EQ(notes.size(), size_t(writers * notes_each));
    // Stored notes are trimmed, so the last writer's last note is found without its spaces.
    EXPECT_TRUE(notes.count("w7-n2"));
    EXPECT_EQ(thread["project"], "Untitled");
}

TEST(ThreadCommands, RememberTrimsTheNoteAndABlankNoteTouchesNothing) {
    test::IsolatedHome home;
    const storage::DataFolder data{home.folders()};
    const live::LiveRequestOptions no_live{.port = home.no_live_port()};
    // A note of only white space answers null and creates no threads folder.
    ASSERT_EQ(chat_remember(data, "   \t ", no_live).value(), nullptr);
    EXPECT_FALSE(fs::exists(threads_dir(data.root())));

    ASSERT_TRUE(chat_remember(data, "  tempo is 92  ", no_live).ok());
    EXPECT_EQ(stored(data, "Untitled")["memo"], json{"tempo is 92"});
}

TEST(ThreadCommands, AppendStampsTheMessageWithTheTimeInSeconds) {
    test::IsolatedHome home;
    const storage::DataFolder data{home.folders()};
    const live::LiveRequestOptions no_live{.port = home.no_live_port()};
    // The stamp must fall between two whole-second readings of the clock taken around the call.
    auto before =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    ASSERT_TRUE(chat_append(data, "user", "hi", no_live).ok());
    auto after =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    json message = stored(data, "Untitled")["messages"][0];
    EXPECT_TRUE(message["at"].is_number_unsigned());
    EXPECT_GE(message["at"].get<long long>(), before);
    EXPECT_LE(message["at"].get<long long>(), after);
}

}  // namespace
}  // namespace tavrine::assistant
