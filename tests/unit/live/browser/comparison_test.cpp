// The comparison stage's reference, keys and read inside a real console: what the
// reference takes, which references are read, the read's result and error, refreshing,
// switching sides, scrolling, leaving while the read runs, and the hints of each mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/api/problem.hpp"
#include "live/browser/comparison.hpp"
#include "live/browser/comparison_view.hpp"
#include "live/browser/live_keys.hpp"
#include "unit/live/browser/compare_fixture.hpp"

namespace brevanta::live::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(EditComparison, CleansBoundsAndRemovesByCharacter) {
    // Seven bytes below the bound of 700, so seven more are taken and eight are refused as a
    // whole, not cut to fit. The text is cleaned before it is counted: "1234567" with a line break
    // is eight bytes as pasted but seven once cleaned.
    const std::string nearlyFull = "c1_" + std::string(690, 'a');  // 693 bytes
    const struct {
        std::string name;
        std::string before;
        std::string text;
        bool remove;
        std::string after;
    } cases[] = {
        {"typed text is appended", "c1_", "ab", false, "c1_ab"},
        {"a paste keeps its inner text and loses its trailing line break", "", "c1_xyz\r\n", false, "c1_xyz"},
        {"an escape sequence cannot reach the screen", "c1_", "a\x1b[31mb", false, "c1_a [31mb"},
        {"a bidirectional override is cleaned", "c1_", "a\u202Eb", false, "c1_a b"},
        {"a paste that fills the reference to 700 bytes is taken", nearlyFull, "1234567", false, nearlyFull + "1234567"},
        {"a paste that would pass 700 bytes is dropped whole", nearlyFull, "12345678", false, nearlyFull},
        {"the bound counts the cleaned text", nearlyFull, "1234567\n", false, nearlyFull + "1234567"},
        {"backspace removes a two-byte character", "c1_ä", "", true, "c1_"},
        {"backspace removes a three-byte character", "c1_a€", "", true, "c1_a"},
        {"backspace removes a four-byte character", "c1_😀", "", true, "c1_"},
        {"backspace on an empty reference", "", "", true, ""},
    };
    for (const auto& c : cases) {
        // A browser alone, without a console or scripted reads, is enough here, because the edit
        // depends on the stage, the reference and the state set below.
        liveBrowser b(liveReads{});
        b.stage = liveStage::stageCompare;
        b.compareRef = c.before;
        editComparison(b, c.text, c.remove);
        EXPECT_EQ(b.compareRef, c.after) << c.name;
    }
}

TEST(EditComparison, NothingChangesWhileLoadingOrWhileAComparisonIsShown) {
    for (const bool loading : {true, false}) {
        liveBrowser b(liveReads{});
        b.stage = liveStage::stageCompare;
        b.compareRef = "c1_ab";
        b.loading = loading;
        // Just one of the two states is set in each round, so each is shown to block edits by
        // itself. Even a comparison without rows counts as shown.
        if (!loading) b.comparison = comparedOdds{};
        editComparison(b, "c", false);
        editComparison(b, "", true);
        EXPECT_EQ(b.compareRef, "c1_ab") << (loading ? "loading" : "shown");
    }
}

TEST(CompareOddsKey, OnlyAFullReferenceOfAnotherFixtureIsAcceptable) {
    const struct {
        std::string ref;
        bool acceptable;
    } cases[] = {
        {"c1_other", true},  {"c1_", true},       {"c1_ref_0", false} /* the watched fixture's own */,
        {"C1_other", false}, {"c2_other", false}, {"other", false},
        {"c1_a b", false},   {"c1_a\tb", false},  {"", false},
    };
    compareFixture f;
    auto& b = f.toCompare();
    // The third case is refused only because it names the watched fixture, so the test first makes
    // sure of that reference.
    ASSERT_EQ(b.fixture.Ref, "c1_ref_0");
    for (const auto& c : cases) {
        // Set directly, since typed or pasted text is cleaned first and the tab might not arrive
        // as it is. The check wants the prefix "c1_" in lower case, no blanks, and a reference
        // other than the watched one; "c1_" alone already passes.
        b.compareRef = c.ref;
        EXPECT_EQ(acceptableReference(b), c.acceptable) << c.ref;
    }
}

