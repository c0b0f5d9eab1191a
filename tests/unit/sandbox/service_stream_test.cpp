// The odds stream's handshake checks and its conversation, called without a network.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "service/stream_catalogue.hpp"
#include "service_fixture.hpp"

namespace brevanta::sandbox {
namespace {

// Plays both sides of the odds stream without a socket. A successful handshake returns a callable,
// and each call hands it the client's message, or an empty string when the client said nothing,
// and gets back one step: send a frame, await, stall or close. The callable remembers where the
// conversation stands, so the tests must call it in order: greeting, a step that awaits, the
// subscription with its snapshot, then the running frames. The two headers here are what a
// well-formed handshake offers.
const std::vector<std::pair<std::string, std::string>> upgrade{{"Upgrade", "websocket"},
                                                               {"Sec-WebSocket-Protocol", "brevanta.v1"}};

// A subscription to the bookmaker's (Northgate's) earliest streamed football fixture
// still to start.
std::string subscription(serviceFixture& f, std::string id = "brevanta-cli", std::string_view book = "7") {
    const auto& plan = f.svc->state().workspaces.demo().terms().plan;
    for (const auto& listing : streamListings(f.svc->state(), plan, f.now)) {
        const fixtureRecord& fx = *listing.fixture;
        const sportEvent& e = f.svc->state().data.eventOf(fx);
        // Skips other bookmakers, other sports and matches that have begun, since the message
        // below asks for status "scheduled". The first listing left is taken, so the result
        // follows the order of streamListings().
        if (fx.book->id != book || e.sport->id != "football" || e.startsAt <= f.now) continue;
        // Doubled braces come out as single ones. The message names the bookmaker by its source ID
        // and the match by its canonical ID, not by the public ID that this function takes.
        return fmt::format(
            R"({{"type":"subscribe","id":"{}","params":{{"books":"{}","fixture":"{}","include_inactive":"true","namespace":"{}","status":"scheduled"}}}})",
            id, fx.book->sourceID, f.svc->state().data.eventOf(fx).canonicalID, canonicalNamespace(listing.nameSpace));
    }
    // Records a failure and goes on, because the fatal form can't be used in a function that
    // returns a value. The empty string then reaches the stream as silence.
    ADD_FAILURE() << "no football stream of bookmaker " << book;
    return {};
}

support::json::document frame(const webSocketStep& step) {
    EXPECT_EQ(step.what, webSocketStep::action::send);
    auto doc = support::json::document::parse(step.text);
    // The failed expectation above doesn't stop the test, so text that doesn't parse must throw
    // before the document is read. The message is cut to 200 characters because a frame can be
    // larger than 2 MiB.
    if (!doc) throw std::runtime_error("not JSON: " + step.text.substr(0, 200));
    return *doc;
}

TEST(SandboxStream, TheHandshakeIsChecked) {
    serviceFixture f;
    struct handshakeCase {
        std::string name;
        std::string key;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
        std::string protocol;  // selected, for 101
    };
    // The upgrade token is matched without regard to case, and the subprotocol may stand anywhere
    // in the offered list. The last case is a deliberate fault: the handshake succeeds but selects
    // a protocol that the client never offered.
    const std::vector<handshakeCase> cases = {
        {"an upgrade offering the subprotocol", std::string(demoKey), upgrade, 101, "brevanta.v1"},
        {"the subprotocol among others",
         std::string(demoKey),
         {{"Upgrade", "WebSocket"}, {"Sec-WebSocket-Protocol", "chat, brevanta.v1"}},
         101,
         "brevanta.v1"},
        {"no upgrade", std::string(demoKey), {{"Sec-WebSocket-Protocol", "brevanta.v1"}}, 426, ""},
        {"no subprotocol", std::string(demoKey), {{"Upgrade", "websocket"}}, 400, ""},
        {"another subprotocol",
         std::string(demoKey),
         {{"Upgrade", "websocket"}, {"Sec-WebSocket-Protocol", "brevanta.v2"}},
         400,
         ""},
        {"no credential", "", upgrade, 401, ""},
        {"a refused stream", "bvk_test_stream_refused", upgrade, 403, ""},
        {"a refusal without body", "bvk_test_stream_refused_empty", upgrade, 503, ""},
        {"another subprotocol selected", "bvk_test_stream_wrong_protocol", upgrade, 101, "brevanta.v0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = f.get("/v1/ws", c.key, c.headers);
        EXPECT_EQ(r.status, c.status);
        // The callable is set for a 101 and empty for any other status, so a refused handshake
        // leaves nothing to talk to.
        EXPECT_EQ(static_cast<bool>(r.webSocket), c.status == 101);
        if (c.status == 101) {
            EXPECT_EQ(r.headers.get("Sec-WebSocket-Protocol"), c.protocol);
        } else if (c.status == 503) {
            // This refusal has no problem document, so neither its body nor its type can be read
            // like those of the others.
            EXPECT_TRUE(r.body.empty());
        } else {
            EXPECT_EQ(r.headers.get("Content-Type"), "application/problem+json");
        }
    }
    for (const auto& line : f.logs) EXPECT_EQ(line.find("bvk_"), std::string::npos) << line;
}

TEST(SandboxStream, GreetingSubscriptionSnapshotThenNumberedDeltasAndHeartbeats) {
    serviceFixture f(workspaceState::active, faultKind::none, 10min, [](serviceSettings& s) { s.streamPace = 25ms; });
    const auto r = f.get("/v1/ws", demoKey, upgrade);
    ASSERT_TRUE(r.webSocket);
    const auto hello = frame(r.webSocket(""));
    EXPECT_EQ(text(hello.root(), "type"), "hello");
    EXPECT_EQ(text(hello.root(), "delivery_seq"), "1");
    // After the greeting the stream has nothing to send until a subscription arrives.
    EXPECT_EQ(r.webSocket("").what, webSocketStep::action::await);

    const auto snapshot = frame(r.webSocket(subscription(f, "sub-9")));
    EXPECT_EQ(text(snapshot.root(), "type"), "snapshot");
    // The greeting took number 1 and awaiting took none, so the snapshot is number 2.
    EXPECT_EQ(text(snapshot.root(), "delivery_seq"), "2");
    EXPECT_EQ(text(snapshot.root(), "id"), "sub-9");
    EXPECT_EQ(text(snapshot.root(), "namespace"), "kambi");
    EXPECT_EQ(text(snapshot.root(), "replace"), "true");
    EXPECT_EQ(snapshot.root().member("missing")->size(), 0U);
    const auto data = *snapshot.root().member("data");
    ASSERT_GT(data.size(), 4U);
    const auto quote = data.element(0);
    EXPECT_EQ(text(quote, "fixture_phase"), "scheduled");
    // Bookmaker 7 appears inside the quote under its source ID, 1007.
    EXPECT_EQ(text(*quote.member("delivery")->member("price")->member("observation")->member("key"), "source_id"), "1007");

    // Two counters run side by side: delivery_seq counts all frames, while position counts deltas
    // alone and starts at 1.
    std::uint64_t position = 0;
    std::size_t heartbeats = 0;
    // Numbers 3 to 11 make nine frames, following the greeting and the snapshot.
    for (std::uint64_t seq = 3; seq < 12; ++seq) {
        const auto step = r.webSocket("");
        EXPECT_EQ(step.delay, 25ms);
        const auto next = frame(step);
        EXPECT_EQ(text(next.root(), "delivery_seq"), std::to_string(seq));
        if (text(next.root(), "type") == "heartbeat") {
            ++heartbeats;
            // A heartbeat uses up a delivery number but leaves the position where it was.
            continue;
        }
        EXPECT_EQ(text(next.root(), "type"), "delta");
        const auto change = next.root().member("changes")->element(0);
        EXPECT_EQ(text(change, "position"), std::to_string(++position));
        EXPECT_GT(change.member("upserts")->size(), 0U);
    }
    // Three heartbeats among nine frames leave six deltas, with positions 1 to 6.
    EXPECT_EQ(heartbeats, 3U);
}

TEST(SandboxStream, EachNamespaceServesItsSnapshot) {
    // An alias of the regional stream, the live namespace under its own name, and the
    // regional namespace under its own name.
    const struct {
        std::string book;
        std::string nameSpace;
    } cases[] = {{"7", "kambi"}, {"2", "brevanta_live"}, {"12", "brevanta_regional"}};
    for (const auto& c : cases) {
        // A new fixture for each case, so no conversation or clock carries over to the next.
        serviceFixture f;
        const auto r = f.get("/v1/ws", demoKey, upgrade);
        ASSERT_TRUE(r.webSocket) << c.book;
        frame(r.webSocket(""));
        // Passes the step that awaits; its result was checked in the test above.
        r.webSocket("");
        const auto snapshot = frame(r.webSocket(subscription(f, "brevanta-cli", c.book)));
        EXPECT_EQ(text(snapshot.root(), "type"), "snapshot") << c.book;
        EXPECT_EQ(text(snapshot.root(), "namespace"), c.nameSpace) << c.book;
    }
}

TEST(SandboxStream, ASubscriptionToNoVerifiedStreamGetsAnErrorFrame) {
    serviceFixture f;
    // Text that isn't JSON, JSON of another type, and a well-formed subscription that matches no
    // stream must all end the same way.
    for (const std::string& message : std::vector<std::string>{
             "not json", R"({"type":"ping"})",
             R"({"type":"subscribe","id":"x","params":{"books":"1004","fixture":"1","namespace":"brevanta_pinnacle"}})"}) {
        SCOPED_TRACE(message);
        const auto r = f.get("/v1/ws", demoKey, upgrade);
        ASSERT_TRUE(r.webSocket);
        (void)r.webSocket("");
        (void)r.webSocket("");
        const auto refused = frame(r.webSocket(message));
        EXPECT_EQ(text(refused.root(), "type"), "error");
        // The error takes the number right after the greeting, where the snapshot would have been.
        EXPECT_EQ(text(refused.root(), "delivery_seq"), "2");
        EXPECT_FALSE(text(refused.root(), "code").empty());
        // An error frame ends the conversation: the next step closes it.
        EXPECT_EQ(r.webSocket("").what, webSocketStep::action::close);
    }
}

TEST(SandboxStream, FaultsComeAfterTheSnapshotAndOneDelta) {
    struct streamFaultCase {
        streamFault fault;
        std::string type;
        std::string seq;
    };
    // Greeting, snapshot and delta take numbers 1 to 3, so the next frame should be 4. The gap
    // jumps to 5 and the repeat sends 3 again; the other faults keep the right number and differ
    // in type, namespace or size.
    const std::vector<streamFaultCase> cases = {
        {streamFault::sequenceGap, "heartbeat", "5"},      {streamFault::repeatedSequence, "heartbeat", "3"},
        {streamFault::errorFrame, "error", "4"},           {streamFault::resnapshotRequired, "resnapshot_required", "4"},
        {streamFault::unknownFrame, "market_notice", "4"}, {streamFault::foreignNamespace, "delta", "4"},
        {streamFault::oversizedFrame, "heartbeat", "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(streamFaultName(c.fault));
        serviceFixture f(workspaceState::active, faultKind::none, 10min, [&c](serviceSettings& s) { s.stream = c.fault; });
        const auto r = f.get("/v1/ws", demoKey, upgrade);
        ASSERT_TRUE(r.webSocket);
        (void)r.webSocket("");
        (void)r.webSocket("");
        (void)r.webSocket(subscription(f));
        EXPECT_EQ(text(frame(r.webSocket("")).root(), "type"), "delta");
        // The step is kept beside its parsed form because the size check needs the raw text.
        const auto step = r.webSocket("");
        const auto faulty = frame(step);
        EXPECT_EQ(text(faulty.root(), "type"), c.type);
        EXPECT_EQ(text(faulty.root(), "delivery_seq"), c.seq);
        if (c.fault == streamFault::foreignNamespace) {
            EXPECT_EQ(text(faulty.root(), "namespace"), "brevanta_pinnacle");
        }
        if (c.fault == streamFault::oversizedFrame) {
            // 2097152 bytes are 2 MiB.
            EXPECT_GT(step.text.size(), 2097152U);
        }
    }
    // Silence is tested apart from the table, because the loop expects a frame after the delta and
    // here none comes.
    serviceFixture quiet(workspaceState::active, faultKind::none, 10min,
                         [](serviceSettings& s) { s.stream = streamFault::silence; });
    const auto r = quiet.get("/v1/ws", demoKey, upgrade);
    (void)r.webSocket("");
    (void)r.webSocket("");
    (void)r.webSocket(subscription(quiet));
    (void)r.webSocket("");
    // Stalling is a step of its own, distinct from awaiting the client and from closing.
    EXPECT_EQ(r.webSocket("").what, webSocketStep::action::stall);
}

TEST(SandboxStream, FaultNamesReadBack) {
    // Takes the names from the service's own list, so a fault added there is covered without a
    // change here.
    for (const auto name : streamFaultNames()) {
        const auto fault = parseStreamFault(name);
        ASSERT_TRUE(fault) << name;
        EXPECT_EQ(streamFaultName(*fault), name);
    }
    // A near miss of a name is refused, not matched to the closest fault.
    EXPECT_FALSE(parseStreamFault("gaps"));
}

}  // namespace
}  // namespace brevanta::sandbox
