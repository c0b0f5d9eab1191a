/*
 * Tests the comparison of a watched fixture's odds with those of the same fixture at another
 * bookmaker. The read has two stages: both fixtures are looked up and checked against each other
 * and against the watched row, and then the odds of both are read and checked. The test server
 * picks its answers by the fixture reference in the query, from one map for lookups and one for
 * odds, both shared with the server's threads under a mutex. A test fills the maps, builds the
 * watched row and runs the comparison. Error precedence, cancellation and the number of requests
 * sent are checked as well as the result.
 */
#include "live/reads/compared_odds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/answer_turns.hpp"
#include "live_fixture.hpp"
#include "live_pages.hpp"

namespace brevanta::live {
namespace {

using testing::answerFunction;
using testing::fixtureMembers;
using testing::jsonAnswer;
using testing::jsonObject;
using testing::linkJSON;
using testing::liveServiceTest;
using testing::oddsMembers;
using testing::pageJSON;
using testing::problemAnswer;
using testing::recordedRequest;

// All four share the id sf-9 and differ in epoch or revision, so a test can change one part at a
// time. Equal revisions are not enough: link3 and otherEpoch both have 3. Revision 0 is the
// unreviewed link, which never makes a comparison verified.
const std::string link3 = linkJSON("sf-9", "e1", 3);
const std::string link4 = linkJSON("sf-9", "e1", 4);
const std::string otherEpoch = linkJSON("sf-9", "e2", 3);
const std::string unreviewed = linkJSON("sf-9", "e1", 0);

// A fixture (or an odds row) with its link, or without one.
std::string withLink(testing::jsonMembers members, const std::optional<std::string>& link) {
    return jsonObject(testing::with(std::move(members), "shared_fixture", link));
}

std::string fixturePage(std::string_view ref, std::string_view book, const std::optional<std::string>& link,
                        std::string_view sport = "football") {
    return pageJSON({withLink(fixtureMembers(ref, book, sport), link)});
}

// Makes one row per entry of rowLinks, with selections sel0, sel1 and so on. The length of the
// list is therefore the row count that tests expect back.
std::string oddsPage(std::string_view ref, std::string_view book, const std::vector<std::optional<std::string>>& rowLinks) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < rowLinks.size(); ++i) {
        rows.push_back(withLink(oddsMembers(ref, "sel" + std::to_string(i), book), rowLinks[i]));
    }
    return pageJSON(rows);
}

// The value of one query parameter of a recorded target.
std::string parameter(const std::string& target, std::string_view name) {
    // The leading & on both key and query makes a name match whole and lets the first parameter be
    // found like the others. In "/v1/odds?bookmakers=4&fixture=c1_a&limit=40" the key "&fixture="
    // gives c1_a.
    const std::string key = "&" + std::string(name) + "=";
    const std::string query = "&" + target.substr(target.find('?') + 1);
    const auto at = query.find(key);
    if (at == std::string::npos) return {};
    const auto start = at + key.size();
    // For the last parameter there is no further &, so the count becomes huge and substr cuts it
    // at the end of the string. The value is returned as sent, without percent-decoding.
    return query.substr(start, query.find('&', start) - start);
}

// The watched fixture c1_a at bookmaker 4, as the browser listed it.
struct watchedFixture {
    testing::jsonMembers members = fixtureMembers("c1_a", "4");
    std::optional<std::string> link;
    // Holds the page's text beside the row, since the parsed page is local to the constructor.
    // Declared before row, it is also destroyed after it.
    std::shared_ptr<const cli::recordText> text;
    cli::fixtureRow row;

    // The link given here is the one the fixture had when it was listed. What the server says now
    // is set separately through the maps, and a difference between the two is what several tests
    // are about.
    explicit watchedFixture(std::optional<std::string> listedLink) : link(std::move(listedLink)) {
        auto page = cli::parsePage<cli::fixtureRow>(pageJSON({withLink(members, link)}));
        row = page->Data.at(0);
        text = page->text;
    }
};

