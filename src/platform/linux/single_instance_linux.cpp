// The claim is a lock file held with flock and a Unix socket beside it, in a folder that only the
// user can enter: the per-user runtime folder, and a second one inside the data the program
// guards. A second start that cannot take a lock connects to the socket beside it and writes its
// command line as one JSON object; the listener checks the peer's user before reading it, and
// answers one byte once the program has taken the start. Only that byte makes the start handed
// over: a socket whose holder never reads still accepts a connection and the few bytes written to
// it, and a holder whose program is stuck reads but never takes.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "core/json_text.h"
#include "core/thread_safety.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/single_instance.h"

namespace tavrine::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t max_message_bytes = 256 * 1024;
// The running instance may be between taking the lock and listening: a start that finds the
// lock held tries for a moment. Without the lock nothing says an instance runs: one look.
constexpr int attempts_when_locked = 20;
constexpr int attempts_when_unknown = 1;
// A second start writes its command line at once: the listener reads it within this, however it
// trickles in.
constexpr std::chrono::milliseconds read_limit{2'000};
// The second start waits this much longer than the running instance gives it, so an answer the
// instance sends in its time arrives in the start's.
constexpr std::chrono::milliseconds answer_margin{1'000};
// Callers served at once; a caller beyond them is turned away unanswered.
constexpr int max_callers = 16;
// A start told that the running program is ending waits this long for it to let go of its claim:
// an ending program first lets its page's last writes reach the disk.
constexpr std::chrono::seconds ending_limit{60};
// Meanwhile another start may have taken the claim: the waiting start asks again this often.
constexpr std::chrono::milliseconds ask_again_every{1'000};
constexpr char taken_byte = 'T';
constexpr char ending_byte = 'E';

// A caller's reply: what the program said of its start, waited for by the caller's thread. The
// first word counts.
class CallerReply : public SecondStartReply {
public:
    void taken() override { say(taken_byte); }
    void ending() override { say(ending_byte); }
    // The answer byte, or nothing when the program said nothing by `deadline`.
    std::optional<char> wait(Clock::time_point deadline) {
        MutexLock hold(lock_);
        signal_.wait_for(hold, std::max(deadline - Clock::now(), Clock::duration::zero()),
                         [this]() REQUIRES(lock_) { return answer_.has_value(); });
        return answer_;
    }

private:
    void say(char answer) {
        MutexLock hold(lock_);
        if (!answer_) answer_ = answer;
        signal_.notify_all();
    }
    Mutex lock_;
    ConditionVariable signal_;
    std::optional<char> answer_ GUARDED_BY(lock_);
};

// What every listener of one claim shares with the callers' threads, which may outlive the claim.
struct Door {
    Door(SecondStartHandler handler, std::chrono::milliseconds limit)
        : on_second_start(std::move(handler)), take_limit(limit) {}
    const SecondStartHandler on_second_start;
    const std::chrono::milliseconds take_limit;
    std::atomic<int> callers{0};
};

class UnixClaim : public InstanceClaim {
public:
    // Wakes the listener threads, which then end; the running program keeps its claim for life.
    ~UnixClaim() override {
        for (const auto& listener : listeners_) ::shutdown(listener->get(), SHUT_RDWR);
    }
    std::vector<UniqueFd> locks_;
    // Shared with each listener's thread: a socket closed while its thread may still call accept
    // on the number would let it accept on whatever descriptor takes the number next.
    std::vector<std::shared_ptr<UniqueFd>> listeners_;
};

Status private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return error(last_os_error_text());
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return error(last_os_error_text());
    // Whoever may change the link may move the claim elsewhere, whatever it points to now.
    if (S_ISLNK(info.st_mode))
        return error("The instance folder " + folder.string() + " is a link, not a folder.");
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return error("The instance folder " + folder.string() + " does not belong to this user.");
    if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return error(last_os_error_text());
    return {};
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof address.sun_path)
        return error("The instance socket's path is too long.");
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// The caller's whole command line, read by `deadline`: a caller that trickles it in byte by
// byte is cut off there like one that sends nothing.
std::optional<SecondStart> read_second_start(int fd, Clock::time_point deadline) {
    std::string text;
    char chunk[4096];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int waited = ::poll(&ready, 1, milliseconds_until(deadline));
        if (waited < 0 && errno == EINTR) continue;
        if (waited <= 0) return std::nullopt;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
        if (text.size() > max_message_bytes) return std::nullopt;
    }
    auto message = parse_json_text(text);
    if (!message || !message->is_object() || !(*message)["argv"].is_array()) return std::nullopt;
    SecondStart start;
    for (const auto& arg : (*message)["argv"])
        if (arg.is_string()) start.argv.push_back(arg.get<std::string>());
    start.working_folder = message->value("cwd", std::string());
    return start;
}

// One caller, on a thread of its own: its command line goes to the program, and the caller hears
// that it was taken only once the program says so.
void serve_caller(UniqueFd connection, Clock::time_point accepted, const std::shared_ptr<Door>& door) {
    const auto deadline = accepted + door->take_limit;
    auto start = read_second_start(connection.get(), std::min(accepted + read_limit, deadline));
    if (!start) return;
    auto reply = std::make_shared<CallerReply>();
    door->on_second_start(std::move(*start), reply);
    const auto answer = reply->wait(deadline);
    if (!answer) return;
    // A second start that gave up meanwhile is gone: MSG_NOSIGNAL keeps this process alive.
    ::send(connection.get(), &*answer, 1, MSG_NOSIGNAL);
}

bool same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

void listen_for_second_starts(std::shared_ptr<UniqueFd> socket, std::shared_ptr<Door> door) {
    const int listener = socket->get();
    for (;;) {
        int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors or memory for a moment: later callers may still be served.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                ::usleep(100'000);
                continue;
            }
            return;
        }
        UniqueFd connection(accepted);
        const auto at = Clock::now();
        if (!same_user(connection.get())) continue;
        if (door->callers.fetch_add(1) >= max_callers) {
            door->callers.fetch_sub(1);
            continue;
        }
        try {
            std::thread([connection = std::move(connection), at, door]() mutable {
                serve_caller(std::move(connection), at, door);
                door->callers.fetch_sub(1);
            }).detach();
        } catch (const std::system_error&) {
            door->callers.fetch_sub(1);
        }
    }
}