TEST(CompareOddsKey, EnterWithAnUnacceptableReferenceReadsNothing) {
    for (const std::string ref : {"c1_ref_0", "ref_other", "c1_a b"}) {
        compareFixture f;
        auto& b = f.toCompare();
        f.paste(ref);
        // The paste is taken as it stands. The reference is judged on Enter, which then returns no
        // command and explains itself in the notice.
        EXPECT_EQ(b.compareRef, ref);
        EXPECT_FALSE(f.act("enter")) << ref;
        EXPECT_EQ(b.notice, "Paste a different bookmaker's full fixture reference.") << ref;
        EXPECT_FALSE(b.loading) << ref;
        EXPECT_TRUE(f.script->compareRequests.empty()) << ref;
        EXPECT_THAT(f.screenText(), HasSubstr("Paste a different bookmaker's full fixture reference.")) << ref;
    }
}

TEST(CompareOddsKey, InInputModeEveryOtherKeyEditsTheReference) {
    compareFixture f;
    auto& b = f.toCompare();
    // These characters are shortcuts elsewhere, so in this mode the reference has to receive them
    // before the console's own keys do.
    f.type("c1_q?r");
    EXPECT_EQ(b.compareRef, "c1_q?r") << "q, ? and r are typed, not obeyed";
    EXPECT_TRUE(f.m->live);
    EXPECT_FALSE(f.m->showKeys);
    f.press({"backspace", "up", "down", "tab", "pgdown"});
    // Backspace took the "r". The other four keys added no text and moved neither the side nor the
    // scroll position.
    EXPECT_EQ(b.compareRef, "c1_q?");
    EXPECT_EQ(b.compareSide, 0);
    EXPECT_EQ(b.index, 0);
    f.paste("x\n");
    EXPECT_EQ(b.compareRef, "c1_q?x");
}

TEST(FetchComparison, ASuccessfulReadShowsTheComparison) {
    compareFixture f;
    auto& b = f.toCompare();
    // A leftover scroll position, so that the reset to 0 on Enter can be seen.
    b.index = 4;
    f.script->comparisons.push_back(f.compared(f.selections(2), f.selections(3)));
    f.paste("c1_other");
    // Enter only returns the task. The comparison is not read until finish() runs it, which leaves
    // room to check the loading state.
    ASSERT_TRUE(taskOf(f.act("enter")));
    EXPECT_TRUE(b.loading);
    EXPECT_EQ(b.index, 0);
    EXPECT_EQ(b.notice, "Verifying both fixtures and reading current odds…");
    EXPECT_THAT(f.screenText(), Not(HasSubstr("Reference"))) << "no input line while reading";
    f.type("zz");
    f.press("backspace");
    EXPECT_EQ(b.compareRef, "c1_other") << "typing while reading changes nothing";
    f.finish();

    ASSERT_EQ(f.script->compareRequests.size(), 1U);
    const auto& asked = f.script->compareRequests[0];
    EXPECT_EQ(asked.watchedRef, "c1_ref_0");
    EXPECT_EQ(asked.otherRef, "c1_other");
    // The limit comes from the sample directory's grants, whose largest page is 50.
    EXPECT_EQ(asked.limit, 50) << "the directory's page size";
    ASSERT_TRUE(b.comparison.has_value());
    EXPECT_EQ(b.comparison->rightOdds.rows.size(), 3U);
    EXPECT_FALSE(b.loading);
    EXPECT_EQ(b.notice, "");
    EXPECT_THAT(f.screenText(), HasSubstr("Verified fixture match"));
}

