// The routing points of the live browser: a small browser double records what the
// console hands it, so that these tests pin down the console's side of the contract.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "unit/console/console_fixture.hpp"

namespace brevanta::console::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Carries the address of the browser it is meant for. That address is only compared, never
// followed, so a message may outlive its browser.
struct browserMessage {
    const void* browser;
};
// A message the browser double does not know: receive() answers it with nullopt.
struct tick {};

// Kept by the fixture and not by the browser, so the counts can still be read once the console has
// destroyed the browser.
struct browserLog {
    std::vector<std::string> keys;
    std::vector<std::string> pastes;
    int received = 0;
    int stops = 0;
    bool destroyed = false;
};

class recordingBrowser final : public livePane {
public:
    recordingBrowser(browserLog& log, liveEntry entry) : log_(log), entry_(entry) {}
    ~recordingBrowser() override { log_.destroyed = true; }

    std::string title() const override { return entry_ == liveEntry::findFixtures ? "Find fixtures" : "Live odds"; }
    // Turns false at the first "/" and stays so, as key() never sets searching back.
    bool keysScreenAllowed() const override { return !searching; }
    keyHints keys(const consoleModel&, std::string_view arrows) const override {
        return {{"Enter", "Choose book"}, {"Esc", "Back"}, {{std::string(arrows), "Select"}}};
    }
    std::vector<std::string> render(const consoleModel& console, int width, int rows) const override {
        return fill(console.style(), {contentLine(console.style(), "browser " + title(), width, palette::ink, false)}, width,
                    rows, palette::canvas);
    }
    // Logs each key before acting on it, so keys without a meaning here, such as ctrl+c, are
    // recorded too. Enter marks the browser closed and hands back the command from console.run(),
    // which is how a browser ends in the result pane.
    tui::command key(consoleModel& console, const tui::keyPress& press) override {
        log_.keys.push_back(keyName(press));
        if (keyName(press) == "/") searching = true;
        if (keyName(press) == "esc") closed_ = true;
        if (keyName(press) == "enter") {
            closed_ = true;
            return console.run("Fixtures / Soccer", {"version"});
        }
        return {};
    }
    tui::command paste(consoleModel&, std::string_view text) override {
        log_.pastes.emplace_back(text);
        return {};
    }
    // Gives one of three answers: a timer for a message with this browser's own address, an empty
    // command for another browser's message, which counts as handled, and nullopt for a type it
    // does not know. Only the first raises received.
    std::optional<tui::command> receive(consoleModel&, const tui::message& msg) override {
        if (const auto* m = msg.as<browserMessage>()) {
            if (m->browser != this) return tui::command();
            ++log_.received;
            return tui::timer(1s, [] { return tui::message(tick{}); });
        }
        return std::nullopt;
    }
    // A count and not a flag, so that a second stop would fail the tests that expect exactly 1.
    void stop() override { ++log_.stops; }
    bool closed() const override { return closed_; }

    bool searching = false;

private:
    browserLog& log_;
    liveEntry entry_;
    bool closed_ = false;
};

struct liveFixture : consoleFixture {
    liveFixture()
        : consoleFixture(80, 24, false, [this](consoleModel&, liveEntry entry) {
              opened.push_back(entry);
              auto browser = std::make_unique<recordingBrowser>(log, entry);
              current = browser.get();
              return liveStart{std::move(browser), tui::timer(1s, [] { return tui::message(tick{}); })};
          }) {}

    browserLog log;
    std::vector<liveEntry> opened;
    // Not an owner: the console holds the browser, and this pointer dangles once the console drops
    // it.
    recordingBrowser* current = nullptr;
};

