#pragma once
// File copies of the snapshots subsystem. Every copy goes through the copy the services hold (the
// kernel's file copy), never through byte streams of our own.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.h"
#include "snapshots/snapshots.h"

namespace tavrine::snapshots {

// A copy a take made, held (platform::HeldFile) until the take has recorded it: a copy no index
// lists and no take holds is what a killed take left behind.
struct TakenCopy {
    std::string name;
    platform::HeldFile held;
    SetCopyWay way;  // the way that made it
};

// Copies `source` into `folder` under a name of its own for the take's second: "<seconds>.als",
// or "<seconds>-1.als", "<seconds>-2.als", ... when a take of the same second holds that name
// already, the ways tried in order until one works (Copy through `copy`). The copy is on disk
// when this returns. Answers it, or the last way's error text (no file is left behind then).
Result<TakenCopy> copy_to_unique_name(const std::filesystem::path& source,
                                      const std::filesystem::path& folder, uint64_t seconds,
                                      const FileCopy& copy,
                                      const std::vector<SetCopyWay>& ways = {SetCopyWay::Copy});

// Whether the name is one copy_to_unique_name gives.
bool is_copy_name(const std::string& name);

// A copy of `source` in a new temporary file beside `target`, written to disk and carrying
// `target`'s permissions when it exists, ready to be renamed over it. The system's error text on
// failure (no file is left behind then).
Result<std::filesystem::path> stage_copy_beside(const std::filesystem::path& source,
                                                const std::filesystem::path& target, const FileCopy& copy);

// Removes a staged file that will not be used; failures are of no interest.
void discard_staged(const std::filesystem::path& staged);

}  // namespace tavrine::snapshots
