#pragma once
// One running instance per user and data folder. The first start holds the claim and listens; a
// later start hands its command line and working folder to it and ends once the running program
// says it has taken them.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

namespace tavrine::platform {

struct SecondStart {
    std::vector<std::string> argv;  // the second start's command line, the program's path first
    std::string working_folder;
};

// What the running program says of a second start it was given. Any thread may call it, at any
// time; only the first call counts, and only while the second start still waits for it.
class SecondStartReply {
public:
    virtual ~SecondStartReply() = default;
    // The program has done what the start asked (its window raised, its link handed on): the
    // second start ends as handed over.
    virtual void taken() = 0;
    // The program is ending and will show nothing more: the second start waits for the claim to
    // be free and runs as the first instance.
    virtual void ending() = 0;
};

// Called on a thread of the connection's own for every later start; only processes of the same
// user are heard. Calls of different starts may overlap.
using SecondStartHandler = std::function<void(SecondStart, std::shared_ptr<SecondStartReply>)>;

class InstanceClaim {
public:
    virtual ~InstanceClaim() = default;
};

// What a start found when it made its claim.
enum class InstanceRole {
    // This start holds the claim: it is the running instance.
    First,
    // Another instance runs and said it took this start's command line.
    HandedOver,
    // Another instance holds the claim, or listens, but did not say in time that it took this
    // start's command line (or, ending, did not end in time): a link the command line carries may
    // be lost.
    Unanswered,
};

struct ClaimOutcome {
    InstanceRole role = InstanceRole::First;
    // Set with First: the claim, held as long as it lives; it also listens unless `problem` says
    // why it cannot.
    std::unique_ptr<InstanceClaim> claim;
    // Why the first instance cannot hear later starts, or why the running one did not answer
    // (with the time this start waited for it).
    std::string problem;
    // With HandedOver: what the running program says of itself (its ClaimPlaces::about_self);
    // empty when it said nothing.
    std::string about;
};

// Where a claim lives, and how long its two sides wait for each other.
struct ClaimPlaces {
    // The per-user folder of the claim; instance_folder(name) when empty. Made, with its parents,
    // owner-only.
    std::filesystem::path folder;
    // The data folder the program guards (an absolute path), or nothing. A start that holds the
    // claim holds a second one keyed to this folder's path, which every start of this user meets
    // whatever its runtime folder, its other folders or the path's length: two programs never
    // run on the same data. Nothing is made in or beside the folder.
    std::filesystem::path data_folder;
    // How long the running instance gives one caller, from its connection to the program taking
    // its command line; the second start waits a second longer for the answer.
    std::chrono::milliseconds take_limit{10'000};
    // What the running instance tells each later start it took, about itself (the shell's words
    // for its settings; never a secret: any process of this user may ask), at most
    // max_about_bytes (platform/second_start_message.h).
    std::string about_self;
};

// Claims the instance named `name` for this user, or hands `self` to the instance that holds it.
// The claim is made in `places`' folder when it is a folder of this user (not a link to one), and
// for its data folder: a start that finds either held hands itself over there. A start that takes
// the claim keeps it even when it cannot listen, so no later start takes it beside it. When a
// claim's lock cannot be had for a reason other than another holder, a running instance that still
// listens there is handed `self` all the same (HandedOver, or Unanswered when it does not take it).
// Fails when no place could hold the claim and no running instance is known: the error says why.
//
// The running instance reads a caller's command line within a whole deadline, however slowly the
// caller writes, and serves callers side by side, so no caller holds up another. A caller's message
// that is not a command line (platform/second_start_message.h) is dropped unanswered, and nothing
// a caller sends or the handler throws ends the program. It answers only once
// `on_second_start`'s reply says the program took the start, within `take_limit`. A start told
// that the running program is ending waits for its claim (up to a minute) and takes it, or is
// handed to the start that took it first; a start whose holder ends during the hand-over takes the
// claim as well. Both sides speak only to processes of this user.
Result<ClaimOutcome> claim_single_instance(const std::string& name, const SecondStart& self,
                                           SecondStartHandler on_second_start,
                                           const ClaimPlaces& places = {});

// The per-user folder of the claim: $XDG_RUNTIME_DIR/<name>, else /tmp/<name>-<uid>.
std::filesystem::path instance_folder(const std::string& name);

}  // namespace tavrine::platform
