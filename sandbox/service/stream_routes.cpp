// "/v1/ws": the odds stream. After the subprotocol and credential checks a scripted
// conversation runs on the connection: the greeting, the client's subscription, a
// snapshot of the fixture's quotes, then every pace a delta of what moved or a
// heartbeat, all numbered in order; a stream fault breaks the order on purpose.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "service/responses.hpp"
#include "service/routes.hpp"
#include "service/stream_catalogue.hpp"
#include "support/ascii.hpp"
#include "support/time.hpp"

namespace brevanta::sandbox {
namespace {

namespace json = support::json;
using namespace std::chrono;

// Used for the handshake check, the accepted header and the hello frame, so the three agree.
constexpr std::string_view subprotocol = "brevanta.v1";
// Past the client's 2 MiB limit for one message.
constexpr std::size_t oversizedPadding = 2 * 1024 * 1024 + 1;

// Whether a comma-separated header value lists `token`.
bool lists(std::string_view value, std::string_view token) {
    // Takes one item per round: "chat, brevanta.v1" yields "chat", then " brevanta.v1", which the
    // trims reduce to the bare token. Whole items are compared, so "brevanta.v10" does not pass
    // for "brevanta.v1".
    while (!value.empty()) {
        const auto comma = value.find(',');
        std::string_view item = value.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (support::equalsIgnoringASCIICase(item, token)) return true;
        // Leaves before npos + 1 wraps to zero, which would remove nothing and repeat the last
        // item forever.
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// The quarter points of a decimal line ("2.5" is 10, "-0.5" is -2).
std::optional<std::int64_t> quarters(const std::string& line) {
    // A market without a line gives no quarter points; stod would throw on the empty text.
    if (line.empty()) return std::nullopt;
    return std::llround(std::stod(line) * 4);
}

// Digits after the point: "1.95" has size 4 and its dot at 1, so 4 - 1 - 1 = 2. A moved price is
// formatted with this count to keep the precision of the quoted one.
std::size_t decimalsOf(std::string_view value) {
    const auto dot = value.find('.');
    return dot == std::string_view::npos ? 0 : value.size() - dot - 1;
}

// One connection's script as a state machine: each call of next yields one step and may move the
// phase on. The frame number, tick count and last text sent for each quote live here without a
// lock, so an object serves one connection, with its calls one after another.
class conversation {
public:
    // Keeps references to the state and the plan, so both must outlive the conversation.
    conversation(const sandboxState& s, const workspacePlan& plan, streamFault fault)
        : s_(s), plan_(plan), fault_(fault), pace_(s.settings.streamPace) {}

    webSocketStep next(std::string_view received) {
        switch (phase_) {
            case phase::greeting:
                phase_ = phase::subscribing;
                return send(json::node::record({{"type", "hello"},
                                                {"delivery_seq", sequence()},
                                                {"server", "brevanta-sandbox"},
                                                {"protocol", std::string(subprotocol)}}));
            case phase::subscribing:
                // Empty text counts as no message yet; the script waits without using up a
                // sequence number.
                if (received.empty()) return {webSocketStep::action::await, {}, {}};
                return subscribe(received);
            case phase::streaming: return tick();
            case phase::closing: return {webSocketStep::action::close, {}, {}};
        }
        return {webSocketStep::action::drop, {}, {}};
    }

private:
    enum class phase : std::uint8_t { greeting, subscribing, streaming, closing };

    timestamp now() const { return s_.settings.clock ? s_.settings.clock() : timestamp(system_clock::now()); }
    // Raises the counter first, so the greeting is "1". Each call uses up a number, so a frame
    // must call it exactly once.
    std::string sequence() { return std::to_string(++sequence_); }

    static webSocketStep send(const json::node& frame, milliseconds delay = {}) {
        return {webSocketStep::action::send, json::toString(frame), delay};
    }

    // Sets the phase along with the frame, so this frame is the last one: the following call of
    // next finds closing and returns the close step.
    webSocketStep stop(std::string type, std::string code, std::string detail, milliseconds delay = {}) {
        phase_ = phase::closing;
        return send(json::node::record({{"type", std::move(type)},
                                        {"delivery_seq", sequence()},
                                        {"code", std::move(code)},
                                        {"detail", std::move(detail)}}),
                    delay);
    }

    webSocketStep subscribe(std::string_view received) {
        auto doc = json::document::parse(received);
        std::string type, id, nameSpace, fixture, books;
        // A parse failure leaves type empty, so broken JSON and a wrong message type end in the
        // same error below.
        if (doc) {
            json::objectReader r(doc->root());
            r.text("type", type).text("id", id).record("params", nameSpace, [&](json::value params, std::string& ns) {
                json::objectReader p(params);
                p.text("namespace", ns).text("fixture", fixture).text("books", books);
                return p.finish();
            });
            // The reader may have filled type before it failed; clearing it makes the next check
            // refuse the message.
            if (!r.finish()) type.clear();
        }
        if (type != "subscribe" || id.empty()) {
            return stop("error", "invalid_subscription", "Send one subscribe message with an id and params.");
        }
        fixture_ = subscribedFixture(s_, plan_, nameSpace, fixture, books, now());
        if (fixture_ == nullptr) return stop("error", "unknown_stream", "No verified stream carries that fixture.");
        // Reached only with a fixture found. The streaming phase depends on that, as frame and
        // currentQuotes use fixture_ without a null check.
        id_ = std::move(id);
        phase_ = phase::streaming;
        std::vector<json::node> data;
        for (auto& [key, q] : currentQuotes()) {
            data.push_back(q);
            // Remembers what the snapshot holds, so the first delta carries only quotes that
            // differ from it.
            sent_[key] = json::toString(q);
        }
        return send(frame("snapshot", {{"replace", true}, {"data", json::node::array(std::move(data))}}));
    }

    // A quote frame of the subscription, with the members after "namespace".
    json::node frame(std::string type, std::vector<std::pair<std::string, json::node>> members, std::string_view nameSpace = {}) {
        // An empty nameSpace stands for the fixture's own. Each frame built here takes one number
        // from the counter that hello, heartbeats and errors share.
        std::vector<std::pair<std::string, json::node>> all{
            {"type", std::move(type)},
            {"delivery_seq", sequence()},
            {"id", id_},
            {"namespace", std::string(nameSpace.empty() ? fixture_->book->streamNamespace : nameSpace)}};
        for (auto& m : members) all.push_back(std::move(m));
        all.emplace_back("missing", json::node::array({}));
        return json::node::record(std::move(all));
    }

    webSocketStep tick() {
        // Ticks count from 1. Without a fault, ticks 1 and 2 look for changed quotes, 3 is a
        // heartbeat, 4 and 5 look again, and 6 is a heartbeat. The count is 2 just once, so a
        // fault that leaves the phase at streaming shows a single time and normal ticks follow.
        ++ticks_;
        // The faults come after the snapshot and one delta, once the client holds a board.
        if (ticks_ == 2 && fault_ != streamFault::none) return faulty();
        if (ticks_ % 3 == 0) return heartbeat();
        std::vector<json::node> upserts;
        for (auto& [key, q] : currentQuotes()) {
            std::string text = json::toString(q);
            // A quote not sent before gets an empty text here, which never equals its JSON, so it
            // goes out. The text covers the whole record: a new confirmation time or state counts
            // as a change, not only a price.
            auto& last = sent_[key];
            if (last == text) continue;
            last = std::move(text);
            upserts.push_back(q);
        }
        // A delta with nothing in it would use up a position, so a heartbeat keeps the pace
        // instead.
        if (upserts.empty()) return heartbeat();
        return send(delta(std::move(upserts)), pace_);
    }

    webSocketStep heartbeat() { return send(json::node::record({{"type", "heartbeat"}, {"delivery_seq", sequence()}}), pace_); }

    json::node delta(std::vector<json::node> upserts, std::string_view nameSpace = {}) {
        // Positions count deltas alone. After hello (1) and the snapshot (2), a delta on the first
        // tick has delivery_seq "3" but position "1" and event "evt-1".
        ++position_;
        json::node change = json::node::record({{"event_id", fmt::format("evt-{}", position_)},
                                                {"position", std::to_string(position_)},
                                                {"upserts", json::node::array(std::move(upserts))},
                                                {"removes", json::node::array({})}});
        return frame("delta", {{"replace", false}, {"changes", json::node::array({std::move(change)})}}, nameSpace);
    }

    webSocketStep faulty() {
        switch (fault_) {
            // Both sequence faults shift the counter just before the heartbeat raises it. If 3 was
            // the last number sent, the gap sends 5 and the repeat sends 3 again; later frames
            // count on from there.
            case streamFault::sequenceGap: ++sequence_; return heartbeat();
            case streamFault::repeatedSequence: --sequence_; return heartbeat();
            case streamFault::errorFrame:
                return stop("error", "feed_interrupted", "The source feed stopped confirming prices.", pace_);
            case streamFault::resnapshotRequired:
                return stop("resnapshot_required", "resnapshot_required", "The stream lost its place.", pace_);
            case streamFault::silence: return {webSocketStep::action::stall, {}, pace_};
            case streamFault::oversizedFrame:
                return send(
                    json::node::record(
                        {{"type", "heartbeat"}, {"delivery_seq", sequence()}, {"padding", std::string(oversizedPadding, 'x')}}),
                    pace_);
            case streamFault::unknownFrame:
                return send(json::node::record({{"type", "market_notice"}, {"delivery_seq", sequence()}}), pace_);
            case streamFault::foreignNamespace: {
                // The fixture may carry an alias, so canonical names are compared; otherwise the
                // name picked as foreign could be its own. The empty upserts leave the namespace
                // as the only odd thing in the delta.
                const std::string_view own = canonicalNamespace(fixture_->book->streamNamespace);
                return send(delta({}, own == "brevanta_pinnacle" ? "brevanta_live" : "brevanta_pinnacle"), pace_);
            }
            // wrongSubprotocol lands here, having shown itself in the handshake. The refusal
            // faults never get this far, because the route answers them before a conversation
            // exists.
            default: return heartbeat();
        }
    }

    // Every quote of the fixture now, by quote key. Each tick nudges two prices a
    // little, so that the stream moves faster than the feed confirms.
    std::map<std::string, json::node> currentQuotes() {
        const fixtureRecord& f = *fixture_;
        const sportEvent& e = s_.data.eventOf(f);
        const timestamp at = now();
        const auto quotes = s_.data.quotes(f, at);
        // With 10 quotes, tick 1 picks (7 + 0) % 10 = 7 and (7 + 3) % 10 = 0. Index 0 gets 1 +
        // 0.03 * sin(1.7), about 1.03, so "2.00" becomes "2.06". The emptiness test keeps the
        // modulo from dividing by zero. A list of 1 or 3 quotes gives the same index twice, so one
        // price moves.
        for (std::size_t i = 0; i < 2 && !quotes.empty(); ++i) {
            const std::size_t index = (ticks_ * 7 + i * 3) % quotes.size();
            // The factor stays after its tick, so a moved price does not fall back in the next
            // frame. It is applied to the fresh quote value each time and so does not pile up.
            nudges_[index] = 1.0 + 0.03 * std::sin(static_cast<double>(ticks_) * 1.7 + static_cast<double>(index));
        }
        std::map<std::string, json::node> out;
        std::map<std::string, int> markets;
        std::map<std::string, int> selections;
        for (std::size_t i = 0; i < quotes.size(); ++i) {
            const quote& q = quotes[i];
            // emplace returns the existing entry for a known market, so its quotes share one
            // number; new markets count up from 1 in list order. Selections below work the same
            // way.
            const int market = markets.emplace(q.marketID, static_cast<int>(markets.size()) + 1).first->second;
            // A contract is one outcome with a book of its own; a sportsbook's price stands
            // alone at the first depth.
            const std::string code = q.place ? q.place->contract : q.selectionID;
            const std::string side = q.place ? q.place->side : q.quoteSide.empty() ? q.side : q.quoteSide;
            // Stored depths start at 0, those sent at 1.
            const int depth = q.place ? q.place->depth + 1 : 1;
            const int selection =
                selections.emplace(q.marketID + "/" + code, static_cast<int>(selections.size()) + 1).first->second;
            std::string value = q.value;
            if (const auto nudge = nudges_.find(i); nudge != nudges_.end() && !value.empty()) {
                double moved = std::stod(value) * nudge->second;
                if (q.unit == "usd_per_contract") moved = std::clamp(moved, 0.01, 0.99);
                // The comparison is 1 for decimal odds, which therefore never drop below 1.01:
                // "1.02" with a factor of 0.97 gives 0.9894 and goes out as "1.01". A move smaller
                // than the last decimal rounds away.
                value = fmt::format("{:.{}f}", std::max(moved, 1.01 * (q.unit == "decimal_odds")), decimalsOf(q.value));
            }
            std::vector<std::pair<std::string, json::node>> marketMembers{
                {"id", 1000 + market}, {"name", q.market}, {"period", q.period}};
            if (const auto line = quarters(q.line)) marketMembers.emplace_back("line_quarters", *line);
            // Names the quote from frame to frame and is the key of sent_. The price stays out of
            // it, or each move would look like a new quote.
            const std::string key = fmt::format("{}:{}:{}:{}", q.marketID, code, side, depth);
            std::vector<std::pair<std::string, json::node>> members{
                {"quote_key", key},
                {"fixture_id", e.canonicalID},
                {"status", q.state},
                {"fixture_phase", at < e.startsAt ? "scheduled" : "in_play"},
            };
            // The limit is the span between the two times in whole seconds, so it is left out
            // unless both are known.
            if (q.confirmedAt && q.freshUntil) {
                members.emplace_back("freshness_limit_seconds", duration_cast<seconds>(*q.freshUntil - *q.confirmedAt).count());
            }
            members.emplace_back("market", json::node::record(std::move(marketMembers)));
            members.emplace_back("outcome",
                                 json::node::record({{"id", 100000 + selection}, {"name", q.selection}, {"code", code}}));
            const auto key_ = json::node::record({{"source_id", json::node::numberText(std::string(f.book->sourceID))},
                                                  {"source_fixture_id", f.id},
                                                  {"side", side},
                                                  {"depth", depth}});
            members.emplace_back(
                "delivery",
                json::node::record({{"price", json::node::record({{"confirmed_ts", support::utc(q.confirmedAt)},
                                                                  {"observation", json::node::record({
                                                                                      {"seen_ts", support::utc(q.receivedAt)},
                                                                                      {"key", key_},
                                                                                      {"value", json::node::record({
                                                                                                    {"native_value", value},
                                                                                                    {"native_unit", q.unit},
                                                                                                })},
                                                                                  })}})}}));
            // Keeps the first quote if two share a key. The map also orders the quotes within a
            // frame by key.
            out.emplace(key, json::node::record(std::move(members)));
        }
        return out;
    }

    const sandboxState& s_;
    const workspacePlan& plan_;
    const streamFault fault_;
    const milliseconds pace_;
    phase phase_ = phase::greeting;
    const fixtureRecord* fixture_ = nullptr;
    std::string id_;
    std::uint64_t sequence_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t ticks_ = 0;
    std::map<std::string, std::string> sent_;
    // Price factors by position in the quote list, not by quote key.
    std::map<std::size_t, double> nudges_;
};

}  // namespace

// The handler holds state by reference, so state must outlive the router. A request without the
// upgrade or the subprotocol is turned away before any configured fault can show.
void addStreamRoutes(router& api, sandboxState& state) {
    api.add(
        {"GET", "/v1/ws", access::workspace, std::vector<std::string>{}, [&state](const apiCall& call) {
             const auto& headers = call.request.headers;
             if (!lists(headers.get("Upgrade"), "websocket")) {
                 return problemAnswer({426, "upgrade_required", "This endpoint speaks WebSocket only.", {}, {}}, call.requestID);
             }
             if (!lists(headers.get("Sec-WebSocket-Protocol"), subprotocol)) {
                 return problemAnswer({400,
                                       "subprotocol_required",
                                       "Offer the brevanta.v1 subprotocol.",
                                       {{"Sec-WebSocket-Protocol", "must list brevanta.v1"}},
                                       {}},
                                      call.requestID);
             }
             // A fault in the server's settings overrides the workspace's own, which counts only
             // while the setting is none.
             const streamFault fault =
                 state.settings.stream != streamFault::none ? state.settings.stream : call.who.ws->terms().stream;
             if (fault == streamFault::refusedWithBody) {
                 return problemAnswer({403, "stream_not_granted", "This workspace may not open odds streams now.", {}, {}},
                                      call.requestID);
             }
             if (fault == streamFault::refusedWithoutBody) {
                 serverResponse refused;
                 refused.status = 503;
                 return refused;
             }
             // The accepted header names one subprotocol. Under the fault that is a name the check
             // above did not ask for, and a WebSocket client must fail the connection if it did
             // not offer it.
             serverResponse accepted;
             accepted.status = 101;
             accepted.headers.set("Sec-WebSocket-Protocol",
                                  fault == streamFault::wrongSubprotocol ? "brevanta.v0" : std::string(subprotocol));
             // The handler below can be copied, and through the shared pointer each copy drives
             // this same conversation, so phase and sequence numbers stay in one place.
             auto talk = std::make_shared<conversation>(state, call.who.ws->terms().plan, fault);
             accepted.webSocket = [talk](std::string_view received) { return talk->next(received); };
             return accepted;
         }});
}

}  // namespace brevanta::sandbox
