/*
 * Fills AgentOptions for the engine. The folder, installed paths and uv location are worked out by
 * lambdas at each call, over copies of the kit, engine, data folder and home folder. The folders
 * and log are copied, and access_token and chat_url stay empty.
 */
#include "assistant/agent_options.h"

#include "engine/engine.h"

namespace tavrine::assistant {

AgentOptions engine_agent_options(const engine::NamedKit& kit, const engine::InstalledEngine& engine,
                                  const engine::EngineFolders& folders, const storage::AppLog& log,
                                  const storage::DataFolder& data) {
    AgentOptions options;
    options.engine_dir = [kit, engine, data, home = folders.home] {
        return engine::kit_dir(engine, kit, data, home);
    };
    options.engine_paths = [engine] { return engine.paths(); };
    options.uv_program = [home = folders.home] { return engine::find_uv(home); };
    options.folders = folders;
    options.log = log;
    return options;
}

}  // namespace tavrine::assistant
