// The fixed facts of the sandbox's world: the sports and bookmakers of the catalogue,
// each bookmaker's feed (source ID, stream namespace) and which sports it carries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brevanta::sandbox {

struct sportInfo {
    std::string_view id;
    std::string_view name;
    std::string_view status;  // as the catalogue shows it
    bool active = false;
    bool supported = false;  // one of the seven sports the program knows
    std::int64_t canonicalID = 0;
};

// How a bookmaker's feed for one sport behaves.
enum class feedCondition : std::uint8_t {
    healthy,
    timedOut,     // stopped confirming a few minutes before the sandbox started
    unverified,   // prices come without a freshness promise
    silent,       // the source does not answer the service in time: fixtures, but no prices
    unconfirmed,  // the service could not verify the source; its prices still come
    partial,      // some of the source's markets are missing, and the service says no more
};

struct bookSport {
    std::string_view sport;
    feedCondition condition = feedCondition::healthy;
};

struct bookmakerInfo {
    std::string_view id;           // as data rows carry it: "4"
    std::string_view catalogueID;  // the catalogue's JSON text for it: "\"pinnacle\"", "2", "\"21\""
    std::string_view name;
    std::string_view region;
    std::string_view collector;  // website slug
    bool active = false;         // listed as active by the catalogue
    bool exchange = false;       // prices contracts in USD with bid/ask depth
    std::string_view sourceID;   // number text; one is wider than 64 bits
    std::string_view sourceRegion;
    std::string_view streamNamespace;  // as the service names it, not canonical
    std::string_view idPrefix;         // how its own fixture IDs begin
    std::span<const bookSport> sports;
};

// Catalogue order; the catalogue also lists sports the program does not support.
std::span<const sportInfo> allSports();
// A supported sport by ID.
const sportInfo* findSupportedSport(std::string_view id);

std::span<const bookmakerInfo> allBookmakers();
// By the ID rows carry, or by a catalogue alias ("pinnacle" is "4").
const bookmakerInfo* findBookmaker(std::string_view idOrAlias);
// The bookmaker's feed for the sport, when it carries it.
std::optional<feedCondition> feedFor(const bookmakerInfo& book, std::string_view sport);

}  // namespace brevanta::sandbox
