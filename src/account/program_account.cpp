/*
 * Builds the program's Account over the system credential store, which the Account then owns and
 * points its options' store at.
 */
#include "account/account.h"

namespace tavrine::account {

std::unique_ptr<Account> make_program_account(const BackendSettings& backend, platform::HttpOptions http) {
    auto store = platform::make_system_credential_store();
    AccountOptions options{backend, nullptr};
    options.http = std::move(http);
    return std::make_unique<Account>(std::move(options), std::move(store));
}

}  // namespace tavrine::account
