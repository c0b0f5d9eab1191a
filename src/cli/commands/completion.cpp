/*
 * Builds completion scripts for bash, zsh, fish and PowerShell from a commandInfo tree, and adds
 * the commands that print them. A generator walks the tree to collect paths, option forms and
 * known values, quotes them for its shell and puts them into a fixed template. The scripts share
 * one plan: rebuild the command path from the words before the cursor, stepping over options and
 * their values, then offer what fits that path or the option just typed.
 */
#include "cli/commands/completion.hpp"

#include <fmt/format.h>

#include <functional>

#include "cli/commands/shell_quote.hpp"

namespace brevanta::cli {
namespace {

// Calls `visit` for every command, parents before children.
void walk(const commandInfo& command, const std::function<void(const commandInfo&)>& visit) {
    visit(command);
    for (const auto& child : command.children) walk(child, visit);
}

// The options a command accepts: its own and those of its ancestors.
std::vector<optionInfo> optionsAt(const commandInfo& tree, const std::string& path) {
    std::vector<optionInfo> found;
    std::function<bool(const commandInfo&)> descend = [&](const commandInfo& c) {
        // The added space makes the match end at a whole word: for the path "brevanta odds get",
        // "brevanta odds" is an ancestor, while "brevanta od" would not be.
        if (path != c.path && !path.starts_with(c.path + " ")) return false;
        for (const auto& o : c.options) {
            // Options are met from the root down, so of several with the same long name the one
            // nearest the root is kept.
            const bool shadowed =
                std::any_of(found.begin(), found.end(), [&](const optionInfo& f) { return f.longName == o.longName; });
            if (!shadowed) found.push_back(o);
        }
        for (const auto& child : c.children) {
            if (descend(child)) break;
        }
        return true;
    };
    descend(tree);
    return found;
}

// Short and long forms of the options that take a value, without repeats. The scripts need them to
// step over the next word: in "fixtures list --sport football", football must not be tried as a
// command. An empty typeName marks a flag, which has no such word.
std::vector<std::string> valueOptionForms(const commandInfo& tree) {
    std::vector<std::string> forms;
    walk(tree, [&](const commandInfo& c) {
        for (const auto& o : c.options) {
            if (o.typeName.empty()) continue;
            for (const auto& form : {o.longName, o.shortName}) {
                if (!form.empty() && std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(form);
            }
        }
    });
    return forms;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

// In fish single quotes only the quote and the backslash need a backslash: it's becomes 'it\'s'.
std::string fishQuoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// PowerShell writes a quote inside a single-quoted string twice: it's becomes 'it''s'.
std::string powershellQuoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// The shell's case arms for options that take a value: those with known values
// complete them (as `arm` writes it); the others are listed to complete nothing.
struct valueCaseArms {
    std::string valueCases;
    std::vector<std::string> freeValues;
};

// Serves bash and zsh, whose case patterns both separate alternatives with |. Arms with known
// values may repeat when commands share an option; a case runs the first match, so a later arm
// with the same forms has no effect.
valueCaseArms valueOptionCases(const commandInfo& tree,
                               const std::function<std::string(const std::string&, const optionInfo&)>& arm) {
    valueCaseArms arms;
    walk(tree, [&](const commandInfo& c) {
        for (const auto& o : c.options) {
            if (o.typeName.empty()) continue;
            const std::string forms = o.shortName.empty() ? o.longName : o.shortName + "|" + o.longName;
            if (!o.values.empty()) {
                arms.valueCases += arm(forms, o);
            } else if (std::find(arms.freeValues.begin(), arms.freeValues.end(), forms) == arms.freeValues.end()) {
                arms.freeValues.push_back(forms);
            }
        }
    });
    return arms;
}

// The words a command offers next: its subcommands, then its options.
std::vector<std::string> candidateWords(const commandInfo& tree, const commandInfo& command) {
    std::vector<std::string> words;
    for (const auto& child : command.children) words.push_back(child.name);
    for (const auto& o : optionsAt(tree, command.path)) {
        words.push_back(o.longName);
        if (!o.shortName.empty()) words.push_back(o.shortName);
    }
    return words;
}

}  // namespace

std::string bashCompletion(const commandInfo& tree) {
    // The root is left out because the script starts with the path set to it. The double quotes
    // keep a path's spaces inside one case pattern.
    std::vector<std::string> paths;
    walk(tree, [&](const commandInfo& c) {
        if (c.path != tree.path) paths.push_back("\"" + c.path + "\"");
    });
    // compgen -W splits its list at blanks, hence the join with spaces. The arm returns at once,
    // so command words are not offered where a value belongs.
    const auto [valueCases, freeValues] = valueOptionCases(tree, [](const std::string& forms, const optionInfo& o) {
        return fmt::format("        {}) COMPREPLY=($(compgen -W {} -- \"$cur\")); return ;;\n", forms,
                           shellQuote(join(o.values, " ")));
    });
    std::string commandCases;
    walk(tree, [&](const commandInfo& c) {
        commandCases += fmt::format("        \"{}\") words={} ;;\n", c.path, shellQuote(join(candidateWords(tree, c), " ")));
    });
    // Doubled braces come out as single ones; single braces are the fields filled below. For
    // "brevanta fixtures list --sport football --l" the loop adds fixtures and list to the path,
    // meets --sport at i = 3, jumps over football at 4 and stops before the cursor word at 5. The
    // previous word, football, is no option form, so the words of "brevanta fixtures list" that
    // start with --l are offered.
    return fmt::format(R"(# bash completion for {name}
# Load it in this shell with: source <({name} completion bash)
_{name}() {{
    local cur="${{COMP_WORDS[COMP_CWORD]}}" prev="${{COMP_WORDS[COMP_CWORD-1]}}"
    local path="{name}" word i words=""
    for ((i = 1; i < COMP_CWORD; i++)); do
        word="${{COMP_WORDS[i]}}"
        case "$word" in
            {valueForms}) ((i++)); continue ;;
            -*) continue ;;
        esac
        case "$path $word" in
            {paths}) path="$path $word" ;;
        esac
    done
    case "$prev" in
{valueCases}        {freeValues}) return ;;
    esac
    case "$path" in
{commandCases}    esac
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
}}
complete -F _{name} {name}
)",
                       fmt::arg("name", tree.name), fmt::arg("valueForms", join(valueOptionForms(tree), "|")),
                       fmt::arg("paths", join(paths, "|")), fmt::arg("valueCases", valueCases),
                       fmt::arg("freeValues", join(freeValues, "|")), fmt::arg("commandCases", commandCases));
}

