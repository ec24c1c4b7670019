#pragma once
// What a start does once it has made its single-instance claim: go on to the window, or end.
// The window opens only where this start holds the claim.

#include <string>

#include "core/result.h"
#include "platform/single_instance.h"

namespace tavrine::shell {

enum class AfterClaim {
    // Go on to the window: this start holds the claim.
    OpenWindow,
    // End with status 0: the running instance has this start's command line.
    EndHandedOver,
    // End as a failed start-up: an instance holds the claim but did not take this start's
    // command line. A second window beside it would be two programs writing the same files.
    EndUnanswered,
    // End as a failed start-up: no claim could be made. A window without it could run beside
    // another on the same data.
    EndUnguarded,
};

struct ClaimVerdict {
    AfterClaim next;
    // A line for the error output; empty when there is nothing to say.
    std::string message;
};

// The verdict on a claim. A claim that failed outright (no lock, and no running instance
// answered) ends the start and says why; a first instance that cannot hear later starts opens
// the window and says why it will not hear them.
ClaimVerdict after_claim(const Result<platform::ClaimOutcome>& claim);

}  // namespace tavrine::shell
