/*
 * Registers a version command that puts the build version into both a JSON document with a schema
 * name and a one-line fact view, and hands both to render.
 */
#include "cli/commands/version.hpp"

#include "cli/app/build_settings.hpp"
#include "cli/output/render.hpp"

namespace brevanta::cli {

void addVersionCommand(commandNode parent, app& a) {
    parent.command("version", "Show the CLI build version", [&a](const invocation&) {
        const std::string version(build::version);
        const auto document = support::json::node::record({{"schema", "brevanta.cli.version.v1"}, {"version", version}});
        return render(a, document, factView("Brevanta CLI", {{"Version", version}}));
    });
}

}  // namespace brevanta::cli
