/*
 * Runs the program loop against a fakeTerminal and a scriptedModel and checks what passes between
 * them. Init, and each Update, returns a command; the loop carries it out as a task, timer, child
 * process or quit, and feeds the resulting message to Update, drawing the View afterwards. Input
 * is queued on the terminal before the run or from inside Update, and after the run the tests read
 * the model's record and the bytes written. The later tests let a task outlive its loop and hand
 * the terminal to real child processes.
 */
#include "tui/program.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "unit/tui/fake_terminal.hpp"
#include "unit/tui/virtual_screen.hpp"

namespace brevanta::tui {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::fakeTerminal;
using ::testing::HasSubstr;

struct note {
    std::string text;
};

// The text is captured by value, because the task may run after this function has returned, and on
// another thread.
command say(std::string text) {
    return task([text] { return message(note{text}); });
}

command sayLater(std::chrono::milliseconds after, std::string text) {
    return timer(after, [text] { return message(note{text}); });
}

bool isNote(const message& msg, std::string_view text) {
    const auto* n = msg.as<note>();
    return n != nullptr && n->text == text;
}

// Records the calls and messages and leaves the behaviour to three replaceable functions. By
// default they issue no command and draw a fixed text, so a test sets just the ones it needs, and
// such a loop does not quit by itself.
class scriptedModel final : public model {
public:
    std::function<command()> onInit = [] { return command(); };
    std::function<command(const message&)> onUpdate = [](const message&) { return command(); };
    std::function<std::string()> onView = [] { return std::string("screen"); };

    std::vector<message> received;
    // Mutable because View is const and still has to be recorded.
    mutable std::vector<std::string> calls;

    command Init() override {
        calls.emplace_back("Init");
        return onInit();
    }
    command Update(const message& msg) override {
        calls.emplace_back("Update");
        // Stored before onUpdate runs, so a script that counts notes() or child outcomes already
        // sees the message being handled.
        received.push_back(msg);
        return onUpdate(msg);
    }
    std::string View() const override {
        calls.emplace_back("View");
        return onView();
    }

    // Filters by type, so the window size message at the start does not disturb the lists of
    // notes.
    std::vector<std::string> notes() const {
        std::vector<std::string> out;
        for (const auto& msg : received) {
            if (const auto* n = msg.as<note>()) out.push_back(n->text);
        }
        return out;
    }
    std::vector<keyPress> keys() const {
        std::vector<keyPress> out;
        for (const auto& msg : received) {
            if (const auto* k = msg.as<keyPress>()) out.push_back(*k);
        }
        return out;
    }
};

// Every loop in these tests runs under a generous deadline, so that a loop that fails to
// end reports deadlineExceeded instead of hanging the test program.
class Loop : public ::testing::Test {
protected:
    support::cancelScope guard = support::withTimeout(support::backgroundContext(), 20s);

    // Uses the fixture's guard, terminal and model. Tests that need their own context or terminal
    // call run directly.
    support::status runLoop(std::chrono::milliseconds escapeTimeout = defaultEscapeTimeout) {
        return run(m, terminal, guard.ctx(), escapeTimeout);
    }

