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
namespace ondemand = simdjson::ondemand;

constexpr bool isSpace(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
constexpr bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

std::string_view trimRight(std::string_view text) noexcept {
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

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
// On-demand simdjson does not check nesting against its own limit (1024) in release
// builds, and each level costs stack here; no service body comes near this.
constexpr int maxDepth = 512;

// Walks a whole document once with simdjson's on-demand API, checking what it leaves
// unchecked (number grammar, literals, escapes, text after the root) and, when given
// a tape, recording every value in it.
class walker {
public:
    walker(std::string_view text, detail::tape* out) : text_(text), out_(out) {}

    status run() {
        if (text_.size() > maxDocument) return failure("invalid JSON: the document is too large");
        if (std::all_of(text_.begin(), text_.end(), isSpace)) return failure("invalid JSON: empty document");
        if (out_ != nullptr) out_->nodes.push_back(entry{});

        ondemand::parser parser;
        ondemand::document doc;
        if (auto e = parser.iterate(text_.data(), text_.size(), text_.size() + simdjson::SIMDJSON_PADDING).get(doc)) {
            return invalid(e);
        }
        ondemand::json_type type{};
        if (auto e = doc.type().get(type)) return invalid(e);
        entry root{};
        if (type == ondemand::json_type::array || type == ondemand::json_type::object) {
            ondemand::value rootValue;
            if (auto e = doc.get_value().get(rootValue)) return invalid(e);
            if (!walk(rootValue, root)) return std::unexpected(*failure_);
        } else {
            std::string_view token;
            if (auto e = doc.raw_json_token().get(token)) return invalid(e);
            if (!scalar(type, token, root)) return std::unexpected(*failure_);
        }
        std::size_t end = endOf(root);
        while (end < text_.size() && isSpace(text_[end])) ++end;
        if (end != text_.size()) return fail("unexpected text after the value", end);
        if (out_ != nullptr) out_->nodes[0] = root;
        return {};
    }

private:
    struct pendingMember {
        entry value;
        span name;  // for a name kept outside the entry
    };

    std::uint32_t offsetOf(const char* p) const noexcept { return static_cast<std::uint32_t>(p - text_.data()); }
    std::size_t endOf(const entry& e) const noexcept {
        return e.start + (out_ != nullptr ? out_->rawLength(e) : e.length);
    }

    status invalid(simdjson::error_code code) {
        failure_ = newError(std::string("invalid JSON: ") + simdjson::error_message(code));
        return std::unexpected(*failure_);
    }
    status fail(std::string_view what, std::size_t at) {
        failure_ = newError("invalid JSON: " + std::string(what) + " at byte " + std::to_string(at));
        return std::unexpected(*failure_);
    }
    bool stop(simdjson::error_code code) {
        (void)invalid(code);
        return false;
    }
    bool stop(std::string_view what, std::size_t at) {
        (void)fail(what, at);
        return false;
    }

    bool walk(ondemand::value v, entry& out) {
        ondemand::json_type type{};
        if (auto e = v.type().get(type)) return stop(e);
        const std::string_view token = v.raw_json_token();
        if (type != ondemand::json_type::array && type != ondemand::json_type::object) return scalar(type, token, out);
        if (depth_ == maxDepth) return stop("values nested too deeply", offsetOf(token.data()));
        ++depth_;
        const bool done = type == ondemand::json_type::array ? array(v, offsetOf(token.data()), out)
                                                             : object(v, offsetOf(token.data()), out);
        --depth_;
        return done;
    }

    bool scalar(ondemand::json_type type, std::string_view token, entry& out) {
        const std::uint32_t start = offsetOf(token.data());
        const std::string_view text = trimRight(token);
        out = entry{start, static_cast<std::uint32_t>(text.size()), 0};
        switch (type) {
            case ondemand::json_type::string: {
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
            case ondemand::json_type::number:
                out.meta = static_cast<std::uint32_t>(kind::number);
                return isNumber(text) || stop("malformed number", start);
            case ondemand::json_type::boolean:
                out.meta = static_cast<std::uint32_t>(kind::boolean);
                return text == "true" || text == "false" || stop("malformed literal", start);
            case ondemand::json_type::null:
                out.meta = static_cast<std::uint32_t>(kind::null);
                return text == "null" || stop("malformed literal", start);
            default: return stop("unexpected value", start);
        }
    }

    bool array(ondemand::value v, std::uint32_t start, entry& out) {
        ondemand::array items;
        if (auto e = v.get_array().get(items)) return stop(e);
        const std::size_t mark = pending_.size();
        std::size_t end = start + 1;
        for (auto item : items) {
            ondemand::value element;
            if (auto e = std::move(item).get(element)) return stop(e);
            pendingMember member{};
            if (!walk(element, member.value)) return false;
            end = endOf(member.value);
            pending_.push_back(member);
        }
        return close(kind::array, start, end, mark, ']', out);
    }

    bool object(ondemand::value v, std::uint32_t start, entry& out) {
        ondemand::object members;
        if (auto e = v.get_object().get(members)) return stop(e);
        const std::size_t mark = pending_.size();
        std::size_t end = start + 1;
        for (auto field : members) {
            ondemand::field f;
            if (auto e = std::move(field).get(f)) return stop(e);
            const char* name = f.key().raw();
            pendingMember member{};
            if (!walk(f.value(), member.value)) return false;
            if (!nameOf(offsetOf(name), member)) return false;
            end = endOf(member.value);
            pending_.push_back(member);
        }
        return close(kind::object, start, end, mark, '}', out);
    }

    // The name ends at the quote before the colon that precedes the value.
    bool nameOf(std::uint32_t nameStart, pendingMember& member) {
        std::size_t p = member.value.start;
        while (p > nameStart && isSpace(text_[p - 1])) --p;
        if (p <= nameStart || text_[p - 1] != ':') return stop("malformed member", nameStart);
        --p;
        while (p > nameStart && isSpace(text_[p - 1])) --p;
        if (p <= nameStart || text_[p - 1] != '"') return stop("malformed member", nameStart);
        const std::string_view name = text_.substr(nameStart, p - 1 - nameStart);
        const bool escaped = hasBackslash(name);
        if (out_ == nullptr) return !escaped || unescape(name, nullptr) || stop("malformed escape in name", nameStart);

        const std::uint32_t gap = member.value.start - nameStart;
        if (!escaped && name.size() < detail::nameLengthLimit && gap <= detail::nameGapLimit) {
            member.value.meta |= (static_cast<std::uint32_t>(name.size()) << detail::nameLengthShift) |
                                 (gap << detail::nameGapShift);
            return true;
        }
        const std::size_t offset = out_->text.size();
        if (escaped) {
            if (!unescape(name, &out_->text)) return stop("malformed escape in name", nameStart);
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

    // Finds the closing bracket after the last child and moves the children to the tape.
    bool close(kind k, std::uint32_t start, std::size_t end, std::size_t mark, char bracket, entry& out) {
        while (end < text_.size() && isSpace(text_[end])) ++end;
        if (end >= text_.size() || text_[end] != bracket) return stop("unterminated value", start);
        out = entry{start, static_cast<std::uint32_t>(end + 1 - start), static_cast<std::uint32_t>(k)};
        if (out_ != nullptr) {
            const std::uint32_t first = out_->nodes.size();
            const std::size_t count = pending_.size() - mark;
            out_->sides.push_back(side{out.length, first, static_cast<std::uint32_t>(count)});
            out.length = out_->sides.size() - 1;
            out.meta |= detail::hasSide;
            for (std::size_t i = mark; i < pending_.size(); ++i) {
                if ((pending_[i].value.meta & detail::nameOutside) != 0) {
                    out_->names.push_back(detail::outsideName{out_->nodes.size(), pending_[i].name});
                }
                out_->nodes.push_back(pending_[i].value);
            }
        }
        pending_.resize(mark);
        return true;
    }

    std::string_view text_;
    detail::tape* out_;
    std::vector<pendingMember> pending_;
    int depth_ = 0;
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
    if (auto checked = walker(text, built.get()).run(); !checked) return std::unexpected(checked.error());
    return document(std::move(built));
}

result<document> document::parse(std::string_view text) {
    return parse(std::make_shared<const paddedText>(text));
}

value document::root() const noexcept { return value(tape_.get(), 0); }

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