class CompareRead : public liveServiceTest {
protected:
    CompareRead() {
        // Lookups and odds reads are answered by the reference they name.
        server.answer("/v1/fixtures", [this](const recordedRequest& r) { return answerFor(lookups, r); });
        server.answer("/v1/odds", [this](const recordedRequest& r) { return answerFor(odds, r); });
    }
    // The server's threads call back into this fixture, and a held answer may still be
    // leaving when a test ends: they are joined before the answers they read go.
    ~CompareRead() override { server.stop(); }
    // The server's threads answer while a test may change the answers: each takes a copy
    // of its answer, so that a new one never frees the one still running.
    sandbox::serverResponse answerFor(const std::map<std::string, answerFunction>& answers, const recordedRequest& r) {
        answerFunction answer;
        {
            const std::scoped_lock lock(answersMutex);
            const auto found = answers.find(parameter(r.target, "fixture"));
            // A reference with no entry gets a valid but empty page, so it reads as a fixture that
            // is not current rather than as a server error.
            if (found == answers.end()) return jsonAnswer(200, pageJSON({}));
            answer = found->second;
        }
        // Runs after the lock is released. Some answers wait for the other side's turn or for a
        // latch, and one waiting with the mutex held would keep the other request from finding its
        // answer.
        return answer(r);
    }
    static answerFunction always(sandbox::serverResponse response) {
        return [response = std::move(response)](const recordedRequest&) { return response; };
    }
    // Both sides answered: c1_a at 4 and c1_x at `otherBook`, each with its link, and
    // odds rows carrying the same links.
    void answerSides(const std::optional<std::string>& leftLink, const std::optional<std::string>& rightLink,
                     std::string_view otherBook = "7") {
        // Takes the mutex itself, and a std::mutex cannot be locked twice by one thread, so
        // callers must not hold it. The left side gets two odds rows and the right side one, so
        // that swapped sides would show in the counts.
        const std::scoped_lock lock(answersMutex);
        lookups["c1_a"] = always(jsonAnswer(200, fixturePage("c1_a", "4", leftLink)));
        lookups["c1_x"] = always(jsonAnswer(200, fixturePage("c1_x", otherBook, rightLink)));
        odds["c1_a"] = always(jsonAnswer(200, oddsPage("c1_a", "4", {leftLink, leftLink})));
        odds["c1_x"] = always(jsonAnswer(200, oddsPage("c1_x", otherBook, {rightLink})));
    }
    support::result<comparedOdds> compare(const watchedFixture& w, std::string_view other = "c1_x") {
        // The limit of 40 reappears as limit=40 in the odds targets, while lookups ask for
        // limit=1.
        return compareFixtureOdds(t.a, support::backgroundContext(), w.row, other, 40);
    }
    // Counts over the whole life of the server, so tests with several cases compare the value
    // before and after.
    std::size_t oddsReads() const {
        std::size_t n = 0;
        for (const auto& r : server.requests()) n += r.path() == "/v1/odds";
        return n;
    }

    // Guards both maps below, which the server's threads read while they answer.
    std::mutex answersMutex;
    std::map<std::string, answerFunction> lookups;
    std::map<std::string, answerFunction> odds;
};

// A comparison is verified when both sides have the same reviewed link. A missing or unreviewed
// link on one side is no error: the odds still come back, marked unverified.
TEST_F(CompareRead, LinksDecideWhetherTheComparisonIsVerified) {
    const struct {
        std::string name;
        std::optional<std::string> leftLink, rightLink;
        bool verified;
    } cases[] = {
        {"neither side has a link", std::nullopt, std::nullopt, false},
        {"only the right side has a verified link", std::nullopt, link3, false},
        {"only the left side has a verified link", link3, std::nullopt, false},
        {"the right link is unreviewed", link3, unreviewed, false},
        {"both links verified and equal", link3, link3, true},
    };
    for (const auto& c : cases) {
        answerSides(c.leftLink, c.rightLink);
        // Listed with the same link as the left lookup will return, so that no case trips the
        // check for a changed link.
        const watchedFixture w(c.leftLink);
        const auto got = compare(w);
        ASSERT_TRUE(got) << c.name << ": " << got.error().message();
        EXPECT_EQ(got->verified, c.verified) << c.name;
        EXPECT_EQ(got->left.Ref, "c1_a") << c.name;
        EXPECT_EQ(got->left.Bookmaker, "4") << c.name;
        EXPECT_EQ(got->right.Ref, "c1_x") << c.name;
        EXPECT_EQ(got->right.Bookmaker, "7") << c.name;
        EXPECT_EQ(got->leftOdds.rows.size(), 2u) << c.name;
        EXPECT_EQ(got->rightOdds.rows.size(), 1u) << c.name;
        EXPECT_EQ(got->rightOdds.state, "REST SNAPSHOT") << c.name;
    }
    // Lookups name the sport and the reference only; odds reads name the side's fixture.
    std::vector<std::string> targets;
    const auto requests = server.requests();
    // The last four requests belong to the final case: two lookups and two odds reads. They are
    // sorted because the two sides of a stage may arrive in either order.
    for (std::size_t i = requests.size() - 4; i < requests.size(); ++i) targets.push_back(requests[i].target);
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{
                           "/v1/fixtures?fixture=c1_a&limit=1&sport=football",
                           "/v1/fixtures?fixture=c1_x&limit=1&sport=football",
                           "/v1/odds?bookmakers=4&fixture=c1_a&limit=40&sport=football",
                           "/v1/odds?bookmakers=7&fixture=c1_x&limit=40&sport=football",
                       }));
}

