#include "support/process_probe.h"

#include <signal.h>
#include <sys/stat.h>

#include <sstream>
#include <string>

#include "support/temp_env.h"

namespace tavrine::test {

bool stat_text_says_gone(std::string_view text) {
    // The command name may hold ")" itself; the state follows the last one.
    auto close = text.rfind(')');
    if (close == std::string_view::npos || close + 2 >= text.size()) return true;
    return text[close + 2] == 'Z';
}

bool process_gone(int pid) {
    if (::kill(pid, 0) != 0) return true;
    return stat_text_says_gone(read_file("/proc/" + std::to_string(pid) + "/stat"));
}

bool someone_waits_for_lock(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    // A waiter's line: "2: -> OFDLCK ADVISORY  WRITE -1 fe:00:10954324 5 5", after its holder's.
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    std::istringstream table(read_file("/proc/locks"));
    for (std::string line; std::getline(table, line);)
        if (line.find(" -> ") != std::string::npos && line.find(inode) != std::string::npos) return true;
    return false;
}

}  // namespace tavrine::test