TEST(FetchComparison, AnErrorReturnsToInputModeWithTheReferenceKept) {
    compareFixture f;
    auto& b = f.toCompare();
    const support::error refused =
        support::newError("The reviewed fixture links differ. Choose the same fixture at another bookmaker.");
    f.script->comparisons.push_back(std::unexpected(refused));
    f.paste("c1_other");
    f.act("enter");
    f.finish();
    EXPECT_FALSE(b.comparison.has_value());
    EXPECT_FALSE(b.loading);
    // The notice is the error as liveProblem words it, and the input line comes back with the
    // reference still in it.
    EXPECT_EQ(b.notice, cli::liveProblem(refused));
    EXPECT_EQ(b.compareRef, "c1_other");
    const std::string screen = f.screenText();
    EXPECT_THAT(screen, HasSubstr("Reference  c1_other"));
    EXPECT_THAT(screen, HasSubstr("The reviewed fixture links differ."));
    // The reference can be corrected and read again.
    f.press("backspace");
    // Backspace removed the final "r", so the second read must ask for "c1_othes".
    f.type("s");
    f.script->comparisons.push_back(f.compared({}, {}));
    f.act("enter");
    f.finish();
    ASSERT_EQ(f.script->compareRequests.size(), 2U);
    EXPECT_EQ(f.script->compareRequests[1].otherRef, "c1_othes");
    EXPECT_TRUE(b.comparison.has_value());
}

TEST(FetchComparison, RReadsAgainWithTheSameReference) {
    compareFixture f;
    auto& b = f.toCompare();
    f.compare(f.compared(f.selections(1), f.selections(1), false));
    ASSERT_TRUE(b.comparison.has_value());
    // As if scrolled down in the first result; reading again has to start from the top.
    b.index = 2;
    f.script->comparisons.push_back(f.compared(f.selections(4), f.selections(1), true));
    // The comparison is cleared when the read starts, not when it ends, so old odds are never on
    // the screen beside the message that new ones are being read.
    ASSERT_TRUE(taskOf(f.act("r")));
    EXPECT_FALSE(b.comparison.has_value()) << "the old result goes at once";
    EXPECT_EQ(b.index, 0);
    EXPECT_EQ(b.notice, "Verifying both fixtures and reading current odds…");
    const std::string reading = f.screenText();
    EXPECT_THAT(reading, HasSubstr("Verifying both fixtures and reading current odds…"));
    EXPECT_THAT(reading, Not(HasSubstr("Reference")));
    f.press("r");
    // With the comparison gone but the read still running, the stage must not fall back to input
    // mode, where "r" would be added to the reference.
    EXPECT_EQ(b.compareRef, "c1_other") << "r while reading is not typed";
    f.finish();
    ASSERT_EQ(f.script->compareRequests.size(), 2U);
    EXPECT_EQ(f.script->compareRequests[1].otherRef, "c1_other");
    ASSERT_TRUE(b.comparison.has_value());
    // The first result had one row on the left, so four rows show that the second one took its
    // place.
    EXPECT_EQ(b.comparison->leftOdds.rows.size(), 4U);
}

TEST(FetchComparison, LeavingWhileReadingCancelsTheRead) {
    compareFixture f;
    auto& b = f.toCompare();
    f.script->comparisons.push_back(f.compared({}, {}));
    f.paste("c1_other");
    f.act("enter");
    ASSERT_TRUE(b.loading);
    // The context is held here because it is checked after esc has left the stage, when the
    // browser may no longer have it.
    const auto ctx = b.cancel->ctx();
    const auto* task = taskOf(f.pending);
    ASSERT_NE(task, nullptr);
    // Sent with press and not act, which would replace the pending command that task was taken
    // from before it is run below.
    f.press("esc");
    EXPECT_EQ(b.stage, liveStage::stageOdds);
    EXPECT_TRUE(ctx->done()) << "both reads run under the cancelled context";
    EXPECT_FALSE(b.loading);
    // Its result, if it still comes, is dropped.
    EXPECT_FALSE(f.m->Update(task->run()));
    // The scripted answer still arrives after the cancel, but it belongs to a stage that was left:
    // it returns no command and sets no comparison. Leaving has also emptied the reference.
    EXPECT_FALSE(b.comparison.has_value());
    EXPECT_EQ(b.compareRef, "");
}

