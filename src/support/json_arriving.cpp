// The arriving document: a text indexed by a worker thread while it is written, its
// streamed array handed out in batches.
#include <memory>
#include <optional>
#include <thread>

#include "support/json.hpp"
#include "support/json_batches.hpp"
#include "support/json_structural.hpp"
#include "support/json_tape.hpp"
#include "support/json_walker.hpp"

namespace brevanta::support::json {

struct arrivingDocument::state {
    state(std::shared_ptr<const paddedText> text, std::size_t length, elementStream elements)
        : source(std::move(text)), size(length), feed(length), stream(std::move(elements)) {}

    std::shared_ptr<const paddedText> source;
    const std::size_t size;
    detail::arrivals feed;
    elementStream stream;
    std::shared_ptr<detail::tape> built;
    std::optional<detail::batchPool> pool;
    detail::walkResult walked;
    std::jthread worker;  // last: it ends before what it uses goes

    // Stops the walk at once.
    void abandon() {
        feed.abandon();
        worker.join();
        if (pool) pool->finish(false);
    }
};

arrivingDocument::arrivingDocument(std::shared_ptr<const paddedText> source, std::size_t size, elementStream stream)
    : state_(std::make_unique<state>(std::move(source), size, std::move(stream))) {
    if (size == 0 || size > detail::maxDocument || state_->source->capacity() < size) return;
    state& s = *state_;
    s.built = std::make_shared<detail::tape>();
    // Where the text will lie: it doesn't move, so the worker reads it there without
    // touching the object that the writer grows.
    const std::string_view text(s.source->view().data(), size);
    s.built->base = text.data();
    s.built->size = size;
    s.built->source = s.source;
    detail::walkSettings settings{.feed = &s.feed};
    if (s.stream.deliver) {
        s.pool.emplace(s.stream, s.source, text.data());
        settings.pool = &*s.pool;
        settings.streamed = s.stream.member;
        settings.batch = s.stream.batch;
    }
    s.worker = std::jthread([&s, text, settings] { s.walked = detail::walkText(text, s.built.get(), settings); });
}

arrivingDocument::~arrivingDocument() {
    if (state_->worker.joinable()) state_->abandon();
}

void arrivingDocument::arrived(std::size_t size) { state_->feed.arrived(size); }

result<document> arrivingDocument::finish() {
    state& s = *state_;
    if (!s.worker.joinable()) return document::parse(s.source);
    if (s.source->size() != s.size) {
        s.abandon();
        return document::parse(s.source);
    }
    s.feed.arrived(s.size);
    s.worker.join();
    std::size_t tokenBytes = s.walked.tokenBytes;
    if (s.pool) {
        // Once the walk has failed, what the pool has yet to check no longer counts.
        s.pool->finish(s.walked.outcome.has_value());
        if (!s.walked.outcome || s.pool->failed()) {
            // The walk skims the streamed array while the pool checks its stretches,
            // and each stops at its own first fault: where they stopped can't tell which
            // fault a walk from the start meets first, so such a walk names it.
            return document::parse(s.source);
        }
        tokenBytes += s.pool->tokenBytes();
    }
    if (!s.walked.outcome) return std::unexpected(s.walked.outcome.error());
    s.built->compact = tokenBytes == s.size;
    return document(std::move(s.built));
}

}  // namespace brevanta::support::json
