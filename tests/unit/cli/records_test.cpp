/*
 * Pins how JSON response bodies become typed records and how decoded values become note lines. A
 * body enters through parsePage, visitPage or parseRecord, which check the envelope of data,
 * missing and meta and then decode the elements of data. parsePage returns the rows together,
 * visitPage hands them to a callback one at a time, and parseRecord accepts a single element. Any
 * failure comes back as one fixed message per kind of page, so the cases check that message and
 * not which member was wrong. The last tests need no body: they compare fixture links and format
 * missing entries and response headers.
 */
#include <gtest/gtest.h>

#include "cli/api/records.hpp"

namespace brevanta::cli {
namespace {

// A single-record type in the way account records are written: owned strings.
struct sampleIdentity {
    std::string Workspace;
};

// The overload sits in the namespace of sampleIdentity, where argument-dependent lookup finds it
// when a template is instantiated for that type. The recordText argument stays unnamed because
// Workspace is an owned string and needs no backing text.
support::status decodeRecord(support::json::value v, sampleIdentity& out, recordText&) {
    support::json::objectReader r(v);
    r.text("workspace", out.Workspace);
    // The result of text() is not looked at here, so a wrong type such as {"workspace":1} surfaces
    // through finish(). Dropping this return value would lose the error.
    return r.finish();
}

TEST(ParsePage, EnvelopeRules) {
    struct envelopeCase {
        std::string body;
        bool valid;
    };
    // Member names match without regard to case, unknown members are ignored, and white space
    // around the body is fine. The three envelope members are required with their exact kinds:
    // arrays for data and missing, an object for meta. Null does not stand in for any of them,
    // although it is accepted inside a row. Text after the closing brace and an empty body are
    // invalid as well.
    const std::vector<envelopeCase> cases = {
        {R"({"data":[],"missing":[],"meta":{}})", true},
        {R"({"DATA":[],"Missing":[],"META":{},"extra":[1,2]})", true},
        {R"( {"data":[],"missing":[],"meta":{"next_cursor":"c2","bookmakers":[]}} )", true},
        {R"({"data":[],"missing":[],"meta":null})", false},
        {R"({"data":[],"meta":{}})", false},
        {R"({"data":null,"missing":[],"meta":{}})", false},
        {R"({"missing":[],"meta":{}})", false},
        {R"({"data":{},"missing":[],"meta":{}})", false},
        {R"({"data":[],"missing":{},"meta":{}})", false},
        {R"({"data":[],"missing":[],"meta":[]})", false},
        {R"({"data":[],"missing":[],"meta":{"next_cursor":5}})", false},
        {R"([])", false},
        {R"({"data":[],"missing":[],"meta":{}} x)", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const auto parsed = parsePage<oddsRow>(c.body);
        EXPECT_EQ(parsed.has_value(), c.valid) << c.body;
        if (!parsed) {
            // The message is the same for a syntax error, a missing member and a wrong type, so
            // callers cannot tell these apart by it.
            EXPECT_EQ(parsed.error().message(), "the API returned an invalid page");
        }
    }
}

TEST(ParsePage, MetaAndMissingAreDecoded) {
    // The two raw literals join into one body. bookmaker_id is quoted while source_id is a bare
    // number, and both end up as text, "7" and "12".
    const auto parsed = parsePage<fixtureRow>(
        R"({"data":[],"missing":[{"bookmaker_id":"7","source_id":12,"sport":"tennis","reason":"not_entitled","detail":"d"}],)"
        R"("meta":{"next_cursor":"c2","bookmakers":[{"bookmaker_id":"4","sport":"football","status":"ok","fixtures":12}]}})");
    // ASSERT ends the test here; the lines below dereference parsed, which is undefined when it
    // holds an error.
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->Missing.size(), 1U);
    EXPECT_EQ(parsed->Missing[0].Bookmaker, "7");
    EXPECT_EQ(parsed->Missing[0].Source, "12");
    EXPECT_EQ(parsed->Missing[0].Detail, "d");
    ASSERT_TRUE(parsed->Meta.has_value());
    EXPECT_EQ(parsed->Meta->NextCursor, "c2");
    ASSERT_EQ(parsed->Meta->Bookmakers.size(), 1U);
    EXPECT_EQ(parsed->Meta->Bookmakers[0].Book, "4");
    EXPECT_EQ(parsed->Meta->Bookmakers[0].Status, "ok");
    EXPECT_EQ(parsed->Meta->Bookmakers[0].Fixtures, 12);
}

const char* const fullOddsRow = R"({
  "bookmaker_id": "4", "sport": "football", "fixture_id": "1587654321", "fixture_ref": "fx:4:1587654321",
  "source_id": 123456789012345678901, "market_id": "m-total", "market_name": "Match total",
  "selection_id": "s-over", "selection_name": "Over \"2.5\" \u00e9", "line": "2.5", "line_unit": "goals",
  "period": "full_time", "unit": "decimal_odds", "value": "1.95", "price_currency": "USD", "side": "back",
  "quote_side": "bid", "state": "active", "phase": "prematch", "available_size": "150", "size_unit": "contracts",
  "price_after_fees": "1.9", "fee_rate": "0.02", "fee_model": "commission", "fresh_until": "2025-03-07T18:31:00Z",
  "evidence": {"mode": "live_confirmed", "received_at": "2025-03-07T18:29:58.5Z", "confirmed_at": null},
  "original": {"terms" : {"min_order_size": "5"}, "n": [1, 2.50]},
  "shared_fixture": {"id": "sf-1", "authority_epoch": "e1", "revision": 3},
  "unknown_member": {"ignored": true}
})";

