#include "support/json.hpp"

#include <simdjson.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include "support/json_compact.hpp"

namespace brevanta::support::json {

namespace detail {

// One value in 12 bytes. A member carries its name as the distance back from the
// value to the name's first byte and the name's length; names that are escaped,
// long or far away live in tape::names instead. Containers and escaped strings keep
// their raw length in a side record, and `length` indexes it.
struct entry {
    std::uint32_t start;   // first source byte of the value
    std::uint32_t length;  // source bytes of the value, or the side record
    std::uint32_t meta;    // kind | side | name outside | name length | name gap
};

// A container's raw length and children, or an escaped string's raw length and
// unescaped text.
struct side {
    std::uint32_t rawLength;
    std::uint32_t offset;  // first child, or offset in tape::text
    std::uint32_t count;   // children, or bytes of text
};

struct span {
    std::uint32_t offset;
    std::uint32_t length;
};

constexpr std::uint32_t kindMask = 0x7;
constexpr std::uint32_t hasSide = 0x8;
constexpr std::uint32_t nameOutside = 0x10;
constexpr unsigned nameLengthShift = 5;
constexpr std::uint32_t nameLengthLimit = 0xFF;  // at the limit, the name's length is in tape::names
constexpr unsigned nameGapShift = 13;
constexpr std::uint32_t nameGapLimit = (1U << (32 - nameGapShift)) - 1;

constexpr kind kindOf(const entry& e) noexcept { return static_cast<kind>(e.meta & kindMask); }
constexpr std::uint32_t nameLengthOf(const entry& e) noexcept { return (e.meta >> nameLengthShift) & nameLengthLimit; }

// Items in fixed-size chunks, so a large document grows without copying what it
// has and a small one stays small.
template <class T>
class chunked {
public:
    static constexpr unsigned chunkShift = 12;
    static constexpr std::uint32_t chunkSize = 1U << chunkShift;

    void push_back(const T& item) {
        if (chunks_.empty() || chunks_.back().size() == chunkSize) chunks_.emplace_back();
        chunks_.back().push_back(item);
        ++count_;
    }
    const T& operator[](std::uint32_t index) const noexcept {
        return chunks_[index >> chunkShift][index & (chunkSize - 1)];
    }
    T& operator[](std::uint32_t index) noexcept { return chunks_[index >> chunkShift][index & (chunkSize - 1)]; }
    std::uint32_t size() const noexcept { return count_; }

private:
    std::vector<std::vector<T>> chunks_;
    std::uint32_t count_ = 0;
};

struct outsideName {
    std::uint32_t index;
    span name;
};

struct tape {
    std::shared_ptr<const paddedText> source;
    const char* base = nullptr;
    chunked<entry> nodes;            // the root is entry 0; children of a container are contiguous
    chunked<side> sides;             // indexed by entry::length when the entry has one
    std::vector<outsideName> names;  // ascending by index
    std::string text;                // unescaped strings and outside names
    std::size_t size = 0;            // bytes of text from base
    bool compact = false;            // no white space outside strings
    // The side of the array whose elements were handed out as they arrived.
    std::optional<std::uint32_t> streamedSide;

    static document wrap(std::shared_ptr<const tape> built) { return document(std::move(built)); }

    std::string_view textAt(std::uint32_t offset, std::uint32_t length) const noexcept {
        return {text.data() + offset, length};
    }
    const side& sideOf(const entry& e) const noexcept { return sides[e.length]; }
    std::uint32_t rawLength(const entry& e) const noexcept {
        return (e.meta & hasSide) != 0 ? sideOf(e).rawLength : e.length;
    }

