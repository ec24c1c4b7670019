#pragma once
// The page's one channel into the program: a message is either a command of the table
// ({"kind": "invoke", "name", "args"}) or one of the shell's own operations
// ({"kind": "op", "op", "args"}), which only the permission table opens. Every message gets
// exactly one answer, as JSON text: {"ok": value} or {"error": text}.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "shell/dispatch.h"
#include "shell/permissions.h"

namespace tavrine::shell {

// The shell's own operations the page may ask for (version, dragging, folder dialog, ...).
class ShellOperations {
public:
    virtual ~ShellOperations() = default;
    // `done` may be called later, on the main thread.
    virtual void call(const std::string& operation, const json& args,
                      std::function<void(Result<json>)> done) = 0;
};

inline constexpr const char* unreadable_message_text = "The bridge message cannot be read.";
// Far beyond any honest message (a long chat saved whole is a few megabytes); a larger one is
// refused before it is parsed, so it cannot hold the window's main thread.
inline constexpr std::size_t max_page_message_bytes = 16 * 1024 * 1024;
inline constexpr std::size_t max_call_number_bytes = 64;
inline constexpr const char* oversized_message_text = "This request is too large for Tavrine Studio to read.";

class Bridge {
public:
    Bridge(Dispatcher& dispatcher, ShellOperations& operations, const Permissions& permissions,
           std::string window_label);

    // `reply` is called once, possibly from a worker thread: the caller brings it to the page.
    // `local_content` is true only for a message of the page's own top frame; anything else gets
    // no command, and only the operations the permission table opens to other content.
    void handle(const std::string& message_text, bool local_content, std::function<void(std::string)> reply);

    // The bridge script's calls of one task, as the JSON text of a list of such messages, each
    // with its "call" number (a text of 1 to max_call_number_bytes bytes). Each call is answered
    // once through `answer(call, text)`, possibly later and from a worker thread; a call without
    // a number has nowhere to be answered and is passed over. A list that cannot be read is
    // refused whole with the sentence, and none of it is handled. Gives the numbers of the calls
    // it took on, in their order.
    using CallAnswer = std::function<void(const std::string& call, std::string answer)>;
    Result<std::vector<std::string>> handle_calls(const std::string& calls_text, bool local_content,
                                                  const CallAnswer& answer);

private:
    void handle_message(const json& message, bool local_content, std::function<void(std::string)> reply);

    Dispatcher& dispatcher_;
    ShellOperations& operations_;
    const Permissions& permissions_;
    const std::string window_label_;
};

std::string answer_text(const Result<json>& answer);

}  // namespace tavrine::shell
