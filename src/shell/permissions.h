#pragma once
// The page's permission table: which of the shell's own operations the page may call. The
// program's commands are outside it and always open to the page.

#include <set>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "core/result.h"

namespace tavrine::shell {

class Permissions {
public:
    static Result<Permissions> from_json(const json& table);

    // True only for a listed operation, called from a listed window showing the page's own content.
    bool allows(const std::string& operation, const std::string& window_label, bool local_content) const;
    // Every operation the table lists, whatever the window or content.
    const std::set<std::string>& operations() const { return operations_; }
    // The URL opener's scope ("mailto:*", "https://*", ...).
    bool opener_allows(const std::string& url) const;

private:
    std::set<std::string> operations_;
    std::set<std::string> windows_;
    bool local_only_ = true;
    std::vector<std::string> opener_scope_;
};

// The refusal of an operation the table does not grant.
std::string refused_operation_text(const std::string& operation);

}  // namespace tavrine::shell
