// The browser's stages and keys inside a real console: every transition between stages,
// the list keys, the filter, paging and the coverage check, and the hints of each state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "live/browser/live_keys.hpp"
#include "unit/live/browser/browser_fixture.hpp"
#include "unit/live/odds_rows.hpp"

namespace brevanta::live::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Plays key presses into a real console whose reads are scripted, then looks at the browser's
// stage, rows, notice and hints. A test queues an answer in f.script, presses a key with act,
// checks whether a task came back, and lets finish run it and deliver the result. Between the key
// and finish the browser is loading, which is where the notices and the refused keys are checked.
// A read with nothing scripted fails, and some tests use that on purpose. This helper reduces rows
// to their ids, for when only choice and order matter.
std::vector<std::string> ids(const std::vector<liveChoice>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.id);
    return out;
}

TEST(LiveKeys, LiveOddsOpensAtTheBookmakersWithTheDirectoryLoadAndTheTick) {
    browserFixture f;
    f.open(false, false);
    ASSERT_TRUE(f.m->live);
    // The order is fixed: the directory read first, then the tick's timer.
    const auto work = members(f.pending);
    ASSERT_EQ(work.size(), 2U);
    EXPECT_TRUE(asTask(work[0]));
    EXPECT_TRUE(asTimer(work[1]));
    auto& b = f.browser();
    EXPECT_EQ(b.stage, liveStage::stageBooks);
    // Nothing has run yet; the load stays pending until finish, so the state in between can be
    // checked.
    EXPECT_TRUE(b.loading);
    EXPECT_EQ(b.notice, "Loading the live catalogue and workspace access…");
    EXPECT_THAT(f.screen()[0], HasSubstr("Live odds"));
    f.finish();
    EXPECT_EQ(f.script->directoryReads, 1);
    EXPECT_FALSE(b.loading);
    EXPECT_EQ(b.notice, "");
    EXPECT_THAT(ids(options(b)), ElementsAre("4", "2", "12"));
}

TEST(LiveKeys, FindFixturesOpensAtThePublishedSportsWithoutATick) {
    browserFixture f;
    f.open(true, false);
    // A single task, not a batch, shows that no timer came with it.
    ASSERT_TRUE(asTask(f.pending)) << "the directory load alone";
    EXPECT_EQ(f.browser().stage, liveStage::stageFixtureSports);
    EXPECT_THAT(f.screen()[0], HasSubstr("Find fixtures"));
    f.finish();
    // Cricket is published but no bookmaker in the sample gives access to it, so it is still
    // listed and says so.
    EXPECT_THAT(options(f.browser()),
                ElementsAre(liveChoice{"football", "Football", "3 bookmakers"}, liveChoice{"tennis", "Tennis", "2 bookmakers"},
                            liveChoice{"cricket", "Cricket", "No workspace access"}));
}

TEST(LiveKeys, FromBookmakerToSportToMatches) {
    browserFixture f;
    f.open();
    auto& b = f.browser();
    f.press("down");
    // The sports come from the directory already loaded, so this step changes the stage without a
    // task.
    EXPECT_FALSE(f.act("enter")) << "choosing a bookmaker reads nothing";
    EXPECT_EQ(b.stage, liveStage::stageSports);
    EXPECT_EQ(b.book, (liveChoice{"2", "Tradewell Exchange", "United Kingdom"}));
    EXPECT_EQ(trail(b), "Tradewell Exchange");

    // The answer must be queued before finish runs the task; "c2" is the cursor the browser should
    // keep for the next page.
    f.script->pages.push_back({liveFixtures{f.texts.matches(0, 3), "c2", {}, {}}, std::nullopt});
    EXPECT_TRUE(asTask(f.act("enter")));
    EXPECT_EQ(b.stage, liveStage::stageMatches);
    EXPECT_EQ(b.sport.id, "football");
    EXPECT_TRUE(b.loading);
    EXPECT_EQ(b.notice, "Loading upcoming matches…");
    EXPECT_EQ(trail(b), "Tradewell Exchange / Football");
    f.finish();
    ASSERT_EQ(f.script->pageRequests.size(), 1U);
    const auto& asked = f.script->pageRequests[0];
    EXPECT_EQ(asked.book, "2");
    EXPECT_EQ(asked.sport, "football");
    EXPECT_EQ(asked.limit, 50);
    // An empty cursor asks for the first page.
    EXPECT_EQ(asked.cursor, "");
    EXPECT_EQ(b.fixtures.rows.size(), 3U);
    EXPECT_EQ(b.fixtures.cursor, "c2");
    EXPECT_FALSE(b.loading);
}