TEST(ParsePage, OddsRowKeepsEveryFieldFaithfully) {
    const auto parsed = parsePage<oddsRow>(std::string(R"({"data":[)") + fullOddsRow + R"(],"missing":[],"meta":{}})");
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->Data.size(), 1U);
    const oddsRow& row = parsed->Data[0];
    EXPECT_EQ(row.Bookmaker, "4");
    EXPECT_EQ(row.FixtureRef, "fx:4:1587654321");
    // The digits are kept as text; passing through a double or a 64-bit integer would change them.
    EXPECT_EQ(row.SourceID, "123456789012345678901");
    EXPECT_EQ(row.Selection, "Over \"2.5\" é");
    EXPECT_EQ(row.LineUnit, "goals");
    EXPECT_EQ(row.QuoteSide, "bid");
    EXPECT_EQ(row.Available, "150");
    EXPECT_EQ(row.FeeModel, "commission");
    ASSERT_TRUE(row.FreshUntil.has_value());
    EXPECT_EQ(support::utc(row.FreshUntil), "2025-03-07T18:31:00Z");
    EXPECT_EQ(row.Evidence.Mode, "live_confirmed");
    EXPECT_EQ(support::utc(row.Evidence.ReceivedAt), "2025-03-07T18:29:58.5Z");
    EXPECT_FALSE(row.Evidence.ConfirmedAt.has_value());
    // Original is the exact source text of the value, not a rewritten form: the space before the
    // first colon and the trailing zero of 2.50 are still there.
    EXPECT_EQ(row.Original, R"({"terms" : {"min_order_size": "5"}, "n": [1, 2.50]})");
    ASSERT_TRUE(row.Shared.has_value());
    EXPECT_EQ(row.Shared->ID, "sf-1");
    EXPECT_EQ(row.Shared->Revision, 3);
}

