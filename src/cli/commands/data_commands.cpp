#include "cli/commands/data_commands.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/api/page_read.hpp"
#include "cli/app/errors.hpp"
#include "cli/commands/data_views.hpp"
#include "cli/output/render.hpp"
#include "support/text.hpp"

namespace brevanta::cli {
namespace {

// Pages of more quotes than this are read in parts side by side, at most four.
constexpr std::size_t rowsPerPart = 1500;
constexpr std::size_t maxParts = 4;
// Quotes in each batch the index hands out while a page arrives.
constexpr std::size_t rowsPerBatch = 64;

// The first value of a parameter, or empty.
std::string_view firstValue(const queryParameters& query, std::string_view name) {
    const auto found = query.find(name);
    if (found == query.end() || found->second.empty()) return {};
    return found->second.front();
}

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

// The fixtures page as a view, or only checked when the view isn't printed.
support::result<view> fixturesView(const app& a, apiResponse& response, const queryParameters& query,
                                   std::vector<missingEntry>& missing, std::string& nextCursor) {
    auto parsed = parsePage<fixtureRow>(response);
    response.index.reset();
    if (!parsed) return std::unexpected(parsed.error());
    const std::string_view sport = firstValue(query, "sport");
    if (!sport.empty() &&
        std::any_of(parsed->Data.begin(), parsed->Data.end(), [sport](const fixtureRow& row) { return row.Sport != sport; })) {
        return support::failure("The fixture response did not match the requested sport.");
    }
    missing = std::move(parsed->Missing);
    if (parsed->Meta) nextCursor = parsed->Meta->NextCursor;
    if (a.resolvedFormat == outputFormat::json) {
        if (auto checked = checkFixtureRows(parsed->Data); !checked) return std::unexpected(checked.error());
        return view{};
    }
    return fixtureView(parsed->Data, a.wide, a.resolvedFormat == outputFormat::tsv);
}

// What reading one stretch of an odds page gave.
struct oddsPart {
    explicit oddsPart(oddsViewBuilder b) : builder(std::move(b)) {}
    oddsViewBuilder builder;
    support::status decoded;
    std::optional<support::error> rowFailure;  // the first row the view rejected
};

// Decodes the quotes data[first] to data[last - 1] into a part of the view, or only
// checks them when the view isn't printed.
void readOdds(oddsPart& part, support::json::value data, std::size_t first, std::size_t last, recordText text, bool printed) {
    part.decoded = visitRecords<oddsRow>(data, first, last, text, [&](const oddsRow& row, support::json::value element) {
        if (part.rowFailure) return;
        auto checked = printed ? part.builder.add(row, originalMinimumOrder(element)) : checkOddsRow(row);
        if (!checked) part.rowFailure = checked.error();
    });
}

// Reads an odds page's quotes while the page arrives: the index hands them out in
// batches as they come in, and each batch is read on the helper thread that indexed
// it. A page that doesn't arrive in a form that allows this is read in stretches side
// by side once it is in.
class oddsReader {
public:
    oddsReader(const app& a, bool noFixture)
        : now_(a.now()), noFixture_(noFixture), printed_(a.resolvedFormat != outputFormat::json) {}

    // The quotes get() is to hand out as they arrive.
    support::json::elementStream elements() {
        return {.member = "data", .batch = rowsPerBatch, .deliver = [this](std::size_t index, support::json::document batch) {
                    add(index, batch);
                }};
    }

    // The page's quotes read, in page order: those handed out when `data` is the array
    // that was streamed (get() has returned, so every batch is in), otherwise `data`
    // read now.
    std::map<std::size_t, oddsPart>& read(support::json::value data, const apiResponse& response) {
        if (data.streamed()) {
            if (parts_.empty()) parts_.emplace(0, builder(0));
            return parts_;
        }
        parts_.clear();
        const std::size_t count = data.size();
        const std::size_t stretches = std::clamp<std::size_t>(count / rowsPerPart, 1, maxParts);
        for (std::size_t p = 0; p < stretches; ++p) parts_.emplace(p, builder(count / stretches + 1));
        std::vector<std::jthread> side;
        for (std::size_t p = 1; p < stretches; ++p) {
            side.emplace_back([&, p] {
                readOdds(parts_.at(p), data, count * p / stretches, count * (p + 1) / stretches, recordText(response.body),
                         printed_);
            });
        }
        readOdds(parts_.at(0), data, 0, count / stretches, recordText(response.body), printed_);
        return parts_;
    }

private:
    oddsViewBuilder builder(std::size_t rows) const { return oddsViewBuilder(now_, noFixture_, printed_ ? rows : 0); }

    // On a helper thread of the index.
    void add(std::size_t index, const support::json::document& batch) {
        const support::json::value rows = batch.root();
        oddsPart* part = nullptr;
        {
            const std::scoped_lock lock(mutex_);
            part = &parts_.try_emplace(index, builder(rows.size())).first->second;
        }
        readOdds(*part, rows, 0, rows.size(), recordText::borrowing(batch.text()), printed_);
    }