TEST(ConsoleLive, TheRailOpensTheBrowserWhichTakesTheScreenAndTheKeys) {
    liveFixture f;
    f.signIn();
    // The timer is the one the factory put into liveStart, passed on by the key press that opened
    // the browser.
    EXPECT_TRUE(asTimer(f.press("enter")));
    ASSERT_THAT(f.opened, ElementsAre(liveEntry::liveOdds));
    ASSERT_TRUE(f.m->live);
    auto lines = f.screen();
    EXPECT_THAT(lines[0], HasSubstr("Live odds"));
    EXPECT_THAT(lines[2], HasSubstr("browser Live odds"));
    // The right-hand hints take 20 columns, which leaves 60 of the 80 for the others. Esc stands
    // on the right although keys() lists it second.
    EXPECT_EQ(lines[23], support::padRight(" Enter  Choose book   ↑↓  Select", 80 - 20) + " Esc  Back   ?  Keys");

    f.press({"x", "q", "up"});
    f.paste("ref");
    EXPECT_THAT(f.log.keys, ElementsAre("x", "q", "up"));
    EXPECT_THAT(f.log.pastes, ElementsAre("ref"));

    // "?" is the console's while the browser allows it, an ordinary key otherwise.
    f.press("?");
    EXPECT_TRUE(f.m->showKeys);
    EXPECT_THAT(f.screenText(), HasSubstr("   Enter          Choose book"));
    f.press("?");
    // Sets searching in the browser, so the next "?" goes to its log and opens no shortcuts.
    f.press("/");
    f.press("?");
    EXPECT_FALSE(f.m->showKeys);
    EXPECT_THAT(f.log.keys, ElementsAre("x", "q", "up", "/", "?"));

    // Closing itself brings the home screen back.
    f.press("esc");
    EXPECT_FALSE(f.m->live);
    EXPECT_TRUE(f.log.destroyed);
    EXPECT_EQ(f.log.stops, 1);
    EXPECT_THAT(f.screen()[0], HasSubstr("Commands"));
}

TEST(ConsoleLive, BrowserMessagesReachOnlyTheOpenBrowser) {
    liveFixture f;
    f.signIn();
    f.m->rail.select(1);
    f.press("enter");
    ASSERT_THAT(f.opened, ElementsAre(liveEntry::findFixtures));
    EXPECT_THAT(f.screen()[0], HasSubstr("Find fixtures"));
    const void* first = f.current;
    EXPECT_TRUE(asTimer(f.m->Update(browserMessage{first})));
    EXPECT_FALSE(f.m->Update(browserMessage{nullptr}));  // another browser's: dropped
    EXPECT_EQ(f.log.received, 1);
    f.press("esc");
    // With no browser open its messages find nobody.
    EXPECT_FALSE(f.m->Update(browserMessage{first}));
    EXPECT_FALSE(f.m->Update(tick{}));
}

TEST(ConsoleLive, ABrowserCanEndInTheResultPane) {
    liveFixture f;
    f.signIn();
    f.m->rail.select(1);
    f.press("enter");
    // The first Enter opened the browser; this one reaches its key(), which closes it and starts
    // the command.
    const auto cmd = f.press("enter");
    ASSERT_TRUE(asTask(cmd));
    EXPECT_FALSE(f.m->live);
    EXPECT_EQ(f.m->pane.resultTitle(), "Fixtures / Soccer");
    f.m->Update(asTask(cmd)->run());
    EXPECT_THAT(f.m->pane.result(), HasSubstr("0.1.0"));
}

TEST(ConsoleLive, LockingStopsAndDropsTheBrowser) {
    liveFixture f;
    f.signIn("Acme", startTime + 5s);
    f.press("enter");
    ASSERT_TRUE(f.m->live);
    // One second past the expiry. The next Update must notice this before it hands the message on,
    // hence received stays 0 although the address is right.
    f.now += 6s;
    f.m->Update(browserMessage{f.current});
    EXPECT_FALSE(f.m->live);
    EXPECT_EQ(f.log.stops, 1);
    EXPECT_EQ(f.log.received, 0);
    EXPECT_THAT(f.screenText(), HasSubstr("Your browser session expired."));
}

TEST(ConsoleLive, CtrlCQuitsThroughTheBrowserAndTheConsoleStopsItAtTheEnd) {
    liveFixture f;
    f.signIn();
    f.press("enter");
    f.press("ctrl+c");
    EXPECT_THAT(f.log.keys, ElementsAre("ctrl+c"));
    // Destroys the console with the browser still open, so the stop has to come from the console's
    // own end.
    f.m.reset();
    EXPECT_EQ(f.log.stops, 1);
    EXPECT_TRUE(f.log.destroyed);
}

}  // namespace
}  // namespace brevanta::console::testing
