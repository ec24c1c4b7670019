#pragma once
// One running instance per user. The first start holds the claim and listens; a later start
// hands its command line and working folder to it and ends.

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
    // Another instance holds the claim, or listens, but did not say within a few seconds that it
    // took this start's command line: a link the command line carries may be lost.
    Unanswered,
};

struct ClaimOutcome {
    InstanceRole role = InstanceRole::First;
    // Set with First: the claim, held as long as it lives; it also listens unless `problem` says
    // why it cannot.
    std::unique_ptr<InstanceClaim> claim;
    // Why the first instance cannot hear later starts, or why the running one did not answer.
    std::string problem;
};

// Claims the instance named `name` for this user, or hands `self` to the instance that holds it.
// `on_second_start` is called on a listener thread of its own for every later start; only
// processes of the same user are heard. A start that takes the claim keeps it even when it
// cannot listen, so no later start takes it beside it. When the claim's lock cannot be had for a
// reason other than another holder, a running instance that still listens is handed `self` all
// the same (HandedOver, or Unanswered when it does not take it); otherwise the error says why no
// claim was made and no other instance is known. The claim's folder must be a folder of this user,
// not a link to one. `folder` overrides where the claim lives (tests).
Result<ClaimOutcome> claim_single_instance(const std::string& name, const SecondStart& self,
                                           std::function<void(SecondStart)> on_second_start,
                                           const std::filesystem::path& folder = {});

// The per-user folder of the claim: $XDG_RUNTIME_DIR/<name>, else /tmp/<name>-<uid>.
std::filesystem::path instance_folder(const std::string& name);

}  // namespace tavrine::platform
