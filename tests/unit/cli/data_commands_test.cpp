#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "cli/api/error_output.hpp"
#include "cli/commands/data_commands.hpp"
#include "cli/commands/shell_quote.hpp"
#include "harness/test_app.hpp"

namespace brevanta::cli {
namespace {

using testing::testApp;

std::string queryError(const dataFilters& filters, dataKind kind) {
    const auto built = query(filters, kind);
    if (built) return "";
    EXPECT_EQ(exitCode(built.error()), 2);
    return built.error().message();
}

std::vector<std::string> books(std::size_t count) {
    std::vector<std::string> ids;
    for (std::size_t i = 1; i <= count; ++i) ids.push_back(std::to_string(i));
    return ids;
}

TEST(DataQuery, RulesInOrder) {
    const std::string choose = "choose --fixture or --all-accessible";
    const std::string sport = "use a supported sport ID from brevanta catalogue sports";
    const std::string limit = "--limit must be between 1 and 100";
    const std::string many = "choose at most 32 bookmaker IDs";
    const std::string exact = "use an exact fixture reference and cursor from the API";
    const std::string distinct = "use distinct catalogue IDs, one per --bookmaker flag";
    struct ruleCase {
        std::string name;
        dataFilters filters;
        dataKind kind;
        std::string message;  // empty: accepted
    };
    const std::vector<ruleCase> cases = {
        {"odds without scope", {}, dataKind::odds, choose},
        {"odds with both", {.fixture = "f", .allAccessible = true}, dataKind::odds, choose},
        {"odds by fixture", {.fixture = "f"}, dataKind::odds, ""},
        {"odds across scope", {.allAccessible = true}, dataKind::odds, ""},
        {"fixtures without scope", {}, dataKind::fixtures, ""},
        {"choose before sport", {.sport = "Football"}, dataKind::odds, choose},
        {"sport case", {.sport = "Football"}, dataKind::fixtures, sport},
        {"sport unknown", {.sport = "curling"}, dataKind::fixtures, sport},
        {"every sport", {.sport = "horse-racing"}, dataKind::fixtures, ""},
        {"limit 0", {.limit = 0}, dataKind::fixtures, limit},
        {"limit 101", {.limit = 101}, dataKind::fixtures, limit},
        {"limit -2", {.limit = -2}, dataKind::fixtures, limit},
        {"limit 1", {.limit = 1}, dataKind::fixtures, ""},
        {"limit 100", {.limit = 100}, dataKind::fixtures, ""},
        {"limit unset", {.limit = -1}, dataKind::fixtures, ""},
        {"sport before limit", {.sport = "x", .limit = 0}, dataKind::fixtures, sport},
        {"32 books", {.books = books(32)}, dataKind::fixtures, ""},
        {"33 books", {.books = books(33)}, dataKind::fixtures, many},
        {"33 books before their checks", {.books = std::vector<std::string>(33, "")}, dataKind::fixtures, many},
        {"fixture 700", {.fixture = std::string(700, 'f')}, dataKind::fixtures, ""},
        {"fixture 701", {.fixture = std::string(701, 'f')}, dataKind::fixtures, exact},
        {"cursor 8192", {.cursor = std::string(8192, 'c')}, dataKind::fixtures, ""},
        {"cursor 8193", {.cursor = std::string(8193, 'c')}, dataKind::fixtures, exact},
        {"fixture trailing space", {.fixture = "ref "}, dataKind::fixtures, exact},
        {"cursor with escape", {.cursor = "c\x1b"}, dataKind::fixtures, exact},
        {"cursor with bidi", {.cursor = "c\u202ed"}, dataKind::fixtures, exact},
        {"cursor with inner space", {.cursor = "c d"}, dataKind::fixtures, ""},
        {"alias repeated", {.books = {"pinnacle", "4"}}, dataKind::fixtures, distinct},
        {"repeat", {.books = {"12", "12"}}, dataKind::fixtures, distinct},
        {"comma", {.books = {"4,12"}}, dataKind::fixtures, distinct},
        {"space", {.books = {"4 12"}}, dataKind::fixtures, distinct},
        {"tab", {.books = {"4\t"}}, dataKind::fixtures, distinct},
        {"line break", {.books = {"4\n"}}, dataKind::fixtures, distinct},
        {"carriage return", {.books = {"4\r"}}, dataKind::fixtures, distinct},
        {"empty", {.books = {""}}, dataKind::fixtures, distinct},
        {"bidi", {.books = {"\u202e4"}}, dataKind::fixtures, distinct},
        {"exact before distinct", {.fixture = " f", .books = {"4", "4"}}, dataKind::fixtures, exact},
    };
    for (const auto& c : cases) EXPECT_EQ(queryError(c.filters, c.kind), c.message) << c.name;
}

TEST(DataQuery, ParametersAreSentOnlyWhenSet) {
    const auto none = query({}, dataKind::fixtures);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());

