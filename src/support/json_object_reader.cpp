// objectReader: decoding the members of one object into typed fields.
#include <charconv>

#include "support/json.hpp"

namespace brevanta::support::json {

// Decodes the fields of one object through chained calls that share failure_. Each getter asks
// present for its member; an absent or null one leaves the target as it was. The first failure is
// kept and makes present return nothing from then on, so later getters do nothing, and finish
// reports it. Targets filled before the failure keep their new values, so check finish before
// using them.
objectReader::objectReader(value object) {
    if (object.type() == kind::object) {
        object_ = object;
    } else {
        failure_ = newError("expected object");
    }
}

std::optional<value> objectReader::present(std::string_view key) {
    if (failure_ || !object_) return std::nullopt;
    auto found = object_->member(key);
    if (!found || found->isNull()) return std::nullopt;
    return found;
}

// The result tells only about this outcome: a success after an earlier failure still returns true.
bool objectReader::check(std::string_view key, const status& outcome) {
    if (outcome) return true;
    if (!failure_) failure_ = wrap(outcome.error(), "field \"" + std::string(key) + "\"");
    return false;
}

void objectReader::fail(std::string_view key, std::string_view expected) {
    if (!failure_) failure_ = newError("field \"" + std::string(key) + "\": expected " + std::string(expected));
}

template <class Text>
objectReader& objectReader::stringInto(std::string_view key, Text& target) {
    if (auto v = present(key)) {
        if (v->type() == kind::string) {
            target = Text(v->string());
        } else {
            fail(key, "string");
        }
    }
    return *this;
}

objectReader& objectReader::text(std::string_view key, std::string& target) { return stringInto(key, target); }

objectReader& objectReader::text(std::string_view key, secret& target) { return stringInto(key, target); }

objectReader& objectReader::numberText(std::string_view key, std::string& target) {
    if (auto v = present(key)) {
        if (v->type() == kind::number) {
            // The number's text is kept as written, so no digits are lost to a conversion.
            target = v->number();
        } else {
            fail(key, "number");
        }
    }
    return *this;
}

objectReader& objectReader::integer(std::string_view key, std::int64_t& target) {
    if (auto v = present(key)) {
        // Any other kind gives an empty view, which the test below refuses.
        const std::string_view digits = v->type() == kind::number ? v->number() : std::string_view();
        std::int64_t parsed = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
        // The whole token must be used: "1.5" parses as 1 but stops at the point, so it fails, as
        // does a value outside 64 bits.
        if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) {
            target = parsed;
        } else {
            fail(key, "integer");
        }
    }
    return *this;
}

objectReader& objectReader::boolean(std::string_view key, bool& target) {
    if (auto v = present(key)) {
        if (v->type() == kind::boolean) {
            target = v->boolean();
        } else {
            fail(key, "boolean");
        }
    }
    return *this;
}

objectReader& objectReader::raw(std::string_view key, std::string& target) {
    // Takes a value of any kind but null, as its JSON text.
    if (auto v = present(key)) target = v->raw();
    return *this;
}

// A missing or null member does not reset the target to nullopt.
objectReader& objectReader::time(std::string_view key, std::optional<timestamp>& target) {
    if (auto v = present(key)) {
        const parsedTime parsed = v->type() == kind::string ? parseRFC3339(v->string()) : parsedTime{};
        if (parsed.ok) {
            target = parsed.value;
        } else {
            fail(key, "RFC 3339 time");
        }
    }
    return *this;
}

status objectReader::finish() const {
    // Hands out a copy, so a second call returns the same error.
    if (failure_) return std::unexpected(*failure_);
    return {};
}

}  // namespace brevanta::support::json
