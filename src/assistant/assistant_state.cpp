#include "assistant/assistant_state.h"

#include "assistant/agent_process.h"

namespace app_lib {

Assistant::Assistant() = default;
// Out of line so that AgentProcess is complete where the record is destroyed.
Assistant::~Assistant() = default;

}  // namespace app_lib
