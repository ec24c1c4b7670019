#include "assistant/agent_options.h"

#include "engine/engine.h"

namespace tavrine::assistant {

AgentOptions engine_agent_options(const engine::NamedKit& kit) {
    AgentOptions options;
    options.engine_dir = [kit] { return engine::kit_dir(kit); };
    options.engine_paths = [] { return engine::engine_paths(); };
    options.uv_program = [] { return engine::find_uv(); };
    return options;
}

}  // namespace tavrine::assistant
