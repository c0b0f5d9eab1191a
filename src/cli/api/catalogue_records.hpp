// The service's public product catalogue: which sports and bookmakers the product
// covers, as one revisioned document. The `catalogue` commands show its active
// entries; the live directory shares the parser and the bookmaker-ID rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"
#include "support/time.hpp"

namespace brevanta::cli {

inline constexpr std::string_view cataloguePath = "/catalogue/v1";
inline constexpr std::string_view catalogueSchema = "brevanta-catalogue.v1";
inline constexpr std::string_view invalidRevisionMessage = "the live catalogue returned an invalid revision";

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

}  // namespace brevanta::cli
