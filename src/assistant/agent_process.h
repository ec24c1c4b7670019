#pragma once
// The running agent process as the assistant holds it. Filled in by the agent's own code.

namespace app_lib {

struct AgentProcess {};

}  // namespace app_lib
