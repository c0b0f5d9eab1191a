/*
 * Runs whole command lines through a test app and checks the exit code, both output streams and
 * the settings left on the app. A line passes through option parsing, then help, then validation,
 * and only then starts a command, so several tests pin which stage answers first. Exit codes
 * separate the outcomes: 0 for success, 2 for a usage error, 6 when help cannot be written.
 * Console state and environment are set on the app before the run, because format and colour are
 * worked out from them during it.
 */
#include <gtest/gtest.h>

#include "cli/auth/workspace.hpp"
#include "harness/test_app.hpp"

namespace brevanta::cli {
namespace {

using testing::testApp;

// Column widths follow the longest cell plus one space on either side: Version has 7 characters,
// so its border is 9 dashes long.
const char* const versionBox =
    "Brevanta CLI\n"
    "\n"
    "╭─────────┬───────╮\n"
    "│ Field   │ Value │\n"
    "├─────────┼───────┤\n"
    "│ Version │ 0.1.0 │\n"
    "╰─────────┴───────╯\n";

TEST(CommandLine, VersionTableIsTheBoxedFieldValueTable) {
    testApp t;
    // The format has to be named here, since a test app is not a console and would print JSON by
    // default.
    const auto r = t.run({"version", "-o", "table"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, versionBox);
    EXPECT_EQ(r.err, "");
}

TEST(CommandLine, VersionInEachFormat) {
    struct formatCase {
        std::vector<std::string> arguments;
        std::string out;
    };
    // Options count the same before and after the command word, and the short one takes its value
    // as the next word, joined on, or after an equals sign. The row with --wide=false passes
    // although the output is JSON, because the flag is then off; a bare --wide with JSON is a
    // usage error. TSV has no title line, unlike the table.
    const std::vector<formatCase> cases = {
        {{"version"}, "{\"schema\":\"brevanta.cli.version.v1\",\"version\":\"0.1.0\"}\n"},
        {{"version", "-o", "json"}, "{\"schema\":\"brevanta.cli.version.v1\",\"version\":\"0.1.0\"}\n"},
        {{"-ojson", "version"}, "{\"schema\":\"brevanta.cli.version.v1\",\"version\":\"0.1.0\"}\n"},
        {{"--output=tsv", "version"}, "Field\tValue\nVersion\t0.1.0\n"},
        {{"-o=tsv", "version"}, "Field\tValue\nVersion\t0.1.0\n"},
        {{"version", "-o=json"}, "{\"schema\":\"brevanta.cli.version.v1\",\"version\":\"0.1.0\"}\n"},
        // An explicit empty format is the default one, and takes no word after it.
        {{"--output=", "version"}, "{\"schema\":\"brevanta.cli.version.v1\",\"version\":\"0.1.0\"}\n"},
        {{"-o=", "version"}, "{\"schema\":\"brevanta.cli.version.v1\",\"version\":\"0.1.0\"}\n"},
        {{"version", "--wide=false"}, "{\"schema\":\"brevanta.cli.version.v1\",\"version\":\"0.1.0\"}\n"},
        {{"version", "--output", "tsv", "--wide"}, "Field\tValue\nVersion\t0.1.0\n"},
        {{"version", "-o", "table", "--ascii"},
         "Brevanta CLI\n\n+---------+-------+\n| Field   | Value |\n+---------+-------+\n| Version | 0.1.0 "
         "|\n+---------+-------+\n"},
    };
    for (const auto& c : cases) {
        // A new app for each row keeps captured output and parsed options from one line out of the
        // next.
        testApp t;
        const auto r = t.run(c.arguments);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.arguments.front();
        EXPECT_EQ(r.err, "");
    }
}

TEST(CommandLine, UsageErrorsLeaveCodeTwoAndOneLine) {
    struct usageCase {
        std::vector<std::string> arguments;
        std::string message;  // empty: only the exit code and the single line are checked
    };
    // Limits are tested one step outside: 999ms and 61s around the 1s to 60s range, 49 characters
    // for a profile of at most 48. Format names are matched by case, so TSV is refused. A stray
    // word is reported against the command reached so far, which is why the word before version
    // names brevanta and the one after it names brevanta version. An unknown flag is named without
    // its value, as --bogus=1 shows.
    const std::vector<usageCase> cases = {
        {{"version", "-o", "TSV"}, "--output must be table, json, or tsv"},
        {{"version", "--wide"}, "--wide requires table or tsv output"},
        {{"version", "--ascii"}, "--ascii requires table output"},
        {{"version", "--ascii", "-o", "tsv"}, "--ascii requires table output"},
        {{"version", "--timeout", "0s"}, "--timeout must be between 1s and 60s"},
        {{"version", "--timeout", "999ms"}, "--timeout must be between 1s and 60s"},
        {{"version", "--timeout", "61s"}, "--timeout must be between 1s and 60s"},
        {{"version", "--profile", std::string(49, 'a')},
         "--profile must use 1–48 letters, digits, underscores, or hyphens and start with a letter or digit"},
        {{"version", "--profile", "_x"},
         "--profile must use 1–48 letters, digits, underscores, or hyphens and start with a letter or digit"},
        {{"version", "--profile=-x"},
         "--profile must use 1–48 letters, digits, underscores, or hyphens and start with a letter or digit"},
        {{"version", "--profile", ""},
         "--profile must use 1–48 letters, digits, underscores, or hyphens and start with a letter or digit"},
        // "--name=" is an explicit empty value: it never takes the next word.
        {{"version", "--profile="},
         "--profile must use 1–48 letters, digits, underscores, or hyphens and start with a letter or digit"},
        {{"--profile=", "version"},
         "--profile must use 1–48 letters, digits, underscores, or hyphens and start with a letter or digit"},
        {{"version", "--profile=", "x"}, "brevanta version takes no positional arguments. See --help"},
        {{"version", "-o=", "--wide"}, "--wide requires table or tsv output"},
        {{"version", "-o=yaml"}, "--output must be table, json, or tsv"},
        {{"version", "--timeout=", "-o", "json"}, "--timeout: invalid duration \"\""},
        {{"version", "--wide="}, "--wide needs true or false after \"=\""},
        {{"version", "-h="}, "-h needs true or false after \"=\""},
        {{"version", "--wide=maybe"}, ""},
        {{"version", "extra"}, "brevanta version takes no positional arguments. See --help"},
        {{"extra"}, "brevanta takes no positional arguments. See --help"},
        {{"extra", "version"}, "brevanta takes no positional arguments. See --help"},
        {{"version", "--bogus"}, "unknown flag: --bogus"},
        {{"--bogus=1", "version"}, "unknown flag: --bogus"},
        {{"version", "--timeout", "soon"}, ""},
        {{"version", "--timeout"}, ""},
        {{"version", "-o"}, ""},
        {{"completion", "bash", "extra"}, "brevanta completion bash takes no positional arguments. See --help"},
        {{"help", "nothing"}, ""},
    };
    for (const auto& c : cases) {
        testApp t;
        const auto r = t.run(c.arguments);
        SCOPED_TRACE(c.arguments.back());
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        // An empty stream has to be ruled out first. With size 0, size() - 1 wraps round to npos,
        // which is also what find returns when there is no newline, so the next check would pass
        // on no output at all. With text present, it proves that the first newline is the last
        // character, hence exactly one line.
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        if (!c.message.empty()) {
            EXPECT_EQ(r.err, c.message + "\n");
        }
    }
}

TEST(CommandLine, AcceptedBoundaries) {
    // These are the inner edges of the ranges refused above: exactly 1s and 60s, the latter also
    // written as 1m, and a profile of exactly 48 characters. Underscores and hyphens are accepted
    // after the first character.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"version", "--timeout", "1s"},
             {"version", "--timeout", "60s"},
             {"version", "--timeout=1m"},
             {"version", "--timeout", "1500ms"},
             {"version", "--profile", std::string(48, 'a')},
             {"version", "--profile", "work_2-b"},
             {"version", "-o", "tsv", "--wide"},
         }) {
        testApp t;
        const auto r = t.run(arguments);
        EXPECT_EQ(r.code, 0) << arguments.back() << ": " << r.err;
    }
}

TEST(CommandLine, TimeoutAndProfileReachTheApp) {
    testApp t;
    // Global options are given before the command word here, and still have to end up on the app
    // as parsed values: 1m is stored as 60 seconds.
    ASSERT_EQ(t.run({"--timeout", "1m", "--profile", "work", "version"}).code, 0);
    EXPECT_EQ(t.a.timeout, std::chrono::seconds(60));
    EXPECT_EQ(t.a.profile, "work");
    EXPECT_TRUE(t.a.commandStarted);
    EXPECT_EQ(t.a.format, "json");  // not a console
}

TEST(CommandLine, TheFormatIsReadOnceForEachLine) {
    struct formatCase {
        std::vector<std::string> arguments;
        bool terminal;
        outputFormat resolved;
    };
    // With no option the format depends on the console: table on one, JSON elsewhere. A named
    // format wins over that in both directions. The last two rows stay unresolved for different
    // reasons, the first because TSV is refused, the second because help answers before the valid
    // json is looked at.
    const std::vector<formatCase> cases = {
        {{"version"}, false, outputFormat::json},
        {{"version"}, true, outputFormat::table},
        {{"-o", "tsv", "version"}, true, outputFormat::tsv},
        {{"version", "--output=json"}, true, outputFormat::json},
        // Refused or never read: nothing is resolved.
        {{"version", "-o", "TSV"}, false, outputFormat::unresolved},
        {{"version", "-o", "json", "--help"}, false, outputFormat::unresolved},
    };
    for (const auto& c : cases) {
        testApp t;
        t.a.terminal = c.terminal;
        // The exit code is left unchecked because the rows mix accepted and refused lines.
        t.run(c.arguments);
        EXPECT_EQ(t.a.resolvedFormat, c.resolved) << c.arguments.back();
    }
    // A later line on the same app starts unresolved again, as its options start from their defaults.
    testApp t;
    // The first line leaves tsv resolved. The second fails in the parser before a format is read,
    // so a value left over from the first would show up in the last check.
    ASSERT_EQ(t.run({"version", "-o", "tsv"}).code, 0);
    EXPECT_EQ(t.run({"version", "--no-such-flag"}).code, 2);
    EXPECT_EQ(t.a.resolvedFormat, outputFormat::unresolved);
}

TEST(CommandLine, HelpComesBeforeValidation) {
    testApp t;
    // The format yaml would end in exit code 2 by itself. Code 0 with an empty error stream shows
    // that help is answered before option values are judged, and commandStarted shows that the
    // command behind it was not entered.
    const auto r = t.run({"version", "-o", "yaml", "--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Show the CLI build version"), std::string::npos);
    EXPECT_NE(r.out.find("Usage:\n  brevanta version [flags]"), std::string::npos);
    EXPECT_NE(r.out.find("Global Flags:"), std::string::npos);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(t.a.commandStarted);
}

TEST(CommandLine, GroupsPrintTheirHelpForAnyFurtherWords) {
    // A group has no action of its own, so unknown words after it bring up its help with code 0,
    // not a usage error. That holds even when a real subcommand follows the unknown word, as with
    // nonsense bash.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"completion"}, {"completion", "nonsense"}, {"completion", "nonsense", "bash"}, {"completion", "-h"}}) {
        testApp t;
        const auto r = t.run(arguments);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("Generate the autocompletion script for the specified shell"), std::string::npos);
        EXPECT_NE(r.out.find("Available Commands:\n  bash"), std::string::npos);
    }
}