TEST_F(CompareRead, TheResultOutlivesTheAnswersAndTheWatchedRow) {
    answerSides(link3, link3);
    auto w = std::make_unique<watchedFixture>(link3);
    auto got = compare(*w);
    // Each step takes away something the result might still lean on: first the watched row with
    // its text, then, once a copy is made, the original result. The names, link and selection read
    // from the copy must survive both.
    w.reset();
    ASSERT_TRUE(got) << got.error().message();
    const comparedOdds kept = *got;
    got = support::failure("gone");
    EXPECT_EQ(kept.left.Participants.at(0).Name, "Harbor City");
    EXPECT_EQ(kept.right.Shared->ID, "sf-9");
    EXPECT_EQ(kept.rightOdds.rows.at(0).Selection, "sel0");
}

// Each case gives whole lookup pages, so it can change the bookmaker, id, sport or link, or return
// no fixture at all. When the watched link moves from revision 3 to 4, the two sides agree with
// each other and are still refused, because the row was listed with 3. The tennis page shows that
// the sport of the answer is checked as well as the one in the request.
TEST_F(CompareRead, RefusalsBeforeTheOddsAreRead) {
    const struct {
        std::string name;
        std::optional<std::string> listedLink;  // the watched fixture's link when it was listed
        std::string leftNow;                    // the lookup's answer for c1_a
        std::string rightNow;                   // the lookup's answer for c1_x
        std::string message;
    } cases[] = {
        {"revisions 3 and 4", link3, fixturePage("c1_a", "4", link3), fixturePage("c1_x", "7", link4),
         "The reviewed fixture links differ. Choose the same fixture at another bookmaker."},
        {"another authority epoch", link3, fixturePage("c1_a", "4", link3), fixturePage("c1_x", "7", otherEpoch),
         "The reviewed fixture links differ. Choose the same fixture at another bookmaker."},
        {"the watched link moved on", link3, fixturePage("c1_a", "4", link4), fixturePage("c1_x", "7", link4),
         "This fixture's verified link changed. Reload fixtures before comparing."},
        {"the watched link was dropped", link3, fixturePage("c1_a", "4", std::nullopt), fixturePage("c1_x", "7", link3),
         "This fixture's verified link changed. Reload fixtures before comparing."},
        {"the watched fixture moved bookmaker", std::nullopt, fixturePage("c1_a", "12", std::nullopt),
         fixturePage("c1_x", "7", std::nullopt), "This fixture's verified link changed. Reload fixtures before comparing."},
        {"the watched fixture has another id", std::nullopt,
         pageJSON({jsonObject(testing::with(fixtureMembers("c1_a", "4"), "id", R"("id-other")"))}),
         fixturePage("c1_x", "7", std::nullopt), "This fixture's verified link changed. Reload fixtures before comparing."},
        {"the pasted fixture is at the same bookmaker", std::nullopt, fixturePage("c1_a", "4", std::nullopt),
         fixturePage("c1_x", "4", std::nullopt), "Choose a different bookmaker."},
        {"the same bookmaker is refused before the links are compared", link3, fixturePage("c1_a", "4", link3),
         fixturePage("c1_x", "4", link4), "Choose a different bookmaker."},
        {"the pasted fixture is of another sport", std::nullopt, fixturePage("c1_a", "4", std::nullopt),
         fixturePage("c1_x", "7", std::nullopt, "tennis"), "No current fixture matched that reference."},
        {"the pasted reference is not current", std::nullopt, fixturePage("c1_a", "4", std::nullopt), pageJSON({}),
         "No current fixture matched that reference."},
        {"the watched fixture is no longer current", std::nullopt, pageJSON({}), fixturePage("c1_x", "7", std::nullopt),
         "No current fixture matched that reference."},
    };
    for (const auto& c : cases) {
        lookups["c1_a"] = always(jsonAnswer(200, c.leftNow));
        lookups["c1_x"] = always(jsonAnswer(200, c.rightNow));
        // An unchanged count after the comparison proves that the refusal came from the lookups,
        // before any odds request was sent.
        const std::size_t oddsBefore = oddsReads();
        const watchedFixture w(c.listedLink);
        const auto got = compare(w);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().message(), c.message) << c.name;
        EXPECT_EQ(oddsReads(), oddsBefore) << c.name;
    }
}

