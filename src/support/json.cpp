#include "support/json.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <limits>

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
    bool compact = false;            // no white space outside strings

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

// Strings in a body are short, so a plain loop beats a library call.
bool hasBackslash(std::string_view text) noexcept {
    return std::find(text.begin(), text.end(), '\\') != text.end();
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

// The structural positions of a document, one at a time: those of every operator
// ({}[]:,) and of the first byte of every scalar, from simdjson's first stage, which
// also checks the text's UTF-8, that strings are closed and that they hold no raw
// control characters. Walking these positions directly is several times faster than
// walking the document through the on-demand API, and numbers stay text, so integers
// of any width pass.
//
// The first stage runs on a window of the text at a time. A window after the first
// starts at an operator, which lies outside any string, so the stage starts there in
// the state it expects; only the positions before the window's last operator are
// used, since the text after it may be cut off mid-token.
class structuralCursor {
public:
    // `text` must be followed by simdjson::SIMDJSON_PADDING readable bytes and hold
    // more than white space.
    explicit structuralCursor(std::string_view text) : text_(text) {}

    simdjson::error_code start() {
        const std::size_t first = text_.find_first_not_of(" \t\r\n");
        return fill(static_cast<std::uint32_t>(first));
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
            if (!last_) end = cutBefore(from, end);
            auto e = index(from, end);
            if (e == simdjson::UNCLOSED_STRING && !last_) {
                // The window ends inside a string after all: end it before the string.
                end = openingQuote(from, end);
                e = end > from ? index(from, end) : simdjson::UNCLOSED_STRING;
            }
            if (e == simdjson::SUCCESS) {
                base_ = from;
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
            const std::size_t capacity = std::max(length, windowBytes);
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

    std::string_view text_;
    std::unique_ptr<simdjson::internal::dom_parser_implementation> stage_;
    const std::uint32_t* positions_ = nullptr;  // relative to base_
    std::uint32_t base_ = 0;
    std::uint32_t count_ = 0;   // positions in the window
    std::uint32_t usable_ = 0;  // positions before the window's last operator, which starts the next
    std::uint32_t i_ = 0;
    bool last_ = false;
};

// Walks a whole document once over its structural positions, checking the grammar and
// what the first stage leaves unchecked (numbers, literals, escapes, text after the
// root) and, when given a tape, recording every value in it.
class walker {
public:
    walker(std::string_view text, detail::tape* out) : text_(text), out_(out), cursor_(text) {}

    status run() {
        if (text_.size() > maxDocument) return failure("invalid JSON: the document is too large");
        if (std::all_of(text_.begin(), text_.end(), isSpace)) return failure("invalid JSON: empty document");
        if (auto e = cursor_.start()) return invalid(e);
        if (out_ != nullptr) out_->nodes.push_back(entry{});
        entry root{};
        if (!walk(root)) return std::unexpected(*failure_);
        if (out_ != nullptr) out_->nodes[0] = root;
        return {};
    }

    // Whether the document has no white space outside its strings; known after run().
    bool compact() const noexcept { return tokenBytes_ == text_.size(); }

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

    status invalid(simdjson::error_code code) {
        failure_ = newError(std::string("invalid JSON: ") + simdjson::error_message(code));
        return std::unexpected(*failure_);
    }
    bool stop(std::string_view what, std::size_t at) {
        failure_ = newError("invalid JSON: " + std::string(what) + " at byte " + std::to_string(at));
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
        pendingMember current{};
        for (;;) {
            // A value starts here.
            const char c = cursor_.character();
            if (c == '{' || c == '[') {
                const std::uint32_t start = cursor_.position();
                if (frames.size() == maxDepth) return stop("values nested too deeply", start);
                const bool object = c == '{';
                frames.push_back(frame{start, static_cast<std::uint32_t>(pending_.size()), object, false, 0, 0});
                if (!step()) return false;
                if (cursor_.character() != (object ? '}' : ']')) {
                    if (object && !memberName(frames.back())) return false;
                    continue;
                }
                current = close(frames.back(), cursor_.position());
                frames.pop_back();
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
                if (out_ != nullptr) pending_.push_back(current);
                const char next = cursor_.character();
                if (next == ',') {
                    if (!step()) return false;
                    if (open.object && !memberName(open)) return false;
                    break;
                }
                if (next != (open.object ? '}' : ']')) {
                    if (cursor_.atEnd()) return stop("unterminated value", open.start);
                    return stop("expected a comma or a closing bracket", cursor_.position());
                }
                current = close(open, cursor_.position());
                frames.pop_back();
                if (!step()) return false;
            }
        }
    }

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
        open.nameEscaped = hasBackslash(name);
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
                if (!hasBackslash(inner)) return true;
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
    structuralCursor cursor_;
    std::vector<pendingMember> pending_;
    std::size_t tokenBytes_ = 0;  // bytes in tokens, so the rest is white space
    std::optional<error> failure_;
};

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
    if (k != kind::array && k != kind::object) return 0;
    return tape_->sideOf(e).count;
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
    if (detail::kindOf(e) != kind::object) return std::nullopt;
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