// Each side's lines are its rows plus a column header and a market heading: 28 + 2 = 30 and 3 + 2
// = 5. The scroll position therefore ends at 29 or at 4. Three pages down side by side stop at 29
// and one step up gives 28, while the right side alone stops at 4.
TEST(CompareOddsKey, ResultModeKeys) {
    const struct {
        std::string name;
        int width;
        std::vector<std::string_view> keys;
        int side, index;
    } cases[] = {
        // The left side has 30 lines, the right 5.
        {"tab switches the side below 96 columns and resets the scroll", 95, {"pgdown", "tab"}, 1, 0},
        {"shift+tab switches back", 95, {"tab", "shift+tab"}, 0, 0},
        {"tab does nothing side by side", 96, {"down", "tab", "shift+tab"}, 0, 1},
        {"scrolling side by side follows the longer side", 96, {"pgdown", "pgdown", "pgdown", "up"}, 0, 28},
        {"pgup stops at the first line", 96, {"down", "pgup"}, 0, 0},
        {"scrolling a tab follows its own side", 95, {"tab", "pgdown", "down"}, 1, 4},
        {"other keys do nothing", 96, {"down", "q", "x", "enter", "backspace"}, 0, 1},
    };
    // Widths 95 and 96 lie on either side of the point where both books fit next to each other, so
    // Tab has an effect only at the first.
    for (const auto& c : cases) {
        compareFixture f(c.width);
        auto& b = f.toCompare();
        f.compare(f.compared(f.selections(28), f.selections(3)));
        ASSERT_TRUE(b.comparison.has_value()) << c.name;
        // No key in these cases may return a command. Together with the single request counted
        // below, this shows that Enter does not read again once a result is shown.
        for (const auto key : c.keys) EXPECT_FALSE(f.press(key)) << c.name << ": " << key;
        EXPECT_EQ(b.compareSide, c.side) << c.name;
        EXPECT_EQ(b.index, c.index) << c.name;
        EXPECT_EQ(b.compareRef, "c1_other") << c.name;
        EXPECT_TRUE(f.m->live) << c.name;
        EXPECT_EQ(f.script->compareRequests.size(), 1U) << c.name;
    }
}

TEST(CompareOddsKey, HintsOfEachMode) {
    using console::consoleKey;
    const consoleKey back{"Esc", "Back"};
    const consoleKey scroll{"↑↓", "Scroll"};
    const consoleKey refresh{"r", "Refresh · 4 credits max"};
    for (const int width : {95, 96}) {
        compareFixture f(width);
        auto& b = f.toCompare();
        auto hints = liveKeys(*f.m, b, "↑↓");
        EXPECT_EQ(hints.primary, (consoleKey{"Enter", "Compare"}));
        EXPECT_EQ(hints.secondary, back);
        EXPECT_TRUE(hints.hints.empty());

        f.script->comparisons.push_back(f.compared({}, {}));
        f.paste("c1_other");
        // The task is left unrun so that the hints of the reading state can be checked before
        // finish() ends it.
        f.act("enter");
        hints = liveKeys(*f.m, b, "↑↓");
        EXPECT_EQ(hints.primary, consoleKey{}) << "nothing but esc while reading";
        EXPECT_EQ(hints.secondary, back);
        EXPECT_TRUE(hints.hints.empty());

        f.finish();
        hints = liveKeys(*f.m, b, "↑↓");
        EXPECT_EQ(hints.secondary, back);
        // Below 96 columns one book is shown at a time, so switching comes first and scrolling
        // moves to the further hints. From 96 on there is nothing to switch, and scrolling takes
        // the first place.
        if (width < 96) {
            EXPECT_EQ(hints.primary, (consoleKey{"Tab", "Switch book"}));
            EXPECT_THAT(hints.hints, ElementsAre(scroll, refresh));
        } else {
            EXPECT_EQ(hints.primary, scroll);
            EXPECT_THAT(hints.hints, ElementsAre(refresh));
        }
        // The refresh hint with its cost has to be on the screen's last row at both widths, not
        // just in the list of hints.
        EXPECT_THAT(f.screen().back(), HasSubstr("Refresh · 4 credits max")) << width;
    }
}

}  // namespace
}  // namespace brevanta::live::testing
