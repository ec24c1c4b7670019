#pragma once
// Starting the agent process, for send_to_agent.

#include <filesystem>
#include <string>
#include <vector>

#include "assistant/agent_options.h"
#include "assistant/assistant_state.h"
#include "core/events.h"
#include "core/result.h"

namespace tavrine::assistant {

// uv run --directory <engine>/base --with anthropic --with "mcp>=1.9,<2" python
// <engine>/tavrine/assistant/agent.py, with the uv program first.
std::vector<std::string> agent_command_line(const std::filesystem::path& uv,
                                            const std::filesystem::path& engine_dir);

// Gets an access token, counts the start in `generation`, starts the agent with its two reader
// threads and stores it in the slot (releasing an exited predecessor without ending anything),
// then marks the token handed over and takes the code stamp. On failure the slot, token time and
// code stamp are as they were (`generation` stays counted once the token was had).
// The caller holds agent_lock, code_stamp_lock and token_sent_at_lock.
Status start_agent(EventEmitter& events, assistant::Assistant& assistant, const AgentOptions& options);

}  // namespace tavrine::assistant
