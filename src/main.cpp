/*
 * Hands the arguments to the command line with a console-opening callback; the live browser's
 * opener is built only when that runs.
 */
#include "cli/commands/main.hpp"
#include "console/console.hpp"
#include "live/browser/live_pane.hpp"

int main(int argc, char** argv) {
    return brevanta::cli::main(argc, argv, [](brevanta::cli::app& a, const brevanta::support::contextRef& ctx) {
        return brevanta::console::openConsole(a, ctx, brevanta::live::browserOpener(brevanta::live::serviceReads()));
    });
}
