#include "assistant/assistant_state.h"

#include "assistant/agent_process.h"

namespace tavrine::assistant {

Assistant::Assistant() = default;
// Out of line so that AgentProcess is complete where the record is destroyed.
Assistant::~Assistant() = default;

}  // namespace tavrine::assistant
