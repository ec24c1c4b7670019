/*
 * Builds a permission table from JSON. It answers whether an operation, window and kind of content
 * pass the table, and whether a URL falls in the opener's scope.
 */
#include "shell/permissions.h"

#include "core/json_text.h"

namespace tavrine::shell {

namespace {

// "scheme:*" and "scheme://*" patterns: a prefix followed by anything.
bool matches(const std::string& pattern, const std::string& url) {
    // Only a trailing '*' is a wildcard: "mailto:*" matches any URL starting "mailto:", and any
    // other pattern must equal the URL exactly.
    if (!pattern.empty() && pattern.back() == '*')
        return url.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == url;
}

}  // namespace

Result<Permissions> Permissions::from_json(const json& table) {
    if (!table.is_object() || !table.contains("permissions") || !table["permissions"].is_array())
        return error("The permission table has no list of permissions.");
    Permissions permissions;
    // Entries that are not strings are skipped rather than refused; only a missing or non-array
    // list fails the table.
    for (const auto& entry : table["permissions"])
        if (entry.is_string()) permissions.operations_.insert(entry.get<std::string>());
    for (const auto& entry : table.value("windows", json::array()))
        if (entry.is_string()) permissions.windows_.insert(entry.get<std::string>());
    // Without this key local_only_ stays true, so content that is not local is refused.
    if (auto local_only = table.find("local_content_only"); local_only != table.end()) {
        if (!local_only->is_boolean()) return error("The permission table's local-content rule is not true or false.");
        permissions.local_only_ = local_only->get<bool>();
    }
    for (const auto& entry : table.value("opener_scope", json::array()))
        if (entry.is_string()) permissions.opener_scope_.push_back(entry.get<std::string>());
    return permissions;
}

bool Permissions::allows(const std::string& operation, const std::string& window_label, bool local_content) const {
    // Both the window and the operation must be listed; an empty window list refuses every call.
    if (local_only_ && !local_content) return false;
    return windows_.count(window_label) > 0 && operations_.count(operation) > 0;
}

bool Permissions::opener_allows(const std::string& url) const {
    for (const auto& pattern : opener_scope_)
        if (matches(pattern, url)) return true;
    return false;
}

std::string refused_operation_text(const std::string& operation) {
    return "The page may not call " + operation + ".";
}

}  // namespace tavrine::shell
