// The browser launch through the real xdg-open, with BROWSER naming a small script
// that records what it was given.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/browser.hpp"
#include "support/context.hpp"

namespace brevanta::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Variables that would make xdg-open hand the address to a desktop environment
// instead of to BROWSER.
constexpr const char* desktopVariables[] = {
    "DISPLAY",
    "WAYLAND_DISPLAY",
    "XDG_CURRENT_DESKTOP",
    "KDE_FULL_SESSION",
    "GNOME_DESKTOP_SESSION_ID",
    "MATE_DESKTOP_SESSION_ID",
    "DESKTOP_SESSION",
    "DESKTOP",
    "LXQT_SESSION_CONFIG",
    "DBUS_SESSION_BUS_ADDRESS",
    "XDG_RUNTIME_DIR",
    "BROWSER",
    "PATH",
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class OpenBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "brevanta-browser-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        for (const char* name : desktopVariables) {
            if (const char* value = std::getenv(name)) saved_[name] = value;
            if (std::string_view(name) != "PATH") ::unsetenv(name);
        }
    }

    void TearDown() override {
        if (const std::string pid = readFile(dir_ / "pid"); !pid.empty()) ::kill(std::stoi(pid), SIGKILL);
        for (const char* name : desktopVariables) {
            if (const auto found = saved_.find(name); found != saved_.end()) {
                ::setenv(name, found->second.c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // A browser script with `body` after a line that records its arguments, its
    // standard streams and whether it inherited descriptor 100.
    fs::path browser(const std::string& name, const std::string& body) {
        const fs::path script = dir_ / name;
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "d='" << dir_.string() << "'\n"
            << "echo $$ > \"$d/pid\"\n"
            << "printf '%s' \"$#\" > \"$d/count\"\n"
            << "printf '%s' \"$1\" > \"$d/argument\"\n"
            << "s0=$(readlink /proc/$$/fd/0); s1=$(readlink /proc/$$/fd/1); s2=$(readlink /proc/$$/fd/2)\n"
            << "printf '%s\\n' \"$s0\" \"$s1\" \"$s2\" > \"$d/streams\"\n"
            << "if [ -e /proc/$$/fd/100 ]; then echo yes; else echo no; fi > \"$d/inherited\"\n"
            << "echo noise; echo noise >&2\n"
            << body << "\n";
        out.close();
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("BROWSER", script.c_str(), 1);
        return script;
    }

    fs::path dir_;
    std::map<std::string, std::string> saved_;
};

TEST_F(OpenBrowser, HandsTheAddressOverAsOneUnchangedArgument) {
    browser("record", "exit 0");
    const std::string address =
        "https://auth.example.test/oauth/authorize?a=1&b=two words;c='single'\"double\"$(touch x)`id`|z*?\\n%20";
    // A descriptor without close-on-exec, like a listening socket of a library.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    ASSERT_EQ(::dup2(stray, 100), 100);
    ::close(stray);

    const auto opened = openBrowser(support::backgroundContext(), address, {});
    ::close(100);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    EXPECT_EQ(readFile(dir_ / "count"), "1");
    EXPECT_EQ(readFile(dir_ / "argument"), address);
    EXPECT_EQ(readFile(dir_ / "streams"), "/dev/null\n/dev/null\n/dev/null\n");
    EXPECT_EQ(readFile(dir_ / "inherited"), "no\n");
    EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(OpenBrowser, WithheldVariablesReachNeitherTheLauncherNorTheBrowser) {
    browser("record", "env > \"$d/environment\"; exit 0");
    const std::map<std::string, std::string> variables = {
        {"BREVANTA_API_KEY", "bvk_live_never_handed_on"},
        {"BREVANTA_API_KEY_HINT", "kept: only the exact name is withheld"},
        {"BREVANTA_OTHER", "kept"},
    };
    for (const auto& [name, value] : variables) ::setenv(name.c_str(), value.c_str(), 1);
    constexpr std::string_view withheld[] = {"BREVANTA_API_KEY", "BREVANTA_NOT_SET"};

    const auto opened = openBrowser(support::backgroundContext(), "https://example.test/", withheld);
    for (const auto& [name, value] : variables) ::unsetenv(name.c_str());
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    const std::string environment = readFile(dir_ / "environment");
    EXPECT_EQ(environment.find("bvk_live_never_handed_on"), std::string::npos) << environment;
    EXPECT_EQ(environment.find("\nBREVANTA_API_KEY="), std::string::npos);
    EXPECT_NE(environment.find("BREVANTA_API_KEY_HINT=kept: only the exact name is withheld\n"), std::string::npos);
    EXPECT_NE(environment.find("BREVANTA_OTHER=kept\n"), std::string::npos);
    EXPECT_NE(environment.find("BROWSER="), std::string::npos);
}

TEST_F(OpenBrowser, ALauncherThatFailsIsAnError) {
    browser("refuse", "exit 7");
    const auto opened = openBrowser(support::backgroundContext(), "https://example.test/", {});
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(readFile(dir_ / "argument"), "https://example.test/");
    EXPECT_NE(opened.error().message().find("xdg-open"), std::string::npos);
}

TEST_F(OpenBrowser, AMissingLauncherIsAnError) {
    browser("record", "exit 0");
    const fs::path empty = dir_ / "empty";
    fs::create_directory(empty);
    ::setenv("PATH", empty.c_str(), 1);
    const auto opened = openBrowser(support::backgroundContext(), "https://example.test/", {});
    ASSERT_FALSE(opened.has_value());
    EXPECT_NE(opened.error().message().find("could not start xdg-open"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "argument"));
}

TEST_F(OpenBrowser, TheContextEndsAHangingLauncher) {
    browser("hang", "exec sleep 30");
    const support::cancelScope scope = support::withCancel(support::backgroundContext());
    std::jthread canceller([&] {
        // Once the script has started, so that the launcher is surely running.
        for (int i = 0; i < 500 && !fs::exists(dir_ / "inherited"); ++i) std::this_thread::sleep_for(10ms);
        scope.cancel();
    });
    const auto before = std::chrono::steady_clock::now();
    const auto opened = openBrowser(scope.ctx(), "https://example.test/", {});
    EXPECT_LT(std::chrono::steady_clock::now() - before, 20s);
    ASSERT_FALSE(opened.has_value());
    EXPECT_TRUE(opened.error().contains(support::canceled()));
}

TEST_F(OpenBrowser, ABrowserThatStaysInTheForegroundCountsAsOpenedAndKeepsRunning) {
    browser("foreground", "exec sleep 30");
    const auto before = std::chrono::steady_clock::now();
    const auto opened = openBrowser(support::backgroundContext(), "https://example.test/", {});
    EXPECT_LT(std::chrono::steady_clock::now() - before, 20s);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    const std::string pid = readFile(dir_ / "pid");
    ASSERT_FALSE(pid.empty());
    EXPECT_EQ(::kill(std::stoi(pid), 0), 0) << "the browser was stopped";
}

TEST_F(OpenBrowser, AnEndedContextStartsNothing) {
    browser("hang", "exec sleep 30");
    const support::cancelScope scope = support::withCancel(support::backgroundContext());
    scope.cancel();
    const auto opened = openBrowser(scope.ctx(), "https://example.test/", {});
    ASSERT_FALSE(opened.has_value());
    EXPECT_TRUE(opened.error().contains(support::canceled()));
    EXPECT_FALSE(fs::exists(dir_ / "argument"));
}

}  // namespace
}  // namespace brevanta::platform
