// Terminal text: cleaning gives valid UTF-8 with nothing a terminal acts on and is
// idempotent; widths, truncation, padding and wrapping stay within their cells, keep
// the text's content and ignore the styling escapes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "support/text.hpp"

namespace support = brevanta::support;
using brevanta::fuzz::require;

namespace {

constexpr std::string_view bold = "\x1b[1m";
constexpr std::string_view reset = "\x1b[0m";

// The search resumes where the part was erased, so adjacent copies go too: taking " " out of "a
// b" erases twice at index 1. `part` must not be empty, since an empty match would be found
// forever.
std::string without(std::string text, std::string_view part) {
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
    return text;
}

std::string unstyled(const std::string& text) { return without(without(text, bold), reset); }

// A line no wider than `width`, or one character wider on its own (with whatever
// zero-width characters ride on it).
bool fits(const std::string& line, int width) {
    // The width decides first. Only a line that is too wide has its characters counted, with the
    // styling removed so that the visible characters of an escape, such as "[1m", do not count. A
    // two-cell character at width 1 passes if it is the only one that occupies cells.
    if (support::displayWidth(line) <= width) return true;
    const std::string plain = unstyled(line);
    int occupying = 0;
    for (std::string_view rest = plain; !rest.empty();) {
        const auto rune = support::decodeRune(rest);
        if (support::runeWidth(rune.rune) != 0) ++occupying;
        rest.remove_prefix(rune.size);
    }
    return occupying == 1;
}

// Shared by both kinds of wrapping; what each must keep of the content differs and is checked by
// the caller.
void checkWrapped(const std::vector<std::string>& lines, int width, std::string_view text) {
    for (const auto& line : lines) {
        require(brevanta::fuzz::validUTF8(line), "wrapped lines are valid UTF-8", text);
        require(fits(line, width), "wrapped lines fit the width", line);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The range includes -1 and 0, so truncation and padding also meet widths with no room at all.
    const int width = input.ConsumeIntegralInRange<int>(-1, 60);
    const std::size_t styleAt = input.ConsumeIntegral<std::uint16_t>();
    const std::string raw = input.ConsumeRemainingBytesAsString();

    const std::string repaired = support::validUTF8(raw);
    require(brevanta::fuzz::validUTF8(repaired), "validUTF8 gives valid UTF-8", raw);
    // The repair function is judged by the fuzz helper of the same name, which only tells whether
    // a text is valid.
    if (brevanta::fuzz::validUTF8(raw)) require(repaired == raw, "valid UTF-8 is kept as it is", raw);

    const std::string clean = support::terminalText(raw);
    brevanta::fuzz::requireTerminalSafe(clean, "cleaned text is valid UTF-8 with nothing a terminal acts on");
    require(support::terminalText(clean) == clean, "cleaning is idempotent", raw);
    require(clean.empty() || (clean.front() != ' ' && clean.back() != ' '), "cleaned text is trimmed", clean);

    // The same text with styling around a part of it: escapes occupy no cell.
    std::string styled = clean;
    // The remainder is taken by size + 1 so that the styling can also start at the very end: 17
    // with 5 bytes gives 17 % 6 = 5. The loop below steps back over UTF-8 continuation bytes,
    // because an escape inside a character would break it: in "é", offset 1 becomes 0.
    std::size_t at = clean.empty() ? 0 : styleAt % (clean.size() + 1);
    while (at > 0 && at < styled.size() && (static_cast<unsigned char>(styled[at]) & 0xC0) == 0x80) --at;
    styled.insert(at, bold);
    styled += reset;

    const int cells = support::displayWidth(clean);
    require(cells >= 0 && cells <= 2 * static_cast<int>(clean.size()), "a width is at most two cells a byte", clean);
    require(support::displayWidth(styled) == cells, "escapes occupy no cell", clean);
    int sum = 0;
    for (std::string_view rest = clean; !rest.empty();) {
        const auto rune = support::decodeRune(rest);
        const int w = support::runeWidth(rune.rune);
        require(w >= 0 && w <= 2, "a character is 0, 1 or 2 cells", clean);
        sum += w;
        rest.remove_prefix(rune.size);
    }
    require(sum == cells, "a text's width is the sum of its characters'", clean);

    // `cells` serves for both texts, since the styled one was just shown to have the same width.
    for (const std::string& text : {clean, styled}) {
        const std::string end = support::truncateEnd(text, width);
        const std::string start = support::truncateStart(text, width);
        for (const std::string& cut : {end, start}) {
            require(brevanta::fuzz::validUTF8(cut), "truncation gives valid UTF-8", text);
            // A negative width counts as zero: the cut text may then occupy no cell.
            require(support::displayWidth(cut) <= std::max(width, 0), "truncation fits the width", text);
        }
        if (width > 0 && cells <= width) require(end == text && start == text, "what fits is kept whole", text);
        if (width > 0 && cells > width) {
            // The styling is removed first because an escape may stand outside the mark, as the
            // closing one does at the end of a styled text.
            require(unstyled(end).ends_with("…") && unstyled(start).starts_with("…"), "a cut is marked", text);
        }
        // Escapes are kept: the styling still closes.
        if (text == styled && width > 0) require(end.ends_with(reset) || end == text, "a cut keeps the escapes", text);

        const std::string right = support::padRight(text, width);
        const std::string left = support::padLeft(text, width);
        require(right.starts_with(text) && left.ends_with(text), "padding keeps the text", text);
        // Padding never cuts: a text of 4 cells becomes 10 cells at width 10 and stays at 4 at
        // width 3.
        require(support::displayWidth(right) == std::max(width, cells) && support::displayWidth(left) == std::max(width, cells),
                "padding reaches the width", text);

        if (width > 0) {
            const auto words = support::wordWrap(text, width);
            checkWrapped(words, width, text);
            // The lines are joined with nothing between them, so spaces dropped at breaks are
            // missing here; both sides are compared without any. "ab cd" split into "ab" and "cd"
            // gives "abcd" on each side. Escapes are left out as well.
            std::string joined;
            for (const auto& line : words) joined += line;
            require(without(unstyled(joined), " ") == without(unstyled(text), " "), "word wrapping drops only spaces", text);

            const auto hard = support::hardWrap(text, width);
            checkWrapped(hard, width, text);
            // Stricter than for words: the joined lines must equal the text byte for byte, so
            // spaces and escapes may be neither dropped nor added at a break.
            std::string whole;
            for (const auto& line : hard) whole += line;
            require(whole == text, "hard wrapping keeps every byte", text);
        }
    }
    return 0;
}
