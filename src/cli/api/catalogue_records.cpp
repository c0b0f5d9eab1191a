/*
 * Decodes the catalogue body into a liveCatalogue and turns a bookmaker's raw ID into text. The
 * record decoders fill a staging record first, and its contents are moved into the result once the
 * revision, update time, schema and both lists have passed. A failure at whatever step gives the
 * same invalid-revision message.
 */
#include "cli/api/catalogue_records.hpp"

#include <algorithm>

#include "support/json.hpp"

namespace brevanta::cli {
namespace {

using support::json::kind;
using support::json::objectReader;
using support::json::value;

// A null entry reads as an empty one: inactive, so it is skipped like any other.
support::status decodeSport(value v, catalogueSport& out) {
    if (v.isNull()) return {};
    return objectReader(v)
        .text("id", out.ID)
        .text("name", out.Name)
        .text("status", out.Status)
        .boolean("active", out.Active)
        .finish();
}

// The ID is kept as raw JSON and isn't judged here; catalogueID decides later whether it can be
// used.
support::status decodeBook(value v, catalogueBook& out) {
    if (v.isNull()) return {};
    return objectReader(v)
        .raw("id", out.ID)
        .text("name", out.Name)
        .text("collectorId", out.Collector)
        .text("region", out.Region)
        .boolean("active", out.Active)
        .finish();
}

// The lists are optional so that an absent one, which is refused, can be told from an empty one,
// which is fine.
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

// Rejects "0", "007", "-5" and "1.5". The text is not converted to an integer, so a long ID can't
// overflow.
bool positiveDecimal(std::string_view text) noexcept {
    return !text.empty() && text.front() >= '1' && text.front() <= '9' &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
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
    // The order matters: `!lists` has to be tested before the members behind it are read.
    if (!decoded || out.Revision.empty() || !out.UpdatedAt || !lists || lists->Schema != catalogueSchema || !lists->Sports ||
        !lists->Bookmakers) {
        return invalidRevision();
    }
    out.Document.Schema = std::move(lists->Schema);
    out.Document.Sports = std::move(*lists->Sports);
    out.Document.Bookmakers = std::move(*lists->Bookmakers);
    return out;
}

std::optional<std::string> catalogueID(std::string_view raw) {
    while (!raw.empty() && isBlank(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && isBlank(raw.back())) raw.remove_suffix(1);
    // A bare number is returned as its digits, so " 42 " gives "42".
    if (positiveDecimal(raw)) return std::string(raw);
    if (raw.empty() || raw.front() != '"') return std::nullopt;
    // Parsing checks the whole string literal and takes the quotes off: "bk7" in quotes gives bk7,
    // while an empty pair of quotes gives nothing.
    const auto doc = support::json::document::parse(raw);
    if (!doc || doc->root().type() != kind::string || doc->root().string().empty()) return std::nullopt;
    return std::string(doc->root().string());
}

}  // namespace brevanta::cli
