// The claim is a lock file held with flock and a Unix socket beside it, in a folder that only the
// user can enter. A second start that cannot take the lock connects to the socket and writes its
// command line as one JSON object; the listener checks the peer's user before reading it, and
// answers one byte once it has taken the command line. Only that byte makes the start handed over:
// a socket whose holder never reads still accepts a connection and the few bytes written to it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/json_text.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/single_instance.h"

namespace tavrine::platform {

namespace {

constexpr size_t max_message_bytes = 256 * 1024;
// The running instance may be between taking the lock and listening: a start that finds the
// lock held tries for a moment. Without the lock nothing says an instance runs: one look.
constexpr int attempts_when_locked = 20;
constexpr int attempts_when_unknown = 1;
// How long either side waits for the other: the listener for the command line, the second start
// for the listener's acknowledgement once the command line is written.
constexpr int exchange_limit_seconds = 2;
constexpr char taken_byte = 'T';

class UnixClaim : public InstanceClaim {
public:
    UnixClaim(UniqueFd lock, UniqueFd listener) : lock_(std::move(lock)), listener_(std::move(listener)) {}
    // Wakes the listener thread, which then ends; the running program keeps its claim for life.
    ~UnixClaim() override {
        if (listener_.valid()) ::shutdown(listener_.get(), SHUT_RDWR);
    }
    UniqueFd lock_;
    UniqueFd listener_;  // not valid when the claim could not listen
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

std::optional<SecondStart> read_second_start(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid())
        return std::nullopt;
    timeval limit{exchange_limit_seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string text;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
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

void listen_for_second_starts(int listener, std::function<void(SecondStart)> on_second_start) {
    for (;;) {
        int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        UniqueFd held(connection);
        auto start = read_second_start(held.get());
        if (!start) continue;
        on_second_start(std::move(*start));
        // A second start that gave up meanwhile is gone: MSG_NOSIGNAL keeps this process alive.
        ::send(held.get(), &taken_byte, 1, MSG_NOSIGNAL);
    }
}

// How a hand-over ended.
enum class Handed {
    // The running instance took the command line.
    Taken,
    // Something listens, but it did not take the command line in time.
    Untaken,
    // Nothing listens.
    Unheard,
};

struct HandOver {
    Handed how;
    std::string problem;  // why it was not taken
};

// After the command line is written: whether the listener says it took it, within the limit.
bool taken(int fd) {
    timeval limit{exchange_limit_seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char answer = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, &answer, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        return n == 1 && answer == taken_byte;
    }
}

HandOver hand_over(const std::filesystem::path& socket_path, const SecondStart& self, int attempts) {
    auto address = socket_address(socket_path);
    if (!address.ok()) return {Handed::Unheard, address.error()};
    json message = {{"argv", self.argv}, {"cwd", self.working_folder}};
    std::string text = wire_json(message);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) ::usleep(50'000);
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd.valid()) return {Handed::Unheard, last_os_error_text()};
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) continue;
        // Connected, something listens: this start is not tried again, or a slow instance could
        // be handed it twice. The second start has no reason to ignore SIGPIPE, and a running
        // instance that closes early must not end it.
        if (Status sent = send_all(fd.get(), text); !sent.ok()) return {Handed::Untaken, sent.error()};
        ::shutdown(fd.get(), SHUT_WR);
        if (taken(fd.get())) return {Handed::Taken, {}};
        return {Handed::Untaken, "it did not take this start's command line within " +
                                     std::to_string(exchange_limit_seconds) + " seconds."};
    }
    return {Handed::Unheard, "nothing listens on " + socket_path.string() + "."};
}

}  // namespace

std::filesystem::path instance_folder(const std::string& name) {
    if (auto runtime = environment_variable("XDG_RUNTIME_DIR");
        runtime && std::filesystem::path(*runtime).is_absolute())
        return std::filesystem::path(*runtime) / name;
    return std::filesystem::path("/tmp") / (name + "-" + std::to_string(::getuid()));
}

Result<ClaimOutcome> claim_single_instance(const std::string& name, const SecondStart& self,
                                           std::function<void(SecondStart)> on_second_start,
                                           const std::filesystem::path& folder_override) {
    const auto folder = folder_override.empty() ? instance_folder(name) : folder_override;
    TRY(private_folder(folder));
    const auto socket_path = folder / "instance.sock";

    auto outcome = [](HandOver handed) {
        if (handed.how == Handed::Taken) return ClaimOutcome{InstanceRole::HandedOver, nullptr, {}};
        return ClaimOutcome{InstanceRole::Unanswered, nullptr, std::move(handed.problem)};
    };
    // The lock cannot be had, but a running instance may still listen: handing this start to it
    // beats a second window, and so does ending when it listens but does not take it; when
    // nothing listens, the lock's own error stands.
    auto reach_running = [&](Error lock_error) -> Result<ClaimOutcome> {
        HandOver handed = hand_over(socket_path, self, attempts_when_unknown);
        if (handed.how == Handed::Unheard) return lock_error;
        return outcome(std::move(handed));
    };
    UniqueFd lock(::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid()) return reach_running(error(last_os_error_text()));
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return reach_running(error(last_os_error_text()));
        return outcome(hand_over(socket_path, self, attempts_when_locked));
    }

    // From here the lock is this start's for life, also when it cannot listen: a later start then
    // finds it held and opens no second window.
    auto deaf = [&](std::string problem) {
        return ClaimOutcome{InstanceRole::First, std::make_unique<UnixClaim>(std::move(lock), UniqueFd()),
                            std::move(problem)};
    };
    auto address = socket_address(socket_path);
    if (!address.ok()) return deaf(address.error());
    ::unlink(socket_path.c_str());  // left by an instance that ended without cleaning up
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.valid()) return deaf(last_os_error_text());
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(listener.get(), 8) != 0)
        return deaf(last_os_error_text());
    std::thread(listen_for_second_starts, listener.get(), std::move(on_second_start)).detach();
    return ClaimOutcome{
        InstanceRole::First, std::make_unique<UnixClaim>(std::move(lock), std::move(listener)), {}};
}

}  // namespace tavrine::platform
