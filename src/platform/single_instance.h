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

struct ClaimOutcome {
    // Set when this start is the running instance; it listens as long as the claim lives.
    std::unique_ptr<InstanceClaim> claim;
    // True when another instance runs and has been handed this start's command line.
    bool handed_over = false;
};

// Claims the instance named `name` for this user, or hands `self` to the instance that holds it.
// `on_second_start` is called on a listener thread of its own for every later start; only
// processes of the same user are heard. `folder` overrides where the claim lives (tests).
Result<ClaimOutcome> claim_single_instance(const std::string& name, const SecondStart& self,
                                           std::function<void(SecondStart)> on_second_start,
                                           const std::filesystem::path& folder = {});

// The per-user folder of the claim: $XDG_RUNTIME_DIR/<name>, else /tmp/<name>-<uid>.
std::filesystem::path instance_folder(const std::string& name);

}  // namespace tavrine::platform
