/*
 * Derives the browser's rows and starts the reads that fill them. A fetch sets a progress notice,
 * copies the read and its inputs into a job and passes that to start; the result comes back
 * through apply. liveOptions then turns the stored data into rows and applies the filter, and the
 * keys work on that view. Rows of the match list carry their position in the loaded fixtures as
 * id, which keeps them traceable after filtering.
 */
#include "live/browser/live_choices.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <chrono>

#include "cli/commands/data_views.hpp"
#include "console/console_input.hpp"
#include "live/browser/comparison.hpp"
#include "support/ascii.hpp"
#include "support/text.hpp"

namespace brevanta::live {
namespace {

constexpr std::string_view loadingDirectory = "Loading the live catalogue and workspace access…";
constexpr std::string_view loadingMatches = "Loading upcoming matches…";
constexpr std::string_view loadingNextPage = "Loading the next page…";
constexpr std::string_view checkingCoverage = "Checking current fixture coverage…";
// The 32 repeats coverageBookLimit, so both have to change together.
constexpr std::string_view coverageRefused = "Coverage checks need between 1 and 32 accessible bookmakers.";

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return support::asciiLower(c); });
    return out;
}

// "Mar 07 18:30 UTC".
std::string startTime(support::timestamp at) {
    static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    constexpr std::int64_t secondsPerDay = 86'400;
    std::int64_t dayCount = at.epochSeconds() / secondsPerDay;
    std::int64_t withinDay = at.epochSeconds() % secondsPerDay;
    // Division truncates toward zero, so a time before 1970 can need one day less: -1 second gives
    // day 0 and -1, corrected to day -1 and 86399, which is Dec 31 23:59.
    if (withinDay < 0) {
        --dayCount;
        withinDay += secondsPerDay;
    }
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{dayCount}}};
    // Months count from 1 and the table from 0. At 66600 seconds into the day, 66600 / 3600 is 18
    // and 1110 % 60 is 30, giving 18:30.
    return fmt::format("{} {:02} {:02}:{:02} UTC", months[static_cast<unsigned>(date.month()) - 1],
                       static_cast<unsigned>(date.day()), withinDay / 3600, withinDay / 60 % 60);
}

// The pointer leads into the directory's own list, so it lasts until the directory is replaced;
// null means the id is not listed.
const liveChoice* findBook(const liveBrowser& b, std::string_view id) {
    const auto found = std::ranges::find(b.directory.books, id, &liveChoice::id);
    return found == b.directory.books.end() ? nullptr : &*found;
}

// Pairs are keyed as "book:sport"; a missing key counts as false.
bool fixtureOnlyPair(const liveBrowser& b, std::string_view bookID, std::string_view sportID) {
    const auto found = b.directory.fixtureOnly.find(fmt::format("{}:{}", bookID, sportID));
    return found != b.directory.fixtureOnly.end() && found->second;
}

bool bookHasSport(const liveBrowser& b, std::string_view bookID, std::string_view sportID) {
    const auto sports = b.directory.sports.find(bookID);
    return sports != b.directory.sports.end() &&
           std::ranges::find(sports->second, sportID, &liveChoice::id) != sports->second.end();
}

std::string coverageDetail(const liveBrowser& b, const cli::bookCoverage& entry) {
    std::string detail;
    if (entry.Fixtures < 1) {
        // A count of zero is worded by its status: these two values give "No matches", and any
        // other is shown as an unavailable feed.
        detail = entry.Status == "no_current_coverage" || entry.Status == "available" ? "No matches" : "Feed unavailable";
    } else {
        detail = itemCount(entry.Fixtures, "match", "matches");
    }
    if (fixtureOnlyPair(b, entry.Book, b.sport.id)) detail += " · Fixtures only";
    return detail;
}

