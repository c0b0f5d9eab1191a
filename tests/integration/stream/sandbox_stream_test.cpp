// The program's stream session against the sandbox's own stream: the real discovery
// report, the real "/v1/ws" conversation, and each of its stream faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "cli/api/account_records.hpp"
#include "cli/api/api.hpp"
#include "cli/api/problem.hpp"
#include "harness/memory_credentials.hpp"
#include "harness/test_app.hpp"
#include "live/reads/stream_discovery.hpp"
#include "live/stream/stream_session.hpp"
#include "server/certificates.hpp"
#include "server/https_server.hpp"
#include "service/service.hpp"

namespace brevanta::testing {
namespace {

using namespace std::chrono_literals;

class sandboxStream : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox::serviceSettings settings;
        settings.streamPace = 20ms;
        settings.log = [this](std::string_view line) {
            std::scoped_lock lock(mutex);
            logs.emplace_back(line);
        };
        svc = std::make_unique<sandbox::service>(std::move(settings));
        auto material = sandbox::createCertificates();
        ASSERT_TRUE(material);
        sandbox::serverSettings s;
        s.certificate = material->serverCertificate;
        s.privateKey = material->serverKey;
        s.handler = [this](const sandbox::serverRequest& r) { return svc->api(r); };
        auto started = sandbox::httpsServer::start(std::move(s));
        ASSERT_TRUE(started) << started.error().message();
        server = std::move(*started);
        net::clientSettings trust;
        trust.caCertificates.push_back(material->caCertificate);
        t.a.http = net::newHTTPClient(std::move(trust));
        t.a.origin = server->origin();
        t.a.timeout = 10s;
        t.a.profile = "default";
        t.a.credentials = store;
        use("bvk_test_active");
    }

    void use(std::string key) {
        key_ = std::move(key);
        store->put(cli::keyService, t.a.origin + "/default", key_);
    }

    cli::requestCredential credential() const {
        cli::requestCredential c;
        c.key = support::secret(key_);
        return c;
    }

    cli::accessRecord grants() {
        const auto response = cli::get(t.a, support::backgroundContext(), "/v1/account/entitlements", {}, credential());
        EXPECT_TRUE(response);
        auto record = cli::parseRecord<cli::accessRecord>(response->text());
        EXPECT_TRUE(record);
        return record->Record;
    }

    // Every current fixture of the sport that the workspace may read.
    std::vector<cli::fixtureRow> fixtures(std::string sport) {
        std::vector<cli::fixtureRow> rows;
        std::string cursor;
        do {
            cli::queryParameters query{{"sport", {sport}}, {"limit", {"50"}}};
            if (!cursor.empty()) query["cursor"] = {cursor};
            const auto response = cli::get(t.a, support::backgroundContext(), "/v1/fixtures", query, credential());
            if (!response) break;
            auto page = cli::parsePage<cli::fixtureRow>(response->text());
            EXPECT_TRUE(page);
            if (!page) break;
            pages.push_back(page->text);
            rows.insert(rows.end(), page->Data.begin(), page->Data.end());
            cursor = page->Meta ? page->Meta->NextCursor : std::string();
        } while (!cursor.empty());
        return rows;
    }

    cli::fixtureRow firstAt(std::string sport, std::string_view book) {
        for (const auto& row : fixtures(std::move(sport))) {
            if (row.Bookmaker == book && row.Status == "scheduled") return row;
        }
        ADD_FAILURE() << "no fixture at " << book;
        return {};
    }

    support::result<live::foundStream> discover(const cli::fixtureRow& row, const cli::accessRecord& g) {
        return live::findStream(t.a, support::backgroundContext(), row, g, credential());
    }

    std::vector<std::string> logged() {
        std::scoped_lock lock(mutex);
        return logs;
    }

    testApp t;
    std::shared_ptr<memoryCredentials> store = std::make_shared<memoryCredentials>();
    std::unique_ptr<sandbox::service> svc;
    std::unique_ptr<sandbox::httpsServer> server;
    std::vector<std::shared_ptr<const cli::recordText>> pages;
    std::mutex mutex;
    std::vector<std::string> logs;
    std::string key_;
};

TEST_F(sandboxStream, AFixtureWithOneVerifiedStreamStreamsPricesThatMove) {
    const cli::accessRecord g = grants();
    const cli::fixtureRow row = firstAt("football", "7");
    std::vector<live::oddsUpdate> updates;
    const auto result = live::streamFixture(
        t.a, support::backgroundContext(),
        [&updates](live::oddsUpdate update) {
            updates.push_back(std::move(update));
            return updates.size() < 6;
        },
        row, g);
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(updates.size(), 6U);
    std::map<std::string, std::set<std::string>> pricesSeen;
    for (const auto& update : updates) {
        EXPECT_EQ(update.state, "WEBSOCKET");
        EXPECT_TRUE(update.missing.empty());
        ASSERT_EQ(update.rows.size(), updates.front().rows.size());
        for (const auto& r : update.rows) {
            EXPECT_EQ(r.FixtureRef, row.Ref);
            EXPECT_EQ(r.FixtureID, row.ID);
            EXPECT_EQ(r.Bookmaker, "7");
            EXPECT_EQ(r.SourceID, "1007");
            pricesSeen[std::string(r.MarketID) + "/" + std::string(r.SelectionID)].insert(std::string(r.Value));
        }
    }
    EXPECT_GT(updates.front().rows.size(), 4U);
    std::size_t moved = 0;
    for (const auto& [key, values] : pricesSeen) moved += values.size() > 1 ? 1 : 0;
    EXPECT_GE(moved, 2U);

    // The sandbox logged the stream like any request, without the key.
    bool streamLogged = false;
    for (const auto& line : logged()) {
        EXPECT_EQ(line.find(key_), std::string::npos) << line;
        streamLogged = streamLogged || line.starts_with("api GET /v1/ws 101 ");
    }
    EXPECT_TRUE(streamLogged);
}

