// The in-memory picture of one fixture's streamed odds: replacement frames set it
// whole, deltas apply ordered transactions, and every accepted frame yields the whole
// board as ordinary odds rows. A frame is applied entirely or not at all, nothing
// outside the subscription gets on, and the board holds at most 2000 entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "cli/api/records.hpp"
#include "live/reads/fixture_odds.hpp"
#include "live/reads/stream_discovery.hpp"
#include "live/stream/stream_frame.hpp"
#include "support/error.hpp"

namespace brevanta::live {

inline constexpr std::size_t boardLimit = 2000;

// One quote on the board: its row, whose texts (and the key) lie in `text`.
struct boardQuote {
    std::string text;
    std::string_view key;
    cli::oddsRow row;
};

// Quote key to quote, in ascending byte order of key; the keys lie in the quotes.
using quoteMap = std::map<std::string_view, std::shared_ptr<const boardQuote>, std::less<>>;

struct streamBoard {
    // Absent until the first accepted replacement. A committed map is never changed,
    // so the updates handed out may keep it.
    std::shared_ptr<const quoteMap> quotes;
    // Position of the last applied delta transaction.
    std::uint64_t position = 0;

    // Applies the frame of the subscription `stream` for `fixture`. On error the board
    // is left exactly as it was.
    support::result<oddsUpdate> apply(const foundStream& stream, const streamFrame& frame, const cli::fixtureRow& fixture);
};

}  // namespace brevanta::live
