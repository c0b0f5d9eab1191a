/*
 * Builds a made-up sports book: a fixed schedule of events, the fixtures under which bookmakers
 * list them, and the quotes each fixture shows at a given moment. Generation turns the sport plans
 * into events first, then gives each event's carriers a fixture, then sorts the fixtures and links
 * some of them by their sorted position. Quotes are not stored: they are recomputed on request
 * from hashes of the event and bookmaker plus the time asked for, so the same moment gives the
 * same prices. Names come from one sequential random source with a fixed seed, while identifiers,
 * links and prices come from hashes, so the start time moves the schedule without changing who
 * plays.
 */
#include "service/dataset.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>

namespace brevanta::sandbox {
namespace {

using namespace std::chrono;
namespace json = support::json;

// splitmix64's finaliser: every input bit reaches every output bit.
constexpr std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}
// The order of the arguments matters, since only `b` is mixed before the two are joined; swapping
// them gives a different value.
constexpr std::uint64_t combine(std::uint64_t a, std::uint64_t b) { return mix(a ^ mix(b)); }
// FNV-1a over the bytes. The cast to unsigned char keeps bytes above 127 from being sign-extended,
// which would make the hash depend on the platform's char type.
std::uint64_t hashText(std::string_view text) {
    std::uint64_t h = 14695981039346656037ULL;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return h;
}
// A number in [0, 1) drawn from `h`.
double fraction(std::uint64_t h) { return static_cast<double>(mix(h) >> 11) / 9007199254740992.0; }

// A counter run through `mix`, so the n-th draw depends only on the seed and n. One instance
// serves all events in turn: an extra draw anywhere changes the names picked for every event after
// it.
class randomSource {
public:
    explicit randomSource(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() { return mix(state_++); }
    // `n` must not be zero, as it is the divisor.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    double between(double low, double high) { return low + (high - low) * fraction(next()); }

private:
    std::uint64_t state_;
};

// The name tables feed `pick`, whose number of draws depends on the table size. Adding or removing
// a name therefore changes the line-ups of later events in other sports too.
constexpr std::array footballClubs{
    "Riverside FC",        "Northbridge United", "Kingsport Athletic", "Ashford Rovers",  "Eastvale Town",    "Harrowgate City",
    "Millbrook Wanderers", "Stonehaven Albion",  "Westmere FC",        "Oakridge United", "Brightwater City", "Fenwick Rangers",
    "Lowmoor Athletic",    "Castleford Harbour", "Redcliffe Town",     "Pinegrove FC",
};
constexpr std::array basketballTeams{
    "Metro Comets",     "Bay City Hawks", "Summit Peaks",     "Harbor Kings",  "Desert Suns",
    "Lakeshore Wolves", "Capital Flyers", "Ironworks Titans", "Prairie Storm", "Coastline Mariners",
};
// The order carries meaning: `makeEvent` splits this table after the twelfth name to form the two
// draws.
constexpr std::array tennisPlayers{
    "Andras Varga",    "Luc Moreau",    "Kenji Tanaka",  "Daniel Okafor", "Mikael Lindqvist", "Rafael Castillo",
    "Jan Novak",       "Sergei Petrov", "Tomas Brennan", "Enzo Rossi",    "Hyun-woo Kim",     "Felipe Almeida",
    "Élodie Marchand", "Ana Kovač",     "Mei Lin",       "Sofia Reyes",
};
constexpr std::array cricketTeams{
    "Northern Strikers", "Southern Blaze", "Eastern Cyclones", "Western Rangers", "Central Stags", "Island Mariners",
};
constexpr std::array fighters{
    "Marco Silveira", "Dmitri Volkov", "Tyrell Banks",   "Kaito Mori",    "Jonas Berg",  "Abdul Rahimov",
    "Caleb Ortiz",    "Nikolai Orlov", "Grant Whitaker", "Luis Ferreira", "Omar Haddad", "Piotr Zielinski",
};
constexpr std::array drivers{
    "Alessio Conti", "Jules Arnaud", "Max Lindholm",  "Oscar Pereira", "Tom Hayward",
    "Yuki Sato",     "Lena Fischer", "Carlos Ibarra", "Ravi Menon",    "Noah Whitfield",
};
constexpr std::array horses{
    "Silver Lantern", "Morning Ember", "Copper Crown", "Quiet Harbour", "Northern Rhyme", "Velvet Storm",
    "Lucky Alder",    "Ferro Bay",     "Garnet Hill",  "Paper Comet",   "Rosewater",      "Tidal Echo",
    "King's Margin",  "Amber Reach",   "Blue Juniper", "Hollow Crest",  "Saffron Mile",   "Dune Runner",
    "Thistle Gate",   "Marble Arch",   "Cinder Path",  "Wild Sorrel",   "Fable Point",    "Night Ferry",
};
constexpr std::array grandsPrix{"Coastal Grand Prix", "Highland Grand Prix", "Desert Grand Prix"};
constexpr std::array racecourses{"Kelmscott", "Brackenfield", "Ullswater Park"};
constexpr std::array raceKinds{"Maiden Stakes", "Handicap", "Novice Hurdle", "Sprint Stakes"};

// One sport's share of the schedule. `count` divides the three-day span in `makeEvent`, so it must
// be above zero, and `sport` must be an id that `findSupportedSport` knows, since the result is
// dereferenced at once.
struct sportPlan {
    std::string_view sport;
    int count;
    minutes length;
};
// The order of the rows is the order in which events consume random draws, and the counts add up
// to 127 events.
constexpr std::array plans{
    sportPlan{"football", 20, minutes(115)},    sportPlan{"basketball", 10, minutes(150)},
    sportPlan{"tennis", 12, minutes(180)},      sportPlan{"cricket", 5, minutes(200)},
    sportPlan{"ufc", 6, minutes(30)},           sportPlan{"formula-1", 2, minutes(120)},
    sportPlan{"horse-racing", 72, minutes(10)},
};

// Rounds down to a multiple of `step` counted from the clock's epoch, for times after it: 14:52
// with a step of 15 minutes becomes 14:45.
timestamp floorTo(timestamp t, minutes step) {
    const auto since = t.time_since_epoch();
    return timestamp(since - since % duration_cast<nanoseconds>(step));
}

std::string hourMinute(timestamp t) {
    const auto day = floor<days>(t);
    const hh_mm_ss clock(floor<minutes>(t - day));
    return fmt::format("{:02}:{:02}", clock.hours().count(), clock.minutes().count());
}

// Shuffles all indexes and takes the first `count`, so the names are distinct and a `count` above
// N yields just N names. The shuffle costs N - 1 draws whatever `count` is.
template <std::size_t N>
std::vector<std::string> pick(randomSource& random, const std::array<const char*, N>& names, std::size_t count) {
    std::vector<std::size_t> order(N);
    for (std::size_t i = 0; i < N; ++i) order[i] = i;
    for (std::size_t i = N - 1; i > 0; --i) std::swap(order[i], order[random.below(i + 1)]);
    std::vector<std::string> chosen;
    for (std::size_t i = 0; i < count && i < N; ++i) chosen.emplace_back(names[order[i]]);
    return chosen;
}

sportEvent makeEvent(const sportPlan& plan, int index, timestamp startedAt, randomSource& random) {
    sportEvent e;
    e.sport = findSupportedSport(plan.sport);
    // The last four digits hold index + 1, and `makeFixture` and `featured` get the index back
    // with `% 10'000 - 1`. This holds as long as a plan has fewer than 10,000 events.
    e.canonicalID = 8'000'000 + e.sport->canonicalID * 10'000 + index + 1;
    e.length = plan.length;
    // Derived from the id alone, not from `random`, so an event's prices stay the same when the
    // name tables or draws change.
    e.seed = combine(static_cast<std::uint64_t>(e.canonicalID), 0x5eed);
    // The next quarter hour strictly after the start: a start at exactly 14:45 gives 15:00, and so
    // does 14:52.
    const timestamp base = floorTo(startedAt, minutes(15)) + minutes(15);
    // Spread over three days, with one match of each of two sports already running.
    const auto spacing = duration_cast<minutes>(hours(72)) / plan.count;
    // Staggers the sports by a quarter hour per canonical id, so their first events do not all
    // begin together.
    const auto offset = minutes(30 + 15 * static_cast<int>(e.sport->canonicalID));
    // Spacing need not be a multiple of the rounding step. Football's 72 hours over 20 matches is
    // 216 minutes, so match 1 lands 210 minutes after the slot of match 0 once rounded down.
    e.startsAt = floorTo(base + offset + spacing * index, minutes(plan.sport == "horse-racing" ? 5 : 15));
    // Puts the kick-off 30 to 45 minutes before the start, which leaves at least 70 of the 115
    // minutes to play. The basketball game below likewise has at least 75 of its 150 minutes left.
    if (index == 0 && plan.sport == "football") e.startsAt = floorTo(startedAt, minutes(15)) - minutes(30);
    if (index == 0 && plan.sport == "basketball") e.startsAt = floorTo(startedAt, minutes(15)) - minutes(60);
    e.postponed = (plan.sport == "football" && index == 9) || (plan.sport == "tennis" && index == 4);

    const auto pair = [&](const auto& names, std::string_view home, std::string_view away) {
        const auto two = pick(random, names, 2);
        e.participants = {{two[0], std::string(home)}, {two[1], std::string(away)}};
    };
    if (plan.sport == "football") {
        pair(footballClubs, "home", "away");
        // The league test comes first and wins over the cup. Of the indexes 0 to 19, only 6 and 13
        // reach the cup.
        e.competition = index % 3 == 2 ? "Coastal League" : index % 7 == 6 ? "Continental Cup" : "Premier Division";
    } else if (plan.sport == "basketball") {
        pair(basketballTeams, "home", "away");
        e.competition = "National Basketball Circuit";
    } else if (plan.sport == "tennis") {
        // Even matches from the men's draw (the first twelve names), odd ones from the women's.
        const bool women = index % 2 == 1;
        const std::vector<std::string> pool(women ? tennisPlayers.begin() + 12 : tennisPlayers.begin(),
                                            women ? tennisPlayers.end() : tennisPlayers.begin() + 12);
        // The second player is drawn from one fewer place and moved past the first, so nobody
        // meets themselves. With four players and a = 1, the draws 0, 1, 2 for b become 0, 2, 3.
        const std::size_t a = random.below(pool.size());
        std::size_t b = random.below(pool.size() - 1);
        if (b >= a) ++b;
        e.participants = {{pool[a], "home"}, {pool[b], "away"}};
        e.competition = women ? "Harbourside Open — Women's Singles" : "Harbourside Open — Men's Singles";
    } else if (plan.sport == "cricket") {
        pair(cricketTeams, "home", "away");
        e.competition = "Twenty20 Championship";
    } else if (plan.sport == "ufc") {
        pair(fighters, "red_corner", "blue_corner");
        // Three bouts share a card: indexes 0 to 2 are on 214 and 3 to 5 on 215.
        e.competition = fmt::format("Fight Night {}", 214 + index / 3);
    } else if (plan.sport == "formula-1") {
        // Races fill `runners` and leave `participants` empty; later code tells the two kinds of
        // event apart by whether there are two participants. The whole driver table takes part, so
        // no draw is spent.
        e.runners = std::vector<std::string>(drivers.begin(), drivers.end());
        e.label = fmt::format("{} — Race", grandsPrix[static_cast<std::size_t>(index) % grandsPrix.size()]);
        e.competition = "Grand Prix Series";
    } else {
        e.runners = pick(random, horses, 8);
        // Four races in a row share a course before the next takes over: 0 to 3 at the first, 4 to
        // 7 at the second, 8 to 11 at the third, then round again.
        const auto course = racecourses[static_cast<std::size_t>(index / 4) % racecourses.size()];
        e.competition = course;
        // The label contains the start time, so `startsAt` has to be settled before this point.
        e.label = fmt::format("{} {} {}", course, hourMinute(e.startsAt),
                              raceKinds[static_cast<std::size_t>(index) % raceKinds.size()]);
    }

    // Most events carry a verified link; some none, some a link not yet reviewed.
    if (index % 7 != 3) {
        // Revision 0 stands for a link not yet reviewed; reviewed ones run from 1 to 3. Index 3
        // gets no link, index 4 gets revision 2 and index 5 gets revision 0.
        e.link = sharedLink{fmt::format("sfx-{}", e.canonicalID), "brv-2025.1", index % 11 == 5 ? 0 : 1 + index % 3};
    }
    return e;
}

// Takes five bits per character, lowest bits first.
std::string base32(std::uint64_t value, std::size_t length) {
    static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz234567";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(alphabet[value & 31U]);
        value >>= 5;
        // Twelve characters use up 60 of the 64 bits. Without this refill the thirteenth would see
        // only four bits and the rest would all be 'a'. One refill is enough for the 20 characters
        // asked for here.
        if (i == 11) value ^= mix(value + length);
    }
    return out;
}

// Anything not named above the last line gets the horse racing code, so a new sport needs its own
// line here.
std::string sportCode(std::string_view sport) {
    if (sport == "football") return "FB";
    if (sport == "basketball") return "BB";
    if (sport == "tennis") return "TN";
    if (sport == "cricket") return "CR";
    if (sport == "ufc") return "MMA";
    if (sport == "formula-1") return "F1";
    return "HR";
}

// Works from the bookmaker and event alone, so `makeFixture` can quote another bookmaker's id for
// the same event before that fixture has been built. The moduli match the padded widths, which
// keeps each format at a fixed number of digits.
std::string sourceFixtureID(const bookmakerInfo& book, const sportEvent& e) {
    const std::uint64_t h = combine(hashText(book.id), static_cast<std::uint64_t>(e.canonicalID));
    const std::string_view id = book.id;
    // Adding 10,000 to a remainder below 90,000 keeps the number at five digits without padding.
    if (id == "2") return fmt::format("TWX-{}-{}", sportCode(e.sport->id), 10'000 + h % 90'000);
    if (id == "4") return fmt::format("15{:08}", h % 100'000'000);
    if (id == "7") return fmt::format("NG-{:06}", h % 1'000'000);
    if (id == "12") return fmt::format("MRD{:07}", h % 10'000'000);
    if (id == "17") return fmt::format("CPL:{}:{:05}", e.sport->id, h % 100'000);
    if (id == "21") return fmt::format("ho_{:010x}", h & 0xffffffffffULL);
    return fmt::format("{}{:08}", book.idPrefix, h % 100'000'000);
}

// Describes one event as one bookmaker lists it. `carriers` must already hold all bookmakers of
// the event, because one of the others is named in the bindings. The record keeps the address of
// `book`, which therefore has to outlive it.
fixtureRecord makeFixture(const std::vector<sportEvent>& events, std::size_t index, const bookmakerInfo& book,
                          const std::vector<const bookmakerInfo*>& carriers) {
    const sportEvent& e = events[index];
    fixtureRecord f;
    f.event = index;
    f.book = &book;
    f.id = sourceFixtureID(book, e);
    // Built from the bookmaker id and canonical id only, so a fixture keeps its ref whatever start
    // time the dataset is generated with.
    f.ref = "c1_" + base32(combine(hashText(book.id), static_cast<std::uint64_t>(e.canonicalID)), 20);
    f.link = e.link;
    // The event's zero-based place within its sport, recovered from the id that `makeEvent`
    // composed. The exceptions below are chosen by it.
    const auto position = e.canonicalID % 10'000 - 1;
    // Harbor Odds lags behind the reviews now and then: its link is a revision ahead.
    if (book.id == "21" && f.link && f.link->revision > 0 && position % 5 == 1) ++f.link->revision;
    // Meridian still holds some links of the previous linking authority.
    if (book.id == "12" && f.link && f.link->revision > 0 && position % 5 == 2) f.link->epoch = "brv-2024.4";
    f.participants = e.participants;
    // Copperline writes roles in its own capitals.
    if (book.id == "17" && e.sport->id == "football" && f.participants.size() == 2) {
        f.participants[0].role = "Home";
        f.participants[1].role = "AWAY";
    }

    // The fixture's own id goes first, under the bookmaker's own source.
    f.bindings.push_back({std::string(book.sourceID), f.id, book.exchange ? "source_local" : "matched"});
    // At positions 7, 20, 33 and so on this bookmaker has a second id for the same event, the
    // first one with "-R" added.
    if (book.id == "4" && position % 13 == 7) f.bindings.push_back({std::string(book.sourceID), f.id + "-R", "matched"});
    // Adds the first other carrier and stops, so there is at most one proposed binding, and none
    // when this bookmaker is the event's sole carrier.
    for (const auto* other : carriers) {
        if (other != &book) {
            f.bindings.push_back({std::string(other->sourceID), sourceFixtureID(*other, e), "proposed"});
            break;
        }
    }

    std::vector<std::pair<std::string, json::node>> original;
    original.emplace_back("source", json::node::record({{"id", json::node::numberText(std::string(book.sourceID))},
                                                        {"region", book.sourceRegion}}));
    // Only races have a label at this point; for two-sided events the name is put together from
    // the participants below.
    std::string nativeName = e.label;
    if (e.participants.size() == 2) {
        const std::string_view joint = book.id == "7" ? " v " : book.id == "2" ? " @ " : " vs ";
        // Book 2 names the away side first, as in "away @ home"; the others put the home side
        // first.
        nativeName = book.id == "2" ? e.participants[1].name + std::string(joint) + e.participants[0].name
                                    : e.participants[0].name + std::string(joint) + e.participants[1].name;
    }
    // Here the source gives neither a label nor a native event, leaving the competition, the
    // fixture and the bindings to identify the race.
    const bool anonymous = book.id == "17" && e.sport->id == "horse-racing";
    if (!anonymous) {
        // The two label lines exclude each other, since a formula-1 event has no participants, so
        // the record gets at most one label.
        if (!e.label.empty() && e.sport->id == "formula-1") original.emplace_back("label", e.label);
        if (e.participants.size() == 2 && (book.id == "7" || book.id == "12")) original.emplace_back("label", nativeName);
        original.emplace_back("native_event", json::node::record({{"id", f.id}, {"name", nativeName}}));
    }
    original.emplace_back("fixture", json::node::record({{"id", e.canonicalID}, {"sport_id", e.sport->canonicalID}}));
    std::vector<json::node> bindings;
    for (const auto& b : f.bindings) {
        bindings.push_back(json::node::record(
            {{"source_id", json::node::numberText(b.sourceID)}, {"source_fixture_id", b.sourceFixtureID}, {"state", b.state}}));
    }
    original.emplace_back("bindings", json::node::array(std::move(bindings)));
    original.emplace_back("competition", json::node::record({{"name", e.competition}}));
    f.original = json::node::record(std::move(original));
    return f;
}

// Lets the sort compare ids as numbers: 4 comes before 12, whereas as text "12" would come first.
// An id that does not begin with a number makes `std::stoi` throw.
int bookNumber(const bookmakerInfo& book) { return std::stoi(std::string(book.id)); }

// How often a bookmaker's feed confirms its prices, and how many confirmations a
// price lasts before it moves.
struct feedTiming {
    seconds period;
    int changeEvery;
    // Share added on top of the fair probability before it is turned into a price. A chance of 0.5
    // with 0.06 gives 1 / 0.53, or 1.89.
    double margin;
    int decimals;
};
// `period` and `changeEvery` are both divisors in `quotes` and must stay above zero. For book 4 a
// price lasts three confirmations of ten seconds, so it moves every 30 seconds.
feedTiming timingOf(const bookmakerInfo& book) {
    const std::string_view id = book.id;
    if (id == "2") return {seconds(5), 2, 0.0, 2};
    if (id == "4") return {seconds(10), 3, 0.025, 3};
    if (id == "7") return {seconds(20), 4, 0.06, 2};
    if (id == "12") return {seconds(15), 4, 0.055, 2};
    if (id == "17") return {seconds(30), 4, 0.07, 2};
    if (id == "21") return {seconds(20), 3, 0.065, 2};
    return {seconds(25), 4, 0.05, 2};
}

struct outcome {
    std::string id;
    std::string name;
    // Relative chance within the market. It need not add up to exactly 1 with its neighbours,
    // since `drifted` normalises.
    double weight;
};
struct marketSpec {
    std::string id;
    std::string name;
    std::string period = "full_time";
    std::string line;
    std::string lineUnit;
    std::vector<outcome> outcomes;
    // Marks the markets that `quotes` suspends for some events.
    bool handicap = false;
};

// Gives the away side whatever `home` and `draw` leave, so those two must add up to less than 1.
// The event must have two participants, as they are indexed without a check.
std::vector<outcome> twoWay(const sportEvent& e, double home, std::string_view drawName = {}, double draw = 0) {
    std::vector<outcome> out{{"home", e.participants[0].name, home}};
    if (!drawName.empty()) out.push_back({"draw", std::string(drawName), draw});
    out.push_back({"away", e.participants[1].name, 1.0 - home - draw});
    return out;
}

// The chance that a Poisson count with mean `mean` is at most `most`.
double poissonAtMost(double mean, int most) {
    double term = std::exp(-mean);
    double sum = term;
    for (int k = 1; k <= most; ++k) {
        // Each Poisson term is the one before times mean / k, which avoids powers and factorials.
        // With mean 2 and `most` 1 the sum is 0.135 + 0.271 = 0.406.
        term *= mean / k;
        sum += term;
    }
    return sum;
}

// The difference of two cumulative chances. Zero needs its own case because `poissonAtMost`
// returns the k = 0 term even for -1, which would make the result 0.
double poissonExactly(double mean, int k) { return poissonAtMost(mean, k) - (k > 0 ? poissonAtMost(mean, k - 1) : 0.0); }

// Every fourth football match from the third on is a featured one: its bookmakers list
// enough markets that its odds take more than one page of 50.
bool featured(const sportEvent& e) { return e.sport->id == "football" && (e.canonicalID % 10'000 - 1) % 4 == 2; }

// Adds 44 outcomes to the 10 of an ordinary football match, 54 in all. `u1` is the same number
// that sets the match result in `marketsOf`, so the side favoured there also has the higher
// expected goals here.
std::vector<marketSpec> featuredMarkets(const sportEvent& e, double u1) {
    const double homeGoals = 1.1 + 0.8 * u1;
    const double awayGoals = 1.0 + 0.6 * (1.0 - u1);
    std::vector<marketSpec> markets;

    marketSpec score{"cs", "Correct score", "full_time", "", "", {}};
    double homeWin = 0, draw = 0;
    // Scores up to 4-4 are listed one by one, 25 of them. Larger ones up to ten goals a side are
    // summed into the home win and draw groups, treating the two goal counts as independent.
    for (int h = 0; h <= 10; ++h) {
        for (int a = 0; a <= 10; ++a) {
            const double p = poissonExactly(homeGoals, h) * poissonExactly(awayGoals, a);
            if (h <= 4 && a <= 4) {
                score.outcomes.push_back({fmt::format("{}-{}", h, a), fmt::format("{}-{}", h, a), p});
            } else if (h > a) {
                homeWin += p;
            } else if (h == a) {
                draw += p;
            }
        }
    }
    // Summed before the three catch-all outcomes are added, because the last of them is what
    // remains of 1.
    double listed = 0;
    for (const auto& o : score.outcomes) listed += o.weight;
    score.outcomes.push_back({"other_home", "Any other home win", homeWin});
    score.outcomes.push_back({"other_draw", "Any other draw", draw});
    // As the remainder it also takes in the small chance of more than ten goals for either side.
    // The floor keeps the weight above zero.
    score.outcomes.push_back({"other_away", "Any other away win", std::max(0.001, 1.0 - listed - homeWin - draw)});
    markets.push_back(std::move(score));

    const auto totals = [&](std::string idPrefix, std::string name, std::string period, double mean, double line) {
        // The lines end in .5, so dropping the fraction gives the highest count that still loses
        // an "over" bet: for 3.5, over is 1 minus the chance of at most 3.
        const double over = 1.0 - poissonAtMost(mean, static_cast<int>(line));
        const std::string text = fmt::format("{:.1f}", line);
        markets.push_back({idPrefix + text,
                           std::move(name),
                           std::move(period),
                           text,
                           "goals",
                           {{"over", "Over", over}, {"under", "Under", 1.0 - over}}});
    };
    // Skips 2.5, which `marketsOf` lists for all football matches; a second one would repeat the
    // market id "tg_2.5".
    for (const double line : {0.5, 1.5, 3.5, 4.5}) totals("tg_", "Total goals", "full_time", homeGoals + awayGoals, line);
    for (const double line : {0.5, 1.5}) {
        totals("tg_h1_", "First half total goals", "first_half", (homeGoals + awayGoals) * 0.45, line);
    }
    const double both = (1.0 - poissonExactly(homeGoals, 0)) * (1.0 - poissonExactly(awayGoals, 0));
    markets.push_back({"btts", "Both teams to score", "full_time", "", "", {{"yes", "Yes", both}, {"no", "No", 1.0 - both}}});
    // Uses the home side's share of the expected goals as its chance, not a sum over the score
    // table.
    const double home = homeGoals / (homeGoals + awayGoals);
    markets.push_back({"dnb", "Draw no bet", "full_time", "", "", twoWay(e, home)});
    return markets;
}

// Depends on the event alone, so `quoteCount` and `quotes` see the same markets from separate
// calls. The order matters: the winner market must come first because the exchange trades only
// that one, and `quotes` treats the second market of book 7 specially.
std::vector<marketSpec> marketsOf(const sportEvent& e) {
    // Three independent numbers, told apart by the salts 1 to 3. The runners further down use
    // salts from 10 up, so they do not reuse these.
    const double u1 = fraction(combine(e.seed, 1));
    const double u2 = fraction(combine(e.seed, 2));
    const double u3 = fraction(combine(e.seed, 3));
    const std::string_view sport = e.sport->id;
    const auto overUnder = [&](std::string id, std::string name, std::string line, std::string unit) {
        const double over = 0.42 + 0.16 * u2;
        return marketSpec{std::move(id),   std::move(name), "full_time",
                          std::move(line), std::move(unit), {{"over", "Over", over}, {"under", "Under", 1.0 - over}}};
    };
    const auto handicap = [&](std::string id, std::string name, std::string line, std::string unit) {
        const double home = 0.44 + 0.12 * u3;
        marketSpec m{std::move(id),   std::move(name),
                     "full_time",     line,
                     std::move(unit), {{"home", e.participants[0].name, home}, {"away", e.participants[1].name, 1.0 - home}}};
        m.handicap = true;
        return m;
    };
    std::vector<marketSpec> markets;
    if (sport == "football") {
        const double draw = 0.22 + 0.08 * u2;
        // The home side gets 30 to 70 percent of what the draw leaves. With u1 and u2 at 0.5 the
        // draw is 0.26 and each side 0.37.
        const double home = (1.0 - draw) * (0.3 + 0.4 * u1);
        markets.push_back({"mr", "Match result", "full_time", "", "", twoWay(e, home, "Draw", draw)});
        const double halfDraw = 0.38 + 0.06 * u3;
        const double halfHome = (1.0 - halfDraw) * (0.3 + 0.4 * u1);
        markets.push_back({"mr_h1", "First half result", "first_half", "", "", twoWay(e, halfHome, "Draw", halfDraw)});
        markets.push_back(overUnder("tg_2.5", "Total goals", "2.5", "goals"));
        markets.push_back(handicap("ah_-0.5", "Asian handicap", "-0.5", "goals"));
        if (featured(e)) {
            for (auto& m : featuredMarkets(e, u1)) markets.push_back(std::move(m));
        }
    } else if (sport == "basketball") {
        const double home = 0.3 + 0.4 * u1;
        markets.push_back({"ml", "Moneyline", "full_time", "", "", twoWay(e, home)});
        // Pulls the full-time chance 30 percent of the way back to even, since half a game decides
        // less: 0.70 becomes 0.64.
        markets.push_back({"ml_h1", "First half moneyline", "first_half", "", "", twoWay(e, 0.5 + (home - 0.5) * 0.7)});
        markets.push_back(overUnder("tp_214.5", "Total points", "214.5", "points"));
        markets.push_back(handicap("ps_-4.5", "Point spread", "-4.5", "points"));
    } else if (sport == "tennis") {
        markets.push_back({"mw", "Match winner", "full_time", "", "", twoWay(e, 0.25 + 0.5 * u1)});
        markets.push_back(overUnder("tg_22.5", "Total games", "22.5", "games"));
        markets.push_back(handicap("gh_-3.5", "Game handicap", "-3.5", "games"));
    } else if (sport == "cricket") {
        markets.push_back({"mw", "Match winner", "full_time", "", "", twoWay(e, 0.35 + 0.3 * u1)});
        markets.push_back(overUnder("tr_318.5", "Total runs", "318.5", "runs"));
    } else if (sport == "ufc") {
        markets.push_back({"fw", "Fight winner", "full_time", "", "", twoWay(e, 0.25 + 0.5 * u1)});
        markets.push_back(overUnder("rd_2.5", "Total rounds", "2.5", "rounds"));
    } else {
        std::vector<outcome> field;
        double total = 0;
        for (std::size_t i = 0; i < e.runners.size(); ++i) {
            // The 0.15 keeps each weight above zero, and squaring widens the gap between
            // favourites and outsiders. The weights are divided by their total below, so they
            // become chances.
            const double w = std::pow(fraction(combine(e.seed, 10 + i)) + 0.15, 2.0);
            field.push_back({fmt::format("r{}", i + 1), e.runners[i], w});
            total += w;
        }
        for (auto& o : field) o.weight /= total;
        markets.push_back({sport == "formula-1" ? "rw" : "win", sport == "formula-1" ? "Race winner" : "Win", "full_time", "", "",
                           std::move(field)});
    }
    return markets;
}

// The outcome probabilities after `segment` price moves.
std::vector<double> drifted(const marketSpec& m, std::uint64_t seed, std::int64_t segment) {
    std::vector<double> p;
    double total = 0;
    for (std::size_t i = 0; i < m.outcomes.size(); ++i) {
        // Each move turns the angle by 0.9 radians, so a price swings back after about seven
        // moves. The 1.7 sets neighbouring outcomes apart, and the hashed term gives each market
        // its own starting point.
        const double angle = static_cast<double>(segment) * 0.9 + static_cast<double>(i) * 1.7 +
                             fraction(combine(seed, hashText(m.id))) * 2 * std::numbers::pi;
        // Swings the weight by at most 8 percent either way, so 0.50 stays between 0.46 and 0.54
        // before the division below brings the sum back to 1.
        const double w = m.outcomes[i].weight * (1.0 + 0.08 * std::sin(angle));
        p.push_back(w);
        total += w;
    }
    for (auto& v : p) v /= total;
    return p;
}

// The exchange trades each of the winner market's leading contracts as a market of its
// own: its YES and its NO, each bid and offered at a few depths. The prices sit around
// the contract's chance in cents, a YES bid mirroring a NO ask.
constexpr std::size_t exchangeContracts = 4;
// `quoteCount` and `appendContracts` both rely on this. The level numbers in `appendContracts`
// leave room for eight depths per contract.
constexpr int exchangeDepths = 3;

std::size_t contractsOf(const marketSpec& winner) { return std::min(winner.outcomes.size(), exchangeContracts); }

// Appends twelve quotes per contract: YES and NO, bid and ask, three depths each. `base` supplies
// the fields they share, and `p` must be in the order of the winner's outcomes.
void appendContracts(std::vector<quote>& out, const quote& base, const marketSpec& winner, const std::vector<double>& p,
                     std::uint64_t seed, std::int64_t segment, std::string_view minimum) {
    for (std::size_t i = 0; i < contractsOf(winner); ++i) {
        const outcome& o = winner.outcomes[i];
        // The limits leave room for a bid below and an ask above the middle price on both YES and
        // NO.
        const int yesCents = std::clamp(static_cast<int>(std::lround(p[i] * 100)), 3, 97);
        quote market = base;
        market.marketID = winner.id + "_" + o.id;
        market.market = o.id == "draw" ? o.name : o.name + " to win";
        market.unit = "usd_per_contract";
        market.currency = "USD";
        market.side = "quote";
        market.feeRate = "0.02";
        market.feeModel = "percent_of_price";
        market.sizeUnit = "contracts";
        for (const std::string_view contract : {"yes", "no"}) {
            const int mid = contract == "yes" ? yesCents : 100 - yesCents;
            for (const std::string_view bookSide : {"bid", "ask"}) {
                const bool bid = bookSide == "bid";
                for (int depth = 0; depth < exchangeDepths; ++depth) {
                    quote c = market;
                    // Each depth is one cent further from the middle. With YES at 40 the best bid
                    // is 39 and the best NO ask 61, which add up to 100. At the extremes the bound
                    // makes depths share a price: a middle of 3 gives bids of 2, 1 and 1.
                    const int cents = bid ? std::max(1, mid - 1 - depth) : std::min(99, mid + 1 + depth);
                    c.selectionID = fmt::format("{}:{}:{}:{}", c.marketID, contract, bookSide, depth);
                    c.selection = contract == "yes" ? "Yes" : "No";
                    c.quoteSide = fmt::format("{}:{}", bookSide, depth);
                    c.value = fmt::format("{:.2f}", cents / 100.0);
                    // A fee of two percent lowers what a seller receives and raises what a buyer
                    // pays: a bid of 39 cents becomes 0.3822 and an ask of 41 becomes 0.4182. The
                    // factors have to agree with `feeRate` above.
                    c.afterFees = fmt::format("{:.4f}", cents * (bid ? 0.98 : 1.02) / 100);
                    // Gives each contract, YES or NO and depth its own number, so sizes differ
                    // along the book: contract 1, NO, depth 2 is 16 + 8 + 2 = 26.
                    const std::uint64_t level = i * 16 + (contract == "yes" ? 0 : 8) + static_cast<std::uint64_t>(depth);
                    // Sizes run from 25 to 924 and change with `segment`, so they move together
                    // with the prices.
                    c.available = std::to_string(
                        25 + combine(combine(seed, level), static_cast<std::uint64_t>(segment) * 2 + (bid ? 0 : 1)) % 900);
                    c.original = json::node::record(
                        {{"terms", json::node::record({{"min_order_size", std::string(minimum)}, {"tick_size", "0.01"}})},
                         {"book",
                          json::node::record(
                              {{"contract", std::string(contract)}, {"side", std::string(bookSide)}, {"level", depth}})}});
                    c.place = bookPlace{std::string(contract), std::string(bookSide), depth};
                    out.push_back(std::move(c));
                }
            }
        }
    }
}

}  // namespace

// The steps depend on their order: fixtures refer to events by index, so all events come first,
// and the lookup links are positions in the sorted fixtures, so they come last.
dataset dataset::generate(timestamp startedAt) {
    dataset d;
    d.startedAt_ = startedAt;
    randomSource random(0x5a4db0c5);
    for (const auto& plan : plans) {
        for (int i = 0; i < plan.count; ++i) d.events_.push_back(makeEvent(plan, i, startedAt, random));
    }
    for (std::size_t index = 0; index < d.events_.size(); ++index) {
        const sportEvent& e = d.events_[index];
        // Collected in full before any fixture is made, because each fixture may name another
        // carrier. The pointers end up in the fixtures, so the bookmakers must live at least as
        // long as the dataset.
        std::vector<const bookmakerInfo*> carriers;
        for (const auto& book : allBookmakers()) {
            // Skips sports the bookmaker has no feed for. A silent feed still counts, so its
            // fixtures exist although they have no quotes.
            if (!feedFor(book, e.sport->id)) continue;
            // Pinnacle carries everything of its sports, Northgate every race; the others most of it.
            const double chance = fraction(combine(hashText(book.id), static_cast<std::uint64_t>(e.canonicalID)));
            const bool everything = book.id == "4" || (book.id == "7" && e.sport->id == "horse-racing");
            if (everything || chance < 0.85) carriers.push_back(&book);
        }
        for (const auto* book : carriers) d.fixtures_.push_back(makeFixture(d.events_, index, *book, carriers));
    }
    // Orders by start, then bookmaker number. The ref settles the remaining ties, such as two
    // races of one bookmaker at the same time, since `std::sort` does not keep the order of equal
    // elements.
    std::sort(d.fixtures_.begin(), d.fixtures_.end(), [&d](const fixtureRecord& a, const fixtureRecord& b) {
        const auto& ea = d.events_[a.event];
        const auto& eb = d.events_[b.event];
        if (ea.startsAt != eb.startsAt) return ea.startsAt < eb.startsAt;
        if (a.book != b.book) return bookNumber(*a.book) < bookNumber(*b.book);
        return a.ref < b.ref;
    });
    // Points the ufc fixtures of book 21 at book 4's fixture for the same event. The value is an
    // index into `fixtures_`, so reordering or inserting fixtures after this loop would make it
    // refer to another record. It stays unset when book 4 has no such fixture.
    for (auto& f : d.fixtures_) {
        if (f.book->id != "21" || d.events_[f.event].sport->id != "ufc") continue;
        const auto pinnacle = std::find_if(d.fixtures_.begin(), d.fixtures_.end(), [&f](const fixtureRecord& other) {
            return other.event == f.event && other.book->id == "4";
        });
        if (pinnacle != d.fixtures_.end()) f.lookupFiledUnder = static_cast<std::size_t>(pinnacle - d.fixtures_.begin());
    }
    return d;
}

// A linear search that returns null for an unknown ref. The pointer leads into `fixtures_` and is
// valid only as long as that vector is unchanged.
const fixtureRecord* dataset::byRef(std::string_view ref) const {
    const auto found = std::find_if(fixtures_.begin(), fixtures_.end(), [&](const fixtureRecord& f) { return f.ref == ref; });
    return found == fixtures_.end() ? nullptr : &*found;
}

// A postponed event stays current however late it gets. For the others the end is exclusive: 115
// minutes from 12:00 is current until just before 13:55.
bool dataset::current(const fixtureRecord& f, timestamp now) const {
    const auto& e = eventOf(f);
    return e.postponed || now < e.startsAt + e.length;
}

// Postponement is tested first because such an event keeps its planned start. The end is not
// looked at here; `current` decides whether the event is over.
std::string dataset::status(const fixtureRecord& f, timestamp now) const {
    const auto& e = eventOf(f);
    if (e.postponed) return "postponed";
    return now < e.startsAt ? "scheduled" : "in_play";
}

// Has to equal the number of quotes that `quotes` returns, without pricing them. On the exchange a
// match with a draw has three contracts and 36 quotes, and a field of runners four contracts and
// 48.
std::size_t dataset::quoteCount(const fixtureRecord& f) const {
    if (feedFor(*f.book, eventOf(f).sport->id) == feedCondition::silent) return 0;
    const auto markets = marketsOf(eventOf(f));
    // Each contract market of the exchange: YES and NO, bid and ask, at every depth.
    if (f.book->exchange) return contractsOf(markets.front()) * 2 * 2 * exchangeDepths;
    std::size_t count = 0;
    for (const auto& m : markets) count += m.outcomes.size();
    return count;
}

timestamp dataset::feedStoppedAt() const { return startedAt_ - minutes(4); }

// Works out the feed's latest confirmation and price move from the clock, then prices each market
// for that move. Nothing is remembered between calls.
std::vector<quote> dataset::quotes(const fixtureRecord& f, timestamp now) const {
    const sportEvent& e = eventOf(f);
    const bookmakerInfo& book = *f.book;
    const feedTiming timing = timingOf(book);
    const feedCondition condition = feedFor(book, e.sport->id).value_or(feedCondition::healthy);
    if (condition == feedCondition::silent) return {};
    // Joins event and bookmaker, so two bookmakers' prices for one event drift separately.
    const std::uint64_t seed = combine(e.seed, hashText(book.id));

    // A timed-out feed is frozen at the moment it stopped, so its prices and times no longer
    // advance with `now`. The phase below still follows the real time.
    const timestamp seen = condition == feedCondition::timedOut ? std::min(now, feedStoppedAt()) : now;
    // Starts the feed an hour before the dataset, shifted by up to ten seconds so that feeds with
    // the same period do not all tick at once.
    const timestamp origin = startedAt_ - hours(1) + milliseconds(seed % 10'000);
    const auto period = duration_cast<nanoseconds>(timing.period);
    // Whole periods since the origin, held at 0 for earlier times. With a period of 20 seconds, a
    // change every 4 and 130 seconds elapsed, the tick is 6 and the segment 1; the price was
    // received at 80 seconds and last confirmed at 120.
    const std::int64_t tick = seen > origin ? (seen - origin) / period : 0;
    const std::int64_t segment = tick / timing.changeEvery;
    const timestamp confirmed = origin + period * tick;
    const timestamp received = origin + period * (segment * timing.changeEvery);
    const std::string phase = now < e.startsAt ? "pre_match" : "in_play";

    std::vector<quote> out;
    const auto markets = marketsOf(e);
    for (std::size_t m = 0; m < markets.size(); ++m) {
        const marketSpec& market = markets[m];
        const auto p = drifted(market, seed, segment);
        // The handicap test uses the event's seed, not the joint one, so all bookmakers suspend
        // the handicap market of the same events.
        const bool suspended = e.postponed || (market.handicap && e.seed % 9 == 0);
        // Only the second market of book 7 can be retained, so races, which have a single market,
        // are not affected.
        const bool retained = book.id == "7" && m == 1 && e.seed % 5 == 0;

        quote base;
        base.marketID = market.id;
        base.market = market.name;
        base.line = market.line;
        base.lineUnit = market.lineUnit;
        base.period = market.period;
        base.phase = phase;
        base.state = suspended ? "suspended" : "active";
        base.confirmedAt = confirmed;
        base.receivedAt = received;
        // Allows one further period plus five seconds for the next confirmation. A timed-out feed
        // stopped four minutes before the start and the longest period is 30 seconds, so its
        // quotes have already expired. Unverified feeds get no expiry at all.
        if (condition != feedCondition::unverified) base.freshUntil = confirmed + period + seconds(5);
        base.evidenceMode = book.exchange                            ? "exchange_book"
                            : condition == feedCondition::unverified ? "snapshot_feed"
                                                                     : "live_feed";
        // Replaces the times set above with ones six hours before the start; fresh for just a
        // minute, such a quote is stale from the outset.
        if (retained) {
            base.evidenceMode = "retained_snapshot";
            base.confirmedAt = startedAt_ - hours(6);
            base.receivedAt = startedAt_ - hours(6) - minutes(3);
            base.freshUntil = *base.confirmedAt + seconds(60);
        }

        if (book.exchange) {
            // The winner market comes first; its contracts are all the exchange trades.
            appendContracts(out, base, market, p, seed, segment, e.sport->id == "formula-1" ? "5" : "1");
            break;
        }
        for (std::size_t i = 0; i < market.outcomes.size(); ++i) {
            const outcome& o = market.outcomes[i];
            quote q = base;
            q.selectionID = o.id;
            q.selection = o.name;
            // The margin raises the chance and so lowers the price. The floor keeps a strong
            // favourite from being quoted at 1.00 or less, which would return no winnings.
            const double price = std::max(1.01, 1.0 / (p[i] * (1.0 + timing.margin)));
            q.unit = "decimal_odds";
            q.value = fmt::format("{:.{}f}", price, timing.decimals);
            q.side = "quote";
            // Reuses the rounded text of `value`, so the source record and the quote cannot differ
            // in the last digit.
            q.original = json::node::record({{"market_key", fmt::format("{}:{}", f.id, market.id)},
                                             {"outcome_key", o.id},
                                             {"price", json::node::record({{"decimal", json::node::numberText(q.value)}})}});
            out.push_back(std::move(q));
        }
    }
    return out;
}

}  // namespace brevanta::sandbox
