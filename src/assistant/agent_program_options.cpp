// The program's own agent options: the account's session and the backend's chat function.
#include "account/account.h"
#include "assistant/assistant.h"

namespace tavrine::assistant {

AgentOptions program_agent_options() {
    AgentOptions options = engine_agent_options();
    options.access_token = [] { return account::program_account().refresh_session(); };
    options.chat_url = account::backend_settings_from_env().url + "/functions/v1/chat";
    return options;
}

}  // namespace tavrine::assistant
