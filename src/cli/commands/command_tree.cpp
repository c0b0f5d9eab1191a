/*
 * Builds the command line on CLI11 and keeps a parallel tree of commandData for handlers, help
 * texts and option descriptions. Registration fills both trees and binds options to the caller's
 * variables, which must outlive the tree. In a run, readLine rewrites the words and finds the
 * command the user named, CLI11 parses the result and writes the bound variables, and execute
 * sorts the leftover words before it prints help or calls preRun and the handler. Help and
 * describe read only the commandData side, so an option added to CLI11 alone would work but stay
 * undocumented.
 */
#include "cli/commands/command_tree.hpp"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>

#include "cli/app/errors.hpp"

namespace brevanta::cli {

// One command in the parallel tree. Its address must not change after configure, because CLI11
// writes to helpRequested and children point back through parent; that is why children are held by
// unique_ptr and not by value in the vector.
struct commandData {
    // Not owned: the root's parser belongs to the tree's state, a subcommand's to its parent
    // parser.
    CLI::App* cli = nullptr;
    commandData* parent = nullptr;
    std::string name;
    std::string description;
    std::string examples;
    std::string argumentsUsage;
    // Empty for a pure group, for which execute prints the help.
    commandHandler handler;
    bool acceptsArguments = false;
    bool helpRequested = false;
    std::vector<std::unique_ptr<commandData>> children;
    std::vector<optionInfo> options;

    // Joins the names from the root down: "login" under "auth" under a root "app" gives "app auth
    // login".
    std::string path() const { return parent == nullptr ? name : parent->path() + " " + name; }

    // Matches the whole name only, with no abbreviations; null when there is no such child.
    const commandData* child(std::string_view word) const {
        for (const auto& c : children) {
            if (c->name == word) return c.get();
        }
        return nullptr;
    }