// How a hand-over ended.
enum class Handed {
    // The running instance took the command line.
    Taken,
    // Something listens, but it did not take the command line in time.
    Untaken,
    // The running program is ending: it will not show the start.
    Ending,
    // Nothing listens.
    Unheard,
    // The holder of the claim let go of it meanwhile (it ended): this start holds it now.
    Freed,
};

struct HandOver {
    Handed how;
    std::string problem;  // why it was not taken
};

std::string seconds_text(std::chrono::milliseconds span) {
    const auto tenths = (span.count() + 50) / 100;
    if (tenths % 10 == 0) return std::to_string(tenths / 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// After the command line is written: the listener's answer, or nothing within the limit.
std::optional<char> answer_of(int fd, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    char answer = 0;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int waited = ::poll(&ready, 1, milliseconds_until(deadline));
        if (waited < 0 && errno == EINTR) continue;
        if (waited <= 0) return std::nullopt;
        const ssize_t n = ::recv(fd, &answer, 1, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n != 1) return std::nullopt;
        return answer;
    }
}

// True once this start holds `lock` (-1: a lock it could not open, never held).
bool took(int lock) {
    return lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0;
}

// Hands `self` to whoever listens at `socket_path`. When the claim's lock is given, a holder that
// ends meanwhile (its lock let go, between this start's look at the lock and its connection, or
// with this start's command line unread) leaves the claim to this start.
HandOver hand_over(const std::filesystem::path& socket_path, const SecondStart& self, int attempts,
                   std::chrono::milliseconds answer_limit, int lock = -1) {
    auto address = socket_address(socket_path);
    if (!address.ok()) return {Handed::Unheard, address.error()};
    json message = {{"argv", self.argv}, {"cwd", self.working_folder}};
    std::string text = wire_json(message);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) {
            ::usleep(50'000);
            if (took(lock)) return {Handed::Freed, {}};
        }
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd.valid()) return {Handed::Unheard, last_os_error_text()};
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) continue;
        // Connected, something listens: this start is not tried again, or a slow instance could
        // be handed it twice. The second start has no reason to ignore SIGPIPE, and a running
        // instance that closes early must not end it.
        if (Status sent = send_all(fd.get(), text); !sent.ok()) {
            if (took(lock)) return {Handed::Freed, {}};
            return {Handed::Untaken, sent.error()};
        }
        ::shutdown(fd.get(), SHUT_WR);
        const auto answer = answer_of(fd.get(), answer_limit);
        if (answer == taken_byte) return {Handed::Taken, {}};
        if (answer == ending_byte) return {Handed::Ending, "it is ending."};
        if (took(lock)) return {Handed::Freed, {}};
        return {Handed::Untaken, "it did not take this start's command line within " +
                                     seconds_text(answer_limit) + " seconds."};
    }
    if (took(lock)) return {Handed::Freed, {}};
    return {Handed::Unheard, "nothing listens on " + socket_path.string() + "."};
}

ClaimOutcome outcome_of(HandOver handed) {
    if (handed.how == Handed::Taken) return ClaimOutcome{InstanceRole::HandedOver, nullptr, {}};
    return ClaimOutcome{InstanceRole::Unanswered, nullptr, std::move(handed.problem)};
}