TEST(LiveKeys, EscWalksBackAStageAndClosesFromTheFirst) {
    browserFixture f;
    f.toMatches(f.texts.matches(0, 5));
    auto& b = f.browser();
    // Moving to row 2 first makes the reset to row 0 below mean something.
    f.press({"down", "down"});
    f.press("esc");
    EXPECT_EQ(b.stage, liveStage::stageSports);
    EXPECT_EQ(b.index, 0);
    f.press("esc");
    EXPECT_EQ(b.stage, liveStage::stageBooks);
    f.press("esc");
    EXPECT_FALSE(f.m->live) << "closed: the home screen is back";
    EXPECT_THAT(f.screen()[0], HasSubstr("Commands"));
}

TEST(LiveKeys, EscFromTheOddsAndComparisonStagesGoesBackOneStep) {
    browserFixture f;
    f.toMatches(f.texts.matches(0, 5));
    auto& b = f.browser();
    // Setting the stage directly skips the reads that opening a match would start.
    b.changeStage(liveStage::stageOdds);
    b.confirmRefresh = true;
    f.press("esc");
    EXPECT_EQ(b.stage, liveStage::stageOdds) << "the first esc only cancels the confirmation";
    EXPECT_FALSE(b.confirmRefresh);
    b.changeStage(liveStage::stageCompare);
    // The shortcuts key is free again only once a comparison is there, because until then the
    // stage is taking text.
    EXPECT_FALSE(f.m->canShowKeys()) << "the comparison's reference takes \"?\" as typed text";
    b.compareRef = "c1_other";
    b.comparison = comparedOdds{};
    EXPECT_TRUE(f.m->canShowKeys());
    f.press("esc");
    EXPECT_EQ(b.stage, liveStage::stageOdds);
    // Going back clears both the typed reference and the result, so a later comparison starts
    // empty.
    EXPECT_EQ(b.compareRef, "");
    EXPECT_FALSE(b.comparison.has_value());
    f.press("esc");
    EXPECT_EQ(b.stage, liveStage::stageMatches);
    EXPECT_EQ(b.fixtures.rows.size(), 5U) << "the list it came from is still there";
}

TEST(LiveKeys, ClosingStopsTheRunningRead) {
    // Each of these leaves a read pending and unfinished, which is the state the closing key has
    // to handle.
    const auto loadingBooks = [](browserFixture& f) { f.open(false, false); };
    const auto loadingSports = [](browserFixture& f) { f.open(true, false); };
    const auto loadingMatches = [](browserFixture& f) {
        f.toMatches(f.texts.matches(0, 3));
        f.act("r");
    };
    const auto checkingCoverage = [](browserFixture& f) {
        f.toMatches(f.texts.matches(0, 3));
        f.act("a");
    };
    const struct {
        std::string name;
        std::function<void(browserFixture&)> reach;
        std::string_view key;
    } cases[] = {
        {"esc at the bookmakers", loadingBooks, "esc"},
        {"q at the bookmakers", loadingBooks, "q"},
        {"esc at the published sports", loadingSports, "esc"},
        {"q at the published sports", loadingSports, "q"},
        {"q at the matches", loadingMatches, "q"},
        {"q at the coverage", checkingCoverage, "q"},
    };
    for (const auto& c : cases) {
        browserFixture f;
        c.reach(f);
        ASSERT_TRUE(f.browser().loading) << c.name;
        // Taken before the key, because closing destroys the browser that leads to it.
        const auto ctx = f.browser().cancel->ctx();
        // The task is kept so it can be run after the close, as a late result would be.
        const auto* task = taskOf(f.pending);
        ASSERT_NE(task, nullptr) << c.name;
        f.press(c.key);
        EXPECT_FALSE(f.m->live) << c.name;
        EXPECT_TRUE(ctx->done()) << c.name << ": the read was cancelled";
        // Its result, if it still comes, finds nobody.
        EXPECT_FALSE(f.m->Update(task->run())) << c.name;
    }
}

TEST(LiveKeys, QClosesEveryListStageAndIsTypedWhileFiltering) {
    browserFixture f;
    f.toMatches(f.texts.matches(0, 5));
    f.press("/");
    // While the filter is open, letters are text, so "q" closes the browser only after esc has
    // left the filter.
    f.type("q");
    EXPECT_EQ(f.browser().filter, "q");
    f.press("esc");
    f.press("q");
    EXPECT_FALSE(f.m->live);
}

TEST(LiveKeys, CtrlCStopsTheBrowserAndQuits) {
    browserFixture f;
    f.open(false, false);
    auto ctx = f.browser().cancel->ctx();
    // Quitting must also cancel the read, not just return the quit command.
    EXPECT_TRUE(isQuit(f.press("ctrl+c")));
    EXPECT_TRUE(ctx->done());
}

