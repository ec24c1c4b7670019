// The credential store on Linux: the desktop's Secret Service through libsecret. The secret goes
// to the user's keyring; a missing or locked keyring is an error, never a fallback to a file.

#include <libsecret/secret.h>

#include <memory>

#include "platform/credential_store.h"

namespace tavrine::platform {
namespace {

// Our own schema: items are found by exactly these two attributes.
const SecretSchema* credential_schema() {
    static const SecretSchema schema = {
        "app.tavrine-studio.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

struct ErrorDeleter {
    void operator()(GError* failure) const { g_error_free(failure); }
};
using OwnedError = std::unique_ptr<GError, ErrorDeleter>;

struct SecretDeleter {
    // Wipes the secret's memory before freeing it.
    void operator()(gchar* secret) const { secret_password_free(secret); }
};
using OwnedSecret = std::unique_ptr<gchar, SecretDeleter>;

Error store_failure(GError* raw) {
    OwnedError failure(raw);
    const char* text = failure && failure->message ? failure->message : "unknown error";
    return error(std::string("Platform secure storage failure: ") + text);
}

class SecretServiceStore final : public CredentialStore {
public:
    Result<std::optional<std::string>> read(const CredentialKey& key) override {
        GError* failure = nullptr;
        OwnedSecret secret(secret_password_lookup_sync(credential_schema(), nullptr, &failure, "service",
                                                       key.service.c_str(), "user", key.user.c_str(),
                                                       nullptr));
        if (failure) return store_failure(failure);
        if (!secret) return std::optional<std::string>{};
        return std::optional<std::string>{std::string(secret.get())};
    }

    Status write(const CredentialKey& key, std::string_view secret) override {
        const std::string text(secret);
        const std::string label = key.user + "." + key.service;
        GError* failure = nullptr;
        const gboolean stored = secret_password_store_sync(
            credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), nullptr, &failure,
            "service", key.service.c_str(), "user", key.user.c_str(), nullptr);
        if (failure || !stored) return store_failure(failure);
        return {};
    }

    Status remove(const CredentialKey& key) override {
        GError* failure = nullptr;
        // Answers false without an error when there was nothing to remove.
        secret_password_clear_sync(credential_schema(), nullptr, &failure, "service", key.service.c_str(),
                                   "user", key.user.c_str(), nullptr);
        if (failure) return store_failure(failure);
        return {};
    }
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() {
    return std::make_unique<SecretServiceStore>();
}

}  // namespace tavrine::platform