    // The option by long or short form, looked up here and in the ancestors whose
    // options this command inherits.
    const optionInfo* option(std::string_view form) const {
        // The search starts at the command itself, so its own option wins over an ancestor's of
        // the same name.
        for (const commandData* c = this; c != nullptr; c = c->parent) {
            for (const auto& o : c->options) {
                // The form includes its dashes, as in "-o" or "--output". The empty check keeps an
                // empty form from matching an option that has no short name.
                if (o.longName == form || (!o.shortName.empty() && o.shortName == form)) return &o;
            }
        }
        return nullptr;
    }
};

// Lives on the heap, so moving a commandTree leaves root where it is and the pointers into it stay
// valid.
struct commandTree::state {
    std::unique_ptr<CLI::App> cli;
    commandData root;
    std::shared_ptr<support::outputStream> helpOut;
    std::function<support::status()> preRun;
    // Known values by long option name, shared by all commands that have an option of that name.
    // Only describe uses them; parsing does not check against them.
    std::map<std::string, std::vector<std::string>, std::less<>> values;
};

namespace {

void configure(CLI::App& cli, commandData& data) {
    // Without a name this removes CLI11's own help flag, which would end the parse by throwing.
    // Help becomes an ordinary flag below, and execute decides what to do with it.
    cli.set_help_flag();
    // Unknown words are kept as leftovers instead of failing the parse, so that execute can tell
    // unknown flags from positional words.
    cli.allow_extras();
    // None is allowed so that a group can be named alone, and at most one so that the selected
    // commands form a single path.
    cli.require_subcommand(0, 1);
    cli.add_flag("-h,--help", data.helpRequested, "help for " + data.name);
    data.options.push_back(optionInfo{.shortName = "-h", .longName = "--help", .help = "help for " + data.name});
    data.cli = &cli;
}

// Splits "-o,--output" into "-o" and "--output". A part without a leading dash is ignored, and a
// form that is absent comes back empty.
std::pair<std::string, std::string> splitNames(std::string_view names) {
    std::string shortName;
    std::string longName;
    std::size_t start = 0;
    while (start <= names.size()) {
        const std::size_t comma = names.find(',', start);
        const std::string_view part =
            names.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Must be tested first, since a long name also starts with a single dash.
        if (part.starts_with("--")) {
            longName = part;
        } else if (part.starts_with("-")) {
            shortName = part;
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return {shortName, longName};
}

// An empty typeName marks a flag; readLine relies on it to know whether a value follows.
optionInfo describeOption(std::string_view names, std::string typeName, std::string_view help, std::string defaultText) {
    auto [shortName, longName] = splitNames(names);
    return optionInfo{.shortName = std::move(shortName),
                      .longName = std::move(longName),
                      .typeName = std::move(typeName),
                      .help = std::string(help),
                      .defaultText = std::move(defaultText)};
}

// The words as the parser is to read them, and the command the leading words name
// (the way a user reads the line: option words and the values they take are skipped,
// and the first word that names no subcommand ends the search).
struct readWords {
    std::vector<std::string> words;
    // Points into the tree and is not null after readLine, which starts it at the root.
    const commandData* command = nullptr;
};

// CLI11 reads "--name=" as "--name" followed by the next word, and "-o=json" as the
// value "=json". "-o=json" becomes "--output=json", and "--name=" the two words
// "--name" and "": an explicit empty value, for the program's own checks to judge. A
// flag has no empty value, so "--wide=" is refused here.
support::result<readWords> readLine(const commandData& root, const std::vector<std::string>& arguments) {
    readWords line{.words = {}, .command = &root};
    line.words.reserve(arguments.size() + 1);
    bool searching = true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--") {
            // The separator and what follows are copied untouched; execute later looks for "--"
            // among these words.
            line.words.insert(line.words.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
            break;
        }
        // An empty word and a lone "-" count as plain words, not options.
        if (word.size() < 2 || word.front() != '-') {
            line.words.push_back(word);
            const commandData* next = searching ? line.command->child(word) : nullptr;
            if (next == nullptr) {
                // The search does not resume: in "auth login x status" it ends at "x", so "status"
                // no longer names a command.
                searching = false;
            } else {
                line.command = next;
            }
            continue;
        }
        const bool longForm = word.starts_with("--");
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) {
            line.words.push_back(word);
            if (!longForm && word.size() > 2) continue;  // "-ojson": value attached
            const optionInfo* o = line.command->option(word);
            // Takes the value along with its option, so that in "--profile auth login" the word
            // "auth" is not read as a command. As the last word the option goes out alone, and the
            // parser judges the missing value.
            if (o != nullptr && !o->typeName.empty() && i + 1 < arguments.size()) line.words.push_back(arguments[++i]);
            continue;
        }
        const std::string_view form = std::string_view(word).substr(0, equals);
        // A short form must have "=" right after its letter: "-o=json" has it at index 2, while
        // "-ojson=x" has it at 5 and passes unchanged.
        const optionInfo* o = (longForm || equals == 2) ? line.command->option(form) : nullptr;
        if (o == nullptr) {
            line.words.push_back(word);  // the parser names what it doesn't know
            continue;
        }
        const std::string value = word.substr(equals + 1);
        if (!value.empty()) {
            line.words.push_back(o->longName + "=" + value);
        } else if (o->typeName.empty()) {
            return std::unexpected(invalid(std::string(form) + " needs true or false after \"=\""));
        } else {
            line.words.push_back(o->longName);
            line.words.push_back(value);
        }
    }
    return line;
}

// Sorts pointers by long name, leaving the registered order alone, and measures the heads before
// writing so that the help texts start in one column.
std::string flagUsages(const std::vector<optionInfo>& options) {
    std::vector<const optionInfo*> sorted;
    for (const auto& o : options) sorted.push_back(&o);
    std::sort(sorted.begin(), sorted.end(), [](const optionInfo* a, const optionInfo* b) { return a->longName < b->longName; });
    std::vector<std::string> heads;
    std::size_t widest = 0;
    for (const optionInfo* o : sorted) {
        // Six spaces take the place of "  -o, ", which lines up the long names.
        std::string head = o->shortName.empty() ? "      " : "  " + o->shortName + ", ";
        head += o->longName;
        if (!o->typeName.empty()) head += " " + o->typeName;
        widest = std::max(widest, head.size());
        heads.push_back(std::move(head));
    }
    std::string out;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        out += heads[i];
        // The widest head gets 3 spaces. Next to "  -o, --output string" with 21 characters, "
        // --wide" with 12 gets 21 - 12 + 3 = 12.
        out.append(widest - heads[i].size() + 3, ' ');
        out += sorted[i]->help;
        if (!sorted[i]->defaultText.empty()) out += " (default " + sorted[i]->defaultText + ")";
        out += '\n';
    }
    return out;
}

}  // namespace

