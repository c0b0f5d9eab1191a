// Odds stream frames for tests, written as the service writes them: quotes with every
// member a test may want to bend, snapshots, deltas and the subscription's identity.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/api/records.hpp"
#include "support/time.hpp"

namespace brevanta::testing {

// The stream every frame below belongs to, unless a test bends it.
inline constexpr std::string_view streamNamespace = "brevanta_regional";
// Numeric ids are kept as text because the frames paste them without quotes: "1007" becomes
// "source_id":1007. The source's own fixture reference is pasted between quotes instead.
inline constexpr std::string_view streamSource = "1007";
inline constexpr std::string_view streamFixture = "8010001";
inline constexpr std::string_view streamSourceFixture = "NG-123456";

// The fixture row the frames below belong to: Northgate's, starting at
// 2025-03-07T18:30:00Z.
inline cli::fixtureRow streamFixtureRow() {
    cli::fixtureRow row;
    row.SourceID = streamSource;
    row.ID = streamFixture;
    row.Ref = "c1_northgate";
    row.Sport = "football";
    row.Bookmaker = "7";
    row.StartsAt = support::timestamp(std::chrono::seconds(1'741'372'200));
    return row;
}

// The defaults make a complete quote that matches streamFixtureRow(), so a test sets just the
// member it wants to bend. Values are pasted unescaped: a quotation mark or backslash in one
// changes the JSON around it.
struct quoteSpec {
    std::string key = "mr:home";
    std::string fixture = std::string(streamFixture);
    std::string source = std::string(streamSource);
    std::string sourceFixture = std::string(streamSourceFixture);
    std::string market = "11";
    std::string marketName = "Match result";
    std::string outcome = "21";
    std::string name = "Home";
    std::string code = "home";
    std::string status = "active";
    std::string phase = "scheduled";
    std::string value = "1.95";
    std::string unit = "decimal_odds";
    std::string side = "back";
    int depth = 1;
    // Unset leaves the member out of the market altogether, unlike an empty id, which is written
    // as null.
    std::optional<int> quarters;
    // Half an hour before the fixture row's start; the observation below is two seconds older
    // still.
    std::string confirmed = "2025-03-07T18:00:00Z";
    std::string seen = "2025-03-07T17:59:58Z";
    int freshness = 60;
};

// A number member left empty is written as null: the quote then lacks it.
inline std::string idMember(const std::string& id) { return id.empty() ? "null" : id; }

inline std::string quoteJSON(const quoteSpec& q) {
    // The market object stays open here so that the optional line can still be added; the closing
    // brace follows in its own step. With 10 quarters the text gains ,"line_quarters":10 before
    // it.
    std::string market = fmt::format(R"({{"id":{},"name":"{}","period":"full_time")", idMember(q.market), q.marketName);
    if (q.quarters) market += fmt::format(R"(,"line_quarters":{})", *q.quarters);
    market += "}";
    // Doubled braces come out as single ones. The finished market goes in as an argument, so its
    // own braces are not read as format fields.
    return fmt::format(R"({{"quote_key":"{}","fixture_id":{},"status":"{}","fixture_phase":"{}","freshness_limit_seconds":{},)"
                       R"("market":{},"outcome":{{"id":{},"name":"{}","code":"{}"}},)"
                       R"("delivery":{{"price":{{"confirmed_ts":"{}","observation":{{"seen_ts":"{}",)"
                       R"("key":{{"source_id":{},"source_fixture_id":"{}","side":"{}","depth":{}}},)"
                       R"("value":{{"native_value":"{}","native_unit":"{}"}}}}}}}}}})",
                       q.key, idMember(q.fixture), q.status, q.phase, q.freshness, market, idMember(q.outcome), q.name, q.code,
                       q.confirmed, q.seen, idMember(q.source), q.sourceFixture, q.side, q.depth, q.value, q.unit);
}

inline std::string joined(const std::vector<std::string>& items) {
    std::string out;
    // The comma depends on what has been written so far, not on the index: "a" and "b" give a,b,
    // and an empty list gives an empty string, which the callers wrap in brackets as [].
    for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
}

// Entries differ just in their reason: a count of 2 gives gap_0 and gap_1, and 0 gives [], so the
// member is present even when nothing is missing.
inline std::string missingEntries(std::size_t count) {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < count; ++i) entries.push_back(fmt::format(R"({{"source_id":1007,"reason":"gap_{}"}})", i));
    return "[" + joined(entries) + "]";
}

inline std::vector<std::string> quotesJSON(const std::vector<quoteSpec>& quotes) {
    std::vector<std::string> out;
    for (const auto& q : quotes) out.push_back(quoteJSON(q));
    return out;
}

// `count` distinct quotes "q0000", "q0001", …
inline std::vector<quoteSpec> manyQuotes(std::size_t count) {
    std::vector<quoteSpec> out(count);
    // Four digits is a minimum width. Text order matches numeric order up to q9999; after that
    // keys stay distinct, but q10000 sorts before q9999.
    for (std::size_t i = 0; i < count; ++i) out[i].key = fmt::format("q{:04}", i);
    return out;
}

// The default sequence numbers of hello, snapshot and delta are 1, 2 and 3, so one of each in that
// order counts up without a gap. A longer run has to pass its own.
inline std::string snapshotFrame(const std::vector<quoteSpec>& quotes, std::size_t missing = 0, std::string_view seq = "2",
                                 std::string_view nameSpace = "kambi") {
    return fmt::format(R"({{"type":"snapshot","delivery_seq":"{}","id":"brevanta-cli","namespace":"{}","replace":true,)"
                       R"("data":[{}],"missing":{}}})",
                       seq, nameSpace, joined(quotesJSON(quotes)), missingEntries(missing));
}

struct changeSpec {
    std::string position;
    std::vector<quoteSpec> upserts;
    std::vector<std::string> removes;
    std::string eventID = "evt";
};

// Changes that don't name an event id share "evt"; pass distinct ids where a test tells events
// apart.
inline changeSpec change(std::string position, std::vector<quoteSpec> upserts = {}, std::vector<std::string> removes = {},
                         std::string eventID = "evt") {
    return {std::move(position), std::move(upserts), std::move(removes), std::move(eventID)};
}

// Each change keeps its place in the list and carries its upserts as whole quotes, its removes as
// bare keys. Both arrays are written even when empty, so a change with just a position is still
// well formed.
inline std::string deltaFrame(const std::vector<changeSpec>& changes, std::size_t missing = 0, std::string_view seq = "3",
                              std::string_view nameSpace = "brevanta_regional") {
    std::vector<std::string> written;
    for (const auto& c : changes) {
        std::vector<std::string> removes;
        for (const auto& key : c.removes) removes.push_back(fmt::format(R"({{"quote_key":"{}"}})", key));
        written.push_back(fmt::format(R"({{"event_id":"{}","position":"{}","upserts":[{}],"removes":[{}]}})", c.eventID,
                                      c.position, joined(quotesJSON(c.upserts)), joined(removes)));
    }
    return fmt::format(R"({{"type":"delta","delivery_seq":"{}","id":"brevanta-cli","namespace":"{}","replace":false,)"
                       R"("changes":[{}],"missing":{}}})",
                       seq, nameSpace, joined(written), missingEntries(missing));
}

// The sequence is pasted as raw JSON, which is why the default brings its own quotes: passing 1
// without them writes a number, and null writes a null.
inline std::string helloFrame(std::string_view seq = R"("1")") {
    return fmt::format(R"({{"type":"hello","delivery_seq":{},"server":"test"}})", seq);
}

inline std::string heartbeatFrame(std::uint64_t seq) { return fmt::format(R"({{"type":"heartbeat","delivery_seq":"{}"}})", seq); }

}  // namespace brevanta::testing
