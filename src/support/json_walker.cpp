// The walk of a JSON text: one pass over its structural positions that checks the
// grammar and builds the tape, skimming a streamed array's elements for the pool.
#include "support/json_walker.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "support/json_batches.hpp"
#include "support/json_grammar.hpp"
#include "support/json_structural.hpp"

namespace brevanta::support::json::detail {

namespace {

// The walk behind walkText().
//
// The elements of a streamed array are only skimmed (brackets matched, their extent
// found) and handed to a pool in stretches, which indexes and checks them side by side;
// they stand in the tape with their type and text alone.
class walker {
public:
    walker(std::string_view text, tape* out, walkSettings settings)
        : text_(text),
          out_(out),
          settings_(settings),
          cursor_(text, settings.feed, settings.stage),
          maxFrames_(settings.list ? maxDepth - 1 : maxDepth) {}

    status run() {
        if (text_.size() > maxDocument) return failure("invalid JSON: the document is too large");
        if (auto e = cursor_.start()) {
            if (e.emptyDocument()) return fail("empty document");
            return invalid(e);
        }
        if (out_ != nullptr) out_->nodes.push_back(entry{});
        entry root{};
        if (!walk(root)) return std::unexpected(*failure_);
        if (out_ != nullptr) out_->nodes[0] = root;
        return {};
    }

    // Known after run().
    std::size_t tokenBytes() const noexcept { return tokenBytes_; }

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
    status invalid(stageCode code) { return fail(code.message()); }
    bool stop(std::string_view what, std::size_t at) {
        (void)fail(std::string(what) + " at byte " + std::to_string(settings_.offset + at));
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
    // rest. `frames` are the open containers around it. A fault found here need not be
    // the element's first: the document's owner asks a full walk for that.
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
                if (frames + opens_.size() == maxFrames_) return stop("values nested too deeply", at);
                opens_.push_back(d == '{' ? '}' : ']');
            } else if (d == '}' || d == ']') {
                if (d != opens_.back()) return stop("expected a comma or a closing bracket", at);
                opens_.pop_back();
                if (opens_.empty()) {
                    out = entry{start, at + 1 - start, static_cast<std::uint32_t>(k)};
                    return next();
                }
            } else if (cursor_.atEnd()) {
                return stop("unterminated value", start);
            }
            if (!next()) return false;
        }
    }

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
        if (!open.nameEscaped && open.nameLength < nameLengthLimit && gap <= nameGapLimit) {
            member.value.meta |= (open.nameLength << nameLengthShift) | (gap << nameGapShift);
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
        member.value.meta |=
            nameOutside | (static_cast<std::uint32_t>(std::min<std::size_t>(length, nameLengthLimit)) << nameLengthShift);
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
                out.meta |= hasSide;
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
        closed.value =
            entry{open.start, end + 1 - open.start, static_cast<std::uint32_t>(open.object ? kind::object : kind::array)};
        if (out_ == nullptr) return closed;
        const std::uint32_t first = out_->nodes.size();
        const std::size_t count = pending_.size() - open.mark;
        out_->sides.push_back(side{closed.value.length, first, static_cast<std::uint32_t>(count)});
        closed.value.length = out_->sides.size() - 1;
        closed.value.meta |= hasSide;
        for (std::size_t i = open.mark; i < pending_.size(); ++i) {
            if ((pending_[i].value.meta & nameOutside) != 0) {
                out_->names.push_back(outsideName{out_->nodes.size(), pending_[i].name});
            }
            out_->nodes.push_back(pending_[i].value);
        }
        pending_.resize(open.mark);
        return closed;
    }

    std::string_view text_;
    tape* out_;
    const walkSettings settings_;
    structuralCursor cursor_;
    const std::size_t maxFrames_;
    std::vector<pendingMember> pending_;
    std::size_t tokenBytes_ = 0;
    std::optional<error> failure_;
    // The streamed array.
    bool streaming_ = false;   // its elements are being skimmed
    bool streamed_ = false;    // it is done
    std::vector<char> opens_;  // closing brackets of the element being skimmed
    std::size_t batches_ = 0;
    std::size_t batchCount_ = 0;
    std::uint32_t batchStart_ = 0;
    std::uint32_t batchEnd_ = 0;
};

void walker::submitBatch() {
    if (batchCount_ == 0) return;
    settings_.pool->submit(batchJob{batches_++, batchStart_, batchEnd_});
    batchCount_ = 0;
}

}  // namespace

walkResult walkText(std::string_view text, tape* out, const walkSettings& settings) {
    walker walk(text, out, settings);
    walkResult result{.outcome = walk.run()};
    result.tokenBytes = walk.tokenBytes();
    return result;
}

}  // namespace brevanta::support::json::detail