// The stage's rows before the filter; the match list is built by matchChoice.
std::vector<liveChoice> stageRows(const liveBrowser& b) {
    std::vector<liveChoice> rows;
    switch (b.stage) {
        case liveStage::stageBooks: return b.directory.books;
        case liveStage::stageSports:
            if (const auto found = b.directory.sports.find(b.book.id); found != b.directory.sports.end()) rows = found->second;
            for (auto& row : rows) row.detail = fixturesOnly(b, row.id) ? "Fixtures only" : "";
            return rows;
        case liveStage::stageMatches:
            rows.reserve(b.fixtures.rows.size());
            for (std::size_t i = 0; i < b.fixtures.rows.size(); ++i) rows.push_back(matchChoice(b.fixtures.rows[i], i));
            return rows;
        case liveStage::stageCoverage:
            rows.reserve(b.coverage.size());
            for (const auto& entry : b.coverage) {
                // A bookmaker absent from the directory still gets a row, with an empty name;
                // choose later refuses to open it.
                const auto* known = findBook(b, entry.Book);
                rows.push_back({entry.Book, known ? known->name : std::string(), coverageDetail(b, entry)});
            }
            return rows;
        case liveStage::stageFixtureSports:
            rows = b.directory.publishedSports;
            for (auto& row : rows) {
                const std::int64_t n = sportBookCount(b, row.id);
                row.detail = n > 0 ? itemCount(n, "bookmaker", "bookmakers") : "No workspace access";
            }
            return rows;
        case liveStage::stageOdds:
        case liveStage::stageCompare: return rows;
    }
    return rows;
}

}  // namespace

tui::command fetchLiveDirectory(console::consoleModel& console, liveBrowser& b) {
    // Cleared before the read, so that no row of the old directory can be shown or chosen while
    // the new one loads.
    b.directory = {};
    b.index = 0;
    b.notice = loadingDirectory;
    return b.start(console.ctx, [a = console.app, read = b.reads().directory](const support::contextRef& ctx, const liveEmit&) {
        auto directory = read(a, ctx);
        if (!directory) return liveResult{liveDirectory{}, directory.error()};
        return liveResult{std::move(*directory), std::nullopt};
    });
}

tui::command fetchMatches(console::consoleModel& console, liveBrowser& b, bool nextPage) {
    if (!nextPage) {
        b.fixtures = {};
        b.index = 0;
    }
    b.notice = nextPage ? loadingNextPage : loadingMatches;
    // Captured by value because the job runs on a worker thread. For a first page, current is the
    // fixtures just emptied above; for a next page it holds what is loaded so far, since apply
    // replaces the fixtures as a whole.
    return b.start(console.ctx, [a = console.app, read = b.reads().page, book = b.book.id, sport = b.sport.id,
                                 limit = b.directory.grants.MaxPageSize,
                                 current = b.fixtures](const support::contextRef& ctx, const liveEmit&) {
        auto loaded = read(a, ctx, book, sport, limit, current);
        return liveResult{std::move(loaded.fixtures), std::move(loaded.err)};
    });
}

tui::command compareBooks(console::consoleModel& console, liveBrowser& b) {
    // Worked out before the stage changes, because coverageBooks leaves out some bookmakers at the
    // odds stage. An empty list or one of 33 is refused with a notice, and the stage stays.
    auto books = coverageBooks(b);
    if (books.empty() || books.size() > coverageBookLimit) {
        b.notice = coverageRefused;
        return {};
    }
    // Saved before changeStage, which resets the index and the notice; back restores them from
    // here.
    b.coverageOrigin = {b.stage, b.index, b.notice};
    b.changeStage(liveStage::stageCoverage);
    b.coverage.clear();
    b.notice = checkingCoverage;
    return b.start(console.ctx, [a = console.app, read = b.reads().coverage, sport = b.sport.id, books = std::move(books)](
                                    const support::contextRef& ctx, const liveEmit&) {
        auto checked = read(a, ctx, sport, books);
        if (!checked) return liveResult{std::monostate{}, checked.error()};
        return liveResult{std::move(*checked), std::nullopt};
    });
}

void input(liveBrowser& b, std::string_view text, bool backspace) {
    if (b.stage == liveStage::stageCompare) {
        editComparison(b, text, backspace);
        return;
    }
    if (!b.search) return;
    if (backspace) {
        console::removeLastCharacter(b.filter);
    } else if (b.filter.size() + text.size() <= filterLimit) {
        // The limit counts the text as typed, before anything is dropped from it.
        b.filter += console::cleanInput(text, false);
    }
    b.index = 0;
}