TEST(CommandLine, RootHelpListsCommandsAlphabeticallyWithTheParserCommands) {
    testApp t;
    const auto r = t.run({"--help"});
    EXPECT_EQ(r.code, 0);
    // The two leading spaces and the trailing one match an entry in the command list, not the same
    // word inside a sentence of the help text.
    const auto completion = r.out.find("  completion ");
    const auto help = r.out.find("  help ");
    const auto version = r.out.find("  version ");
    ASSERT_NE(completion, std::string::npos);
    EXPECT_LT(completion, help);
    EXPECT_LT(help, version);
    EXPECT_NE(r.out.find("Help about any command"), std::string::npos);
    EXPECT_NE(r.out.find("--timeout duration"), std::string::npos);
    EXPECT_NE(r.out.find("(default 25s)"), std::string::npos);
}

TEST(CommandLine, HelpCommandShowsAnyCommandsHelp) {
    testApp t;
    const auto r = t.run({"help", "completion", "zsh"});
    EXPECT_EQ(r.code, 0);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: the help of the nested command has to come first, with nothing printed ahead of it.
    EXPECT_EQ(r.out.rfind("Generate the autocompletion script for zsh", 0), 0U) << r.out;
}

TEST(CommandLine, BareCommandPrintsTheRootHelp) {
    testApp t;
    // For scripts the help needs a usable workspace; one already verified will do.
    t.a.workspace = std::make_shared<const verifiedWorkspace>(verifiedWorkspace{.name = "Acme"});
    const auto r = t.run({});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("Read Brevanta fixtures, odds, and workspace data\n", 0), 0U);
}

