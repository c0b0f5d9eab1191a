// The odds page read (in stretches side by side, or batch by batch while the page
// arrives) and the fixture page read: one value back, rows in page order.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/api/odds_page.hpp"
#include "cli/api/page_read.hpp"

namespace brevanta::cli {
namespace {

// Rows of one column, the quote's market; a market named "refused" is rejected.
class marketRows {
public:
    explicit marketRows(std::size_t) {}
    support::status add(const oddsRow& row, support::json::value) {
        if (row.Market == "refused") return support::failure("refused quote");
        v_.rows.push_back({row.Market});
        return {};
    }
    void append(marketRows&& later) { v_.rows.append(std::move(later.v_.rows)); }
    view finish() && { return std::move(v_); }

private:
    view v_;
};

// A page of `count` quotes whose markets are m0, m1, …, with `edits` for some of them.
std::string oddsPage(std::size_t count, const std::map<std::size_t, std::string>& edits = {}) {
    std::string body = R"({"data":[)";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) body += ',';
        const auto edit = edits.find(i);
        body += edit != edits.end() ? edit->second : R"({"market_name":"m)" + std::to_string(i) + R"(","sport":"tennis"})";
    }
    body += R"(],"missing":[{"bookmaker_id":"7","reason":"not_entitled"}],"meta":{"next_cursor":"c2"}})";
    return body;
}

apiResponse indexed(const std::string& body) {
    auto text = std::make_shared<const support::json::paddedText>(body);
    auto index = support::json::document::parse(text);
    EXPECT_TRUE(index.has_value());
    return apiResponse{text, {}, std::move(*index), false};
}

// The answer as get() gives it when its quotes were handed to `reader` while it arrived.
apiResponse arrived(const std::string& body, oddsPageReader<marketRows>& reader) {
    auto text = std::make_shared<support::json::paddedText>();
    text->reserve(body.size());
    support::json::arrivingDocument arriving(text, body.size(), reader.elements());
    std::thread writer([&] {
        for (std::size_t at = 0; at < body.size(); at += 4096) {
            text->append(std::string_view(body).substr(at, 4096));
            arriving.arrived(text->size());
        }
    });
    writer.join();
    auto index = arriving.finish();
    EXPECT_TRUE(index.has_value());
    return apiResponse{text, {}, std::move(*index), false};
}

oddsPageReader<marketRows>::makeRows markets() {
    return [](std::size_t quotes) { return marketRows(quotes); };
}

void expectMarketsInOrder(const view& rows, std::size_t count) {
    ASSERT_EQ(rows.rows.size(), count);
    std::size_t i = 0;
    for (const auto row : rows.rows) {
        ASSERT_EQ(row[0], "m" + std::to_string(i)) << "row " << i;
        ++i;
    }
}

TEST(OddsPageRead, StretchesSideBySideKeepPageOrder) {
    // One stretch, two, and the four that 6001 quotes and more are read in.
    for (const std::size_t count : {std::size_t{0}, std::size_t{3}, std::size_t{3000}, std::size_t{7000}}) {
        SCOPED_TRACE(count);
        oddsPageReader<marketRows> reader(markets());
        apiResponse response = indexed(oddsPage(count));
        const auto page = reader.read(response);
        ASSERT_TRUE(page.has_value()) << page.error().message();
        expectMarketsInOrder(page->rows, count);
        EXPECT_EQ(page->nextCursor, "c2");
        ASSERT_EQ(page->missing.size(), 1U);
        EXPECT_EQ(page->missing[0].Bookmaker, "7");
        EXPECT_FALSE(response.index.has_value()) << "the index is dropped once read";
    }
}

TEST(OddsPageRead, BatchesReadWhileThePageArrivesKeepPageOrder) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{64}, std::size_t{5000}}) {
        SCOPED_TRACE(count);
        std::atomic<std::size_t> parts = 0;
        oddsPageReader<marketRows> reader([&parts](std::size_t quotes) {
            ++parts;
            return marketRows(quotes);
        });
        apiResponse response = arrived(oddsPage(count), reader);
        const auto page = reader.read(response);
        ASSERT_TRUE(page.has_value()) << page.error().message();
        expectMarketsInOrder(page->rows, count);
        EXPECT_EQ(page->nextCursor, "c2");
        // One part for each batch of 64 handed out, one for a page without quotes.
        EXPECT_EQ(parts, count == 0 ? 1 : (count + 63) / 64);
    }
}

TEST(OddsPageRead, AQuoteThatDoesNotDecodeOutranksARefusedOne) {
    const std::string refused = R"({"market_name":"refused"})";
    const std::string wrongType = R"({"market_name":5})";
    struct failureCase {
        const char* name;
        std::map<std::size_t, std::string> edits;
        std::string message;
    };
    const std::vector<failureCase> cases = {
        {"refused", {{10, refused}}, "refused quote"},
        {"refused in a later stretch", {{4500, refused}}, "refused quote"},
        {"undecodable after a refusal", {{10, refused}, {4500, wrongType}}, std::string(invalidPageMessage)},
        {"undecodable before a refusal", {{10, wrongType}, {4500, refused}}, std::string(invalidPageMessage)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = oddsPage(6000, c.edits);
        oddsPageReader<marketRows> stretches(markets());
        apiResponse whole = indexed(body);
        const auto read = stretches.read(whole);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().message(), c.message);

        oddsPageReader<marketRows> batches(markets());
        apiResponse streamed = arrived(body, batches);
        const auto readWhileArriving = batches.read(streamed);
        ASSERT_FALSE(readWhileArriving.has_value());
        EXPECT_EQ(readWhileArriving.error().message(), c.message);
    }
}

TEST(OddsPageRead, AnEnvelopeWithoutItsPartsIsAnInvalidPage) {
    for (const std::string body : {R"({"data":[],"missing":[]})", R"({"data":{},"missing":[],"meta":{}})", R"([])"}) {
        oddsPageReader<marketRows> reader(markets());
        apiResponse response = indexed(body);
        const auto page = reader.read(response);
        ASSERT_FALSE(page.has_value()) << body;
        EXPECT_EQ(page.error().message(), invalidPageMessage);
    }
}

TEST(FixturePageRead, OneValueWithTheRowsGapsAndCursor) {
    const std::string body = R"({"data":[{"sport":"tennis","competition":"A"},{"sport":"tennis","competition":"B"}],)"
                             R"("missing":[{"reason":"partial"}],"meta":{"next_cursor":"n1"}})";
    const fixtureRows competitions = [](const std::vector<fixtureRow>& rows) -> support::result<view> {
        view v;
        for (const fixtureRow& row : rows) v.rows.push_back({row.Competition});
        return v;
    };
    apiResponse response = indexed(body);
    const auto page = readFixturePage(response, "tennis", competitions);
    ASSERT_TRUE(page.has_value()) << page.error().message();
    ASSERT_EQ(page->rows.rows.size(), 2U);
    EXPECT_EQ(page->rows.rows[1][0], "B");
    EXPECT_EQ(page->nextCursor, "n1");
    ASSERT_EQ(page->missing.size(), 1U);
    EXPECT_FALSE(response.index.has_value());

    apiResponse other = indexed(body);
    const auto mismatch = readFixturePage(other, "football", competitions);
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error().message(), "The fixture response did not match the requested sport.");

    apiResponse refused = indexed(body);
    const auto failed = readFixturePage(
        refused, "", [](const std::vector<fixtureRow>&) -> support::result<view> { return support::failure("not shown"); });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "not shown");
}

}  // namespace
}  // namespace brevanta::cli
