#include "shell/instance_start.h"

namespace tavrine::shell {

ClaimVerdict after_claim(const Result<platform::ClaimOutcome>& claim) {
    if (!claim.ok())
        return {AfterClaim::EndUnguarded,
                "Tavrine Studio cannot start without its single-instance guard: " + claim.error()};
    switch (claim->role) {
        case platform::InstanceRole::HandedOver: return {AfterClaim::EndHandedOver, ""};
        case platform::InstanceRole::Unanswered:
            return {AfterClaim::EndUnanswered,
                    "Tavrine Studio is already running but did not answer: " + claim->problem};
        case platform::InstanceRole::First: break;
    }
    if (claim->problem.empty()) return {AfterClaim::OpenWindow, ""};
    return {AfterClaim::OpenWindow, "Tavrine Studio will not hear later starts: " + claim->problem};
}

}  // namespace tavrine::shell