    const auto all = query({.sport = "football", .fixture = "fx 1", .cursor = "c2", .books = {"pinnacle", "12"}, .limit = 10},
                           dataKind::fixtures);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(
        *all,
        (queryParameters{
            {"sport", {"football"}}, {"fixture", {"fx 1"}}, {"cursor", {"c2"}}, {"bookmakers", {"4,12"}}, {"limit", {"10"}}}));
    EXPECT_EQ(encodeQuery(*all), "bookmakers=4%2C12&cursor=c2&fixture=fx+1&limit=10&sport=football");

    const auto scoped = query({.books = {"12", "pinnacle"}, .allAccessible = true}, dataKind::odds);
    ASSERT_TRUE(scoped.has_value());
    EXPECT_EQ(*scoped, (queryParameters{{"bookmakers", {"12,4"}}})) << "--all-accessible isn't sent";
    EXPECT_EQ(currentBookID("pinnacle"), "4");
    EXPECT_EQ(currentBookID("Pinnacle"), "Pinnacle");
}

TEST(NextPage, CommandLines) {
    struct lineCase {
        dataKind kind;
        queryParameters query;
        std::string profile;
        std::string cursor;
        std::string line;
    };
    const std::vector<lineCase> cases = {
        {dataKind::odds,
         {{"bookmakers", {"4,12"}}},
         "work",
         "c2",
         "brevanta odds get --all-accessible --profile 'work' --bookmaker '4' --bookmaker '12' --cursor 'c2'"},
        {dataKind::odds,
         {{"fixture", {"fx:1"}}, {"limit", {"5"}}},
         "default",
         "c3",
         "brevanta odds get --fixture 'fx:1' --limit '5' --cursor 'c3'"},
        {dataKind::fixtures,
         {{"sport", {"football"}}, {"limit", {"10"}}, {"cursor", {"old"}}},
         "default",
         "it's",
         "brevanta fixtures list --sport 'football' --limit '10' --cursor 'it'\\''s'"},
        {dataKind::fixtures,
         {{"bookmakers", {",4,,12,"}}, {"sport", {""}}},
         "Default",
         "c",
         "brevanta fixtures list --profile 'Default' --bookmaker '4' --bookmaker '12' --cursor 'c'"},
    };
    for (const auto& c : cases) EXPECT_EQ(nextPageCommand(c.kind, c.query, c.profile, c.cursor), c.line);
}

// The words a POSIX shell makes of a command line.
std::vector<std::string> shellWords(const std::string& line) {
    const std::string command = "printf '%s\\n' " + line;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {};
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) output.append(buffer, n);
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        words.push_back(output.substr(start, end - start));
    }
    return words;
}

TEST(NextPage, LinesPasteIntoAPOSIXShell) {
    const std::vector<std::string> cursors = {
        "plain", "it's", "'", "''", "a b", "$HOME", "`id`", "\"q\"", "back\\slash", "*?[x]", "a;b|c&d", "!x", "~",
    };
    for (const auto& cursor : cursors) {
        const std::string line =
            nextPageCommand(dataKind::odds, {{"fixture", {"fx 'a'"}}, {"bookmakers", {"4,o'k"}}}, "p-1", cursor);
        EXPECT_EQ(shellWords(line),
                  (std::vector<std::string>{"brevanta", "odds", "get", "--profile", "p-1", "--fixture", "fx 'a'", "--bookmaker",
                                            "4", "--bookmaker", "o'k", "--cursor", cursor}))
            << line;
    }
    EXPECT_EQ(shellQuote(""), "''");
    EXPECT_EQ(shellQuote("it's"), "'it'\\''s'");
}