TEST(ParsePage, RowsOutliveTheBodyTextTheyWereParsedFrom) {
    // Declared outside the block so that it outlives both body and the parse result.
    page<oddsRow> kept;
    {
        std::string body = std::string(R"({"data":[)") + fullOddsRow + R"(],"missing":[],"meta":{}})";
        auto parsed = parsePage<oddsRow>(body);
        ASSERT_TRUE(parsed.has_value());
        // Overwrites the text with the same number of characters, so a field that still pointed
        // into body would now read as x's.
        body.assign(body.size(), 'x');
        kept = *parsed;
    }
    // Selection holds escapes, so its decoded form appears nowhere in the body, while MarketID
    // matches the body text byte for byte. Both kinds of field have to survive.
    EXPECT_EQ(kept.Data[0].Selection, "Over \"2.5\" é");
    EXPECT_EQ(kept.Data[0].MarketID, "m-total");
}

TEST(ParsePage, WrongTypesMakeThePageInvalid) {
    // Each row has a single fault, and one is enough to reject the whole page. Note the opposite
    // rules for two fields: value must be a quoted string, so 2.5 fails, while source_id must be a
    // bare number, so "123" fails. A time has to parse as well as be a string, and a row has to be
    // an object.
    const std::vector<std::string> rows = {
        R"({"value": 2.5})",
        R"({"source_id": "123"})",
        R"({"fresh_until": "yesterday"})",
        R"({"evidence": []})",
        R"({"shared_fixture": {"revision": "3"}})",
        R"({"bookmaker_id": ["4"]})",
        R"("row")",
    };
    for (const auto& row : rows) {
        const auto parsed = parsePage<oddsRow>(R"({"data":[)" + row + R"(],"missing":[],"meta":{}})");
        EXPECT_FALSE(parsed.has_value()) << row;
    }
}

TEST(ParsePage, NullsLeaveFieldsAndRowsEmpty) {
    // A null row is not skipped: it keeps its place as a default row, so data still has two
    // entries. A null member acts like an absent one, leaving text empty and optional objects
    // without a value, and the members after it are still read.
    const auto parsed = parsePage<oddsRow>(
        R"({"data":[null,{"value":null,"evidence":null,"shared_fixture":null,"state":"active"}],"missing":[],"meta":{}})");
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->Data.size(), 2U);
    EXPECT_EQ(parsed->Data[0].State, "");
    EXPECT_EQ(parsed->Data[1].Value, "");
    EXPECT_EQ(parsed->Data[1].State, "active");
    EXPECT_FALSE(parsed->Data[1].Shared.has_value());
}

TEST(ParsePage, FixtureRowAndParticipants) {
    // Case is ignored in nested objects too, so NAME and Role fill the same fields as name and
    // role. The null participant stays in the list as an empty one, which keeps the positions of
    // the others.
    const auto parsed = parsePage<fixtureRow>(
        R"({"data":[{"source_id":98765432109876543210,"original":{"label":"A v B"},"id":"f1","fixture_ref":"ref-1",)"
        R"("sport":"football","bookmaker_id":"4","competition":"Premier League","starts_at":"2025-03-07T20:30:00+02:00",)"
        R"("status":"scheduled","participants":[{"name":"Arsenal","role":"home"},null,{"NAME":"Chelsea","Role":"away"}],)"
        R"("shared_fixture":{"id":"x","authority_epoch":"e","revision":1}}],"missing":[],"meta":{}})");
    ASSERT_TRUE(parsed.has_value());
    // at() throws on an empty list, which the test framework reports as a failure, where [] would
    // be undefined.
    const fixtureRow& row = parsed->Data.at(0);
    EXPECT_EQ(row.SourceID, "98765432109876543210");
    EXPECT_EQ(row.Original, R"({"label":"A v B"})");
    EXPECT_EQ(row.Ref, "ref-1");
    // The offset is applied when the time is printed as UTC: 20:30 at +02:00 is 18:30Z.
    EXPECT_EQ(support::utc(row.StartsAt), "2025-03-07T18:30:00Z");
    ASSERT_EQ(row.Participants.size(), 3U);
    EXPECT_EQ(row.Participants[0].Role, "home");
    EXPECT_EQ(row.Participants[1].Name, "");
    EXPECT_EQ(row.Participants[2].Name, "Chelsea");
    EXPECT_TRUE(verified(row.Shared));
}

