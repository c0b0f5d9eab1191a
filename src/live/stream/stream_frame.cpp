/*
 * Turns one WebSocket message into a streamFrame whose strings are views. decodeFrame parses the
 * message, then hands its root to a reader, whose chained calls each fill one field and record a
 * wrong type in a flag instead of stopping. Nested objects and lists get readers of their own, and
 * their failures feed back into the outer flag, which is checked once at the end. The text store
 * behind the views travels with the frame.
 */
#include "live/stream/stream_frame.hpp"

#include <charconv>
#include <limits>

namespace brevanta::live {
namespace {

using support::json::kind;
using support::json::value;

// Reads the members of one object into views, remembering whether any had the wrong
// type. A missing or null member leaves its field as it was.
class reader {
public:
    // Null counts as an object without members, so it succeeds and leaves the defaults; any other
    // non-object marks the reader as failed.
    reader(value object, cli::recordText& text) : text_(text) {
        if (object.type() == kind::object) {
            object_ = object;
        } else if (!object.isNull()) {
            ok_ = false;
        }
    }

    // Missing and null give the same nullopt, so the callers below treat both as nothing to read.
    std::optional<value> member(std::string_view key) const {
        if (!object_) return std::nullopt;
        auto found = object_->member(key);
        if (!found || found->isNull()) return std::nullopt;
        return found;
    }

    reader& text(std::string_view key, std::string_view& out) {
        if (auto v = member(key)) {
            if (v->type() == kind::string) {
                out = text_.keep(v->string());
            } else {
                ok_ = false;
            }
        }
        return *this;
    }
    reader& number(std::string_view key, std::string_view& out) {
        if (auto v = member(key)) {
            if (v->type() == kind::number) {
                // The digits stay as text and are not copied into the store here, so the view
                // depends on the message buffer staying alive.
                out = v->number();
            } else {
                ok_ = false;
            }
        }
        return *this;
    }
    template <class Integer>
    reader& integer(std::string_view key, Integer& out) {
        if (auto v = member(key)) {
            const std::string_view digits = v->type() == kind::number ? v->number() : std::string_view();
            Integer parsed{};
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
            // The whole number must be consumed and fit the type: 5 is accepted, but 5.0, 5e1 and
            // an out-of-range value fail and leave the field unchanged.
            if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
                ok_ = false;
            } else {
                out = parsed;
            }
        }
        return *this;
    }
    reader& optionalInteger(std::string_view key, std::optional<std::int32_t>& out) {
        // Checking for the member first keeps an absent number apart from a zero, which integer
        // alone would not do.
        if (member(key)) {
            std::int32_t parsed = 0;
            integer(key, parsed);
            if (ok_) out = parsed;
        }
        return *this;
    }
    reader& boolean(std::string_view key, bool& out) {
        if (auto v = member(key)) {
            if (v->type() == kind::boolean) {
                out = v->boolean();
            } else {
                ok_ = false;
            }
        }
        return *this;
    }
    reader& time(std::string_view key, std::optional<support::timestamp>& out) {
        if (auto v = member(key)) {
            const auto parsed = v->type() == kind::string ? support::parseRFC3339(v->string()) : support::parsedTime{};
            if (parsed.ok) {
                out = parsed.value;
            } else {
                ok_ = false;
            }
        }
        return *this;
    }
    // A nested object, read by `decode(reader&)`.
    template <class Decode>
    reader& object(std::string_view key, Decode decode) {
        if (auto v = member(key)) {
            reader nested(*v, text_);
            decode(nested);
            // The flag is combined, not assigned, so a nested success cannot hide an earlier
            // failure.
            ok_ = ok_ && nested.ok();
        }
        return *this;
    }
    // A list whose elements `decode(value, T&)` reads; absent or null leaves nullopt.
    template <class T, class Decode>
    reader& list(std::string_view key, std::optional<std::vector<T>>& out, Decode decode) {
        if (auto v = member(key)) {
            if (v->type() != kind::array) {
                ok_ = false;
                return *this;
            }
            std::vector<T> items(v->size());
            // Reading stops at the first bad element: in a list of good, bad, good the third is
            // not decoded. As the loop runs only while the flag is true, assigning it cannot erase
            // an earlier failure.
            for (std::size_t i = 0; i < items.size() && ok_; ++i) ok_ = decode(v->element(i), items[i]);
            // The list is handed over whole or not at all, so the field never holds a half-read
            // one.
            if (ok_) out = std::move(items);
        }
        return *this;
    }
    template <class T, class Decode>
    reader& list(std::string_view key, std::vector<T>& out, Decode decode) {
        // Goes through the optional overload to tell an absent list from an empty one: absent
        // leaves the vector alone, empty replaces it.
        std::optional<std::vector<T>> items;
        list(key, items, decode);
        if (items) out = std::move(*items);
        return *this;
    }

