// Fixture and odds pages decoded from any body, then printed through the views as a
// table, as TSV and as JSON to a terminal: nothing a terminal would act on reaches
// the output, and the TSV has one cell per column on every line.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/api/records.hpp"
#include "cli/commands/data_views.hpp"
#include "fuzz_render.hpp"

namespace cli = brevanta::cli;
using brevanta::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool odds = input.ConsumeBool();
    const bool wide = input.ConsumeBool();
    const bool ascii = input.ConsumeBool();
    const bool noFixture = input.ConsumeBool();
    const int width = input.ConsumeIntegralInRange<int>(10, 200);
    const std::string body = input.ConsumeRemainingBytesAsString();

    if (odds) {
        const auto page = cli::parsePage<cli::oddsRow>(body);
        if (!page) return 0;
        // Any instant the page holds, seen from any other: ages stay defined.
        for (const auto& row : page->Data) {
            for (const auto& at : {row.FreshUntil, row.Evidence.ReceivedAt, row.Evidence.ConfirmedAt}) {
                if (!at) continue;
                require(!cli::quoteAge(brevanta::support::timestamp::max(), *at).empty(), "an age from any time");
                require(!cli::quoteAge(brevanta::support::timestamp::min(), *at).empty(), "an age to any time");
            }
        }
        const auto v = cli::oddsView(page->Data, brevanta::fuzz::sharedApp().a.now(), noFixture);
        if (!v) return 0;
        brevanta::fuzz::printEverywhere(*v, cli::rawDocument{body}, wide, ascii, width);
    } else {
        const auto page = cli::parsePage<cli::fixtureRow>(body);
        if (!page || !cli::checkFixtureRows(page->Data)) return 0;
        for (const bool tsv : {false, true}) {
            const auto v = cli::fixtureView(page->Data, wide, tsv);
            if (!v) continue;
            brevanta::fuzz::printEverywhere(*v, cli::rawDocument{body}, wide, ascii, width);
        }
    }
    return 0;
}
