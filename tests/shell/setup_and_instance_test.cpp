#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <thread>

#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/single_instance.h"
#include "shell/instance_start.h"
#include "shell/setup_hook.h"
#include "support/eventually.h"
#include "support/host/dispatch_client.h"
#include "support/temp_env.h"

using namespace tavrine;
using namespace tavrine::test;

TEST(SetupHook, DropsAKitWithoutItsServer) {
    IsolatedHome home;
    const std::string kit = (home.home() / "kit").string();
    std::filesystem::create_directories(kit);
    const storage::DataFolder data(home.folders());
    const engine::InstalledEngine engine;
    EXPECT_FALSE(shell::usable_kit_dir(engine, kit, data, home.home()).has_value());

    write_file(home.home() / "kit" / "tavrine_server.py", "");
    EXPECT_EQ(shell::usable_kit_dir(engine, kit, data, home.home()), home.home() / "kit");
}

TEST(SetupHook, RemovesWhatWritesKilledInAnEarlierRunLeftButNotWhatARunningWriteHolds) {
    IsolatedHome home;
    const std::filesystem::path data = home.folders().data;
    const std::filesystem::path threads = data / "threads";
    const std::vector<std::filesystem::path> leftovers = {
        data / "devices.json.tmp", data / "profile.json.tmp-Ab12Cd", threads / "Beat.json.tmp",
        threads / "Beat.json.tmp-zZ0099"};
    const std::vector<std::filesystem::path> kept = {data / "profile.json", threads / "Beat.json",
                                                     data / "notes.tmp"};
    for (const auto& file : leftovers) write_file(file, "{\"part");
    for (const auto& file : kept) write_file(file, "{}");
    // Another program writing devices.json right now.
    auto running = platform::create_held_file(data / "devices.json.tmp-Run123");
    ASSERT_TRUE(running.ok() && running->has_value());

    DispatchClient host({"--setup"}, {"TAVRINE_UPDATE_KEY=",
                                      "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tavrine-tests"});
    // The data folder is swept before threads/, so once threads/ is clean the whole sweep has run.
    EXPECT_TRUE(eventually(
        [&] {
            return std::none_of(leftovers.begin(), leftovers.end(),
                                [](const auto& file) { return std::filesystem::exists(file); });
        },
        std::chrono::seconds(30)));
    for (const auto& file : kept) EXPECT_EQ(read_file(file), "{}") << file;
    EXPECT_TRUE(std::filesystem::exists(data / "devices.json.tmp-Run123"));
    EXPECT_EQ(host.finish(), 0);
}

namespace {

// The claim's places in a test: short limits, so a start that is not answered ends soon.
platform::ClaimPlaces places_at(const std::filesystem::path& folder,
                                const std::filesystem::path& data_folder = {}) {
    return {folder, data_folder, std::chrono::milliseconds(1500), {}};
}
// What a later start says when its answer does not come in places_at's limit (2.5 s) and then the
// time it waited, at least that limit.
constexpr const char* untaken_text = "did not take this start's command line within ";
// What it says when the running instance hangs up without taking it, and then the time it waited.
constexpr const char* hung_up_text = "it hung up without taking this start's command line, after ";

const platform::SecondStart later_start{{"/usr/bin/tavrine-studio"}, "/"};

void never_heard(platform::SecondStart, std::shared_ptr<platform::SecondStartReply>) {
    ADD_FAILURE() << "no later start was expected";
}

// A running program that shows every later start at once, and counts them.
struct ShowingProgram {
    std::shared_ptr<std::atomic<int>> shown = std::make_shared<std::atomic<int>>(0);
    platform::SecondStartHandler handler() const {
        return [shown = shown](platform::SecondStart, std::shared_ptr<platform::SecondStartReply> reply) {
            ++*shown;
            reply->taken();
        };
    }
};

}  // namespace