TEST(LiveKeys, NavigationStaysInsideTheList) {
    browserFixture f;
    f.toMatches(f.texts.matches(0, 7));
    auto& b = f.browser();
    const struct {
        std::string_view key;
        int from;
        int to;
    } cases[] = {
        {"down", 0, 1},   {"tab", 5, 6},  {"down", 6, 6},   {"up", 1, 0},   {"shift+tab", 0, 0},
        {"pgdown", 0, 6}, {"pgup", 6, 0}, {"pgdown", 3, 6}, {"pgup", 3, 0},
    };
    // Seven rows give indexes 0 to 6. A step past either end stays there instead of wrapping, and
    // a page from row 3 stops at 0 or 6. "tab" and "shift+tab" act as down and up.
    for (const auto& c : cases) {
        b.index = c.from;
        f.press(c.key);
        EXPECT_EQ(b.index, c.to) << c.key << " from " << c.from;
    }
}

TEST(LiveKeys, PagingWithNNeedsACursorNoNoticeAndNoRead) {
    browserFixture f;
    f.toMatches(f.texts.matches(0, 3), "c2");
    auto& b = f.browser();
    f.press({"down", "down"});
    // The read answers with the whole list, the three rows held plus three new ones, so the
    // browser ends with 6 rows and not 9.
    f.script->pages.push_back({liveFixtures{[&] {
                                                auto rows = f.texts.matches(0, 3);
                                                for (auto& row : f.texts.matches(3, 3)) rows.push_back(row);
                                                return rows;
                                            }(),
                                            "",
                                            {"c2"},
                                            {}},
                               std::nullopt});
    EXPECT_TRUE(asTask(f.act("n")));
    EXPECT_EQ(b.notice, "Loading the next page…");
    EXPECT_EQ(b.index, 2) << "the next page keeps the row";
    EXPECT_FALSE(f.press("n")) << "no second read while one runs";
    f.finish();
    ASSERT_EQ(f.script->pageRequests.size(), 2U);
    EXPECT_EQ(f.script->pageRequests[1].cursor, "c2");
    // The request carries the number of rows already held along with the cursor.
    EXPECT_EQ(f.script->pageRequests[1].heldRows, 3U);
    EXPECT_EQ(b.fixtures.rows.size(), 6U);
    EXPECT_EQ(b.index, 2);
    EXPECT_FALSE(f.press("n")) << "the last page has no cursor";

    // A failed page leaves its notice, and "n" then does nothing while "r" starts over.
    b.fixtures.cursor = "c3";
    f.act("n");
    f.finish();  // nothing scripted: the read fails and keeps the rows
    EXPECT_EQ(b.notice, "no page scripted");
    EXPECT_EQ(b.fixtures.rows.size(), 6U);
    // The notice of the failed page is what blocks "n" here, and it stays until a reload replaces
    // it.
    EXPECT_FALSE(f.press("n"));
    f.script->pages.push_back({liveFixtures{f.texts.matches(0, 2), "", {}, {}}, std::nullopt});
    EXPECT_TRUE(asTask(f.act("r")));
    // The rows go as soon as "r" is pressed, before the new page arrives, so old and new rows
    // never mix.
    EXPECT_TRUE(b.fixtures.rows.empty()) << "a reload starts from the first page";
    f.finish();
    EXPECT_EQ(f.script->pageRequests.back().cursor, "");
    EXPECT_EQ(b.fixtures.rows.size(), 2U);
    EXPECT_EQ(b.notice, "");
}

TEST(LiveKeys, ReloadingTheDirectory) {
    browserFixture f;
    f.open();
    EXPECT_TRUE(asTask(f.act("r")));
    EXPECT_TRUE(f.browser().directory.books.empty()) << "cleared while it loads";
    EXPECT_FALSE(f.press("r")) << "not while it loads";
    EXPECT_FALSE(f.press("enter")) << "enter waits for the list";
    f.finish();
    EXPECT_EQ(f.script->directoryReads, 2);
    // From here the scripted directory is a failure, so the next reload has nothing to show but
    // its message.
    f.script->directory = support::failure("Workspace returned an invalid data-access report.");
    f.act("r");
    f.finish();
    // The old books are not brought back when a reload fails.
    EXPECT_TRUE(f.browser().directory.books.empty());
    EXPECT_EQ(f.browser().notice, "Workspace returned an invalid data-access report.");
}

