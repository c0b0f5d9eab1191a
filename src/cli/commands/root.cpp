/*
 * Builds the command tree around one app, validates the global options and decides what the bare
 * command does. Building the tree writes the option defaults into the app; the pre-run step then
 * settles format and colour, which the bare command relies on when it reads the resolved format.
 * Table output leads to the console or the welcome screen, other formats to the help text.
 */
#include "cli/commands/root.hpp"

#include <chrono>
#include <optional>
#include <regex>

#include "cli/app/errors.hpp"
#include "cli/auth/workspace.hpp"
#include "cli/commands/account.hpp"
#include "cli/commands/auth.hpp"
#include "cli/commands/catalogue.hpp"
#include "cli/commands/completion.hpp"
#include "cli/commands/data_commands.hpp"
#include "cli/commands/help_command.hpp"
#include "cli/commands/version.hpp"
#include "cli/commands/welcome.hpp"

namespace brevanta::cli {
namespace {

using namespace std::chrono_literals;

// One leading letter or digit plus up to 47 more characters makes the 48 of the error message. The
// static keeps the pattern from being compiled on each call.
const std::regex& profilePattern() {
    static const std::regex pattern("^[a-zA-Z0-9][a-zA-Z0-9_-]{0,47}$");
    return pattern;
}

// The bare command for scripts (json or tsv output): the help, but only for a
// credential whose workspace may be used.
support::status rootHelpForWorkspace(app& a, const invocation& call) {
    if (auto required = requireWorkspace(a, call.ctx()); !required) return required;
    return a.out->write(call.help());
}

// The format an --output text names, compared exactly.
std::optional<outputFormat> formatNamed(std::string_view text) {
    if (text == "table") return outputFormat::table;
    if (text == "json") return outputFormat::json;
    if (text == "tsv") return outputFormat::tsv;
    return std::nullopt;
}

support::status rootCommand(app& a, const invocation& call) {
    if (a.resolvedFormat == outputFormat::table) {
        // The console opens without a workspace check here; the check below guards only the
        // welcome screen.
        if (a.openConsole) return a.openConsole(a, call.ctx());
        if (auto verified = requireWorkspace(a, call.ctx()); !verified) return verified;
        return welcome(a);
    }
    return rootHelpForWorkspace(a, call);
}

}  // namespace

support::status validateOptions(app& a) {
    // An empty format means that none was given: a terminal gets a table, a pipe gets JSON. The
    // rules below need the resolved format, so this comes first.
    if (a.format.empty()) a.format = a.terminal ? "table" : "json";
    const std::optional<outputFormat> named = formatNamed(a.format);
    if (!named) return std::unexpected(invalid("--output must be table, json, or tsv"));
    a.resolvedFormat = *named;
    if (a.ascii && a.resolvedFormat != outputFormat::table) return std::unexpected(invalid("--ascii requires table output"));
    if (a.wide && a.resolvedFormat == outputFormat::json) {
        return std::unexpected(invalid("--wide requires table or tsv output"));
    }
    if (!std::regex_match(a.profile, profilePattern())) {
        return std::unexpected(
            invalid("--profile must use 1–48 letters, digits, underscores, or hyphens and start with a letter or digit"));
    }
    // Both ends are allowed, so exactly 1s and exactly 60s pass.
    if (a.timeout < 1s || a.timeout > 60s) return std::unexpected(invalid("--timeout must be between 1s and 60s"));
    // Any non-empty NO_COLOR turns colour off, whatever its value.
    a.color = a.terminal && !a.ascii && a.getenv("NO_COLOR").empty() && a.getenv("TERM") != "dumb";
    a.colors = support::colorDepthFor(a.getenv("COLORTERM"), a.getenv("TERM"));
    return {};
}

// The handlers hold the app by reference, so it must outlive the returned tree.
commandTree root(app& a) {
    commandTree tree(
        "brevanta", "Read Brevanta fixtures, odds, and workspace data", a.out,
        [&a](const invocation& call) { return rootCommand(a, call); },
        [&a] {
            // Set before validation, so it is true even when the options are then refused.
            a.commandStarted = true;
            return validateOptions(a);
        });
    commandNode top = tree.root();
    // Like the options' defaults: a copy that runs another line reads its format anew.
    a.resolvedFormat = outputFormat::unresolved;
    // The default is empty rather than "table", so that validateOptions can choose by whether the
    // output is a terminal.
    top.stringOption("-o,--output", a.format, "", "Output format: table, json, or tsv")
        .stringOption("--profile", a.profile, "default", "Credential profile")
        .durationOption("--timeout", a.timeout, 25s, "API request deadline (1s–60s)")
        .flagOption("--wide", a.wide, "Include additional columns")
        .flagOption("--ascii", a.ascii, "Use ASCII table borders")
        .flagOption("--debug", a.debug, "Show HTTP status, elapsed time, and request ID on stderr");
    tree.optionValues("--output", {"table", "json", "tsv"});

    authCommand(top, a);
    accountCommand(top, a);
    catalogueCommand(top, a);
    addDataCommands(top, a);
    addVersionCommand(top, a);
    addHelpCommand(top, a);
    addCompletionCommand(top, a);
    return tree;
}

}  // namespace brevanta::cli
