/*
 * Implements the per-test isolation helpers. IsolatedHome builds its members in declared order:
 * folder, refusing port, then environment. They end in reverse, so the variables are restored
 * before the port closes and the folder is removed.
 */
#include "support/temp_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/test_folders.h"

namespace tavrine::test {

TempDir::TempDir() {
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable buffer, and the
    // folder's name is read back from it.
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrine-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Owner rights are added back first, so a folder whose owner permissions a test took away can
    // still be removed. Errors are ignored because a destructor must not throw.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) set(name, value);
}

void ScopedEnv::set(const char* name, const std::optional<std::string>& value) {
    // Only the first set of a name saves its old value. Setting A to "1" and then "2" restores the
    // value A had before either call, not "1".
    if (!saved_.count(name)) {
        const char* old = std::getenv(name);
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

RefusingPort::RefusingPort() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding port 0 lets the system choose the port, and getsockname reads back which one. With
    // no listen() call, connections to it are refused.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (socket_ >= 0) ::close(socket_);
        throw std::runtime_error("no loopback port to refuse connections on");
    }
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    ::close(socket_);
}

IsolatedHome::IsolatedHome() {
    const auto& home = dir_.path();
    // no_live_ is declared before env_, so its port is already bound when its number is exported
    // here.
    env_.set("TAVRINE_LIVE_PORT", std::to_string(no_live_.port()));
    env_.set("HOME", home.string());
    env_.set("USERPROFILE", std::nullopt);
    env_.set("LOCALAPPDATA", std::nullopt);
    env_.set("XDG_DATA_HOME", (home / ".local/share").string());
    env_.set("XDG_STATE_HOME", (home / ".local/state").string());
    env_.set("XDG_CACHE_HOME", (home / ".cache").string());
    env_.set("XDG_CONFIG_HOME", (home / ".config").string());
}

Folders IsolatedHome::folders() const {
    return folders_under(home());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace tavrine::test