// Same plan as the bash script, but zsh counts `words` from 1 with the program name first, so the
// loop over the arguments starts at 2.
std::string zshCompletion(const commandInfo& tree) {
    std::vector<std::string> paths;
    walk(tree, [&](const commandInfo& c) {
        if (c.path != tree.path) paths.push_back("\"" + c.path + "\"");
    });
    const auto [valueCases, freeValues] = valueOptionCases(tree, [](const std::string& forms, const optionInfo& o) {
        return fmt::format("        ({}) compadd -- {}; return ;;\n", forms, join(o.values, " "));
    });
    std::string commandCases;
    walk(tree, [&](const commandInfo& c) {
        // _describe reads an entry as word, colon, description, so an entry with spaces must stay
        // one quoted array element.
        std::vector<std::string> entries;
        for (const auto& child : c.children) entries.push_back(shellQuote(child.name + ":" + child.description));
        for (const auto& o : optionsAt(tree, c.path)) {
            entries.push_back(shellQuote(o.longName + ":" + o.help));
            if (!o.shortName.empty()) entries.push_back(shellQuote(o.shortName + ":" + o.help));
        }
        commandCases += fmt::format("        (\"{}\") candidates=({}) ;;\n", c.path, join(entries, " "));
    });
    // The end of the script serves two ways of loading. Autoloaded as the completion function, it
    // finds that name in funcstack[1] and calls the function just defined; when sourced, it
    // registers the function with compdef instead.
    return fmt::format(R"(#compdef {name}
# zsh completion for {name}
# Load it in this shell with: source <({name} completion zsh)
_{name}() {{
    local path="{name}" word i
    local -a candidates
    for ((i = 2; i < CURRENT; i++)); do
        word="${{words[i]}}"
        case "$word" in
            ({valueForms}) ((i++)); continue ;;
            (-*) continue ;;
        esac
        case "$path $word" in
            ({paths}) path="$path $word" ;;
        esac
    done
    case "${{words[CURRENT-1]}}" in
{valueCases}        ({freeValues}) return ;;
    esac
    case "$path" in
{commandCases}    esac
    _describe -t commands '{name}' candidates
}}
if [[ "${{funcstack[1]}}" == "_{name}" ]]; then
    _{name} "$@"
else
    compdef _{name} {name}
fi
)",
                       fmt::arg("name", tree.name), fmt::arg("valueForms", join(valueOptionForms(tree), "|")),
                       fmt::arg("paths", join(paths, "|")), fmt::arg("valueCases", valueCases),
                       fmt::arg("freeValues", join(freeValues, "|")), fmt::arg("commandCases", commandCases));
}

