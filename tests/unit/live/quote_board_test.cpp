/*
 * Builds stream frames as JSON text, decodes them and applies them to a board under one fixed
 * subscription, then checks the returned update or error and the board left behind. The board
 * carries its quotes and last applied position from one frame to the next, so the order of the
 * calls matters: a snapshot first, then deltas with rising positions. Refused frames must change
 * nothing, while accepted ones return rows for the whole board and not just for what changed.
 */
#include "live/stream/quote_board.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness/stream_frames.hpp"

namespace brevanta::live {
namespace {

using namespace std::chrono_literals;
using brevanta::testing::change;
using brevanta::testing::deltaFrame;
using brevanta::testing::manyQuotes;
using brevanta::testing::quoteSpec;
using brevanta::testing::snapshotFrame;

// Frames have to match this in namespace, and their quotes in source, fixture and source fixture.
// The namespace is given in its canonical form, while the frames written out below say "kambi",
// which resolves to it.
const foundStream subscription{"brevanta_regional", "1007", "8010001", "NG-123456"};

cli::fixtureRow fixture() { return brevanta::testing::streamFixtureRow(); }

// A helper that returns a value can't use ASSERT, so a frame that fails to decode is recorded as a
// failure and an empty frame is passed on in its place.
streamFrame decoded(const std::string& text) {
    auto frame = decodeFrame(std::make_shared<const support::json::paddedText>(text));
    EXPECT_TRUE(frame.has_value()) << text;
    return frame ? std::move(*frame) : streamFrame{};
}

// The decoded frame and the default fixture row are temporaries that are gone when the call
// returns, so tests that read the update afterwards also rely on it not referring to either of
// them.
support::result<oddsUpdate> applyFrame(streamBoard& board, const std::string& frame, const cli::fixtureRow& row = fixture()) {
    return board.apply(subscription, decoded(frame), row);
}

// Rows don't show the quote key, so tests that care about order give each quote its own outcome ID
// and recognise it by that.
std::vector<std::string> keysOf(const oddsUpdate& update) {
    std::vector<std::string> keys;
    for (const auto& row : update.rows) keys.push_back(std::string(row.MarketID) + "/" + std::string(row.SelectionID));
    return keys;
}

// A board without quotes and a board with an empty set both give an empty list here; where the
// difference matters, look at board.quotes itself.
std::vector<std::string> boardKeys(const streamBoard& board) {
    std::vector<std::string> keys;
    if (board.quotes) {
        for (const auto& [key, quote] : *board.quotes) keys.emplace_back(key);
    }
    return keys;
}

quoteSpec quote(std::string key, std::string outcome = "21") {
    quoteSpec q;
    q.key = std::move(key);
    q.outcome = std::move(outcome);
    return q;
}

// A board holding q1 and q2 after a snapshot and a delta at position 5.
streamBoard heldBoard() {
    streamBoard board;
    EXPECT_TRUE(applyFrame(board, snapshotFrame({quote("q1", "1"), quote("q2", "2")})));
    // Sending q2 again with the same values leaves the set of keys alone and moves the position to
    // 5, the value the position cases are measured against.
    EXPECT_TRUE(applyFrame(board, deltaFrame({change("5", {quote("q2", "2")})})));
    return board;
}

// Each case gets a fresh board holding q1 and q2 at position 5, so one frame can't influence the
// next case.
TEST(QuoteBoard, FramesItRefusesLeaveTheBoardAsItWas) {
    struct refusal {
        std::string name;
        std::string frame;
        std::string message;
    };
    const std::string outside = "WebSocket response was outside the selected subscription.";
    const std::string incomplete = "WebSocket replacement was incomplete.";
    const std::string noSnapshot = "WebSocket delta arrived without a complete snapshot.";
    const std::string order = "WebSocket transaction positions were out of order.";
    const std::string foreign = "WebSocket quote did not match the selected source identity.";
    const auto snapshotWith = [](quoteSpec q) { return snapshotFrame({std::move(q)}); };
    // Starts from a quote that would be accepted and spoils a single field, so that the refusal
    // can be traced to that field.
    const auto bent = [](auto change) {
        quoteSpec q = quote("q9");
        change(q);
        return q;
    };
    // The size cases go one past the limit of 2000: 1990 quotes and 11 missing entries make 2001,
    // and so do the 2 held quotes, 1993 new ones and 6 missing entries. The position
    // 18446744073709551616 is 2 to the power of 64, one more than an unsigned 64-bit integer
    // holds. Positions have to be plain digits and strictly greater than the one before, within a
    // frame as well as across frames. A transaction without an event ID gets the same message as a
    // bad position.
    const std::vector<refusal> cases = {
        {"another subscription",
         R"({"type":"snapshot","delivery_seq":"2","id":"other","namespace":"kambi","replace":true,"data":[],"missing":[]})",
         outside},
        {"another namespace",
         R"({"type":"snapshot","delivery_seq":"2","id":"brevanta-cli","namespace":"brevanta_live","replace":true,"data":[],"missing":[]})",
         outside},
        {"no missing list",
         R"({"type":"snapshot","delivery_seq":"2","id":"brevanta-cli","namespace":"kambi","replace":true,"data":[]})", outside},
        {"a null missing list",
         R"({"type":"delta","delivery_seq":"3","id":"brevanta-cli","namespace":"kambi","changes":[],"missing":null})", outside},
        {"a replacement that doesn't replace",
         R"({"type":"snapshot","delivery_seq":"2","id":"brevanta-cli","namespace":"kambi","replace":false,"data":[],"missing":[]})",
         incomplete},
        {"a replacement without data",
         R"({"type":"state","delivery_seq":"2","id":"brevanta-cli","namespace":"kambi","replace":true,"missing":[]})",
         incomplete},
        {"1990 quotes and 11 missing entries", snapshotFrame(manyQuotes(1990), 11), incomplete},
        {"a quote key twice", snapshotFrame({quote("q1"), quote("q1")}), "WebSocket replacement repeated a quote."},
        {"a delta that replaces",
         R"({"type":"delta","delivery_seq":"3","id":"brevanta-cli","namespace":"kambi","replace":true,"changes":[],"missing":[]})",
         noSnapshot},
        {"a delta without changes",
         R"({"type":"delta","delivery_seq":"3","id":"brevanta-cli","namespace":"kambi","replace":false,"missing":[]})",
         noSnapshot},
        {"a position that is no number", deltaFrame({change("six")}), order},
        {"a signed position", deltaFrame({change("+6")}), order},
        {"an empty position", deltaFrame({change("")}), order},
        {"a position past 64 bits", deltaFrame({change("18446744073709551616")}), order},
        {"the last applied position again", deltaFrame({change("5")}), order},
        {"a lower position", deltaFrame({change("4")}), order},
        {"positions 6 then 6", deltaFrame({change("6"), change("6")}), order},
        {"a transaction without event ID", deltaFrame({change("6", {}, {}, "")}), order},
        {"a removal without quote key", deltaFrame({change("6", {}, {""})}), "WebSocket removal lacked a quote identity."},
        {"a quote of another fixture", snapshotWith(bent([](quoteSpec& q) { q.fixture = "8010002"; })), foreign},
        {"a quote of another source", snapshotWith(bent([](quoteSpec& q) { q.source = "1004"; })), foreign},
        {"a quote of another source fixture", snapshotWith(bent([](quoteSpec& q) { q.sourceFixture = "NG-1"; })), foreign},
        {"a quote without key", snapshotWith(bent([](quoteSpec& q) { q.key.clear(); })), foreign},
        {"a quote without market", snapshotWith(bent([](quoteSpec& q) { q.market.clear(); })), foreign},
        {"a quote without outcome", snapshotWith(bent([](quoteSpec& q) { q.outcome.clear(); })), foreign},
        {"a quote without status", snapshotWith(bent([](quoteSpec& q) { q.status.clear(); })), foreign},
        {"an upsert of another source", deltaFrame({change("6", {bent([](quoteSpec& q) { q.source = "1004"; })})}), foreign},
        {"a delta to 1995 quotes with 6 missing", deltaFrame({change("6", manyQuotes(1993))}, 6),
         "WebSocket board exceeded its bounded scope."},
        {"a frame that carries no quotes",
         R"({"type":"heartbeat","delivery_seq":"3","id":"brevanta-cli","namespace":"kambi","missing":[]})",
         "Unexpected WebSocket quote frame."},
    };
    for (const auto& c : cases) {
        streamBoard board = heldBoard();
        const auto before = board.quotes;
        const auto result = applyFrame(board, c.frame);
        // Stops here if the frame was accepted, because there would be no error to read on the
        // next line.
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message(), c.message) << c.name;
        EXPECT_EQ(board.quotes, before) << c.name;
        EXPECT_EQ(boardKeys(board), (std::vector<std::string>{"q1", "q2"})) << c.name;
        // In the case "positions 6 then 6" the first transaction is valid by itself. The position
        // must still be 5 afterwards, so a frame is applied as a whole or not at all.
        EXPECT_EQ(board.position, 5U) << c.name;
    }
}

// Position 1 and the quote are fine in themselves, so the lack of a snapshot is what gets the
// delta refused. The refused delta must not create an empty set of quotes either, or the next
// delta would find a board to build on.
TEST(QuoteBoard, ADeltaNeedsASnapshotFirst) {
    streamBoard board;
    const auto result = applyFrame(board, deltaFrame({change("1", {quote("q1")})}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "WebSocket delta arrived without a complete snapshot.");
    EXPECT_FALSE(board.quotes);
}

TEST(QuoteBoard, BoundsCountQuotesAndMissingEntriesTogether) {
    streamBoard board;
    const auto full = applyFrame(board, snapshotFrame(manyQuotes(1990), 10));
    ASSERT_TRUE(full) << full.error().message();
    EXPECT_EQ(full->rows.size(), 1990U);
    EXPECT_EQ(full->missing.size(), 10U);

    // Growing to exactly the bound is fine; one entry more is not.
    std::vector<quoteSpec> more = manyQuotes(2000);
    // Dropping the first 1990 leaves the 10 quotes whose keys the board doesn't hold yet, so the
    // upserts add to it and bring it to 2000.
    more.erase(more.begin(), more.begin() + 1990);
    // This passes only because the 10 missing entries of the snapshot are not carried over: the
    // bound takes the quotes on the board plus the missing entries of the current frame, here 2000
    // + 0.
    ASSERT_TRUE(applyFrame(board, deltaFrame({change("1", more)})));
    EXPECT_EQ(board.quotes->size(), 2000U);
    // The transaction changes no quote, but its frame brings one missing entry, and 2000 + 1 is
    // over the bound.
    const auto over = applyFrame(board, deltaFrame({change("2")}, 1));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "WebSocket board exceeded its bounded scope.");
}

// Position 7 adds d and removes a, leaving b, c and d. Position 9 then reprices b, adds e and
// removes it again. If removals ran before upserts, e would stay on the board. Removing a key the
// board doesn't hold is no error, and neither is the gap between 7 and 9.
TEST(QuoteBoard, TransactionsApplyInOrderUpsertsBeforeRemovals) {
    streamBoard board;
    ASSERT_TRUE(applyFrame(board, snapshotFrame({quote("a", "1"), quote("b", "2"), quote("c", "3")})));
    quoteSpec moved = quote("b", "2");
    moved.value = "2.40";
    const auto update = applyFrame(board, deltaFrame({
                                              change("7", {quote("d", "4")}, {"a"}),
                                              change("9", {moved, quote("e", "5")}, {"e", "missing-key"}),
                                          }));
    ASSERT_TRUE(update) << update.error().message();
    EXPECT_EQ(boardKeys(board), (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_EQ(board.position, 9U);
    // The untouched quote c is among the rows as well, since an update describes the whole board.
    // The first row is b, the lowest key left.
    ASSERT_EQ(update->rows.size(), 3U);
    EXPECT_EQ(update->rows[0].Value, "2.40");

    // A delta without transactions is accepted and changes nothing.
    const auto quiet = applyFrame(board, deltaFrame({}));
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->rows.size(), 3U);
    EXPECT_EQ(board.position, 9U);
}

// A snapshot replaces the quotes but doesn't reset the position. After it, 11 is still behind 12
// and refused, while 13 goes through.
TEST(QuoteBoard, AReplacementKeepsTheLastPosition) {
    streamBoard board;
    ASSERT_TRUE(applyFrame(board, snapshotFrame({quote("a")})));
    ASSERT_TRUE(applyFrame(board, deltaFrame({change("12", {quote("b", "2")})})));
    ASSERT_TRUE(applyFrame(board, snapshotFrame({quote("c", "3")}, 0, "4")));
    EXPECT_EQ(boardKeys(board), (std::vector<std::string>{"c"}));
    EXPECT_EQ(board.position, 12U);
    const auto behind = applyFrame(board, deltaFrame({change("11")}));
    ASSERT_FALSE(behind);
    EXPECT_EQ(behind.error().message(), "WebSocket transaction positions were out of order.");
    EXPECT_TRUE(applyFrame(board, deltaFrame({change("13")})));
}

// Upper case sorts before lower case, "m:10" before "m:2" because '1' is less than '2', and "é"
// comes last because its first UTF-8 byte is above the ASCII range. The outcome IDs follow the
// keys, so the expected list shows that order with market 11 in front.
TEST(QuoteBoard, RowsComeOutInByteOrderOfQuoteKey) {
    streamBoard board;
    const auto update = applyFrame(
        board, snapshotFrame({quote("m:2", "2"), quote("Z", "26"), quote("a", "1"), quote("m:10", "10"), quote("é", "99")}));
    ASSERT_TRUE(update);
    EXPECT_EQ(keysOf(*update), (std::vector<std::string>{"11/26", "11/1", "11/10", "11/2", "11/99"}));
}

// The subscription has the canonical name, so each alias has to be resolved before the two are
// compared. A new board per alias keeps the cases apart.
TEST(QuoteBoard, AFrameOfAnAliasNamespaceIsAccepted) {
    for (const std::string_view alias : {"kambi", "regional", "velmor_kambi", "brevanta_kambi", "brevanta_regional"}) {
        streamBoard board;
        EXPECT_TRUE(applyFrame(board, snapshotFrame({quote("a")}, 0, "2", alias))) << alias;
    }
}

// Sets the fields whose conversion has a rule of its own; the other expected values come from the
// defaults of the quote and from the fixture row.
TEST(QuoteBoard, AQuoteBecomesAnOddsRow) {
    quoteSpec q = quote("tg:over", "31");
    q.market = "12";
    q.marketName = "Total goals";
    // The line is passed on as a count of quarters with its unit beside it, "10" and
    // "quarter_points", and is not converted to 2.5.
    q.quarters = 10;
    // With no outcome name, the selection text falls back to the outcome code, here "over".
    q.name.clear();
    q.code = "over";
    q.status = "suspended";
    q.value = "2.05";
    q.side = "bid";
    // A depth above 1 is appended to the side, which turns "bid" into "bid L3".
    q.depth = 3;
    streamBoard board;
    const auto update = applyFrame(board, snapshotFrame({q}, 1));
    ASSERT_TRUE(update) << update.error().message();
    ASSERT_EQ(update->rows.size(), 1U);
    const cli::oddsRow& row = update->rows.front();
    EXPECT_EQ(row.Bookmaker, "7");
    EXPECT_EQ(row.Sport, "football");
    EXPECT_EQ(row.FixtureID, "8010001");
    EXPECT_EQ(row.FixtureRef, "c1_northgate");
    EXPECT_EQ(row.SourceID, "1007");
    EXPECT_EQ(row.MarketID, "12");
    EXPECT_EQ(row.Market, "Total goals");
    EXPECT_EQ(row.Period, "full_time");
    EXPECT_EQ(row.SelectionID, "31");
    EXPECT_EQ(row.Selection, "over");
    EXPECT_EQ(row.Line, "10");
    EXPECT_EQ(row.LineUnit, "quarter_points");
    EXPECT_EQ(row.Side, "bid L3");
    EXPECT_EQ(row.State, "suspended");
    EXPECT_EQ(row.Phase, "scheduled");
    EXPECT_EQ(row.Unit, "decimal_odds");
    EXPECT_EQ(row.Value, "2.05");
    EXPECT_EQ(support::utc(row.Evidence.ConfirmedAt), "2025-03-07T18:00:00Z");
    EXPECT_EQ(support::utc(row.Evidence.ReceivedAt), "2025-03-07T17:59:58Z");
    EXPECT_TRUE(row.QuoteSide.empty());
    EXPECT_TRUE(row.Currency.empty());
    EXPECT_FALSE(row.Shared);
    EXPECT_EQ(update->missing.size(), 1U);
    EXPECT_FALSE(update->more);
    EXPECT_EQ(update->state, "WEBSOCKET");
    EXPECT_EQ(update->remaining, 0);
}

// Depths 0 and 1 both mean no suffix, so the first level reads the same whether or not the feed
// numbers it. The quote sets no quarters, and then the unit must stay empty together with the
// line.
TEST(QuoteBoard, DepthOneKeepsTheSideAndNoLineLeavesBothEmpty) {
    struct sideCase {
        int depth;
        std::string side;
    };
    for (const auto& c : std::vector<sideCase>{{0, "ask"}, {1, "ask"}, {2, "ask L2"}, {12, "ask L12"}}) {
        quoteSpec q = quote("a");
        q.side = "ask";
        q.depth = c.depth;
        streamBoard board;
        const auto update = applyFrame(board, snapshotFrame({q}));
        ASSERT_TRUE(update);
        EXPECT_EQ(update->rows.front().Side, c.side) << c.depth;
        EXPECT_TRUE(update->rows.front().Line.empty());
        EXPECT_TRUE(update->rows.front().LineUnit.empty());
    }
}

// A quote is fresh until its confirmation time plus the limit in seconds, but not beyond the start
// at 18:30. Confirmed at 18:29:30 with 60 seconds, it would last until 18:30:30 and is cut to
// 18:30:00. A limit of 86400 seconds is the longest accepted; one second more gives no freshness
// at all and is not cut down to a day.
TEST(QuoteBoard, FreshnessIsCappedAtTheStart) {
    struct freshCase {
        std::string name;
        std::string phase;
        std::string confirmed;
        int freshness;
        bool startKnown;
        std::string freshUntil;  // empty: none
    };
    const std::vector<freshCase> cases = {
        {"within the limit", "scheduled", "2025-03-07T18:00:00Z", 60, true, "2025-03-07T18:01:00Z"},
        {"30 seconds before the start", "scheduled", "2025-03-07T18:29:30Z", 60, true, "2025-03-07T18:30:00Z"},
        {"the longest limit", "scheduled", "2025-03-06T18:00:00Z", 86400, true, "2025-03-07T18:00:00Z"},
        {"a limit past a day", "scheduled", "2025-03-07T18:00:00Z", 86401, true, ""},
        {"no limit", "scheduled", "2025-03-07T18:00:00Z", 0, true, ""},
        {"in play", "in_play", "2025-03-07T18:00:00Z", 60, true, ""},
        {"never confirmed", "scheduled", "0001-01-01T00:00:00Z", 60, true, ""},
        {"no start time", "scheduled", "2025-03-07T18:00:00Z", 60, false, ""},
    };
    for (const auto& c : cases) {
        quoteSpec q = quote("a");
        q.phase = c.phase;
        q.confirmed = c.confirmed;
        q.freshness = c.freshness;
        cli::fixtureRow row = fixture();
        // Without a start time there is nothing to cap at, and the row then gets no freshness,
        // although the quote is confirmed and has a limit.
        if (!c.startKnown) row.StartsAt.reset();
        streamBoard board;
        const auto update = applyFrame(board, snapshotFrame({q}), row);
        ASSERT_TRUE(update) << c.name;
        // An unset time formats as an empty string, which is how the cases expecting none are
        // compared.
        EXPECT_EQ(support::utc(update->rows.front().FreshUntil), c.freshUntil) << c.name;
    }
}

// The update is moved out, the board is then emptied and destroyed, and the rows must still read
// correctly. They therefore have to keep their text alive by themselves.
TEST(QuoteBoard, UpdatesOutliveTheFramesAndTheBoard) {
    oddsUpdate kept;
    {
        streamBoard board;
        auto update = applyFrame(board, snapshotFrame({quote("a"), quote("b", "22")}));
        ASSERT_TRUE(update);
        kept = std::move(*update);
        ASSERT_TRUE(applyFrame(board, deltaFrame({change("1", {}, {"a", "b"})})));
        // Removing the last quote leaves an empty set and not an absent one, so the board still
        // counts as having had its snapshot.
        EXPECT_TRUE(board.quotes->empty());
    }
    ASSERT_EQ(kept.rows.size(), 2U);
    EXPECT_EQ(kept.rows[0].FixtureRef, "c1_northgate");
    EXPECT_EQ(kept.rows[1].SelectionID, "22");
    EXPECT_EQ(kept.rows[1].Value, "1.95");
}

}  // namespace
}  // namespace brevanta::live
