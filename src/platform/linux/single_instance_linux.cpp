// The claim is held in two places. The first is a lock file held with flock and a Unix socket
// beside it, in a folder that only the user can enter: the per-user runtime folder. The second is
// keyed to the data folder the program guards: a Unix socket in the abstract namespace whose name
// is a hash of that folder's path, bound only once (the binding is its lock, and the system lets
// go of it with the process). So a start with another runtime folder, or another application data
// folder, still meets the program running on the same data, and no address is longer than a Unix
// address holds, whatever the path. A socket path that would not fit becomes an abstract name the
// same way.
//
// A second start that cannot take a place's lock connects to its socket and writes its command
// line as one JSON object (platform/second_start_message.h). Both ends check that the other is a
// process of this user: the listener before it reads, the start before it writes (an abstract
// name is open to everyone). The listener answers once the program has taken the start, with its
// words about itself. Only that answer makes the start handed over: a socket whose holder never
// reads still accepts a connection and the few bytes written to it, and a holder whose program is
// stuck reads but never takes.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

#include "core/thread_guard.h"
#include "core/thread_safety.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/second_start_message.h"
#include "platform/single_instance.h"

namespace tavrine::platform {

namespace {

using Clock = std::chrono::steady_clock;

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

// A caller's reply: what the program said of its start, waited for by the caller's thread. The
// first word counts.
class CallerReply : public SecondStartReply {
public:
    explicit CallerReply(std::string about) : about_(std::move(about)) {}
    void taken() override { say(taken_answer(about_)); }
    void ending() override { say(ending_answer()); }
    // The answer's bytes, or nothing when the program said nothing by `deadline`.
    std::optional<std::string> wait(Clock::time_point deadline) {
        MutexLock hold(lock_);
        signal_.wait_for(hold, std::max(deadline - Clock::now(), Clock::duration::zero()),
                         [this]() REQUIRES(lock_) { return answer_.has_value(); });
        return answer_;
    }

private:
    void say(std::string answer) {
        MutexLock hold(lock_);
        if (!answer_) answer_ = std::move(answer);
        signal_.notify_all();
    }
    const std::string about_;
    Mutex lock_;
    ConditionVariable signal_;
    std::optional<std::string> answer_ GUARDED_BY(lock_);
};

// What every listener of one claim shares with the callers' threads, which may outlive the claim.
struct Door {
    Door(SecondStartHandler handler, std::chrono::milliseconds limit, std::string about)
        : on_second_start(std::move(handler)), take_limit(limit), about_self(std::move(about)) {}
    const SecondStartHandler on_second_start;
    const std::chrono::milliseconds take_limit;
    const std::string about_self;
    std::atomic<int> callers{0};
};

// A socket's address: a path, or a name in the abstract namespace (its first byte NUL).
struct Address {
    sockaddr_un raw{};
    socklen_t size = 0;
    std::string text;  // for sentences
    bool abstract = false;
};

// 64-bit FNV-1a: the same name for the same path in every build.
std::string path_hash(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (size_t i = 16; i-- > 0; hash >>= 4) hex[i] = digits[hash & 15];
    return hex;
}

Address abstract_address(const std::string& name) {
    Address address;
    address.raw.sun_family = AF_UNIX;
    address.abstract = true;
    // Cut to fit: the hash at its end keeps it apart from every other.
    const size_t length = std::min(name.size(), sizeof address.raw.sun_path - 1);
    std::memcpy(address.raw.sun_path + 1, name.data(), length);
    address.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    address.text = "@" + name.substr(0, length);
    return address;
}

std::string user_name_part(const std::string& name) {
    return name + "/" + std::to_string(::getuid());
}

// The socket at `path`, or, when the path is longer than an address holds, an abstract name made
// from its hash.
Address socket_address(const std::string& name, const std::filesystem::path& path) {
    if (path.string().size() >= sizeof(sockaddr_un::sun_path))
        return abstract_address(user_name_part(name) + "/socket/" + path_hash(path.string()));
    Address address;
    address.raw.sun_family = AF_UNIX;
    std::memcpy(address.raw.sun_path, path.c_str(), path.string().size());
    address.size = static_cast<socklen_t>(sizeof address.raw);
    address.text = path.string();
    return address;
}

// The data folder's path as the system resolves it, so two spellings of one folder (a link on the
// way, "a/../b") meet; a folder not made yet counts by the path it will have.
std::string resolved_path(const std::filesystem::path& folder) {
    std::error_code failed;
    auto resolved = std::filesystem::weakly_canonical(folder, failed);
    return (failed ? folder.lexically_normal() : resolved).string();
}

// One place of the claim, and this start's hold on its lock once taken.
class Place {
public:
    enum class Take { Held, Busy, Failed };

