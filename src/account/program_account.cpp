#include "account/account.h"

namespace tavrine::account {

Account& program_account() {
    // The program's SESSION lives in this one account. Built once (thread-safe static
    // initialisation) and never destroyed: the process ends with _exit, so no thread can find it
    // gone. Its lock is the innermost of the program (see account.h).
    static platform::CredentialStore* const STORE = platform::make_system_credential_store().release();
    static Account* const ACCOUNT = new Account(AccountOptions{backend_settings_from_env(), STORE});
    return *ACCOUNT;
}

}  // namespace tavrine::account