TEST(LiveKeys, TheFilterNarrowsTheListAndEnterOpensTheFilteredRow) {
    browserFixture f;
    f.open();
    auto& b = f.browser();
    // The cursor is moved off the first row so that typing can be seen to bring it back.
    f.press("down");
    f.press("/");
    EXPECT_TRUE(b.search);
    f.type("SPORT");
    EXPECT_EQ(b.index, 0) << "typing goes back to the first row";
    EXPECT_THAT(ids(options(b)), ElementsAre("12")) << "name and detail, without regard to case";
    // The text goes from "SPORT" to "SPOR" and then to "SPORs E", which no row contains. Three
    // backspaces return it to "SPOR", and "t" makes it match "Meridian Sports" again.
    f.press("backspace");
    f.type("s E");
    EXPECT_EQ(b.filter, "SPORs E");
    EXPECT_TRUE(options(b).empty());
    for (int i = 0; i < 3; ++i) f.press("backspace");
    f.type("t");
    EXPECT_THAT(ids(options(b)), ElementsAre("12"));
    // Enter works while the filter is still open. Row 0 of the filtered list is bookmaker 12,
    // although it stands third in the directory, so the choice must be taken from the filtered
    // rows.
    f.act("enter");
    EXPECT_EQ(b.stage, liveStage::stageSports);
    EXPECT_EQ(b.book.id, "12");
    EXPECT_FALSE(b.search) << "a new stage starts without a filter";
    EXPECT_EQ(b.filter, "");
}

TEST(LiveKeys, EscLeavesTheFilterFirst) {
    browserFixture f;
    f.open();
    auto& b = f.browser();
    f.act("enter");
    f.press("/");
    f.type("ten");
    // The first esc only ends the filter and keeps the stage; the second one goes back.
    f.press("esc");
    EXPECT_FALSE(b.search);
    EXPECT_EQ(b.filter, "");
    EXPECT_EQ(b.stage, liveStage::stageSports);
    f.press("esc");
    EXPECT_EQ(b.stage, liveStage::stageBooks);
}

TEST(LiveKeys, TheFilterTakesAHundredBytesAndNothingUnsafe) {
    browserFixture f;
    f.open();
    auto& b = f.browser();
    f.press("/");
    // The accented letter is two bytes in UTF-8, so 98 + 2 fills the limit of 100 exactly.
    f.paste(std::string(98, 'x') + "é");
    EXPECT_EQ(b.filter.size(), 100U);
    f.type("y");
    f.paste("z");
    EXPECT_EQ(b.filter.size(), 100U) << "nothing more fits";
    // Cutting a single byte would leave half a character at the end of the filter.
    f.press("backspace");
    EXPECT_EQ(b.filter, std::string(98, 'x')) << "backspace takes a character, not a byte";
    // The limit counts the text as typed; what is unsafe is dropped after.
    f.paste("a\x1b");
    // The paste was 2 bytes on top of 98, so it fitted; the escape byte was then dropped, leaving
    // 99.
    EXPECT_EQ(b.filter, std::string(98, 'x') + "a");
    // Two escape bytes would make 101 and are refused, while the single one after them would make
    // 100, fits, and is dropped.
    f.paste("\x1b\x1b");
    f.paste("\x1b");
    EXPECT_EQ(b.filter, std::string(98, 'x') + "a") << "nothing unsafe stays, whether it fits or not";
    f.paste("\x1b");
    // With 99 bytes held, "bc" would make 101. The paste is refused whole; it is not cut down to
    // "b".
    f.paste("bc");
    EXPECT_EQ(b.filter, std::string(98, 'x') + "a") << "two bytes more would pass the limit";
    // Pasting outside the filter does nothing.
    f.press("esc");
    f.paste("abc");
    EXPECT_EQ(b.filter, "");
}

