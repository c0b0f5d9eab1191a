#include "cli/auth/key_prompt.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "cli/api/error_output.hpp"
#include "harness/pseudo_terminal.hpp"
#include "harness/test_app.hpp"

namespace brevanta::cli {
namespace {

// Standard input from a pipe or a file, as in a script.
class pipeInput final : public support::inputStream {
public:
    explicit pipeInput(int fd) : fd_(fd) {}
    support::result<std::string> readLine() override { return support::failure("not used"); }
    std::optional<support::nativeHandle> handle() const override { return fd_; }

private:
    int fd_;
};

TEST(PromptForKey, NeedsAConsoleBeforeAnyPrompt) {
    testing::testApp t("brv_key_on_stdin\n");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "brv_key\n", 8), 8);
    for (const auto& in : {t.a.in, std::shared_ptr<support::inputStream>(std::make_shared<pipeInput>(fds[0]))}) {
        t.a.in = in;
        const auto key = promptForKey(t.a, support::backgroundContext());
        ASSERT_FALSE(key.has_value());
        EXPECT_EQ(key.error().message(), "auth login needs an interactive terminal. Use BREVANTA_API_KEY for scripts");
        EXPECT_EQ(exitCode(key.error()), 2);
        EXPECT_EQ(t.err->text(), "");
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

// The unit tests are linked with the default build's settings.
TEST(PromptForKey, KeyPageIsOnTheWebOrigin) { EXPECT_EQ(keyPage(testing::testApp().a), "https://brevanta.io/app/keys"); }

TEST(PromptForKey, DefaultReaderReadsThroughTheAppItIsGiven) {
    testing::testApp original;
    const testing::pseudoTerminal pty;
    app copy = original.a;  // as the console copies it
    const auto copyErr = std::make_shared<support::bufferStream>();
    copy.in = std::make_shared<testing::terminalInput>(pty.follower());
    copy.err = copyErr;
    pty.type("brv_console_key\n");
    const auto key = copy.readKey(copy, support::backgroundContext());
    ASSERT_TRUE(key.has_value()) << key.error().message();
    EXPECT_EQ(*key, "brv_console_key");
    EXPECT_EQ(copyErr->text(), "Get your workspace key at " + keyPage(copy) + "\nAPI key (hidden): \n");
    EXPECT_EQ(original.err->text(), "");
}

}  // namespace
}  // namespace brevanta::cli
