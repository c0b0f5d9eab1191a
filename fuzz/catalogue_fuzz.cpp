// The public catalogue from any body: what is accepted has the known schema, a
// revision and an update time; bookmaker IDs follow the ID rule; the catalogue
// commands' views print safely and their document is valid JSON.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/api/catalogue_records.hpp"
#include "cli/commands/catalogue.hpp"
#include "fuzz_render.hpp"

namespace cli = brevanta::cli;
using brevanta::fuzz::require;

// Parses arbitrary bytes as a catalogue and checks what the parser lets through, then renders the
// same bytes as sports and as bookmakers. The parse result is kept, because a successful rendering
// must agree with it. Each rendered view goes through printEverywhere with a fuzzed width and wide
// setting. Refused input is a normal outcome and ends no run early.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool wide = input.ConsumeBool();
    const int width = input.ConsumeIntegralInRange<int>(10, 200);
    const std::string body = input.ConsumeRemainingBytesAsString();

    const auto catalogue = cli::parseLiveCatalogue(body);
    if (catalogue) {
        require(catalogue->Document.Schema == cli::catalogueSchema, "only the known schema is accepted", body);
        require(!catalogue->Revision.empty() && catalogue->UpdatedAt.has_value(), "a revision and an update time", body);
        for (const auto& book : catalogue->Document.Bookmakers) {
            // An accepted catalogue may still have a bookmaker without an ID, or one that
            // catalogueID refuses; both are skipped.
            if (book.ID.empty()) continue;
            require(brevanta::support::json::isValid(book.ID), "a bookmaker ID is its raw JSON", book.ID);
            const auto id = cli::catalogueID(book.ID);
            if (!id) continue;
            require(!id->empty(), "an ID is never empty", book.ID);
            // ID holds raw JSON, so 12 must come back as 12. A string's raw text includes its
            // quotes and cannot be compared this way.
            if (book.ID.front() != '"') require(*id == book.ID, "a numeric ID is its own text", book.ID);
        }
    }
    for (const std::string_view kind : {"sports", "bookmakers"}) {
        const auto rendered = cli::renderCatalogue(body, kind);
        if (!rendered) continue;
        // Checked one way only: an accepted catalogue may still fail to render.
        require(catalogue.has_value(), "only an accepted catalogue renders", body);
        const auto document = rendered->output.document();
        require(brevanta::support::json::isValid(brevanta::support::json::toString(document)), "the document is valid JSON");
        brevanta::fuzz::printEverywhere(rendered->shown, document, wide, false, width);
    }
    return 0;
}
