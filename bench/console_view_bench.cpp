// The console's View for a 200x60 terminal with colour on: the home screen with its
// rail and detail pane, and a result pane over 5000 lines of captured output, scrolled
// to the middle. Every frame is built whole, as after every message.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "console_bench.hpp"

namespace {

using namespace brevanta;

using bench::consoleBench;

void BM_HomeScreen(benchmark::State& state) {
    consoleBench b;
    b.m->rail.select(2);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto view = b.m->View();
        bytes = view.size();
        benchmark::DoNotOptimize(view);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HomeScreen)->Unit(benchmark::kMicrosecond);

// Table-like output as the commands print it: boxed rows, some longer than the pane.
std::string commandOutput(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += fmt::format("│ {:>5} │ Fixture {:<40} │ Premier League · Mar 07 18:30 UTC │ {:<80} │\n", i, i * 7,
                            i % 3 == 0 ? "a longer detail column that makes this row wrap in the pane" : "short");
    }
    return text;
}

void BM_ResultPane(benchmark::State& state) {
    consoleBench b;
    const int lines = static_cast<int>(state.range(0));
    b.m->run("Workspace usage", {"account", "usage"});
    b.m->Update(console::consoleResult{b.workspace, commandOutput(lines)});
    for (int i = 0; i < lines / 2; ++i) b.m->Update(tui::keyPress{"", "down"});
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto view = b.m->View();
        bytes = view.size();
        benchmark::DoNotOptimize(view);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ResultPane)->Arg(100)->Arg(5000)->Unit(benchmark::kMicrosecond);

// A key press on the pane: the scroll is clamped against the wrapped lines first.
void BM_ResultScrollKey(benchmark::State& state) {
    consoleBench b;
    b.m->run("Workspace usage", {"account", "usage"});
    b.m->Update(console::consoleResult{b.workspace, commandOutput(5000)});
    for (auto _ : state) {
        b.m->Update(tui::keyPress{"", "down"});
        b.m->Update(tui::keyPress{"", "up"});
    }
}
BENCHMARK(BM_ResultScrollKey)->Unit(benchmark::kMicrosecond);

}  // namespace
