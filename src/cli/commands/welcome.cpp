/*
 * Lays out the fixed welcome text for the terminal's width and writes it in a single call. The
 * text is first collected as unwrapped lines, then wrapped and padded to one content width, and
 * last framed if the terminal is wide enough. Width decides the layout twice: whether there is a
 * border, and whether a command and its description share a line.
 */
#include "cli/commands/welcome.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output/table.hpp"
#include "support/text.hpp"
#include "support/text_style.hpp"

namespace brevanta::cli {
namespace {

struct welcomeEntry {
    std::string_view command;
    std::string_view description;
};

struct welcomeGroup {
    std::string_view title;
    std::vector<welcomeEntry> entries;
};

const std::array<welcomeGroup, 2>& welcomeGroups() {
    static const std::array<welcomeGroup, 2> groups{{
        {"Get started",
         {{"brevanta auth status", "View your connected workspace"}, {"brevanta auth login", "Connect a workspace API key"}}},
        {"Workspace",
         {{"brevanta fixtures list", "Find a fixture reference"},
          {"brevanta odds get --help", "See how to request odds"},
          {"brevanta account usage", "Check credits and rate limits"}}},
    }};
    return groups;
}

constexpr support::rgb badgeInk{0x04, 0x04, 0x06};
constexpr support::rgb badgeBackground{0xDE, 0xF1, 0x35};

constexpr int widestBox = 72;
constexpr int borderFrom = 36;

std::string commandStyle(bool color, std::string_view text) {
    if (!color) return std::string(text);
    return "\x1b[1m" + std::string(text) + "\x1b[0m";
}

// With colour on, a space on each side lets the background reach past the text; the reset keeps it
// from running into what follows.
std::string badge(const app& a, bool ascii) {
    const std::string text = std::string(ascii ? "*" : "◆") + " Brevanta";
    if (!a.color) return text;
    return support::styleSequence(a.colors, badgeInk, badgeBackground, true) + " " + text + " " +
           std::string(support::resetStyle);
}

}  // namespace

support::status welcome(const app& a) {
    const int box = std::min(a.width, widestBox);
    const bool bordered = box >= borderFrom;
    // The six columns are a border and two spaces on each side. A terminal of 80 gives a box of 72
    // and content of 66; one of 35 gets no border and uses all 35.
    const int content = bordered ? box - 6 : box;
    // A dumb terminal gets ASCII borders and badge even without the option.
    const bool ascii = a.ascii || a.getenv("TERM") == "dumb";

    // Byte lengths serve as widths, which holds because the entries are plain ASCII.
    std::size_t longestCommand = 0;
    std::size_t longestDescription = 0;
    for (const auto& group : welcomeGroups()) {
        for (const auto& entry : group.entries) {
            longestCommand = std::max(longestCommand, entry.command.size());
            longestDescription = std::max(longestDescription, entry.description.size());
        }
    }
    // The 3 is the gap between the two parts. The longest command has 24 characters and the
    // longest description 29, so one line needs 56: a bordered box of 62 fits, one of 61 puts
    // descriptions on lines of their own.
    const bool oneLine = content >= static_cast<int>(longestCommand + longestDescription + 3);

    std::vector<std::string> text;
    text.push_back(badge(a, ascii));
    text.emplace_back("Sports odds and fixtures in your terminal.");
    for (const auto& group : welcomeGroups()) {
        text.emplace_back();
        text.push_back(commandStyle(a.color, group.title));
        for (const auto& entry : group.entries) {
            if (oneLine) {
                // The command is padded before it is styled, so the escape bytes don't count
                // towards the column width.
                text.push_back(commandStyle(a.color, support::padRight(entry.command, static_cast<int>(longestCommand))) + "   " +
                               std::string(entry.description));
            } else {
                text.push_back(commandStyle(a.color, entry.command));
                text.push_back("  " + std::string(entry.description));
            }
        }
    }
    text.emplace_back();
    text.push_back(commandStyle(a.color, "brevanta --help") + "   All commands");

    std::vector<std::string> lines;
    for (const auto& line : text) {
        // Padding each piece to the full content width puts the right border in the same column on
        // every line.
        for (const auto& piece : support::wordWrap(line, content)) lines.push_back(support::padRight(piece, content));
    }

    std::string out;
    if (!bordered) {
        for (const auto& line : lines) {
            out += line;
            out += '\n';
        }
        return a.out->write(out);
    }
    const borderSet& border = ascii ? asciiBorders() : roundedBorders();
    std::string horizontal;
    // Two columns are left for the corners, so a box of 72 repeats the piece 70 times.
    for (int i = 0; i < box - 2; ++i) horizontal += border.horizontal;
    const std::string blank =
        std::string(border.vertical) + std::string(static_cast<std::size_t>(box - 2), ' ') + std::string(border.vertical) + "\n";
    out += std::string(border.topLeft) + horizontal + std::string(border.topRight) + "\n";
    out += blank;
    for (const auto& line : lines) out += std::string(border.vertical) + "  " + line + "  " + std::string(border.vertical) + "\n";
    out += blank;
    out += std::string(border.bottomLeft) + horizontal + std::string(border.bottomRight) + "\n";
    return a.out->write(out);
}

}  // namespace brevanta::cli
