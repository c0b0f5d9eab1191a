// The service's public product catalogue: which sports and bookmakers the product
// covers, as one revisioned document. The `catalogue` commands show its active
// entries; the live directory shares the parser and the bookmaker-ID rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/app.hpp"
#include "cli/command_tree.hpp"
#include "cli/view.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "support/time.hpp"

namespace brevanta::cli {

inline constexpr std::string_view cataloguePath = "/catalogue/v1";
inline constexpr std::string_view catalogueSchema = "brevanta-catalogue.v1";
inline constexpr std::string_view invalidRevisionMessage = "the live catalogue returned an invalid revision";
inline constexpr std::string_view unnamedSportMessage = "the live catalogue returned an unnamed sport";
inline constexpr std::string_view invalidBookmakerMessage = "the live catalogue returned an invalid bookmaker";

struct catalogueSport {
    std::string ID;
    std::string Name;
    std::string Status;
    bool Active = false;
};

struct catalogueBook {
    std::string ID;  // raw JSON: a number or a string, as received; see catalogueID
    std::string Name;
    std::string Collector;  // the bookmaker's website slug
    std::string Region;
    bool Active = false;
};

struct catalogueDocument {
    std::string Schema;
    std::vector<catalogueSport> Sports;
    std::vector<catalogueBook> Bookmakers;
};

struct liveCatalogue {
    std::string Revision;
    std::optional<support::timestamp> UpdatedAt;
    catalogueDocument Document;
};

// The document, accepted only with the known schema, a revision, an update time and
// both lists present (empty ones are fine).
support::result<liveCatalogue> parseLiveCatalogue(std::string_view body);

// A positive decimal number without leading zeros, or a non-empty JSON string; the
// ID text, or nothing for anything else.
std::optional<std::string> catalogueID(std::string_view raw);

// The JSON document of the catalogue commands: schema, revision, updated_at, kind
// and the shown entries as received.
struct catalogueOutput {
    std::string Schema = "brevanta.cli.catalogue.v1";
    std::string Revision;
    std::string UpdatedAt;  // RFC 3339
    std::string Kind;
    std::vector<support::json::node> Data;

    support::json::node document() const;
};

struct renderedCatalogue {
    view shown;
    catalogueOutput output;
};

// The view and the output of one kind ("sports", otherwise bookmakers).
support::result<renderedCatalogue> renderCatalogue(std::string_view body, std::string_view kind);

// The "catalogue" group with its two commands.
commandNode catalogueCommand(commandNode parent, app& a);

}  // namespace brevanta::cli