    // A lock file in `folder` and the socket beside it.
    static Place in_folder(const std::string& name, const std::filesystem::path& folder) {
        Place place;
        place.folder_ = folder;
        place.address_ = socket_address(name, folder / "instance.sock");
        return place;
    }
    // The abstract name keyed to the data folder: its binding is the lock.
    static Place for_data(const std::string& name, const std::filesystem::path& data_folder) {
        Place place;
        place.address_ =
            abstract_address(user_name_part(name) + "/data/" + path_hash(resolved_path(data_folder)));
        return place;
    }

    const Address& address() const { return address_; }
    const std::optional<std::filesystem::path>& folder() const { return folder_; }

    // Opens the lock file of a folder's place; the error says why it cannot be.
    Status open() {
        if (!folder_) return {};
        lock_ = UniqueFd(::open((*folder_ / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!lock_.valid()) return error(last_os_error_text());
        return {};
    }

    // Tries the lock once: Busy while another start holds it; `why` says why it Failed.
    Take take(std::string* why = nullptr) {
        if (held_) return Take::Held;
        int failure = 0;
        if (folder_) {
            if (!lock_.valid()) return Take::Failed;
            if (::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return Take::Held;
            }
            failure = errno;
            if (failure == EWOULDBLOCK || failure == EINTR) return Take::Busy;
        } else {
            UniqueFd bound(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (bound.valid() &&
                ::bind(bound.get(), reinterpret_cast<const sockaddr*>(&address_.raw), address_.size) == 0) {
                lock_ = std::move(bound);
                held_ = true;
                return Take::Held;
            }
            failure = errno;
            if (failure == EADDRINUSE) return Take::Busy;
        }
        if (why) *why = os_error_text(failure);
        return Take::Failed;
    }

    // The held lock, to keep for the claim's life (for the data place, the bound socket).
    UniqueFd release_lock() { return std::move(lock_); }

private:
    std::optional<std::filesystem::path> folder_;
    Address address_;
    UniqueFd lock_;
    bool held_ = false;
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

// The folder, owner-only, its parents made as needed (a fresh account may have none of them).
Status private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno == ENOENT) {
        std::error_code ignored;  // the look below says what is wrong
        std::filesystem::create_directories(folder.parent_path(), ignored);
        ::mkdir(folder.c_str(), 0700);
    }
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

int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Everything the other end writes until it shuts its side, read by `deadline`, at most `limit`
// bytes: one that trickles bytes in is cut off there like one that sends nothing. Nothing when the
// deadline passes, the text grows past the limit or the connection fails.
std::optional<std::string> read_whole(int fd, Clock::time_point deadline, size_t limit) {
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
        if (n == 0) return text;
        text.append(chunk, static_cast<size_t>(n));
        if (text.size() > limit) return std::nullopt;
    }
}

// One caller, on a thread of its own: its command line goes to the program, and the caller hears
// that it was taken only once the program says so. A message that is not a command line is
// dropped, and so is its caller.
void serve_caller(UniqueFd connection, Clock::time_point accepted, const std::shared_ptr<Door>& door) {
    const auto deadline = accepted + door->take_limit;
    auto text =
        read_whole(connection.get(), std::min(accepted + read_limit, deadline), max_second_start_bytes);
    if (!text) return;
    auto start = second_start_of(*text);
    if (!start) return;
    auto reply = std::make_shared<CallerReply>(door->about_self);
    door->on_second_start(std::move(*start), reply);
    const auto answer = reply->wait(deadline);
    if (!answer) return;
    // A second start that gave up meanwhile is gone: send_all keeps this process alive then.
    (void)send_all(connection.get(), *answer);
}

// The process at the other end of a connected socket is this user's.
bool same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

void listen_for_second_starts(const std::shared_ptr<UniqueFd>& socket, const std::shared_ptr<Door>& door) {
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
                run_guarded("instance caller", [&] { serve_caller(std::move(connection), at, door); });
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
    // Another user's program holds the place: nothing of ours runs there.
    Stranger,
    // The holder of the claim let go of it meanwhile (it ended): this start holds it now.
    Freed,
};

struct HandOver {
    Handed how;
    std::string problem = {};  // why it was not taken
    std::string about = {};    // with Taken: what the running program said of itself
};

std::string seconds_text(Clock::duration span) {
    const auto tenths = (std::chrono::duration_cast<std::chrono::milliseconds>(span).count() + 50) / 100;
    const std::string unit = tenths == 10 ? " second" : " seconds";
    if (tenths % 10 == 0) return std::to_string(tenths / 10) + unit;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + unit;
}

// True once this start holds the place's lock (never without a place).
bool took(Place* place) {
    return place && place->take() == Place::Take::Held;
}

// Hands `self` to whoever listens at the place. When this start tries the place's lock too
// (`lock`), a holder that ends meanwhile (its lock let go, between this start's look at the lock
// and its connection, or with this start's command line unread) leaves the claim to this start.
// A problem tells the time waited since `began`, the start's first look.
HandOver hand_over(const Address& address, const SecondStart& self, int attempts,
                   std::chrono::milliseconds answer_limit, Clock::time_point began, Place* lock = nullptr) {
    const std::string text = second_start_text(self);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) {
            ::usleep(50'000);
            if (took(lock)) return {Handed::Freed};
        }
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd.valid()) return {Handed::Unheard, last_os_error_text()};
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.raw), address.size) != 0) continue;
        // An abstract name is open to everyone: another user's program must not read this
        // start's link.
        if (!same_user(fd.get()))
            return {Handed::Stranger, "another user's program listens on " + address.text + "."};
        // Connected, something listens: this start is not tried again, or a slow instance could
        // be handed it twice. The second start has no reason to ignore SIGPIPE, and a running
        // instance that closes early must not end it.
        if (Status sent = send_all(fd.get(), text); !sent.ok()) {
            if (took(lock)) return {Handed::Freed};
            return {Handed::Untaken, sent.error()};
        }
        ::shutdown(fd.get(), SHUT_WR);
        const auto replied = read_whole(fd.get(), Clock::now() + answer_limit, 1 + max_about_bytes);
        const auto answer = replied ? answer_of_text(*replied) : std::nullopt;
        if (answer && answer->taken) return {Handed::Taken, {}, answer->about};
        if (answer) return {Handed::Ending, "it is ending."};
        if (took(lock)) return {Handed::Freed};
        const auto waited = seconds_text(Clock::now() - began);
        if (replied)
            return {Handed::Untaken,
                    "it hung up without taking this start's command line, after " + waited + "."};
        return {Handed::Untaken, "it did not take this start's command line within " + waited + "."};
    }
    if (took(lock)) return {Handed::Freed};
    return {Handed::Unheard, "nothing listens on " + address.text + "."};
}

