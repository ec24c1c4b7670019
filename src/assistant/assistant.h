#pragma once
// The assistant's agent: the separate process (the engine's agent.py under `uv run`) that answers
// the producer's chat, the messages the page sends it, stopping it, and undoing its last change
// in Live. Through this header the rest of the program also sees the Assistant state object
// (assistant_state.h) and the saved chats and project threads (history.h).
//
// The agent starts with the first message that finds none running (usually the page's warm-up),
// with the access token as its API key. Its output reaches the page as "assistant" events (see
// agent_relay.h). It runs until it exits, until Assistant::stop_agent ends it (Stop, sign-out, account
// deletion, removal), or until a "context" message finds its program files changed; the
// program's own exit leaves it alone.
//
// Thread-safety: the commands are safe from any thread. They take the Assistant's locks in the
// order agent, code_stamp, token_sent_at, and ask for an access token before taking them, so a
// start that waits for the backend holds up neither chat_stop, Assistant::stop_agent nor
// undo_last_turn. A message still waiting for its token when one of the stops comes is dropped
// (the command answers null) and starts no agent.

#include <filesystem>
#include <optional>
#include <string>

#include "account/account.h"
#include "assistant/agent_options.h"
#include "assistant/assistant_state.h"
#include "assistant/history.h"
#include "core/events.h"
#include "core/json_fwd.h"
#include "core/result.h"
#include "live/live.h"

namespace tavrine::assistant {

// The program's own options: the account's access token and the backend's chat function on top
// of engine_agent_options(kit, engine, folders, log, data). The start-up makes them once; the
// account must outlive them.
AgentOptions program_agent_options(account::Account& account, const engine::NamedKit& kit,
                                   const engine::InstalledEngine& engine,
                                   const engine::EngineFolders& folders, const storage::AppLog& log,
                                   const storage::DataFolder& data);

// --- Commands of the page. Each answers null (success) or the sentence of Assistant::send_to_agent. ------

// Marks the assistant busy and counts a turn (both stay so when the send fails), then sends
// {"text", "type": "user"} with Assistant::send_to_agent. A message overtaken by a stop clears
// `busy` again: its turn never reached the agent.
Status chat_send(EventEmitter& events, Assistant& assistant, const std::string& text,
                 const AgentOptions& options);
// {"type": "reset"}: the agent drops its conversation.
Status chat_reset(EventEmitter& events, Assistant& assistant, const AgentOptions& options);
// {"type": "ping"}: starts the agent ahead of the first message.
Status chat_warmup(EventEmitter& events, Assistant& assistant, const AgentOptions& options);
// The page's object (or null) as a "context" message. The one message that restarts a running
// agent whose program files changed since its start. Any value other than an object or null is
// refused with invalid_context_text, and nothing is written.
Status chat_context(EventEmitter& events, Assistant& assistant, const json& context,
                    const AgentOptions& options);

// Asks a running agent to stop (Assistant::ask_to_stop, which also drops every message still
// waiting for its token). When the write fails, or no agent runs, Assistant::stop_agent at once;
// when the assistant is busy, Assistant::stop_agent after options.stop_grace unless the answer ended or a
// new message was sent meanwhile (that delayed check runs on a detached thread and uses the
// Assistant then, which therefore outlives it). Never fails.
void chat_stop(Assistant& assistant, const AgentOptions& options);

// Asks Live to undo the assistant's latest change group: {"exact", "undone"}, or "Live did not
// answer. Is it open with Tavrine selected?", Live's own refusal text, or "Live refused the
// undo.". When Live undid something, a running agent is told {"type": "undone"} (a failed write
// is ignored); no agent is ever started here.
Result<json> undo_last_turn(Assistant& assistant, const live::LiveRequestOptions& live);

// --- For the rest of the program: Assistant::stop_agent ends the agent (sign-out, deletion, removal).

// The later last-write time of "agent.py" and "APP_PROMPT.md" in engine_dir/tavrine/assistant
// (links followed; a file that cannot be read is skipped); nothing when neither can be read.
std::optional<std::filesystem::file_time_type> agent_code_stamp(const std::filesystem::path& engine_dir);

}  // namespace tavrine::assistant