invocation::invocation(const commandTree& tree, const commandData& command, support::contextRef ctx,
                       std::vector<std::string> arguments)
    : tree_(tree), command_(command), ctx_(std::move(ctx)), arguments_(std::move(arguments)) {}

// Tells whether the option was on the command line, even if its value equals the default. The
// nearest command that defines it decides; an option that no command on the path defines counts as
// not given.
bool invocation::given(std::string_view option) const {
    for (const commandData* c = &command_; c != nullptr; c = c->parent) {
        if (const CLI::Option* o = c->cli->get_option_no_throw(std::string(option))) return o->count() > 0;
    }
    return false;
}

std::string invocation::help() const { return tree_.help(command_); }

commandNode commandNode::group(std::string_view name, std::string_view description) {
    return command(name, description, nullptr);
}

commandNode commandNode::command(std::string_view name, std::string_view description, commandHandler handler) {
    auto child = std::make_unique<commandData>();
    child->parent = data_;
    child->name = std::string(name);
    child->description = std::string(description);
    child->handler = std::move(handler);
    CLI::App* cli = data_->cli->add_subcommand(child->name, child->description);
    // Lets options of the ancestors stand after the subcommand, and passes words it cannot place
    // up to the parent.
    cli->fallthrough();
    configure(*cli, *child);
    // Taken before the pointer is moved into children; the object itself stays in place.
    commandData& added = *child;
    data_->children.push_back(std::move(child));
    return commandNode(*tree_, added);
}

// The default is written to the target at registration, so it holds when the option is not given.
// When the option is repeated, the last value counts.
commandNode& commandNode::stringOption(std::string_view names, std::string& target, std::string defaultValue,
                                       std::string_view help) {
    // Has to read defaultValue before the next line moves it away.
    data_->options.push_back(describeOption(names, "string", help, defaultValue.empty() ? "" : "\"" + defaultValue + "\""));
    target = std::move(defaultValue);
    data_->cli->add_option(std::string(names), target, std::string(help))->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    return *this;
}

commandNode& commandNode::integerOption(std::string_view names, std::int64_t& target, std::int64_t defaultValue,
                                        std::string_view help) {
    // A default of 0 is left out of the help.
    data_->options.push_back(describeOption(names, "int", help, defaultValue == 0 ? "" : std::to_string(defaultValue)));
    target = defaultValue;
    data_->cli->add_option(std::string(names), target, std::string(help))->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    return *this;
}

commandNode& commandNode::flagOption(std::string_view names, bool& target, std::string_view help) {
    data_->options.push_back(describeOption(names, "", help, ""));
    target = false;
    data_->cli->add_flag(std::string(names), target, std::string(help))->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    return *this;
}

commandNode& commandNode::durationOption(std::string_view names, support::duration& target, support::duration defaultValue,
                                         std::string_view help) {
    optionInfo info =
        describeOption(names, "duration", help, defaultValue.count() == 0 ? "" : support::formatDuration(defaultValue));
    // Copied before info is moved, because the parse callback needs the name for its error.
    const std::string longName = info.longName;
    data_->options.push_back(std::move(info));
    target = defaultValue;
    data_->cli
        ->add_option_function<std::string>(
            std::string(names),
            [&target, longName](const std::string& text) {
                auto parsed = support::parseDuration(text);
                // ValidationError derives from CLI::Error, so the catch in execute turns it into
                // an ordinary error status.
                if (!parsed) throw CLI::ValidationError(longName, parsed.error().message());
                target = *parsed;
            },
            std::string(help))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    return *this;
}