std::string trail(const liveBrowser& b) {
    switch (b.stage) {
        case liveStage::stageBooks:
        case liveStage::stageFixtureSports: return {};
        case liveStage::stageSports: return b.book.name;
        case liveStage::stageCoverage: return b.sport.name;
        default: return b.book.name + " / " + b.sport.name;
    }
}

bool fixturesOnly(const liveBrowser& b, std::string_view sportID) { return fixtureOnlyPair(b, b.book.id, sportID); }

std::int64_t sportBookCount(const liveBrowser& b, std::string_view sportID) {
    const auto found = b.directory.booksPerSport.find(sportID);
    return found == b.directory.booksPerSport.end() ? 0 : found->second;
}

bool coverageHasMatches(const liveBrowser& b, std::string_view bookID) {
    return std::ranges::any_of(b.coverage,
                               [&](const cli::bookCoverage& entry) { return entry.Book == bookID && entry.Fixtures > 0; });
}

// The stage decides who is asked. Say A, B and C have the sport, A is open and B lists fixtures
// only: the matches stage gives A, B and C, the odds stage just C.
std::vector<std::string> coverageBooks(const liveBrowser& b) {
    const bool atOdds = b.stage == liveStage::stageOdds;
    std::vector<std::string> ids;
    for (const auto& book : b.directory.books) {
        if (!bookHasSport(b, book.id, b.sport.id)) continue;
        if (atOdds && (book.id == b.book.id || fixtureOnlyPair(b, book.id, b.sport.id))) continue;
        ids.push_back(book.id);
    }
    return ids;
}

liveChoice matchChoice(const cli::fixtureRow& row, std::size_t position) {
    std::string detail(!row.Competition.empty() ? row.Competition : row.Status);
    if (row.StartsAt) detail = startTime(*row.StartsAt) + " · " + detail;
    return {std::to_string(position), cli::fixtureName(row), std::move(detail)};
}

liveOptions::liveOptions(const liveBrowser& b) {
    if (b.stage == liveStage::stageMatches && b.filter.empty()) {
        // Points at the browser's own rows instead of copying them; a non-null matches_ also tells
        // size and operator[] which source to use.
        matches_ = &b.fixtures.rows;
        return;
    }
    rows_ = stageRows(b);
    if (b.filter.empty()) return;
    const std::string wanted = lowered(b.filter);
    std::erase_if(rows_, [&](const liveChoice& row) {
        // Name and detail are joined by a space, so the filter can match either one or run across
        // the two. Surviving rows keep their ids: the first match left may still have id "42".
        return (lowered(row.name) + " " + lowered(row.detail)).find(wanted) == std::string::npos;
    });
}

// Does no bounds check: the caller keeps i below size().
liveChoice liveOptions::operator[](std::size_t i) const { return matches_ ? matchChoice((*matches_)[i], i) : rows_[i]; }

std::vector<liveChoice> options(const liveBrowser& b) {
    const liveOptions list(b);
    std::vector<liveChoice> rows;
    rows.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) rows.push_back(list[i]);
    return rows;
}

fixtureListing listFixtures(const liveBrowser& b, const liveChoice& sport) {
    constexpr std::int64_t mostRows = 12;
    // A grant of 50 gives a limit of 12, a grant of 5 gives 5.
    const std::int64_t limit = std::min(b.directory.grants.MaxPageSize, mostRows);
    // The title is meant for display and so goes through terminalText, while the id is passed
    // unaltered as an argument of its own.
    return {"Fixtures / " + support::terminalText(sport.name),
            {"fixtures", "list", "--sport", sport.id, "--limit", std::to_string(limit)}};
}

std::string itemCount(std::int64_t n, std::string_view singular, std::string_view plural) {
    return n == 1 ? fmt::format("1 {}", singular) : fmt::format("{} {}", n, plural);
}

}  // namespace brevanta::live
