/*
 * Holds one command's output and moves through three states: start sets the title and the cancel
 * scope, finish swaps the scope for the text, and Esc or Backspace in key clears the title, which
 * closes the pane. Text is cleaned once on arrival, then wrapped on demand by resultLines, whose
 * cache serves both the scrolling and the drawing. Any change of the text has to go through
 * setResult so that this cache is dropped.
 */
#include "console/console_result_pane.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "support/text.hpp"

namespace brevanta::console {

std::string paneText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto [rune, size] = support::decodeRune(text);
        // Tested before the unsafe runes so that line breaks are kept whatever that test says of
        // them.
        if (rune == U'\n') {
            out += '\n';
        } else if (support::unsafeTerminalRune(rune)) {
            // A space instead of nothing keeps the text on either side apart.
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

void resultPane::start(std::string title, support::cancelScope command) {
    resultTitle_ = std::move(title);
    cancel_.emplace(std::move(command));
}

void resultPane::finish(std::string_view body) {
    cancel_.reset();
    scroll_ = 0;
    setResult(paneText(body));
}

void resultPane::cancelRunning() {
    // The scope is kept after cancelling because running() reports its presence; finish or reset
    // removes it.
    if (cancel_) cancel_->cancel();
}

consoleRequest resultPane::key(std::string_view name, int width, int capacity) {
    // The highest first line that still fills the pane: 50 lines with a capacity of 20 give 30, so
    // PgDn from 20 stops at 30. Output that fits gives 0 and cannot scroll.
    const int last = std::max(static_cast<int>(resultLines(width).size()) - capacity, 0);
    // The terminal may have grown since the last key.
    scroll_ = std::clamp(scroll_, 0, last);
    if (name == "q") return consoleRequest::quit();
    if (name == "up") {
        scroll_ = std::max(scroll_ - 1, 0);
    } else if (name == "down") {
        scroll_ = std::min(scroll_ + 1, last);
    } else if (name == "pgup") {
        scroll_ = std::max(scroll_ - capacity, 0);
    } else if (name == "pgdown") {
        scroll_ = std::min(scroll_ + capacity, last);
    } else if (name == "esc" || name == "backspace") {
        resultTitle_.clear();
        setResult({});
    }
    return {};
}

void resultPane::reset() {
    cancel_.reset();
    resultTitle_.clear();
    setResult({});
    scroll_ = 0;
}

void resultPane::setResult(std::string text) {
    result_ = std::move(text);
    // Wrap widths are at least 1, so -1 matches none and forces the next resultLines call to wrap
    // again.
    wrappedWidth_ = -1;
}

const std::vector<std::string>& resultPane::resultLines(int width) const {
    // Three of the six cells are the indent that renderResult puts before each line. The returned
    // reference is to the cache, so its contents change with the next wrap.
    const int wrapWidth = std::max(width - 6, 1);
    if (wrappedWidth_ != wrapWidth) {
        wrapped_ = support::hardWrap(result_, wrapWidth);
        wrappedWidth_ = wrapWidth;
    }
    return wrapped_;
}

std::vector<std::string> resultPane::renderResult(const screenStyle& s, int w, int rows, int capacity, bool busy) const {
    std::vector<std::string> lines;
    lines.push_back(paint(s, "", w, palette::ink, palette::canvas, false));
    if (busy) {
        lines.push_back(paint(s, fmt::format("   Running {}…", support::terminalText(resultTitle_)), w, palette::signal,
                              palette::canvas, true));
        return fill(s, std::move(lines), w, rows, palette::canvas);
    }
    const auto& all = resultLines(w);
    const int n = static_cast<int>(all.size());
    // Limits the scroll position for this frame only, since drawing is const and the terminal may
    // have changed size after the last key.
    const int first = std::min(std::max(n - capacity, 0), scroll_);
    const int last = std::min(first + capacity, n);
    for (int i = first; i < last; ++i) {
        lines.push_back(paint(s, "   " + all[static_cast<std::size_t>(i)], w, palette::ink, palette::canvas, false));
    }
    if (n > capacity && static_cast<int>(lines.size()) < rows) {
        lines.push_back(
            paint(s, fmt::format("   Lines {}–{} of {}", first + 1, last, n), w, palette::muted, palette::canvas, false));
    }
    return fill(s, std::move(lines), w, rows, palette::canvas);
}

keyHints resultPane::keys(std::string_view arrows) const {
    if (running()) return {{}, {"Esc", "Cancel"}, {}};
    return {{std::string(arrows), "Scroll"}, {"Esc", "Back"}, {{"PgUp/PgDn", "Page"}, {"q", "Quit"}}};
}

}  // namespace brevanta::console