    std::string_view nameOf(std::uint32_t index, const entry& e) const noexcept {
        if ((e.meta & nameOutside) == 0) return {base + e.start - (e.meta >> nameGapShift), nameLengthOf(e)};
        auto hit = std::lower_bound(names.begin(), names.end(), index,
                                    [](const outsideName& name, std::uint32_t i) { return name.index < i; });
        if (hit == names.end() || hit->index != index) return {};
        return textAt(hit->name.offset, hit->name.length);
    }
};

}  // namespace detail

namespace {

using detail::entry;
using detail::side;
using detail::span;

constexpr bool isSpace(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
constexpr bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }


// The RFC 8259 number grammar, which simdjson's raw tokens do not check.
bool isNumber(std::string_view s) noexcept {
    std::size_t i = 0;
    const std::size_t n = s.size();
    if (i < n && s[i] == '-') ++i;
    if (i >= n) return false;
    if (s[i] == '0') {
        ++i;
    } else if (s[i] >= '1' && s[i] <= '9') {
        while (i < n && isDigit(s[i])) ++i;
    } else {
        return false;
    }
    if (i < n && s[i] == '.') {
        const std::size_t digits = ++i;
        while (i < n && isDigit(s[i])) ++i;
        if (i == digits) return false;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t digits = i;
        while (i < n && isDigit(s[i])) ++i;
        if (i == digits) return false;
    }
    return i == n;
}

int hexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool hex4(std::string_view s, std::size_t at, char32_t& out) noexcept {
    if (at + 4 > s.size()) return false;
    char32_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const int digit = hexDigit(s[i]);
        if (digit < 0) return false;
        value = value * 16 + static_cast<char32_t>(digit);
    }
    out = value;
    return true;
}

void appendUTF8(std::string& out, char32_t rune) {
    if (rune < 0x80) {
        out.push_back(static_cast<char>(rune));
    } else if (rune < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (rune >> 6)));
        out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
    } else if (rune < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (rune >> 12)));
        out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (rune >> 18)));
        out.push_back(static_cast<char>(0x80 | ((rune >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
    }
}

// Unescapes the bytes between a string's quotes into `out` (only checks them when
// `out` is null). An unpaired surrogate escape becomes U+FFFD so the result stays
// valid UTF-8.
bool unescape(std::string_view in, std::string* out) {
    std::size_t i = 0;
    while (i < in.size()) {
        const std::size_t slash = in.find('\\', i);
        const std::size_t plain = (slash == std::string_view::npos ? in.size() : slash) - i;
        if (in.substr(i, plain).find('"') != std::string_view::npos) return false;
        if (out != nullptr) out->append(in.substr(i, plain));
        if (slash == std::string_view::npos) break;
        i = slash + 1;
        if (i >= in.size()) return false;
        const char escaped = in[i++];
        char plainChar = 0;
        switch (escaped) {
            case '"': plainChar = '"'; break;
            case '\\': plainChar = '\\'; break;
            case '/': plainChar = '/'; break;
            case 'b': plainChar = '\b'; break;
            case 'f': plainChar = '\f'; break;
            case 'n': plainChar = '\n'; break;
            case 'r': plainChar = '\r'; break;
            case 't': plainChar = '\t'; break;
            case 'u': {
                char32_t rune = 0;
                if (!hex4(in, i, rune)) return false;
                i += 4;
                if (rune >= 0xD800 && rune < 0xDC00) {
                    char32_t low = 0;
                    if (i + 1 < in.size() && in[i] == '\\' && in[i + 1] == 'u' && hex4(in, i + 2, low) &&
                        low >= 0xDC00 && low < 0xE000) {
                        rune = 0x10000 + ((rune - 0xD800) << 10) + (low - 0xDC00);
                        i += 6;
                    } else {
                        rune = 0xFFFD;
                    }
                } else if (rune >= 0xDC00 && rune < 0xE000) {
                    rune = 0xFFFD;
                }
                if (out != nullptr) appendUTF8(*out, rune);
                continue;
            }
            default: return false;
        }
        if (out != nullptr) out->push_back(plainChar);
    }
    return true;
}

constexpr std::size_t maxDocument = std::numeric_limits<std::uint32_t>::max() - 1;
// Deeper than any service body; the readers that descend into a document recurse.
constexpr std::size_t maxDepth = 512;
// Bytes given to simdjson's first stage at a time: its index costs four bytes for
// each structural position, and a window keeps that small and warm in memory.
constexpr std::size_t windowBytes = 256 * 1024;

constexpr bool isOperator(char c) noexcept {
    return c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':';
}
constexpr bool isContinuationByte(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// How much of a text being written is in place, shared by its writer and a walk
// that reads it as it arrives.
class arrivals {
public:
    explicit arrivals(std::size_t size) : size_(size) {}

    void arrived(std::size_t in) {
        const std::scoped_lock lock(mutex_);
        in_ = std::min(in, size_);
        if (in_ >= wanted_) changed_.notify_one();
    }
    void abandon() {
        const std::scoped_lock lock(mutex_);
        abandoned_ = true;
        changed_.notify_one();
    }
    // Waits until the first `wanted` bytes are in; false when the walk is abandoned.
    bool waitFor(std::size_t wanted) {
        std::unique_lock lock(mutex_);
        wanted_ = std::min(wanted, size_);
        changed_.wait(lock, [this] { return abandoned_ || in_ >= wanted_; });
        return !abandoned_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::size_t size_;
    std::size_t in_ = 0;
    std::size_t wanted_ = 0;
    bool abandoned_ = false;
};

// simdjson's first stage, kept for the windows of several texts in turn.
using firstStage = std::unique_ptr<simdjson::internal::dom_parser_implementation>;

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

    // Finds the first value; EMPTY when there is nothing but white space.
    simdjson::error_code start() {
        std::size_t first = 0;
        for (;;) {
            const std::size_t in = std::min(text_.size(), first + windowBytes);
            if (!waitFor(in)) return simdjson::UNEXPECTED_ERROR;
            while (first < in && isSpace(text_[first])) ++first;
            if (first < in) return fill(static_cast<std::uint32_t>(first));
            if (in == text_.size()) return simdjson::EMPTY;
        }
    }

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

    // Where the window being walked starts.
    std::uint32_t windowStart() const noexcept { return base_; }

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

    simdjson::error_code advance() {
        ++i_;
        if (i_ < usable_ || last_) return simdjson::SUCCESS;
        return fill(base_ + positions_[i_]);
    }

private:
    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(text_.size()); }

    // Indexes the text from `from`, an operator or the first byte of the document.
    simdjson::error_code fill(std::uint32_t from) {
        std::size_t span = windowBytes;
        for (;;) {
            std::size_t end = std::min<std::size_t>(text_.size(), from + span);
            last_ = end == text_.size();
            // The byte after the window tells whether the window would end inside a
            // UTF-8 sequence.
            if (!waitFor(last_ ? end : end + 1)) return simdjson::UNEXPECTED_ERROR;
            if (!last_) end = cutBefore(from, end);
            auto e = index(from, end);
            if (e == simdjson::UNCLOSED_STRING && !last_) {
                // The window ends inside a string after all: end it before the string.
                end = openingQuote(from, end);
                e = end > from ? index(from, end) : simdjson::UNCLOSED_STRING;
            }
            if (e == simdjson::SUCCESS) {
                base_ = from;
                windowEnd_ = static_cast<std::uint32_t>(end);
                i_ = 0;
                usable_ = count_;
                if (last_) return e;
                while (usable_ > 1 && !isOperator(text_[from + positions_[usable_ - 1]])) --usable_;
                if (usable_-- > 1) return e;
            } else if (e != simdjson::UNCLOSED_STRING || last_) {
                return e;
            }
            // No operator after the first one (a long string or number): a wider window.
            span *= 2;
        }
    }

    // Where a window meant to end at `end` should end: never inside a UTF-8 sequence,
    // and, when one is near, just before a quote that follows an operator, which
    // opens a string, so that the window ends outside strings as the first stage needs.
    std::size_t cutBefore(std::size_t from, std::size_t end) const noexcept {
        while (end > from + 1 && isContinuationByte(text_[end])) --end;
        const std::size_t nearest = end > from + 1024 ? end - 1024 : from;
        for (std::size_t at = end; at > nearest + 1; --at) {
            if (text_[at - 1] == '"' && isOperator(text_[at - 2])) return at - 1;
        }
        return end;
    }

    // The quote that opens the string left open at `end`: the last one that no
    // backslash escapes.
    std::size_t openingQuote(std::size_t from, std::size_t end) const noexcept {
        for (std::size_t at = end; at-- > from;) {
            if (text_[at] != '"') continue;
            std::size_t slashes = 0;
            while (at - slashes > from && text_[at - slashes - 1] == '\\') ++slashes;
            if (slashes % 2 == 0) return at;
        }
        return from;
    }

    simdjson::error_code index(std::size_t from, std::size_t end) {
        const std::size_t length = end - from;
        if (!stage_ || stage_->capacity() < length) {
            // A first stage kept for several texts takes a full window at once.
            const std::size_t capacity = std::max(length, &stage_ != &own_ ? windowBytes : std::min(windowBytes, text_.size()));
            if (!stage_) {
                const simdjson::implementation* best = simdjson::get_active_implementation();
                if (auto e = best->create_dom_parser_implementation(capacity, maxDepth, stage_)) return e;
            } else if (auto e = stage_->set_capacity(capacity)) {
                return e;
            }
        }
        const auto e = stage_->stage1(reinterpret_cast<const std::uint8_t*>(text_.data() + from), length,
                                      simdjson::stage1_mode::regular);
        positions_ = stage_->structural_indexes.get();
        count_ = e ? 0 : stage_->n_structural_indexes;
        return e;
    }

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

class batchPool;

// How a walk runs: over a whole document, or over a stretch of a streamed array's
// elements (a list: values separated by commas, read as the elements of an array).
struct walkSettings {
    arrivals* feed = nullptr;          // the text is still arriving
    firstStage* stage = nullptr;       // a first stage to reuse
    batchPool* pool = nullptr;         // where the streamed array's elements go
    std::string_view streamed;         // the root member whose array is streamed
    std::size_t batch = 0;             // elements per batch
    bool list = false;
    std::uint32_t offset = 0;          // of the text in the whole document, for messages
};

// A stretch of a streamed array's elements, for a pool thread to index. A stretch
// that isn't delivered is only checked, to find the fault in an element that the
// skim found wrong as a walk of it would name it.
struct batchJob {
    std::size_t index;
    std::uint32_t start;
    std::uint32_t end;
    bool deliver = true;
};

// Walks a whole document once over its structural positions, checking the grammar and
// what the first stage leaves unchecked (numbers, literals, escapes, text after the
// root) and, when given a tape, recording every value in it.
//
// The elements of a streamed array are only skimmed (brackets matched, their extent
// found) and handed to a pool in stretches, which indexes and checks them side by side;
// they stand in the tape with their type and text alone.
class walker {
public:
    walker(std::string_view text, detail::tape* out, walkSettings settings = {})
        : text_(text), out_(out), settings_(settings), cursor_(text, settings.feed, settings.stage),
          maxFrames_(settings.list ? maxDepth - 1 : maxDepth) {}

    status run() {
        if (text_.size() > maxDocument) return failure("invalid JSON: the document is too large");
        if (auto e = cursor_.start()) {
            if (e == simdjson::EMPTY) return fail("empty document");
            return invalid(e);
        }
        if (out_ != nullptr) out_->nodes.push_back(entry{});
        entry root{};
        if (!walk(root)) return std::unexpected(*failure_);
        if (out_ != nullptr) out_->nodes[0] = root;
        return {};
    }

    // Bytes of the text inside tokens; the rest is white space. Known after run(); the
    // commas between a list's values count for the document around it.
    std::size_t tokenBytes() const noexcept { return tokenBytes_; }
    bool compact() const noexcept { return tokenBytes_ == text_.size(); }
    // Where the walk found its fault, in the whole document.
    std::size_t faultAt() const noexcept { return faultAt_; }

private:
    struct pendingMember {
        entry value;
        span name;  // for a name kept outside the entry
    };

    // An open container and, in an object, the name of the member being read.
    struct frame {
        std::uint32_t start;
        std::uint32_t mark;  // its first child in pending_
        bool object;
        bool nameEscaped;
        std::uint32_t nameStart;  // first byte inside the quotes
        std::uint32_t nameLength;
    };

    status fail(std::string_view what) {
        failure_ = newError("invalid JSON: " + std::string(what));
        return std::unexpected(*failure_);
    }
    status invalid(simdjson::error_code code) {
        faultAt_ = settings_.offset + cursor_.windowStart();
        return fail(simdjson::error_message(code));
    }
    bool stop(std::string_view what, std::size_t at) {
        faultAt_ = settings_.offset + at;
        (void)fail(std::string(what) + " at byte " + std::to_string(faultAt_));
        return false;
    }
    // Moves to the next structural position, an operator (one byte) left behind.
    bool step() {
        ++tokenBytes_;
        return next();
    }
    bool next() {
        if (auto e = cursor_.advance()) return (void)invalid(e), false;
        return true;
    }

    // Values come in document order; a container's children wait in pending_ until it
    // closes and then reach the tape together, so that they lie side by side there.
    bool walk(entry& root) {
        std::vector<frame> frames;
        if (settings_.list) frames.push_back(frame{0, 0, false, false, 0, 0});
        pendingMember current{};
        for (;;) {
            // A value starts here.
            const char c = cursor_.character();
            if (streaming_ && frames.size() == 2) {
                current = pendingMember{};
                if (!skim(current.value, frames.size())) return false;
            } else if (c == '{' || c == '[') {
                const std::uint32_t start = cursor_.position();
                if (frames.size() == maxFrames_) return stop("values nested too deeply", start);
                const bool object = c == '{';
                if (!object && isStreamed(frames)) streaming_ = true;
                frames.push_back(frame{start, static_cast<std::uint32_t>(pending_.size()), object, false, 0, 0});
                if (!step()) return false;
                if (cursor_.character() != (object ? '}' : ']')) {
                    if (object && !memberName(frames.back())) return false;
                    continue;
                }
                current = closeFrame(frames, cursor_.position());
                if (!step()) return false;
            } else {
                if (cursor_.atEnd()) return stop("unexpected end of the document", text_.size());
                current = pendingMember{};
                if (!scalar(current.value) || !next()) return false;
            }
            // A value is complete: it joins its container, and the containers that end
            // here close in turn.
            for (;;) {
                if (frames.empty()) {
                    if (!cursor_.atEnd()) return stop("unexpected text after the value", cursor_.position());
                    root = current.value;
                    return true;
                }
                frame& open = frames.back();
                if (open.object && !attachName(open, current)) return false;
                if (streaming_ && frames.size() == 2) batchElement(current.value);
                if (out_ != nullptr) pending_.push_back(current);
                const char next = cursor_.character();
                if (settings_.list && frames.size() == 1) {
                    // A list ends with its text; the commas between its values aren't its own.
                    if (next == ',') {
                        if (!this->next()) return false;
                        break;
                    }
                    if (!cursor_.atEnd()) return stop("expected a comma or a closing bracket", cursor_.position());
                    current = close(open, static_cast<std::uint32_t>(text_.size() - 1));
                    frames.pop_back();
                    continue;
                }
                if (next == ',') {
                    if (!step()) return false;
                    if (open.object && !memberName(open)) return false;
                    break;
                }
                if (next != (open.object ? '}' : ']')) {
                    if (cursor_.atEnd()) return stop("unterminated value", open.start);
                    return stop("expected a comma or a closing bracket", cursor_.position());
                }
                current = closeFrame(frames, cursor_.position());
                if (!step()) return false;
            }
        }
    }

    // Closes the innermost container; the streamed array hands out its last stretch.
    pendingMember closeFrame(std::vector<frame>& frames, std::uint32_t end) {
        const bool streamedArray = streaming_ && frames.size() == 2;
        if (streamedArray) {
            submitBatch();
            streaming_ = false;
            streamed_ = true;
        }
        pendingMember closed = close(frames.back(), end);
        if (streamedArray) out_->streamedSide = closed.value.length;
        frames.pop_back();
        return closed;
    }

    // Whether an array opened now is the streamed one: the value of the root object's
    // first member of the streamed name.
    bool isStreamed(const std::vector<frame>& frames) const noexcept {
        if (settings_.pool == nullptr || out_ == nullptr || streamed_ || frames.size() != 1 || !frames.front().object) {
            return false;
        }
        const frame& root = frames.front();
        return !root.nameEscaped && text_.substr(root.nameStart, root.nameLength) == settings_.streamed;
    }

    // Finds the extent of the element here, matching its brackets; the pool checks the
    // rest. `frames` are the open containers around it.
    bool skim(entry& out, std::size_t frames) {
        const std::uint32_t start = cursor_.position();
        const char c = cursor_.character();
        if (cursor_.atEnd()) return stop("unexpected end of the document", text_.size());
        kind k = kind::number;
        switch (c) {
            case '{': k = kind::object; break;
            case '[': k = kind::array; break;
            case '"': k = kind::string; break;
            case 't':
            case 'f': k = kind::boolean; break;
            case 'n': k = kind::null; break;
            case ':':
            case ',':
            case '}':
            case ']': return stop("expected a value", start);
            default: break;
        }
        if (k != kind::object && k != kind::array) {
            out = entry{start, static_cast<std::uint32_t>(cursor_.token().size()), static_cast<std::uint32_t>(k)};
            return next();
        }
        opens_.clear();
        for (;;) {
            const char d = cursor_.character();
            const std::uint32_t at = cursor_.position();
            if (d == '{' || d == '[') {
                if (frames + opens_.size() == maxFrames_) return misfit(start, at + 1, "values nested too deeply", at);
                opens_.push_back(d == '{' ? '}' : ']');
            } else if (d == '}' || d == ']') {
                if (d != opens_.back()) return misfit(start, at + 1, "expected a comma or a closing bracket", at);
                opens_.pop_back();
                if (opens_.empty()) {
                    out = entry{start, at + 1 - start, static_cast<std::uint32_t>(k)};
                    return next();
                }
            } else if (cursor_.atEnd()) {
                // The walk of the element names what was missing.
                return misfit(start, at, "unterminated value", at);
            }
            if (!next()) return false;
        }
    }

    // The element from `start` to `end` went wrong in the skim. A fault before that
    // point would have stopped a full walk first, so the pool walks the element up to
    // there too; the earlier of the two faults counts.
    bool misfit(std::uint32_t start, std::uint32_t end, std::string_view what, std::uint32_t at);

    // Adds a complete element of the streamed array to the stretch being gathered.
    void batchElement(const entry& element) {
        if (batchCount_ == 0) batchStart_ = element.start;
        batchEnd_ = element.start + element.length;
        if (++batchCount_ >= std::max<std::size_t>(settings_.batch, 1)) submitBatch();
    }
    void submitBatch();

    // Reads the name here and the colon after it, leaving the cursor at the value.
    bool memberName(frame& open) {
        const std::uint32_t start = cursor_.position();
        if (cursor_.character() != '"') return stop("expected a member name", start);
        const std::string_view token = cursor_.token();
        if (token.size() < 2 || token.back() != '"') return stop("malformed string", start);
        if (cursor_.nextCharacter() != ':') return stop("malformed member", start);
        const std::string_view name = token.substr(1, token.size() - 2);
        open.nameStart = start + 1;
        open.nameLength = static_cast<std::uint32_t>(name.size());
        open.nameEscaped = cursor_.backslashIn(open.nameStart, open.nameStart + open.nameLength);
        if (open.nameEscaped && out_ == nullptr && !unescape(name, nullptr)) {
            return stop("malformed escape in name", open.nameStart);
        }
        tokenBytes_ += token.size();
        return next() && step();
    }

    // Records the member's name with its value: within the entry when it is plain,
    // short and near, in the tape's text otherwise.
    bool attachName(const frame& open, pendingMember& member) {
        if (out_ == nullptr) return true;
        const std::uint32_t gap = member.value.start - open.nameStart;
        if (!open.nameEscaped && open.nameLength < detail::nameLengthLimit && gap <= detail::nameGapLimit) {
            member.value.meta |= (open.nameLength << detail::nameLengthShift) | (gap << detail::nameGapShift);
            return true;
        }
        const std::string_view name = text_.substr(open.nameStart, open.nameLength);
        const std::size_t offset = out_->text.size();
        if (open.nameEscaped) {
            if (!unescape(name, &out_->text)) return stop("malformed escape in name", open.nameStart);
        } else {
            out_->text.append(name);
        }
        const std::size_t length = out_->text.size() - offset;
        member.name = span{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length)};
        member.value.meta |= detail::nameOutside |
                             (static_cast<std::uint32_t>(std::min<std::size_t>(length, detail::nameLengthLimit))
                              << detail::nameLengthShift);
        return true;
    }

    bool scalar(entry& out) {
        const std::uint32_t start = cursor_.position();
        const std::string_view text = cursor_.token();
        tokenBytes_ += text.size();
        out = entry{start, static_cast<std::uint32_t>(text.size()), 0};
        switch (text.front()) {
            case '"': {
                if (text.size() < 2 || text.back() != '"') return stop("malformed string", start);
                const std::string_view inner = text.substr(1, text.size() - 2);
                out.meta = static_cast<std::uint32_t>(kind::string);
                if (!cursor_.backslashIn(start + 1, start + 1 + static_cast<std::uint32_t>(inner.size()))) return true;
                if (out_ == nullptr) return unescape(inner, nullptr) || stop("malformed escape in string", start);
                const std::size_t offset = out_->text.size();
                if (!unescape(inner, &out_->text)) return stop("malformed escape in string", start);
                out.meta |= detail::hasSide;
                out.length = out_->sides.size();
                out_->sides.push_back(side{static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(offset),
                                           static_cast<std::uint32_t>(out_->text.size() - offset)});
                return true;
            }
            case 't':
            case 'f':
                out.meta = static_cast<std::uint32_t>(kind::boolean);
                return text == "true" || text == "false" || stop("malformed literal", start);
            case 'n':
                out.meta = static_cast<std::uint32_t>(kind::null);
                return text == "null" || stop("malformed literal", start);
            case ':':
            case ',':
            case '}':
            case ']': return stop("expected a value", start);
            default:
                if (text.front() != '-' && !isDigit(text.front())) return stop("unexpected character", start);
                out.meta = static_cast<std::uint32_t>(kind::number);
                return isNumber(text) || stop("malformed number", start);
        }
    }

    // The container's entry, its children moved to the tape.
    pendingMember close(const frame& open, std::uint32_t end) {
        pendingMember closed{};
        closed.value = entry{open.start, end + 1 - open.start,
                             static_cast<std::uint32_t>(open.object ? kind::object : kind::array)};
        if (out_ == nullptr) return closed;
        const std::uint32_t first = out_->nodes.size();
        const std::size_t count = pending_.size() - open.mark;
        out_->sides.push_back(side{closed.value.length, first, static_cast<std::uint32_t>(count)});
        closed.value.length = out_->sides.size() - 1;
        closed.value.meta |= detail::hasSide;
        for (std::size_t i = open.mark; i < pending_.size(); ++i) {
            if ((pending_[i].value.meta & detail::nameOutside) != 0) {
                out_->names.push_back(detail::outsideName{out_->nodes.size(), pending_[i].name});
            }
            out_->nodes.push_back(pending_[i].value);
        }
        pending_.resize(open.mark);
        return closed;
    }

    std::string_view text_;
    detail::tape* out_;
    const walkSettings settings_;
    structuralCursor cursor_;
    const std::size_t maxFrames_;
    std::vector<pendingMember> pending_;
    std::size_t tokenBytes_ = 0;
    std::size_t faultAt_ = 0;
    std::optional<error> failure_;
    // The streamed array.
    bool streaming_ = false;  // its elements are being skimmed
    bool streamed_ = false;   // it is done
    std::vector<char> opens_;  // closing brackets of the element being skimmed
    std::size_t batches_ = 0;
    std::size_t batchCount_ = 0;
    std::uint32_t batchStart_ = 0;
    std::uint32_t batchEnd_ = 0;
};

// Indexes the stretches of a streamed array side by side as the walk hands them out,
// and gives each to the stream's consumer.
class batchPool {
public:
    static constexpr std::size_t threads = 3;

    batchPool(const elementStream& stream, std::shared_ptr<const paddedText> source, const char* base)
        : stream_(stream), source_(std::move(source)), base_(base) {}
    batchPool(const batchPool&) = delete;
    batchPool& operator=(const batchPool&) = delete;
    ~batchPool() { finish(false); }

    // On the walk's thread.
    void submit(const batchJob& job) {
        {
            const std::scoped_lock lock(mutex_);
            jobs_.push_back(job);
        }
        if (helpers_.size() < threads) helpers_.emplace_back([this] { work(); });
        ready_.notify_one();
    }

    // Waits for the helpers, after they index what was handed out, or only what they
    // have started.
    void finish(bool all) {
        {
            const std::scoped_lock lock(mutex_);
            closed_ = true;
            if (!all) jobs_.clear();
        }
        ready_.notify_all();
        helpers_.clear();
    }

    // Once finished: bytes inside tokens, and the first fault by position.
    std::size_t tokenBytes() const noexcept { return tokenBytes_; }
    const std::optional<std::pair<std::size_t, error>>& fault() const noexcept { return fault_; }

private:
    void work() {
        firstStage stage;
        for (;;) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return !jobs_.empty() || closed_; });
            if (jobs_.empty()) return;
            const batchJob job = jobs_.front();
            jobs_.pop_front();
            lock.unlock();
            index(job, stage);
        }
    }

    void index(const batchJob& job, firstStage& stage) {
        auto built = std::make_shared<detail::tape>();
        built->source = source_;
        built->base = base_ + job.start;
        built->size = job.end - job.start;
        walker walk(std::string_view(built->base, built->size), built.get(),
                    walkSettings{.stage = &stage, .list = true, .offset = job.start});
        const status done = walk.run();
        {
            const std::scoped_lock lock(mutex_);
            if (!done) {
                if (!fault_ || walk.faultAt() < fault_->first) fault_.emplace(walk.faultAt(), done.error());
                return;
            }
            tokenBytes_ += walk.tokenBytes();
        }
        if (job.deliver) stream_.deliver(job.index, detail::tape::wrap(std::move(built)));
    }

    const elementStream& stream_;
    const std::shared_ptr<const paddedText> source_;
    const char* const base_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<batchJob> jobs_;
    bool closed_ = false;
    std::size_t tokenBytes_ = 0;
    std::optional<std::pair<std::size_t, error>> fault_;
    std::vector<std::jthread> helpers_;  // last: they end before what they use goes
};

