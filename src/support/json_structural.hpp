// The structural positions of a JSON text, one at a time, from simdjson's first stage
// run on a window of the text at a time, also while the text is still arriving.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "support/json_grammar.hpp"

namespace simdjson::internal {
class dom_parser_implementation;
}

namespace brevanta::support::json::detail {

// Spare bytes the first stage may read past the end of a text (simdjson's padding,
// which json_structural.cpp checks this against).
constexpr std::size_t padding = 64;
// Deeper than any service body; the readers that descend into a document recurse.
constexpr std::size_t maxDepth = 512;

// How much of a text being written is in place, shared by its writer and a walk
// that reads it as it arrives.
class arrivals {
public:
    explicit arrivals(std::size_t size) : size_(size) {}

    void arrived(std::size_t in);
    void abandon();
    // Waits until the first `wanted` bytes are in; false when the walk is abandoned.
    bool waitFor(std::size_t wanted);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::size_t size_;
    std::size_t in_ = 0;
    std::size_t wanted_ = 0;
    bool abandoned_ = false;
};

// simdjson's first stage, kept for the windows of several texts in turn.
struct firstStage {
    firstStage() noexcept;
    ~firstStage();
    firstStage(const firstStage&) = delete;
    firstStage& operator=(const firstStage&) = delete;

    std::unique_ptr<simdjson::internal::dom_parser_implementation> parser;
};

// What the first stage made of a window: simdjson's error code, held as its number so
// that only json_structural.cpp needs simdjson's header.
class stageCode {
public:
    constexpr stageCode() noexcept = default;  // success
    explicit constexpr stageCode(int code) noexcept : code_(code) {}

    // Whether it is a fault.
    explicit constexpr operator bool() const noexcept { return code_ != 0; }
    friend constexpr bool operator==(stageCode, stageCode) noexcept = default;
    // There was nothing but white space.
    bool emptyDocument() const noexcept;
    const char* message() const noexcept;

private:
    int code_ = 0;
};

// The structural positions of a document, one at a time: those of every operator
// ({}[]:,) and of the first byte of every scalar, from simdjson's first stage, which
// also checks the text's UTF-8, that strings are closed and that they hold no raw
// control characters. Numbers stay text, so integers of any width pass.
//
// The first stage runs on a window of the text at a time (the on-demand API would
// index all of it at once, four bytes per position: megabytes of fresh memory for a
// large page). A window after the first starts at an operator, which lies outside any
// string, so the stage starts there in the state it expects; only the positions
// before the window's last operator are used, since the text after it may be cut off
// mid-token. When the text is still arriving, a window is walked once its bytes are in.
class structuralCursor {
public:
    // Without `feed`, all of `text` is in place. Without `stage`, the cursor has a
    // first stage of its own.
    structuralCursor(std::string_view text, arrivals* feed, firstStage* stage)
        : text_(text), feed_(feed), stage_(stage != nullptr ? *stage : own_) {}

    // Finds the first value; emptyDocument() when there is nothing but white space.
    stageCode start();

    bool atEnd() const noexcept { return i_ >= count_; }
    std::uint32_t position() const noexcept { return atEnd() ? size() : base_ + positions_[i_]; }
    char character() const noexcept { return atEnd() ? '\0' : text_[base_ + positions_[i_]]; }
    // The structural after this one; the window always holds it unless it is the
    // document's last.
    std::uint32_t nextPosition() const noexcept { return i_ + 1 < count_ ? base_ + positions_[i_ + 1] : size(); }
    char nextCharacter() const noexcept { return i_ + 1 < count_ ? text_[base_ + positions_[i_ + 1]] : '\0'; }
    // The token here: up to the next structural position, without the white space before it.
    std::string_view token() const noexcept {
        const std::uint32_t begin = position();
        std::uint32_t end = nextPosition();
        while (end > begin + 1 && isSpace(text_[end - 1])) --end;
        return text_.substr(begin, end - begin);
    }

    // Whether the window's text from `begin` to `end` holds a backslash, asked token
    // by token in order: a search runs ahead to the next backslash, so that the
    // strings without one, nearly all, are not scanned one by one.
    bool backslashIn(std::uint32_t begin, std::uint32_t end) noexcept {
        if (slashFound_ && slash_ < begin) {
            slashFound_ = false;
            searched_ = begin;
        }
        if (!slashFound_ && searched_ < end) {
            const std::uint32_t from = std::max(searched_, begin);
            const void* hit = std::memchr(text_.data() + from, '\\', windowEnd_ - from);
            slashFound_ = hit != nullptr;
            slash_ = slashFound_ ? static_cast<std::uint32_t>(static_cast<const char*>(hit) - text_.data()) : windowEnd_;
            searched_ = slash_;
        }
        return slashFound_ && slash_ < end;
    }

    stageCode advance() {
        ++i_;
        if (i_ < usable_ || last_) return {};
        return fill(base_ + positions_[i_]);
    }

private:
    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(text_.size()); }

    // Indexes the text from `from`, an operator or the first byte of the document.
    stageCode fill(std::uint32_t from);
    // Where a window meant to end at `end` should end: never inside a UTF-8 sequence,
    // and, when one is near, just before a quote that follows an operator, which
    // opens a string, so that the window ends outside strings as the first stage needs.
    std::size_t cutBefore(std::size_t from, std::size_t end) const noexcept;
    // The quote that opens the string left open at `end`: the last one that no
    // backslash escapes.
    std::size_t openingQuote(std::size_t from, std::size_t end) const noexcept;
    stageCode index(std::size_t from, std::size_t end);
    bool waitFor(std::size_t bytes) { return feed_ == nullptr || feed_->waitFor(bytes); }

    std::string_view text_;
    arrivals* feed_;
    firstStage own_;
    firstStage& stage_;
    const std::uint32_t* positions_ = nullptr;  // relative to base_
    std::uint32_t base_ = 0;
    std::uint32_t count_ = 0;   // positions in the window
    std::uint32_t usable_ = 0;  // positions before the window's last operator, which starts the next
    std::uint32_t i_ = 0;
    bool last_ = false;
    std::uint32_t windowEnd_ = 0;
    // The backslash search: none before searched_ since it began, or one at slash_.
    std::uint32_t searched_ = 0;
    std::uint32_t slash_ = 0;
    bool slashFound_ = false;
};

}  // namespace brevanta::support::json::detail