TEST(LiveKeys, CheckingOtherBooksAndComingBackToTheSameRow) {
    browserFixture f;
    f.toMatches(f.texts.matches(0, 6), "c2");
    auto& b = f.browser();
    // Row 3 is what the browser has to remember while the coverage stage uses the same index for
    // its own rows.
    f.press({"down", "down", "down"});
    // The answer comes in another order than the question, 12, 4, 2 against 4, 2, 12, to show that
    // the rows follow the answer.
    f.script->coverage = std::vector<cli::bookCoverage>{
        {"12", "football", "available", 9}, {"4", "football", "available", 6}, {"2", "football", "no_current_coverage", 0}};
    EXPECT_TRUE(asTask(f.act("a")));
    EXPECT_EQ(b.stage, liveStage::stageCoverage);
    EXPECT_EQ(b.notice, "Checking current fixture coverage…");
    EXPECT_EQ(trail(b), "Football");
    f.finish();
    ASSERT_EQ(f.script->coverageRequests.size(), 1U);
    EXPECT_EQ(f.script->coverageRequests[0].sport, "football");
    // The question covers the bookmakers with football in the directory's order.
    EXPECT_THAT(f.script->coverageRequests[0].books, ElementsAre("4", "2", "12"));
    EXPECT_THAT(options(b),
                ElementsAre(liveChoice{"12", "Meridian Sports", "9 matches"}, liveChoice{"4", "Pinnacle", "6 matches"},
                            liveChoice{"2", "Tradewell Exchange", "No matches"}));

    f.press("esc");
    EXPECT_EQ(b.stage, liveStage::stageMatches);
    // Going back restores the row, the list and the cursor without a new read, so paging can go on
    // from "c2".
    EXPECT_EQ(b.index, 3);
    EXPECT_EQ(b.notice, "");
    EXPECT_EQ(b.fixtures.rows.size(), 6U);
    EXPECT_EQ(b.fixtures.cursor, "c2");
}

TEST(LiveKeys, ABookmakerWithMatchesOpensItsListAtTheSameSport) {
    browserFixture f;
    f.toMatches(f.texts.matches(0, 2));
    auto& b = f.browser();
    // One bookmaker with matches and one with an unavailable feed, so enter can be tried on both
    // kinds of row.
    f.script->coverage = std::vector<cli::bookCoverage>{{"12", "football", "available", 9}, {"2", "football", "unavailable", 0}};
    f.act("a");
    f.finish();
    f.press("down");
    EXPECT_FALSE(f.act("enter")) << "a bookmaker without matches opens nothing";
    EXPECT_EQ(b.stage, liveStage::stageCoverage);
    f.press("up");
    // Queued only now, because the refused enter above must not read a page.
    f.script->pages.push_back({liveFixtures{f.texts.matches(20, 9), "", {}, {}}, std::nullopt});
    EXPECT_TRUE(asTask(f.act("enter")));
    EXPECT_EQ(b.stage, liveStage::stageMatches);
    // The region is taken from the directory, since a coverage row carries only an id, a status
    // and a count.
    EXPECT_EQ(b.book, (liveChoice{"12", "Meridian Sports", "Europe"}));
    EXPECT_EQ(b.sport.id, "football");
    // The previous bookmaker's matches are gone before the new read answers, so they cannot appear
    // under the new name.
    EXPECT_TRUE(b.fixtures.rows.empty());
    f.finish();
    EXPECT_EQ(f.script->pageRequests.back().book, "12");
    EXPECT_EQ(b.fixtures.rows.size(), 9U);
}

TEST(LiveKeys, ACoverageCheckAsksBetweenOneAndThirtyTwoBookmakers) {
    // 32 is the last count that is accepted and 33 the first that is refused.
    for (const int count : {1, 32, 33}) {
        browserFixture f;
        liveDirectory d = sampleDirectory();
        // The sample books would add to the count, so both the books and their sports are emptied
        // first.
        d.books.clear();
        d.sports.clear();
        for (int i = 0; i < count; ++i) {
            const std::string id = std::to_string(100 + i);
            d.books.push_back({id, "Book " + id, "Region"});
            d.sports[id] = {{"football", "Football", "active"}};
        }
        f.script->directory = d;
        f.open();
        auto& b = f.browser();
        f.act("enter");
        // An empty page is enough, since the coverage check depends on the sport and the
        // bookmakers and not on the matches.
        f.script->pages.push_back({liveFixtures{}, std::nullopt});
        f.act("enter");
        f.finish();
        EXPECT_EQ(coverageBooks(b).size(), static_cast<std::size_t>(count));
        const auto cmd = f.act("a");
        const bool runs = count <= 32;
        EXPECT_EQ(static_cast<bool>(asTask(cmd)), runs) << count;
        // A refused check stays at the matches and explains itself in the notice, without a task.
        EXPECT_EQ(b.stage, runs ? liveStage::stageCoverage : liveStage::stageMatches) << count;
        EXPECT_EQ(b.notice,
                  runs ? "Checking current fixture coverage…" : "Coverage checks need between 1 and 32 accessible bookmakers.")
            << count;
    }
}