bool walker::misfit(std::uint32_t start, std::uint32_t end, std::string_view what, std::uint32_t at) {
    settings_.pool->submit(batchJob{0, start, end, false});
    return stop(what, at);
}

void walker::submitBatch() {
    if (batchCount_ == 0) return;
    settings_.pool->submit(batchJob{batches_++, batchStart_, batchEnd_});
    batchCount_ = 0;
}

status check(std::string_view paddedView) { return walker(paddedView, nullptr).run(); }

constexpr char foldCase(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

enum class match { none, folded, exact };

// Names are short: one pass that tells an exact match from one that differs only in
// ASCII case beats two calls into the library.
match compareName(std::string_view candidate, std::string_view name) noexcept {
    bool exact = true;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (candidate[i] == name[i]) continue;
        if (foldCase(candidate[i]) != foldCase(name[i])) return match::none;
        exact = false;
    }
    return exact ? match::exact : match::folded;
}


// Drops the white space outside strings of a checked document in place.
std::size_t squeeze(char* data, std::size_t size) noexcept {
    std::size_t out = 0;
    std::size_t i = 0;
    while (i < size) {
        const char c = data[i++];
        if (isSpace(c)) continue;
        data[out++] = c;
        if (c != '"') continue;
        // The document is valid, so the closing quote is there.
        for (;;) {
            const char inString = data[i++];
            data[out++] = inString;
            if (inString == '"') break;
            if (inString == '\\') data[out++] = data[i++];
        }
    }
    return out;
}

}  // namespace

