// Prints a view the three ways a command can (a table and JSON to a terminal, TSV to
// a pipe) and checks that nothing a terminal acts on reaches any of them.
#pragma once

#include <algorithm>
#include <string_view>

#include "cli/output/render.hpp"
#include "fuzz_app.hpp"
#include "fuzz_check.hpp"
#include "support/json.hpp"

namespace brevanta::fuzz {

// Renders one view as a table, TSV and JSON through the shared app and inspects what lands in its
// buffers. printEverywhere sets the width and flags once, then for each format clears the buffers,
// selects the format and terminal state, renders and checks. requireTSV adds the rules on lines
// and columns. Any failed check aborts the process.
inline void requireTSV(std::string_view tsv, std::size_t columns) {
    requireTerminalSafe(tsv, "TSV has nothing a terminal acts on but its tabs and line feeds", true);
    require(tsv.empty() || tsv.back() == '\n', "TSV ends its last line", tsv);
    // The check above guarantees a final line feed, so find always succeeds here and start ends
    // exactly at the size.
    for (std::size_t start = 0; start < tsv.size();) {
        const std::size_t end = tsv.find('\n', start);
        const std::string_view line = tsv.substr(start, end - start);
        // Tabs separate columns, so a line of three columns has two tabs, even when cells are
        // empty.
        require(static_cast<std::size_t>(std::ranges::count(line, '\t')) + 1 == columns, "every TSV line has every column", line);
        start = end + 1;
    }
}

inline void printEverywhere(const cli::view& v, const cli::jsonValue& document, bool wide, bool ascii, int width) {
    auto& app = sharedApp();
    app.a.wide = wide;
    app.a.ascii = ascii;
    app.a.width = width;

    // The app outlives this call, so without clearing, the checks would also read output from
    // earlier renderings.
    app.clear();
    app.a.resolvedFormat = cli::outputFormat::table;
    app.a.terminal = true;
    require(cli::render(app.a, document, v).has_value(), "a table is written");
    requireTerminalSafe(app.out->text(), "a table has nothing a terminal acts on");
    requireTerminalSafe(app.err->text(), "a table's notes have nothing a terminal acts on");

    app.clear();
    app.a.resolvedFormat = cli::outputFormat::tsv;
    app.a.terminal = false;
    require(cli::render(app.a, document, v).has_value(), "TSV is written");
    // The expected count follows the wide setting, as that decides which columns are shown.
    requireTSV(app.out->text(), cli::columnIndices(v.columns, wide).size());
    requireTerminalSafe(app.err->text(), "TSV's footer has nothing a terminal acts on");

    app.clear();
    app.a.resolvedFormat = cli::outputFormat::json;
    app.a.terminal = true;
    require(cli::render(app.a, document, v).has_value(), "JSON is written");
    requireTerminalSafe(app.out->text(), "JSON to a terminal has nothing a terminal acts on");
    // Making the text fit for a terminal must not break its JSON syntax.
    require(support::json::isValid(app.out->text()), "JSON to a terminal is still valid JSON", app.out->text());
}

}  // namespace brevanta::fuzz
