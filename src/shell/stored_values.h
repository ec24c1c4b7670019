#pragma once
// The checks of values the page hands over whole to be stored: a chat's messages, a thread
// message's role, the studio profile and the device menu. Each answers the sentence the value is
// refused with, or nullptr when it may be stored (command_args.h, ValueCheck).

#include "core/json_fwd.h"

namespace tavrine::shell {

// The roles the page files in a project's thread.
inline constexpr const char* thread_roles[] = {"user", "assistant"};
inline constexpr const char* unknown_role_text = "Tavrine Studio does not know this kind of chat message.";
inline constexpr const char* not_a_profile_text = "This is not a studio profile Tavrine Studio can save.";
inline constexpr const char* not_a_device_menu_text = "This is not a device menu Tavrine Studio can save.";

// One of thread_roles.
const char* thread_role_refusal(const json& role);
// Each message's text within the chat message bound, and the whole within the chat record bound.
const char* chat_messages_refusal(const json& messages);
// An object, or null (which the next start reads as no profile yet: a first run).
const char* profile_refusal(const json& profile);
// A list.
const char* device_menu_refusal(const json& devices);

}  // namespace tavrine::shell
