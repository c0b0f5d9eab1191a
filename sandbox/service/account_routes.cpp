// The workspace's own records: identity, entitlements, usage, coverage (and the
// stream discovery view of it) and the plan's data access.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "service/responses.hpp"
#include "service/routes.hpp"
#include "service/stream_catalogue.hpp"
#include "support/time.hpp"

namespace brevanta::sandbox {
namespace {

using namespace std::chrono;
namespace json = support::json;

// Wraps one record as a page holding a single item, so that account answers have the same outer
// shape as listings. `missing` carries the gaps a caller wants reported beside the record; only
// coverage passes any.
json::node single(json::node record, std::vector<json::node> missing = {}) {
    return pageDocument({std::move(record)}, std::move(missing), json::node::record({}));
}

std::vector<json::node> texts(const std::vector<std::string>& items) {
    std::vector<json::node> out;
    for (const auto& item : items) out.emplace_back(item);
    return out;
}

// The 403 shared by the routes that refuse an inactive workspace. The request ID is passed on so
// that the refusal can be matched to its call.
serverResponse refusedWhenInactive(const apiCall& call) {
    return problemAnswer({403, "workspace_inactive", "This workspace is not active.", {}, {}}, call.requestID);
}

// True for the inactive state alone; a local operator counts as usable.
bool inactive(const apiCall& call) { return call.who.ws->terms().state == workspaceState::inactive; }

// Describes the workspace and the kind of credential used. This route also answers for an inactive
// workspace, which is how a client learns that it is suspended.
json::node identity(const apiCall& call) {
    const workspaceTerms& t = call.who.ws->terms();
    std::vector<std::pair<std::string, json::node>> members{{"id", t.id}, {"name", t.name}};
    switch (t.state) {
        // A local operator gets no "status" member at all, so clients must not rely on it being
        // there.
        case workspaceState::localOperator:
            members.emplace_back("mode", "local_operator");
            members.emplace_back("metering", "unmetered");
            break;
        case workspaceState::inactive:
            members.emplace_back("status", "suspended");
            members.emplace_back("mode", "workspace");
            members.emplace_back("metering", "credits");
            break;
        // Any state not named above is reported as active, so a new state needs a case of its own
        // if it means something else.
        default:
            members.emplace_back("status", "active");
            members.emplace_back("mode", "workspace");
            members.emplace_back("metering", "credits");
            break;
    }
    members.emplace_back("credential_kind", call.who.browserSession ? "cli_oauth" : "api_key");
    return json::node::record(std::move(members));
}

// One object for each plan entry, in plan order. An entry for one book with two sports stays one
// object whose "sports" array has two items; it is not split up as in pairList().
json::node pairsNode(const std::vector<planPair>& pairs) {
    std::vector<json::node> out;
    for (const auto& p : pairs)
        out.push_back(json::node::record({{"book", p.book}, {"sports", json::node::array(texts(p.sports))}}));
    return json::node::array(std::move(out));
}

// Mixes two origins: sources and sports come from the catalogue and are the same for every
// workspace, while the page size, pairs, reviews and retained entries come from the plan. A listed
// source therefore does not mean that the plan grants it.
json::node entitlements(const apiCall& call) {
    const workspacePlan& plan = call.who.ws->terms().plan;
    std::vector<json::node> sources;
    for (const auto& b : allBookmakers()) {
        // Source IDs go through numberText here, in coverage and in stream discovery, so that a
        // client can match them across the three documents.
        if (b.active) sources.push_back(json::node::numberText(std::string(b.sourceID)));
    }
    std::vector<json::node> sports;
    for (const auto& s : allSports()) {
        if (s.supported) sports.emplace_back(s.canonicalID);
    }
    std::vector<json::node> reviews;
    for (const auto& r : plan.reviews) {
        std::vector<std::pair<std::string, json::node>> members{
            {"use", r.use}, {"books", json::node::array(texts(r.books))}, {"state", r.state}};
        // Left out for a review without an end date, not sent as null.
        if (r.validUntil) members.emplace_back("valid_until", support::utc(r.validUntil));
        reviews.push_back(json::node::record(std::move(members)));
    }
    std::vector<json::node> retained;
    for (const auto& r : plan.retained) {
        retained.push_back(json::node::record(
            {{"source_id", json::node::numberText(r.sourceID)}, {"mode", r.mode}, {"namespace", r.nameSpace}}));
    }
    std::vector<std::pair<std::string, json::node>> members{
        {"namespaces", json::node::array({"brevanta_live", "brevanta_regional", "brevanta_pinnacle"})},
        {"sources", json::node::array(std::move(sources))},
        {"sports", json::node::array(std::move(sports))},
        {"families", json::node::array({"match_result", "totals", "handicaps", "race_winner", "exchange_contracts"})},
        {"features", json::node::array({"fixtures", "odds", "coverage", "websocket"})},
        {"max_page_size", plan.maxPageSize},
    };
    // Present only when the plan states a value, which keeps "not stated" apart from a stated one.
    // The members after it are always there, as empty arrays when the plan has nothing to list.
    if (plan.publicDistribution) members.emplace_back("public_distribution", *plan.publicDistribution);
    members.emplace_back("standing_current_football", json::node::array(texts(plan.standingFootball)));
    members.emplace_back("current_plan_pairs", pairsNode(plan.pairs));
    members.emplace_back("temporary_football_reviews", json::node::array(std::move(reviews)));
    members.emplace_back("retained_research", json::node::array(std::move(retained)));
    return json::node::record(std::move(members));
}

// Reads the counters as of the call's own time. Like identity, it stays available to an inactive
// workspace.
json::node usage(const apiCall& call) {
    const usageCounters u = call.who.ws->usage(call.now);
    std::vector<std::pair<std::string, json::node>> members{
        {"quota", json::node::record({{"status", u.status},
                                      {"limit", u.limit},
                                      {"used", u.used},
                                      {"reserved", u.reserved},
                                      {"remaining", u.remaining},
                                      {"resets_at", support::utc(u.resetsAt)}})}};
    // A workspace without a rate limit gets no "rate_limit" member, so absence means that there is
    // none to report, not that it is used up.
    if (u.rate) {
        members.emplace_back("rate_limit", json::node::record({{"limit", u.rate->limit},
                                                               {"admitted", u.rate->admitted},
                                                               {"remaining", u.rate->remaining},
                                                               {"resets_at", support::utc(u.rate->resetsAt)}}));
    }
    return json::node::record(std::move(members));
}

// One granted sport is enough. The test asks for fixture access, so a book whose odds are withheld
// can still count, and a book without sports never does. `now` is passed on to allows() together
// with the plan.
bool grantedAnywhere(const workspacePlan& plan, const bookmakerInfo& book, timestamp now) {
    return std::any_of(book.sports.begin(), book.sports.end(),
                       [&](const bookSport& s) { return allows(plan, book.id, s.sport, readKind::fixtures, now); });
}

// Builds one entry for each catalogue bookmaker, granted or not, and appends to `missing` the
// feeds that have timed out. `missing` is only added to, never cleared, so the caller hands in an
// empty list.
json::node coverage(const apiCall& call, const sandboxState& s, std::vector<json::node>& missing) {
    const workspacePlan& plan = call.who.ws->terms().plan;
    // Cut to whole seconds: a call at 12:00:07.9 is measured at 12:00:07.
    const timestamp measured = floor<seconds>(call.now);
    std::vector<json::node> sources;
    for (const auto& book : allBookmakers()) {
        std::vector<std::pair<std::string, json::node>> members;
        // Three members come before the branch below and four after it.
        members.reserve(7);
        members.emplace_back("namespace", std::string(book.streamNamespace));
        members.emplace_back("source", json::node::record({{"id", json::node::numberText(std::string(book.sourceID))},
                                                           {"region", std::string(book.sourceRegion)}}));
        members.emplace_back("brand", json::node::record({{"name", std::string(book.name)}}));
        if (book.sports.empty()) {
            // A bookmaker that left the catalogue: nobody knows what it would grant.
            members.emplace_back("state", "offline");
            sources.push_back(json::node::record(std::move(members)));
            continue;
        }
        const bool entitled = grantedAnywhere(plan, book, call.now);
        bool stale = false;
        bool unverified = false;
        // Folds the sports of a book into two flags. One affected sport is enough to set a flag
        // for the whole book, and later healthy sports do not clear it.
        for (const auto& sport : book.sports) {
            stale = stale || sport.condition == feedCondition::timedOut || sport.condition == feedCondition::silent;
            unverified =
                unverified || sport.condition == feedCondition::unverified || sport.condition == feedCondition::unconfirmed;
            // Reported only for books the plan grants, since a gap in data the workspace cannot
            // read is no gap to it. A silent feed makes the book degraded but adds nothing here.
            if (sport.condition == feedCondition::timedOut && entitled) {
                missing.push_back(json::node::record(
                    {{"bookmaker_id", std::string(book.id)},
                     {"source_id", json::node::numberText(std::string(book.sourceID))},
                     {"sport", std::string(sport.sport)},
                     {"reason", "feed_timeout"},
                     {"detail", "The source stopped confirming prices at " + support::utc(s.data.feedStoppedAt())}}));
            }
        }
        std::int64_t fresh = 0;
        for (const auto& f : s.data.fixtures()) {
            // Compares addresses, not IDs: a fixture points at its catalogue entry, so `book` has
            // to stay a reference. With a copy as the loop variable, the count would always be 0.
            if (f.book == &book && s.data.current(f, call.now) &&
                feedFor(book, s.data.eventOf(f).sport->id) == feedCondition::healthy) {
                ++fresh;
            }
        }
        members.emplace_back("entitled", entitled);
        // The worst condition wins: a book with one silent and one unconfirmed sport is
        // "degraded", not "unverified".
        members.emplace_back("state", stale ? "degraded" : unverified ? "unverified" : "healthy");
        members.emplace_back("fresh_slots", fresh);
        // Derived from the call time: a call at 12:00:07.9 gives 12:00:04.
        members.emplace_back("last_confirmed", support::utc(floor<seconds>(call.now) - seconds(3)));
        sources.push_back(json::node::record(std::move(members)));
    }
    return json::node::record(
        {{"scope", "workspace"}, {"measured_at", support::utc(measured)}, {"sources", json::node::array(std::move(sources))}});
}

// Where the odds of each current fixture stream (see stream_catalogue.hpp).
json::node streamDiscovery(const apiCall& call, const sandboxState& s) {
    std::vector<json::node> entries;
    // The plan and the time go into the listing itself, so what comes back is turned into JSON
    // without a further access check here.
    for (const auto& listing : streamListings(s, call.who.ws->terms().plan, call.now)) {
        const sportEvent& e = s.data.eventOf(*listing.fixture);
        std::vector<json::node> bindings;
        for (const auto& b : listing.bindings) {
            bindings.push_back(json::node::record({{"source_id", json::node::numberText(b.sourceID)},
                                                   {"source_fixture_id", b.sourceFixtureID},
                                                   {"state", b.state}}));
        }
        entries.push_back(json::node::record(
            {{"namespace", listing.nameSpace},
             {"fixture", json::node::record({{"fixture", json::node::record({{"id", e.canonicalID},
                                                                             {"sport_id", e.sport->canonicalID},
                                                                             {"start_ts", support::utc(e.startsAt)}})},
                                             {"bindings", json::node::array(std::move(bindings))}})}}));
    }
    return json::node::record({{"fixtures", json::node::array(std::move(entries))}});
}

// Joins the pairs for a header value: book a with sport x and book b with sport y give "a:x,b:y".
// The comma is written before each pair but the first, so none trails, and an empty list gives an
// empty text.
std::string pairList(const std::vector<bookSportPair>& pairs) {
    std::string out;
    for (const auto& p : pairs) {
        if (!out.empty()) out += ',';
        out += p.book + ':' + p.sport;
    }
    return out;
}

// The body shows the plan's pairs and purchased books to any credential; the two extra lists
// depend on the kind of session.
serverResponse dataAccess(const apiCall& call) {
    const workspacePlan& plan = call.who.ws->terms().plan;
    auto answer = jsonAnswer(single(
        json::node::record({{"pairs", pairsNode(plan.pairs)},
                            {"purchased", json::node::record({{"books", json::node::array(texts(plan.purchasedBooks))}})}})));
    // Grants outside the plan's list reach browser sessions through headers only.
    if (call.who.browserSession) {
        // Both headers are set even when their lists are empty, so a browser session does not have
        // to tell an empty grant from an absent header.
        answer.headers.set("X-Brevanta-Internal-Odds-Pairs", pairList(plan.sessionOddsPairs));
        answer.headers.set("X-Brevanta-Internal-Fixture-Pairs", pairList(plan.fixtureOnlyPairs));
    }
    return answer;
}

}  // namespace

// Registers the account routes. The coverage handler keeps a reference to `state`, which must
// therefore outlive the router; the others need only the call. Identity and usage answer in any
// workspace state, while entitlements, coverage and data access first refuse an inactive one.
void addAccountRoutes(router& api, sandboxState& state) {
    api.add({"GET", "/v1/account", access::workspace, std::vector<std::string>{},
             [](const apiCall& call) { return jsonAnswer(single(identity(call))); }});
    api.add({"GET", "/v1/account/entitlements", access::workspace, std::vector<std::string>{}, [](const apiCall& call) {
                 return inactive(call) ? refusedWhenInactive(call) : jsonAnswer(single(entitlements(call)));
             }});
    api.add({"GET", "/v1/account/usage", access::workspace, std::vector<std::string>{},
             [](const apiCall& call) { return jsonAnswer(single(usage(call))); }});
    // The list names "view" because the handler reads that parameter; the other routes take none.
    api.add({"GET", "/v1/account/coverage", access::workspace, std::vector<std::string>{"view"}, [&state](const apiCall& call) {
                 if (inactive(call)) return refusedWhenInactive(call);
                 const auto view = call.param("view");
                 if (view && *view == "stream") return jsonAnswer(single(streamDiscovery(call, state)));
                 // Reached for any given value other than "stream", an empty one included. Without
                 // the parameter the full coverage record follows.
                 if (view) {
                     return problemAnswer({422, "invalid_parameters", "Unknown coverage view.", {{"view", "must be stream"}}, {}},
                                          call.requestID);
                 }
                 std::vector<json::node> missing;
                 // A statement of its own, because coverage() fills `missing`. Inside the call
                 // below, the list could be moved away before it was filled, as the order in which
                 // arguments are evaluated is not fixed.
                 auto record = coverage(call, state, missing);
                 return jsonAnswer(single(std::move(record), std::move(missing)));
             }});
    api.add({"GET", "/v1/account/data-access", access::workspace, std::vector<std::string>{},
             [](const apiCall& call) { return inactive(call) ? refusedWhenInactive(call) : dataAccess(call); }});
}

}  // namespace brevanta::sandbox
