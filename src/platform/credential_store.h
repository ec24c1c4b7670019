#pragma once
// The operating system's credential store: small secrets kept for the user, never in a plain file.
//
// An entry is addressed by a service and a user name. Reading an absent entry is not an error;
// every other failure of the store answers the store's own error text. Implementations may be
// called from any thread; the program adds no serialisation of its own.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavrine::platform {

struct CredentialKey {
    std::string service;
    std::string user;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The entry's secret, or nothing when there is no such entry.
    virtual Result<std::optional<std::string>> read(const CredentialKey& key) = 0;
    // Creates the entry or replaces its secret.
    virtual Status write(const CredentialKey& key, std::string_view secret) = 0;
    // Removes the entry; an absent entry counts as removed.
    virtual Status remove(const CredentialKey& key) = 0;
};

// The desktop's store (the Secret Service on Linux). Failures read
// "Platform secure storage failure: " followed by the system's description.
std::unique_ptr<CredentialStore> make_system_credential_store();

}  // namespace tavrine::platform