TEST_F(CompareRead, WithoutAVerifiedLinkTheWatchedRowNeedsNone) {
    // Listed without a link, it may carry one now: nothing was vouched for to compare with.
    answerSides(link3, std::nullopt);
    const watchedFixture w(std::nullopt);
    const auto got = compare(w);
    ASSERT_TRUE(got) << got.error().message();
    // The left now has link3 and the right has none, so the comparison goes through but cannot be
    // verified.
    EXPECT_FALSE(got->verified);
}

// Both lookups agree on link3 in each case, so the comparison gets as far as the odds. One row
// with a missing, unreviewed or different link is then enough to refuse the whole result, on
// either side.
TEST_F(CompareRead, AVerifiedComparisonChecksTheLinkOfEveryOddsRow) {
    const struct {
        std::string name;
        std::vector<std::optional<std::string>> leftRows, rightRows;
    } cases[] = {
        {"a left row without a link", {link3, std::nullopt}, {link3}},
        {"a right row of another revision", {link3, link3}, {link4}},
        {"a right row with an unreviewed link", {link3}, {unreviewed}},
        {"a left row of another epoch", {otherEpoch}, {link3}},
    };
    for (const auto& c : cases) {
        // Must come before the two lines below: it refills all four answers, and they then replace
        // the odds. In the other order the bad rows would be overwritten and nothing would be
        // refused.
        answerSides(link3, link3);
        odds["c1_a"] = always(jsonAnswer(200, oddsPage("c1_a", "4", c.leftRows)));
        odds["c1_x"] = always(jsonAnswer(200, oddsPage("c1_x", "7", c.rightRows)));
        const watchedFixture w(link3);
        const auto got = compare(w);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().message(), "The odds response could not confirm that reviewed fixture link.") << c.name;
    }
    // Unverified, the same rows are taken as the odds read checked them.
    answerSides(std::nullopt, link3);
    odds["c1_a"] = always(jsonAnswer(200, oddsPage("c1_a", "4", {std::nullopt, link4})));
    const watchedFixture w(std::nullopt);
    const auto got = compare(w);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_FALSE(got->verified);
    // One row has no link and the other has link4, which matches neither side, yet both are kept
    // because no link was vouched for.
    EXPECT_EQ(got->leftOdds.rows.size(), 2u);
}

// Both reads of a stage run at once, so without a fixed rule the message would depend on timing.
// The rule is that a failure on the left wins, and the right's is reported when the left
// succeeded.
TEST_F(CompareRead, TheLeftFailureIsReportedWhicheverEndsFirst) {
    const auto notCurrent = jsonAnswer(200, pageJSON({}));
    const auto error500 = problemAnswer(500, "internal", "boom");
    const auto error429 = problemAnswer(429, "rate_limited", "slow down");
    // The reference c1_b is neither side's fixture. The bookmaker 7 is the right one, so the row
    // is refused for its reference.
    const auto foreignOdds = jsonAnswer(200, oddsPage("c1_b", "7", {std::nullopt}));
    const auto malformedOdds = jsonAnswer(200, R"({"data":[{"market_id":7}],"missing":[],"meta":{}})");
    const struct {
        std::string name;
        bool lookups;  // whether the lookups fail, else the odds reads
        sandbox::serverResponse left, right;
        // Turn 0 is answered first and turn 1 after it. With left 1 and right 0, the right's
        // failure is already there when the left's arrives.
        std::size_t leftTurn, rightTurn;
        std::string message;
        // The link of both sides, as listed and as looked up now.
        std::optional<std::string> link = std::nullopt;
    } cases[] = {
        {"lookups, the right failing first", true, notCurrent, error500, 1, 0, "No current fixture matched that reference."},
        {"lookups, the left failing first", true, notCurrent, error500, 0, 1, "No current fixture matched that reference."},
        {"lookups, only the right failing", true, jsonAnswer(200, fixturePage("c1_a", "4", std::nullopt)), error500, 1, 0,
         "HTTP 500 internal"},
        {"odds, the right failing first", false, error500, error429, 1, 0, "HTTP 500 internal"},
        {"odds, the left failing first", false, error500, error429, 0, 1, "HTTP 500 internal"},
        {"odds, a foreign row on the right first", false, error429, foreignOdds, 1, 0, "HTTP 429 rate_limited"},
        {"odds, only the right failing", false, jsonAnswer(200, oddsPage("c1_a", "4", {std::nullopt})), foreignOdds, 1, 0,
         "Odds response did not match the selected bookmaker, sport and fixture."},
        // Failures of the checks made on the answers rank as their read's failure.
        {"lookups, the left's link changed and the right failing first", true, jsonAnswer(200, fixturePage("c1_a", "4", link4)),
         error500, 1, 0, "This fixture's verified link changed. Reload fixtures before comparing.", link3},
        {"odds, a left row without the link and the right failing first", false,
         jsonAnswer(200, oddsPage("c1_a", "4", {link3, std::nullopt})), error500, 1, 0,
         "The odds response could not confirm that reviewed fixture link.", link3},
        {"odds, a right row without the link and the left failing last", false, error429,
         jsonAnswer(200, oddsPage("c1_x", "7", {std::nullopt})), 1, 0, "HTTP 429 rate_limited", link3},
        {"odds, a malformed left page and the right failing first", false, malformedOdds, error500, 1, 0,
         "the API returned an invalid page. Delivery may be recorded by the API. Check account usage before retrying"},
    };
    for (const auto& c : cases) {
        // Gives every read a good answer first. Just the stage under test is replaced below, so an
        // odds case gets through its lookups.
        answerSides(c.link, c.link);
        testing::answerTurns turns;
        auto& answers = c.lookups ? lookups : odds;
        answers["c1_a"] = turns.turn(c.leftTurn, c.left);
        answers["c1_x"] = turns.turn(c.rightTurn, c.right);
        const std::size_t oddsBefore = oddsReads();
        const watchedFixture w(c.link);
        const auto got = compare(w);
        ASSERT_FALSE(got) << c.name;
        // Confirms that the answers left in the order the case asked for. Otherwise a case meant
        // to have the right fail first could pass without testing that.
        EXPECT_TRUE(turns.kept()) << c.name;
        EXPECT_EQ(got.error().message(), c.message) << c.name;
        // Failed lookups stop the comparison before any odds are read.
        EXPECT_EQ(oddsReads() - oddsBefore, c.lookups ? 0u : 2u) << c.name;
    }
}