    const support::timestamp now_;
    const bool noFixture_;
    const bool printed_;
    std::mutex mutex_;
    std::map<std::size_t, oddsPart> parts_;  // by place in the page; a map keeps them where they are
};

// The odds page as a view, or only checked when the view isn't printed. An odds page
// may hold ten thousand quotes: they go from the index straight into view rows
// without being held as records as well, read while the page arrives or in stretches
// side by side.
support::result<view> oddsPageView(const app& a, apiResponse& response, oddsReader& reader, std::vector<missingEntry>& missing,
                                   std::string& nextCursor) {
    if (!response.index) {
        auto indexed = support::json::document::parse(response.body);
        if (!indexed) return support::failure(std::string(invalidPageMessage));
        response.index = std::move(*indexed);
    }
    recordText text(response.body);
    std::optional<pageMeta> meta;
    const auto data = readEnvelope(response.index->root(), missing, meta, text);
    if (!data) return support::failure(std::string(invalidPageMessage));
    std::map<std::size_t, oddsPart>& read = reader.read(*data, response);
    response.index.reset();

    // As if the page had been read in one go: a record that doesn't decode makes the
    // page invalid, even after a row the view rejected.
    for (const auto& [place, part] : read) {
        if (!part.decoded) return std::unexpected(part.decoded.error());
    }
    for (const auto& [place, part] : read) {
        if (part.rowFailure) return std::unexpected(*part.rowFailure);
    }
    if (meta) nextCursor = meta->NextCursor;
    if (a.resolvedFormat == outputFormat::json) return view{};
    oddsViewBuilder& first = read.begin()->second.builder;
    for (auto later = std::next(read.begin()); later != read.end(); ++later) first.append(std::move(later->second.builder));
    return std::move(first).finish();
}

}  // namespace

endpoint dataPath(dataKind kind) { return kind == dataKind::odds ? "/v1/odds" : "/v1/fixtures"; }

std::string currentBookID(std::string_view bookmaker) {
    if (bookmaker == "pinnacle") return "4";
    return std::string(bookmaker);
}

support::result<queryParameters> query(const dataFilters& filters, dataKind kind) {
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
        if (firstValue(query, "fixture").empty()) line += " --all-accessible";
    } else {
        line = "brevanta fixtures list";
    }
    if (profile != "default") line += " --profile " + shellQuote(profile);
    for (const std::string_view name : {"sport", "fixture", "limit"}) {
        if (const std::string_view v = firstValue(query, name); !v.empty()) {
            line += " --";
            line += name;
            line += ' ';
            line += shellQuote(v);
        }
    }
    std::string_view books = firstValue(query, "bookmakers");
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
    std::optional<oddsReader> odds;
    if (kind == dataKind::odds) odds.emplace(a, firstValue(query, "fixture").empty());
    auto response = get(a, ctx, dataPath(kind), query, credential, odds ? odds->elements() : support::json::elementStream{});
    if (!response) return std::unexpected(response.error());

    std::vector<missingEntry> missing;
    std::string nextCursor;
    auto built =
        odds ? oddsPageView(a, *response, *odds, missing, nextCursor) : fixturesView(a, *response, query, missing, nextCursor);
    if (!built) {
        const std::string requestID = cleanDiagnostic(response->headers.get("X-Request-ID"), credential.secret());
        return std::unexpected(deliveredFailure(built.error(), requestID));
    }

    view& v = *built;
    // Only the JSON form prints the body; the table and TSV forms are done with it.
    const bool json = a.resolvedFormat == outputFormat::json;
    std::string_view body = response->text();
    if (!json) {
        response->body.reset();
        body = {};
    }
    for (std::string& note : coverageNotes(missing)) v.footer.push_back(std::move(note));
    for (std::string& note : responseNotes(response->headers)) v.footer.push_back(std::move(note));
    if (!nextCursor.empty()) v.footer.push_back("Next page — " + nextPageCommand(kind, query, a.profile, nextCursor));
    return render(a, rawDocument{.text = body, .checked = true, .compact = response->compact}, v);
}

commandNode dataCommand(commandNode group, app& a, dataKind kind) {
    auto filters = std::make_shared<dataFilters>();
    const bool odds = kind == dataKind::odds;
    commandNode command =
        group.command(odds ? "get" : "list", odds ? "Read a page of current odds" : "List a page of current fixtures",
                      [&a, filters, kind](const invocation& call) { return runData(a, call, kind, *filters); });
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

void addDataCommands(commandNode parent, app& a) {
    dataCommand(parent.group("fixtures", "Discover current fixtures"), a, dataKind::fixtures);
    dataCommand(parent.group("odds", "Read current odds"), a, dataKind::odds);
}

}  // namespace brevanta::cli
