#pragma once
// File copies of the snapshots subsystem. Every copy goes through the copy the services hold (the
// kernel's file copy), never through byte streams of our own.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.h"
#include "platform/folder_listing.h"
#include "snapshots/snapshots.h"
#include "storage/data_folder.h"

namespace tavrine::snapshots {

// A copy a take made, held (platform::HeldFile) until the take has recorded it: a copy no index
// lists and no take holds is what a killed take left behind.
struct TakenCopy {
    std::string name;
    platform::HeldFile held;
    SetCopyWay way;  // the way that made it
};

// Copies `source` into `folder`, a project folder of `data`'s store, under a name of its own for
// the take's second: "<seconds>.als", or "<seconds>-1.als", "<seconds>-2.als", ... when a take of
// the same second holds that name already, the ways tried in order until one works (Copy through
// `copy`). The copy is on disk when this returns. Answers it, or the last way's error text; the
// file a failed copy made is removed through `data` under the folder's index lock (the caller may
// hold that lock already; no other), which leaves it once a removal from the computer has begun.
Result<TakenCopy> copy_to_unique_name(const storage::DataFolder& data, const std::filesystem::path& source,
                                      const std::filesystem::path& folder, uint64_t seconds,
                                      const FileCopy& copy,
                                      const std::vector<SetCopyWay>& ways = {SetCopyWay::Copy});

// Whether the name is one copy_to_unique_name gives.
bool is_copy_name(const std::string& name);

// The file whose contents the set path stands for: a link is replaced at what it points to, so
// the producer's link stays a link.
std::filesystem::path replacement_target(const std::filesystem::path& set);

// A copy staged beside a set, held (platform::HeldFile) until it has replaced the set or been
// discarded: a staged copy that no restore holds is what a killed restore left behind.
struct StagedCopy {
    std::filesystem::path path;
    platform::HeldFile held;
};

// A copy of `source` in a new temporary file beside `target` (".<target's name>.restore-" and six
// letters and digits), written to disk and carrying `target`'s permissions when it exists, ready
// to be renamed over it. The system's error text on failure (no file is left behind then).
Result<StagedCopy> stage_copy_beside(const std::filesystem::path& source, const std::filesystem::path& target,
                                     const FileCopy& copy);

// Removes a staged file that will not be used (beside the set, outside the data folder); failures
// are of no interest.
void discard_staged(const std::filesystem::path& staged);

// Whether the listed entry of `folder` is a regular file (never a link or a folder: those in the
// producer's folders are not ours to judge), told by the listing or else by the file system.
bool lists_a_file(const std::filesystem::path& folder, const platform::FolderEntry& entry);

// Removes the copies that restores of `target` killed on the way left beside it, outside the data
// folder: regular files of stage_copy_beside's names that no restore still running holds;
// failures are of no interest.
void remove_killed_restores(const std::filesystem::path& target);

}  // namespace tavrine::snapshots
