// JSON reading and writing with the program's rules.
//
// Reading: a document is one complete RFC 8259 value with nothing but white space
// after it. Member names match field names without regard to ASCII case; an exact
// match wins over a folded one and, when a name repeats, the last one wins. Unknown
// members are ignored; a missing member or null leaves a field empty; a value of the
// wrong type fails the whole decode. Numbers keep their source text, raw values
// their exact bytes.
//
// Writing: compact, one document without a line break; records keep their field
// order, keyed maps are written in ascending byte order of key.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/byte_block.hpp"
#include "support/error.hpp"
#include "support/secret.hpp"
#include "support/time.hpp"

namespace brevanta::support::json {

// Text followed by the spare bytes the parser may read past its end, so that a
// body read from the network is parsed where it lies.
class paddedText {
public:
    // Spare bytes after the text.
    static constexpr std::size_t padding = 64;

    paddedText() = default;
    explicit paddedText(std::string_view text);
    // An empty text that fills `storage` (its last bytes are the padding) before it
    // moves, so that a body whose length is known is written once, where it stays.
    explicit paddedText(byteBlock storage);
    paddedText(const paddedText& other);
    paddedText& operator=(const paddedText& other);
    paddedText(paddedText&& other) noexcept;
    paddedText& operator=(paddedText&& other) noexcept;
    ~paddedText() = default;

    // Grows geometrically; the bytes it adds are written once, never zeroed first.
    void append(std::string_view text);
    void reserve(std::size_t size);
    void clear();
    std::string_view view() const noexcept;
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // The bytes of text it holds without moving.
    std::size_t capacity() const noexcept;

private:
    void moveTo(byteBlock storage);
    void zeroPadding() noexcept;

    byteBlock storage_;  // size_ bytes of text, then zeroed padding
    std::size_t size_ = 0;
};

enum class kind : std::uint8_t { null, boolean, number, string, array, object };

namespace detail {
struct tape;
}

// A value inside a parsed document; valid while the document lives.
class value {
public:
    kind type() const noexcept;
    bool isNull() const noexcept { return type() == kind::null; }

    // The value's exact source bytes.
    std::string_view raw() const noexcept;
    // The following hold only for the matching kind.
    bool boolean() const noexcept;
    std::string_view number() const noexcept;  // the number's source text
    std::string_view string() const noexcept;  // unescaped UTF-8
    std::size_t size() const noexcept;         // elements or members
    value element(std::size_t index) const noexcept;
    std::string_view memberName(std::size_t index) const noexcept;  // unescaped
    value memberValue(std::size_t index) const noexcept;
    // The member for `name` under the matching rules above; nullopt when absent.
    std::optional<value> member(std::string_view name) const noexcept;
    // Whether this is the array whose elements an arrivingDocument handed out as they
    // arrived (see elementStream): each of them holds only its type and raw text here.
    bool streamed() const noexcept;

private:
    friend class document;
    friend struct detail::tape;
    value(const detail::tape* tape, std::uint32_t index) : tape_(tape), index_(index) {}
    const detail::tape* tape_;
    std::uint32_t index_;
};

class document {
public:
    // Checks and indexes the text; the document keeps the source alive.
    static result<document> parse(std::shared_ptr<const paddedText> source);
    static result<document> parse(std::string_view text);

    value root() const noexcept;
    // The whole text the values lie in.
    std::string_view text() const noexcept;
    // Whether the text has no white space outside its strings: it is its own
    // compact form.
    bool compact() const noexcept;

private:
    friend class arrivingDocument;
    friend struct detail::tape;
    explicit document(std::shared_ptr<const detail::tape> tape) : tape_(std::move(tape)) {}
    std::shared_ptr<const detail::tape> tape_;
};

// The elements of an array handed out in batches while its text arrives, so that
// they can be read before the rest is in.
struct elementStream {
    // The root object's member that holds the array (its first occurrence, the name
    // matched exactly).
    std::string_view member;
    std::size_t batch = 256;  // elements per batch; the last may hold fewer
    // Called with a document whose root is an array of the batch's elements and the
    // batch's place among them (0 for the first), on helper threads that index the
    // batches side by side: at the same time and in any order. A text that turns out
    // not to be valid JSON may have delivered some batches before its fault was found.
    std::function<void(std::size_t index, document batch)> deliver;
};

// A document indexed while its text is still being written, such as a response body
// as it arrives: a worker thread walks each stretch once it is in, so the index is
// ready soon after the last byte rather than a full walk later.
class arrivingDocument {
public:
    // `source` will hold `size` bytes. When it already has room for all of them (so
    // it doesn't move while they arrive), the walk starts at once; otherwise finish()
    // does all of it.
    arrivingDocument(std::shared_ptr<const paddedText> source, std::size_t size, elementStream stream = {});
    // Abandons a walk that finish() didn't end.
    ~arrivingDocument();
    arrivingDocument(const arrivingDocument&) = delete;
    arrivingDocument& operator=(const arrivingDocument&) = delete;

