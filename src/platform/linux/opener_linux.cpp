// The desktop's opener on Linux is xdg-open, looked up on PATH.

#include <thread>

#include "platform/opener.h"
#include "platform/process.h"

namespace tavrine::platform {

namespace {

ChildOptions opener_for(std::string target) {
    ChildOptions options;
    options.argv = {"xdg-open", std::move(target)};
    return options;  // every stream to /dev/null: the headless host answers on stdout
}

}  // namespace

Status open_url(const std::string& url) {
    auto child = TRY(ChildProcess::start(opener_for(url)));
    // Some handlers keep xdg-open alive for as long as they run; reap it wherever it ends.
    std::thread([opener = std::move(child)]() mutable { opener.wait(); }).detach();
    return {};
}

Result<int> open_file(const std::filesystem::path& file) {
    auto child = TRY(ChildProcess::start(opener_for(path_argument(file))));
    ExitStatus status = child.wait();
    if (status.signal != 0) return 128 + status.signal;
    return status.code;
}

}  // namespace tavrine::platform
