#include "shell/external_address.h"

#include "platform/opener.h"
#include "shell/deep_links.h"

namespace tavrine::shell {

bool is_openable_address(const std::string& url) {
    auto normal = normalised_url(url);
    if (!normal) return false;
    const std::string scheme = normal->substr(0, normal->find(':'));
    const std::string rest = normal->substr(scheme.size() + 1);
    if (scheme == "http" || scheme == "https") return rest.rfind("//", 0) == 0 && rest.size() > 2;
    if (scheme == "mailto" || scheme == "tel") return !rest.empty();
    return false;
}

Status open_external_address(const std::string& url) {
    if (!is_openable_address(url)) return error(refused_address_text);
    return platform::open_url(*normalised_url(url));
}

}  // namespace tavrine::shell
