// A stream session against the programmable TLS server: a fixture with a confirmed
// canonical identity, grants that allow streaming, a discovery report naming one
// stream, and "/v1/ws" answered by a scripted WebSocket conversation.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/api/account_records.hpp"
#include "cli/api/records.hpp"
#include "harness/stream_frames.hpp"
#include "integration/service_fixture.hpp"
#include "live/reads/stream_discovery.hpp"
#include "live/stream/stream_session.hpp"
#include "server/https_server.hpp"

namespace brevanta::testing {

using sandbox::webSocketStep;

inline webSocketStep sendStep(std::string text, std::chrono::milliseconds delay = {}) {
    return {webSocketStep::action::send, std::move(text), delay};
}
inline webSocketStep awaitStep() { return {webSocketStep::action::await, {}, {}}; }
inline webSocketStep stallStep() { return {webSocketStep::action::stall, {}, {}}; }
inline webSocketStep dropStep() { return {webSocketStep::action::drop, {}, {}}; }
inline webSocketStep closeStep() { return {webSocketStep::action::close, {}, {}}; }

// The greeting, the subscription and a snapshot of one quote: the start of every
// conversation that gets as far as a board.
inline std::vector<webSocketStep> toSnapshot() {
    quoteSpec q;
    return {sendStep(helloFrame()), awaitStep(), sendStep(snapshotFrame({q}))};
}

inline constexpr std::string_view streamKey = "bvk_live_stream_key_4f2a";

class streamTest : public serviceTest {
protected:
    streamTest() {
        saveKey(streamKey);
        grants.Features = {"fixtures", "odds", "websocket"};
        row.SourceID = "1007";
        row.Original = original;
        row.ID = "8010001";
        row.Ref = "c1_northgate";
        row.Sport = "football";
        row.Bookmaker = "7";
        row.StartsAt = support::parseRFC3339("2025-03-07T20:00:00Z").value;
        answerDiscovery(R"([)" + discoveryEntry("kambi") + "]");
    }
    // A session the server still holds calls back into this fixture: the server's threads
    // are joined before its members go.
    ~streamTest() override { server.stop(); }

    static std::string discoveryEntry(
        std::string_view nameSpace, std::string_view start = "2025-03-07T20:00:00Z",
        std::string_view binding = R"({"source_id":1007,"source_fixture_id":"NG-123456","state":"matched"})") {
        return fmt::format(R"({{"namespace":"{}","fixture":{{"fixture":{{"id":8010001,"sport_id":1,"start_ts":"{}"}},)"
                           R"("bindings":[{}]}}}})",
                           nameSpace, start, binding);
    }
    void answerDiscovery(const std::string& entries) {
        server.answer("/v1/account/coverage", jsonAnswer(200, recordPage(R"({"fixtures":)" + entries + "}")));
    }

    // Answers "/v1/ws" with a 101 that selects `protocol` (none when empty) and plays
    // the steps in order, then stays silent.
    void script(std::vector<webSocketStep> steps, std::string protocol = "brevanta.v1") {
        server.answer("/v1/ws", [this, steps = std::move(steps), protocol](const recordedRequest&) {
            sandbox::serverResponse r;
            r.status = 101;
            if (!protocol.empty()) r.headers.set("Sec-WebSocket-Protocol", protocol);
            auto at = std::make_shared<std::size_t>(0);
            r.webSocket = [this, steps, at](std::string_view received) {
                if (!received.empty()) {
                    std::scoped_lock lock(mutex_);
                    received_.emplace_back(received);
                }
                return *at < steps.size() ? steps[(*at)++] : stallStep();
            };
            return r;
        });
    }

    // Runs a session that collects every update and goes on while `keepGoing` says so.
    support::status run(const std::function<bool(const live::oddsUpdate&)>& keepGoing = {},
                        const support::contextRef& ctx = support::backgroundContext(),
                        std::chrono::steady_clock::duration silence = live::liveSilenceLimit) {
        return live::streamFixture(
            t.a, ctx,
            [this, keepGoing](live::oddsUpdate update) {
                updates.push_back(std::move(update));
                return keepGoing ? keepGoing(updates.back()) : true;
            },
            row, grants, silence);
    }

    // findStream with the app's credential.
    support::result<live::foundStream> discover(const cli::fixtureRow& fixture, const cli::accessRecord& workspaceGrants) {
        const auto credential = cli::getCredential(t.a, support::backgroundContext());
        EXPECT_TRUE(credential);
        return live::findStream(t.a, support::backgroundContext(), fixture, workspaceGrants, *credential);
    }

    std::vector<std::string> received() const {
        std::scoped_lock lock(mutex_);
        return received_;
    }

    std::string original =
        R"({"fixture":{"id":8010001,"sport_id":1},"bindings":[{"source_id":1007,"source_fixture_id":"NG-123456","state":"matched"}]})";
    cli::fixtureRow row;
    cli::accessRecord grants;
    std::vector<live::oddsUpdate> updates;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
};

}  // namespace brevanta::testing
