// A small full-screen program on the terminal UI runtime, driven by the end-to-end test
// in a real terminal: it shows the last key, paste and size, counts timer ticks, and
// hands the terminal to a child process on "x". "q" quits.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "platform/interrupt.hpp"
#include "platform/process.hpp"
#include "platform/standard_streams.hpp"
#include "platform/terminal_session.hpp"
#include "tui/program.hpp"

namespace {

using namespace brevanta;
using namespace std::chrono_literals;

struct tick {};
struct childOutcome {
    std::string text;
};

// Control characters in caret notation, so that a test can see them on the screen.
std::string visible(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            out += '^';
            out += static_cast<char>(byte + 0x40);
        } else if (byte == 0x7f) {
            out += "^?";
        } else {
            out += c;
        }
    }
    return out;
}

tui::command nextTick() {
    return tui::timer(200ms, [] { return tui::message(tick{}); });
}

class demo final : public tui::model {
public:
    tui::command Init() override { return nextTick(); }

    tui::command Update(const tui::message& msg) override {
        if (const auto* size = msg.as<tui::windowSize>()) {
            width_ = size->width;
            height_ = size->height;
        } else if (const auto* key = msg.as<tui::keyPress>()) {
            if (key->name == "q") return tui::quit();
            if (key->name == "x") {
                child_ = "running";
                return tui::exec(platform::childSpec{"sh", {"-c", "read x"}}, [](const support::result<int>& outcome) {
                    return tui::message(childOutcome{outcome ? fmt::format("exit {}", *outcome) : outcome.error().message()});
                });
            }
            key_ = fmt::format("{} [{}]", key->name, visible(key->text));
        } else if (const auto* pasted = msg.as<tui::paste>()) {
            paste_ = fmt::format("[{}] {} bytes", visible(pasted->text), pasted->text.size());
        } else if (msg.is<tick>()) {
            ++ticks_;
            return nextTick();
        } else if (const auto* child = msg.as<childOutcome>()) {
            child_ = child->text;
        }
        return {};
    }

    std::string View() const override {
        std::string screen = fmt::format("\x1b[1;38;2;17;21;28;48;2;224;243;91m tui demo \x1b[0m  pid: {}\n", ::getpid());
        screen += fmt::format("size: {}x{}\n", width_, height_);
        screen += fmt::format("key: {}\n", key_);
        screen += fmt::format("paste: {}\n", paste_);
        screen += fmt::format("ticks: {}\n", ticks_);
        screen += fmt::format("child: {}\n", child_);
        screen += "\x1b[38;2;157;220;246mq quit, x run a child\x1b[0m";
        // The last row shows that the whole height is in use.
        for (int row = 7; row < height_ - 1; ++row) screen += "\n";
        if (height_ > 7) screen += fmt::format("\n{}", std::string(static_cast<std::size_t>(width_), '='));
        return screen;
    }

private:
    int width_ = 0;
    int height_ = 0;
    std::string key_ = "none";
    std::string paste_ = "none";
    int ticks_ = 0;
    std::string child_ = "none";
};

}  // namespace

int main() {
    auto interrupt = platform::interruptRegistration::install();
    if (!interrupt) {
        std::fprintf(stderr, "tui_demo: %s\n", interrupt.error().message().c_str());
        return 1;
    }
    demo model;
    const auto input = platform::standardInput()->handle();
    const auto ended = tui::run(model, tui::settings{interrupt->ctx(), input.value_or(0), platform::standardOutput()});
    if (ended) return 0;
    if (const auto* stop = ended.error().find<platform::stopRequested>()) platform::raiseStopSignal(stop->which());
    if (interrupt->ctx()->done()) return 130;
    std::fprintf(stderr, "tui_demo: %s\n", ended.error().message().c_str());
    return 1;
}
