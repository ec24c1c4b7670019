// as: src/shell/window_bits.cpp
// expect: includes platform/linux/webview/glib_support.h from above platform
#include "platform/linux/webview/glib_support.h"
