#pragma once
// The name of this system in the release manifest: which package of a release fits this computer.

#include <string>

namespace tavrine::platform {

// "<system>-<processor>", e.g. "linux-x86_64" or "linux-aarch64".
std::string package_target();

}  // namespace tavrine::platform