TEST(CommandLine, ColourNeedsAConsoleAndNoOptOut) {
    struct colourCase {
        std::vector<std::string> arguments;
        std::map<std::string, std::string> env;
        bool color;
    };
    // NO_COLOR switches colour off when it has a value, while an empty one counts as not set. A
    // missing TERM does not prevent colour, but dumb does, and so does --ascii.
    const std::vector<colourCase> cases = {
        {{"version"}, {}, true},
        {{"version"}, {{"NO_COLOR", "1"}}, false},
        {{"version"}, {{"TERM", "dumb"}}, false},
        {{"version"}, {{"TERM", "xterm-256color"}, {"NO_COLOR", ""}}, true},
        {{"version", "--ascii"}, {}, false},
    };
    for (const auto& c : cases) {
        testApp t;
        t.a.terminal = true;
        t.env = c.env;
        const auto r = t.run(c.arguments);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(t.a.format, "table");
        EXPECT_EQ(t.a.color, c.color);
        // Comparing the two truth values checks both directions: the escape sequence must be there
        // when colour is on and absent when it is off.
        EXPECT_EQ(r.out.find("\x1b[1;36m") != std::string::npos, c.color);
    }
}

TEST(CommandLine, ColourDepthComesFromTheEnvironment) {
    struct depthCase {
        std::map<std::string, std::string> env;
        support::colorDepth depth;
    };
    // COLORTERM is looked at before TERM: the first row has a 256-colour TERM and still gets true
    // colour. With neither variable giving more, the depth falls back to 16 colours, even when
    // TERM is not set.
    const std::vector<depthCase> cases = {
        {{{"COLORTERM", "truecolor"}, {"TERM", "xterm-256color"}}, support::colorDepth::trueColor},
        {{{"COLORTERM", "24bit"}}, support::colorDepth::trueColor},
        {{{"TERM", "xterm-256color"}}, support::colorDepth::palette256},
        {{{"TERM", "xterm"}}, support::colorDepth::basic16},
        {{}, support::colorDepth::basic16},
    };
    for (const auto& c : cases) {
        testApp t;
        t.a.terminal = true;
        t.env = c.env;
        ASSERT_EQ(t.run({"version"}).code, 0);
        EXPECT_EQ(t.a.colors, c.depth);
    }
}

