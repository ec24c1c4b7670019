#include "shell/app_context.h"

namespace tavrine::shell {

std::string configured_identifier() {
    auto config = parse_json_text(app_config_text());
    return config && config->is_object() ? config->value("identifier", "") : "";
}

std::string configured_version() {
    auto config = parse_json_text(app_config_text());
    return config && config->is_object() ? config->value("version", "") : "";
}

}  // namespace tavrine::shell
