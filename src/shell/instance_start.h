#pragma once
// What a start does once it has made its single-instance claim: go on to the window, or end.
// The window opens only where no other instance is known to run.

#include <string>

#include "core/result.h"
#include "platform/single_instance.h"

namespace tavrine::shell {

enum class AfterClaim {
    // Go on to the window: this start holds the claim, or no other instance is known to run.
    OpenWindow,
    // End with status 0: the running instance has this start's command line.
    EndHandedOver,
    // End as a failed start-up: an instance holds the claim but did not take this start's
    // command line. A second window beside it would be two programs writing the same files.
    EndUnanswered,
};

struct ClaimVerdict {
    AfterClaim next;
    // A line for the error output; empty when there is nothing to say.
    std::string message;
};

// The verdict on a claim. A claim that failed outright (no lock, and no running instance
// answered) still opens the window, as the only instance there is, and says why it runs without
// the guard; so does a first instance that cannot hear later starts.
ClaimVerdict after_claim(const Result<platform::ClaimOutcome>& claim);

}  // namespace tavrine::shell