TEST(LiveKeys, FindFixturesEndsInTheListingOfTheChosenSport) {
    browserFixture f;
    f.open(true);
    auto& b = f.browser();
    // Index 2 is cricket and index 1 tennis, in the order the published sports are listed.
    b.index = 2;
    EXPECT_FALSE(f.act("enter")) << "cricket: no bookmaker gives access";
    ASSERT_TRUE(f.m->live);
    b.index = 1;
    EXPECT_TRUE(asTask(f.act("enter")));
    // Choosing a sport closes the browser at once, and the listing goes on in the console's own
    // pane.
    EXPECT_FALSE(f.m->live);
    EXPECT_EQ(f.m->pane.resultTitle(), "Fixtures / Tennis");
    EXPECT_TRUE(f.m->pane.running());
}

TEST(LiveKeys, TheListingIsAsLongAsTheGrantsAllowAndAtMostTwelveRows) {
    const struct {
        std::int64_t pageSize;
        std::string limit;
    } cases[] = {{50, "12"}, {12, "12"}, {5, "5"}, {1, "1"}};
    // The limit is the smaller of the granted page size and 12: 50 gives 12, and 5 gives 5.
    for (const auto& c : cases) {
        liveBrowser b(liveReads{});
        b.directory.grants.MaxPageSize = c.pageSize;
        const auto listing = listFixtures(b, {"ufc", "UFC \x1b[31m", "active"});
        // The escape byte becomes a space, so with the space already after "UFC" there are two
        // before "[31m".
        EXPECT_EQ(listing.title, "Fixtures / UFC  [31m") << "made terminal-safe";
        // The arguments use the sport's id, while the title uses its display name.
        EXPECT_THAT(listing.args, ElementsAre("fixtures", "list", "--sport", "ufc", "--limit", c.limit));
    }
}

TEST(LiveKeys, FixturesOnlyMatchesAreMarked) {
    browserFixture f;
    f.open();
    auto& b = f.browser();
    // The third bookmaker is "12", Meridian Sports, whose tennis is fixtures-only and whose
    // football is not.
    b.index = 2;
    f.act("enter");
    EXPECT_THAT(options(b), ElementsAre(liveChoice{"football", "Football", ""}, liveChoice{"tennis", "Tennis", "Fixtures only"}));
    EXPECT_TRUE(fixturesOnly(b, "tennis"));
    EXPECT_FALSE(fixturesOnly(b, "football"));
}

// One state of the browser: reach brings a fresh fixture there by keys, scripted answers and
// direct changes, and expected holds the primary key, the secondary key and the remaining hints in
// their shown order. An empty pair means that no key is offered in that place.
struct hintCase {
    std::string name;
    std::function<void(browserFixture&)> reach;
    console::keyHints expected;
};

