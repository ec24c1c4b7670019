#pragma once
// The text of a page's message, read only when it can be within the bridge's bound. Reading a
// JavaScript text into UTF-8 costs time in proportion to its length, on the window's main thread:
// a text whose length alone shows it is too long is refused without being read.

#include <glib.h>
#include <jsc/jsc.h>

#include <cstddef>
#include <optional>
#include <string>

namespace tavrine::platform {

struct PageMessageText {
    // The text, NULs and all; nothing when the value is not a text or is too long.
    std::optional<std::string> text;
    // The value is a text whose UTF-8 form is longer than the bound: it was not read.
    bool oversized = false;
};

// A text of at most `max_utf8_bytes` UTF-8 bytes can be read; one of more UTF-16 units than that
// cannot be within it, since every unit takes at least one byte. A text between the two is read
// whole and its size left to the caller, who checks the exact bound.
PageMessageText read_page_message_text(JSCValue* value, std::size_t max_utf8_bytes);

// Whether the value's JSON text is surely longer than `max_utf8_bytes` of UTF-8, told from the
// lengths of its texts, lists and members without writing it: false when it may be within (the
// caller then writes it and checks the exact bound) or cannot be measured.
bool json_text_surely_longer(JSCValue* value, std::size_t max_utf8_bytes);

}  // namespace tavrine::platform
