/*
 * Feeds JSON text to decodeFrame and checks which messages are refused, how members map to fields
 * and how long the decoded strings stay valid. Decoding looks at shape and types only: it keeps a
 * type such as "Delta" or a sequence such as "07" as sent, and leaves it to later steps to judge
 * them. Lists can be absent, which is kept apart from empty.
 */
#include "live/stream/stream_frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/stream_frames.hpp"

namespace brevanta::live {
namespace {

// The frame is handed shared ownership of the text, and this function keeps none, so whatever the
// frame refers to has to be held by the frame itself.
support::result<streamFrame> decode(const std::string& text) {
    return decodeFrame(std::make_shared<const support::json::paddedText>(text));
}

TEST(StreamFrame, MessagesThatAreNoFrame) {
    struct badCase {
        std::string name;
        std::string text;
    };
    const std::vector<badCase> cases = {
        {"not JSON", "{\"type\":"},
        {"an array", "[]"},
        {"a string", "\"hello\""},
        {"null", "null"},
        {"a number sequence", R"({"type":"hello","delivery_seq":1})"},
        {"a string replace flag", R"({"type":"snapshot","replace":"true"})"},
        {"data that is an object", R"({"type":"snapshot","data":{}})"},
        {"a quote key that is a number", R"({"type":"snapshot","data":[{"quote_key":5}]})"},
        {"a fixture ID that is a string", R"({"type":"snapshot","data":[{"fixture_id":"8010001"}]})"},
        {"a line past 32 bits", R"({"type":"snapshot","data":[{"market":{"line_quarters":2147483648}}]})"},
        {"a fractional depth", R"({"type":"snapshot","data":[{"delivery":{"price":{"observation":{"key":{"depth":1.5}}}}}]})"},
        {"a malformed time", R"({"type":"snapshot","data":[{"delivery":{"price":{"confirmed_ts":"yesterday"}}}]})"},
        {"a position that is a number", R"({"type":"delta","changes":[{"position":5}]})"},
        {"a missing entry that is a string", R"({"type":"snapshot","missing":["gap"]})"},
        {"text after the value", R"({"type":"hello"} {})"},
    };
    for (const auto& c : cases) EXPECT_FALSE(decode(c.text)) << c.name;
}

// Case is ignored for member names only. The values keep theirs, and the namespace stays "kambi"
// without being mapped to its canonical name.
TEST(StreamFrame, NamesMatchWithoutRegardToCaseAndUnknownMembersAreIgnored) {
    const auto frame =
        decode(R"({"TYPE":"Delta","Delivery_Seq":"07","ID":"brevanta-cli","NameSpace":"kambi","Replace":false,"extra":{"a":[1]},)"
               R"("Changes":[{"Event_ID":"e1","Position":"9","Upserts":[],"Removes":[{"Quote_Key":"k\u00e9"}]}],"Missing":[],)"
               R"("code":"c","detail":"d\n"})");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Type, "Delta");
    EXPECT_EQ(frame->Sequence, "07");
    EXPECT_EQ(frame->ID, "brevanta-cli");
    EXPECT_EQ(frame->Namespace, "kambi");
    EXPECT_FALSE(frame->Replace);
    ASSERT_TRUE(frame->Changes);
    ASSERT_EQ(frame->Changes->size(), 1U);
    EXPECT_EQ(frame->Changes->front().EventID, "e1");
    EXPECT_EQ(frame->Changes->front().Position, "9");
    ASSERT_EQ(frame->Changes->front().Removes.size(), 1U);
    // The escape for é in the JSON is decoded to its two UTF-8 bytes. The raw string literal
    // passes the backslash through, so the JSON decoder is what resolves it.
    EXPECT_EQ(frame->Changes->front().Removes.front().QuoteKey, "k\xc3\xa9");
    // An empty list that was sent is present, while Data, which was not sent, is absent on the
    // next check but one. The board depends on this: it refuses a frame without a missing list and
    // accepts an empty one.
    ASSERT_TRUE(frame->Missing);
    EXPECT_TRUE(frame->Missing->empty());
    EXPECT_FALSE(frame->Data);
    EXPECT_EQ(frame->Code, "c");
    EXPECT_EQ(frame->Detail, "d\n");
}

// Data is null and the other two lists are left out, and both count as absent. A missing string,
// by contrast, just becomes empty.
TEST(StreamFrame, AbsentAndNullListsStayAbsent) {
    const auto frame = decode(R"({"type":"snapshot","data":null})");
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->Data);
    EXPECT_FALSE(frame->Missing);
    EXPECT_FALSE(frame->Changes);
    EXPECT_TRUE(frame->Sequence.empty());
}

// Sends a quote through the frame builder and back. The negative line shows that the sign
// survives, and the members not set here are expected at the builder's defaults.
TEST(StreamFrame, AQuoteKeepsEveryMember) {
    brevanta::testing::quoteSpec q;
    q.quarters = -6;
    q.depth = 2;
    const auto frame = decode(brevanta::testing::snapshotFrame({q}));
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame->Data);
    ASSERT_EQ(frame->Data->size(), 1U);
    const streamQuote& read = frame->Data->front();
    EXPECT_EQ(read.QuoteKey, "mr:home");
    EXPECT_EQ(read.FixtureID, "8010001");
    EXPECT_EQ(read.Status, "active");
    EXPECT_EQ(read.Phase, "scheduled");
    EXPECT_EQ(read.Freshness, 60);
    EXPECT_EQ(read.Market.ID, "11");
    EXPECT_EQ(read.Market.Name, "Match result");
    EXPECT_EQ(read.Market.Period, "full_time");
    EXPECT_EQ(read.Market.LineQuarters, -6);
    EXPECT_EQ(read.Outcome.ID, "21");
    EXPECT_EQ(read.Outcome.Name, "Home");
    EXPECT_EQ(read.Outcome.Code, "home");
    EXPECT_EQ(support::utc(read.Delivery.ConfirmedAt), "2025-03-07T18:00:00Z");
    EXPECT_EQ(support::utc(read.Delivery.Observation.SeenAt), "2025-03-07T17:59:58Z");
    EXPECT_EQ(read.Delivery.Observation.Key.SourceID, "1007");
    EXPECT_EQ(read.Delivery.Observation.Key.SourceFixtureID, "NG-123456");
    EXPECT_EQ(read.Delivery.Observation.Key.Side, "back");
    EXPECT_EQ(read.Delivery.Observation.Key.Depth, 2);
    EXPECT_EQ(read.Delivery.Observation.NativeValue, "1.95");
    EXPECT_EQ(read.Delivery.Observation.NativeUnit, "decimal_odds");
}

// The two strings cover both ways text can be stored: the code has an escape, so its decoded form
// "feed_gone" appears nowhere in the message, while the detail stands there as it is. Both must
// stay readable after the frame is moved and the original is destroyed.
TEST(StreamFrame, TheViewsLiveAsLongAsTheFrame) {
    streamFrame kept;
    {
        auto frame = decode(R"({"type":"error","code":"feed_\u0067one","detail":"plain"})");
        ASSERT_TRUE(frame);
        kept = std::move(*frame);
    }
    EXPECT_EQ(kept.Code, "feed_gone");
    EXPECT_EQ(kept.Detail, "plain");
}

}  // namespace
}  // namespace brevanta::live
