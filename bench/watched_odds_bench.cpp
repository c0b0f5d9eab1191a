// The odds stage's whole body for a 2,000-quote board on a 200x60 terminal with colour
// on, as the stream redraws it on every board change and every one-second tick: the
// odds lines laid out from the rows, the banner's quote count, the window painted; and
// the console's whole frame around it (header, footer and the stage's key hints).
#include <benchmark/benchmark.h>

#include "console_bench.hpp"
#include "live/browser/live_browser.hpp"
#include "live/browser/live_pane.hpp"
#include "live/browser/watched_odds_view.hpp"
#include "odds_board.hpp"

namespace {

using namespace brevanta;

constexpr int screenWidth = 200;
// The body below the console's header and footer.
constexpr int bodyHeight = 60 - 4;

// "Live odds" open at the odds of one match, streaming; its reads are never run here.
struct watchBench : bench::consoleBench {
    explicit watchBench(bench::board odds) : consoleBench(live::browserOpener(live::liveReads{})), board(std::move(odds)) {
        m->Update(tui::keyPress{"", "enter"});
        b = live::openBrowser(*m);
        b->stop();
        b->directory.books = {{"4", "Pinnacle", "global"}, {"2", "Tradewell Exchange", "United Kingdom"}};
        b->directory.sports = {{"4", {{"football", "Football", "active"}}}, {"2", {{"football", "Football", "active"}}}};
        b->book = b->directory.books[0];
        b->sport = {"football", "Football", "active"};
        fixture.ID = "fx-20250307-ars-che";
        fixture.Ref = "c1_8f2a61d0e4";
        fixture.Participants = {{"Arsenal", "home"}, {"Chelsea", "away"}};
        b->fixture = fixture;
        b->changeStage(live::liveStage::stageOdds);
        b->odds = live::oddsUpdate{.rows = board.rows, .state = std::string(live::odds_state::websocket)};
        b->mode = "stream";
        b->loading = true;
        b->index = static_cast<int>(board.rows.size() / 2);
    }

    bench::board board;
    cli::fixtureRow fixture;
    live::liveBrowser* b = nullptr;
};

void body(benchmark::State& state, bench::board odds) {
    watchBench bench(std::move(odds));
    std::size_t lines = 0;
    for (auto _ : state) {
        auto shown = live::renderWatchedOdds(*bench.m, *bench.b, screenWidth, bodyHeight);
        lines = shown.size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["lines"] = static_cast<double>(lines);
    const auto view = bench.m->View();
    if (view.find("Live stream · ") == std::string::npos || view.find("Rows ") == std::string::npos) {
        state.SkipWithError("the frame is not the watched odds");
    }
}

void wholeFrame(benchmark::State& state, bench::board odds) {
    watchBench bench(std::move(odds));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto view = bench.m->View();
        bytes = view.size();
        benchmark::DoNotOptimize(view);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_WatchedSportsbookBody(benchmark::State& state) { body(state, bench::sportsbookBoard()); }
void BM_WatchedExchangeBody(benchmark::State& state) { body(state, bench::exchangeBoard()); }
void BM_WatchedSportsbookFrame(benchmark::State& state) { wholeFrame(state, bench::sportsbookBoard()); }
BENCHMARK(BM_WatchedSportsbookBody)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WatchedExchangeBody)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WatchedSportsbookFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