    fakeTerminal terminal{platform::terminalSize{100, 30}};
    scriptedModel m;
};

std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    // Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice
    // in "aaa".
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(Command, BatchSkipsEmptyCommands) {
    EXPECT_FALSE(batch());
    // Null and empty members are left out, and a batch with nothing left is itself empty.
    EXPECT_FALSE(batch(nullptr, command()));
    const command only = quit();
    const command single = batch(nullptr, only);
    ASSERT_TRUE(single);
    // A single remaining member is returned as it is, not wrapped in a batch.
    EXPECT_TRUE(std::holds_alternative<commands::quit>(single.what()));
    const command both = batch(quit(), say("x"));
    ASSERT_TRUE(std::holds_alternative<commands::batch>(both.what()));
    EXPECT_EQ(std::get<commands::batch>(both.what()).members.size(), 2U);
}

TEST_F(Loop, StartsWithInitAViewAndTheWindowSize) {
    // Quits on whatever comes first, so exactly one message shows what the loop sends unasked.
    m.onUpdate = [](const message&) { return quit(); };
    ASSERT_TRUE(runLoop());
    ASSERT_EQ(m.received.size(), 1U);
    ASSERT_TRUE(m.received[0].is<windowSize>());
    EXPECT_EQ(*m.received[0].as<windowSize>(), (windowSize{100, 30}));
    // The first View comes before the size is delivered, so a model has to be able to draw without
    // knowing it. The last View follows the update that quits.
    EXPECT_THAT(m.calls, ElementsAre("Init", "View", "Update", "View"));
    EXPECT_THAT(terminal.written(), HasSubstr("screen"));
}

TEST_F(Loop, ViewIsDrawnAfterEveryUpdate) {
    int counter = 0;
    m.onInit = [] { return batch(say("1"), say("2"), say("3")); };
    m.onUpdate = [&](const message& msg) -> command {
        if (msg.is<note>()) ++counter;
        return counter == 3 ? quit() : command();
    };
    m.onView = [&] { return "count " + std::to_string(counter); };
    ASSERT_TRUE(runLoop());
    const auto written = terminal.written();
    for (const auto* shown : {"count 0", "count 1", "count 2", "count 3"}) EXPECT_THAT(written, HasSubstr(shown));
    // Replays the output on a model of the screen, since finding a text among the bytes does not
    // show that it is what remains visible.
    testing::virtualScreen screen(100, 30);
    screen.apply(written);
    EXPECT_EQ(screen.rows()[0], "count 3");
}

TEST_F(Loop, TaskMessagesComeBack) {
    // The null member is skipped and the inner batch is run as well.
    m.onInit = [] { return batch(say("a"), nullptr, say("b"), batch(say("c"))); };
    m.onUpdate = [&](const message&) { return m.notes().size() == 3 ? quit() : command(); };
    ASSERT_TRUE(runLoop());
    auto notes = m.notes();
    // Tasks may finish in whatever order, so the notes are sorted before the comparison.
    std::ranges::sort(notes);
    EXPECT_THAT(notes, ElementsAre("a", "b", "c"));
}

TEST_F(Loop, TimersFireInOrderOfTheirTime) {
    m.onInit = [] {
        // Far enough apart that a loaded machine, which may take a while to start the
        // batch's members, cannot change their order.
        return batch(sayLater(1500ms, "late"), sayLater(500ms, "early"), sayLater(1000ms, "middle"), sayLater(0ms, "first"),
                     sayLater(0ms, "second"));
    };
    // The two timers of 0 ms show that equal delays keep the order of the batch.
    m.onUpdate = [&](const message&) { return m.notes().size() == 5 ? quit() : command(); };
    ASSERT_TRUE(runLoop());
    EXPECT_THAT(m.notes(), ElementsAre("first", "second", "early", "middle", "late"));
}

TEST_F(Loop, TimersRearmedFromUpdateKeepTicking) {
    m.onInit = [] { return sayLater(1ms, "tick"); };
    m.onUpdate = [&](const message& msg) -> command {
        // The window size message must not arm a timer, or a second chain of ticks would run
        // beside the first.
        if (!msg.is<note>()) return {};
        // Init arms the first tick and Update the four after it; the fifth quits instead.
        return m.notes().size() == 5 ? quit() : sayLater(1ms, "tick");
    };
    ASSERT_TRUE(runLoop());
    EXPECT_EQ(m.notes().size(), 5U);
}

TEST_F(Loop, QuitDoesNotWaitForTimersOrTasks) {
    m.onInit = [] {
        return batch(sayLater(std::chrono::hours(1), "never"), task([] {
                         std::this_thread::sleep_for(200ms);
                         return message(note{"slow"});
                     }));
    };
    // The size message comes at the start, well before the hour and the task's 200 ms are over.
    m.onUpdate = [](const message& msg) { return msg.is<windowSize>() ? quit() : command(); };
    EXPECT_TRUE(runLoop());  // a loop that waited for the timer would end by the guard's deadline
    EXPECT_TRUE(m.notes().empty());
}

TEST_F(Loop, MessagesAfterQuitAreDropped) {
    terminal.type("abc");
    // Quit comes from Init, so neither the typed keys nor the window size get to Update.
    m.onInit = [] { return quit(); };
    ASSERT_TRUE(runLoop());
    EXPECT_TRUE(m.received.empty());
}

TEST_F(Loop, QuitEndsAfterTheCurrentMessage) {
    m.onUpdate = [](const message& msg) { return msg.is<keyPress>() ? quit() : command(); };
    // The three keys arrive in one read, so y and z are already decoded when x quits, and are
    // still not delivered.
    terminal.type("xyz");
    ASSERT_TRUE(runLoop());
    EXPECT_THAT(m.keys(), ElementsAre(keyPress{"x", "x"}));
}

TEST_F(Loop, CancelledContextEndsWithItsError) {
    auto scope = support::withCancel(guard.ctx());
    // Nothing here returns quit, so the cancellation, made from within a task, is what has to end
    // the loop. The canceller is copied into the task.
    m.onUpdate = [cancel = scope.canceller()](const message& msg) -> command {
        if (!msg.is<windowSize>()) return {};
        return task([cancel] {
            cancel();
            return message(note{"cancelled"});
        });
    };
    const auto ended = run(m, terminal, scope.ctx());
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), support::canceled());
}

