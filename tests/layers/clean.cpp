// as: src/assistant/clean.cpp
// expect: clean
#include <string>

#include "assistant/assistant.h"
#include "core/result.h"
#include "live/live.h"
#include "platform/files.h"
#include "storage/data_folder.h"
