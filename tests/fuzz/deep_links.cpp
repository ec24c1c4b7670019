// Deep links from a command line and from the internal event: any arguments and any payload,
// never a crash; a link taken has the program's scheme in lower case and is in its normal form.
#include "shell/deep_links.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/json_text.h"
#include "fuzz/fuzz_input.h"

namespace {

class CountingEmitter : public tavrine::EventEmitter {
public:
    void emit(const std::string& name, const tavrine::json& payload) override {
        FUZZ_CHECK(name == "deep-link" && payload.is_string());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    // The bytes as a command line: arguments end at NUL bytes.
    std::vector<std::string> argv{"/usr/bin/tavrine-studio"};
    std::string argument;
    for (char c : text) {
        if (c == '\0') {
            argv.push_back(argument);
            argument.clear();
        } else {
            argument += c;
        }
    }
    argv.push_back(argument);
    auto link = tavrine::shell::deep_link_of_command_line(argv, {"tavrine-studio"});
    if (link) {
        FUZZ_CHECK(link->rfind("tavrine-studio:", 0) == 0);
        FUZZ_CHECK(tavrine::shell::normalised_url(*link) == link);
    }

    if (auto normal = tavrine::shell::normalised_url(text))
        FUZZ_CHECK(tavrine::shell::normalised_url(*normal) == normal);

    if (auto payload = tavrine::parse_json_text(text)) {
        CountingEmitter events;
        tavrine::shell::forward_deep_links(*payload, events);
    }
    return 0;
}