TEST(LiveKeys, HintsFollowTheState) {
    const console::consoleKey esc{"Esc", "Back"};
    const console::consoleKey clear{"Esc", "Clear filter"};
    const console::consoleKey select{"↑↓", "Select"};
    const console::consoleKey filter{"/", "Filter"};
    const console::consoleKey next{"n", "Next page"};
    const console::consoleKey other{"a", "Other books"};
    const console::consoleKey reload{"r", "Reload"};
    const console::consoleKey reloadAccess{"r", "Reload access"};
    const console::consoleKey viewOdds{"Enter", "View odds"};
    const console::consoleKey scroll{"↑↓", "Scroll"};
    const console::consoleKey compare{"m", "Compare"};
    const console::consoleKey snapshot{"s", "Snapshot · 1 credit max"};
    const console::consoleKey refresh{"r", "Timed refresh"};
    const console::consoleKey connect{"w", "Connect stream"};
    const console::consoleKey disconnect{"c", "Disconnect"};
    // Two priced selections make a board with something to compare; the state text tells whether
    // it came from a stream or a snapshot.
    const auto priced = [](std::string state) {
        return oddsUpdate{.rows = {row({.selection = "Home"}), row({.selection = "Away"})}, .state = std::move(state)};
    };
    // Tennis leaves no other bookmaker to check at the odds stage, so the "a" hint has to vanish
    // although the quotes stay the same.
    const auto otherSport = [](browserFixture& f) { f.browser().sport = {"tennis", "Tennis", ""}; };
    // The answer is stored before "a" is pressed, because finish reads it when the check runs.
    const auto toCoverage = [](browserFixture& f, std::vector<cli::bookCoverage> answer) {
        f.toMatches(f.texts.matches(0, 3));
        f.script->coverage = std::move(answer);
        f.act("a");
        f.finish();
    };
    // The cases follow one pattern: the primary key is the most useful thing enter or another key
    // can do now, and a hint that moves up to primary is not repeated in the list. When there is
    // nothing to open, "Other books", "Next page" or a reload takes its place.
    const std::vector<hintCase> cases = {
        {"loading the directory", [](browserFixture& f) { f.open(false, false); }, {{}, {"Esc", "Cancel"}, {}}},
        {"bookmakers", [](browserFixture& f) { f.open(); }, {{"Enter", "Choose book"}, esc, {select, filter, reloadAccess}}},
        {"no bookmakers",
         [](browserFixture& f) {
             f.script->directory = liveDirectory{};
             f.open();
         },
         {reloadAccess, esc, {}}},
        {"filtering bookmakers",
         [](browserFixture& f) {
             f.open();
             f.press("/");
         },
         {{"Enter", "Open"}, clear, {select}}},
        {"sports",
         [](browserFixture& f) {
             f.open();
             f.act("enter");
         },
         {{"Enter", "Choose sport"}, esc, {select, filter}}},
        {"loading matches",
         [](browserFixture& f) {
             f.open();
             f.act("enter");
             f.act("enter");
         },
         {{}, {"Esc", "Cancel"}, {}}},
        {"matches with more to load",
         [](browserFixture& f) { f.toMatches(f.texts.matches(0, 3), "c2"); },
         {viewOdds, esc, {next, other, filter, reload}}},
        {"matches, all loaded",
         [](browserFixture& f) { f.toMatches(f.texts.matches(0, 3)); },
         {viewOdds, esc, {other, filter, reload}}},
        {"filtering matches",
         [](browserFixture& f) {
             f.toMatches(f.texts.matches(0, 3));
             f.press("/");
         },
         {{"Enter", "Open"}, clear, {select}}},
        {"fixtures-only matches",
         [](browserFixture& f) {
             f.open();
             // Bookmaker 12 and then its second sport, tennis, lead to a fixtures-only list. Enter
             // has no odds to open there, so selecting becomes the primary hint.
             f.browser().index = 2;
             f.act("enter");
             f.press("down");
             f.script->pages.push_back({liveFixtures{f.texts.matches(0, 2), "", {}, {}}, std::nullopt});
             f.act("enter");
             f.finish();
         },
         {select, esc, {other, filter, reload}}},
        {"an empty page with a next one", [](browserFixture& f) { f.toMatches({}, "c2"); }, {next, esc, {other, filter, reload}}},
        {"no matches", [](browserFixture& f) { f.toMatches({}); }, {other, esc, {reload}}},
        {"no matches after a failed page",
         [](browserFixture& f) {
             f.toMatches({}, "c2");
             // Nothing is scripted for this page, so it fails. Its notice takes "Next page" away
             // even though the first page had given a cursor.
             f.act("n");
             f.finish();
         },
         {other, esc, {reload}}},
        {"filtering fixtures-only matches",
         [](browserFixture& f) {
             f.open();
             f.browser().index = 2;
             f.act("enter");
             f.press("down");
             f.script->pages.push_back({liveFixtures{f.texts.matches(0, 2), "", {}, {}}, std::nullopt});
             f.act("enter");
             f.finish();
             f.press("/");
         },
         {select, clear, {}}},
        {"coverage on a bookmaker with matches",
         [&](browserFixture& f) {
             toCoverage(f, {{"4", "football", "available", 3}, {"2", "football", "available", 0}});
         },
         {{"Enter", "View matches"}, esc, {select, filter}}},
        {"coverage on a bookmaker without",
         [&](browserFixture& f) {
             toCoverage(f, {{"4", "football", "available", 3}, {"2", "football", "available", 0}});
             // The second row is available with a count of 0, which enter would refuse, so no
             // primary key is shown.
             f.press("down");
         },
         {{}, esc, {select, filter}}},
        {"filtering coverage",
         [&](browserFixture& f) {
             toCoverage(f, {{"4", "football", "available", 3}});
             f.press("/");
         },
         {{"Enter", "View matches"}, clear, {select}}},
        {"checking coverage",
         [](browserFixture& f) {
             f.toMatches(f.texts.matches(0, 3));
             f.act("a");
         },
         {{}, {"Esc", "Cancel"}, {}}},
        {"fixture sports on one with access",
         [](browserFixture& f) { f.open(true); },
         {{"Enter", "List fixtures"}, esc, {select, filter, reloadAccess}}},
        {"fixture sports on one without",
         [](browserFixture& f) {
             f.open(true);
             // Cricket has no access, so "List fixtures" is not offered and selecting takes its
             // place.
             f.browser().index = 2;
         },
         {select, esc, {filter, reloadAccess}}},
        {"filtering fixture sports",
         [](browserFixture& f) {
             f.open(true);
             f.press("/");
             // Only cricket is left by this filter, and it cannot be opened, so the primary place
             // stays empty.
             f.type("cri");
         },
         {{}, clear, {select}}},
        {"no published sports",
         [](browserFixture& f) {
             f.script->directory = liveDirectory{};
             f.open(true);
         },
         {reloadAccess, esc, {}}},
        {"the refresh's confirmation",
         [](browserFixture& f) {
             f.toOdds(f.texts.matches(0, 1));
             // At the odds stage "r" first asks for confirmation, so the hints narrow to
             // confirming or cancelling.
             f.act("r");
         },
         {{"Enter", "Confirm"}, {"Esc", "Cancel"}, {}}},
        {"a stream with a board",
         [&](browserFixture& f) {
             // The stream is scripted before the odds stage opens, since opening it already starts
             // looking for updates; step then takes in the first one.
             f.script->stream = streaming({priced("WEBSOCKET")});
             f.toOdds(f.texts.matches(0, 1));
             f.step();
         },
         {compare, esc, {scroll, disconnect}}},
        {"a stream connecting",
         [](browserFixture& f) {
             f.script->stream = streaming({});
             f.toOdds(f.texts.matches(0, 1));
             // The automatic updates are stopped first, so that "w" starts a connection the user
             // asked for. That is what turns the hint from "Stop updates" into "Disconnect".
             f.press("c");
             f.act("w");
         },
         {disconnect, esc, {scroll}}},
        {"finding the odds",
         [](browserFixture& f) {
             // With a stream that has yielded nothing and no key pressed, the browser is still
             // finding the odds by itself.
             f.script->stream = streaming({});
             f.toOdds(f.texts.matches(0, 1));
         },
         {{"c", "Stop updates"}, esc, {scroll}}},
        {"a snapshot loading",
         [](browserFixture& f) {
             f.toOdds(f.texts.matches(0, 1));
             f.act("s");
         },
         {{"c", "Stop updates"}, esc, {scroll}}},
        {"current quotes",
         [&](browserFixture& f) { f.toOdds(f.texts.matches(0, 1), priced("REST SNAPSHOT")); },
         {compare, esc, {scroll, snapshot, other, refresh, connect}}},
        {"current quotes, no other bookmaker",
         [&](browserFixture& f) {
             f.toOdds(f.texts.matches(0, 1), priced("REST SNAPSHOT"));
             otherSport(f);
         },
         {compare, esc, {scroll, snapshot, refresh, connect}}},
        {"no current quote",
         [](browserFixture& f) { f.toOdds(f.texts.matches(0, 1)); },
         {other, esc, {snapshot, connect, refresh}}},
        {"no current quote, no other bookmaker",
         [&](browserFixture& f) {
             f.toOdds(f.texts.matches(0, 1));
             otherSport(f);
         },
         {snapshot, esc, {connect, refresh}}},
        {"quotes gone stale",
         [&](browserFixture& f) {
             f.toOdds(f.texts.matches(0, 1), priced("REST SNAPSHOT"));
             // Two minutes on the test clock are enough for the quotes to stop counting as
             // current. The hints then equal those of a board without quotes, so comparing is no
             // longer offered.
             f.now = f.now + 2min;
         },
         {other, esc, {snapshot, connect, refresh}}},
    };
    for (const auto& c : cases) {
        // A new fixture for each case keeps scripts, clock and stage from leaking into the next
        // one.
        browserFixture f;
        c.reach(f);
        // A case whose keys had closed the browser would otherwise check the hints of the home
        // screen.
        ASSERT_TRUE(f.m->live) << c.name;
        const auto hints = f.m->screenKeys();
        EXPECT_EQ(hints.primary, c.expected.primary) << c.name;
        EXPECT_EQ(hints.secondary, c.expected.secondary) << c.name;
        EXPECT_EQ(hints.hints, c.expected.hints) << c.name;
    }
}

TEST(LiveKeys, TheShortcutsScreenIsOpenExceptWhileFiltering) {
    browserFixture f;
    f.open();
    EXPECT_TRUE(f.m->canShowKeys());
    f.press("?");
    EXPECT_TRUE(f.m->showKeys);
    // The shortcuts screen shows the same "Choose book" label that the hints give for enter at
    // this stage.
    EXPECT_THAT(f.screenText(), HasSubstr("   Enter          Choose book"));
    f.press("esc");
    EXPECT_FALSE(f.m->showKeys);
    ASSERT_TRUE(f.m->live) << "esc closed the shortcuts, not the browser";
    f.press("/");
    EXPECT_FALSE(f.m->canShowKeys());
    // With the filter open, "?" is ordinary text and lands in it instead of opening the shortcuts.
    f.press("?");
    EXPECT_EQ(f.browser().filter, "?");
}

}  // namespace
}  // namespace brevanta::live::testing