// paddedText

paddedText::paddedText(std::string_view text) { append(text); }

void paddedText::append(std::string_view text) {
    storage_.resize(size_ + text.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(storage_.data() + size_, text.data(), text.size());
    size_ += text.size();
}

void paddedText::reserve(std::size_t size) { storage_.reserve(size + simdjson::SIMDJSON_PADDING); }

std::size_t paddedText::capacity() const noexcept {
    return storage_.capacity() > simdjson::SIMDJSON_PADDING ? storage_.capacity() - simdjson::SIMDJSON_PADDING : 0;
}

void paddedText::clear() {
    storage_.clear();
    size_ = 0;
}

// value

kind value::type() const noexcept { return detail::kindOf(tape_->nodes[index_]); }

std::string_view value::raw() const noexcept {
    const entry& e = tape_->nodes[index_];
    return {tape_->base + e.start, tape_->rawLength(e)};
}

bool value::boolean() const noexcept { return tape_->base[tape_->nodes[index_].start] == 't'; }

std::string_view value::number() const noexcept { return raw(); }

std::string_view value::string() const noexcept {
    const entry& e = tape_->nodes[index_];
    if ((e.meta & detail::hasSide) != 0) {
        const side& unescaped = tape_->sideOf(e);
        return tape_->textAt(unescaped.offset, unescaped.count);
    }
    return {tape_->base + e.start + 1, e.length - 2};
}

std::size_t value::size() const noexcept {
    const entry& e = tape_->nodes[index_];
    const kind k = detail::kindOf(e);
    if ((k != kind::array && k != kind::object) || (e.meta & detail::hasSide) == 0) return 0;
    return tape_->sideOf(e).count;
}

bool value::streamed() const noexcept {
    const entry& e = tape_->nodes[index_];
    return (e.meta & detail::hasSide) != 0 && detail::kindOf(e) == kind::array && tape_->streamedSide == e.length;
}

value value::element(std::size_t index) const noexcept {
    return value(tape_, tape_->sideOf(tape_->nodes[index_]).offset + static_cast<std::uint32_t>(index));
}

std::string_view value::memberName(std::size_t index) const noexcept {
    const std::uint32_t at = tape_->sideOf(tape_->nodes[index_]).offset + static_cast<std::uint32_t>(index);
    return tape_->nameOf(at, tape_->nodes[at]);
}

value value::memberValue(std::size_t index) const noexcept { return element(index); }

std::optional<value> value::member(std::string_view name) const noexcept {
    const entry& e = tape_->nodes[index_];
    if (detail::kindOf(e) != kind::object || (e.meta & detail::hasSide) == 0) return std::nullopt;
    const side& children = tape_->sideOf(e);
    const auto shortLength =
        static_cast<std::uint32_t>(std::min<std::size_t>(name.size(), detail::nameLengthLimit));
    const char firstFolded = name.empty() ? '\0' : foldCase(name[0]);
    std::optional<std::uint32_t> folded;
    // From the end, so the first exact hit is the last one; chunk by chunk, so the
    // inner loop walks plain memory.
    for (std::uint32_t end = children.offset + children.count; end > children.offset;) {
        const std::uint32_t begin = std::max(children.offset, (end - 1) & ~(detail::chunked<entry>::chunkSize - 1));
        const entry* chunk = &tape_->nodes[begin];
        for (std::uint32_t i = end; i-- > begin;) {
            const entry& m = chunk[i - begin];
            if (detail::nameLengthOf(m) != shortLength) continue;
            const std::string_view candidate = tape_->nameOf(i, m);
            if (candidate.size() != name.size()) continue;
            if (!name.empty() && foldCase(candidate[0]) != firstFolded) continue;
            switch (compareName(candidate, name)) {
                case match::exact: return value(tape_, i);
                case match::folded:
                    if (!folded) folded = i;
                    break;
                case match::none: break;
            }
        }
        end = begin;
    }
    if (folded) return value(tape_, *folded);
    return std::nullopt;
}

// document

result<document> document::parse(std::shared_ptr<const paddedText> source) {
    auto built = std::make_shared<detail::tape>();
    const std::string_view text = source->view();
    built->base = text.data();
    built->source = std::move(source);
    built->size = text.size();
    walker walk(text, built.get());
    if (auto checked = walk.run(); !checked) return std::unexpected(checked.error());
    built->compact = walk.compact();
    return document(std::move(built));
}

result<document> document::parse(std::string_view text) {
    return parse(std::make_shared<const paddedText>(text));
}

value document::root() const noexcept { return value(tape_.get(), 0); }

bool document::compact() const noexcept { return tape_->compact; }

std::string_view document::text() const noexcept { return {tape_->base, tape_->size}; }

// arrivingDocument

struct arrivingDocument::state {
    state(std::shared_ptr<const paddedText> text, std::size_t length, elementStream elements)
        : source(std::move(text)), size(length), feed(length), stream(std::move(elements)) {}

    std::shared_ptr<const paddedText> source;
    const std::size_t size;
    arrivals feed;
    elementStream stream;
    std::shared_ptr<detail::tape> built;
    std::optional<batchPool> pool;
    status outcome;
    std::size_t tokenBytes = 0;
    std::size_t faultAt = 0;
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
    if (size == 0 || size > maxDocument || state_->source->capacity() < size) return;
    state& s = *state_;
    s.built = std::make_shared<detail::tape>();
    // Where the text will lie: it doesn't move, so the worker reads it there without
    // touching the object that the writer grows.
    const std::string_view text(s.source->view().data(), size);
    s.built->base = text.data();
    s.built->size = size;
    s.built->source = s.source;
    walkSettings settings{.feed = &s.feed};
    if (s.stream.deliver) {
        s.pool.emplace(s.stream, s.source, text.data());
        settings.pool = &*s.pool;
        settings.streamed = s.stream.member;
        settings.batch = s.stream.batch;
    }
    s.worker = std::jthread([&s, text, settings] {
        walker walk(text, s.built.get(), settings);
        s.outcome = walk.run();
        s.tokenBytes = walk.tokenBytes();
        s.faultAt = walk.faultAt();
    });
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
    std::size_t tokenBytes = s.tokenBytes;
    if (s.pool) {
        s.pool->finish(true);
        // The first fault in the text, as one walk from the start would have met it.
        if (const auto& fault = s.pool->fault(); fault && (s.outcome || fault->first <= s.faultAt)) {
            return std::unexpected(fault->second);
        }
        tokenBytes += s.pool->tokenBytes();
    }
    if (!s.outcome) return std::unexpected(s.outcome.error());
    s.built->compact = tokenBytes == s.size;
    return document(std::move(s.built));
}

// validation and compaction

bool isValid(std::string_view text) {
    const paddedText padded(text);
    return check(padded.view()).has_value();
}

status appendCompact(std::string& out, std::string_view text) {
    const std::size_t base = out.size();
    out.resize(base + text.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(out.data() + base, text.data(), text.size());
    if (auto checked = check(std::string_view(out.data() + base, text.size())); !checked) {
        out.resize(base);
        return checked;
    }
    out.resize(base + squeeze(out.data() + base, text.size()));
    return {};
}

result<std::string> compact(std::string_view text) {
    std::string out;
    if (auto done = appendCompact(out, text); !done) return std::unexpected(done.error());
    return out;
}

}  // namespace brevanta::support::json