TEST_F(sandboxStream, TheExchangeStreamsTheBookOfEachContractWithItsDepths) {
    const cli::fixtureRow row = firstAt("football", "2");
    std::vector<live::oddsUpdate> updates;
    const auto result = live::streamFixture(
        t.a, support::backgroundContext(),
        [&updates](live::oddsUpdate update) {
            updates.push_back(std::move(update));
            return false;
        },
        row, grants());
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(updates.size(), 1U);
    // Home, draw and away, each a market of YES and NO bid and asked at three depths; the
    // best price carries the bare side, the deeper ones their level.
    std::map<std::string, std::set<std::string>> books;
    for (const auto& r : updates.front().rows) {
        EXPECT_EQ(r.Bookmaker, "2");
        EXPECT_EQ(r.Unit, "usd_per_contract");
        EXPECT_TRUE(books[std::string(r.MarketID)].insert(std::string(r.Selection) + " " + std::string(r.Side)).second)
            << r.MarketID << " " << r.Selection << " " << r.Side;
    }
    ASSERT_EQ(books.size(), 3U);
    const std::set<std::string> book{"Yes bid", "Yes bid L2", "Yes bid L3", "Yes ask", "Yes ask L2", "Yes ask L3",
                                     "No bid",  "No bid L2",  "No bid L3",  "No ask",  "No ask L2",  "No ask L3"};
    for (const auto& [market, places] : books) EXPECT_EQ(places, book) << market;
}

TEST_F(sandboxStream, EachStreamFaultEndsTheSessionWithItsSentence) {
    struct faultCase {
        std::string key;
        std::string message;
        std::size_t updates;
    };
    const std::string gone = "WebSocket disconnected. Press w to reconnect with a fresh snapshot.";
    const std::string sequence = "WebSocket frame sequence changed. Press w for a fresh snapshot.";
    const std::vector<faultCase> cases = {
        {"bvk_test_stream_gap", sequence, 2},
        {"bvk_test_stream_repeat", sequence, 2},
        {"bvk_test_stream_error", "feed_interrupted The source feed stopped confirming prices.", 2},
        {"bvk_test_stream_resnapshot", "resnapshot_required The stream lost its place.", 2},
        {"bvk_test_stream_silence", gone, 2},
        {"bvk_test_stream_oversized", gone, 2},
        {"bvk_test_stream_unknown_frame", "Unknown WebSocket frame. Current prices were cleared.", 2},
        {"bvk_test_stream_foreign_namespace", "WebSocket response was outside the selected subscription.", 2},
        {"bvk_test_stream_refused", "HTTP 403 stream_not_granted", 0},
        {"bvk_test_stream_refused_empty", "WebSocket request rejected with HTTP 503.", 0},
        {"bvk_test_stream_wrong_protocol", "Unexpected WebSocket protocol.", 0},
    };
    const cli::fixtureRow row = firstAt("football", "7");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        use(c.key);
        std::size_t updates = 0;
        const auto result = live::streamFixture(
            t.a, support::backgroundContext(),
            [&updates](const live::oddsUpdate&) {
                ++updates;
                return true;
            },
            row, grants(), 300ms);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(updates, c.updates);
    }
    for (const auto& line : logged()) EXPECT_EQ(line.find("bvk_test_stream"), std::string::npos) << line;
}

TEST_F(sandboxStream, TheDiscoveryReportHasOneStreamForMostFixturesAndDoubtsForSome) {
    // A read for every fixture: a workspace without a minute window.
    use("bvk_test_local_operator");
    const cli::accessRecord g = grants();
    std::map<std::string, std::size_t> outcomes;
    std::map<std::string, std::vector<std::string>> booksOf;
    for (const std::string sport : {"football", "basketball", "tennis", "cricket", "ufc"}) {
        for (const auto& row : fixtures(sport)) {
            const auto found = discover(row, g);
            const std::string outcome = found                                       ? "stream"
                                        : found.error() == live::noVerifiedStream() ? "none"
                                                                                    : found.error().message();
            ++outcomes[outcome];
            booksOf[outcome].emplace_back(row.Bookmaker);
            if (found) {
                EXPECT_EQ(found->FixtureID, row.ID);
                EXPECT_EQ(found->SourceID, row.SourceID);
            }
        }
    }
    std::size_t total = 0;
    for (const auto& [outcome, count] : outcomes) total += count;
    EXPECT_GT(outcomes["stream"] * 2, total);
    EXPECT_EQ(outcomes["No verified WebSocket stream for this fixture. Multiple namespaces match."], 1U);
    EXPECT_EQ(booksOf["No verified WebSocket stream for this fixture. Multiple namespaces match."],
              std::vector<std::string>{"4"});
    // The feeds in trouble, the postponed events and one fixture announced before its
    // binding was confirmed have none.
    EXPECT_GE(outcomes["none"], 3U);
    const auto& none = booksOf["none"];
    EXPECT_NE(std::find(none.begin(), none.end(), "21"), none.end());
    EXPECT_NE(std::find(none.begin(), none.end(), "17"), none.end());
    EXPECT_NE(std::find(none.begin(), none.end(), "40"), none.end());
    // Pinnacle's fixtures with two confirmed bindings fail before the report.
    EXPECT_GE(outcomes["No verified WebSocket stream for this fixture. The fixture has no confirmed source binding."], 1U);
    // Northgate's feed is announced under two names of one stream, and streams.
    EXPECT_NE(std::find(booksOf["stream"].begin(), booksOf["stream"].end(), "7"), booksOf["stream"].end());
}

}  // namespace
}  // namespace brevanta::testing
