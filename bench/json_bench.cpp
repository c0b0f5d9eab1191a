// JSON reading and compaction on an odds page of the largest size the program
// reads (10 000 rows, about 8 MiB), with the memory the parsed document keeps.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"

// Heap accounting: every operator new records its size in front of the block.
namespace {
// Bytes requested through the operators below and not yet released, headers left out. The counters
// are atomic because operator new can be called from more than one thread at once.
std::atomic<std::size_t> heapNow{0};
// Highest value heapNow has reached since the last store; the memory benchmarks set it back to the
// current level before a measured pass.
std::atomic<std::size_t> heapPeak{0};
// The offset equals the strictest fundamental alignment, so the pointer handed out stays as well
// aligned as malloc's own. With an alignment of 16, the size fills the first bytes and the
// caller's memory starts at byte 16.
constexpr std::size_t header = alignof(std::max_align_t);

// Returns null when malloc fails and leaves both counters alone, so the throwing and the nothrow
// operators can share it.
void* allocate(std::size_t size) noexcept {
    auto* block = static_cast<unsigned char*>(std::malloc(size + header));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    // fetch_add returns the total before this block, so adding the size gives the level this
    // allocation reached, even while other threads allocate.
    const std::size_t now = heapNow.fetch_add(size) + size;
    std::size_t peak = heapPeak.load();
    // A failed exchange reloads peak, so the loop ends once this level is stored or another thread
    // has stored one at least as high.
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return block + header;
}

// Deleting null is legal and has to return here, before the pointer is stepped back over a header
// that does not exist.
void release(void* p) noexcept {
    if (p == nullptr) return;
    // Only the address malloc returned may go to free, and the size stored there is what takes the
    // right amount off heapNow.
    auto* block = static_cast<unsigned char*>(p) - header;
    heapNow.fetch_sub(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}
}  // namespace

// Replacing the global operators counts what the library under test allocates with new as well.
// Direct malloc calls and over-aligned new do not come through here and are not counted. A request
// for zero bytes still gets a block of its own, because the header is added.
void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
// The nothrow forms pass the null on to the caller instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
// Each delete form has to match the replaced new: a pointer from allocate lies inside its malloc
// block and cannot be freed directly.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
// The size the compiler passes is ignored, since the header already holds it.
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

using namespace brevanta::support;
using namespace brevanta::support::json;

// Rows in the page, and also the items counted per iteration when rows are decoded.
constexpr int rowCount = 10'000;

// The page is built on the first call and then shared by all benchmarks. They call this before
// their timed loop, so neither the timings nor the heap baselines include building it.
std::shared_ptr<const paddedText> oddsPage() {
    static const std::shared_ptr<const paddedText> page = [] {
        auto text = std::make_shared<paddedText>();
        // Reserving 9,437,184 bytes up front spares the appends repeated regrowth.
        text->reserve(9u << 20);
        text->append(R"({"data":[)");
        std::string row;
        for (int i = 0; i < rowCount; ++i) {
            const std::string n = std::to_string(i);
            // Twelve consecutive rows share a fixture: rows 0 to 11 get 4100000, row 12 starts
            // 4100001, and row 9999 ends at 4100833.
            const std::string fixture = std::to_string(4'100'000 + i / 12);
            row.clear();
            // The comma goes before every row but the first, so the array has no trailing comma.
            if (i != 0) row += ',';
            row += R"({"bookmaker_id":"4","sport":"soccer","fixture_id":")" + fixture + R"(",)";
            // The row's last digit is appended to the nineteen digits of source_id: row 7 gives
            // 12345678901234567897, too large for a signed 64-bit integer and not exact in a
            // double.
            row += R"("fixture_ref":"pinnacle:soccer:)" + fixture + R"(:2025-03-07","source_id":1234567890123456789)" +
                   std::to_string(i % 10) + ",";
            row += R"("market_id":"m-)" + std::to_string(i % 37) + R"(","market_name":"Match Winner \u2013 Full Time",)";
            row += R"("selection_id":"s-)" + n + R"(","selection_name":"Sporting Example",)";
            row += R"("line":"-1.25","line_unit":"goals","period":"full_time","unit":"decimal_odds",)";
            // Row 10 gives "2.20"; adding 10 keeps the decimals at two digits.
            row += R"("value":")" + std::to_string(1 + i % 9) + R"(.)" + std::to_string(10 + i % 90) + R"(",)";
            row += R"("price_currency":"EUR","side":"back","quote_side":"","state":"active","phase":"prematch",)";
            row += R"("available_size":"2500.00","size_unit":"EUR","price_after_fees":"1.93","fee_rate":"0.02",)";
            row += R"("fee_model":"net_winnings","fresh_until":"2025-03-07T18:30:05.250Z",)";
            row += R"("evidence":{"mode":"stream","received_at":"2025-03-07T18:30:00.125Z",)";
            row += R"("confirmed_at":"2025-03-07T18:30:01Z","sequence":)" + n + "},";
            row += R"("original":{"id":")" + n + R"(","terms":{"min_order_size":"5.00"},)";
            row += R"("native_event":{"name":"Sporting Example v Athletic Sample"}},)";
            row += R"("shared_fixture":{"id":"sf-)" + fixture + R"(","authority_epoch":"2025-03","revision":3}})";
            text->append(row);
        }
        text->append(R"(],"missing":[],"meta":{"next_cursor":"c-10000","bookmakers":[]}})");
        return text;
    }();
    return page;
}

// The page also carries a sequence member in this object, which has no field here and is not read.
struct evidence {
    std::string Mode;
    std::optional<timestamp> ReceivedAt;
    std::optional<timestamp> ConfirmedAt;
};

struct fixtureLink {
    std::string ID;
    std::string Epoch;
    std::int64_t Revision = 0;
};

// SourceID is text so that its twenty digits survive, and Original holds the nested object as JSON
// text. The strings own their bytes, which is why the rows show up as heap of their own in
// oddsPageMemory.
struct oddsRow {
    std::string Bookmaker, Sport, FixtureID, FixtureRef, SourceID, MarketID, Market, SelectionID, Selection, Line, LineUnit,
        Period, Unit, Value, Currency, Side, QuoteSide, State, Phase, Available, SizeUnit, AfterFees, FeeRate, FeeModel;
    std::optional<timestamp> FreshUntil;
    evidence Evidence;
    std::string Original;
    std::optional<fixtureLink> Shared;
};

// Passed to record() by decodeRow as the decoder of the nested object; the status from finish()
// reports the outcome of the whole chain.
status decodeEvidence(value v, evidence& out) {
    return objectReader(v)
        .text("mode", out.Mode)
        .time("received_at", out.ReceivedAt)
        .time("confirmed_at", out.ConfirmedAt)
        .finish();
}

status decodeLink(value v, fixtureLink& out) {
    return objectReader(v).text("id", out.ID).text("authority_epoch", out.Epoch).integer("revision", out.Revision).finish();
}

// The calls follow the order in which oddsPage writes the members. Keep the names in step with it
// when either side changes.
status decodeRow(value v, oddsRow& r) {
    return objectReader(v)
        .text("bookmaker_id", r.Bookmaker)
        .text("sport", r.Sport)
        .text("fixture_id", r.FixtureID)
        .text("fixture_ref", r.FixtureRef)
        .numberText("source_id", r.SourceID)
        .text("market_id", r.MarketID)
        .text("market_name", r.Market)
        .text("selection_id", r.SelectionID)
        .text("selection_name", r.Selection)
        .text("line", r.Line)
        .text("line_unit", r.LineUnit)
        .text("period", r.Period)
        .text("unit", r.Unit)
        .text("value", r.Value)
        .text("price_currency", r.Currency)
        .text("side", r.Side)
        .text("quote_side", r.QuoteSide)
        .text("state", r.State)
        .text("phase", r.Phase)
        .text("available_size", r.Available)
        .text("size_unit", r.SizeUnit)
        .text("price_after_fees", r.AfterFees)
        .text("fee_rate", r.FeeRate)
        .text("fee_model", r.FeeModel)
        .time("fresh_until", r.FreshUntil)
        .record("evidence", r.Evidence, decodeEvidence)
        .raw("original", r.Original)
        .optionalRecord("shared_fixture", r.Shared, decodeLink)
        .finish();
}

// Stops the program if decoding fails, so no figures are reported for a partly read page. The
// members missing and meta are not read.
std::vector<oddsRow> decodePage(const document& doc) {
    std::vector<oddsRow> rows;
    if (!objectReader(doc.root()).list("data", rows, decodeRow).finish()) std::abort();
    return rows;
}

// Counts the value itself plus everything below it; the recursion goes as deep as the document is
// nested.
std::size_t countValues(value v) {
    std::size_t count = 1;
    for (std::size_t i = 0; i < v.size(); ++i) count += countValues(v.element(i));
    return count;
}

// Takes the size of one iteration and multiplies it by the iteration count, because the library
// expects the total over the run.
void setBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// The document is destroyed at the end of each iteration, so the time covers freeing it as well as
// parsing.
void parseOddsPage(benchmark::State& state) {
    const auto page = oddsPage();
    for (auto _ : state) {
        auto doc = document::parse(page);
        if (!doc) std::abort();
        benchmark::DoNotOptimize(doc);
    }
    setBytes(state, page->size());
}
BENCHMARK(parseOddsPage)->Unit(benchmark::kMillisecond);

// Parsing happens once before the loop; the time covers building the rows and destroying them.
void decodeOddsRows(benchmark::State& state) {
    const auto page = oddsPage();
    const auto doc = document::parse(page).value();
    for (auto _ : state) {
        auto rows = decodePage(doc);
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * rowCount);
}
BENCHMARK(decodeOddsRows)->Unit(benchmark::kMillisecond);

// Works from the page's text without a parsed document from the caller.
void compactOddsPage(benchmark::State& state) {
    const auto page = oddsPage();
    for (auto _ : state) {
        auto compacted = compact(page->view());
        if (!compacted) std::abort();
        benchmark::DoNotOptimize(compacted);
    }
    setBytes(state, page->size());
}
BENCHMARK(compactOddsPage)->Unit(benchmark::kMillisecond);

// The raw node is made once outside the loop, while the output string starts empty each time, so
// its growth is part of the time.
void writeOddsPageRaw(benchmark::State& state) {
    const auto page = oddsPage();
    const node body = node::raw(std::string(page->view()));
    for (auto _ : state) {
        std::string out;
        write(out, body);
        benchmark::DoNotOptimize(out);
    }
    setBytes(state, page->size());
}
BENCHMARK(writeOddsPageRaw)->Unit(benchmark::kMillisecond);

// Resident set figures of this process from /proc, in MiB; 0 where unavailable.
double statusMiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon makes the whole field name match. strtod skips the blanks and stops at the
        // unit, and the figure is in kB, so "VmRSS: 2048 kB" gives 2.0.
        if (line.starts_with(field + ":")) return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
    }
    return 0;
}

