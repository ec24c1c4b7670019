// The argument checker of every command in the table: any JSON the page may send is either
// accepted, with every required key readable as its kind, or refused with a sentence; never a
// crash or an exception.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json_text.h"
#include "fuzz/fuzz_input.h"
#include "shell/command_table.h"

using tavrine::shell::ArgKind;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto arguments = tavrine::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!arguments) return 0;
    for (const auto& command : tavrine::shell::command_table()) {
        auto args = tavrine::shell::read_args(command.name, command.args, *arguments);
        if (!args.ok()) {
            FUZZ_CHECK(!args.error().empty());
            continue;
        }
        for (const auto& spec : command.args) {
            switch (spec.kind) {
                case ArgKind::Text: (void)args.value().text(spec.key); break;
                case ArgKind::Boolean: (void)args.value().boolean(spec.key); break;
                case ArgKind::Json: (void)args.value().value(spec.key); break;
                case ArgKind::TextOrNull: (void)args.value().optional_text(spec.key); break;
                case ArgKind::JsonOrNull: break;
            }
        }
    }
    return 0;
}
