#include "assistant/agent_options.h"

#include "engine/engine.h"

namespace tavrine::assistant {

AgentOptions engine_agent_options(const engine::NamedKit& kit, const Folders& folders,
                                  const storage::DataFolder& data) {
    AgentOptions options;
    options.engine_dir = [kit, data, home = folders.home] { return engine::kit_dir(kit, data, home); };
    options.engine_paths = [] { return engine::engine_paths(); };
    options.uv_program = [home = folders.home] { return engine::find_uv(home); };
    options.folders = folders;
    return options;
}

}  // namespace tavrine::assistant
