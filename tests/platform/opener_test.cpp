// The desktop's opener, with a stand-in default application of the test's own desktop.
#include "platform/opener.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/eventually.h"
#include "support/stand_in_desktop.h"
#include "support/temp_env.h"

using namespace tavrine::test;
namespace fs = std::filesystem;

namespace {

// Ignores a signal until the test ends, whatever it asserted.
class IgnoredSignal {
public:
    explicit IgnoredSignal(int signal_number)
        : signal_number_(signal_number), previous_(std::signal(signal_number, SIG_IGN)) {}
    ~IgnoredSignal() { std::signal(signal_number_, previous_); }

private:
    int signal_number_;
    void (*previous_)(int);
};

}  // namespace

// The program ignores SIGPIPE once it has started a child, and may have been started with SIGQUIT
// ignored (a shell's background job); an ignored signal survives exec, and an application started
// with them ignored would outlive the reader of its pipe or not quit on Ctrl-\.
TEST(Opener, TheStartedApplicationHasEverySignalAtItsDefault) {
    IsolatedHome home;
    StandInDesktop desktop(home.home());
    auto record = home.home() / "ignored-signals";
    // The stand-in shell keeps SIGQUIT as it found it, so its own mask shows what it was started
    // with.
    desktop.set_default("browser", {"x-scheme-handler/https"},
                        "grep '^SigIgn:' /proc/$$/status > '" + record.string() + ".part' && mv '" +
                            record.string() + ".part' '" + record.string() + "'");

    IgnoredSignal pipe(SIGPIPE), quit(SIGQUIT);
    ASSERT_TRUE(tavrine::platform::open_url("https://tavrine.app/").ok());
    ASSERT_TRUE(eventually([&] { return fs::exists(record); }, std::chrono::seconds(20)));

    auto line = read_file(record);
    auto mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    EXPECT_EQ(mask, 0u) << line;
}
