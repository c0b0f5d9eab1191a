/*
 * Builds the text of one JSON odds page by formatting rows in turn and appending them until the
 * next would pass the byte limit or the row count is reached. Seven rows in ten come from the
 * sportsbook formatter and three from the exchange one. Everything in a row is computed from its
 * index and the caller's clock, so equal arguments give equal bytes. The closing members are fixed
 * text, and their size is counted before a row is accepted.
 */
#include "odds_page.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <array>
#include <string_view>

namespace brevanta::bench {
namespace {

using namespace std::chrono_literals;

// Sportsbook rows index both tables by remainder, so the pairing of market and selection repeats
// every 24 indexes.
constexpr std::array<std::string_view, 8> markets = {
    "Match Result",  "Total Goals",   "Asian Handicap",   "Both Teams To Score",
    "Double Chance", "Correct Score", "First Half Total", "Team Total Goals",
};
// Names go into the JSON as they stand, so they must already be escaped, as the last one is.
// Exchange rows use only the first three.
constexpr std::array<std::string_view, 6> selections = {
    "Arsenal", "Chelsea", "Draw", "Over", "Under", "Atl\\u00e9tico \\\"B\\\" Madrid",
};

// Rounding down to milliseconds limits the seconds to three decimals, as in 18:30:05.250Z.
std::string stamp(std::chrono::system_clock::time_point t) {
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", std::chrono::floor<std::chrono::milliseconds>(t));
}

// A Pinnacle-style sportsbook quote: decimal odds, no sizes or fees.
std::string sportsbookRow(std::size_t i, std::chrono::system_clock::time_point now) {
    const std::string_view market = markets[i % markets.size()];
    const std::string_view selection = selections[i % selections.size()];
    const bool lined = i % 3 != 0;
    // Index 7 gives "2.5" and index 4 gives "4.0"; multiples of 3 have neither line nor unit.
    const std::string line = lined ? fmt::format("{}.{}", i % 5, (i % 2) * 5) : "";
    const bool suspended = i % 29 == 0;
    const bool retained = i % 97 == 0;
    // Every 41st index expired three seconds ago; the others stay fresh for 45 to 74 seconds.
    const auto fresh = i % 41 == 0 ? now - 3s : now + 45s + std::chrono::seconds(i % 30);
    // Arguments fill the braces strictly in order, and doubled braces print as single ones. The
    // digit appended to source_id makes index 6 18446744073709551616, one more than an unsigned
    // 64-bit integer holds.
    return fmt::format(
        R"({{"bookmaker_id":"4","sport":"football","fixture_id":"1601234567","fixture_ref":"fx_4_football_1601234567_k3J9aQ2mZ8",)"
        R"("source_id":1844674407370955161{},"market_id":"pin:1601234567:m{}:ft:{}","market_name":"{}",)"
        R"("selection_id":"pin:1601234567:m{}:s{}","selection_name":"{}","line":"{}","line_unit":"{}",)"
        R"("period":"full_time","unit":"decimal_odds","value":"{}","price_currency":"","side":"back","quote_side":"",)"
        R"("state":"{}","phase":"prematch","available_size":"","size_unit":"","price_after_fees":"","fee_rate":"","fee_model":"",)"
        R"("fresh_until":"{}","evidence":{{"mode":"{}","received_at":"{}","confirmed_at":"{}"}},)"
        R"("original":{{"event_id":1601234567,"line_id":{},"period_number":0,"price":{},"max_risk":2500.0,"alt_line_id":null}},)"
        R"("shared_fixture":{{"id":"sf_9f1c2d3e4b5a","authority_epoch":"2025-03","revision":4}}}})",
        i % 10, i % 211, line, market, i % 211, i, selection, line, lined ? "goals" : "",
        fmt::format("{}.{:03}", 1 + i % 9, (i * 37) % 1000), suspended ? "suspended" : "active", stamp(fresh),
        retained ? "retained_snapshot" : "live_confirmed", stamp(now - 2s - std::chrono::milliseconds(i % 5000)),
        stamp(now - 1s - std::chrono::milliseconds(i % 3000)), 2894561234 + i,
        fmt::format("{}.{:03}", 1 + i % 9, (i * 37) % 1000));
}

// A prediction-exchange quote: prices per contract, sizes, fees and order terms.
std::string exchangeRow(std::size_t i, std::chrono::system_clock::time_point now) {
    const std::string_view selection = selections[i % 3];
    // Every 31st index has an empty value, though its original object still carries bid and ask.
    const bool unpriced = i % 31 == 0;
    // The prices move together: index 7 has value 0.17, 0.18 after fees, a bid of 17 and an ask of
    // 19.
    return fmt::format(
        R"({{"bookmaker_id":"31","sport":"football","fixture_id":"KXEPLGAME-25MAR07ARSCHE","fixture_ref":"fx_31_football_KXEPLGAME-25MAR07ARSCHE",)"
        R"("source_id":9007199254740993{},"market_id":"KXEPLGAME-25MAR07ARSCHE-{}","market_name":"Winner",)"
        R"("selection_id":"KXEPLGAME-25MAR07ARSCHE-{}-{}","selection_name":"{}","line":"","line_unit":"",)"
        R"("period":"full_time","unit":"usd_per_contract","value":"{}","price_currency":"USD","side":"yes","quote_side":"{}",)"
        R"("state":"active","phase":"prematch","available_size":"{}","size_unit":"contracts","price_after_fees":"0.{:02}",)"
        R"("fee_rate":"0.07","fee_model":"per_contract_rounded_up","fresh_until":"{}",)"
        R"("evidence":{{"mode":"stream","received_at":"{}"}},)"
        R"("original":{{"ticker":"KXEPLGAME-25MAR07ARSCHE-{}","terms":{{"min_order_size":"{}","tick_size":"0.01"}},"yes_bid":{},"yes_ask":{}}},)"
        R"("shared_fixture":{{"id":"sf_9f1c2d3e4b5a","authority_epoch":"2025-03","revision":4}}}})",
        i % 10, i % 97, i % 97, i % 3, selection, unpriced ? "" : fmt::format("0.{:02}", 10 + i % 80), i % 2 == 0 ? "bid" : "ask",
        100 + (i * 13) % 5000, 11 + i % 80, stamp(now + 30s), stamp(now - std::chrono::milliseconds(500 + i % 9000)), i % 97,
        1 + i % 5, 10 + i % 80, 12 + i % 80);
}

}  // namespace

std::string oddsPageBody(std::chrono::system_clock::time_point now, std::size_t maxBytes, std::size_t maxRows) {
    // Made before the rows because the size check in the loop needs its length.
    const std::string tail =
        R"(],"missing":[{"bookmaker_id":"12","sport":"football","reason":"not_entitled","detail":"Upgrade to read this bookmaker"}],)"
        R"("meta":{"next_cursor":"eyJvZmZzZXQiOjEwMDAwfQ","bookmakers":[{"bookmaker_id":"4","sport":"football","status":"ok","fixtures":1},)"
        R"({"bookmaker_id":"31","sport":"football","status":"ok","fixtures":1}]}})";
    std::string body = R"({"data":[)";
    body.reserve(maxBytes);
    for (std::size_t i = 0; i < maxRows; ++i) {
        const std::string row = i % 10 < 7 ? sportsbookRow(i, now) : exchangeRow(i, now);
        // The 1 stands for the comma and is counted for the first row too, which has none. The
        // loop stops at the first row that does not fit; with no rows at all the page is still
        // valid JSON.
        if (body.size() + row.size() + 1 + tail.size() > maxBytes) break;
        if (i > 0) body += ',';
        body += row;
    }
    body += tail;
    return body;
}

}  // namespace brevanta::bench
