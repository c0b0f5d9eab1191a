// The tape a parsed document keeps: every value in a compact entry, its children side
// by side. Internal to the JSON reader; the public face is value and document.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace brevanta::support::json::detail {

// Positions in a document are 32-bit.
constexpr std::size_t maxDocument = std::numeric_limits<std::uint32_t>::max() - 1;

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
    const T& operator[](std::uint32_t index) const noexcept { return chunks_[index >> chunkShift][index & (chunkSize - 1)]; }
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

    std::string_view textAt(std::uint32_t offset, std::uint32_t length) const noexcept { return {text.data() + offset, length}; }
    const side& sideOf(const entry& e) const noexcept { return sides[e.length]; }
    std::uint32_t rawLength(const entry& e) const noexcept { return (e.meta & hasSide) != 0 ? sideOf(e).rawLength : e.length; }

    std::string_view nameOf(std::uint32_t index, const entry& e) const noexcept {
        if ((e.meta & nameOutside) == 0) return {base + e.start - (e.meta >> nameGapShift), nameLengthOf(e)};
        auto hit = std::lower_bound(names.begin(), names.end(), index,
                                    [](const outsideName& name, std::uint32_t i) { return name.index < i; });
        if (hit == names.end() || hit->index != index) return {};
        return textAt(hit->name.offset, hit->name.length);
    }
};

}  // namespace brevanta::support::json::detail
