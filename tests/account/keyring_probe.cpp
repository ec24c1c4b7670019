// One step against the real credential store, run as its own process:
//   keyring_probe store <token> | has | read | delete
// Prints the answer on standard output; a failure's text goes to standard error with status 1.

#include <iostream>
#include <string>

#include "account/account.h"
#include "core/json_text.h"
#include "support/account_peer.h"

int main(int argc, char** argv) {
    const std::string step = argc > 1 ? argv[1] : "";
    // The store alone is probed; no step reaches the backend.
    auto program_account =
        tavrine::account::make_program_account(tavrine::account::built_in_backend_settings());
    auto& account = *program_account;
    if (step == "store" && argc > 2) {
        auto stored = account.store_session(argv[2]);
        if (!stored.ok()) {
            std::cerr << stored.error() << "\n";
            return 1;
        }
        return 0;
    }
    if (step == "has") {
        std::cout << (account.has_account() ? "true" : "false");
        return 0;
    }
    if (step == "read") {
        std::cout << tavrine::account::AccountTestPeer::stored_refresh_token(account).value_or("<none>");
        return 0;
    }
    if (step == "delete") {
        auto removed = tavrine::platform::make_system_credential_store()->remove(
            {"app.tavrine-studio.studio", "supabase-refresh-token"});
        if (!removed.ok()) {
            std::cerr << removed.error() << "\n";
            return 1;
        }
        return 0;
    }
    std::cerr << "usage: keyring_probe store <token> | has | read | delete\n";
    return 2;
}