// Holding the lookups gives 2 requests. Holding the odds gives 4, since the two lookups have to be
// answered before the odds are asked for.
TEST_F(CompareRead, CancellingTheContextEndsBothReadsInFlight) {
    const struct {
        std::string name;
        bool lookups;  // whether the lookups are held, else the odds reads
        std::size_t requests;
    } cases[] = {{"both lookups held", true, 2}, {"both odds reads held", false, 4}};
    for (const auto& c : cases) {
        answerSides(std::nullopt, std::nullopt);
        // The held answers leave once the test has cancelled. The latch is shared: an
        // answer may still be leaving it when the case ends.
        const auto cancelled = std::make_shared<std::latch>(1);
        auto& held = c.lookups ? lookups : odds;
        // Taken after answerSides, which locks the same mutex, and released before the comparison
        // starts, because the server's threads need it to find their answers.
        std::unique_lock holding(answersMutex);
        for (auto& [ref, answer] : held) {
            // The capture copies the present answer before the assignment replaces it, so the
            // wrapper calls the old answer and not itself.
            answer = [cancelled, answer](const recordedRequest& r) {
                cancelled->wait();
                return answer(r);
            };
        }
        holding.unlock();
        const std::size_t before = server.requestCount();
        auto scope = support::withCancel(support::backgroundContext());
        // Waits until both held requests have arrived, cancels, and only then lets the answers go.
        // If the latch were released first, the reads could finish normally before the
        // cancellation reached them.
        std::jthread canceller([&] {
            server.waitForRequests(before + c.requests, std::chrono::seconds(20));
            scope.cancel();
            cancelled->count_down();
        });
        const watchedFixture w(std::nullopt);
        const auto got = compareFixtureOdds(t.a, scope.ctx(), w.row, "c1_x", 40);
        // Joined before the checks, so that cancelling and releasing are both over when the
        // request count is read.
        canceller.join();
        ASSERT_FALSE(got) << c.name;
        // Looks for the cancellation inside the error rather than comparing messages, so added
        // context does not matter.
        EXPECT_TRUE(got.error().contains(support::canceled())) << c.name << ": " << got.error().message();
        EXPECT_EQ(server.requestCount(), before + c.requests) << c.name << ": nothing more was asked";
    }
}

TEST_F(CompareRead, WithoutACredentialNothingIsRead) {
    const watchedFixture w(std::nullopt);
    // The comparison is passed as a callable, so it runs when the helper calls it. No answers are
    // set here: a read that did go out would get an empty page and fail with the message for a
    // fixture that is not current.
    expectNotSignedIn([&] { return testing::failureOf(compare(w)); });
}

}  // namespace
}  // namespace brevanta::live