std::string fishCompletion(const commandInfo& tree) {
    std::vector<std::string> paths;
    walk(tree, [&](const commandInfo& c) {
        if (c.path != tree.path) paths.push_back(fishQuoted(c.path));
    });
    // The function in the script prints the command path, and the conditions written further down
    // call it. The for loop has no index to move on, so `skip` carries "ignore the next word" into
    // the following round. `complete -f` stops fish from offering file names.
    std::string out = fmt::format(R"(# fish completion for {name}
# Load it in this shell with: {name} completion fish | source
function __{name}_path
    set -l tokens (commandline -opc)
    set -l path {name}
    set -l skip 0
    for token in $tokens[2..-1]
        if test $skip = 1
            set skip 0
            continue
        end
        switch $token
            case {valueForms}
                set skip 1
                continue
            case '-*'
                continue
        end
        if contains -- "$path $token" {paths}
            set path "$path $token"
        end
    end
    echo $path
end
complete -c {name} -f
)",
                                  fmt::arg("name", tree.name), fmt::arg("valueForms", join(valueOptionForms(tree), " ")),
                                  fmt::arg("paths", join(paths, " ")));
    walk(tree, [&](const commandInfo& c) {
        // Subcommands need an exact match: get is offered at "brevanta odds" but no longer at
        // "brevanta odds get".
        const std::string condition = fishQuoted(fmt::format("test (__{}_path) = \"{}\"", tree.name, c.path));
        for (const auto& child : c.children) {
            out += fmt::format("complete -c {} -n {} -a {} -d {}\n", tree.name, condition, fishQuoted(child.name),
                               fishQuoted(child.description));
        }
        // Only the command's own options are used here; the condition below already covers its
        // subcommands, so optionsAt() would write them again.
        for (const auto& o : c.options) {
            std::string line = fmt::format("complete -c {}", tree.name);
            // Options of a command are offered under it and under every command below it.
            if (c.path != tree.path) {
                // The pattern ends at a space or the end of the path, so "brevanta odds" also
                // matches "brevanta odds get". It is quoted twice: as an argument of string match,
                // then as part of the -n command.
                line += " -n " + fishQuoted(fmt::format("string match -q -r -- {} (__{}_path)",
                                                        fishQuoted("^" + c.path + "( |$)"), tree.name));
            }
            // complete takes names without dashes: --limit turns into limit. This relies on long
            // names starting with two dashes; substr throws on anything shorter.
            line += " -l " + o.longName.substr(2);
            if (!o.shortName.empty()) line += " -s " + o.shortName.substr(1);
            // -x makes fish expect a value and offer no files for it, so flags must not get it.
            if (!o.typeName.empty()) line += " -x";
            if (!o.values.empty()) line += " -a " + fishQuoted(join(o.values, " "));
            line += " -d " + fishQuoted(o.help) + "\n";
            out += line;
        }
    });
    return out;
}