    // From the writer: the first `size` bytes are in place.
    void arrived(std::size_t size);
    // Once the writer is done: the document of the text as it stands, as parse()
    // gives it.
    result<document> finish();

    struct state;

private:
    std::unique_ptr<state> state_;
};

// One complete value with nothing but white space after it.
bool isValid(std::string_view text);
// The document with the white space between tokens removed, strings untouched.
result<std::string> compact(std::string_view text);

// Decodes the members of one object into fields, remembering the first failure.
// Every reader leaves its target untouched when the member is missing or null.
class objectReader {
public:
    // Fails at finish() when `object` is not an object.
    explicit objectReader(value object);

    objectReader& text(std::string_view key, std::string& target);
    objectReader& text(std::string_view key, secret& target);
    objectReader& numberText(std::string_view key, std::string& target);
    objectReader& integer(std::string_view key, std::int64_t& target);
    objectReader& boolean(std::string_view key, bool& target);
    // Any JSON value, kept byte for byte.
    objectReader& raw(std::string_view key, std::string& target);
    // An RFC 3339 string; the zero time stays empty.
    objectReader& time(std::string_view key, std::optional<timestamp>& target);

    template <class T, class Decode>
    objectReader& record(std::string_view key, T& target, Decode decode) {
        if (auto v = present(key)) check(key, decode(*v, target));
        return *this;
    }
    template <class T, class Decode>
    objectReader& optionalRecord(std::string_view key, std::optional<T>& target, Decode decode) {
        if (auto v = present(key)) {
            T item{};
            if (check(key, decode(*v, item))) target = std::move(item);
        }
        return *this;
    }
    template <class T, class Decode>
    objectReader& list(std::string_view key, std::vector<T>& target, Decode decode) {
        if (auto v = present(key)) {
            std::vector<T> items;
            if (decodeList(key, *v, items, decode)) target = std::move(items);
        }
        return *this;
    }
    // Tells a missing or null list (nullopt) from an empty one.
    template <class T, class Decode>
    objectReader& optionalList(std::string_view key, std::optional<std::vector<T>>& target, Decode decode) {
        if (auto v = present(key)) {
            std::vector<T> items;
            if (decodeList(key, *v, items, decode)) target = std::move(items);
        }
        return *this;
    }

    status finish() const;
    bool ok() const noexcept { return !failure_.has_value(); }

private:
    std::optional<value> present(std::string_view key);
    template <class Text>
    objectReader& stringInto(std::string_view key, Text& target);
    // Keeps the first failure of a nested decode, naming the member it came from.
    bool check(std::string_view key, const status& outcome);
    void fail(std::string_view key, std::string_view expected);

    template <class T, class Decode>
    bool decodeList(std::string_view key, value v, std::vector<T>& items, Decode& decode) {
        if (v.type() != kind::array) {
            fail(key, "array");
            return false;
        }
        items.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            T item{};
            if (!check(key, decode(v.element(i), item))) return false;
            items.push_back(std::move(item));
        }
        return true;
    }

    std::optional<value> object_;
    std::optional<error> failure_;
};

// A JSON value to write.
class node {
public:
    node() = default;  // null
    node(bool flag);
    node(std::int64_t number);
    node(int number) : node(static_cast<std::int64_t>(number)) {}
    node(std::string text);
    node(std::string_view text) : node(std::string(text)) {}
    node(const char* text) : node(std::string(text)) {}

    // A number written exactly as given (the text must be a JSON number).
    static node numberText(std::string text);
    // A JSON document written compacted, strings untouched (the text must be valid).
    static node raw(std::string text);
    static node array(std::vector<node> elements);
    // Members in the given order: a record's field order.
    static node record(std::vector<std::pair<std::string, node>> members);
    // Members written in ascending byte order of key.
    static node keyed(std::vector<std::pair<std::string, node>> members);

    // Whether both hold the one same value: a copy shares its value rather than copying
    // it, so a node is cheap to copy and to place in several documents.
    bool sharesValueWith(const node& other) const noexcept { return payload_ == other.payload_; }

    struct payload;

private:
    std::shared_ptr<const payload> payload_;
    friend void write(std::string& out, const node& value, bool escapeHTML);
};

// Appends the compact document. With `escapeHTML`, "<", ">" and "&" inside strings
// are written as \u003c, \u003e and \u0026.
void write(std::string& out, const node& value, bool escapeHTML = false);
std::string toString(const node& value, bool escapeHTML = false);
// Appends `text` as a JSON string literal (quotes included) under the writing rules.
void appendString(std::string& out, std::string_view text, bool escapeHTML = false);
// The same document with DEL, the C1 controls, the bidirectional controls and the
// line and paragraph separators inside its strings written as \uXXXX escapes, for a
// terminal that would act on them. `document` must be valid JSON: such characters
// then occur only inside strings.
std::string terminalSafe(std::string_view document);

}  // namespace brevanta::support::json
