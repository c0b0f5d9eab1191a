// What the console's parts share: the key name every handler compares, and the request
// a part's update hands back when the answer reaches past the part itself (quitting,
// a workspace check, a command in the result pane, a sign-in child, the live browser).
#pragma once

#include <string>
#include <vector>

#include "tui/message.hpp"

namespace brevanta::console {

// The name every key handler compares: the typed text, unless it is empty or a single
// space, else the keystroke's name.
std::string keyName(const tui::keyPress& press);

// Which rail entry opens the live browser.
enum class liveEntry { liveOdds, findFixtures };

// The console turns a request into the state changes and the command it stands for.
struct consoleRequest {
    enum class kind { nothing, quit, check, run, login, openLive };

    kind what = kind::nothing;
    // run: the pane's title and the command line; login: the command line.
    std::string title;
    std::vector<std::string> args;
    // openLive: the entry that opens the browser.
    liveEntry entry = liveEntry::liveOdds;

    static consoleRequest quit() { return {kind::quit}; }
    static consoleRequest check() { return {kind::check}; }
    static consoleRequest run(std::string title, std::vector<std::string> args) {
        return {kind::run, std::move(title), std::move(args)};
    }
    static consoleRequest login(std::vector<std::string> args) { return {kind::login, {}, std::move(args)}; }
    static consoleRequest openLive(liveEntry entry) { return {kind::openLive, {}, {}, entry}; }
};

}  // namespace brevanta::console
