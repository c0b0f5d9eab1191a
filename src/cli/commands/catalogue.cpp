/*
 * Turns the body of the live catalogue into a table and a JSON document, filled side by side so
 * that both hold the same entries. A command first requires a workspace, then fetches the
 * catalogue, passes the text to renderCatalogue and gives both results to render. Entries that are
 * not active are left out, while a shown entry with bad fields fails the whole command instead of
 * giving a partial list.
 */
#include "cli/commands/catalogue.hpp"

#include <algorithm>

#include "cli/api/api.hpp"
#include "cli/auth/credentials.hpp"
#include "cli/auth/workspace.hpp"
#include "cli/commands/data_commands.hpp"
#include "cli/output/render.hpp"

namespace brevanta::cli {
namespace {

using support::json::node;

constexpr std::string_view dot = " · ";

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

node catalogueOutput::document() const {
    return node::record(
        {{"schema", Schema}, {"revision", Revision}, {"updated_at", UpdatedAt}, {"kind", Kind}, {"data", node::array(Data)}});
}

// Any kind other than "sports" takes the bookmaker path, and the kind is copied into the document
// as given, so callers must pass one of the two known words.
support::result<renderedCatalogue> renderCatalogue(std::string_view body, std::string_view kind) {
    auto parsed = parseLiveCatalogue(body);
    if (!parsed) return std::unexpected(parsed.error());
    const liveCatalogue& catalogue = *parsed;

    renderedCatalogue out;
    view& v = out.shown;
    v.empty = "No active entries in this revision.";
    v.notes.push_back("Catalogue entries describe the published product. Use account coverage to check access and availability.");
    v.footer.push_back("Catalogue revision " + catalogue.Revision + std::string(dot) + support::utc(catalogue.UpdatedAt));
    out.output.Revision = catalogue.Revision;
    out.output.UpdatedAt = support::utc(catalogue.UpdatedAt);
    out.output.Kind = std::string(kind);

    if (kind == "sports") {
        v.title = "Live catalogue · Sports";
        v.columns = {{.name = "Sport"}, {.name = "Sport ID"}, {.name = "Status"}};
        for (const catalogueSport& sport : catalogue.Document.Sports) {
            // The filter runs before the name check: an inactive or unsupported sport without a
            // name is skipped, while an active, supported one without a name is an error.
            if (!sport.Active || !supportedSport(sport.ID)) continue;
            if (sport.Name.empty()) return support::failure(std::string(unnamedSportMessage));
            // Row and record are added together, which keeps the table and the document equal in
            // count and order.
            v.rows.push_back({sport.Name, sport.ID, sport.Status});
            out.output.Data.push_back(sportRecord(sport));
        }
        return out;
    }

    v.title = "Live catalogue · Bookmakers";
    v.columns = {{.name = "Bookmaker"}, {.name = "Catalogue ID"}, {.name = "Region"}, {.name = "Website slug", .wide = true}};
    for (const catalogueBook& book : catalogue.Document.Bookmakers) {
        if (!book.Active) continue;
        // The table shows the text that catalogueID returns, while the document keeps the received
        // form; an ID it cannot read is an error.
        const auto id = catalogueID(book.ID);
        if (!id || book.Name.empty()) return support::failure(std::string(invalidBookmakerMessage));
        v.rows.push_back({book.Name, *id, book.Region, book.Collector});
        out.output.Data.push_back(bookRecord(book));
    }
    return out;
}

commandNode catalogueCommand(commandNode parent, app& a) {
    commandNode group = parent.group("catalogue", "Read the live public product catalogue");
    // Each handler runs long after this loop, so it copies kind; the view stays valid because it
    // points at a string literal.
    for (const std::string_view kind : {std::string_view("sports"), std::string_view("bookmakers")}) {
        group.command(kind, "List published " + std::string(kind), [&a, kind](const invocation& call) -> support::status {
            // The catalogue is public, but these commands serve signed-in workspaces only.
            if (auto required = requireWorkspace(a, call.ctx()); !required) return required;
            // The request gets an empty credential: requireWorkspace only decides whether the
            // command may go on, and its result is not passed along.
            auto response = get(a, call.ctx(), cataloguePath, {}, requestCredential{});
            if (!response) return std::unexpected(response.error());
            auto rendered = renderCatalogue(response->text(), kind);
            if (!rendered) return std::unexpected(rendered.error());
            return render(a, rendered->output.document(), rendered->shown);
        });
    }
    return group;
}

}  // namespace brevanta::cli