TEST(DataCommands, UsageErrorsComeBeforeAnyRequest) {
    struct usageCase {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<usageCase> cases = {
        {{"odds", "get"}, "choose --fixture or --all-accessible"},
        {{"odds", "get", "--fixture", "f", "--all-accessible"}, "choose --fixture or --all-accessible"},
        {{"fixtures", "list", "--sport", "Football"}, "use a supported sport ID from brevanta catalogue sports"},
        {{"fixtures", "list", "--limit", "0"}, "--limit must be between 1 and 100"},
        {{"fixtures", "list", "--limit", "101"}, "--limit must be between 1 and 100"},
        {{"fixtures", "list", "--limit", "-1"}, "--limit must be between 1 and 100"},
        {{"odds", "get", "--limit=-1"}, "--limit must be between 1 and 100"},
        {{"fixtures", "list", "--cursor", ""}, "--cursor requires a nonempty value"},
        {{"fixtures", "list", "--sport", ""}, "--sport requires a nonempty value"},
        {{"odds", "get", "--fixture", ""}, "--fixture requires a nonempty value"},
        // "--name=" is an explicit empty value, never the next word.
        {{"odds", "get", "--fixture=", "--all-accessible"}, "--fixture requires a nonempty value"},
        {{"fixtures", "list", "--cursor=", "--wide", "-o", "tsv"}, "--cursor requires a nonempty value"},
        {{"odds", "get", "--all-accessible", "--sport="}, "--sport requires a nonempty value"},
        {{"fixtures", "list", "--bookmaker=", "--limit=5"}, "use distinct catalogue IDs, one per --bookmaker flag"},
        {{"fixtures", "list", "--limit=", "--sport", "football"}, "--limit must be between 1 and 100"},
        {{"odds", "get", "--all-accessible", "--bookmaker", "pinnacle", "--bookmaker", "4"},
         "use distinct catalogue IDs, one per --bookmaker flag"},
        {{"odds", "get", "--all-accessible", "--bookmaker", "4,12"}, "use distinct catalogue IDs, one per --bookmaker flag"},
        {{"fixtures", "list", "--fixture", "ref "}, "use an exact fixture reference and cursor from the API"},
        {{"fixtures", "list", "extra"}, "brevanta fixtures list takes no positional arguments. See --help"},
        {{"fixtures", "list", "--all-accessible"}, "unknown flag: --all-accessible"},
    };
    for (const auto& c : cases) {
        testApp t;
        t.a.http = nullptr;
        const auto r = t.run(c.arguments);
        EXPECT_EQ(r.code, 2) << c.arguments.back();
        EXPECT_EQ(r.err, c.message + "\n") << c.arguments.back();
        EXPECT_EQ(r.out, "");
    }
    std::vector<std::string> many = {"fixtures", "list"};
    for (int i = 1; i <= 33; ++i) {
        many.push_back("--bookmaker");
        many.push_back(std::to_string(i));
    }
    testApp t;
    const auto r = t.run(many);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "choose at most 32 bookmaker IDs\n");
}

TEST(DataCommands, HelpShowsOptionsAndExample) {
    testApp t;
    auto r = t.run({"odds", "get", "--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Read a page of current odds"), std::string::npos);
    EXPECT_NE(r.out.find("brevanta odds get --fixture \"$FIXTURE_REF\"\n"), std::string::npos) << r.out;
    for (const std::string option : {"--sport", "--bookmaker", "--limit", "--cursor", "--fixture", "--all-accessible"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    EXPECT_NE(r.out.find("Request a page from the accessible bookmaker scope"), std::string::npos);

    r = t.run({"fixtures", "list", "-h"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("brevanta fixtures list --sport football --limit 10\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("--all-accessible"), std::string::npos);
    EXPECT_NE(r.out.find("Exact fixture_ref from brevanta fixtures list"), std::string::npos);

    for (const std::vector<std::string>& group : {std::vector<std::string>{"fixtures"}, {"fixtures", "anything"}, {"odds"}}) {
        r = t.run(group);
        EXPECT_EQ(r.code, 0);
        EXPECT_NE(r.out.find(group.front() == "odds" ? "Read current odds" : "Discover current fixtures"), std::string::npos);
    }
}

}  // namespace
}  // namespace brevanta::cli