// After an ending program's answer: its lock once it has let go of it (Freed), or, when another
// start took the claim first and shows this one, Taken. Other starts told the same wait side by
// side, and only one of them gets the lock: the others meet it at the socket.
HandOver wait_out_ending(int lock, const std::filesystem::path& socket_path, const SecondStart& self,
                         std::chrono::milliseconds answer_limit) {
    const auto deadline = Clock::now() + ending_limit;
    auto ask_at = Clock::now() + ask_again_every;
    for (;;) {
        if (took(lock)) return {Handed::Freed, {}};
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (Clock::now() >= deadline) break;
        ::usleep(50'000);
        if (Clock::now() < ask_at) continue;
        HandOver handed = hand_over(socket_path, self, attempts_when_unknown, answer_limit, lock);
        if (handed.how != Handed::Ending && handed.how != Handed::Unheard) return handed;
        ask_at = Clock::now() + ask_again_every;
    }
    return {Handed::Untaken,
            "it is ending, and had not ended after " + std::to_string(ending_limit.count()) + " seconds."};
}

}  // namespace

std::filesystem::path instance_folder(const std::string& name) {
    if (auto runtime = environment_variable("XDG_RUNTIME_DIR");
        runtime && std::filesystem::path(*runtime).is_absolute())
        return std::filesystem::path(*runtime) / name;
    return std::filesystem::path("/tmp") / (name + "-" + std::to_string(::getuid()));
}

Result<ClaimOutcome> claim_single_instance(const std::string& name, const SecondStart& self,
                                           SecondStartHandler on_second_start, const ClaimPlaces& places) {
    const std::chrono::milliseconds answer_limit = places.take_limit + answer_margin;
    std::vector<std::filesystem::path> folders = {places.folder.empty() ? instance_folder(name)
                                                                        : places.folder};
    if (!places.data_guard.empty()) folders.push_back(places.data_guard);

    auto claim = std::make_unique<UnixClaim>();
    std::vector<std::filesystem::path> held_sockets;
    std::string refused;  // why folders could not hold the claim
    auto note = [&](const std::string& why) { refused += (refused.empty() ? "" : " ") + why; };
    for (const auto& folder : folders) {
        if (Status safe = private_folder(folder); !safe.ok()) {
            note(safe.error());
            continue;
        }
        const auto socket_path = folder / "instance.sock";
        // The lock cannot be had, but a running instance may still listen: handing this start to
        // it beats a second window, and so does ending when it listens but does not take it; when
        // nothing listens, the next folder is tried.
        auto lock_failed = [&]() -> std::optional<ClaimOutcome> {
            std::string lock_error = last_os_error_text();
            HandOver handed = hand_over(socket_path, self, attempts_when_unknown, answer_limit);
            if (handed.how != Handed::Unheard) return outcome_of(std::move(handed));
            note(lock_error);
            return std::nullopt;
        };
        UniqueFd lock(::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!lock.valid()) {
            if (auto ended = lock_failed()) return std::move(*ended);
            continue;
        }
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {
                if (auto ended = lock_failed()) return std::move(*ended);
                continue;
            }
            HandOver handed = hand_over(socket_path, self, attempts_when_locked, answer_limit, lock.get());
            if (handed.how == Handed::Ending)
                handed = wait_out_ending(lock.get(), socket_path, self, answer_limit);
            if (handed.how != Handed::Freed) return outcome_of(std::move(handed));
        }
        claim->locks_.push_back(std::move(lock));
        held_sockets.push_back(socket_path);
    }
    if (claim->locks_.empty()) return error(refused);

    // From here the locks are this start's for life, also when it cannot listen: a later start
    // then finds one held and opens no second window.
    auto door = std::make_shared<Door>(std::move(on_second_start), places.take_limit);
    std::string deaf;  // why a held folder has no listener
    for (const auto& socket_path : held_sockets) {
        auto address = socket_address(socket_path);
        if (!address.ok()) {
            deaf = address.error();
            continue;
        }
        ::unlink(socket_path.c_str());  // left by an instance that ended without cleaning up
        auto listener = std::make_shared<UniqueFd>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!listener->valid() ||
            ::bind(listener->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
            ::listen(listener->get(), 16) != 0) {
            deaf = last_os_error_text();
            continue;
        }
        std::thread(listen_for_second_starts, listener, door).detach();
        claim->listeners_.push_back(std::move(listener));
    }
    // Heard in one folder, a later start may still meet the deaf one (its own runtime folder):
    // it then ends unanswered rather than opening a second window.
    std::string problem = claim->listeners_.empty() ? deaf : std::string();
    return ClaimOutcome{InstanceRole::First, std::move(claim), std::move(problem)};
}

}  // namespace tavrine::platform
