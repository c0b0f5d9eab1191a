// One fixture's odds kept live over the service's WebSocket: find the fixture's
// stream, open it, check the greeting, subscribe, then apply every quote frame to a
// board and hand the whole board to the caller. It never reconnects: every
// irregularity ends the session with a sentence that tells the user to start again.
#pragma once

#include <chrono>
#include <functional>

#include "cli/api/account_records.hpp"
#include "cli/api/records.hpp"
#include "cli/app/app.hpp"
#include "live/reads/fixture_odds.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace brevanta::live {

inline constexpr std::string_view streamPath = "/v1/ws";
inline constexpr std::string_view streamSubprotocol = "brevanta.v1";
inline constexpr std::size_t streamMessageLimit = 2097152;  // 2 MiB
// How long a live board may go without any frame.
inline constexpr std::chrono::seconds liveSilenceLimit{45};

// Takes each applied update; false stops the session.
using oddsEmit = std::function<bool(oddsUpdate)>;

// Runs until the session ends. Stopped by the caller (emit returned false, or the
// context ended), it returns the context's own error, none while the context is live;
// otherwise the error that ended it. `silence` is the wait for a frame once the board
// holds quotes (tests shorten it); before that the request time-out applies.
support::status streamFixture(const cli::app& a, const support::contextRef& ctx, const oddsEmit& emit,
                              const cli::fixtureRow& fixture, const cli::accessRecord& grants,
                              std::chrono::steady_clock::duration silence = liveSilenceLimit);

}  // namespace brevanta::live
