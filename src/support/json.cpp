// The parsed document and the values in it, read from its tape.
#include "support/json.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "support/ascii.hpp"
#include "support/json_structural.hpp"
#include "support/json_tape.hpp"
#include "support/json_walker.hpp"

namespace brevanta::support::json {

namespace {

using detail::entry;
using detail::side;

enum class match { none, folded, exact };

// Names are short: one pass that tells an exact match from one that differs only in
// ASCII case beats two calls into the library.
match compareName(std::string_view candidate, std::string_view name) noexcept {
    bool exact = true;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (candidate[i] == name[i]) continue;
        if (asciiLower(candidate[i]) != asciiLower(name[i])) return match::none;
        exact = false;
    }
    return exact ? match::exact : match::folded;
}

}  // namespace

// paddedText

namespace {

// What an empty text's view points at: padding the parser may read.
static_assert(paddedText::padding == detail::padding);

constexpr char emptyPadded[detail::padding] = {};

}  // namespace

paddedText::paddedText(std::string_view text) { append(text); }

paddedText::paddedText(byteBlock storage) {
    // A block without room for the padding would let the parser read past its end.
    if (storage.size() >= detail::padding) storage_ = std::move(storage);
    zeroPadding();
}

paddedText::paddedText(const paddedText& other) {
    reserve(other.size_);
    append(other.view());
}

paddedText& paddedText::operator=(const paddedText& other) {
    if (this != &other) {
        clear();
        append(other.view());
    }
    return *this;
}

paddedText::paddedText(paddedText&& other) noexcept : storage_(std::move(other.storage_)), size_(std::exchange(other.size_, 0)) {}

paddedText& paddedText::operator=(paddedText&& other) noexcept {
    storage_ = std::move(other.storage_);
    size_ = std::exchange(other.size_, 0);
    return *this;
}

std::string_view paddedText::view() const noexcept { return {storage_.data() != nullptr ? storage_.data() : emptyPadded, size_}; }

void paddedText::append(std::string_view text) {
    if (text.empty()) return;
    if (text.size() > capacity() - size_)
        moveTo(byteBlock::fromHeap(std::max(size_ + text.size(), 2 * capacity()) + detail::padding));
    std::memcpy(storage_.data() + size_, text.data(), text.size());
    size_ += text.size();
    zeroPadding();
}

void paddedText::reserve(std::size_t size) {
    if (size > capacity()) moveTo(byteBlock::fromHeap(size + detail::padding));
}

std::size_t paddedText::capacity() const noexcept {
    return storage_.size() > detail::padding ? storage_.size() - detail::padding : 0;
}

void paddedText::clear() {
    size_ = 0;
    zeroPadding();
}

void paddedText::moveTo(byteBlock storage) {
    if (size_ != 0) std::memcpy(storage.data(), storage_.data(), size_);
    storage_ = std::move(storage);
    zeroPadding();
}

void paddedText::zeroPadding() noexcept {
    if (storage_.size() >= size_ + detail::padding) std::memset(storage_.data() + size_, 0, detail::padding);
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
    const auto shortLength = static_cast<std::uint32_t>(std::min<std::size_t>(name.size(), detail::nameLengthLimit));
    const char firstFolded = name.empty() ? '\0' : asciiLower(name[0]);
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
            if (!name.empty() && asciiLower(candidate[0]) != firstFolded) continue;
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
    const detail::walkResult walk = detail::walkText(text, built.get());
    if (!walk.outcome) return std::unexpected(walk.outcome.error());
    built->compact = walk.tokenBytes == text.size();
    return document(std::move(built));
}

result<document> document::parse(std::string_view text) { return parse(std::make_shared<const paddedText>(text)); }

value document::root() const noexcept { return value(tape_.get(), 0); }

bool document::compact() const noexcept { return tape_->compact; }

std::string_view document::text() const noexcept { return {tape_->base, tape_->size}; }

}  // namespace brevanta::support::json
