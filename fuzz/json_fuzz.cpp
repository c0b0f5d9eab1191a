// The JSON reader, its validity check and its compaction against simdjson's own
// parser: the same texts are valid, the values agree, and compaction is simdjson's
// minification of a valid text.
#include <simdjson.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "support/json.hpp"
#include "support/json_structural.hpp"

namespace json = brevanta::support::json;
using brevanta::fuzz::require;

namespace {

// RFC 8259's number grammar, checked here on its own.
bool numberGrammar(std::string_view n) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < n.size() && n[i] >= '0' && n[i] <= '9') ++i;
        return i > from;
    };
    if (i < n.size() && n[i] == '-') ++i;
    if (i < n.size() && n[i] == '0') {
        ++i;
    } else if (i >= n.size() || n[i] < '1' || n[i] > '9' || !digits()) {
        return false;
    }
    if (i < n.size() && n[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < n.size() && (n[i] == 'e' || n[i] == 'E')) {
        ++i;
        if (i < n.size() && (n[i] == '+' || n[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == n.size();
}

bool sameNumber(std::string_view text, simdjson::dom::element theirs) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (text.find_first_of(".eE") == std::string_view::npos) {
        if (theirs.is_int64()) {
            std::int64_t mine = 0;
            const auto [end, ec] = std::from_chars(first, last, mine);
            return ec == std::errc() && end == last && mine == theirs.get_int64().value();
        }
        if (theirs.is_uint64()) {
            std::uint64_t mine = 0;
            const auto [end, ec] = std::from_chars(first, last, mine);
            return ec == std::errc() && end == last && mine == theirs.get_uint64().value();
        }
    }
    // simdjson reads "-0" and integers past 64 bits as doubles too.
    if (!theirs.is_double()) return false;
    double mine = 0;
    const auto [end, ec] = std::from_chars(first, last, mine);
    if (ec == std::errc::result_out_of_range) return true;  // underflow: how it rounds is not compared
    return ec == std::errc() && end == last && mine == theirs.get_double().value();
}

// Whether the reader's value and simdjson's are the same, recursively; also checks
// the reader's own promises about raw text and member lookup.
void compare(json::value mine, simdjson::dom::element theirs) {
    const std::string_view raw = mine.raw();
    switch (mine.type()) {
        case json::kind::null: require(theirs.is_null() && raw == "null", "null agrees", raw); return;
        case json::kind::boolean:
            require(theirs.is_bool() && mine.boolean() == theirs.get_bool().value(), "boolean agrees", raw);
            require(raw == (mine.boolean() ? "true" : "false"), "boolean raw text", raw);
            return;
        case json::kind::number:
            require(raw == mine.number() && numberGrammar(raw), "number text is its raw text and a JSON number", raw);
            require(sameNumber(raw, theirs), "number agrees", raw);
            return;
        case json::kind::string:
            require(theirs.is_string() && mine.string() == theirs.get_string().value(), "string agrees", raw);
            require(raw.size() >= 2 && raw.front() == '"' && raw.back() == '"', "string raw text is quoted", raw);
            return;
        case json::kind::array: {
            require(theirs.is_array(), "array agrees", raw);
            require(raw.front() == '[' && raw.back() == ']', "array raw text", raw);
            const simdjson::dom::array elements = theirs.get_array().value();
            require(mine.size() == elements.size(), "array size agrees", raw);
            std::size_t i = 0;
            for (const simdjson::dom::element element : elements) compare(mine.element(i++), element);
            return;
        }
        case json::kind::object: {
            require(theirs.is_object(), "object agrees", raw);
            require(raw.front() == '{' && raw.back() == '}', "object raw text", raw);
            const simdjson::dom::object members = theirs.get_object().value();
            require(mine.size() == members.size(), "object size agrees", raw);
            std::size_t i = 0;
            for (const simdjson::dom::key_value_pair member : members) {
                require(mine.memberName(i) == member.key, "member name agrees", raw);
                compare(mine.memberValue(i), member.value);
                ++i;
            }
            // An exact name finds its last occurrence.
            if (mine.size() <= 64) {
                for (std::size_t m = 0; m < mine.size(); ++m) {
                    std::size_t last = m;
                    for (std::size_t n = m + 1; n < mine.size(); ++n) {
                        if (mine.memberName(n) == mine.memberName(m)) last = n;
                    }
                    const auto found = mine.member(mine.memberName(m));
                    require(found && found->raw().data() == mine.memberValue(last).raw().data(),
                            "an exact name finds its last occurrence", raw);
                }
            }
            return;
        }
    }
}

// The number texts of a value, in order.
void numbersOf(json::value v, std::vector<std::string_view>& out) {
    if (v.type() == json::kind::number) out.push_back(v.raw());
    if (v.type() == json::kind::array) {
        for (std::size_t i = 0; i < v.size(); ++i) numbersOf(v.element(i), out);
    }
    if (v.type() == json::kind::object) {
        for (std::size_t i = 0; i < v.size(); ++i) numbersOf(v.memberValue(i), out);
    }
}

int hexValue(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The text with every unpaired surrogate escape written as \uFFFD, which is what the
// reader makes of one; simdjson refuses them. The length stays the same.
std::string surrogatesReplaced(std::string_view text) {
    std::string out(text);
    bool inString = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '"') inString = !inString;
        if (!inString || out[i] != '\\') continue;
        if (i + 1 < out.size() && out[i + 1] == 'u') {
            const int unit = hexValue(out, i + 2);
            const bool high = unit >= 0xD800 && unit < 0xDC00;
            const int next = i + 7 < out.size() && out[i + 6] == '\\' && out[i + 7] == 'u' ? hexValue(out, i + 8) : -1;
            if (high && next >= 0xDC00 && next < 0xE000) {
                i += 11;
                continue;
            }
            if (unit >= 0xD800 && unit < 0xE000) out.replace(i + 2, 4, "FFFD");
        }
        ++i;  // the escaped character
    }
    return out;
}

constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto mine = json::document::parse(text);
    const bool valid = json::isValid(text);
    const auto compacted = json::compact(text);
    require(valid == mine.has_value(), "isValid agrees with parse", text);
    require(compacted.has_value() == valid, "compact succeeds exactly for valid text", text);

    static simdjson::dom::parser parser(simdjson::SIMDJSON_MAXSIZE_BYTES);
    if (parser.allocate(size + 1, brevanta::support::json::detail::maxDepth) != simdjson::SUCCESS) return 0;
    // simdjson refuses unpaired surrogate escapes, which RFC 8259's grammar allows and
    // the reader reads as U+FFFD: simdjson is asked about the text with them replaced.
    const std::string replaced = surrogatesReplaced(text);
    const simdjson::padded_string padded(replaced);
    const auto theirs = parser.parse(padded);

    if (theirs.error() == simdjson::NUMBER_ERROR) {
        // simdjson refuses integers past 64 bits and numbers beyond a double, which the
        // reader keeps as text. With every number the reader found replaced by a zero
        // of the same length, simdjson must accept the text; the numbers themselves
        // must follow the grammar.
        if (!mine) return 0;
        std::vector<std::string_view> numbers;
        numbersOf(mine->root(), numbers);
        std::string masked = replaced;
        for (const std::string_view n : numbers) {
            require(numberGrammar(n), "every number follows the grammar", n);
            const auto at = static_cast<std::size_t>(n.data() - mine->text().data());
            masked.replace(at, n.size(), "0" + std::string(n.size() - 1, ' '));
        }
        require(!parser.parse(simdjson::padded_string(masked)).error(), "the text is valid but for its numbers", text);
        return 0;
    }
    require(mine.has_value() == !theirs.error(), "validity agrees with simdjson", text);
    if (!mine) return 0;

    compare(mine->root(), theirs.value_unsafe());
    require(mine->root().raw() == trimmed(text), "the root's raw text is the whole text but white space", text);

    std::string minified(size, '\0');
    std::size_t minifiedSize = 0;
    require(!simdjson::minify(text.data(), size, minified.data(), minifiedSize), "simdjson minifies a valid text");
    minified.resize(minifiedSize);
    require(*compacted == minified, "compaction is simdjson's minification", text);
    require(mine->compact() == (minified.size() == size), "compact() tells a text that is its own compact form", text);
    const auto again = json::compact(*compacted);
    require(again && *again == *compacted, "compaction is idempotent", text);
    return 0;
}
