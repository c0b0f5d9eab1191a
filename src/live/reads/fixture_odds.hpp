// Every odds delivery as the live browser receives it, whatever its source (a REST read,
// a timed refresh or the stream's board), and the REST reads of one fixture's odds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/api/records.hpp"
#include "cli/app/app.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace brevanta::live {

namespace odds_state {
inline constexpr std::string_view connecting = "CONNECTING";
inline constexpr std::string_view snapshot = "REST SNAPSHOT";
inline constexpr std::string_view timedRefresh = "TIMED REST REFRESH";
inline constexpr std::string_view refreshComplete = "REFRESH COMPLETE";
inline constexpr std::string_view websocket = "WEBSOCKET";
inline constexpr std::string_view stopped = "STOPPED";
inline constexpr std::string_view unavailable = "UNAVAILABLE";
}  // namespace odds_state

struct oddsUpdate {
    std::vector<cli::oddsRow> rows;
    std::vector<cli::missingEntry> missing;
    // The REST page had a next page: the rows are only its first page.
    bool more = false;
    std::string state;
    // For a timed refresh: reads still to come after this one.
    std::int64_t remaining = 0;
};

}  // namespace brevanta::live
