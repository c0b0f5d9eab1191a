/*
 * Implements `fixtures list` and `odds get`, which share one path and differ by dataKind. The
 * options fill a dataFilters, query() checks it and turns it into request parameters, and
 * readData() fetches the page, has it checked and renders it with its notes. Bad options are
 * reported before a credential is asked for or a request is sent. When more data follows,
 * nextPageCommand() turns the same parameters back into a command line for the user.
 */
#include "cli/commands/data_commands.hpp"

#include <algorithm>
#include <memory>

#include "cli/api/odds_page.hpp"
#include "cli/api/page_read.hpp"
#include "cli/app/errors.hpp"
#include "cli/commands/data_views.hpp"
#include "cli/commands/shell_quote.hpp"
#include "cli/output/render.hpp"
#include "support/text.hpp"

namespace brevanta::cli {
namespace {

// The first value of a parameter, or empty.
std::string_view firstValue(const queryParameters& query, std::string_view name) {
    // The result points into `query`, which must outlive it.
    const auto found = query.find(name);
    if (found == query.end() || found->second.empty()) return {};
    return found->second.front();
}

// True when terminalText() would change nothing. Callers reject other text instead of cleaning it,
// so a value is sent exactly as typed.
bool terminalSafe(std::string_view text) { return support::terminalText(text) == text; }

// The minimum order of a quote read from the page's index, which is at hand, rather
// than by parsing its Original text again.
std::string originalMinimumOrder(support::json::value quote) {
    if (quote.type() != support::json::kind::object) return {};
    const auto original = quote.member("original");
    if (!original || original->isNull()) return {};
    return minimumOrder(*original);
}

support::status runData(const app& a, const invocation& call, dataKind kind, const dataFilters& filters) {
    // query() takes an empty string, and a limit of -1, as "not given". Only the invocation knows
    // that the user typed them, so without these checks `--sport ""` would quietly read all
    // sports.
    for (const auto& [option, value] : {std::pair{"--sport", &filters.sport}, std::pair{"--fixture", &filters.fixture},
                                        std::pair{"--cursor", &filters.cursor}}) {
        if (call.given(option) && value->empty()) {
            return std::unexpected(invalid(std::string(option) + " requires a nonempty value"));
        }
    }
    if (call.given("--limit") && filters.limit == -1) return std::unexpected(invalid("--limit must be between 1 and 100"));
    auto parameters = query(filters, kind);
    if (!parameters) return std::unexpected(parameters.error());
    auto credential = getCredential(a, call.ctx());
    if (!credential) return std::unexpected(credential.error());
    return readData(a, call.ctx(), kind, *parameters, *credential);
}

// A check of the received page failed: the read may already have been billed.
support::error deliveredFailure(const support::error& failure, std::string_view requestID) {
    return support::newError(deliveryError(failure.message(), true, requestID));
}

// The quotes of an odds page as view rows (table and TSV output), or only checked
// (JSON output prints the body as it came).
class oddsPageRows {
public:
    // builder_ is initialised before printed_, so it has to use the parameter `printed`, not the
    // member.
    oddsPageRows(support::timestamp now, bool noFixture, bool printed, std::size_t quotes)
        : builder_(now, noFixture, printed ? quotes : 0), printed_(printed) {}

