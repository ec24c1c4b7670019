// The desktop's opener on Linux is xdg-open, looked up on PATH.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/os_error.h"
#include "platform/open_file.h"

extern char** environ;

namespace tavrine {

namespace {

// Owns a spawn's file actions for the length of one start.
class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

Result<int> open_with_default_app(const std::filesystem::path& file) {
    // The opener's chatter must not reach our own streams (the headless host answers on stdout).
    // Every descriptor of ours is close-on-exec, so the child holds only these three.
    SpawnActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::string program = "xdg-open";
    std::string argument = file.string();
    char* argv[] = {program.data(), argument.data(), nullptr};

    pid_t child = -1;
    int failure = ::posix_spawnp(&child, program.c_str(), actions.get(), nullptr, argv, environ);
    if (failure != 0) return error(os_error_text(failure));

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return error(last_os_error_text());
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace tavrine