ClaimOutcome outcome_of(HandOver handed) {
    if (handed.how == Handed::Taken)
        return ClaimOutcome{InstanceRole::HandedOver, nullptr, {}, std::move(handed.about)};
    return ClaimOutcome{InstanceRole::Unanswered, nullptr, std::move(handed.problem), {}};
}

// After an ending program's answer: its lock once it has let go of it (Freed), or, when another
// start took the claim first and shows this one, Taken. Other starts told the same wait side by
// side, and only one of them gets the lock: the others meet it at the socket.
HandOver wait_out_ending(Place& place, const SecondStart& self, std::chrono::milliseconds answer_limit,
                         Clock::time_point began) {
    const auto deadline = Clock::now() + ending_limit;
    auto ask_at = Clock::now() + ask_again_every;
    for (;;) {
        const auto taken = place.take();
        if (taken == Place::Take::Held) return {Handed::Freed};
        if (taken == Place::Take::Failed) break;
        if (Clock::now() >= deadline) break;
        ::usleep(50'000);
        if (Clock::now() < ask_at) continue;
        HandOver handed =
            hand_over(place.address(), self, attempts_when_unknown, answer_limit, began, &place);
        if (handed.how != Handed::Ending && handed.how != Handed::Unheard) return handed;
        ask_at = Clock::now() + ask_again_every;
    }
    return {Handed::Untaken,
            "it is ending, and had not ended after " + std::to_string(ending_limit.count()) + " seconds."};
}

// Listens at a held place, on a thread of its own; the error says why it cannot. `lock` is the
// place's held lock: a data place's bound name listens itself, and lives as long as its listener.
Result<std::shared_ptr<UniqueFd>> listen_at(const Place& place, UniqueFd& lock,
                                            const std::shared_ptr<Door>& door) {
    std::shared_ptr<UniqueFd> listener;
    if (place.folder()) {
        const Address& address = place.address();
        // Left by an instance that ended without cleaning up.
        if (!address.abstract) ::unlink(address.raw.sun_path);
        listener = std::make_shared<UniqueFd>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!listener->valid() ||
            ::bind(listener->get(), reinterpret_cast<const sockaddr*>(&address.raw), address.size) != 0)
            return error(last_os_error_text());
    } else {
        listener = std::make_shared<UniqueFd>(std::move(lock));
    }
    if (::listen(listener->get(), 16) != 0) {
        std::string failure = last_os_error_text();
        // A name that cannot listen is still held: a later start finds it so.
        if (!place.folder()) lock = std::move(*listener);
        return error(failure);
    }
    std::thread([listener, door] {
        run_guarded("instance listener", [&] { listen_for_second_starts(listener, door); });
    }).detach();
    return listener;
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
    const auto began = Clock::now();
    const std::chrono::milliseconds answer_limit = places.take_limit + answer_margin;
    std::vector<Place> candidates;
    candidates.push_back(
        Place::in_folder(name, places.folder.empty() ? instance_folder(name) : places.folder));
    if (places.data_folder.is_absolute()) candidates.push_back(Place::for_data(name, places.data_folder));

    std::vector<Place*> held;
    std::string refused;  // why places could not hold the claim
    auto note = [&](const std::string& why) { refused += (refused.empty() ? "" : " ") + why; };
    for (auto& place : candidates) {
        if (place.folder()) {
            if (Status safe = private_folder(*place.folder()); !safe.ok()) {
                note(safe.error());
                continue;
            }
        }
        // The lock cannot be had, but a running instance may still listen: handing this start to
        // it beats a second window, and so does ending when it listens but does not take it; when
        // nothing of ours listens, the next place is tried.
        auto lock_failed = [&](const std::string& lock_error) -> std::optional<ClaimOutcome> {
            HandOver handed = hand_over(place.address(), self, attempts_when_unknown, answer_limit, began);
            if (handed.how != Handed::Unheard && handed.how != Handed::Stranger)
                return outcome_of(std::move(handed));
            note(lock_error);
            return std::nullopt;
        };
        if (Status opened = place.open(); !opened.ok()) {
            if (auto ended = lock_failed(opened.error())) return std::move(*ended);
            continue;
        }
        std::string why;
        const auto taken = place.take(&why);
        if (taken == Place::Take::Failed) {
            if (auto ended = lock_failed(why)) return std::move(*ended);
            continue;
        }
        if (taken == Place::Take::Busy) {
            HandOver handed =
                hand_over(place.address(), self, attempts_when_locked, answer_limit, began, &place);
            if (handed.how == Handed::Ending) handed = wait_out_ending(place, self, answer_limit, began);
            if (handed.how == Handed::Stranger) {
                // Another user's program holds the name: no claim here, and none of ours runs on it.
                note(handed.problem);
                continue;
            }
            if (handed.how != Handed::Freed) return outcome_of(std::move(handed));
        }
        held.push_back(&place);
    }
    if (held.empty()) return error(refused);

    // From here the locks are this start's for life, also when it cannot listen: a later start
    // then finds one held and opens no second window.
    auto claim = std::make_unique<UnixClaim>();
    auto door = std::make_shared<Door>(std::move(on_second_start), places.take_limit, places.about_self);
    std::string deaf;  // why a held place has no listener
    for (Place* place : held) {
        UniqueFd lock = place->release_lock();
        auto listener = listen_at(*place, lock, door);
        if (lock.valid()) claim->locks_.push_back(std::move(lock));
        if (!listener.ok()) {
            deaf = listener.error();
            continue;
        }
        claim->listeners_.push_back(std::move(listener.value()));
    }
    // Heard in one place, a later start may still meet the deaf one (its own runtime folder):
    // it then ends unanswered rather than opening a second window.
    std::string problem = claim->listeners_.empty() ? deaf : std::string();
    return ClaimOutcome{InstanceRole::First, std::move(claim), std::move(problem), {}};
}

}  // namespace tavrine::platform