TEST_F(Loop, ExpiredDeadlineEndsWithItsError) {
    // Derived from the guard but much shorter. No input or command is pending, so the loop has to
    // notice the deadline while it waits.
    auto scope = support::withTimeout(guard.ctx(), 30ms);
    const auto ended = run(m, terminal, scope.ctx());
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), support::deadlineExceeded());
}

TEST_F(Loop, KeysAndPastesFromTheTerminal) {
    terminal.type("a\x1b[A");
    terminal.type("\x1b[200~p\tq\x1b[201~ ");
    terminal.type("\x1b");  // alone: "esc" once the time-out passes
    m.onUpdate = [](const message& msg) {
        const auto* key = msg.as<keyPress>();
        return key != nullptr && key->name == "esc" ? quit() : command();
    };
    // A short escape time-out, as the test has to sit through it before the lone escape becomes
    // "esc" and quits.
    ASSERT_TRUE(runLoop(10ms));
    std::vector<std::string> seen;
    // Keys and pastes are gathered in one list, because separate lists would lose their order
    // relative to each other.
    for (const auto& msg : m.received) {
        if (const auto* key = msg.as<keyPress>()) seen.push_back("key " + key->name + " [" + key->text + "]");
        if (const auto* pasted = msg.as<paste>()) seen.push_back("paste [" + pasted->text + "]");
    }
    EXPECT_THAT(seen, ElementsAre("key a [a]", "key up []", "paste [p\tq]", "key space [ ]", "key esc []"));
}

TEST_F(Loop, SequenceSplitAcrossReadsIsOneKey) {
    terminal.type("\x1b[");
    terminal.type("B");
    m.onUpdate = [](const message& msg) { return msg.is<keyPress>() ? quit() : command(); };
    // The long time-out keeps a slow machine from flushing between the two reads, which would turn
    // "\x1b[" into alt+[.
    ASSERT_TRUE(runLoop(5s));
    EXPECT_THAT(m.keys(), ElementsAre(keyPress{"", "down"}));
}

TEST_F(Loop, ResizeSendsTheSizeAndRedrawsEverything) {
    m.onUpdate = [&](const message& msg) -> command {
        const auto* size = msg.as<windowSize>();
        if (size == nullptr) return {};
        // The first size triggers a resize from within Update; the second, of width 40, quits.
        if (size->width == 100) {
            terminal.resize({40, 10});
            return {};
        }
        return quit();
    };
    ASSERT_TRUE(runLoop());
    ASSERT_EQ(m.received.size(), 2U);
    EXPECT_EQ(*m.received[1].as<windowSize>(), (windowSize{40, 10}));
    // One full clear for the first drawing and one for the resize.
    EXPECT_EQ(count(terminal.written(), "\x1b[2J"), 2U);
}

TEST_F(Loop, CtrlZStopsTheProcessAndTheScreenIsDrawnWholeAfter) {
    // \x1a is ctrl+z. The loop acts on it itself, so the key is missing from the list the model
    // saw.
    terminal.type("a\x1a");
    // Inside a paste it is only text.
    terminal.type("\x1b[200~x\x1ay\x1b[201~b");
    m.onUpdate = [](const message& msg) {
        const auto* key = msg.as<keyPress>();
        return key != nullptr && key->name == "b" ? quit() : command();
    };
    ASSERT_TRUE(runLoop());
    // Two \x1a bytes were sent but the process stopped once, since the second was inside a paste.
    EXPECT_EQ(terminal.stops(), 1);
    EXPECT_THAT(m.keys(), ElementsAre(keyPress{"a", "a"}, keyPress{"b", "b"}));
    const auto written = terminal.written();
    const auto stopped = written.find("<stop>");
    ASSERT_NE(stopped, std::string::npos);
    // Searched from the marker on, because the first drawing has a full clear as well.
    EXPECT_THAT(written.substr(stopped), HasSubstr("\x1b[2J"));  // the whole screen again
    std::vector<std::string> pasted;
    for (const auto& msg : m.received) {
        if (const auto* p = msg.as<paste>()) pasted.push_back(p->text);
    }
    EXPECT_THAT(pasted, ElementsAre("x\x1ay"));
}