    bool ok() const noexcept { return ok_; }
    cli::recordText& store() const noexcept { return text_; }

private:
    std::optional<value> object_;
    cli::recordText& text_;
    bool ok_ = true;
};

// A null element decodes without failure into an empty quote; streamBoard::apply later refuses it,
// because convert requires a quote key.
bool decodeQuote(value v, streamQuote& q, cli::recordText& text) {
    reader r(v, text);
    r.text("quote_key", q.QuoteKey)
        .number("fixture_id", q.FixtureID)
        .text("status", q.Status)
        .text("fixture_phase", q.Phase)
        .integer("freshness_limit_seconds", q.Freshness)
        .object("market",
                [&q](reader& m) {
                    m.number("id", q.Market.ID)
                        .text("name", q.Market.Name)
                        .text("period", q.Market.Period)
                        .optionalInteger("line_quarters", q.Market.LineQuarters);
                })
        .object("outcome",
                [&q](reader& o) { o.number("id", q.Outcome.ID).text("name", q.Outcome.Name).text("code", q.Outcome.Code); })
        .object("delivery", [&q](reader& d) {
            // The JSON nests the price inside "delivery", while the struct has one level for both.
            // Any absent object along this path leaves the fields beneath it at their defaults.
            d.object("price", [&q](reader& p) {
                p.time("confirmed_ts", q.Delivery.ConfirmedAt).object("observation", [&q](reader& o) {
                    quoteObservation& seen = q.Delivery.Observation;
                    o.time("seen_ts", seen.SeenAt)
                        .object("key",
                                [&seen](reader& k) {
                                    k.number("source_id", seen.Key.SourceID)
                                        .text("source_fixture_id", seen.Key.SourceFixtureID)
                                        .text("side", seen.Key.Side)
                                        .integer("depth", seen.Key.Depth);
                                })
                        .object("value", [&seen](reader& n) {
                            n.text("native_value", seen.NativeValue).text("native_unit", seen.NativeUnit);
                        });
                });
            });
        });
    return r.ok();
}

// The position is kept as text here; whether it is a valid, rising number is decided when the
// board applies the change.
bool decodeChange(value v, streamChange& c, cli::recordText& text) {
    reader r(v, text);
    r.text("event_id", c.EventID)
        .text("position", c.Position)
        .list("upserts", c.Upserts, [&text](value q, streamQuote& out) { return decodeQuote(q, out, text); })
        .list("removes", c.Removes, [&text](value item, quoteRemoval& out) {
            // A null or keyless removal passes as an empty key, which the board then rejects.
            reader removal(item, text);
            removal.text("quote_key", out.QuoteKey);
            return removal.ok();
        });
    return r.ok();
}

}  // namespace

support::result<streamFrame> decodeFrame(std::shared_ptr<const support::json::paddedText> message) {
    // Parsing has to come before the message is moved into the text store below, which empties
    // this pointer.
    const auto doc = support::json::document::parse(message);
    if (!doc) return support::failure("the WebSocket message is not valid JSON");
    // The reader would take a null root for an empty object, so this check is what refuses a
    // message that is just null.
    if (doc->root().type() != kind::object) return support::failure("the WebSocket message is not a JSON object");
    // The store lives on the heap because the reader and the lambdas refer to it while the frame
    // is filled, and its address must stay the same when ownership passes to the frame.
    auto text = std::make_shared<cli::recordText>(std::move(message));
    streamFrame frame;
    reader r(doc->root(), *text);
    r.text("type", frame.Type)
        .text("delivery_seq", frame.Sequence)
        .text("id", frame.ID)
        .text("namespace", frame.Namespace)
        .boolean("replace", frame.Replace)
        .list("data", frame.Data, [&text](value q, streamQuote& out) { return decodeQuote(q, out, *text); })
        .list("missing", frame.Missing,
              [&text](value entry, cli::missingEntry& out) { return cli::detail::decodeElement(entry, out, *text).has_value(); })
        .text("code", frame.Code)
        .text("detail", frame.Detail)
        .list("changes", frame.Changes, [&text](value c, streamChange& out) { return decodeChange(c, out, *text); });
    // One check is enough, since a failure at any depth has reached this flag by now.
    if (!r.ok()) return support::failure("the WebSocket message has a member of the wrong type");
    frame.text = std::move(text);
    return frame;
}

}  // namespace brevanta::live