    // Rows that are not printed are still checked, so a bad row fails the command in JSON output
    // too.
    support::status add(const oddsRow& row, support::json::value quote) {
        return printed_ ? builder_.add(row, originalMinimumOrder(quote)) : checkOddsRow(row);
    }
    void append(oddsPageRows&& later) {
        if (printed_) builder_.append(std::move(later.builder_));
    }
    view finish() && { return printed_ ? std::move(builder_).finish() : view{}; }

private:
    oddsViewBuilder builder_;
    bool printed_;
};

}  // namespace

endpoint dataPath(dataKind kind) { return kind == dataKind::odds ? "/v1/odds" : "/v1/fixtures"; }

// query() looks for duplicates after this step, so giving both the name and its ID counts as the
// same bookmaker twice and is rejected.
std::string currentBookID(std::string_view bookmaker) {
    if (bookmaker == "pinnacle") return "4";
    return std::string(bookmaker);
}

// Stops at the first bad filter. Filters that were not given are left out of the result, and
// --all-accessible is never sent: it shows only as a missing fixture.
support::result<queryParameters> query(const dataFilters& filters, dataKind kind) {
    // For odds exactly one of the two must be given. With neither, both sides are true; with both,
    // both sides are false; either way they are equal and the call fails.
    if (kind == dataKind::odds && filters.fixture.empty() == !filters.allAccessible) {
        return std::unexpected(invalid("choose --fixture or --all-accessible"));
    }
    if (!filters.sport.empty() &&
        std::find(supportedSports.begin(), supportedSports.end(), filters.sport) == supportedSports.end()) {
        return std::unexpected(invalid("use a supported sport ID from brevanta catalogue sports"));
    }
    if (filters.limit != -1 && (filters.limit < 1 || filters.limit > 100)) {
        return std::unexpected(invalid("--limit must be between 1 and 100"));
    }
    if (filters.books.size() > maxBookmakers) return std::unexpected(invalid("choose at most 32 bookmaker IDs"));
    if (filters.fixture.size() > maxFixtureBytes || filters.cursor.size() > maxCursorBytes || !terminalSafe(filters.fixture) ||
        !terminalSafe(filters.cursor)) {
        return std::unexpected(invalid("use an exact fixture reference and cursor from the API"));
    }
    std::vector<std::string> books;
    for (const std::string& given : filters.books) {
        std::string id = currentBookID(given);
        // IDs are joined with commas below, so one that contains a comma would turn into two.
        if (id.empty() || id.find_first_of(", \t\r\n") != std::string::npos || !terminalSafe(id) ||
            std::find(books.begin(), books.end(), id) != books.end()) {
            return std::unexpected(invalid("use distinct catalogue IDs, one per --bookmaker flag"));
        }
        books.push_back(std::move(id));
    }

    queryParameters parameters;
    if (!filters.sport.empty()) parameters["sport"] = {filters.sport};
    if (!filters.fixture.empty()) parameters["fixture"] = {filters.fixture};
    if (!filters.cursor.empty()) parameters["cursor"] = {filters.cursor};
    if (!books.empty()) {
        std::string joined;
        for (const std::string& id : books) {
            if (!joined.empty()) joined += ',';
            joined += id;
        }
        parameters["bookmakers"] = {std::move(joined)};
    }
    if (filters.limit != -1) parameters["limit"] = {std::to_string(filters.limit)};
    return parameters;
}

std::string nextPageCommand(dataKind kind, const queryParameters& query, std::string_view profile, std::string_view cursor) {
    std::string line;
    if (kind == dataKind::odds) {
        line = "brevanta odds get";
        // Without a fixture the flag has to be spelled out, or query() would refuse the printed
        // command.
        if (firstValue(query, "fixture").empty()) line += " --all-accessible";
    } else {
        line = "brevanta fixtures list";
    }
    if (profile != "default") line += " --profile " + shellQuote(profile);
    // The old cursor is left out on purpose, as the new one is added at the end.
    for (const std::string_view name : {"sport", "fixture", "limit"}) {
        if (const std::string_view v = firstValue(query, name); !v.empty()) {
            line += " --";
            line += name;
            line += ' ';
            line += shellQuote(v);
        }
    }
    std::string_view books = firstValue(query, "bookmakers");
    // Undoes the join made in query(): "4,9" gives the piece "4" and leaves "9"; the next round
    // finds no comma, takes "9" and ends the loop.
    while (!books.empty()) {
        const std::size_t comma = books.find(',');
        const std::string_view piece = books.substr(0, comma);
        if (!piece.empty()) line += " --bookmaker " + shellQuote(piece);
        books = comma == std::string_view::npos ? std::string_view() : books.substr(comma + 1);
    }
    line += " --cursor " + shellQuote(cursor);
    return line;
}

support::status readData(const app& a, const support::contextRef& ctx, dataKind kind, const queryParameters& query,
                         const requestCredential& credential) {
    // Only the JSON form prints the body; the table and TSV forms print rows.
    const bool printed = a.resolvedFormat != outputFormat::json;
    // The reader must exist before the request, because get() is handed its element stream;
    // fixtures pass an empty one and are read from the response afterwards. The time is taken once
    // here, so all rows of a page are built against the same moment.
    std::optional<oddsPageReader<oddsPageRows>> odds;
    if (kind == dataKind::odds) {
        odds.emplace([now = a.now(), noFixture = firstValue(query, "fixture").empty(), printed](std::size_t quotes) {
            return oddsPageRows(now, noFixture, printed, quotes);
        });
    }
    auto response = get(a, ctx, dataPath(kind), query, credential, odds ? odds->elements() : support::json::elementStream{});
    if (!response) return std::unexpected(response.error());

    const fixtureRows fixtures = [&a, printed](const std::vector<fixtureRow>& rows) -> support::result<view> {
        if (printed) return fixtureView(rows, a.wide, a.resolvedFormat == outputFormat::tsv);
        if (auto checked = checkFixtureRows(rows); !checked) return std::unexpected(checked.error());
        return view{};
    };
    auto page = odds ? odds->read(*response) : readFixturePage(*response, firstValue(query, "sport"), fixtures);
    if (!page) {
        // The ID comes from a response header, so it is cleaned, with the secret at hand, before
        // it enters the error message.
        const std::string requestID = cleanDiagnostic(response->headers.get("X-Request-ID"), credential.secret());
        return std::unexpected(deliveredFailure(page.error(), requestID));
    }

    view& v = page->rows;
    std::string_view body = response->text();
    // Rows are ready by now, so the body can be released before rendering. `body` is a view of it
    // and must be emptied too, and nothing in `page` may point into it.
    if (printed) {
        response->body.reset();
        body = {};
    }
    for (std::string& note : coverageNotes(page->missing)) v.footer.push_back(std::move(note));
    for (std::string& note : responseNotes(response->headers)) v.footer.push_back(std::move(note));
    if (!page->nextCursor.empty()) v.footer.push_back("Next page — " + nextPageCommand(kind, query, a.profile, page->nextCursor));
    // `checked` can be set because a page that failed its reader has already returned above.
    return render(a, rawDocument{.text = body, .checked = true, .compact = response->compact}, v);
}

// The options write into the shared filters, and the handler's copy of the pointer keeps these
// alive after this function returns.
commandNode dataCommand(commandNode group, app& a, dataKind kind) {
    auto filters = std::make_shared<dataFilters>();
    const bool odds = kind == dataKind::odds;
    commandNode command =
        group.command(odds ? "get" : "list", odds ? "Read a page of current odds" : "List a page of current fixtures",
                      [&a, filters, kind](const invocation& call) { return runData(a, call, kind, *filters); });
    // The limit's default of -1 is the "not given" mark that query() tests. Commas are not split
    // for --bookmaker, so "a,b" arrives as one value and query() rejects it.
    command.stringOption("--sport", filters->sport, "", "Sport ID from brevanta catalogue sports")
        .stringsOption("--bookmaker", filters->books, false, "Catalogue bookmaker ID (repeatable)")
        .integerOption("--limit", filters->limit, -1, "Page size from 1 to 100 (default set by the API)")
        .stringOption("--cursor", filters->cursor, "", "Opaque continuation cursor from the previous page")
        .stringOption("--fixture", filters->fixture, "", "Exact fixture_ref from brevanta fixtures list");
    if (odds) {
        command.flagOption("--all-accessible", filters->allAccessible, "Request a page from the accessible bookmaker scope");
        command.examples("brevanta odds get --fixture \"$FIXTURE_REF\"");
    } else {
        command.examples("brevanta fixtures list --sport football --limit 10");
    }
    return command;
}

// nextPageCommand() spells out these group and command words, so a renamed command must be changed
// there too.
void addDataCommands(commandNode parent, app& a) {
    dataCommand(parent.group("fixtures", "Discover current fixtures"), a, dataKind::fixtures);
    dataCommand(parent.group("odds", "Read current odds"), a, dataKind::odds);
}

}  // namespace brevanta::cli
