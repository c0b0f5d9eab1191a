/*
 * Runs one streaming session for a fixture, from credential to final status. streamFixture finds
 * the stream, opens the socket, expects a hello, sends one subscription and then loops over
 * frames, passing quote frames to a streamBoard and its updates to the emit callback. Frames must
 * arrive in that order with unbroken sequence numbers. After a failed network step the context is
 * checked first, so a stop by the caller is not reported as a connection fault. There is no
 * reconnect here: any failure ends the session.
 */
#include "live/stream/stream_session.hpp"

#include <fmt/format.h>

#include "cli/api/api.hpp"
#include "cli/api/problem.hpp"
#include "cli/auth/credentials.hpp"
#include "cli/app/build_settings.hpp"
#include "live/reads/stream_discovery.hpp"
#include "live/stream/quote_board.hpp"
#include "live/stream/stream_frame.hpp"
#include "net/websocket_client.hpp"
#include "support/json.hpp"

namespace brevanta::live {
namespace {

// streamBoard::apply compares each frame's ID with the same text, written there as a literal, so
// the two must change together.
constexpr std::string_view subscriptionID = "brevanta-cli";

constexpr std::string_view couldNotConnect = "Could not connect to the Brevanta WebSocket.";
constexpr std::string_view unexpectedProtocol = "Unexpected WebSocket protocol.";
constexpr std::string_view badHello = "WebSocket hello was missing or invalid.";
constexpr std::string_view subscriptionNotSent = "WebSocket subscription could not be sent.";
constexpr std::string_view disconnected = "WebSocket disconnected. Press w to reconnect with a fresh snapshot.";
constexpr std::string_view sequenceChanged = "WebSocket frame sequence changed. Press w for a fresh snapshot.";
constexpr std::string_view streamStopped = "Stream stopped. Press w for a fresh snapshot.";
constexpr std::string_view unknownFrame = "Unknown WebSocket frame. Current prices were cleared.";

support::status fail(std::string_view message) { return support::failure(std::string(message)); }

// The end of a session the caller brought about: the context's own error, if any.
support::status stopped(const support::contextRef& ctx) {
    // When the context has no error, for example because emit declined an update, the session ends
    // as a success.
    if (auto ended = ctx->err()) return std::unexpected(*ended);
    return {};
}

// The books, fixture and namespace come from the foundStream that the board later checks frames
// and quotes against, so the request and the filter agree.
std::string subscription(const foundStream& stream) {
    using support::json::node;
    return support::json::toString(node::record({
        {"type", "subscribe"},
        {"id", subscriptionID},
        {"params", node::keyed({{"books", stream.SourceID},
                                {"fixture", stream.FixtureID},
                                {"include_inactive", "true"},
                                {"namespace", stream.Namespace},
                                {"status", "scheduled"}})},
    }));
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

// The sentence of a refused handshake: the service's problem when it sent a body.
support::error refusal(const net::handshakeRefused& refused, std::string_view secret) {
    if (refused.body.empty()) return support::newError(fmt::format("WebSocket request rejected with HTTP {}.", refused.status));
    return cli::newProblem(cli::parseProblem(refused.status, refused.headers, refused.body, secret));
}

// The next message as a frame; fails as a read does when the message won't decode.
support::result<streamFrame> readFrame(net::webSocket& socket, const support::contextRef& ctx,
                                       std::chrono::steady_clock::duration timeout) {
    auto message = socket.read(ctx, timeout);
    if (!message) return std::unexpected(message.error());
    auto frame = decodeFrame(std::make_shared<const support::json::paddedText>(std::move(*message)));
    // A message that does not decode ends the connection, so callers can treat it like a failed
    // read.
    if (!frame) socket.close();
    return frame;
}

}  // namespace

support::status streamFixture(const cli::app& a, const support::contextRef& ctx, const oddsEmit& emit,
                              const cli::fixtureRow& fixture, const cli::accessRecord& grants,
                              std::chrono::steady_clock::duration silence) {
    // The same credential serves the discovery request, the handshake and the cleaning of
    // diagnostics, so it has to live until the session ends.
    const auto credential = cli::getCredential(a, ctx);
    if (!credential) return std::unexpected(credential.error());
    const auto stream = findStream(a, ctx, fixture, grants, *credential);
    if (!stream) return std::unexpected(stream.error());

    net::webSocketRequest request;
    request.url = a.origin + std::string(streamPath);
    request.subprotocol = std::string(streamSubprotocol);
    request.headers.set("User-Agent", "brevanta-cli/" + std::string(cli::build::version));
    credential->apply(request.headers);
    request.getenv = a.getenv;
    request.timeout = a.timeout;
    auto opened = net::webSocket::open(ctx, *a.http, request);
    if (!opened) {
        // A cancelled context can surface as a failed open, so it is ruled out before the error is
        // read as a refusal or a connection fault.
        if (ctx->done()) return stopped(ctx);
        if (const auto* refused = opened.error().find<net::handshakeRefused>()) {
            return std::unexpected(refusal(*refused, credential->secret()));
        }
        return fail(couldNotConnect);
    }
    // The socket closes without a closing handshake however the session ends.
    net::webSocket& socket = **opened;

    if (socket.subprotocol() != streamSubprotocol) return fail(unexpectedProtocol);
    // Set before the first read so that the limit covers the hello as well.
    socket.setReadLimit(streamMessageLimit);

    const auto hello = readFrame(socket, ctx, a.timeout);
    if (ctx->done()) return stopped(ctx);
    // The hello is frame 1 of the sequence, compared as text, so "01" would be refused.
    if (!hello || hello->Type != "hello" || hello->Sequence != "1") return fail(badHello);

    if (!socket.write(ctx, subscription(*stream), a.timeout)) {
        if (ctx->done()) return stopped(ctx);
        return fail(subscriptionNotSent);
    }

    streamBoard board;
    // Counting starts at 2 because the hello was 1, and every frame counts, heartbeats included:
    // snapshot 2, heartbeat 3, delta 4. A delta numbered 5 straight after heartbeat 3 ends the
    // session, since a lost change would leave the board wrong.
    for (std::uint64_t expected = 2;; ++expected) {
        // Until the first replacement is accepted the ordinary request timeout applies; after that
        // the caller's silence limit does. The limit is passed anew to each read, so a heartbeat
        // also restarts the wait.
        const auto frame = readFrame(socket, ctx, board.quotes ? silence : std::chrono::steady_clock::duration(a.timeout));
        if (!frame) {
            if (ctx->done()) return stopped(ctx);
            return fail(disconnected);
        }
        if (frame->Sequence != std::to_string(expected)) return fail(sequenceChanged);

        const std::string_view type = frame->Type;
        // These carry no quotes, but they have already passed the sequence check above.
        if (type == "heartbeat" || type == "pong") continue;
        if (type == "snapshot" || type == "state" || type == "delta") {
            auto update = board.apply(*stream, *frame, fixture);
            // The board is local to the session, so a refused frame ends both; a later session
            // starts again from an empty board.
            if (!update) return std::unexpected(update.error());
            if (!emit(std::move(*update))) return stopped(ctx);
            continue;
        }
        if (type == "error" || type == "resnapshot_required") {
            const std::string_view secret = credential->secret();
            // With code and detail both empty the joined text is a single space, which trims to
            // nothing and selects the general sentence below.
            const std::string message =
                trimmed(cli::cleanDiagnostic(frame->Code, secret) + " " + cli::cleanDiagnostic(frame->Detail, secret));
            return fail(message.empty() ? streamStopped : std::string_view(message));
        }
        return fail(unknownFrame);
    }
}

}  // namespace brevanta::live
