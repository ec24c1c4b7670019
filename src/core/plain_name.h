#pragma once
// Whether a text that reaches us from outside (the page, Live, an index file on disk) can name
// one entry of a folder of ours and nothing outside it: chat ids, thread keys, snapshot files and
// project folders all pass this one check.

#include <string_view>

namespace tavrine {

// Which characters separate folders in a name.
enum class Separators {
    // "/" and "\" alike: a name that reaches us may have been written on a Windows machine, and
    // it must not become a path there. The rule for every name but the one below.
    Any,
    // Only this system's own ("/" here). For a snapshot project folder, which is named after a
    // Live set: a set's name on this system may hold a backslash like any other character, its
    // folder then does too, and the listing must be able to name that folder.
    ThisSystems,
};

// One plain name: not empty, not "." or "..", and holding no NUL and no separator.
bool is_plain_name(std::string_view name, Separators separators = Separators::Any);

}  // namespace tavrine
