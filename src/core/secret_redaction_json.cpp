/*
 * Builds a redacted copy of a JSON value by walking it recursively: each string goes through
 * redact_secrets with the known secrets, arrays and objects are rebuilt item by item, and numbers,
 * booleans and null come back as they are. An object member whose key names a credential is
 * replaced whole by the mark, unless it holds null, a boolean or an empty list or object.
 */
#include "core/secret_redaction_json.h"

#include "core/json_text.h"
#include "core/secret_redaction.h"

namespace tavrine {

json redact_secrets_in_json(const json& value, const std::vector<std::string>& known) {
    if (value.is_string()) return redact_secrets(value.get_ref<const std::string&>(), known);
    if (value.is_array()) {
        json list = json::array();
        for (const json& item : value) list.push_back(redact_secrets_in_json(item, known));
        return list;
    }
    if (!value.is_object()) return value;
    json object = json::object();
    for (const auto& [key, member] : value.items()) {
        // {"refresh_token": "…"} is one credential, though neither text alone looks like one;
        // {"password": ["…", "…"]} and {"secrets": {…}} hold nothing else either.
        const bool credential = names_credential(key) && !member.is_null() && !member.is_boolean() &&
                                !(member.is_structured() && member.empty());
        // Keys are redacted as well; if two keys redact to the same text, the member assigned last
        // stays.
        object[redact_secrets(key, known)] =
            credential ? json(std::string(redaction_mark)) : redact_secrets_in_json(member, known);
    }
    return object;
}

}  // namespace tavrine
