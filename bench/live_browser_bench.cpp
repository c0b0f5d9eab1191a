// The live browser over a long match list, at 200x60 with colour on: a whole frame of the
// console (as after every message and every one-second tick) with 10,000 loaded matches,
// and applying the read that brings a page of 100 more onto them.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <deque>

#include "console_bench.hpp"
#include "live/browser/live_browser.hpp"
#include "live/browser/live_pane.hpp"

namespace {

using namespace brevanta;

using bench::benchStart;

// Fixture rows and the texts they borrow.
struct matchRows {
    std::deque<std::string> texts;

    std::string_view keep(std::string text) { return texts.emplace_back(std::move(text)); }

    std::vector<cli::fixtureRow> make(int first, int count) {
        std::vector<cli::fixtureRow> rows;
        rows.reserve(static_cast<std::size_t>(count));
        for (int i = first; i < first + count; ++i) {
            cli::fixtureRow row;
            row.ID = keep(fmt::format("fx-{}", i));
            row.Ref = keep(fmt::format("c1_bench_{:08}", i));
            row.Bookmaker = "4";
            row.Sport = "football";
            row.Competition = i % 3 == 0 ? "Premier Division" : "Coastal League Championship";
            row.Status = "scheduled";
            row.StartsAt = benchStart + std::chrono::minutes(15 * i);
            row.Participants = {{keep(fmt::format("Home side {}", i)), "home"}, {keep(fmt::format("Away side {}", i)), "away"}};
            rows.push_back(std::move(row));
        }
        return rows;
    }
};

// "Live odds" open at the matches of Pinnacle and football; its reads are never run here.
struct browserBench : bench::consoleBench {
    browserBench() : consoleBench(live::browserOpener(live::liveReads{})) {
        m->Update(tui::keyPress{"", "enter"});
        b = live::openBrowser(*m);
        b->stop();
        b->directory.books = {{"4", "Pinnacle", "global"}};
        b->directory.grants.MaxPageSize = 100;
        b->book = {"4", "Pinnacle", "global"};
        b->sport = {"football", "Football", "active"};
        b->changeStage(live::liveStage::stageMatches);
    }

    live::liveBrowser* b = nullptr;
    matchRows rows;
};

void BM_MatchListFrame(benchmark::State& state) {
    browserBench bench;
    const int loaded = static_cast<int>(state.range(0));
    bench.b->fixtures.rows = bench.rows.make(0, loaded);
    bench.b->fixtures.cursor = "next";
    bench.b->index = loaded / 2;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto view = bench.m->View();
        bytes = view.size();
        benchmark::DoNotOptimize(view);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    // What was drawn: the list and its position line.
    const auto view = bench.m->View();
    if (view.find(fmt::format("{} matches loaded", loaded)) == std::string::npos ||
        view.find(fmt::format(" of {}", loaded)) == std::string::npos) {
        state.SkipWithError("the frame is not the match list");
    }
}
BENCHMARK(BM_MatchListFrame)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// The read's result is the held rows followed by the new page, as the page read returns
// it; applying it replaces the browser's list.
void BM_ApplyPage(benchmark::State& state) {
    browserBench bench;
    const int held = static_cast<int>(state.range(0));
    const auto before = bench.rows.make(0, held);
    auto after = before;
    for (auto& row : bench.rows.make(held, 100)) after.push_back(std::move(row));
    bench.b->index = held - 1;
    for (auto _ : state) {
        state.PauseTiming();
        bench.b->fixtures.rows = before;
        bench.b->start(support::backgroundContext(), {});
        const live::liveMessage msg{bench.b->id(),
                                    bench.b->sequence,
                                    std::make_shared<live::liveValue>(live::liveFixtures{after, "next", {"c1"}, {}, {}}),
                                    std::nullopt,
                                    true,
                                    {}};
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.b->apply(msg));
    }
    state.counters["rows"] = static_cast<double>(bench.b->fixtures.rows.size());
}
BENCHMARK(BM_ApplyPage)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace
