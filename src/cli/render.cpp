#include "cli/render.hpp"

#include "cli/table.hpp"
#include "cli/tsv.hpp"
#include "support/text.hpp"

namespace brevanta::cli {
namespace {

support::status writeJSON(const app& a, const jsonValue& document) {
    std::string text;
    if (const auto* raw = std::get_if<rawDocument>(&document)) {
        auto compacted = support::json::compact(raw->text);
        if (!compacted) return std::unexpected(compacted.error());
        text = std::move(*compacted);
    } else {
        support::json::write(text, std::get<support::json::node>(document));
    }
    text += '\n';
    return a.out->write(text);
}

}  // namespace

support::status render(const app& a, const jsonValue& document, const view& v) {
    if (a.format == "tsv") {
        if (auto written = writeTSV(*a.out, a.wide, v); !written) return written;
        for (const auto& line : v.footer) {
            if (auto written = a.err->write(support::terminalText(line) + "\n"); !written) return written;
        }
        return {};
    }
    if (a.format == "json") return writeJSON(a, document);
    return writeTable(a, v);
}

}  // namespace brevanta::cli
