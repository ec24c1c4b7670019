// The window's end waits for the web view's own processes, told from this process's children by
// name: the page's processes alone, or all of them; one that has ended is not waited for.
#include "platform/linux/webview/web_processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tavrine::platform {
namespace {

namespace fs = std::filesystem;

// A child of this process running `program` under the name `name` (a link to it), as the web
// view starts its processes; waits until the child runs under that name.
class NamedChild {
public:
    NamedChild(const fs::path& folder, const std::string& name, const char* program) {
        const fs::path link = folder / name;
        fs::create_symlink(program, link);
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string path = link.string();
            ::execl(path.c_str(), path.c_str(), "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const std::string shown = name.substr(0, 15);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (comm() != shown && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~NamedChild() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    NamedChild(const NamedChild&) = delete;
    NamedChild& operator=(const NamedChild&) = delete;

    std::string comm() const {
        std::ifstream file("/proc/" + std::to_string(pid_) + "/comm");
        std::string name;
        std::getline(file, name);
        return name;
    }
    char state() const {
        std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
    }
    // Ends the child and waits until it has ended, without reaping it.
    void end_unreaped() {
        ::kill(pid_, SIGKILL);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (state() != 'Z' && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

private:
    pid_t pid_ = -1;
};

class WebProcessesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(::mkdtemp(folder_.data()), nullptr); }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder() const { return folder_.c_str(); }

private:
    std::string folder_ = (fs::temp_directory_path() / "web-processes-XXXXXX").string();
};

TEST_F(WebProcessesTest, ChildrenAreTheWebViewsByTheirNames) {
    struct Case {
        const char* name;
        bool page;
        bool any;
    };
    const Case cases[] = {
        {"WebKitWebProcess", true, true},
        {"WebKitNetworkProcess", false, true},
        {"WebKitGPUProcess", false, true},
        {"sleep-helper", false, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        ASSERT_FALSE(web_view_processes_running(WebViewProcesses::All));
        const fs::path case_folder = folder() / each.name;
        fs::create_directory(case_folder);
        NamedChild child(case_folder, each.name, "/bin/sleep");
        ASSERT_EQ(child.comm(), std::string(each.name).substr(0, 15));
        EXPECT_EQ(web_view_processes_running(WebViewProcesses::Pages), each.page);
        EXPECT_EQ(web_view_processes_running(WebViewProcesses::All), each.any);
    }
}

TEST_F(WebProcessesTest, AnEndedProcessNotYetReapedIsNotWaitedFor) {
    NamedChild child(folder(), "WebKitWebProcess", "/bin/sleep");
    ASSERT_TRUE(web_view_processes_running(WebViewProcesses::Pages));
    child.end_unreaped();
    ASSERT_EQ(child.state(), 'Z');
    EXPECT_FALSE(web_view_processes_running(WebViewProcesses::Pages));
    EXPECT_FALSE(web_view_processes_running(WebViewProcesses::All));
}

}  // namespace
}  // namespace tavrine::platform