std::string powershellCompletion(const commandInfo& tree) {
    std::string table;
    walk(tree, [&](const commandInfo& c) {
        std::vector<std::string> entries;
        for (const auto& child : c.children) {
            entries.push_back(fmt::format("@({}, {})", powershellQuoted(child.name), powershellQuoted(child.description)));
        }
        for (const auto& o : optionsAt(tree, c.path)) {
            entries.push_back(fmt::format("@({}, {})", powershellQuoted(o.longName), powershellQuoted(o.help)));
            if (!o.shortName.empty())
                entries.push_back(fmt::format("@({}, {})", powershellQuoted(o.shortName), powershellQuoted(o.help)));
        }
        table += fmt::format("        {} = @({})\n", powershellQuoted(c.path), join(entries, ", "));
    });
    std::string values;
    walk(tree, [&](const commandInfo& c) {
        for (const auto& o : c.options) {
            // An option without known values gets no row. The script still finds it in
            // $valueOptions and offers nothing, rather than command words in the value's place.
            if (o.values.empty()) continue;
            std::vector<std::string> quoted;
            for (const auto& v : o.values) quoted.push_back(powershellQuoted(v));
            for (const auto& form : {o.longName, o.shortName}) {
                if (!form.empty()) values += fmt::format("        {} = @({})\n", powershellQuoted(form), join(quoted, ", "));
            }
        }
    });
    std::vector<std::string> valueForms;
    for (const auto& form : valueOptionForms(tree)) valueForms.push_back(powershellQuoted(form));
    // An element that reaches the cursor ends the loop: with the cursor right after "brevanta odds
    // get", get ends at offset 17, the cursor is at 17, and the path stays "brevanta odds". If
    // $skip is still set afterwards, the cursor stands at the value of the option in $previous.
    return fmt::format(R"(# PowerShell completion for {name}
# Load it in this session with: {name} completion powershell | Out-String | Invoke-Expression
Register-ArgumentCompleter -Native -CommandName '{name}' -ScriptBlock {{
    param($wordToComplete, $commandAst, $cursorPosition)
    $commands = @{{
{table}    }}
    $optionValues = @{{
{values}    }}
    $valueOptions = @({valueForms})
    $path = '{name}'
    $previous = ''
    $skip = $false
    foreach ($element in ($commandAst.CommandElements | Select-Object -Skip 1)) {{
        if ($element.Extent.EndOffset -ge $cursorPosition) {{ break }}
        $text = $element.ToString()
        $previous = $text
        if ($skip) {{ $skip = $false; continue }}
        if ($valueOptions -contains $text) {{ $skip = $true; continue }}
        if ($text.StartsWith('-')) {{ continue }}
        if ($commands.ContainsKey("$path $text")) {{ $path = "$path $text" }}
    }}
    if ($skip) {{
        if ($optionValues.ContainsKey($previous)) {{
            $optionValues[$previous] | Where-Object {{ $_ -like "$wordToComplete*" }} | ForEach-Object {{
                [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)
            }}
        }}
        return
    }}
    $commands[$path] | Where-Object {{ $_[0] -like "$wordToComplete*" }} | ForEach-Object {{
        [System.Management.Automation.CompletionResult]::new($_[0], $_[0], 'ParameterValue', $_[1])
    }}
}}
)",
                       fmt::arg("name", tree.name), fmt::arg("table", table), fmt::arg("values", values),
                       fmt::arg("valueForms", join(valueForms, ", ")));
}

// The script is built when the command runs, so it also covers commands added to the tree later.
// The handlers keep a reference to `a`, which must outlive them.
void addCompletionCommand(commandNode parent, app& a) {
    commandNode completion = parent.group("completion", "Generate the autocompletion script for the specified shell");
    struct shell {
        std::string_view name;
        std::string (*generate)(const commandInfo&);
    };
    for (const shell s : {shell{"bash", bashCompletion}, shell{"fish", fishCompletion}, shell{"powershell", powershellCompletion},
                          shell{"zsh", zshCompletion}}) {
        completion.command(
            s.name, fmt::format("Generate the autocompletion script for {}", s.name),
            [&a, generate = s.generate](const invocation& call) { return a.out->write(generate(call.tree().describe())); });
    }
}

}  // namespace brevanta::cli
