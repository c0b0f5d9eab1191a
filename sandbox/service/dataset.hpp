// The sandbox's fixtures and odds: a few days of events from the moment it starts,
// offered by several bookmakers, with prices computed for the time of each read so
// that they move, get confirmed and expire like a live feed's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/clock.hpp"
#include "service/reference_data.hpp"
#include "support/json.hpp"

namespace brevanta::sandbox {

struct participant {
    std::string name;
    std::string role;
};

// The service's link of one real-world event across bookmakers.
struct sharedLink {
    std::string id;
    std::string epoch;
    std::int64_t revision = 0;
};

struct sourceBinding {
    std::string sourceID;  // number text
    std::string sourceFixtureID;
    std::string state;
};

struct sportEvent {
    const sportInfo* sport = nullptr;
    std::int64_t canonicalID = 0;
    timestamp startsAt;
    std::chrono::minutes length{0};  // how long after its start it stays current
    std::string competition;
    std::vector<participant> participants;  // empty for races
    std::vector<std::string> runners;       // the field of a race
    std::string label;                      // a race's title
    bool postponed = false;
    std::optional<sharedLink> link;
    std::uint64_t seed = 0;
};

struct fixtureRecord {
    std::size_t event = 0;  // index into events()
    const bookmakerInfo* book = nullptr;
    std::string id;   // the bookmaker's own fixture ID
    std::string ref;  // "c1_…"
    std::optional<sharedLink> link;
    // The source's own record of the event, as the service passes it on.
    support::json::node original;
    std::vector<participant> participants;  // as this source spells them
    std::vector<sourceBinding> bindings;
    // Harbor Odds answers a lookup of one of its UFC fights' odds with rows filed under
    // Pinnacle's fixture of the fight: the index into fixtures() of the fixture they name.
    std::optional<std::size_t> lookupFiledUnder;
};

// Where an exchange's contract quote stands in its market's book.
struct bookPlace {
    std::string contract;  // "yes" or "no"
    std::string side;      // "bid" or "ask"
    int depth = 0;         // 0 for the best price
};

// One price of one selection at one moment.
struct quote {
    std::string marketID;
    std::string market;
    std::string selectionID;
    std::string selection;
    std::string line;
    std::string lineUnit;
    std::string period;
    std::string unit;
    std::string value;
    std::string currency;
    std::string side;
    std::string quoteSide;
    std::string state;
    std::string phase;
    std::string available;
    std::string sizeUnit;
    std::string afterFees;
    std::string feeRate;
    std::string feeModel;
    std::optional<timestamp> freshUntil;
    std::string evidenceMode;
    std::optional<timestamp> receivedAt;
    std::optional<timestamp> confirmedAt;
    support::json::node original;
    std::optional<bookPlace> place;  // an exchange's contract quotes only
};

class dataset {
public:
    // The same start time gives the same world.
    static dataset generate(timestamp startedAt);

    timestamp startedAt() const noexcept { return startedAt_; }
    const std::vector<sportEvent>& events() const noexcept { return events_; }
    // Ordered by start time, then bookmaker ID, then reference.
    const std::vector<fixtureRecord>& fixtures() const noexcept { return fixtures_; }
    const sportEvent& eventOf(const fixtureRecord& f) const { return events_[f.event]; }
    const fixtureRecord* byRef(std::string_view ref) const;

    // Listed until its event has been over for a while.
    bool current(const fixtureRecord& f, timestamp now) const;
    // "scheduled", "postponed" or "in_play".
    std::string status(const fixtureRecord& f, timestamp now) const;
    // Every price of the fixture at `now`, markets in a fixed order; none from a silent feed.
    std::vector<quote> quotes(const fixtureRecord& f, timestamp now) const;
    // How many prices quotes() gives for the fixture, without pricing them.
    std::size_t quoteCount(const fixtureRecord& f) const;
    // When the feed of a timed-out source last confirmed anything.
    timestamp feedStoppedAt() const;

private:
    timestamp startedAt_;
    std::vector<sportEvent> events_;
    std::vector<fixtureRecord> fixtures_;
};

}  // namespace brevanta::sandbox
