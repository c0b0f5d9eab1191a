// The record in which every odds delivery reaches the live browser, whatever brought
// it (a REST read, a timed refresh, the WebSocket stream), and the states it names.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "cli/records.hpp"

namespace brevanta::live {

// Where the rows come from, or what the watch is doing.
inline constexpr std::string_view connectingState = "CONNECTING";
inline constexpr std::string_view restSnapshotState = "REST SNAPSHOT";
inline constexpr std::string_view timedRefreshState = "TIMED REST REFRESH";
inline constexpr std::string_view refreshCompleteState = "REFRESH COMPLETE";
inline constexpr std::string_view webSocketState = "WEBSOCKET";
inline constexpr std::string_view stoppedState = "STOPPED";
inline constexpr std::string_view unavailableState = "UNAVAILABLE";

struct oddsUpdate {
    // A REST page's rows in the order the API sent them; for the stream, the whole board.
    std::vector<cli::oddsRow> rows;
    std::vector<cli::missingEntry> missing;
    // The REST page had a next cursor: the rows are only its first page.
    bool more = false;
    std::string_view state;
    // Reads of a timed refresh still to come after this one; 0 in every other state.
    std::int64_t remaining = 0;
    // Keeps alive the text the rows borrow (a page's body, a board's quotes).
    std::shared_ptr<const void> text;
};

}  // namespace brevanta::live