commandNode& commandNode::stringsOption(std::string_view names, std::vector<std::string>& target, bool splitCommas,
                                        std::string_view help) {
    data_->options.push_back(describeOption(names, "strings", help, ""));
    target.clear();
    CLI::Option* o = data_->cli->add_option(std::string(names), target, std::string(help));
    // One word per occurrence: without this limit a vector option would also take the words after
    // its value. Repeats add up, so "--x a --x b" gives two entries.
    o->expected(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // With splitting "a,b" becomes two entries; without it the comma stays part of one.
    if (splitCommas) o->delimiter(',');
    return *this;
}

commandNode& commandNode::examples(std::string text) {
    data_->examples = std::move(text);
    return *this;
}

commandNode& commandNode::acceptsArguments(std::string usage) {
    data_->acceptsArguments = true;
    data_->argumentsUsage = std::move(usage);
    return *this;
}

std::string commandNode::path() const { return data_->path(); }

commandTree::commandTree(std::string name, std::string description, std::shared_ptr<support::outputStream> helpOut,
                         commandHandler rootHandler, std::function<support::status()> preRun)
    : state_(std::make_unique<state>()) {
    state_->helpOut = std::move(helpOut);
    // Uses name and description before they are moved into root; configure comes last because its
    // help text reads root.name.
    state_->cli = std::make_unique<CLI::App>(description, name);
    state_->root.name = std::move(name);
    state_->root.description = std::move(description);
    state_->root.handler = std::move(rootHandler);
    state_->preRun = std::move(preRun);
    configure(*state_->cli, state_->root);
}

// These are defined after state because destroying the unique_ptr needs the complete type.
commandTree::commandTree(commandTree&&) noexcept = default;
commandTree& commandTree::operator=(commandTree&&) noexcept = default;
commandTree::~commandTree() = default;

commandNode commandTree::root() { return commandNode(*this, state_->root); }

// A second call for the same name replaces the earlier list.
void commandTree::optionValues(std::string_view longName, std::vector<std::string> values) {
    state_->values[std::string(longName)] = std::move(values);
}

support::status commandTree::execute(const support::contextRef& ctx, const std::vector<std::string>& arguments) {
    auto line = readLine(state_->root, arguments);
    if (!line) return std::unexpected(line.error());
    const commandData& found = *line->command;

    // CLI11's vector overload reads from the back, so the words go in last first.
    std::vector<std::string> reversed(line->words.rbegin(), line->words.rend());
    try {
        state_->cli->parse(reversed);
    } catch (const CLI::Error& e) {
        return std::unexpected(invalid(e.what()));
    }

    // Words after "--" are positional whatever they look like.
    const auto separator = std::find(line->words.begin(), line->words.end(), "--");
    std::vector<std::string> positional;
    // Subcommands pass unplaced words upwards, so the root's leftovers cover the whole line.
    for (const std::string& extra : state_->cli->remaining()) {
        const bool afterSeparator = std::find(separator, line->words.end(), extra) != line->words.end();
        if (!afterSeparator && extra.size() > 1 && extra.front() == '-') {
            // Cuts the value off: "--nope=1" is reported as "--nope".
            const std::string flag = extra.substr(0, extra.find('='));
            return std::unexpected(invalid("unknown flag: " + flag));
        }
        positional.push_back(extra);
    }

    // The parser may have gone past a word that names no subcommand; the command
    // the user named is the one before it.
    const commandData* selected = &state_->root;
    // A help flag at any level of the path counts, not just at the last command.
    bool helpRequested = state_->root.helpRequested;
    while (true) {
        const auto subcommands = selected->cli->get_subcommands();
        if (subcommands.empty()) break;
        const commandData* next = selected->child(subcommands.front()->get_name());
        if (next == nullptr) break;
        selected = next;
        helpRequested = helpRequested || selected->helpRequested;
    }
    if (selected != &found) {
        // Names CLI11 took as subcommands below the found command become positional words again.
        // For "auth x login" the found command is auth and the parser selected login, so "login"
        // joins "x". Walking upwards and inserting in front keeps the outer name before the inner
        // one.
        for (const commandData* c = selected; c != &found && c != nullptr; c = c->parent) {
            positional.insert(positional.begin(), c->name);
        }
    }

    // Comes before the argument check and preRun, so help is available even when those would fail.
    // A parse error or an unknown flag has already returned by now.
    if (helpRequested || !found.handler) return state_->helpOut->write(help(found));
    if (!found.acceptsArguments && !positional.empty()) {
        return std::unexpected(invalid(found.path() + " takes no positional arguments. See --help"));
    }
    // Runs after parsing, so it sees the final option values; its failure keeps the handler from
    // running.
    if (state_->preRun) {
        if (auto ready = state_->preRun(); !ready) return ready;
    }
    return found.handler(invocation(*this, found, ctx, std::move(positional)));
}

// A command with both a handler and children gets two usage lines; a pure group gets only the
// "[command]" one.
std::string commandTree::help(const commandData& command) const {
    std::string out = command.description + "\n\nUsage:\n";
    if (command.handler) {
        out += "  " + command.path();
        if (!command.argumentsUsage.empty()) out += " " + command.argumentsUsage;
        out += " [flags]\n";
    }
    if (!command.children.empty()) out += "  " + command.path() + " [command]\n";
    if (!command.examples.empty()) out += "\nExamples:\n" + command.examples + "\n";
    if (!command.children.empty()) {
        std::vector<const commandData*> sorted;
        std::size_t widest = 0;
        for (const auto& c : command.children) {
            sorted.push_back(c.get());
            widest = std::max(widest, c->name.size());
        }
        std::sort(sorted.begin(), sorted.end(), [](const commandData* a, const commandData* b) { return a->name < b->name; });
        out += "\nAvailable Commands:\n";
        for (const commandData* c : sorted)
            out += "  " + c->name + std::string(widest - c->name.size() + 3, ' ') + c->description + "\n";
    }
    out += "\nFlags:\n" + flagUsages(command.options);
    std::vector<optionInfo> inherited;
    for (const commandData* c = command.parent; c != nullptr; c = c->parent) {
        for (const auto& o : c->options) {
            // Each command lists its own "--help" under Flags, so the ancestors' copies would only
            // repeat it.
            if (o.longName != "--help") inherited.push_back(o);
        }
    }
    if (!inherited.empty()) out += "\nGlobal Flags:\n" + flagUsages(inherited);
    if (!command.children.empty()) {
        out += "\nUse \"" + command.path() + " [command] --help\" for more information about a command.\n";
    }
    return out;
}

// Follows exact names from the root and returns null at the first unknown one; an empty list gives
// the root.
const commandData* commandTree::find(const std::vector<std::string>& words) const {
    const commandData* current = &state_->root;
    for (const std::string& word : words) {
        current = current->child(word);
        if (current == nullptr) return nullptr;
    }
    return current;
}

namespace {

commandInfo describeCommand(const commandData& data, const std::map<std::string, std::vector<std::string>, std::less<>>& values) {
    commandInfo info{
        .name = data.name, .path = data.path(), .description = data.description, .runnable = static_cast<bool>(data.handler)};
    // Iterates over copies, so adding the known values leaves the registered options unchanged.
    // Options keep their registration order, with "--help" first because configure adds it before
    // the others.
    for (optionInfo o : data.options) {
        if (const auto known = values.find(o.longName); known != values.end()) o.values = known->second;
        info.options.push_back(std::move(o));
    }
    for (const auto& child : data.children) info.children.push_back(describeCommand(*child, values));
    // Sorted by name, so the order of children does not depend on how the commands were
    // registered.
    std::sort(info.children.begin(), info.children.end(),
              [](const commandInfo& a, const commandInfo& b) { return a.name < b.name; });
    return info;
}

}  // namespace

commandInfo commandTree::describe() const { return describeCommand(state_->root, state_->values); }

}  // namespace brevanta::cli
