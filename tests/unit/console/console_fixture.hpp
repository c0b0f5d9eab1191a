// A console model on an in-memory app with a clock the test moves, and helpers that
// feed it messages and read its screen without a terminal.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "console/console.hpp"
#include "harness/memory_credentials.hpp"
#include "harness/test_app.hpp"
#include "support/text.hpp"

namespace brevanta::console::testing {

using namespace std::chrono_literals;

// The text padded with spaces to the width, as the screen lays out a line.
inline std::string padded(std::string_view text, int width) { return support::padRight(text, width); }

// The text without its SGR sequences (colour and bold).
inline std::string stripStyles(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "\x1b[") == 0) {
            const auto end = text.find_first_not_of("0123456789;", i + 2);
            if (end != std::string_view::npos && text[end] == 'm') {
                i = end + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

inline std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    for (;;) {
        const auto end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) return lines;
        text.remove_prefix(end + 1);
    }
}

// Whether a View is what a terminal of this size shows: a single line when the terminal
// is too small for the console, else `height` lines, each exactly `width` cells; nothing
// but colour and bold sequences, and none of those without colour; in ASCII mode none of
// the console's fancy marks.
inline ::testing::AssertionResult fitsTheTerminal(const std::string& view, int width, int height, bool color, bool ascii) {
    const auto lines = splitLines(view);
    const bool tiny = width < 20 || height < 6;
    if (lines.size() != (tiny ? 1U : static_cast<std::size_t>(height))) {
        return ::testing::AssertionFailure() << lines.size() << " lines";
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (support::displayWidth(lines[i]) != width) {
            return ::testing::AssertionFailure()
                   << "line " << i << " is " << support::displayWidth(lines[i]) << " cells: " << lines[i];
        }
    }
    if (!color && view.find('\x1b') != std::string::npos) return ::testing::AssertionFailure() << "styled without colour";
    const auto plain = stripStyles(view);
    for (const auto* raw : {"\x1b", "\x07"}) {
        if (plain.find(raw) != std::string::npos) return ::testing::AssertionFailure() << "a raw control character";
    }
    if (ascii) {
        for (const auto* fancy : {"◆", "━", "│", "▏", "›", "↑↓"}) {
            if (plain.find(fancy) != std::string::npos) return ::testing::AssertionFailure() << "shows " << fancy;
        }
    }
    return ::testing::AssertionSuccess();
}

// The key press the terminal sends for a name: a printable character types itself,
// the space bar types " ", other keys type nothing.
inline tui::keyPress keyFor(std::string_view name) {
    if (name == "space") return {" ", "space"};
    if (support::displayWidth(name) == 1 && support::decodeRune(name).size == name.size()) {
        return {std::string(name), std::string(name)};
    }
    return {"", std::string(name)};
}

inline bool isQuit(const tui::command& cmd) { return cmd && std::holds_alternative<tui::commands::quit>(cmd.what()); }

inline const tui::commands::task* asTask(const tui::command& cmd) {
    return cmd ? std::get_if<tui::commands::task>(&cmd.what()) : nullptr;
}

inline const tui::commands::timer* asTimer(const tui::command& cmd) {
    return cmd ? std::get_if<tui::commands::timer>(&cmd.what()) : nullptr;
}

inline const tui::commands::exec* asExec(const tui::command& cmd) {
    return cmd ? std::get_if<tui::commands::exec>(&cmd.what()) : nullptr;
}

// The fixed start of every test's clock: 2025-03-07T18:30:00Z.
inline constexpr support::timestamp startTime{std::chrono::seconds(1'741'372'200)};

class consoleFixture {
public:
    explicit consoleFixture(int width = 80, int height = 24, bool color = false, liveOpener opener = {}) {
        t.a.now = [this] { return now; };
        t.a.credentials = credentials;
        t.a.format = "table";
        t.a.profile = "default";
        t.a.timeout = 25s;
        t.a.color = color;
        m = newConsole(t.a, support::backgroundContext(), std::move(opener));
        resize(width, height);
    }

    tui::command resize(int width, int height) { return m->Update(tui::windowSize{width, height}); }

    // Verifies a workspace as the start-up check would.
    std::shared_ptr<const cli::verifiedWorkspace> signIn(std::string name = "Acme Odds",
                                                         std::optional<support::timestamp> expiresAt = std::nullopt) {
        auto workspace = std::make_shared<const cli::verifiedWorkspace>(cli::verifiedWorkspace{std::move(name), expiresAt});
        m->Init();
        lastCommand = m->Update(workspaceResult{workspace, std::nullopt});
        return workspace;
    }

    tui::command press(std::string_view name) { return m->Update(keyFor(name)); }
    tui::command press(std::initializer_list<std::string_view> names) {
        tui::command last;
        for (const auto name : names) last = press(name);
        return last;
    }
    // One key press per character, as a terminal sends typed text.
    void type(std::string_view text) {
        while (!text.empty()) {
            const auto size = support::decodeRune(text).size;
            const std::string character(text.substr(0, size));
            m->Update(tui::keyPress{character, character == " " ? "space" : character});
            text.remove_prefix(size);
        }
    }
    tui::command paste(std::string text) { return m->Update(tui::paste{std::move(text)}); }

    std::vector<std::string> screen() const { return splitLines(stripStyles(m->View())); }
    std::string screenText() const { return stripStyles(m->View()); }

    std::shared_ptr<brevanta::testing::memoryCredentials> credentials = std::make_shared<brevanta::testing::memoryCredentials>();
    brevanta::testing::testApp t;
    support::timestamp now = startTime;
    std::unique_ptr<consoleModel> m;
    tui::command lastCommand;
};

}  // namespace brevanta::console::testing
