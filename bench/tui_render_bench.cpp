// Rendering a 200x60 screen styled the way the console styles it (24-bit colours and bold
// on every segment): a full frame, as after a resize or a child process, and a frame in
// which one line changed, as after most key presses and the live browser's ticks.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "tui/renderer.hpp"

namespace {

using brevanta::tui::renderer;

constexpr int screenWidth = 200;
constexpr int screenHeight = 60;

// One styled segment of exactly `width` cells, like the console's paint.
std::string segment(std::string_view text, int width, int fg, int bg, bool bold) {
    std::string padded(text.substr(0, static_cast<std::size_t>(width)));
    padded.resize(static_cast<std::size_t>(width), ' ');
    return fmt::format("\x1b[{}38;2;{};{};{};48;2;{};{};{}m{}\x1b[0m", bold ? "1;" : "22;", fg >> 16, (fg >> 8) & 0xff, fg & 0xff,
                       bg >> 16, (bg >> 8) & 0xff, bg & 0xff, padded);
}

std::string screen(int version) {
    std::string view;
    for (int row = 0; row < screenHeight; ++row) {
        if (row > 0) view += '\n';
        // The row that changes between versions, as a ticking clock or a moved selection.
        const int shown = row == screenHeight / 2 ? version : 0;
        view += segment(fmt::format(" {:>3} ", row), 6, 0xA9B4C4, 0x1A202A, false);
        view += segment(fmt::format("Fixture {} v {}", row * 7, shown), 60, 0xEEF1F5, 0x11151C, row % 5 == 0);
        view += segment("Bookmaker 4 · 1.95 · 2.10 · 3.40", 70, 0x9DDCF6, 0x11151C, false);
        view += segment(fmt::format("updated {}s ago", shown), 64, 0xE0F35B, 0x303924, true);
    }
    return view;
}

void BM_FullFrame(benchmark::State& state) {
    const std::string view = screen(0);
    renderer r;
    std::size_t bytes = 0;
    for (auto _ : state) {
        r.invalidate();
        const auto out = r.render(view, screenWidth, screenHeight);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["bytes_per_frame"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * view.size()));
}
BENCHMARK(BM_FullFrame);

void BM_OneLineChanged(benchmark::State& state) {
    const std::string views[2] = {screen(1), screen(2)};
    renderer r;
    r.render(views[0], screenWidth, screenHeight);
    std::size_t bytes = 0;
    std::size_t next = 1;
    for (auto _ : state) {
        const auto out = r.render(views[next], screenWidth, screenHeight);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
        next ^= 1U;
    }
    state.counters["bytes_per_frame"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * views[0].size()));
}
BENCHMARK(BM_OneLineChanged);

void BM_UnchangedFrame(benchmark::State& state) {
    const std::string view = screen(0);
    renderer r;
    r.render(view, screenWidth, screenHeight);
    for (auto _ : state) {
        const auto out = r.render(view, screenWidth, screenHeight);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * view.size()));
}
BENCHMARK(BM_UnchangedFrame);

}  // namespace
