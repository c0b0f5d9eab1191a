/*
 * Generates the completion scripts through the CLI itself and tries them out, mostly in the shells
 * they are written for. A script is captured from the app's output, written to a temporary file,
 * and loaded by a child shell whose printed candidates are compared. Bash and fish are asked for
 * completions, zsh and fish check the syntax, and the PowerShell script is examined as text. The
 * shells used must therefore be installed where the tests run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "harness/test_app.hpp"

namespace brevanta::cli {
namespace {

using testing::testApp;

std::string script(const std::string& shell) {
    testApp t;
    const auto r = t.run({"completion", shell});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
}

// Runs a shell command line and returns what it printed.
std::string capture(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    // A pipe that cannot be opened gives an empty string, which fails the callers' comparisons.
    // Only standard output is read, so commands that need error text redirect it themselves.
    if (pipe == nullptr) return output;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    ::pclose(pipe);
    return output;
}

std::filesystem::path writeTemp(const std::string& name, const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a shell opens it. The process ID in the name keeps parallel test processes
    // apart.
    std::ofstream(path) << text;
    return path;
}

TEST(Completion, BashCompletesCommandsOptionsAndValuesFromTheTree) {
    const auto path = writeTemp("brevanta-completion.bash", script("bash"));
    struct completionCase {
        std::string words;
        int current;
        std::string expected;
    };
    const std::vector<completionCase> cases = {
        {"brevanta ver", 1, "version"},          {"brevanta comp", 1, "completion"},
        {"brevanta -o ", 2, "table json tsv"},   {"brevanta --output t", 2, "table tsv"},
        {"brevanta completion z", 2, "zsh"},     {"brevanta --profile work completion f", 4, "fish"},
        {"brevanta version --as", 2, "--ascii"},
    };
    for (const auto& c : cases) {
        // Bash's completion variables are filled by hand. A trailing space means a new, still
        // empty word: "brevanta -o " becomes three words, the last one empty, and index 2 points
        // at it.
        const std::string command = "bash -c 'source " + path.string() + "; COMP_WORDS=(" + c.words +
                                    (c.words.back() == ' ' ? "\"\"" : "") + "); COMP_CWORD=" + std::to_string(c.current) +
                                    "; _brevanta; echo \"${COMPREPLY[*]}\"'";
        EXPECT_EQ(capture(command), c.expected + "\n") << c.words;
    }
    std::filesystem::remove(path);
}

TEST(Completion, ZshAndFishScriptsParse) {
    for (const auto& [shell, check] :
         std::vector<std::pair<std::string, std::string>>{{"zsh", "zsh -n "}, {"fish", "fish -n "}}) {
        const auto path = writeTemp("brevanta-completion." + shell, script(shell));
        // The -n option makes the shell parse the script without running it; a missing shell also
        // gives a nonzero status and fails.
        EXPECT_EQ(std::system((check + path.string() + " 2>&1").c_str()), 0) << shell;
        std::filesystem::remove(path);
    }
}

TEST(Completion, FishCompletesSubcommandsOfThePathTyped) {
    const auto path = writeTemp("brevanta-completion.fish", script("fish"));
    // Fish prints a candidate and its description separated by a tab, so cut keeps the first
    // field. Turning newlines into spaces leaves the trailing space in the expected text.
    EXPECT_EQ(capture("fish -c 'source " + path.string() +
                      "; complete -C \"brevanta completion \"' 2>&1 | cut -f1 | sort | tr '\\n' ' '"),
              "bash fish powershell zsh ");
    EXPECT_EQ(capture("fish -c 'source " + path.string() + "; complete -C \"brevanta completion bash --h\"' 2>&1 | cut -f1"),
              "--help\n");
    std::filesystem::remove(path);
}

TEST(Completion, PowerShellScriptListsEveryCommandPath) {
    const std::string text = script("powershell");
    for (const std::string path : {"'brevanta'", "'brevanta completion'", "'brevanta completion zsh'", "'brevanta version'"}) {
        // The indentation and the opening of the array tie the match to a table entry, so the path
        // appearing elsewhere does not count.
        EXPECT_NE(text.find("        " + path + " = @("), std::string::npos) << path;
    }
    EXPECT_NE(text.find("Register-ArgumentCompleter -Native -CommandName 'brevanta'"), std::string::npos);
}

}  // namespace
}  // namespace brevanta::cli
