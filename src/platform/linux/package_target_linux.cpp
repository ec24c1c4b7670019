/*
 * Names the package build for the processor architecture chosen when compiling; any other
 * architecture gets "linux-unknown".
 */
#include "platform/package_target.h"

namespace tavrine::platform {

std::string package_target() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#else
    return "linux-unknown";
#endif
}

}  // namespace tavrine::platform
