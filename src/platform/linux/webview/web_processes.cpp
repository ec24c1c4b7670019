#include "platform/linux/webview/web_processes.h"

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tavrine::platform {

namespace {

// Every child of this process: each thread keeps the list of those it started.
std::vector<std::string> child_process_ids() {
    std::vector<std::string> children;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return children;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream listed(std::string("/proc/self/task/") + task->d_name + "/children");
        for (std::string pid; listed >> pid;) children.push_back(pid);
    }
    ::closedir(tasks);
    return children;
}

// A running process of the web view's: "<pid> (<name>) <state> …" with a name starting
// `name_start` and a state other than ended (Z, X). The kernel keeps the first 15 bytes of a name.
bool running_web_view_process(const std::string& pid, std::string_view name_start) {
    std::ifstream file("/proc/" + pid + "/stat");
    std::stringstream text;
    text << file.rdbuf();
    const std::string stat = text.str();
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) return false;
    if (stat.compare(open + 1, name_start.size(), name_start) != 0) return false;
    const char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace

bool web_view_processes_running(WebViewProcesses which) {
    const std::string_view name_start = which == WebViewProcesses::Pages ? "WebKitWebProces" : "WebKit";
    for (const auto& pid : child_process_ids())
        if (running_web_view_process(pid, name_start)) return true;
    return false;
}

}  // namespace tavrine::platform
