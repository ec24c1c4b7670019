// as: src/storage/upward.cpp
// expect: upward include of assistant/assistant.h
#include "assistant/assistant.h"
