// Fixture and odds pages: filters checked strictly, reads limited to the workspace's
// grants, credits charged per page, and continuations that notice a changed listing.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <variant>

#include "service/cursor.hpp"
#include "service/responses.hpp"
#include "service/routes.hpp"
#include "support/time.hpp"

namespace brevanta::sandbox {
namespace {

using namespace std::chrono;
namespace json = support::json;

constexpr std::int64_t defaultLimit = 20;
constexpr std::size_t maxBookmakers = 32;
constexpr std::size_t maxFixtureRef = 700;
// Credits a page costs.
constexpr std::int64_t fixturesCost = 1;
constexpr std::int64_t oddsCost = 2;

struct dataQuery {
    readKind kind = readKind::fixtures;
    const sportInfo* sport = nullptr;  // every sport when absent
    std::string fixture;
    std::vector<const bookmakerInfo*> books;  // every bookmaker when empty
    std::int64_t limit = defaultLimit;
    std::string cursor;
};

// The closing step mixes in 0xff as an end mark for each text, so hashing "ab" then "c" differs
// from "a" then "bc". Calls are chained through h, which makes the result depend on the order of
// the texts.
std::uint64_t hashText(std::uint64_t h, std::string_view text) {
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return (h ^ 0xff) * 1099511628211ULL;
}

// Filters are read in full so that one answer names every bad one: malformed values
// give 400, well-formed values the service can't serve 422.
std::variant<dataQuery, problem> readQuery(const apiCall& call, readKind kind, const workspace& ws) {
    dataQuery q;
    q.kind = kind;
    std::vector<invalidParam> malformed;
    std::vector<invalidParam> unusable;
    // An absent parameter and an empty one both come back as nothing, but the empty one is also
    // recorded as malformed. So "sport=" fails the request and is not taken as "no sport filter".
    const auto given = [&](std::string_view name) -> std::optional<std::string_view> {
        const auto value = call.param(name);
        if (value && value->empty()) {
            malformed.push_back({std::string(name), "must not be empty"});
            return std::nullopt;
        }
        return value;
    };

    if (const auto sport = given("sport")) {
        q.sport = findSupportedSport(*sport);
        if (q.sport == nullptr) unusable.push_back({"sport", "unknown sport ID; the catalogue lists the sports"});
    }
    if (const auto fixture = given("fixture")) {
        q.fixture = std::string(*fixture);
        // Only the shape is checked here. Whether the reference names a current fixture is settled
        // in serve, and a well-formed one that names none leads to an empty listing, not to an
        // error.
        if (!fixture->starts_with("c1_") || fixture->size() > maxFixtureRef) {
            unusable.push_back({"fixture", "not a fixture reference; use fixture_ref from /v1/fixtures"});
        }
    }
    if (const auto books = given("bookmakers")) {
        std::size_t count = 0;
        // Setting start to size() + 1 after the last piece ends the loop, while start == size()
        // still runs once more. That is how "a," yields a second, empty ID and is reported as
        // malformed.
        for (std::size_t start = 0; start <= books->size();) {
            const auto comma = books->find(',', start);
            const std::string_view id =
                books->substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
            start = comma == std::string_view::npos ? books->size() + 1 : comma + 1;
            ++count;
            if (id.empty()) {
                malformed.push_back({"bookmakers", "empty bookmaker ID in the list"});
                continue;
            }
            const bookmakerInfo* book = findBookmaker(id);
            if (book == nullptr) {
                unusable.push_back({"bookmakers", fmt::format("unknown bookmaker ID {}", id)});
            } else if (std::find(q.books.begin(), q.books.end(), book) != q.books.end()) {
                unusable.push_back({"bookmakers", fmt::format("bookmaker {} is listed more than once", book->id)});
            } else {
                q.books.push_back(book);
            }
        }
        // The count covers each piece of the list, the empty, unknown and repeated ones included.
        // The number in the message has to be kept in step with maxBookmakers.
        if (count > maxBookmakers) unusable.push_back({"bookmakers", "at most 32 bookmaker IDs"});
    }
    if (const auto limit = given("limit")) {
        std::int64_t value = 0;
        // "20x" and a number too large for 64 bits both count as malformed; 0 or a number above
        // the plan's page size parses well and goes to the unusable list.
        const auto [end, ec] = std::from_chars(limit->data(), limit->data() + limit->size(), value);
        if (ec != std::errc() || end != limit->data() + limit->size()) {
            malformed.push_back({"limit", "must be a whole number"});
        } else if (value < 1 || value > ws.terms().plan.maxPageSize) {
            unusable.push_back({"limit", fmt::format("must be from 1 to {} for this workspace", ws.terms().plan.maxPageSize)});
        } else {
            q.limit = value;
        }
    }
    if (const auto cursor = given("cursor")) q.cursor = std::string(*cursor);

    // Malformed values go first: with limit=abc and an unknown sport, the answer is the 400 for
    // limit alone, and the sport is reported once limit parses.
    if (!malformed.empty())
        return problem{400, "invalid_parameters", "The request has malformed parameters.", std::move(malformed), {}};
    if (!unusable.empty()) {
        return problem{422, "invalid_parameters", "The request's filters can't be served.", std::move(unusable), {}};
    }
    return q;
}

// One bookmaker and sport the request touches, passed through several steps: requestScope sets the
// grant flags, listFixtures counts into fixtures, and bookCoverage reads both. Building the
// coverage before the listing would show every count as zero.
struct scopePair {
    const bookmakerInfo* book;
    const sportInfo* sport;
    bool granted;
    bool fixturesOnly;  // odds refused, fixtures granted
    std::int64_t fixtures = 0;
};

json::node missingEntry(const bookmakerInfo& book, const sportInfo& sport, std::string_view reason, std::string detail) {
    return json::node::record({{"bookmaker_id", std::string(book.id)},
                               {"source_id", json::node::numberText(std::string(book.sourceID))},
                               {"sport", std::string(sport.id)},
                               {"reason", std::string(reason)},
                               {"detail", std::move(detail)}});
}

std::string clockTime(timestamp t) {
    // Flooring to the day gives midnight UTC, and what remains is the time of day with fractions
    // of a second cut off.
    const auto day = floor<days>(t);
    const hh_mm_ss clock(floor<seconds>(t - day));
    return fmt::format("{:02}:{:02}:{:02} UTC", clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

json::node linkNode(const std::optional<sharedLink>& link) {
    if (!link) return {};
    return json::node::record({{"id", link->id}, {"authority_epoch", link->epoch}, {"revision", link->revision}});
}

json::node fixtureDocument(const sandboxState& s, const fixtureRecord& f, timestamp now) {
    const sportEvent& e = s.data.eventOf(f);
    std::vector<json::node> participants;
    for (const auto& p : f.participants) participants.push_back(json::node::record({{"name", p.name}, {"role", p.role}}));
    std::vector<std::pair<std::string, json::node>> members{
        {"source_id", json::node::numberText(std::string(f.book->sourceID))},
        {"original", f.original},
        // The event's canonical ID: the bookmaker's own lives in the bindings.
        {"id", std::to_string(e.canonicalID)},
        {"fixture_ref", f.ref},
        {"sport", std::string(e.sport->id)},
        {"bookmaker_id", std::string(f.book->id)},
        {"competition", e.competition},
        {"starts_at", support::utc(e.startsAt)},
        {"status", s.data.status(f, now)},
        {"participants", json::node::array(std::move(participants))},
    };
    if (f.link) members.emplace_back("shared_fixture", linkNode(f.link));
    return json::node::record(std::move(members));
}

// `filedUnder` is the fixture whose id and reference the row names: `f` itself, but for a
// feed that files its prices under another fixture.
json::node quoteDocument(const sandboxState& s, const fixtureRecord& f, const fixtureRecord& filedUnder, const quote& q) {
    const sportEvent& e = s.data.eventOf(f);
    std::vector<std::pair<std::string, json::node>> members{
        {"bookmaker_id", std::string(f.book->id)},
        {"sport", std::string(e.sport->id)},
        {"fixture_id", std::to_string(s.data.eventOf(filedUnder).canonicalID)},
        {"fixture_ref", filedUnder.ref},
        {"source_id", json::node::numberText(std::string(f.book->sourceID))},
        {"market_id", q.marketID},
        {"market_name", q.market},
        {"selection_id", q.selectionID},
        {"selection_name", q.selection},
    };
    // An empty text means the quote has no such value, so the member is left out of the document
    // instead of being sent as "".
    const auto optionalText = [&](std::string key, const std::string& value) {
        if (!value.empty()) members.emplace_back(std::move(key), value);
    };
    optionalText("line", q.line);
    optionalText("line_unit", q.lineUnit);
    members.emplace_back("period", q.period);
    members.emplace_back("unit", q.unit);
    members.emplace_back("value", q.value);
    optionalText("price_currency", q.currency);
    members.emplace_back("side", q.side);
    optionalText("quote_side", q.quoteSide);
    members.emplace_back("state", q.state);
    members.emplace_back("phase", q.phase);
    optionalText("available_size", q.available);
    optionalText("size_unit", q.sizeUnit);
    optionalText("price_after_fees", q.afterFees);
    optionalText("fee_rate", q.feeRate);
    optionalText("fee_model", q.feeModel);
    if (q.freshUntil) members.emplace_back("fresh_until", support::utc(q.freshUntil));
    members.emplace_back("evidence", json::node::record({{"mode", q.evidenceMode},
                                                         {"received_at", support::utc(q.receivedAt)},
                                                         {"confirmed_at", support::utc(q.confirmedAt)}}));
    members.emplace_back("original", q.original);
    if (f.link) members.emplace_back("shared_fixture", linkNode(f.link));
    return json::node::record(std::move(members));
}

// The bookmaker and sport pairs a request covers, each with whether it is granted.
std::vector<scopePair> requestScope(const sandboxState& s, const dataQuery& q, const workspacePlan& plan,
                                    const std::vector<const bookmakerInfo*>& books, const fixtureRecord* named, timestamp now) {
    std::vector<scopePair> pairs;
    for (const auto* book : books) {
        for (const auto& sport : allSports()) {
            // Sports are compared by address, so findSupportedSport has to return an element of
            // the same list that allSports walks. Pairs without a feed are dropped here, and
            // missingNotes and bookCoverage count on that.
            if (!sport.supported || (q.sport != nullptr && q.sport != &sport) || !feedFor(*book, sport.id)) continue;
            // A named fixture narrows the request to its own bookmaker and sport, so grants and
            // notes for other pairs play no part in the answer.
            if (named != nullptr && (named->book != book || s.data.eventOf(*named).sport != &sport)) continue;
            const bool granted = allows(plan, book->id, sport.id, q.kind, now);
            // Can be true only for an odds request that was refused; it lets missingNotes tell a
            // workspace that may list the fixtures from one with no grant at all.
            const bool fixturesOnly =
                !granted && q.kind == readKind::odds && allows(plan, book->id, sport.id, readKind::fixtures, now);
            pairs.push_back({book, &sport, granted, fixturesOnly});
        }
    }
    return pairs;
}

// The page's "missing" entries: the pairs without a grant, and the granted pairs
// whose feed is not healthy.
std::vector<json::node> missingNotes(const sandboxState& s, const std::vector<scopePair>& pairs) {
    std::vector<json::node> missing;
    for (const auto& p : pairs) {
        // A pair without a grant gets this one entry and the loop moves on, so the state of its
        // feed is not mentioned.
        if (!p.granted) {
            missing.push_back(missingEntry(*p.book, *p.sport, p.fixturesOnly ? "fixtures_only" : "not_entitled",
                                           p.fixturesOnly ? "The workspace may list these fixtures but not read their odds."
                                                          : "The workspace has no grant for this bookmaker and sport."));
            continue;
        }
        // The result can be dereferenced because requestScope kept only pairs that have a feed.
        switch (*feedFor(*p.book, p.sport->id)) {
            case feedCondition::timedOut:
                missing.push_back(missingEntry(*p.book, *p.sport, "feed_timeout",
                                               "No confirmation from the source since " + clockTime(s.data.feedStoppedAt())));
                break;
            case feedCondition::unverified:
                missing.push_back(missingEntry(*p.book, *p.sport, "unverified_feed",
                                               "The source's prices come without a freshness guarantee."));
                break;
            case feedCondition::silent:
                missing.push_back(missingEntry(*p.book, *p.sport, "source_timeout", "The source did not answer within 5 s."));
                break;
            case feedCondition::unconfirmed:
                missing.push_back(
                    missingEntry(*p.book, *p.sport, "source_unavailable", "The source's identity could not be confirmed."));
                break;
            case feedCondition::partial: missing.push_back(missingEntry(*p.book, *p.sport, "partial_coverage", "")); break;
            case feedCondition::healthy: break;
        }
    }
    return missing;
}

// The current fixtures a request lists, in order, and the version of that listing
// that its cursors carry. Counts the fixtures of each granted pair on the way.
struct listing {
    std::vector<const fixtureRecord*> fixtures;
    std::uint64_t version = 0;
};

listing listFixtures(const sandboxState& s, const dataQuery& q, std::vector<scopePair>& pairs, const fixtureRecord* named,
                     const workspace& ws, timestamp now) {
    // Returns a pointer into pairs, not a copy, so that the count made through it below reaches
    // the caller's list. Null means the fixture lies outside the request or its grant.
    const auto grantedPair = [&](const fixtureRecord& f) -> scopePair* {
        for (auto& p : pairs) {
            if (p.granted && p.book == f.book && p.sport == s.data.eventOf(f).sport) return &p;
        }
        return nullptr;
    };
    listing out;
    // The workspace's generation seeds the version, so a new generation makes earlier cursors
    // stale even when the same fixtures are listed.
    out.version = hashText(1469598103934665603ULL, std::to_string(ws.listingGeneration()));
    for (const auto& f : s.data.fixtures()) {
        if (!s.data.current(f, now)) continue;
        auto* pair = grantedPair(f);
        if (pair == nullptr) continue;
        // Counted before the fixture filter, so the total covers all current fixtures of the pair
        // even when the request names just one of them.
        ++pair->fixtures;
        if (named != nullptr && &f != named) continue;
        // A reference was given but matches no current fixture: list nothing. Without this check
        // the request would fall back to the full listing.
        if (!q.fixture.empty() && named == nullptr) continue;
        out.fixtures.push_back(&f);
        // References are hashed in listing order, so a fixture added, removed or moved changes the
        // version. Prices and statuses don't go in, and a change in them alone leaves cursors
        // valid.
        out.version = hashText(out.version, f.ref);
    }
    return out;
}

// The query a cursor continues: its filters and its workspace, not its page size.
std::uint64_t cursorScope(char endpoint, const workspace& ws, const dataQuery& q) {
    // Absent filters are hashed as empty texts so that each one keeps its place. Bookmakers are
    // hashed in the order given, so "a,b" and "b,a" are different queries to a cursor. The limit
    // is left out, which lets a client change the page size between pages: the offset counts rows,
    // not pages.
    std::uint64_t scope = hashText(hashText(1469598103934665603ULL, std::string(1, endpoint)), ws.terms().id);
    scope = hashText(hashText(scope, q.sport != nullptr ? q.sport->id : ""), q.fixture);
    for (const auto* b : q.books) scope = hashText(scope, b->id);
    return scope;
}

// Where the page starts: at the offset of a cursor that continues this listing, or
// the problem of one that doesn't.
std::variant<std::uint64_t, problem> pageStart(const sandboxState& s, const dataQuery& q, char endpoint, std::uint64_t scope,
                                               std::uint64_t version, timestamp now) {
    if (q.cursor.empty()) return std::uint64_t{0};
    const auto cursor = decodeCursor(q.cursor);
    // Checked before version and age, so a cursor from another request is answered with 400 even
    // when it is also old; the 409 is kept for cursors that do belong to this query.
    if (!cursor || cursor->endpoint != endpoint || cursor->scope != scope) {
        return problem{400,
                       "invalid_cursor",
                       "The cursor does not continue this request.",
                       {{"cursor", !cursor ? "not a cursor from this service" : "belongs to a different request"}},
                       {}};
    }
    // Each page's cursor is stamped when that page is served, so the lifetime runs from the latest
    // page and not from the first. An age equal to the lifetime is still accepted.
    const auto age = now - timestamp(seconds(cursor->issuedAt));
    if (cursor->version != version || age > s.settings.cursorLifetime) {
        return problem{
            409, "cursor_stale", "The listing changed since this cursor was issued. Start again without the cursor.", {}, {}};
    }
    return cursor->offset;
}

// The records of one page of the listing, and whether more follow it.
struct pageRows {
    std::vector<json::node> data;
    bool more = false;
};

// The offset counts fixtures for a fixtures page but single quotes for an odds page, where one
// fixture may spread over several pages. An offset past the end gives an empty page with nothing
// more to follow.
pageRows selectRows(const sandboxState& s, readKind kind, const std::vector<const fixtureRecord*>& listed,
                    const fixtureRecord* named, std::uint64_t offset, std::uint64_t limit, timestamp now) {
    pageRows out;
    if (kind == readKind::fixtures) {
        // With 45 fixtures, offset 20 and limit 20, this takes indexes 20 to 39, and more is true
        // because 40 < 45.
        for (std::size_t i = offset; i < listed.size() && i < offset + limit; ++i) {
            out.data.push_back(fixtureDocument(s, *listed[i], now));
        }
        out.more = offset + limit < listed.size();
        return out;
    }
    // Only a lookup of the one fixture meets a feed that files its prices elsewhere.
    const auto filedUnder = [&](const fixtureRecord& f) -> const fixtureRecord& {
        if (named == &f && f.lookupFiledUnder) return s.data.fixtures()[*f.lookupFiledUnder];
        return f;
    };
    std::uint64_t row = 0;
    for (const auto* f : listed) {
        if (out.more) break;
        // Pages further on skip whole fixtures without pricing them.
        if (const auto count = s.data.quoteCount(*f); row + count <= offset) {
            row += count;
            continue;
        }
        for (const auto& quote : s.data.quotes(*f, now)) {
            // Reached only when a quote exists beyond the page, so a listing that ends exactly at
            // the page's edge gets no further cursor.
            if (row >= offset + limit) {
                out.more = true;
                break;
            }
            if (row >= offset) out.data.push_back(quoteDocument(s, *f, filedUnder(*f), quote));
            ++row;
        }
    }
    return out;
}

// The "bookmakers" of the page's meta: what each bookmaker of the request covers.
std::vector<json::node> bookCoverage(const std::vector<const bookmakerInfo*>& books, const std::vector<scopePair>& pairs,
                                     const dataQuery& q, const fixtureRecord* named) {
    std::vector<json::node> coverage;
    const auto entry = [&](const bookmakerInfo& book, std::string_view sport, std::string_view status, std::int64_t fixtures) {
        coverage.push_back(json::node::record({{"bookmaker_id", std::string(book.id)},
                                               {"sport", std::string(sport)},
                                               {"status", std::string(status)},
                                               {"fixtures", fixtures}}));
    };
    for (const auto* book : books) {
        bool listedBook = false;
        for (const auto& p : pairs) {
            // When the request names no bookmakers, pairs without a grant are left out here and
            // appear only among the missing entries. When it names them, they are shown as
            // unavailable.
            if (p.book != book || (!p.granted && q.books.empty())) continue;
            listedBook = true;
            const auto feed = feedFor(*book, p.sport->id);
            // A feed that timed out or is silent makes the pair unavailable even if fixtures were
            // counted; the count itself is still reported for a granted pair.
            const bool stale = feed == feedCondition::timedOut || feed == feedCondition::silent;
            entry(*book, p.sport->id,
                  !p.granted || stale ? "unavailable"
                  : p.fixtures > 0    ? "available"
                                      : "no_current_coverage",
                  p.granted ? p.fixtures : 0);
        }
        // A requested bookmaker with no matching pair still gets a line, so that each one asked
        // for is answered. A named fixture switches this off, because requestScope has then
        // dropped the other bookmakers on purpose.
        if (!listedBook && !q.books.empty() && named == nullptr) {
            entry(*book, q.sport != nullptr ? q.sport->id : "", "no_current_coverage", 0);
        }
    }
    return coverage;
}

// Answers both endpoints, with kind choosing the rows, the cost and the cursor's endpoint letter.
// The order matters: state, filters, grants and cursor are checked first, then credits are
// charged, and only then are rows built, so a request refused by a check costs nothing.
// call.who.ws must be set.
serverResponse serve(const apiCall& call, sandboxState& s, readKind kind) {
    workspace& ws = *call.who.ws;
    const char endpoint = kind == readKind::fixtures ? 'f' : 'o';
    if (ws.terms().state == workspaceState::inactive) {
        return problemAnswer({403, "workspace_inactive", "This workspace is not active and can't read data.", {}, {}},
                             call.requestID);
    }
    auto read = readQuery(call, kind, ws);
    if (auto* p = std::get_if<problem>(&read)) return problemAnswer(*p, call.requestID);
    const dataQuery q = std::get<dataQuery>(std::move(read));

    const fixtureRecord* named = nullptr;
    if (!q.fixture.empty()) {
        named = s.data.byRef(q.fixture);
        // A fixture that is known but no longer current is treated like an unknown one.
        if (named != nullptr && !s.data.current(*named, call.now)) named = nullptr;
    }
    std::vector<const bookmakerInfo*> books = q.books;
    if (books.empty()) {
        for (const auto& b : allBookmakers()) books.push_back(&b);
    }
    std::vector<scopePair> pairs = requestScope(s, q, ws.terms().plan, books, named, call.now);
    // Built before the grant check because the refusal below carries these entries to explain
    // itself.
    std::vector<json::node> missing = missingNotes(s, pairs);
    // Refuses only when there are pairs and none is granted. With some granted, the page is served
    // and the rest are noted as missing; with no pairs at all, for example a bookmaker without a
    // feed for the sport, the answer is an empty page.
    if (!pairs.empty() && std::none_of(pairs.begin(), pairs.end(), [](const scopePair& p) { return p.granted; })) {
        return problemAnswer({403,
                              "scope_not_granted",
                              "The workspace has no grant for the requested bookmakers and sports.",
                              {},
                              std::move(missing)},
                             call.requestID);
    }

    const listing listed = listFixtures(s, q, pairs, named, ws, call.now);
    const std::uint64_t scope = cursorScope(endpoint, ws, q);
    const auto start = pageStart(s, q, endpoint, scope, listed.version, call.now);
    if (const auto* p = std::get_if<problem>(&start)) return problemAnswer(*p, call.requestID);
    const std::uint64_t offset = std::get<std::uint64_t>(start);

    // The charge is per page and doesn't depend on how many rows come back, so an empty page costs
    // as much as a full one.
    const auto charged = ws.charge(kind == readKind::fixtures ? fixturesCost : oddsCost);
    if (!charged) {
        auto answer =
            problemAnswer({402,
                           "credits_exhausted",
                           "The workspace has no credits left for this read. Credits return at the start of the next month.",
                           {},
                           {}},
                          call.requestID);
        answer.headers.set("X-Brevanta-Credits-Reset", support::utc(creditsResetAt(call.now)));
        return answer;
    }

    // The cast can't wrap: the limit is either the default or was checked to be at least 1.
    const auto limit = static_cast<std::uint64_t>(q.limit);
    pageRows rows = selectRows(s, kind, listed.fixtures, named, offset, limit, call.now);
    // The cursor below carries the version computed before this call, not one taken after it.
    ws.listingServed();

    std::string next;
    // The next page starts right after this one: offset 20 with limit 20 gives 40. On the last
    // page next stays empty, and next_cursor is sent as an empty text.
    if (rows.more) {
        next = encodeCursor(
            {endpoint, scope, listed.version, offset + limit, duration_cast<seconds>(call.now.time_since_epoch()).count()});
    }
    auto answer = jsonAnswer(pageDocument(
        std::move(rows.data), std::move(missing),
        json::node::record({{"next_cursor", next}, {"bookmakers", json::node::array(bookCoverage(books, pairs, q, named))}})));
    answer.headers.set("X-Brevanta-Credit-Cost", std::to_string(charged->cost));
    answer.headers.set("X-Brevanta-Usage-State", charged->usageState);
    return answer;
}

}  // namespace

// The handlers hold state by reference, so it must outlive the router. Both routes accept the same
// filters because readQuery handles them alike for either kind; a new filter has to be added to
// this list and to readQuery, and to cursorScope if it changes which rows are listed.
void addDataRoutes(router& api, sandboxState& state) {
    const std::vector<std::string> filters{"sport", "fixture", "bookmakers", "limit", "cursor"};
    api.add({"GET", "/v1/fixtures", access::workspace, filters,
             [&state](const apiCall& call) { return serve(call, state, readKind::fixtures); }});
    api.add({"GET", "/v1/odds", access::workspace, filters,
             [&state](const apiCall& call) { return serve(call, state, readKind::odds); }});
}

}  // namespace brevanta::sandbox
