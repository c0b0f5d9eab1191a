// The odds stage's table for a 2,000-row board on a 200x60 terminal with colour on:
// the lines laid out from the rows and a window of them painted, as for every frame
// and every scroll key (nothing is cached between frames), for the sportsbook and the
// exchange board.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "live/browser/odds_lines.hpp"
#include "live/browser/odds_lines_render.hpp"
#include "odds_board.hpp"

namespace {

using namespace brevanta;

constexpr int screenWidth = 200;
// The body below the console's header and footer.
constexpr int bodyHeight = 60 - 4;

using bench::board;
using bench::exchangeBoard;
using bench::sportsbookBoard;
constexpr support::timestamp now = bench::oddsNow;

void frame(benchmark::State& state, const board& b) {
    const int width = static_cast<int>(state.range(0));
    const console::screenStyle style{true, false, support::colorDepth::trueColor};
    std::size_t count = 0;
    for (auto _ : state) {
        const auto lines = live::oddsLines(b.rows, std::max(width - 6, 1), now);
        auto painted = live::renderOddsLines(style, lines, width, bodyHeight, static_cast<int>(lines.size() / 2));
        count = lines.size();
        benchmark::DoNotOptimize(painted);
    }
    state.counters["lines"] = static_cast<double>(count);
}

void BM_SportsbookFrame(benchmark::State& state) { frame(state, sportsbookBoard()); }
void BM_ExchangeFrame(benchmark::State& state) { frame(state, exchangeBoard()); }
BENCHMARK(BM_SportsbookFrame)->Arg(screenWidth)->Arg(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExchangeFrame)->Arg(screenWidth)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace
