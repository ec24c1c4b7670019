#include "support/process_probe.h"

#include <signal.h>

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

}  // namespace tavrine::test
