// The command runner: the program's own commands run on a private copy of the app
// whose output goes to buffers, and the result pane's scrolling.
#include <fmt/format.h>
#include <algorithm>

#include "cli/commands/main.hpp"
#include "console/console.hpp"
#include "support/duration.hpp"
#include "support/text.hpp"

namespace brevanta::console {
namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

}  // namespace

std::string paneText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto [rune, size] = support::decodeRune(text);
        if (rune == U'\n') {
            out += '\n';
        } else if (support::unsafeTerminalRune(rune)) {
            out += ' ';
        } else if (rune == support::replacementRune && size == 1) {
            support::appendRune(out, support::replacementRune);
        } else {
            out.append(text.substr(0, size));
        }
        text.remove_prefix(size);
    }
    return out;
}

std::string resultBody(std::string_view output, std::string_view errors, int code) {
    std::string body(trimmed(output));
    if (const auto errorText = trimmed(errors); !errorText.empty()) {
        if (!body.empty()) body += "\n\n";
        body += errorText;
    }
    if (code != 0 && body.empty()) body = fmt::format("Command exited with code {}", code);
    return body;
}

std::vector<std::string> consoleModel::commonArgs() const {
    return {"--profile", app.profile, "--timeout", support::formatDuration(app.timeout), "--output", "table"};
}

tui::command consoleModel::run(std::string title, std::vector<std::string> arguments) {
    auto scope = std::make_shared<support::cancelScope>(support::withCancel(tasks_.ctx()));
    cancel = scope->canceller();
    resultTitle = std::move(title);

    for (auto& argument : commonArgs()) arguments.push_back(std::move(argument));
    if (app.ascii) arguments.emplace_back("--ascii");
    if (app.wide) arguments.emplace_back("--wide");
    if (app.debug) arguments.emplace_back("--debug");

    cli::app copy = app;
    copy.workspace = workspace;
    copy.terminal = false;
    copy.width = std::max(width - 6, 1);
    copy.commandStarted = false;

    return tui::task([copy = std::move(copy), scope, arguments = std::move(arguments)]() mutable -> tui::message {
        auto out = std::make_shared<support::bufferStream>();
        auto err = std::make_shared<support::bufferStream>();
        copy.out = out;
        copy.err = err;
        const int code = cli::run(copy, scope->ctx(), arguments);
        std::string body = resultBody(out->text(), err->text(), code);
        return consoleResult{copy.workspace, std::move(body)};
    });
}

const std::vector<std::string>& consoleModel::resultLines() const {
    const int wrapWidth = std::max(width - 6, 1);
    if (wrapped_.width != wrapWidth || wrapped_.source != result) {
        wrapped_.lines = support::hardWrap(result, wrapWidth);
        wrapped_.source = result;
        wrapped_.width = wrapWidth;
    }
    return wrapped_.lines;
}

int consoleModel::resultHeight() const { return std::max(height - 4, 1); }

int consoleModel::resultCapacity() const { return std::max(resultHeight() - 2, 1); }

tui::command consoleModel::resultKey(std::string_view name) {
    const int k = resultCapacity();
    const int last = std::max(static_cast<int>(resultLines().size()) - k, 0);
    scroll = std::clamp(scroll, 0, last);
    if (name == "q") return tui::quit();
    if (name == "up") {
        scroll = std::max(scroll - 1, 0);
    } else if (name == "down") {
        scroll = std::min(scroll + 1, last);
    } else if (name == "pgup") {
        scroll = std::max(scroll - k, 0);
    } else if (name == "pgdown") {
        scroll = std::min(scroll + k, last);
    } else if (name == "esc" || name == "backspace") {
        resultTitle.clear();
        result.clear();
    }
    return {};
}

}  // namespace brevanta::console
