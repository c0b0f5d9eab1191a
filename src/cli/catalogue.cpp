/*
 * Fetches the public catalogue and turns one of its lists into both a table and a JSON document.
 * parseLiveCatalogue accepts or refuses the body as a whole, and renderCatalogue then filters the
 * entries and fills rows and output data side by side, so both show the same entries in the same
 * order. The commands check the workspace first, then fetch, render and print, passing on the
 * first error they meet. Nothing is kept between runs.
 */
#include "cli/catalogue.hpp"

#include <algorithm>

#include "cli/api.hpp"
#include "cli/credentials.hpp"
#include "cli/data_commands.hpp"
#include "cli/render.hpp"
#include "cli/workspace.hpp"

namespace brevanta::cli {
namespace {

using support::json::kind;
using support::json::node;
using support::json::objectReader;
using support::json::value;

constexpr std::string_view dot = " · ";

// A null entry reads as an empty one: inactive, so it is skipped like any other.
support::status decodeSport(value v, catalogueSport& out) {
    // Returning success leaves `out` at its defaults, where Active is false, so one null does not
    // make the whole list fail.
    if (v.isNull()) return {};
    return objectReader(v)
        .text("id", out.ID)
        .text("name", out.Name)
        .text("status", out.Status)
        .boolean("active", out.Active)
        .finish();
}

support::status decodeBook(value v, catalogueBook& out) {
    if (v.isNull()) return {};
    // The ID is kept as raw JSON because it may be a number or a string; catalogueID interprets it
    // later, and bookRecord writes it back unchanged.
    return objectReader(v)
        .raw("id", out.ID)
        .text("name", out.Name)
        .text("collectorId", out.Collector)
        .text("region", out.Region)
        .boolean("active", out.Active)
        .finish();
}

// The optionals tell a missing list, which parseLiveCatalogue refuses, from an empty one, which it
// accepts. The public catalogueDocument has plain vectors because that question is settled by
// then.
struct documentLists {
    std::string Schema;
    std::optional<std::vector<catalogueSport>> Sports;
    std::optional<std::vector<catalogueBook>> Bookmakers;
};

support::status decodeDocument(value v, documentLists& out) {
    return objectReader(v)
        .text("schema", out.Schema)
        .optionalList("sports", out.Sports, decodeSport)
        .optionalList("bookmakers", out.Bookmakers, decodeBook)
        .finish();
}

bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Works on the text rather than a converted number, so long IDs cannot overflow. "120" passes; "",
// "0", "012", "-3" and "1.5" do not.
bool positiveDecimal(std::string_view text) noexcept {
    return !text.empty() && text.front() >= '1' && text.front() <= '9' &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool supportedSport(std::string_view id) {
    return std::find(supportedSports.begin(), supportedSports.end(), id) != supportedSports.end();
}

node sportRecord(const catalogueSport& sport) {
    return node::record({{"id", sport.ID}, {"name", sport.Name}, {"status", sport.Status}, {"active", sport.Active}});
}

// The ID goes out exactly as it came in: a number stays a number, a string a string.
node bookRecord(const catalogueBook& book) {
    return node::record({{"id", node::raw(book.ID)},
                         {"name", book.Name},
                         {"collectorId", book.Collector},
                         {"region", book.Region},
                         {"active", book.Active}});
}

}  // namespace

support::result<liveCatalogue> parseLiveCatalogue(std::string_view body) {
    const auto invalidRevision = [] { return support::failure(std::string(invalidRevisionMessage)); };
    const auto doc = support::json::document::parse(body);
    if (!doc) return invalidRevision();
    liveCatalogue out;
    std::optional<documentLists> lists;
    const auto decoded = objectReader(doc->root())
                             .text("revision", out.Revision)
                             .time("updatedAt", out.UpdatedAt)
                             .optionalRecord("document", lists, decodeDocument)
                             .finish();
    // The tests run left to right, so `lists` is known to be set before its members are read.
    // Every failure, from broken JSON to a wrong schema, gives the same message.
    if (!decoded || out.Revision.empty() || !out.UpdatedAt || !lists || lists->Schema != catalogueSchema || !lists->Sports ||
        !lists->Bookmakers) {
        return invalidRevision();
    }
    out.Document.Schema = std::move(lists->Schema);
    out.Document.Sports = std::move(*lists->Sports);
    out.Document.Bookmakers = std::move(*lists->Bookmakers);
    return out;
}

// The number 12 and the string "12" both give the ID 12. A number is returned as written, without
// parsing; only text starting with a quote goes to the JSON parser, which resolves escapes. Null,
// 012 and an empty string give nothing.
std::optional<std::string> catalogueID(std::string_view raw) {
    while (!raw.empty() && isBlank(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && isBlank(raw.back())) raw.remove_suffix(1);
    if (positiveDecimal(raw)) return std::string(raw);
    if (raw.empty() || raw.front() != '"') return std::nullopt;
    const auto doc = support::json::document::parse(raw);
    if (!doc || doc->root().type() != kind::string || doc->root().string().empty()) return std::nullopt;
    return std::string(doc->root().string());
}

node catalogueOutput::document() const {
    return node::record(
        {{"schema", Schema}, {"revision", Revision}, {"updated_at", UpdatedAt}, {"kind", Kind}, {"data", node::array(Data)}});
}

support::result<renderedCatalogue> renderCatalogue(std::string_view body, std::string_view kind) {
    auto parsed = parseLiveCatalogue(body);
    if (!parsed) return std::unexpected(parsed.error());
    const liveCatalogue& catalogue = *parsed;

    renderedCatalogue out;
    // A reference into `out`, so filling `v` fills the view that is returned.
    view& v = out.shown;
    v.empty = "No active entries in this revision.";
    v.notes.push_back("Catalogue entries describe the published product. Use account coverage to check access and availability.");
    // Reading UpdatedAt relies on parseLiveCatalogue, which refuses a catalogue without an update
    // time.
    v.footer.push_back("Catalogue revision " + catalogue.Revision + std::string(dot) + support::utc(catalogue.UpdatedAt));
    out.output.Revision = catalogue.Revision;
    out.output.UpdatedAt = support::utc(catalogue.UpdatedAt);
    out.output.Kind = std::string(kind);

    if (kind == "sports") {
        v.title = "Live catalogue · Sports";
        v.columns = {{.name = "Sport"}, {.name = "Sport ID"}, {.name = "Status"}};
        for (const catalogueSport& sport : catalogue.Document.Sports) {
            // Skipping comes before the name check, so an inactive or unsupported sport without a
            // name does no harm, while a shown one fails the whole rendering instead of leaving a
            // gap.
            if (!sport.Active || !supportedSport(sport.ID)) continue;
            if (sport.Name.empty()) return support::failure(std::string(unnamedSportMessage));
            v.rows.push_back({sport.Name, sport.ID, sport.Status});
            out.output.Data.push_back(sportRecord(sport));
        }
        return out;
    }

    v.title = "Live catalogue · Bookmakers";
    v.columns = {{.name = "Bookmaker"}, {.name = "Catalogue ID"}, {.name = "Region"}, {.name = "Website slug", .wide = true}};
    for (const catalogueBook& book : catalogue.Document.Bookmakers) {
        // Unlike sports, bookmakers are not matched against a list of supported IDs: being active
        // is enough.
        if (!book.Active) continue;
        const auto id = catalogueID(book.ID);
        if (!id || book.Name.empty()) return support::failure(std::string(invalidBookmakerMessage));
        // The table gets the readable ID, so a string appears without quotes, while the record
        // below keeps the raw form.
        v.rows.push_back({book.Name, *id, book.Region, book.Collector});
        out.output.Data.push_back(bookRecord(book));
    }
    return out;
}

commandNode catalogueCommand(commandNode parent, app& a) {
    commandNode group = parent.group("catalogue", "Read the live public product catalogue");
    for (const std::string_view kind : {std::string_view("sports"), std::string_view("bookmakers")}) {
        // `kind` is copied, but it views a string literal and so stays valid after the loop. `a`
        // is held by reference and must outlive the command tree.
        group.command(kind, "List published " + std::string(kind), [&a, kind](const invocation& call) -> support::status {
            // The catalogue is public, but these commands serve signed-in workspaces only.
            if (auto required = requireWorkspace(a, call.ctx()); !required) return required;
            // The request carries an empty credential, not the one used for the workspace check.
            auto response = get(a, call.ctx(), cataloguePath, {}, requestCredential{});
            if (!response) return std::unexpected(response.error());
            auto rendered = renderCatalogue(response->text(), kind);
            if (!rendered) return std::unexpected(rendered.error());
            // The table and the document come from the same rendering; render receives both.
            return render(a, rendered->output.document(), rendered->shown);
        });
    }
    return group;
}

}  // namespace brevanta::cli
