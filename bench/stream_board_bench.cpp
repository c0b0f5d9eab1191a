// The odds stream's hot paths at their bounds: a 2,000-quote snapshot and a 100-change
// delta applied to the quote board, and the decode of a 2 MiB message into a frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "harness/stream_frames.hpp"
#include "live/stream/quote_board.hpp"
#include "live/stream/stream_frame.hpp"

namespace {

using namespace brevanta;

// Times the quote board and the frame decoder on messages made by the test harness. Texts are
// built and, for the two board benchmarks, decoded before the timed loop, so that only apply or
// decodeFrame is measured. The same subscription and fixture row go with each apply. Every loop
// also checks the size of its result, so a refused message is reported as an error and not as a
// fast run.
const live::foundStream subscription{"brevanta_regional", "1007", "8010001", "NG-123456"};

cli::fixtureRow fixture() { return testing::streamFixtureRow(); }

// Aborts when the text does not decode, because a benchmark without its input frame would measure
// nothing useful.
live::streamFrame decoded(const std::string& text) {
    auto frame = live::decodeFrame(std::make_shared<const support::json::paddedText>(text));
    if (!frame) std::abort();
    return std::move(*frame);
}

void ApplySnapshot2000(benchmark::State& state) {
    const auto frame = decoded(testing::snapshotFrame(testing::manyQuotes(live::boardLimit)));
    const auto row = fixture();
    for (auto _ : state) {
        // A new board for each iteration makes every apply start from empty; a kept board would
        // already hold the quotes from the second pass on.
        live::streamBoard board;
        auto update = board.apply(subscription, frame, row);
        if (!update || update->rows.size() != live::boardLimit) state.SkipWithError("snapshot refused");
        benchmark::DoNotOptimize(update);
    }
}
BENCHMARK(ApplySnapshot2000)->Unit(benchmark::kMicrosecond);

void ApplyDelta100(benchmark::State& state) {
    const auto row = fixture();
    live::streamBoard board;
    // Fills the board to its limit once, outside the timed loop.
    if (!board.apply(subscription, decoded(testing::snapshotFrame(testing::manyQuotes(live::boardLimit))), row)) std::abort();
    // 100 changes: 80 prices move, 10 quotes go, 10 come.
    std::vector<testing::changeSpec> changes;
    // Ten quotes more than the board holds: the surplus at the end of the list is what the last
    // ten changes add.
    auto quotes = testing::manyQuotes(live::boardLimit + 10);
    for (std::size_t i = 0; i < 100; ++i) {
        // The three groups touch different quotes. Price moves take indices 0, 20, up to 1580;
        // removals take 1601, 1621, up to 1781; additions take the ten from boardLimit on.
        // Removals come before additions, so the count falls by ten and then returns to the limit,
        // which the size check in the loop expects.
        if (i < 80) {
            quotes[i * 20].value = "2.10";
            changes.push_back(testing::change(std::to_string(i + 1), {quotes[i * 20]}));
        } else if (i < 90) {
            changes.push_back(testing::change(std::to_string(i + 1), {}, {quotes[i * 20 + 1].key}));
        } else {
            changes.push_back(testing::change(std::to_string(i + 1), {quotes[live::boardLimit + i - 90]}));
        }
    }
    const auto frame = decoded(testing::deltaFrame(changes));
    // apply changes the board, so each iteration starts again from this copy. The copying happens
    // while the timer is paused.
    const auto snapshot = board;
    for (auto _ : state) {
        state.PauseTiming();
        board = snapshot;
        state.ResumeTiming();
        auto update = board.apply(subscription, frame, row);
        if (!update || update->rows.size() != live::boardLimit) state.SkipWithError("delta refused");
        benchmark::DoNotOptimize(update);
    }
}
BENCHMARK(ApplyDelta100)->Unit(benchmark::kMicrosecond);

void DecodeFrame2MiB(benchmark::State& state) {
    // A snapshot of as many quotes as fit in the message limit.
    std::vector<testing::quoteSpec> quotes;
    std::string text = testing::snapshotFrame({});
    // The empty frame's size is the fixed cost, and each quote costs its own JSON plus one byte
    // for a separator. If those were 200 and 300 bytes, (2097152 - 200) / 300 would round down to
    // 6989 quotes. The cost is taken from the first quote alone.
    const std::size_t perQuote = testing::quoteJSON(testing::manyQuotes(1).front()).size() + 1;
    quotes = testing::manyQuotes((2097152 - text.size()) / perQuote);
    text = testing::snapshotFrame(quotes);
    // Shared and built once, so the loop decodes the same text without timing its copy.
    const auto message = std::make_shared<const support::json::paddedText>(text);
    for (auto _ : state) {
        auto frame = live::decodeFrame(message);
        if (!frame || frame->Data->size() != quotes.size()) state.SkipWithError("frame refused");
        benchmark::DoNotOptimize(frame);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["quotes"] = static_cast<double>(quotes.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(DecodeFrame2MiB)->Unit(benchmark::kMicrosecond);

}  // namespace