TEST_F(Loop, StopSignalEndsWithStopRequested) {
    for (const auto which : {platform::stopSignal::terminate, platform::stopSignal::hangUp}) {
        // A new terminal for each signal, so that the two runs share no queued events.
        fakeTerminal stopped;
        stopped.stop(which);
        const auto ended = run(m, stopped, guard.ctx());
        ASSERT_FALSE(ended);
        // The error carries the signal as a typed cause, so a caller can tell terminate from
        // hangUp without reading the message.
        const auto* stop = ended.error().find<platform::stopRequested>();
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(stop->which(), which);
    }
}

TEST_F(Loop, ClosedTerminalEndsWithAnError) {
    terminal.close();
    const auto ended = runLoop();
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().message(), "the terminal closed");
}

TEST_F(Loop, ExceptionsEndTheLoopWithAnError) {
    // One row for each place where user code runs. Just the task has a message of its own, "a task
    // failed"; a throwing timer function is reported like a throwing Init, Update or View.
    struct thrower {
        const char* where;
        std::function<void(scriptedModel&)> arm;
        const char* message;
    };
    const std::vector<thrower> cases{
        {"Init", [](scriptedModel& s) { s.onInit = []() -> command { throw std::runtime_error("boom"); }; },
         "the terminal program failed: boom"},
        {"Update", [](scriptedModel& s) { s.onUpdate = [](const message&) -> command { throw std::runtime_error("boom"); }; },
         "the terminal program failed: boom"},
        {"View", [](scriptedModel& s) { s.onView = []() -> std::string { throw std::runtime_error("boom"); }; },
         "the terminal program failed: boom"},
        {"task", [](scriptedModel& s) { s.onInit = [] { return task([]() -> message { throw std::runtime_error("boom"); }); }; },
         "a task failed: boom"},
        {"timer",
         [](scriptedModel& s) { s.onInit = [] { return timer(1ms, []() -> message { throw std::runtime_error("boom"); }); }; },
         "the terminal program failed: boom"},
    };
    for (const auto& c : cases) {
        // A fresh model and terminal for each row, so an armed exception does not carry over.
        scriptedModel throwing;
        fakeTerminal fresh;
        c.arm(throwing);
        const auto ended = run(throwing, fresh, guard.ctx());
        ASSERT_FALSE(ended) << c.where;
        EXPECT_EQ(ended.error().message(), c.message) << c.where;
    }
}

// Made ready when the last copy of a task's function is gone: by then the worker that
// ran it has posted its message and let go of the loop's mailbox.
struct lastCopy {
    std::promise<void> gone;
    lastCopy() = default;
    // A copy would run the destructor twice, and fulfilling a promise a second time throws.
    // Sharing goes through shared_ptr instead.
    lastCopy(const lastCopy&) = delete;
    lastCopy& operator=(const lastCopy&) = delete;
    ~lastCopy() { gone.set_value(); }
};

