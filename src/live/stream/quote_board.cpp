/*
 * Keeps the current quotes of one fixture and turns each accepted frame into a full list of odds
 * rows. apply builds a working map beside the committed one, from nothing for a replacement or
 * from a copy for a delta, and commits it with the new position once every check has passed.
 * convert checks a quote against the subscription and packs its texts into one buffer. Maps share
 * immutable quotes, so earlier updates stay valid while the board moves on.
 */
#include "live/stream/quote_board.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <optional>

namespace brevanta::live {
namespace {

constexpr std::string_view outsideSubscription = "WebSocket response was outside the selected subscription.";
constexpr std::string_view incompleteReplacement = "WebSocket replacement was incomplete.";
constexpr std::string_view repeatedQuote = "WebSocket replacement repeated a quote.";
constexpr std::string_view deltaWithoutSnapshot = "WebSocket delta arrived without a complete snapshot.";
constexpr std::string_view positionsOutOfOrder = "WebSocket transaction positions were out of order.";
constexpr std::string_view removalWithoutKey = "WebSocket removal lacked a quote identity.";
constexpr std::string_view foreignQuote = "WebSocket quote did not match the selected source identity.";
constexpr std::string_view boardOverflow = "WebSocket board exceeded its bounded scope.";
constexpr std::string_view unexpectedFrame = "Unexpected WebSocket quote frame.";

constexpr std::string_view quarterPoints = "quarter_points";
constexpr std::int64_t longestFreshness = 86400;

support::error boardError(std::string_view message) { return support::newError(std::string(message)); }

// The whole text must be an unsigned decimal that fits 64 bits: "12" gives 12, while "", "-1",
// "12a" and an overflowing number give nullopt.
std::optional<std::uint64_t> parsePosition(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The row of one quote, with every text it shows copied into the quote itself.
support::result<std::shared_ptr<const boardQuote>> convert(const streamQuote& q, const foundStream& stream,
                                                           const cli::fixtureRow& fixture) {
    const observationKey& key = q.Delivery.Observation.Key;
    // One quote that fails this check makes apply refuse the whole frame.
    if (q.QuoteKey.empty() || q.FixtureID != stream.FixtureID || key.SourceID != stream.SourceID ||
        key.SourceFixtureID != stream.SourceFixtureID || q.Market.ID.empty() || q.Outcome.ID.empty() || q.Status.empty()) {
        return std::unexpected(boardError(foreignQuote));
    }

    std::string side(key.Side);
    // Depth 1 and below show the bare side; a side "back" at depth 3 becomes "back L3".
    if (key.Depth > 1) side += " L" + std::to_string(key.Depth);
    const std::string line = q.Market.LineQuarters ? std::to_string(*q.Market.LineQuarters) : std::string();
    const std::string_view selection = q.Outcome.Name.empty() ? q.Outcome.Code : q.Outcome.Name;

    // The row's views will point into this object's own text, so it is shared by pointer; a plain
    // copy of the struct would still view the first one's buffer.
    auto quote = std::make_shared<boardQuote>();
    cli::oddsRow& row = quote->row;
    // Each text and the field that shows it; the copies go into one buffer.
    const std::array<std::pair<std::string_view, std::string_view*>, 16> texts{{
        {q.QuoteKey, &quote->key},
        {fixture.Bookmaker, &row.Bookmaker},
        {fixture.Sport, &row.Sport},
        {fixture.ID, &row.FixtureID},
        {fixture.Ref, &row.FixtureRef},
        {key.SourceID, &row.SourceID},
        {q.Market.ID, &row.MarketID},
        {q.Market.Name, &row.Market},
        {q.Market.Period, &row.Period},
        {q.Outcome.ID, &row.SelectionID},
        {selection, &row.Selection},
        {line, &row.Line},
        {side, &row.Side},
        {q.Status, &row.State},
        {q.Phase, &row.Phase},
        {q.Delivery.Observation.NativeUnit, &row.Unit},
    }};
    const std::string_view value = q.Delivery.Observation.NativeValue;
    // The total is reserved before the first append, value included. Without that, a later append
    // could move the buffer and leave the views already handed out dangling. A text added to the
    // row must therefore be counted here too.
    std::size_t size = value.size();
    for (const auto& [text, field] : texts) size += text.size();
    quote->text.reserve(size);
    std::size_t at = 0;
    const auto place = [&quote, &at](std::string_view text, std::string_view& field) {
        quote->text.append(text);
        // With a key "q1" and then a bookmaker "Abc", the views cover offsets 0 to 1 and 2 to 4.
        field = std::string_view(quote->text).substr(at, text.size());
        at += text.size();
    };
    for (const auto& [text, field] : texts) place(text, *field);
    place(value, row.Value);

    if (q.Market.LineQuarters) row.LineUnit = quarterPoints;
    row.Evidence.ConfirmedAt = q.Delivery.ConfirmedAt;
    row.Evidence.ReceivedAt = q.Delivery.Observation.SeenAt;
    // The deadline is set for scheduled quotes with a limit from 1 to 86400 seconds, and never
    // lies past the start. Confirmed at 12:00:00 with a limit of 30 and a start at 12:00:20, the
    // row is fresh until 12:00:20.
    if (q.Phase == "scheduled" && fixture.StartsAt && q.Delivery.ConfirmedAt && q.Freshness >= 1 &&
        q.Freshness <= longestFreshness) {
        row.FreshUntil = std::min(*q.Delivery.ConfirmedAt + std::chrono::seconds(q.Freshness), *fixture.StartsAt);
    }
    return quote;
}

}  // namespace

support::result<oddsUpdate> streamBoard::apply(const foundStream& stream, const streamFrame& frame,
                                               const cli::fixtureRow& fixture) {
    // The missing list must be present, though it may be empty.
    if (frame.ID != "brevanta-cli" || canonicalStreamNamespace(frame.Namespace) != stream.Namespace || !frame.Missing) {
        return std::unexpected(boardError(outsideSubscription));
    }
    const std::size_t missing = frame.Missing->size();

    std::shared_ptr<quoteMap> working;
    // A replacement carries no position and leaves this one as it was: after a delta at 7, the
    // next delta must start at 8 or higher even if a snapshot came between.
    std::uint64_t last = position;
    if (frame.Type == "snapshot" || frame.Type == "state") {
        // Missing entries count towards the limit, so 1990 quotes with 11 missing are refused
        // before any quote is converted.
        if (!frame.Replace || !frame.Data || frame.Data->size() + missing > boardLimit) {
            return std::unexpected(boardError(incompleteReplacement));
        }
        working = std::make_shared<quoteMap>();
        for (const auto& q : *frame.Data) {
            if (working->contains(q.QuoteKey)) return std::unexpected(boardError(repeatedQuote));
            auto quote = convert(q, stream, fixture);
            if (!quote) return std::unexpected(quote.error());
            // The map key has to view the quote's own heap text, not the frame's, which may be
            // released after this call. Moving the pointer does not move that text.
            const std::string_view key = (*quote)->key;
            working->emplace(key, std::move(*quote));
        }
    } else if (frame.Type == "delta") {
        if (!quotes || frame.Replace || !frame.Changes) return std::unexpected(boardError(deltaWithoutSnapshot));
        // This copies keys and pointers, not quotes, so unchanged quotes are shared with the
        // committed map.
        working = std::make_shared<quoteMap>(*quotes);
        for (const auto& change : *frame.Changes) {
            const auto at = parsePosition(change.Position);
            // Positions must rise strictly but may skip: after 5, the positions 7 and 9 pass,
            // while 7 and 7 fail.
            if (!at || *at <= last || change.EventID.empty()) return std::unexpected(boardError(positionsOutOfOrder));
            for (const auto& q : change.Upserts) {
                auto quote = convert(q, stream, fixture);
                if (!quote) return std::unexpected(quote.error());
                // The key must view the new quote's own text, so the entry is replaced whole.
                working->erase((*quote)->key);
                const std::string_view key = (*quote)->key;
                working->emplace(key, std::move(*quote));
            }
            // Removals run after the upserts of the same transaction, so a key in both ends up
            // absent. Removing a key that is not on the board does nothing.
            for (const auto& removal : change.Removes) {
                if (removal.QuoteKey.empty()) return std::unexpected(boardError(removalWithoutKey));
                working->erase(removal.QuoteKey);
            }
            last = *at;
        }
    } else {
        return std::unexpected(boardError(unexpectedFrame));
    }
    // A delta may pass the limit midway; what counts is its final size plus the missing entries.
    if (working->size() + missing > boardLimit) return std::unexpected(boardError(boardOverflow));

    quotes = working;
    position = last;

    oddsUpdate update;
    update.rows.reserve(working->size());
    for (const auto& [key, quote] : *working) update.rows.push_back(quote->row);
    update.missing = *frame.Missing;
    update.more = false;
    update.state = odds_state::websocket;
    update.remaining = 0;
    // The rows hold views into the quotes, so the update takes shared ownership of the map that
    // keeps them alive.
    update.text = std::move(working);
    return update;
}

}  // namespace brevanta::live
