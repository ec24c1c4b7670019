#pragma once
// What a later start and the running program say to each other through the single-instance
// claim, as bytes: the start's message (its command line and working folder), and the program's
// answer (taken, with a few words about itself, or ending). Anyone of this user may connect and
// write anything: a message is read as a start only when each of its members is what it says.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/single_instance.h"

namespace tavrine::platform {

// The most a start's message may hold, and the most the program says of itself in its answer.
inline constexpr std::size_t max_second_start_bytes = 256 * 1024;
inline constexpr std::size_t max_about_bytes = 4096;

// The start's message: one JSON object {"argv": [texts], "cwd": text}. Text that is not UTF-8 is
// replaced (U+FFFD).
std::string second_start_text(const SecondStart& start);

// The start a message holds, or nothing when it is not a start's message: not JSON, not an
// object, longer than max_second_start_bytes, "argv" not a list of texts with at least the
// program's path, "cwd" not a text, or a text that holds a NUL (no command line or folder does).
// Never throws, whatever the text.
std::optional<SecondStart> second_start_of(std::string_view text);

// The program's answers. A start that was taken is told so with the program's words about itself
// (`about`, cut to max_about_bytes); an ending program says only that.
std::string taken_answer(std::string_view about);
std::string ending_answer();

// What an answer says: taken (with the program's words about itself, empty when it said none),
// ending, or nothing when the text is neither.
struct Answer {
    bool taken = false;
    std::string about;
};
std::optional<Answer> answer_of_text(std::string_view text);

}  // namespace tavrine::platform
