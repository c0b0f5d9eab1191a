// The program's command tree: command words with their descriptions, options bound
// to fields, help, and the order of work for one command line (find the command,
// parse options, help, groups, positional arguments, pre-run step, handler).
// The command-line parser itself stays inside command_tree.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/context.hpp"
#include "support/duration.hpp"
#include "support/error.hpp"
#include "support/stream.hpp"

namespace brevanta::cli {

class commandTree;
struct commandData;

// What a handler receives when its command runs.
class invocation {
public:
    invocation(const commandTree& tree, const commandData& command, support::contextRef ctx, std::vector<std::string> arguments);

    const support::contextRef& ctx() const noexcept { return ctx_; }
    // Whether the option (by its long form, e.g. "--limit") was given on the command line.
    bool given(std::string_view option) const;
    // Positional arguments, for the few commands that take them.
    const std::vector<std::string>& arguments() const noexcept { return arguments_; }
    // The help text of the command that runs.
    std::string help() const;
    const commandTree& tree() const noexcept { return tree_; }

private:
    const commandTree& tree_;
    const commandData& command_;
    support::contextRef ctx_;
    std::vector<std::string> arguments_;
};

using commandHandler = std::function<support::status(const invocation&)>;

// A handle to one command while the tree is being built.
class commandNode {
public:
    commandNode(commandTree& tree, commandData& data) : tree_(&tree), data_(&data) {}

    // A command without a handler: any use prints its help.
    commandNode group(std::string_view name, std::string_view description);
    commandNode command(std::string_view name, std::string_view description, commandHandler handler);

    // `names` lists the short and long forms, e.g. "-o,--output" or "--limit". Each
    // option writes its default into the target at once; parsed values overwrite it.
    commandNode& stringOption(std::string_view names, std::string& target, std::string defaultValue, std::string_view help);
    commandNode& integerOption(std::string_view names, std::int64_t& target, std::int64_t defaultValue, std::string_view help);
    commandNode& flagOption(std::string_view names, bool& target, std::string_view help);
    commandNode& durationOption(std::string_view names, support::duration& target, support::duration defaultValue,
                                std::string_view help);
    // Repeatable; with `splitCommas`, "a,b" gives two values.
    commandNode& stringsOption(std::string_view names, std::vector<std::string>& target, bool splitCommas, std::string_view help);

    commandNode& examples(std::string text);
    // Lets the command take positional arguments; `usage` is shown in help, e.g. "[command]".
    commandNode& acceptsArguments(std::string usage);

    std::string path() const;

private:
    commandTree* tree_;
    commandData* data_;
};

// A read-only description of the tree, for help topics and completion scripts.
struct optionInfo {
    std::string shortName;  // "-o" or empty
    std::string longName;   // "--output"
    std::string typeName;   // "string", "int", "duration", "strings"; empty for flags
    std::string help;
    std::string defaultText;
    std::vector<std::string> values;  // known values, for completion
};

struct commandInfo {
    std::string name;
    std::string path;
    std::string description;
    bool runnable = false;
    std::vector<optionInfo> options;  // the command's own options
    std::vector<commandInfo> children;
};

class commandTree {
public:
    // Help goes to `helpOut`; `preRun` runs before every handler, after the option
    // and argument checks.
    commandTree(std::string name, std::string description, std::shared_ptr<support::outputStream> helpOut,
                commandHandler rootHandler, std::function<support::status()> preRun);
    commandTree(commandTree&&) noexcept;
    commandTree& operator=(commandTree&&) noexcept;
    ~commandTree();

    commandNode root();
    // Known values of an option, listed by completion scripts.
    void optionValues(std::string_view longName, std::vector<std::string> values);

    support::status execute(const support::contextRef& ctx, const std::vector<std::string>& arguments);

    std::string help(const commandData& command) const;
    // The command named by the words (e.g. {"fixtures", "list"}); nullptr when none.
    const commandData* find(const std::vector<std::string>& words) const;
    commandInfo describe() const;

    struct state;

private:
    friend class commandNode;
    friend class invocation;
    std::unique_ptr<state> state_;
};

}  // namespace brevanta::cli
