/*
 * Runs one of the program's commands inside a tui task and returns its output as a message.
 * runCommand prepares the arguments and its own copy of the app before the task exists, so the
 * task needs no reference to the caller's objects. When the task runs, resultBody joins what both
 * buffers caught.
 */
#include "console/console_runner.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "cli/commands/main.hpp"
#include "console/console.hpp"
#include "support/duration.hpp"
#include "support/stream.hpp"
#include "tui/message.hpp"

namespace brevanta::console {
namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos) return {};
    // A non-blank character was found above, so the second search cannot fail.
    return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

}  // namespace

std::string resultBody(std::string_view output, std::string_view errors, int code) {
    std::string body(trimmed(output));
    if (const auto errorText = trimmed(errors); !errorText.empty()) {
        if (!body.empty()) body += "\n\n";
        body += errorText;
    }
    // The code appears only if both streams were blank; a success without output gives an empty
    // body.
    if (code != 0 && body.empty()) body = fmt::format("Command exited with code {}", code);
    return body;
}

std::vector<std::string> commonArgs(const cli::app& a) {
    return {"--profile", a.profile, "--timeout", support::formatDuration(a.timeout), "--output", "table"};
}

tui::command runCommand(const cli::app& a, std::shared_ptr<const cli::verifiedWorkspace> workspace, int consoleWidth,
                        support::contextRef ctx, std::vector<std::string> arguments) {
    for (auto& argument : commonArgs(a)) arguments.push_back(std::move(argument));
    if (a.ascii) arguments.emplace_back("--ascii");
    if (a.wide) arguments.emplace_back("--wide");
    if (a.debug) arguments.emplace_back("--debug");

    cli::app copy = a;
    copy.workspace = std::move(workspace);
    copy.terminal = false;
    // Matches the wrap width of the result pane, so that a table laid out for this width isn't
    // broken by wrapping.
    copy.width = std::max(consoleWidth - 6, 1);
    copy.commandStarted = false;

    return tui::task([copy = std::move(copy), ctx = std::move(ctx), arguments = std::move(arguments)]() mutable -> tui::message {
        auto out = std::make_shared<support::bufferStream>();
        auto err = std::make_shared<support::bufferStream>();
        copy.out = out;
        copy.err = err;
        const int code = cli::run(copy, ctx, arguments);
        std::string body = resultBody(out->text(), err->text(), code);
        // The workspace is read from the copy after the run, so the message carries whatever the
        // copy holds by then.
        return consoleResult{copy.workspace, std::move(body)};
    });
}

}  // namespace brevanta::console