TEST(VisitPage, HandsOverRecordsInOrderAndFailsLikeParsePage) {
    // Runs one body through visitPage and collects the selection ids. The document and the
    // recordText are built from the same shared source.
    const auto visit = [](const std::string& body, std::vector<std::string>& seen) {
        auto source = std::make_shared<const support::json::paddedText>(body);
        auto doc = support::json::document::parse(source);
        EXPECT_TRUE(doc.has_value());
        recordText text(source);
        std::vector<missingEntry> missing;
        std::optional<pageMeta> meta;
        // emplace_back makes an owned string of each id, so seen stays valid after source, doc and
        // text are destroyed on return.
        return visitPage<oddsRow>(*doc, text, missing, meta,
                                  [&seen](const oddsRow& row, support::json::value) { seen.emplace_back(row.SelectionID); });
    };
    std::vector<std::string> seen;
    EXPECT_TRUE(visit(R"({"data":[{"selection_id":"a"},null,{"selection_id":"b\u00e9"}],"missing":[],"meta":{}})", seen));
    // The null row reaches the callback as an empty record, so the callback runs three times.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "", "bé"}));

    seen.clear();
    const auto failed = visit(R"({"data":[{"selection_id":"a"},{"value":1}],"missing":[],"meta":{}})", seen);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "the API returned an invalid page");
    // Rows are decoded as they are visited. The first was already handed over when the second
    // failed on its numeric value, so a caller must expect records before an error.
    EXPECT_EQ(seen, (std::vector<std::string>{"a"}));

    seen.clear();
    EXPECT_FALSE(visit(R"({"data":[{"selection_id":"a"}],"missing":[]})", seen).has_value());
    EXPECT_TRUE(seen.empty()) << "the envelope is checked before any record";
}

TEST(ParseRecord, ExactlyOneNonNullElement) {
    // Two elements, none, or a null one are all rejected; unlike parsePage, a null element does
    // not pass as an empty record. The envelope rules still hold, as the body without meta shows.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"data":[{"workspace":"w1"}],"missing":[],"meta":{}})", true},
        {R"({"data":[{"workspace":"w1"},{"workspace":"w2"}],"missing":[],"meta":{}})", false},
        {R"({"data":[null],"missing":[],"meta":{}})", false},
        {R"({"data":[],"missing":[],"meta":{}})", false},
        {R"({"data":[{"workspace":"w1"}],"missing":[]})", false},
        {R"({"data":[{"workspace":1}],"missing":[],"meta":{}})", false},
    };
    for (const auto& [body, valid] : cases) {
        const auto parsed = parseRecord<sampleIdentity>(body);
        EXPECT_EQ(parsed.has_value(), valid) << body;
        if (!parsed) {
            // The wording differs from that of parsePage, which names no account.
            EXPECT_EQ(parsed.error().message(), "the API returned an invalid account page");
        }
    }
    // A missing entry does not invalidate the record. It is returned beside it, and here it
    // carries nothing but a reason.
    const auto parsed =
        parseRecord<sampleIdentity>(R"({"data":[{"workspace":"w1"}],"missing":[{"reason":"partial"}],"meta":{}})");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->Record.Workspace, "w1");
    ASSERT_EQ(parsed->Missing.size(), 1U);
    EXPECT_EQ(parsed->Missing[0].Reason, "partial");
}