// On Linux, writing 5 here sets VmHWM back to the current resident size. If the write fails
// nothing is reported, and VmHWM keeps its earlier peak.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

constexpr double mebibyte = 1024.0 * 1024.0;

// One pass, as the program reads a page: parse, decode every row, drop the document.
void oddsPageMemory(benchmark::State& state) {
    const auto page = oddsPage();
    for (auto _ : state) {
        // The baseline is read after the page exists, and the peak is set to it, so later
        // differences show only what this pass adds.
        const std::size_t before = heapNow.load();
        heapPeak.store(before);
        resetPeakResident();
        const double residentBefore = statusMiB("VmRSS");

        auto doc = document::parse(page).value();
        // Read before decoding starts, since the rows would raise the same peak.
        const std::size_t parsePeak = heapPeak.load() - before;
        const std::size_t documentBytes = heapNow.load() - before;
        const double residentParsePeak = statusMiB("VmHWM");

        auto rows = decodePage(doc);
        // The document is still alive, so its bytes are taken off too: with a baseline of 9 MiB,
        // 15 after parsing and 40 after decoding, the document holds 6 and the rows 25.
        const std::size_t rowBytes = heapNow.load() - before - documentBytes;
        const std::size_t values = countValues(doc.root());
        const std::size_t overallPeak = heapPeak.load() - before;
        const double residentPeak = statusMiB("VmHWM");
        benchmark::DoNotOptimize(rows);

        state.counters["page_MiB"] = static_cast<double>(page->size()) / mebibyte;
        state.counters["values"] = static_cast<double>(values);
        state.counters["tape_bytes_per_value"] = static_cast<double>(documentBytes) / static_cast<double>(values);
        state.counters["tape_MiB"] = static_cast<double>(documentBytes) / mebibyte;
        state.counters["parse_heap_peak_MiB"] = static_cast<double>(parsePeak) / mebibyte;
        state.counters["rows_heap_MiB"] = static_cast<double>(rowBytes) / mebibyte;
        state.counters["heap_peak_MiB"] = static_cast<double>(overallPeak) / mebibyte;
        // The resident figures are totals for the process, unlike the heap figures, which are
        // relative to the baseline.
        state.counters["rss_before_MiB"] = residentBefore;
        state.counters["rss_peak_parse_MiB"] = residentParsePeak;
        state.counters["rss_peak_MiB"] = residentPeak;
    }
}
// Each pass overwrites the counters, so a single iteration is enough.
BENCHMARK(oddsPageMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// One pass, as the program prints a page as JSON: the compacted body appended to the output.
void compactMemory(benchmark::State& state) {
    const auto page = oddsPage();
    for (auto _ : state) {
        const std::size_t before = heapNow.load();
        heapPeak.store(before);
        resetPeakResident();
        const double residentBefore = statusMiB("VmRSS");
        std::string out;
        // The temporary node holds a copy of the page while out grows, so both count towards the
        // peak. It is gone after this statement, but heapPeak keeps the mark.
        write(out, node::raw(std::string(page->view())));
        benchmark::DoNotOptimize(out);
        state.counters["out_MiB"] = static_cast<double>(out.size()) / mebibyte;
        state.counters["heap_peak_MiB"] = static_cast<double>(heapPeak.load() - before) / mebibyte;
        state.counters["rss_before_MiB"] = residentBefore;
        state.counters["rss_peak_MiB"] = statusMiB("VmHWM");
    }
}
BENCHMARK(compactMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