TEST(CommandLine, UnsafeArgumentTextNeverReachesTheTerminalRaw) {
    testApp t;
    // Three routes for hostile text are tried. The profile and the stray word are refused with
    // messages that do not repeat them, so nothing of the input can leak. An unknown flag is named
    // in its message, so there the escape byte has to be removed and the invalid byte ff replaced
    // by the three bytes of the replacement character.
    const auto r = t.run({"version", "--profile", "\x1b[31mred\n\xff"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    testApp u;
    const auto word = u.run({"\x1b]0;title\x07", "version"});
    EXPECT_EQ(word.code, 2);
    EXPECT_EQ(word.err, "brevanta takes no positional arguments. See --help\n");
    testApp v;
    const auto flag = v.run({"--\x1b[2Jx\xff", "version"});
    EXPECT_EQ(flag.code, 2);
    EXPECT_EQ(flag.err.find('\x1b'), std::string::npos);
    EXPECT_NE(flag.err.find("\xef\xbf\xbd"), std::string::npos);  // U+FFFD
}

TEST(CommandLine, HelpThatCannotBeWrittenIsAFailureNotAUsageError) {
    // Help is printed along several paths: the flag on the root and on a command, a bare group, a
    // group with an unknown word, and the help command. Each has to notice the failed write and
    // report it as code 6, not pass it off as success or as a mistake in the arguments.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"version", "--help"}, {"fixtures"}, {"fixtures", "anything"}, {"help", "version"}}) {
        testApp t;
        t.a.out = std::make_shared<support::failingStream>();
        const auto r = t.run(arguments);
        EXPECT_EQ(r.code, 6) << arguments.back();
        EXPECT_EQ(r.err, "write failed: stream is closed\n") << arguments.back();
    }
    testApp t;
    // The complaint goes to the error stream, so a closed standard output does not change its
    // code.
    t.a.out = std::make_shared<support::failingStream>();
    EXPECT_EQ(t.run({"version", "--bogus"}).code, 2) << "the parser's complaints stay usage errors";
}

TEST(CommandLine, ClosedStandardErrorKeepsTheExitCode) {
    testApp t;
    // The complaint about the bad format cannot be delivered here. The failed write must not
    // replace the code 2 that a script would test for.
    t.a.err = std::make_shared<support::failingStream>();
    EXPECT_EQ(cli::run(t.a, support::backgroundContext(), {"version", "-o", "bad"}), 2);
}

}  // namespace
}  // namespace brevanta::cli
