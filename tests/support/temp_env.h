#pragma once
// A temporary folder per test and environment variables set for one test's scope.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/folders.h"

namespace tavrine::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets (or, with nothing, unsets) variables and puts the old values back when it ends.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const char* name, const std::optional<std::string>& value);

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// A loopback port that refuses every connection: bound but never listening, and held until it
// ends so that nothing else can take it.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    uint16_t port() const { return port_; }

private:
    int socket_ = -1;
    uint16_t port_ = 0;
};

// Points HOME, the XDG folders and the Windows-named variables into one temporary folder, and
// Live's port (TAVRINE_LIVE_PORT) at a port where nothing listens, so a test touches nothing of
// the machine's user and no Live (or devstack) running beside the suite answers it.
class IsolatedHome {
public:
    IsolatedHome();
    const std::filesystem::path& home() const { return dir_.path(); }
    // The folders the program resolves from this environment, for code under test that is handed
    // them (support/test_folders.h).
    Folders folders() const;
    // The port where nothing listens, for code under test that is handed Live's port.
    uint16_t no_live_port() const { return no_live_.port(); }

private:
    TempDir dir_;
    RefusingPort no_live_;
    ScopedEnv env_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace tavrine::test
