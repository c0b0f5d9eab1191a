/*
 * Holds the sandbox's sports and bookmakers as fixed tables and answers lookups by scanning them
 * in order. Each bookmaker row views one of the sport arrays above it, so feedFor goes from the
 * row to its array without another lookup. The functions hand out spans and pointers into these
 * tables, which live as long as the program, so callers free nothing and may keep what they get.
 */
#include "service/reference_data.hpp"

#include <algorithm>
#include <array>

namespace brevanta::sandbox {
namespace {

// The two flags are independent: golf is active in the catalogue but not supported, so allSports
// lists it while findSupportedSport("golf") gives null.
constexpr std::array sports{
    sportInfo{"football", "Football", "in_season", true, true, 1},
    sportInfo{"basketball", "Basketball", "in_season", true, true, 2},
    sportInfo{"tennis", "Tennis", "in_season", true, true, 3},
    sportInfo{"cricket", "Cricket", "in_season", true, true, 4},
    sportInfo{"ufc", "UFC", "event_weeks", true, true, 5},
    sportInfo{"formula-1", "Formula 1", "race_weekends", true, true, 6},
    sportInfo{"horse-racing", "Horse Racing", "in_season", true, true, 7},
    // Published by the catalogue, unknown to the program.
    sportInfo{"golf", "Golf", "in_season", true, false, 8},
    sportInfo{"darts", "Darts", "off_season", false, false, 9},
    sportInfo{"esports", "", "withdrawn", false, false, 10},
};

using feed = feedCondition;

// An entry without a condition is healthy by the default in bookSport. These arrays need static
// storage because the bookmaker rows only view them.
constexpr std::array exchangeSports{bookSport{"football"}, bookSport{"basketball"}, bookSport{"ufc"},
                                    bookSport{"formula-1", feed::partial}};
constexpr std::array pinnacleSports{bookSport{"football"}, bookSport{"basketball"}, bookSport{"tennis"},
                                    bookSport{"cricket"},  bookSport{"ufc"},        bookSport{"formula-1"}};
constexpr std::array northgateSports{bookSport{"football"}, bookSport{"horse-racing"}, bookSport{"cricket"},
                                     bookSport{"tennis", feed::unconfirmed}};
constexpr std::array meridianSports{bookSport{"football"}, bookSport{"basketball"}, bookSport{"tennis"}};
constexpr std::array copperlineSports{bookSport{"cricket", feed::timedOut}, bookSport{"horse-racing"}, bookSport{"football"}};
constexpr std::array harborSports{bookSport{"football"}, bookSport{"basketball", feed::silent}, bookSport{"ufc"}};
constexpr std::array vantageSports{bookSport{"tennis", feed::unverified}, bookSport{"football"}};
// With this array feedFor finds nothing for every sport.
constexpr std::array<bookSport, 0> noSports{};

// The catalogue ID keeps its JSON quotes, so "\"12\"" is a JSON string and "2" a JSON number;
// lookups compare the plain ID in the first column instead. Source IDs stay text because the last
// row's 21 digits exceed the largest 64-bit value, which has 20.
const std::array bookmakers{
    bookmakerInfo{"2", "2", "Tradewell Exchange", "us", "tradewell", true, true, "1002", "us-east", "brevanta_live", "TWX-",
                  exchangeSports},
    bookmakerInfo{"4", "\"pinnacle\"", "Pinnacle", "global", "pinnacle", true, false, "1004", "eu-west", "velmor_pinnacle", "",
                  pinnacleSports},
    bookmakerInfo{"7", "7", "Northgate Bet", "uk", "northgatebet", true, false, "1007", "eu-west", "kambi", "NG-",
                  northgateSports},
    bookmakerInfo{"12", "\"12\"", "Meridian Sports", "eu", "meridiansports", true, false, "1012", "eu-central",
                  "brevanta_regional", "MRD", meridianSports},
    bookmakerInfo{"17", "17", "Copperline", "au", "copperline", true, false, "1017", "ap-southeast", "regional",
                  "CPL:", copperlineSports},
    bookmakerInfo{"21", "\"21\"", "Harbor Odds", "us", "harborodds", true, false, "1021", "us-west", "pilot", "ho_",
                  harborSports},
    bookmakerInfo{"33", "33", "Lakeside Bets", "ca", "lakesidebets", false, false, "1033", "us-east", "brevanta_live", "LB",
                  noSports},
    bookmakerInfo{"40", "40", "Vantage Play", "eu", "vantageplay", true, false, "184467440737095516161", "eu-north",
                  "brevanta_live", "vp-", vantageSports},
};

}  // namespace

std::span<const sportInfo> allSports() { return sports; }

const sportInfo* findSupportedSport(std::string_view id) {
    const auto* found = std::find_if(sports.begin(), sports.end(), [&](const sportInfo& s) { return s.id == id; });
    // The end check comes first because the end iterator must not be dereferenced. Unknown and
    // unsupported sports give the same null.
    return found != sports.end() && found->supported ? found : nullptr;
}

std::span<const bookmakerInfo> allBookmakers() { return bookmakers; }

const bookmakerInfo* findBookmaker(std::string_view idOrAlias) {
    // The alias is turned into the row ID before the scan, since the scan compares IDs only.
    const std::string_view id = idOrAlias == "pinnacle" ? std::string_view("4") : idOrAlias;
    const auto* found = std::find_if(bookmakers.begin(), bookmakers.end(), [&](const bookmakerInfo& b) { return b.id == id; });
    return found != bookmakers.end() ? found : nullptr;
}

// Nothing means the bookmaker does not carry the sport, which differs from a carried sport in bad
// condition: for bookmaker "7", "tennis" gives unconfirmed and "basketball" gives nothing.
std::optional<feedCondition> feedFor(const bookmakerInfo& book, std::string_view sport) {
    for (const auto& s : book.sports) {
        if (s.sport == sport) return s.condition;
    }
    return std::nullopt;
}

}  // namespace brevanta::sandbox
