#include "cli/commands/main.hpp"
#include "console/console.hpp"

int main(int argc, char** argv) {
    return brevanta::cli::main(argc, argv, [](brevanta::cli::app& a, const brevanta::support::contextRef& ctx) {
        return brevanta::console::openConsole(a, ctx);
    });
}
