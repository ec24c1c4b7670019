/*
 * Builds the application context by parsing the permission table compiled into the program and
 * bundling it with the configuration, asset table and bridge script. run_context_thread does this
 * on a thread with an 8 MiB stack and turns a thread that cannot start, or an exception, into a
 * start-up error.
 */
#include "shell/app_context.h"

#include <memory>

#include "core/json_text.h"
#include "platform/thread.h"

namespace tavrine::shell {

namespace {

constexpr size_t context_thread_stack = 8 * 1024 * 1024;

}  // namespace

Result<AppContext> build_context(const CompiledConfig& config, const std::vector<EmbeddedAsset>& assets) {
    auto table = parse_json_text(permissions_text());
    if (!table) return error("The permission table cannot be read.");
    Permissions permissions = TRY(Permissions::from_json(*table));
    return AppContext{config, std::move(permissions), AssetTable(assets), bridge_script_text()};
}

Result<AppContext> run_context_thread(const CompiledConfig& config,
                                      const std::vector<EmbeddedAsset>& assets) {
    // Stays empty when build_context throws, and that empty pointer is what the second check below
    // reports.
    std::unique_ptr<Result<AppContext>> result;
    Status ran = platform::run_with_stack(context_thread_stack, [&] {
        try {
            result = std::make_unique<Result<AppContext>>(build_context(config, assets));
        } catch (...) {
            result.reset();
        }
    });
    if (!ran.ok()) return error("unable to create thread with 8MiB stack: " + ran.error());
    if (!result) return error("The generated context failed during creation.");
    return std::move(*result);
}

}  // namespace tavrine::shell