TEST_F(Loop, AbandonedTaskNeverTouchesTheEndedLoop) {
    // Lets the test choose when the task may finish: after the loop has ended and its traces have
    // been noted.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    auto taskEnded = std::make_shared<std::atomic<bool>>(false);
    auto token = std::make_shared<lastCopy>();
    // Taken before the token is moved into the model's function, after which the test no longer
    // has access to it.
    std::future<void> workerDone = token->gone.get_future();

    // The terminal and the model outlive the loop, so that a touch after its end shows
    // here as a change, not only to a sanitizer.
    fakeTerminal shortLived;
    scriptedModel shortModel;
    // onInit is a std::function, whose target must be copyable, and the model keeps it after the
    // run. The shared holder lets the call move the token out of every copy at once, leaving it to
    // the task's function. A token kept by onInit would live as long as shortModel, and workerDone
    // would time out.
    shortModel.onInit = [released, taskEnded, holder = std::make_shared<std::shared_ptr<lastCopy>>(std::move(token))] {
        return batch(task([released, taskEnded, mine = std::exchange(*holder, nullptr)] {
                         // Bounded, so that a loop that waits for its tasks ends and fails below.
                         static_cast<void>(released.wait_for(20s));
                         taskEnded->store(true);
                         return message(note{"late"});
                     }),
                     quit());
    };
    ASSERT_TRUE(run(shortModel, shortLived, guard.ctx()));
    // The task is still blocked on release, so a true value would mean that the loop sat out the
    // task's 20 seconds.
    EXPECT_FALSE(taskEnded->load()) << "the loop waited for its task";

    const std::string written = shortLived.written();
    // Noted after the loop has returned and before the task is let go, so a later difference can
    // only come from the worker.
    const int wakes = shortLived.wakes();
    const std::size_t calls = shortModel.calls.size();
    release.set_value();
    // Ready when the task's function has been destroyed, which follows its last action; checking
    // earlier could miss a late touch.
    ASSERT_EQ(workerDone.wait_for(20s), std::future_status::ready) << "the worker kept the task";
    // Shows that the task did run to its end, without which the comparisons below would prove
    // nothing.
    EXPECT_TRUE(taskEnded->load());
    EXPECT_EQ(shortLived.wakes(), wakes) << "the worker woke the ended loop's terminal";
    EXPECT_EQ(shortLived.written(), written);
    EXPECT_EQ(shortModel.calls.size(), calls);
    EXPECT_TRUE(shortModel.notes().empty());
}

TEST_F(Loop, TheTallyCountsAnAbandonedTaskUntilWhatItHeldIsGone) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    auto token = std::make_shared<lastCopy>();
    std::shared_future<void> functionGone = token->gone.get_future().share();
    // Held by the test and passed to run, so that it can be asked about the task after the loop
    // has gone.
    auto tasks = std::make_shared<taskTally>();

    fakeTerminal shortLived;
    scriptedModel shortModel;
    // The token reaches the task through a holder, as in the test above, so the model keeps no
    // copy of it.
    shortModel.onInit = [released, holder = std::make_shared<std::shared_ptr<lastCopy>>(std::move(token))] {
        return batch(task([released, mine = std::exchange(*holder, nullptr)] {
                         static_cast<void>(released.wait_for(20s));
                         return message(note{"late"});
                     }),
                     quit());
    };
    ASSERT_TRUE(run(shortModel, shortLived, guard.ctx(), defaultEscapeTimeout, tasks));
    // The loop has returned, yet its task is still counted.
    EXPECT_EQ(tasks->running(), 1U);
    EXPECT_FALSE(tasks->waitIdle(50ms)) << "idle while the task still runs";

    release.set_value();
    ASSERT_TRUE(tasks->waitIdle(20s));
    // Idle means the task's function, and all it captured, is gone.
    EXPECT_EQ(functionGone.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(tasks->running(), 0U);
}

TEST(TaskTally, CountsEntriesUntilTheyAreDestroyed) {
    auto tasks = std::make_shared<taskTally>();
    EXPECT_TRUE(tasks->waitIdle(0s));
    {
        auto first = tasks->enter();
        auto second = tasks->enter();
        // Moving an entry transfers its count: three variables exist, but two entries are running,
        // and the block's end brings the number to 0, not below.
        auto moved = std::move(second);
        EXPECT_EQ(tasks->running(), 2U);
        EXPECT_FALSE(tasks->waitIdle(1ms));
    }
    EXPECT_EQ(tasks->running(), 0U);
    EXPECT_TRUE(tasks->waitIdle(0s));
}

// Runs sh with the arguments and sends the outcome to the model as it is: an exit code, or an
// error if the child could not be run.
command runChild(std::vector<std::string> args) {
    return exec(platform::childSpec{"sh", std::move(args)}, [](const support::result<int>& outcome) { return message(outcome); });
}

std::vector<support::result<int>> childOutcomes(const scriptedModel& s) {
    std::vector<support::result<int>> out;
    for (const auto& msg : s.received) {
        if (const auto* outcome = msg.as<support::result<int>>()) out.push_back(*outcome);
    }
    return out;
}

