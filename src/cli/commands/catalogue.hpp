// The `catalogue` commands: the active entries of the live public catalogue as a view
// and as the catalogue document.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/api/catalogue_records.hpp"
#include "cli/app/app.hpp"
#include "cli/commands/command_tree.hpp"
#include "cli/output/view.hpp"
#include "support/error.hpp"
#include "support/json.hpp"

namespace brevanta::cli {

inline constexpr std::string_view unnamedSportMessage = "the live catalogue returned an unnamed sport";
inline constexpr std::string_view invalidBookmakerMessage = "the live catalogue returned an invalid bookmaker";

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
