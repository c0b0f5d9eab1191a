/*
 * Joins a live browser to the console: the opener builds a pane around a new browser and returns
 * it with the commands that start its first reads. After that the console's drawing, keys, pastes
 * and messages pass through the pane to the browser, which holds the state. Browsers from one
 * opener share its workers, which close once the last copy of the opener is gone.
 */
#include "live/browser/live_pane.hpp"

#include "live/browser/live_browser.hpp"
#include "live/browser/live_choices.hpp"
#include "live/browser/live_keys.hpp"
#include "live/browser/live_view.hpp"

namespace brevanta::live {
namespace {

class browserPane final : public console::livePane {
public:
    browserPane(liveReads reads, std::shared_ptr<taskWorkers> workers) : browser_(std::move(reads), std::move(workers)) {}

    liveBrowser& browser() noexcept { return browser_; }

    std::string title() const override { return browser_.stage == liveStage::stageFixtureSports ? "Find fixtures" : "Live odds"; }

    bool keysScreenAllowed() const override {
        // Shut while a filter or a refresh confirmation is open, and on a comparison with neither
        // a load running nor a result.
        return !browser_.search && !browser_.confirmRefresh &&
               (browser_.stage != liveStage::stageCompare || browser_.loading || browser_.comparison.has_value());
    }

    console::keyHints keys(const console::consoleModel& console, std::string_view arrows) const override {
        return liveKeys(console, browser_, arrows);
    }

    std::vector<std::string> render(const console::consoleModel& console, int width, int rows) const override {
        return renderLive(console, browser_, width, rows);
    }

    tui::command key(console::consoleModel& console, const tui::keyPress& press) override {
        return liveKey(console, browser_, press);
    }

    tui::command paste(console::consoleModel&, std::string_view text) override {
        input(browser_, text, false);
        return {};
    }

    // An empty optional means the message is not a live one. A live message or tick with another
    // browser's id is taken with an empty command, so a late result cannot change this browser.
    std::optional<tui::command> receive(console::consoleModel&, const tui::message& msg) override {
        if (const auto* m = msg.as<liveMessage>()) return m->browser == browser_.id() ? browser_.apply(*m) : tui::command();
        if (const auto* t = msg.as<liveTick>()) return t->browser == browser_.id() ? browser_.tick() : tui::command();
        return std::nullopt;
    }

    void stop() override { browser_.stop(); }

    bool closed() const override { return browser_.closed; }

private:
    liveBrowser browser_;
};

// Closes the workers when the last copy of the opener, the console's, goes.
struct workersOwner {
    std::shared_ptr<taskWorkers> workers = std::make_shared<taskWorkers>();
    workersOwner() = default;
    // Not copyable, since the end of one copy would close workers the others still use.
    workersOwner(const workersOwner&) = delete;
    workersOwner& operator=(const workersOwner&) = delete;
    ~workersOwner() { workers->close(); }
};

}  // namespace

console::liveOpener browserOpener(liveReads reads) {
    return [reads = std::move(reads), owner = std::make_shared<workersOwner>()](console::consoleModel& console,
                                                                                console::liveEntry entry) {
        // The reads are copied, as the opener can run again. The pane is on the heap, so `b` stays
        // valid when the pointer is moved into the result.
        auto pane = std::make_unique<browserPane>(reads, owner->workers);
        liveBrowser& b = pane->browser();
        tui::command first;
        if (entry == console::liveEntry::findFixtures) {
            b.stage = liveStage::stageFixtureSports;
            first = fetchLiveDirectory(console, b);
        } else {
            first = tui::batch(fetchLiveDirectory(console, b), b.tick());
        }
        return console::liveStart{std::move(pane), std::move(first)};
    };
}

// Null with no pane open as well as with a pane of another kind.
liveBrowser* openBrowser(console::consoleModel& console) {
    auto* pane = dynamic_cast<browserPane*>(console.live.get());
    return pane ? &pane->browser() : nullptr;
}

}  // namespace brevanta::live