TEST_F(Loop, ExecHandsTheTerminalToAChildAndRedrawsAfter) {
    m.onInit = [] { return runChild({"-c", "exit 3"}); };
    m.onUpdate = [](const message& msg) { return msg.is<support::result<int>>() ? quit() : command(); };
    ASSERT_TRUE(runLoop());
    const auto outcomes = childOutcomes(m);
    ASSERT_EQ(outcomes.size(), 1U);
    ASSERT_TRUE(outcomes[0].has_value()) << outcomes[0].error().message();
    EXPECT_EQ(*outcomes[0], 3);
    // Suspend and resume come as a pair for the child, and the checks below fix their order in the
    // output.
    EXPECT_EQ(terminal.suspends(), 1);
    EXPECT_EQ(terminal.resumes(), 1);
    const auto written = terminal.written();
    const auto resumed = written.find("<resume>");
    ASSERT_NE(resumed, std::string::npos);
    EXPECT_LT(written.find("<suspend>"), resumed);
    // The search starts at the resume marker, since the clear of the first drawing would satisfy
    // it otherwise.
    EXPECT_NE(written.find("\x1b[2J", resumed), std::string::npos) << "no full redraw after the child";
}

TEST_F(Loop, ChildrenRunOneAtATimeInOrder) {
    // The batch starts both at once, but they need the same terminal, so the second has to wait
    // for the first.
    m.onInit = [] { return batch(runChild({"-c", "exit 1"}), runChild({"-c", "exit 2"})); };
    m.onUpdate = [&](const message&) { return childOutcomes(m).size() == 2 ? quit() : command(); };
    ASSERT_TRUE(runLoop());
    const auto outcomes = childOutcomes(m);
    ASSERT_EQ(outcomes.size(), 2U);
    // -1 stands for a child that failed to run, which keeps it apart from the expected exit codes.
    EXPECT_EQ(outcomes[0].value_or(-1), 1);
    EXPECT_EQ(outcomes[1].value_or(-1), 2);
    EXPECT_EQ(terminal.suspends(), 2);
    EXPECT_EQ(terminal.resumes(), 2);
}

TEST_F(Loop, ChildThatCannotStartIsReportedAsAMessage) {
    m.onInit = [] {
        return exec(platform::childSpec{"/nonexistent/brevanta-test-program", {}},
                    [](const support::result<int>& outcome) { return message(outcome); });
    };
    // A failed start is an ordinary outcome for the model, so the loop goes on and the test has to
    // quit by itself.
    m.onUpdate = [](const message& msg) { return msg.is<support::result<int>>() ? quit() : command(); };
    ASSERT_TRUE(runLoop());
    const auto outcomes = childOutcomes(m);
    ASSERT_EQ(outcomes.size(), 1U);
    ASSERT_FALSE(outcomes[0].has_value());
    EXPECT_THAT(outcomes[0].error().message(), HasSubstr("could not start /nonexistent/brevanta-test-program"));
    // The terminal is taken back even though no child ever ran in it.
    EXPECT_EQ(terminal.resumes(), 1);
}

TEST_F(Loop, EndingWhileAChildRunsStopsIt) {
    auto scope = support::withCancel(guard.ctx());
    // Timers still reach the model while the child owns the terminal.
    m.onInit = [] { return batch(runChild({"-c", "exec sleep 30"}), sayLater(50ms, "cancel")); };
    m.onUpdate = [cancel = scope.canceller()](const message& msg) {
        if (isNote(msg, "cancel")) cancel();
        return command();
    };
    const auto ended = run(m, terminal, scope.ctx());
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), support::canceled());
    EXPECT_EQ(terminal.suspends(), 1);
    EXPECT_EQ(terminal.resumes(), 0);  // left to the session's owner, which restores it
    // The loop ended by cancellation, so the stopped child's outcome is not delivered.
    EXPECT_TRUE(childOutcomes(m).empty());
}

// The loop needs a native handle to draw, and an in-memory stream has none, so run returns an
// error instead of starting.
TEST(Program, OutputWithoutAHandleIsRefused) {
    scriptedModel s;
    const auto ended = run(s, settings{support::backgroundContext(), 0, std::make_shared<support::bufferStream>()});
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().message(), "the output is not a terminal");
}

}  // namespace
}  // namespace brevanta::tui
