#pragma once
// The sentences of the snapshot commands that tell the producer what to do in Live, in this
// system's words and with Live's keys on it (Ctrl, not Cmd). Every command that names a key of
// Live takes its sentence from here.

namespace tavrine::snapshots {

// A restore or a jump while Live has the set open: Live would keep the old version in memory and
// write it over the restored file at its next save.
inline constexpr const char* live_holds_set_text =
    "Live still has this set open, so it would keep the old version in memory and overwrite the restore on "
    "the next save. Close the set in Live first (Ctrl+W, without saving), then restore.";

// Save & snapshot with a saved set open: the program cannot make Live save here, and the
// automatic snapshot copies a set once it has been saved.
inline constexpr const char* save_in_live_text =
    "Tavrine cannot save the set for you on this system. Save it in Live (Ctrl+S): the automatic snapshot "
    "copies it within two minutes.";

}  // namespace tavrine::snapshots
