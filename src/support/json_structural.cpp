// The windowed structural cursor over simdjson's first stage; the one place the JSON
// reader calls into simdjson.
#include "support/json_structural.hpp"

#include <simdjson.h>

#include <string_view>

namespace brevanta::support::json::detail {

// The first stage is reached through simdjson's internal implementation interface,
// which changes between releases; the build checks the installed version as well.
#define BREVANTA_SPELLED(text) #text
#define BREVANTA_SPELLED_OUT(macro) BREVANTA_SPELLED(macro)
static_assert(std::string_view(BREVANTA_SPELLED_OUT(SIMDJSON_VERSION)) == "3.0.1",
              "the JSON reader calls simdjson's internal first-stage interface, which changes between releases: it "
              "needs exactly simdjson 3.0.1");
#undef BREVANTA_SPELLED_OUT
#undef BREVANTA_SPELLED

static_assert(padding == simdjson::SIMDJSON_PADDING);

namespace {

// Bytes given to simdjson's first stage at a time: its index costs four bytes for
// each structural position, and a window keeps that small and warm in memory.
// The build may shrink it (see BREVANTA_JSON_WINDOW_BYTES) so that tests cross its edges.
#ifndef BREVANTA_JSON_WINDOW_BYTES
#define BREVANTA_JSON_WINDOW_BYTES 262144
#endif
constexpr std::size_t windowBytes = BREVANTA_JSON_WINDOW_BYTES;
static_assert(windowBytes >= 16, "a window holds at least a few tokens");

constexpr bool isOperator(char c) noexcept { return c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':'; }
constexpr bool isContinuationByte(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

constexpr stageCode code(simdjson::error_code e) noexcept { return stageCode(static_cast<int>(e)); }

constexpr stageCode unclosedString = code(simdjson::UNCLOSED_STRING);
constexpr stageCode abandoned = code(simdjson::UNEXPECTED_ERROR);

}  // namespace

// arrivals

void arrivals::arrived(std::size_t in) {
    const std::scoped_lock lock(mutex_);
    in_ = std::min(in, size_);
    if (in_ >= wanted_) changed_.notify_one();
}

void arrivals::abandon() {
    const std::scoped_lock lock(mutex_);
    abandoned_ = true;
    changed_.notify_one();
}

bool arrivals::waitFor(std::size_t wanted) {
    std::unique_lock lock(mutex_);
    wanted_ = std::min(wanted, size_);
    changed_.wait(lock, [this] { return abandoned_ || in_ >= wanted_; });
    return !abandoned_;
}

// firstStage and stageCode

firstStage::firstStage() noexcept = default;
firstStage::~firstStage() = default;

bool stageCode::emptyDocument() const noexcept { return *this == code(simdjson::EMPTY); }

const char* stageCode::message() const noexcept { return simdjson::error_message(static_cast<simdjson::error_code>(code_)); }

// structuralCursor

stageCode structuralCursor::start() {
    std::size_t first = 0;
    for (;;) {
        const std::size_t in = std::min(text_.size(), first + windowBytes);
        if (!waitFor(in)) return abandoned;
        while (first < in && isSpace(text_[first])) ++first;
        if (first < in) return fill(static_cast<std::uint32_t>(first));
        if (in == text_.size()) return code(simdjson::EMPTY);
    }
}

stageCode structuralCursor::fill(std::uint32_t from) {
    std::size_t span = windowBytes;
    for (;;) {
        std::size_t end = std::min<std::size_t>(text_.size(), from + span);
        last_ = end == text_.size();
        // The byte after the window tells whether the window would end inside a
        // UTF-8 sequence.
        if (!waitFor(last_ ? end : end + 1)) return abandoned;
        if (!last_) end = cutBefore(from, end);
        auto e = index(from, end);
        if (e == unclosedString && !last_) {
            // The window ends inside a string after all: end it before the string.
            end = openingQuote(from, end);
            e = end > from ? index(from, end) : unclosedString;
        }
        if (!e) {
            base_ = from;
            windowEnd_ = static_cast<std::uint32_t>(end);
            i_ = 0;
            usable_ = count_;
            if (last_) return e;
            while (usable_ > 1 && !isOperator(text_[from + positions_[usable_ - 1]])) --usable_;
            if (usable_-- > 1) return e;
        } else if (e != unclosedString || last_) {
            return e;
        }
        // No operator after the first one (a long string or number): a wider window.
        span *= 2;
    }
}

std::size_t structuralCursor::cutBefore(std::size_t from, std::size_t end) const noexcept {
    while (end > from + 1 && isContinuationByte(text_[end])) --end;
    const std::size_t nearest = end > from + 1024 ? end - 1024 : from;
    for (std::size_t at = end; at > nearest + 1; --at) {
        if (text_[at - 1] == '"' && isOperator(text_[at - 2])) return at - 1;
    }
    return end;
}

std::size_t structuralCursor::openingQuote(std::size_t from, std::size_t end) const noexcept {
    for (std::size_t at = end; at-- > from;) {
        if (text_[at] != '"') continue;
        std::size_t slashes = 0;
        while (at - slashes > from && text_[at - slashes - 1] == '\\') ++slashes;
        if (slashes % 2 == 0) return at;
    }
    return from;
}

stageCode structuralCursor::index(std::size_t from, std::size_t end) {
    auto& parser = stage_.parser;
    const std::size_t length = end - from;
    if (!parser || parser->capacity() < length) {
        // A first stage kept for several texts takes a full window at once.
        const std::size_t capacity = std::max(length, &stage_ != &own_ ? windowBytes : std::min(windowBytes, text_.size()));
        if (!parser) {
            const simdjson::implementation* best = simdjson::get_active_implementation();
            if (auto e = best->create_dom_parser_implementation(capacity, maxDepth, parser)) return code(e);
        } else if (auto e = parser->set_capacity(capacity)) {
            return code(e);
        }
    }
    const auto e =
        parser->stage1(reinterpret_cast<const std::uint8_t*>(text_.data() + from), length, simdjson::stage1_mode::regular);
    positions_ = parser->structural_indexes.get();
    count_ = e ? 0 : parser->n_structural_indexes;
    return code(e);
}

}  // namespace brevanta::support::json::detail