TEST(SingleInstance, ASecondStartHandsItsCommandLineToTheFirst) {
    TempDir dir;
    std::promise<platform::SecondStart> heard;
    auto first = platform::claim_single_instance(
        "tavrine-test", {{"first"}, "/"},
        [&](platform::SecondStart start, std::shared_ptr<platform::SecondStartReply> reply) {
            heard.set_value(start);
            reply->taken();
        },
        places_at(dir / "instance"));
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_NE(first->claim, nullptr);

    auto second = platform::claim_single_instance(
        "tavrine-test", {{"/usr/bin/tavrine-studio", "tavrine-studio://auth-callback#t=1"}, "/home/producer"},
        never_heard, places_at(dir / "instance"));
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(second->role, platform::InstanceRole::HandedOver);
    EXPECT_EQ(second->claim, nullptr);

    auto future = heard.get_future();
    ASSERT_EQ(future.wait_for(condition_limit), std::future_status::ready);
    auto start = future.get();
    EXPECT_EQ(start.argv,
              (std::vector<std::string>{"/usr/bin/tavrine-studio", "tavrine-studio://auth-callback#t=1"}));
    EXPECT_EQ(start.working_folder, "/home/producer");
    EXPECT_EQ(std::filesystem::status(dir / "instance").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

namespace {

platform::UniqueFd lock_held(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    platform::UniqueFd lock(::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    EXPECT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
    return lock;
}

sockaddr_un address_of(const std::filesystem::path& socket_path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    return address;
}

platform::UniqueFd listening_at(const std::filesystem::path& socket_path) {
    std::filesystem::create_directories(socket_path.parent_path());
    platform::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = address_of(socket_path);
    EXPECT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener.get(), 8), 0);
    return listener;
}

// A holder of the claim that listens and does what `serve` does with each connection, until the
// holder is dropped.
class FakeHolder {
public:
    FakeHolder(const std::filesystem::path& folder, bool hold_lock, std::function<void(int)> serve)
        : lock_(hold_lock ? lock_held(folder) : platform::UniqueFd()),
          listener_(listening_at(folder / "instance.sock")) {
        if (!serve) return;
        thread_ = std::thread([this, serve] {
            for (;;) {
                platform::UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (!connection.valid()) return;
                serve(connection.get());
            }
        });
    }
    ~FakeHolder() {
        ::shutdown(listener_.get(), SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
    }

private:
    platform::UniqueFd lock_;
    platform::UniqueFd listener_;
    std::thread thread_;
};

// Reads the command line whole and answers nothing, as a holder that knows no acknowledgement.
void read_without_answer(int fd) {
    char chunk[4096];
    while (::recv(fd, chunk, sizeof chunk, 0) > 0) {
    }
}

// A claim made by the program under test, held as long as the case needs it.
std::shared_ptr<void> held_claim(Result<platform::ClaimOutcome> claim) {
    EXPECT_TRUE(claim.ok() && claim->role == platform::InstanceRole::First && claim->claim)
        << (claim.ok() ? claim->problem : claim.error());
    if (!claim.ok()) return nullptr;
    return std::shared_ptr<platform::InstanceClaim>(std::move(claim.value().claim));
}

}  // namespace

TEST(SingleInstance, AStartOpensNoSecondWindowWhenTheClaimFails) {
    struct Case {
        std::string name;
        // Prepares the claim's folder; what it answers stays alive through the later start.
        std::function<std::shared_ptr<void>(const std::filesystem::path& folder)> before;
        std::optional<platform::InstanceRole> role;  // nothing: the claim fails with an error
        shell::AfterClaim next;
        std::string says = {};  // what the problem or the error holds
    };
    const std::vector<Case> cases = {
        {"the claim is held by an instance that does not listen",
         [](const std::filesystem::path& folder) -> std::shared_ptr<void> {
             return std::make_shared<platform::UniqueFd>(lock_held(folder));
         },
         platform::InstanceRole::Unanswered, shell::AfterClaim::EndUnanswered},
        {"the first instance could not listen, and keeps its claim",
         [](const std::filesystem::path& folder) -> std::shared_ptr<void> {
             std::filesystem::create_directories(folder / "instance.sock");  // nothing can bind here
             auto first = platform::claim_single_instance("tavrine-test", {{"first"}, "/"}, never_heard,
                                                          places_at(folder));
             EXPECT_TRUE(first.ok() && !first->problem.empty());
             return held_claim(std::move(first));
         },
         platform::InstanceRole::Unanswered, shell::AfterClaim::EndUnanswered},
        {"the lock cannot be opened, and a running instance listens",
         [](const std::filesystem::path& folder) -> std::shared_ptr<void> {
             auto held = held_claim(platform::claim_single_instance(
                 "tavrine-test", {{"first"}, "/"}, ShowingProgram().handler(), places_at(folder)));
             // The running instance keeps its own open lock; the name now leads nowhere.
             std::filesystem::remove(folder / "instance.lock");
             std::filesystem::create_directory(folder / "instance.lock");
             return held;
         },
         platform::InstanceRole::HandedOver, shell::AfterClaim::EndHandedOver},
        {"the claim is held by an instance that listens but never reads",
         [](const std::filesystem::path& folder) -> std::shared_ptr<void> {
             return std::make_shared<FakeHolder>(folder, true, nullptr);
         },
         platform::InstanceRole::Unanswered, shell::AfterClaim::EndUnanswered, untaken_text},
        {"the claim is held by an instance that reads and hangs up without an answer",
         [](const std::filesystem::path& folder) -> std::shared_ptr<void> {
             return std::make_shared<FakeHolder>(folder, true, read_without_answer);
         },
         platform::InstanceRole::Unanswered, shell::AfterClaim::EndUnanswered, hung_up_text},
        {"the claim is held by an instance whose program reads the start but never takes it",
         [](const std::filesystem::path& folder) -> std::shared_ptr<void> {
             // As a program whose main thread is stuck: the start is read, and nothing shows it.
             auto replies = std::make_shared<std::vector<std::shared_ptr<platform::SecondStartReply>>>();
             auto held = held_claim(platform::claim_single_instance(
                 "tavrine-test", {{"first"}, "/"},
                 [replies](platform::SecondStart, std::shared_ptr<platform::SecondStartReply> reply) {
                     replies->push_back(std::move(reply));
                 },
                 places_at(folder)));
             return std::make_shared<std::pair<std::shared_ptr<void>, decltype(replies)>>(held, replies);
         },
         // It hangs up once its own limit for the program has passed.
         platform::InstanceRole::Unanswered, shell::AfterClaim::EndUnanswered, hung_up_text},
        {"the lock cannot be opened, and an instance listens but never reads",
         [](const std::filesystem::path& folder) -> std::shared_ptr<void> {
             auto holder = std::make_shared<FakeHolder>(folder, false, nullptr);
             std::filesystem::create_directory(folder / "instance.lock");
             return holder;
         },
         platform::InstanceRole::Unanswered, shell::AfterClaim::EndUnanswered, untaken_text},
        {"the instance folder is a link to a private folder of this user, and nothing else can hold the "
         "claim",
         [](const std::filesystem::path& folder) -> std::shared_ptr<void> {
             const auto real = folder.parent_path() / "real";
             std::filesystem::create_directory(real);
             std::filesystem::permissions(real, std::filesystem::perms::owner_all);
             std::filesystem::create_directory_symlink(real, folder);
             return nullptr;
         },
         std::nullopt, shell::AfterClaim::EndUnguarded, "instance is a link, not a folder."},
        {"the lock cannot be opened, no instance listens, and nothing else can hold the claim",
         [](const std::filesystem::path& folder) -> std::shared_ptr<void> {
             std::filesystem::create_directories(folder / "instance.lock");
             return nullptr;
         },
         std::nullopt, shell::AfterClaim::EndUnguarded, "Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto folder = dir / "instance";
        auto held = c.before(folder);
        auto later =
            platform::claim_single_instance("tavrine-test", later_start, never_heard, places_at(folder));
        if (c.role) {
            ASSERT_TRUE(later.ok()) << later.error();
            EXPECT_EQ(later->role, *c.role);
            EXPECT_EQ(later->claim, nullptr);
            EXPECT_NE(later->problem.find(c.says), std::string::npos) << later->problem;
        } else {
            ASSERT_FALSE(later.ok());
            EXPECT_TRUE(later.error().ends_with(c.says)) << later.error();
        }
        EXPECT_EQ(shell::after_claim(later).next, c.next);
    }
}

// The runtime folder may be refused (a link, another user's folder) or be another one (another
// runtime folder): the claim held in the data folder still keeps one program per data folder.
TEST(SingleInstance, ARefusedOrOtherInstanceFolderStillMeetsTheProgramOnTheSameData) {
    auto link_to_private_folder = [](const std::filesystem::path& folder) {
        const auto real = folder.parent_path() / (folder.filename().string() + "-real");
        std::filesystem::create_directory(real);
        std::filesystem::permissions(real, std::filesystem::perms::owner_all);
        std::filesystem::create_directory_symlink(real, folder);
    };
    struct Case {
        std::string name;
        bool first_folder_refused;
        // The later start's runtime folder: "same", "refused" (a link) or "other".
        std::string later_folder;
    };
    const std::vector<Case> cases = {
        {"both starts find the runtime folder refused", true, "same"},
        {"the later start finds its runtime folder refused", false, "refused"},
        {"the later start has another runtime folder", false, "other"},
        {"the first start found the runtime folder refused, the later has a good one", true, "other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto guard = dir / "data" / "Tavrine";
        if (c.first_folder_refused) link_to_private_folder(dir / "run");
        ShowingProgram program;
        auto first = platform::claim_single_instance("tavrine-test", {{"first"}, "/"}, program.handler(),
                                                     places_at(dir / "run", guard));
        ASSERT_TRUE(first.ok()) << first.error();
        ASSERT_EQ(first->role, platform::InstanceRole::First);
        EXPECT_EQ(first->problem, "");
        EXPECT_EQ(shell::after_claim(first).next, shell::AfterClaim::OpenWindow);

        auto later_folder = dir / "run";
        if (c.later_folder == "refused") {
            later_folder = dir / "run-refused";
            link_to_private_folder(later_folder);
        } else if (c.later_folder == "other") {
            later_folder = dir / "run-other";
        }
        auto later = platform::claim_single_instance("tavrine-test", later_start, never_heard,
                                                     places_at(later_folder, guard));
        ASSERT_TRUE(later.ok()) << later.error();
        EXPECT_EQ(later->role, platform::InstanceRole::HandedOver) << later->problem;
        EXPECT_EQ(*program.shown, 1);
    }
}

// A start told that the running program is ending waits for the claim and runs as the first
// instance; one never told anything ends unanswered (the table above).
TEST(SingleInstance, AStartThatMeetsAnEndingProgramTakesTheClaimOnceItHasEnded) {
    TempDir dir;
    std::promise<void> told;
    auto first = platform::claim_single_instance(
        "tavrine-test", {{"first"}, "/"},
        [&](platform::SecondStart, std::shared_ptr<platform::SecondStartReply> reply) {
            reply->ending();
            told.set_value();
        },
        places_at(dir / "run", dir / "guard"));
    ASSERT_TRUE(first.ok()) << first.error();
    auto held = std::move(first.value().claim);
    std::atomic<bool> let_go{false};
    // The later start tells, as it returns, whether the claim had been let go by then: so its order
    // against the release is checked whenever it returns, however fast or slow the machine.
    auto later = std::async(std::launch::async, [&] {
        auto outcome = platform::claim_single_instance("tavrine-test", later_start, never_heard,
                                                       places_at(dir / "run", dir / "guard"));
        return std::make_pair(let_go.load(), std::move(outcome));
    });
    ASSERT_EQ(told.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Still held: the later start waits, asking for the claim again every 50 ms. A second of its
    // rounds gives a start that wrongly goes on the time to do so before the claim is let go.
    (void)later.wait_for(std::chrono::seconds(1));
    let_go = true;
    held.reset();
    ASSERT_EQ(later.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto [after_let_go, outcome] = later.get();
    EXPECT_TRUE(after_let_go) << "the later start went on while the claim was still held";
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome->role, platform::InstanceRole::First) << outcome->problem;
    EXPECT_NE(outcome->claim, nullptr);
}

// A holder that ends while a later start hands itself to it shows nothing: the later start finds
// the claim let go and takes it, rather than ending as unanswered.
TEST(SingleInstance, AHolderThatEndsDuringTheHandOverLeavesTheClaimToTheLaterStart) {
    struct Case {
        std::string name;
        bool reads_first;  // the holder reads the command line before it ends
    };
    for (const Case& c : {Case{"it reads the command line and ends without an answer", true},
                          Case{"it ends without reading the command line", false}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto folder = dir / "instance";
        auto lock = std::make_shared<platform::UniqueFd>(lock_held(folder));
        // As a process ends: its lock goes, then its sockets.
        FakeHolder holder(folder, false, [lock, reads_first = c.reads_first](int fd) {
            if (reads_first) read_without_answer(fd);
            *lock = platform::UniqueFd();
        });
        auto later =
            platform::claim_single_instance("tavrine-test", later_start, never_heard, places_at(folder));
        ASSERT_TRUE(later.ok()) << later.error();
        EXPECT_EQ(later->role, platform::InstanceRole::First) << later->problem;
        EXPECT_NE(later->claim, nullptr);
    }
}

// Several starts meet the program as it ends: one takes the claim once it has let go, and the
// others, waiting beside it, are handed to that one instead of waiting for a lock it now holds.
TEST(SingleInstance, StartsThatMeetAnEndingProgramTogetherOpenOneWindow) {
    TempDir dir;
    std::atomic<int> told = 0;
    auto first = platform::claim_single_instance(
        "tavrine-test", {{"first"}, "/"},
        [&](platform::SecondStart, std::shared_ptr<platform::SecondStartReply> reply) {
            reply->ending();
            ++told;
        },
        places_at(dir / "run", dir / "guard"));
    ASSERT_TRUE(first.ok()) << first.error();
    auto held = std::move(first.value().claim);
    constexpr int starts = 3;
    ShowingProgram program;
    std::vector<std::future<Result<platform::ClaimOutcome>>> later;
    for (int i = 0; i < starts; ++i)
        later.push_back(std::async(std::launch::async, [&] {
            return platform::claim_single_instance("tavrine-test", later_start, program.handler(),
                                                   places_at(dir / "run", dir / "guard"));
        }));
    ASSERT_TRUE(eventually([&] { return told.load() >= starts; }, std::chrono::seconds(10)));
    held.reset();
    int firsts = 0, handed = 0;
    std::vector<std::shared_ptr<void>> claims;
    for (auto& start : later) {
        ASSERT_EQ(start.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        auto outcome = start.get();
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        if (outcome->role == platform::InstanceRole::First) {
            ++firsts;
            claims.push_back(std::shared_ptr<platform::InstanceClaim>(std::move(outcome.value().claim)));
        }
        if (outcome->role == platform::InstanceRole::HandedOver) ++handed;
    }
    EXPECT_EQ(firsts, 1);
    EXPECT_EQ(handed, starts - 1);
    EXPECT_EQ(*program.shown, starts - 1);
}

// Callers that write one byte now and then neither hold a real start up nor keep their own
// connections past the whole deadline for reading a command line. Three of them: served one after
// the other, even each cut off at its deadline, they would outlast the real start's wait.
TEST(SingleInstance, SlowCallersDoNotHoldARealStart) {
    TempDir dir;
    ShowingProgram program;
    auto first = platform::claim_single_instance("tavrine-test", {{"first"}, "/"}, program.handler(),
                                                 places_at(dir / "run"));
    ASSERT_TRUE(first.ok()) << first.error();

    const sockaddr_un address = address_of(dir / "run" / "instance.sock");
    constexpr int slow_callers = 3;
    std::vector<platform::UniqueFd> slow;
    for (int i = 0; i < slow_callers; ++i) {
        slow.emplace_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // Queued before the real start: its connect has returned.
        ASSERT_EQ(::connect(slow.back().get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
                  0);
    }
    std::atomic<int> cut_off = 0;
    const auto connected = std::chrono::steady_clock::now();
    std::vector<std::thread> trickles;
    for (const auto& caller : slow)
        trickles.emplace_back([&, fd = caller.get()] {
            const std::string text = R"({"argv":["/usr/bin/tavrine-studio"],"cwd":"/"})";
            for (char byte : text) {
                if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) break;
                pollfd closed{fd, POLLIN, 0};
                // A byte every 400 ms; the listener hanging up ends the wait early.
                if (::poll(&closed, 1, 400) == 1) break;
            }
            ++cut_off;
        });

    auto later =
        platform::claim_single_instance("tavrine-test", later_start, never_heard, places_at(dir / "run"));
    ASSERT_TRUE(later.ok()) << later.error();
    EXPECT_EQ(later->role, platform::InstanceRole::HandedOver) << later->problem;
    EXPECT_EQ(*program.shown, 1);

    // Their command lines take 20 s to trickle in; the listener hangs up at the read deadline.
    EXPECT_TRUE(eventually([&] { return cut_off.load() == slow_callers; }, std::chrono::seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - connected, std::chrono::seconds(10));
    for (auto& trickle : trickles) trickle.join();
    EXPECT_EQ(*program.shown, 1);
}

TEST(SingleInstance, TheVerdictOnAClaimSaysWhyItEndsOrRunsWithoutTheGuard) {
    auto outcome = [](platform::InstanceRole role, std::string problem) -> Result<platform::ClaimOutcome> {
        return platform::ClaimOutcome{role, nullptr, std::move(problem)};
    };
    struct Case {
        std::string name;
        Result<platform::ClaimOutcome> claim;
        shell::AfterClaim next;
        std::string message;
    };
    std::vector<Case> cases;
    cases.push_back({"the first instance", outcome(platform::InstanceRole::First, ""),
                     shell::AfterClaim::OpenWindow, ""});
    cases.push_back({"a first instance that cannot listen",
                     outcome(platform::InstanceRole::First, "Address in use"), shell::AfterClaim::OpenWindow,
                     "Tavrine Studio will not hear later starts: Address in use"});
    cases.push_back({"handed over", outcome(platform::InstanceRole::HandedOver, ""),
                     shell::AfterClaim::EndHandedOver,
                     "Tavrine Studio is already open: its window was raised."});
    cases.push_back({"unanswered", outcome(platform::InstanceRole::Unanswered, "nothing listens on /s."),
                     shell::AfterClaim::EndUnanswered,
                     "Tavrine Studio is already running but did not answer: nothing listens on /s."});
    cases.push_back({"no claim and no instance known", error("Permission denied"),
                     shell::AfterClaim::EndUnguarded,
                     "Tavrine Studio cannot start without its single-instance guard: Permission denied"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto verdict = shell::after_claim(c.claim);
        EXPECT_EQ(verdict.next, c.next);
        EXPECT_EQ(verdict.message, c.message);
    }
}

namespace {

// Writes `bytes` to the socket at `socket_path` as a caller would, shuts its side, and answers
// what the listener sent back before it hung up; nothing when it did not hang up within 10 s.
std::optional<std::string> call_with(const std::filesystem::path& socket_path, const std::string& bytes) {
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = address_of(socket_path);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::nullopt;
    (void)platform::send_all(fd.get(), bytes);
    ::shutdown(fd.get(), SHUT_WR);
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        pollfd ready{fd.get(), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
        char chunk[256];
        const ssize_t n = ::recv(fd.get(), chunk, sizeof chunk, 0);
        if (n <= 0) return answer;
        answer.append(chunk, static_cast<size_t>(n));
    }
}

// The seconds a problem's sentence tells, its last number.
double seconds_told(const std::string& problem) {
    const auto end = problem.find(" second");
    const auto begin = problem.find_last_not_of("0123456789.", end - 1) + 1;
    return std::stod(problem.substr(begin, end - begin));
}

}  // namespace

// Any process of this user may connect to the running program and write anything. A message
// that is not a command line is dropped unanswered; none ends the program, and a real start that
// comes after them is still shown.
TEST(SingleInstance, NoCallerEndsTheRunningProgram) {
    const std::vector<std::pair<std::string, std::string>> hostile = {
        {"cwd null", R"({"argv":["tavrine-studio"],"cwd":null})"},
        {"cwd a number", R"({"argv":["tavrine-studio"],"cwd":7})"},
        {"cwd a list", R"({"argv":["tavrine-studio"],"cwd":["a"]})"},
        {"cwd an object", R"({"argv":["tavrine-studio"],"cwd":{}})"},
        {"cwd missing", R"({"argv":["tavrine-studio"]})"},
        {"an argument that is a number", R"({"argv":["tavrine-studio",7],"cwd":"/"})"},
        {"argv a text", R"({"argv":"tavrine-studio","cwd":"/"})"},
        {"argv empty", R"({"argv":[],"cwd":"/"})"},
        {"a list", R"(["a"])"},
        {"null", "null"},
        {"unreadable JSON", R"({"argv":)"},
        {"not UTF-8", "{\"argv\":[\"\xff\"],\"cwd\":\"/\"}"},
        {"nothing at all", ""},
        {"deep nesting", std::string(100'000, '[')},
        {"more than a message may hold", std::string(300 * 1024, ' ')},
    };
    TempDir dir;
    ShowingProgram program;
    auto held = held_claim(platform::claim_single_instance("tavrine-test", {{"first"}, "/"},
                                                           program.handler(), places_at(dir / "run")));
    for (const auto& [name, bytes] : hostile) {
        SCOPED_TRACE(name);
        // Dropped: the listener hangs up without a word.
        EXPECT_EQ(call_with(dir / "run" / "instance.sock", bytes), std::optional<std::string>(""));
    }
    EXPECT_EQ(*program.shown, 0);
    auto later =
        platform::claim_single_instance("tavrine-test", later_start, never_heard, places_at(dir / "run"));
    ASSERT_TRUE(later.ok()) << later.error();
    EXPECT_EQ(later->role, platform::InstanceRole::HandedOver) << later->problem;
    EXPECT_EQ(*program.shown, 1);
}

// What the program's own handler throws on a caller's thread ends that caller unanswered, not the
// program: the next start is shown.
TEST(SingleInstance, AHandlerThatThrowsLeavesTheProgramRunning) {
    TempDir dir;
    auto calls = std::make_shared<std::atomic<int>>(0);
    testing::internal::CaptureStderr();
    auto held = held_claim(platform::claim_single_instance(
        "tavrine-test", {{"first"}, "/"},
        [calls](platform::SecondStart, std::shared_ptr<platform::SecondStartReply> reply) {
            if (++*calls == 1) throw std::runtime_error("the window's fault");
            reply->taken();
        },
        places_at(dir / "run")));
    auto thrown =
        platform::claim_single_instance("tavrine-test", later_start, never_heard, places_at(dir / "run"));
    ASSERT_TRUE(thrown.ok()) << thrown.error();
    EXPECT_EQ(thrown->role, platform::InstanceRole::Unanswered);
    auto later =
        platform::claim_single_instance("tavrine-test", later_start, never_heard, places_at(dir / "run"));
    ASSERT_TRUE(later.ok()) << later.error();
    EXPECT_EQ(later->role, platform::InstanceRole::HandedOver) << later->problem;
    EXPECT_EQ(calls->load(), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the window's fault"), std::string::npos);
}

// The second claim is keyed to the data folder, which two programs must never share: a start
// meets the program running on the same data whatever its runtime folder, on a fresh account
// whose folders are not made yet, and whatever the length of the paths.
TEST(SingleInstance, TheClaimHoldsForTheDataFolderFromTheFirstStart) {
    struct Case {
        std::string name;
        std::filesystem::path first_run, later_run;    // runtime folders, below the case's folder
        std::filesystem::path first_data, later_data;  // data folders, the same
        bool handed_over = true;                       // else the later start runs beside
    };
    const std::string long_name(120, 'h');
    const std::filesystem::path data = "home/Documents/Ableton/User Library/Tavrine";
    const std::vector<Case> cases = {
        {"a fresh account: neither the runtime folder's parents nor the data folder are made yet",
         "fresh/run/tavrine-test", "fresh/run/tavrine-test", data, data},
        {"a fresh account, and a start from another runtime folder", "fresh/run/tavrine-test",
         "other/run/tavrine-test", data, data},
        {"another runtime folder, the same data folder", "run", "run-other", data, data},
        {"another runtime folder, the data folder reached through a link", "run", "run-other", data,
         "home-link/Documents/Ableton/User Library/Tavrine"},
        {"another runtime folder, the data folder spelled with a step back", "run", "run-other", data,
         "home/Documents/../Documents/Ableton/User Library/Tavrine"},
        {"another runtime folder, a home path of 240 characters", "run", "run-other",
         std::filesystem::path(long_name) / long_name / data,
         std::filesystem::path(long_name) / long_name / data},
        {"the same runtime folder, its socket path longer than an address holds", long_name + "/run",
         long_name + "/run", data, data},
        {"another runtime folder and another data folder: two programs", "run", "run-other", data,
         "home-2/Documents/Ableton/User Library/Tavrine", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directories(dir / "home");
        std::filesystem::create_directory_symlink(dir / "home", dir / "home-link");
        ShowingProgram program;
        auto first = platform::claim_single_instance("tavrine-test", {{"first"}, "/"}, program.handler(),
                                                     places_at(dir / c.first_run, dir / c.first_data));
        // Each case says what it finds, the cases after it too.
        if (!first.ok()) {
            ADD_FAILURE() << first.error();
            continue;
        }
        EXPECT_EQ(first->problem, "");
        auto held = held_claim(std::move(first));
        auto later = platform::claim_single_instance("tavrine-test", later_start, program.handler(),
                                                     places_at(dir / c.later_run, dir / c.later_data));
        ASSERT_TRUE(later.ok()) << later.error();
        EXPECT_EQ(later->role,
                  c.handed_over ? platform::InstanceRole::HandedOver : platform::InstanceRole::First)
            << later->problem;
        EXPECT_EQ(*program.shown, c.handed_over ? 1 : 0);
        // The claim makes nothing in or beside the data folder.
        EXPECT_FALSE(std::filesystem::exists(dir / "home" / "Documents"));
    }
}

// A start that cannot hand itself over says how long it waited: the listener hanging up at once
// is not a wait of the whole limit.
TEST(SingleInstance, AnUnansweredStartTellsTheTimeItWaited) {
    struct Case {
        std::string name;
        std::function<void(int)> serve;
        std::string says;
        double at_least, below;  // seconds
    };
    // Set once the start has given up: a holder that never answers keeps the line open until then.
    std::atomic<bool> start_gave_up = false;
    const std::vector<Case> cases = {
        {"the holder reads the command line and hangs up", read_without_answer, hung_up_text, 0, 2.0},
        {"the holder reads the command line and never answers",
         [&start_gave_up](int fd) {
             read_without_answer(fd);
             EXPECT_TRUE(eventually([&] { return start_gave_up.load(); })) << "the start never gave up";
         },
         untaken_text, 2.5, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_gave_up = false;
        TempDir dir;
        FakeHolder holder(dir / "run", true, c.serve);
        const auto began = std::chrono::steady_clock::now();
        auto later =
            platform::claim_single_instance("tavrine-test", later_start, never_heard, places_at(dir / "run"));
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - began;
        start_gave_up = true;
        ASSERT_TRUE(later.ok()) << later.error();
        ASSERT_EQ(later->role, platform::InstanceRole::Unanswered);
        EXPECT_NE(later->problem.find(c.says), std::string::npos) << later->problem;
        const double told = seconds_told(later->problem);
        EXPECT_GE(told, c.at_least) << later->problem;
        EXPECT_LT(told, c.below) << later->problem;
        EXPECT_LE(told, waited.count() + 0.05) << later->problem;
    }
}

// The running program tells a start it took what it says of itself; the start compares it with
// its own settings.
TEST(SingleInstance, AStartHandedOverHearsWhatTheRunningProgramSaysOfItself) {
    TempDir dir;
    ShowingProgram program;
    auto places = places_at(dir / "run");
    places.about_self = shell::settings_about("http://127.0.0.1:5000", 10877);
    auto held = held_claim(
        platform::claim_single_instance("tavrine-test", {{"first"}, "/"}, program.handler(), places));
    auto later =
        platform::claim_single_instance("tavrine-test", later_start, never_heard, places_at(dir / "run"));
    ASSERT_TRUE(later.ok()) << later.error();
    ASSERT_EQ(later->role, platform::InstanceRole::HandedOver) << later->problem;
    EXPECT_EQ(later->about, places.about_self);
    EXPECT_EQ(shell::after_claim(later, shell::settings_about("http://127.0.0.1:5000", 10877)).message,
              "Tavrine Studio is already open: its window was raised.");
}

TEST(SingleInstance, AStartHandedOverSaysSoAndWhichOfItsSettingsWereNotApplied) {
    const std::string plain = shell::settings_about("", 10877);
    struct Case {
        std::string name;
        std::string running;  // what the running program said of itself
        std::string own;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"the same settings", plain, plain, "Tavrine Studio is already open: its window was raised."},
        {"this start names a backend the window lacks", plain,
         shell::settings_about("http://127.0.0.1:41234", 10877),
         "Tavrine Studio is already open: its window was raised. This start's settings were not applied: "
         "backend "
         "http://127.0.0.1:41234 (the open window uses none). Close the open window first to start with "
         "them."},
        {"another Live port", plain, shell::settings_about("", 40001),
         "Tavrine Studio is already open: its window was raised. This start's settings were not applied: "
         "Live port "
         "40001 (the open window uses 10877). Close the open window first to start with them."},
        {"both", shell::settings_about("https://a.example", 10877),
         shell::settings_about("http://127.0.0.1:1", 2),
         "Tavrine Studio is already open: its window was raised. This start's settings were not applied: "
         "backend "
         "http://127.0.0.1:1 (the open window uses https://a.example), Live port 2 (the open window uses "
         "10877). "
         "Close the open window first to start with them."},
        {"a window that said nothing of itself (an older program)", "", shell::settings_about("http://x", 1),
         "Tavrine Studio is already open: its window was raised."},
        {"a window whose words cannot be read", "{", shell::settings_about("http://x", 1),
         "Tavrine Studio is already open: its window was raised."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result<platform::ClaimOutcome> handed =
            platform::ClaimOutcome{platform::InstanceRole::HandedOver, nullptr, "", c.running};
        const auto verdict = shell::after_claim(handed, c.own);
        EXPECT_EQ(verdict.next, shell::AfterClaim::EndHandedOver);
        EXPECT_EQ(verdict.message, c.line);
    }
    // The backend's key never leaves the program: only its address and Live's port are told.
    EXPECT_EQ(shell::settings_about("http://127.0.0.1:5000", 10877),
              R"({"backend":"http://127.0.0.1:5000","live_port":10877})");
}
