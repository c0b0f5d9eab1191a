// The messages of the odds stream: every frame the service sends and the quotes it
// carries, decoded under the JSON reading rules (names without regard to case,
// unknown members ignored, a member of the wrong type fails the whole frame).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/api/records.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "support/time.hpp"

namespace brevanta::live {

struct quoteMarket {
    std::string_view ID;  // number text
    std::string_view Name;
    std::string_view Period;
    std::optional<std::int32_t> LineQuarters;  // the line in quarter points
};

struct quoteOutcome {
    std::string_view ID;  // number text
    std::string_view Name;
    std::string_view Code;
};

// Where a price was observed.
struct observationKey {
    std::string_view SourceID;  // number text
    std::string_view SourceFixtureID;
    std::string_view Side;
    std::int64_t Depth = 0;
};

struct quoteObservation {
    std::optional<support::timestamp> SeenAt;  // "seen_ts"
    observationKey Key;
    std::string_view NativeValue;  // "value"."native_value"
    std::string_view NativeUnit;   // "value"."native_unit"
};

// "delivery"."price".
struct quotePrice {
    std::optional<support::timestamp> ConfirmedAt;  // "confirmed_ts"
    quoteObservation Observation;
};

struct streamQuote {
    std::string_view QuoteKey;
    std::string_view FixtureID;  // number text
    std::string_view Status;
    std::string_view Phase;      // "fixture_phase"
    std::int64_t Freshness = 0;  // "freshness_limit_seconds"
    quoteMarket Market;
    quoteOutcome Outcome;
    quotePrice Delivery;
};

struct quoteRemoval {
    std::string_view QuoteKey;
};

// One transaction of a delta.
struct streamChange {
    std::string_view EventID;
    std::string_view Position;  // an unsigned 64-bit decimal number, as text
    std::vector<streamQuote> Upserts;
    std::vector<quoteRemoval> Removes;
};

struct streamFrame {
    std::string_view Type;
    std::string_view Sequence;  // "delivery_seq"
    std::string_view ID;
    std::string_view Namespace;
    bool Replace = false;
    std::optional<std::vector<streamQuote>> Data;
    std::optional<std::vector<cli::missingEntry>> Missing;
    std::string_view Code;
    std::string_view Detail;
    std::optional<std::vector<streamChange>> Changes;
    // What the views above borrow: the message and the strings unescaped from it.
    std::shared_ptr<const cli::recordText> text;
};

// The frame one message holds; fails when it is no JSON object or a member has the
// wrong type.
support::result<streamFrame> decodeFrame(std::shared_ptr<const support::json::paddedText> message);

}  // namespace brevanta::live
