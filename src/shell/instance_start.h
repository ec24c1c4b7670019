#pragma once
// What a start does once it has made its single-instance claim: go on to the window, or end.
// The window opens only where this start holds the claim.

#include <cstdint>
#include <string>
#include <string_view>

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
    // A line for this start's terminal; empty when there is nothing to say.
    std::string message;
};

// What a running program tells the later starts it takes of itself: the settings a producer may
// mean to change with a new start (the backend's address, Live's port), as a JSON object. Never
// the backend's key: any process of this user may ask.
std::string settings_about(std::string_view backend_url, std::uint16_t live_port);

// The verdict on a claim. A claim that failed outright (no lock, and no running instance
// answered) ends the start and says why; a first instance that cannot hear later starts opens
// the window and says why it will not hear them. A start handed over says that the window already
// open was raised, and, when `own_about` (this start's settings_about) differs from what that
// window said of itself, which of this start's settings were not applied.
ClaimVerdict after_claim(const Result<platform::ClaimOutcome>& claim, std::string_view own_about = {});

}  // namespace tavrine::shell
