#include <thread>

#include "core/child_process.h"
#include "platform/url_opener.h"

namespace tavrine::platform {

Status open_url_with_system(const std::string& url) {
    ChildOptions options;
    options.argv = {"xdg-open", url};
    auto child = ChildProcess::start(options);
    if (!child.ok()) return std::move(child).take_error();
    // Some handlers keep xdg-open alive for as long as they run; reap it wherever it ends.
    std::thread([opener = std::move(child).value()]() mutable { opener.wait(); }).detach();
    return {};
}

}  // namespace tavrine::platform