TEST(FixtureLink, VerifiedAndMatches) {
    // A link is verified when it is present, its ID and Epoch are not empty, and its Revision is
    // above zero; 0 is refused and 2 passes.
    const fixtureLink good{.ID = "sf", .Epoch = "e1", .Revision = 2};
    EXPECT_TRUE(verified(good));
    EXPECT_FALSE(verified(std::nullopt));
    EXPECT_FALSE(verified(fixtureLink{.ID = "", .Epoch = "e1", .Revision = 2}));
    EXPECT_FALSE(verified(fixtureLink{.ID = "sf", .Epoch = "", .Revision = 2}));
    EXPECT_FALSE(verified(fixtureLink{.ID = "sf", .Epoch = "e1", .Revision = 0}));
    // Matching needs equality in all three parts, so the same ID and Epoch with revision 3 instead
    // of 2 is a different link.
    EXPECT_TRUE(matches(good, fixtureLink{.ID = "sf", .Epoch = "e1", .Revision = 2}));
    EXPECT_FALSE(matches(good, fixtureLink{.ID = "sf", .Epoch = "e1", .Revision = 3}));
    EXPECT_FALSE(matches(good, fixtureLink{.ID = "sf", .Epoch = "e2", .Revision = 2}));
    EXPECT_FALSE(matches(good, std::nullopt));
    // Equality is not enough: this link is compared with itself and still does not match, because
    // a revision of -1 is not verified.
    const fixtureLink unverified{.ID = "sf", .Epoch = "e1", .Revision = -1};
    EXPECT_FALSE(matches(unverified, unverified));
}

TEST(CoverageNotes, CountsEveryEntryAndListsDistinctLines) {
    // With nothing missing there is no heading either.
    EXPECT_TRUE(coverageNotes({}).empty());
    // Five entries give four lines, because the third repeats the first. The blank entry falls
    // back to "Request" and "unavailable", and the last one has both a bookmaker and a source, of
    // which the bookmaker is shown.
    const std::vector<missingEntry> missing = {
        {.Bookmaker = "7", .Sport = "tennis", .Reason = "not_entitled"},
        {},
        {.Bookmaker = "7", .Sport = "tennis", .Reason = "not_entitled"},
        {.Source = "12345678901234567890", .Reason = "paused", .Detail = "maintenance"},
        {.Bookmaker = "9", .Source = "1"},
    };
    // The heading counts entries before duplicates are removed, hence 5 above four lines, which
    // keep the order of first appearance.
    EXPECT_EQ(coverageNotes(missing), (std::vector<std::string>{
                                          "Missing coverage (5)",
                                          "  7 / tennis — not_entitled",
                                          "  Request — unavailable",
                                          "  12345678901234567890 — paused — maintenance",
                                          "  9 — unavailable",
                                      }));
}

TEST(ResponseNotes, CreditAndRateLines) {
    // Takes the list by value so that the header values can be moved out of it.
    const auto notesOf = [](std::vector<std::pair<std::string, std::string>> fields) {
        net::httpHeaders headers;
        for (auto& [name, value] : fields) headers.add(name, std::move(value));
        return responseNotes(headers);
    };
    EXPECT_TRUE(notesOf({}).empty());
    EXPECT_EQ(notesOf({{"X-Brevanta-Credit-Cost", "3"}}), (std::vector<std::string>{"Response credit cost 3"}));
    // Header names match in any case. The usage state is appended to the cost line, and remaining
    // and limit share one line as 58/60.
    EXPECT_EQ(notesOf({{"x-brevanta-credit-cost", "3"},
                       {"X-Brevanta-Usage-State", "near_limit"},
                       {"X-Brevanta-Rate-Remaining", "58"},
                       {"X-Brevanta-Rate-Limit", "60"}}),
              (std::vector<std::string>{"Response credit cost 3 · near_limit", "Minute requests remaining 58/60"}));
    // Remaining without a limit prints nothing, and neither does a usage state without a cost to
    // attach to.
    EXPECT_TRUE(notesOf({{"X-Brevanta-Rate-Remaining", "58"}}).empty());
    EXPECT_TRUE(notesOf({{"X-Brevanta-Usage-State", "ok"}}).empty());
}

}  // namespace
}  // namespace brevanta::cli
