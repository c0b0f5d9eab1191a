// Table and TSV rendering of a 100-row, 25-column view with wide characters.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "cli/app/app.hpp"
#include "cli/output/table.hpp"
#include "cli/output/tsv.hpp"

namespace {

using namespace brevanta;

// Measures how long one synthetic view takes to render as a table and as TSV. sampleView fixes the
// contents, so the benchmarks work on equal data, and each one builds its view and settings before
// the timed loop. The output ends in discard, which stores no text and only adds up lengths. The
// two table benchmarks reach it through an app and differ in width and flags, while the TSV one
// passes the stream directly.
cli::view sampleView() {
    cli::view v;
    v.title = "Current odds";
    for (int c = 0; c < 25; ++c) {
        // The flags overlap on purpose of coverage: column 24 is right, optional and wide at once,
        // since 24 % 3 is 0, 24 % 5 is 4 and 24 is above 20.
        v.columns.push_back(
            cli::column{.name = fmt::format("Column {}", c), .right = c % 3 == 0, .optional = c % 5 == 4, .wide = c > 20});
    }
    for (int r = 0; r < 100; ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < 25; ++c) {
            switch (c % 4) {
                // Row 20 gives 20 % 17 + 1 = 4 and the fraction 20, so "4.20".
                case 0: row.push_back(fmt::format("{}.{:02}", r % 17 + 1, r % 100)); break;
                case 1: row.push_back(fmt::format("東京 FC {} — 大阪", r)); break;
                // Columns 2, 10 and 18 are empty; 6, 14 and 22 hold a tab, which is also the TSV
                // separator.
                case 2: row.push_back(c % 8 == 2 ? "" : fmt::format("market\t{}", r)); break;
                default: row.push_back(fmt::format("selection {} ✓", r * c)); break;
            }
        }
        v.rows.push_back(std::move(row));
    }
    v.notes = {"Quote age uses the original confirmation or receipt time."};
    v.footer = {"Next page — brevanta odds get --all-accessible --cursor 'c2'"};
    return v;
}

class discard final : public support::outputStream {
public:
    support::status write(std::string_view text) override {
        // Marks the text as used, so that the compiler cannot drop the work that produced it.
        benchmark::DoNotOptimize(text.data());
        bytes += text.size();
        return {};
    }
    std::size_t bytes = 0;
};

void writeTableBoxed(benchmark::State& state) {
    const cli::view v = sampleView();
    auto out = std::make_shared<discard>();
    cli::app a;
    a.out = out;
    a.width = 1000;  // wide enough to box every column
    a.wide = true;
    a.color = true;
    for (auto _ : state) benchmark::DoNotOptimize(cli::writeTable(a, v));
    // The stream adds up bytes over every iteration, so the division gives the size of one
    // rendering.
    state.counters["bytes"] = static_cast<double>(out->bytes) / static_cast<double>(state.iterations());
}

void writeTableFittedAndStacked(benchmark::State& state) {
    const cli::view v = sampleView();
    auto out = std::make_shared<discard>();
    cli::app a;
    a.out = out;
    a.width = 100;  // optional columns dropped, then stacked
    for (auto _ : state) benchmark::DoNotOptimize(cli::writeTable(a, v));
}

void writeTSV(benchmark::State& state) {
    const cli::view v = sampleView();
    discard out;
    for (auto _ : state) benchmark::DoNotOptimize(cli::writeTSV(out, true, v));
}

BENCHMARK(writeTableBoxed)->Unit(benchmark::kMicrosecond);
BENCHMARK(writeTableFittedAndStacked)->Unit(benchmark::kMicrosecond);
BENCHMARK(writeTSV)->Unit(benchmark::kMicrosecond);

}  // namespace
