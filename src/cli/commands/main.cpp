#include "cli/commands/main.hpp"

#include "cli/api/error_output.hpp"
#include "cli/auth/key_prompt.hpp"
#include "cli/commands/root.hpp"
#include "platform/interrupt.hpp"
#include "platform/standard_streams.hpp"

namespace brevanta::cli {

int run(app& a, const support::contextRef& ctx, const std::vector<std::string>& arguments) {
    commandTree tree = root(a);
    const support::status outcome = tree.execute(ctx, arguments);
    if (outcome) return exit_code::success;

    // The parser's complaints are usage errors already (the command tree makes them so);
    // anything else, a failed write of help included, keeps its own exit code.
    const support::error& failure = outcome.error();
    if (!writeError(a, failure)) (void)a.err->write("brevanta: could not write diagnostics\n");
    return exitCode(failure);
}

int main(int argc, char** argv, std::function<support::status(app&, const support::contextRef&)> openConsole) {
    auto registration = platform::interruptRegistration::install();
    app a = newApp(platform::standardInput(), platform::standardOutput(), platform::standardError());
    a.readKey = promptForKey;
    a.openConsole = std::move(openConsole);
    if (!registration) {
        (void)writeError(a, registration.error());
        return exit_code::failure;
    }
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int code = run(a, registration->ctx(), arguments);
    registration->release();
    return code;
}

}  // namespace brevanta::cli
