// The program's own agent options: the account's session and the backend's chat function.
#include "assistant/assistant.h"

namespace tavrine::assistant {

AgentOptions program_agent_options(account::Account& account, const engine::NamedKit& kit,
                                   const engine::InstalledEngine& engine,
                                   const engine::EngineFolders& folders, const storage::AppLog& log,
                                   const storage::DataFolder& data) {
    AgentOptions options = engine_agent_options(kit, engine, folders, log, data);
    options.access_token = [&account] { return account.refresh_session(); };
    options.chat_url = account.backend().url + "/functions/v1/chat";
    return options;
}

}  // namespace tavrine::assistant
