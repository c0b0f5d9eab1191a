/*
 * Decodes the service's JSON pages into records and turns a page's gaps and an answer's usage
 * headers into footer lines. readEnvelope checks the outer object and hands back the undecoded
 * "data" array, whose elements then go through the decodeRecord overloads. For fixture and odds
 * rows a memberTable finds the members in one pass and a fieldReader stores them by key index;
 * smaller records use objectReader. Row strings are views, so the recordText passed along must
 * outlive the rows.
 */
#include "cli/api/records.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>

#include <fmt/format.h>

#include "support/ascii.hpp"

namespace brevanta::cli {
namespace {

using support::json::kind;
using support::json::objectReader;
using support::json::value;

// A member a memberTable found: its value and, read once, its type.
struct member {
    value v;
    kind type;
};

// The members of one object for a fixed list of keys, found in one pass under the
// reading rules: names match without regard to ASCII case, an exact match wins over
// a folded one, and of equal matches the last wins. Fixture and odds rows come by
// the thousand with their members in a steady order, so each member is first tried
// against the key after the previous member's.
template <std::size_t N>
class memberTable {
public:
    // Needs keys that are lower case and still distinct after folding. A value that isn't an
    // object leaves the index empty, so lookups give nothing and valid() is what tells it from an
    // empty object.
    memberTable(value object, const std::array<std::string_view, N>& keys) {
        if (object.type() != kind::object) {
            valid_ = false;
            return;
        }
        const std::size_t count = object.size();
        std::size_t next = 0;
        for (std::size_t m = 0; m < count; ++m) {
            const std::string_view name = object.memberName(m);
            for (std::size_t tried = 0; tried < N; ++tried) {
                // Starts at the expected key and wraps round: with N = 3 and next = 2 the keys are
                // tried in the order 2, 0, 1. A member in its expected place needs a single try.
                const std::size_t k = next + tried < N ? next + tried : next + tried - N;
                const std::string_view key = keys[k];
                // Equal sizes are a precondition of compare, which indexes name by the length of
                // key.
                if (key.size() != name.size()) continue;
                const match found = compare(key, name);
                if (found == match::none) continue;
                // An exact match replaces whatever was there, a folded one just another folded one
                // or nothing. For "ID":1, "id":2, "Id":3 the table keeps 2.
                if (found == match::exact || !exact_[k]) {
                    index_[k] = static_cast<std::uint32_t>(m) + 1;
                    exact_[k] = found == match::exact;
                }
                next = k + 1 == N ? 0 : k + 1;
                break;  // keys differ after folding, so no other key can match
            }
        }
        object_ = object;
    }

    bool valid() const noexcept { return valid_; }
    // The member for keys[k], unless it is missing or null.
    std::optional<member> operator[](std::size_t k) const {
        if (index_[k] == 0) return std::nullopt;
        const value v = object_->memberValue(index_[k] - 1);
        const kind type = v.type();
        // Null counts as missing after the winner is chosen, so "id":"a" followed by "id":null
        // yields nothing, not "a".
        if (type == kind::null) return std::nullopt;
        return member{v, type};
    }

private:
    enum class match { none, folded, exact };

    // `key` is lower case.
    static match compare(std::string_view key, std::string_view name) noexcept {
        bool exact = true;
        for (std::size_t i = 0; i < key.size(); ++i) {
            const char c = name[i];
            if (c == key[i]) continue;
            if (support::asciiLower(c) != key[i]) return match::none;
            exact = false;
        }
        return exact ? match::exact : match::folded;
    }

    std::optional<value> object_;
    std::array<std::uint32_t, N> index_{};  // member position + 1; 0 for none
    std::array<bool, N> exact_{};
    bool valid_ = true;
};

// Reads typed fields from members a memberTable found; remembers whether any had the
// wrong type. Absent members leave their fields untouched.
class fieldReader {
public:
    explicit fieldReader(recordText& text) : text_(text) {}

    // A wrong type is noted in ok_ and reading goes on, so a decoder can read its fields in a row
    // and check once in finish.
    void text(const std::optional<member>& m, std::string_view& out) {
        if (!m) return;
        if (m->type != kind::string) {
            ok_ = false;
            return;
        }
        out = text_.keep(m->v.string());
    }
    void number(const std::optional<member>& m, std::string_view& out) {
        if (!m) return;
        if (m->type != kind::number) {
            ok_ = false;
            return;
        }
        out = m->v.number();
    }
    void raw(const std::optional<member>& m, std::string_view& out) {
        if (m) out = m->v.raw();
    }
    void integer(const std::optional<member>& m, std::int64_t& out) {
        if (!m) return;
        const std::string_view digits = m->type == kind::number ? m->v.number() : std::string_view();
        std::int64_t parsed = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
        // The whole text must be consumed: 12 is accepted, while 12.0 and 1e3 stop early and are
        // refused. A number beyond 64 bits sets ec.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
            ok_ = false;
            return;
        }
        out = parsed;
    }
    // An RFC 3339 string; the zero time stays empty.
    void time(const std::optional<member>& m, std::optional<support::timestamp>& out) {
        if (!m) return;
        const support::parsedTime parsed = m->type == kind::string ? support::parseRFC3339(m->v.string()) : support::parsedTime{};
        if (!parsed.ok) {
            ok_ = false;
            return;
        }
        out = parsed.value;
    }
    template <class T, class Decode>
    void nested(const std::optional<member>& m, T& out, Decode decode) {
        if (m && !decode(m->v, out)) ok_ = false;
    }

    support::status finish(std::string_view record) const {
        if (ok_) return {};
        return support::failure(fmt::format("{} has a member of the wrong type", record));
    }

private:
    recordText& text_;
    bool ok_ = true;
};

template <class T>
auto element(recordText& text) {
    return [&text](value v, T& out) { return detail::decodeElement(v, out, text); };
}

// decodeLink reads by position in this list, so moving a key means changing its m[...] index too,
// as with the other key lists.
constexpr std::array<std::string_view, 3> linkKeys = {"id", "authority_epoch", "revision"};

// Fills a local link and assigns it last, so a failure leaves out as it was. An empty object still
// gives a link, with revision 0, which verified turns down.
bool decodeLink(value v, std::optional<fixtureLink>& out, recordText& text) {
    const memberTable m(v, linkKeys);
    if (!m.valid()) return false;
    fixtureLink link;
    fieldReader r(text);
    r.text(m[0], link.ID);
    r.text(m[1], link.Epoch);
    r.integer(m[2], link.Revision);
    if (!r.finish("fixture link")) return false;
    out = link;
    return true;
}

constexpr std::array<std::string_view, 2> participantKeys = {"name", "role"};

bool decodeParticipants(value v, std::vector<fixtureParticipant>& out, recordText& text) {
    if (v.type() != kind::array) return false;
    std::vector<fixtureParticipant> participants(v.size());
    for (std::size_t i = 0; i < participants.size(); ++i) {
        const value element = v.element(i);
        // A null entry stays as an empty participant, so the others keep their positions in the
        // array.
        if (element.isNull()) continue;
        const memberTable m(element, participantKeys);
        if (!m.valid()) return false;
        fieldReader r(text);
        r.text(m[0], participants[i].Name);
        r.text(m[1], participants[i].Role);
        if (!r.finish("participant")) return false;
    }
    out = std::move(participants);
    return true;
}

constexpr std::array<std::string_view, 3> evidenceKeys = {"mode", "received_at", "confirmed_at"};

// Writes straight into the row's evidence, so a failure can leave part of it filled; the row that
// holds it then fails too.
bool decodeEvidence(value v, oddsEvidence& out, recordText& text) {
    const memberTable m(v, evidenceKeys);
    if (!m.valid()) return false;
    fieldReader r(text);
    r.text(m[0], out.Mode);
    r.time(m[1], out.ReceivedAt);
    r.time(m[2], out.ConfirmedAt);
    return r.finish("evidence").has_value();
}

support::status decodeMeta(value v, pageMeta& out, recordText& text) {
    objectReader r(v);
    r.text("next_cursor", out.NextCursor).list("bookmakers", out.Bookmakers, element<bookCoverage>(text));
    return r.finish();
}

// Appends each line not produced before.
void appendDistinct(std::vector<std::string>& lines, std::string line) {
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
}

}  // namespace

// body_ is read from source_, not from the moved-from parameter, which relies on source_ being
// declared first. Without a source, keep copies each non-empty string.
recordText::recordText(std::shared_ptr<const support::json::paddedText> source)
    : source_(std::move(source)), body_(source_ ? source_->view() : std::string_view()) {}

recordText recordText::borrowing(std::string_view body) {
    recordText text(nullptr);
    text.body_ = body;
    return text;
}

std::string_view recordText::keep(std::string_view text) {
    if (text.empty()) return {};
    const std::less<const char*> before;
    // Both ends of text must lie within the body: with a body at addresses 1000 to 1500, 20 bytes
    // from 1490 end at 1510 and are copied. std::less gives a defined order for pointers into
    // different buffers, which plain < doesn't.
    if (!body_.empty() && !before(text.data(), body_.data()) && !before(body_.data() + body_.size(), text.data() + text.size())) {
        return text;
    }
    // A vector could move a short string, whose characters may sit inside the string object
    // itself, and leave earlier views dangling.
    return copies_.emplace_back(text);
}

bool verified(const std::optional<fixtureLink>& link) {
    return link && !link->ID.empty() && !link->Epoch.empty() && link->Revision > 0;
}

// Two absent or incomplete links don't match, so blanks can't join unrelated rows. The checks also
// guard the dereferences after them.
bool matches(const std::optional<fixtureLink>& link, const std::optional<fixtureLink>& other) {
    return verified(link) && verified(other) && link->ID == other->ID && link->Epoch == other->Epoch &&
           link->Revision == other->Revision;
}

support::status decodeRecord(value v, missingEntry& out, recordText&) {
    objectReader r(v);
    r.text("bookmaker_id", out.Bookmaker)
        .numberText("source_id", out.Source)
        .text("sport", out.Sport)
        .text("reason", out.Reason)
        .text("detail", out.Detail);
    return r.finish();
}

support::status decodeRecord(value v, bookCoverage& out, recordText&) {
    objectReader r(v);
    r.text("bookmaker_id", out.Book).text("sport", out.Sport).text("status", out.Status).integer("fixtures", out.Fixtures);
    return r.finish();
}

namespace {

constexpr std::array<std::string_view, 11> fixtureKeys = {
    "source_id",   "original",  "id",     "fixture_ref",  "sport",          "bookmaker_id",
    "competition", "starts_at", "status", "participants", "shared_fixture",
};

// A key's index here is its index in the odds decoder: "source_id" is 4, "evidence" 25,
// "shared_fixture" 27. A list shorter than the declared size would still compile and leave empty
// keys at the end.
constexpr std::array<std::string_view, 28> oddsKeys = {
    "bookmaker_id",     "sport",          "fixture_id", "fixture_ref", "source_id", "market_id",      "market_name",
    "selection_id",     "selection_name", "line",       "line_unit",   "period",    "unit",           "value",
    "price_currency",   "side",           "quote_side", "state",       "phase",     "available_size", "size_unit",
    "price_after_fees", "fee_rate",       "fee_model",  "fresh_until", "evidence",  "original",       "shared_fixture",
};

}  // namespace

// Absent members are no error, so {} decodes to an empty row. Reading goes on past a bad member,
// so after a failure out may be partly filled.
support::status decodeRecord(value v, fixtureRow& out, recordText& text) {
    const memberTable m(v, fixtureKeys);
    if (!m.valid()) return support::failure("fixture row is not an object");
    fieldReader r(text);
    r.number(m[0], out.SourceID);
    r.raw(m[1], out.Original);
    r.text(m[2], out.ID);
    r.text(m[3], out.Ref);
    r.text(m[4], out.Sport);
    r.text(m[5], out.Bookmaker);
    r.text(m[6], out.Competition);
    r.time(m[7], out.StartsAt);
    r.text(m[8], out.Status);
    r.nested(m[9], out.Participants, [&text](value p, auto& participants) { return decodeParticipants(p, participants, text); });
    r.nested(m[10], out.Shared, [&text](value l, auto& link) { return decodeLink(l, link, text); });
    return r.finish("fixture row");
}

// Amounts such as line, value and fee_rate must be JSON strings: "line":"2.5" is kept as written,
// while "line":2.5 fails the row. source_id is the reverse, a JSON number kept as text.
support::status decodeRecord(value v, oddsRow& out, recordText& text) {
    const memberTable m(v, oddsKeys);
    if (!m.valid()) return support::failure("odds row is not an object");
    fieldReader r(text);
    r.text(m[0], out.Bookmaker);
    r.text(m[1], out.Sport);
    r.text(m[2], out.FixtureID);
    r.text(m[3], out.FixtureRef);
    r.number(m[4], out.SourceID);
    r.text(m[5], out.MarketID);
    r.text(m[6], out.Market);
    r.text(m[7], out.SelectionID);
    r.text(m[8], out.Selection);
    r.text(m[9], out.Line);
    r.text(m[10], out.LineUnit);
    r.text(m[11], out.Period);
    r.text(m[12], out.Unit);
    r.text(m[13], out.Value);
    r.text(m[14], out.Currency);
    r.text(m[15], out.Side);
    r.text(m[16], out.QuoteSide);
    r.text(m[17], out.State);
    r.text(m[18], out.Phase);
    r.text(m[19], out.Available);
    r.text(m[20], out.SizeUnit);
    r.text(m[21], out.AfterFees);
    r.text(m[22], out.FeeRate);
    r.text(m[23], out.FeeModel);
    r.time(m[24], out.FreshUntil);
    r.nested(m[25], out.Evidence, [&text](value e, auto& evidence) { return decodeEvidence(e, evidence, text); });
    r.raw(m[26], out.Original);
    r.nested(m[27], out.Shared, [&text](value l, auto& link) { return decodeLink(l, link, text); });
    return r.finish("odds row");
}

// missing is assigned after the checks pass, but meta is filled while reading and may hold a value
// even when the call fails.
support::result<value> readEnvelope(value root, std::vector<missingEntry>& missing, std::optional<pageMeta>& meta,
                                    recordText& text) {
    std::optional<value> data;
    std::optional<std::vector<missingEntry>> gaps;
    objectReader r(root);
    r.record("data", data,
             [](value d, std::optional<value>& out) -> support::status {
                 if (d.type() != kind::array) return support::failure("expected array");
                 out = d;
                 return {};
             })
        .optionalList("missing", gaps, element<missingEntry>(text))
        .optionalRecord("meta", meta, [&text](value m, pageMeta& out) { return decodeMeta(m, out, text); });
    if (auto finished = r.finish(); !finished) return std::unexpected(finished.error());
    // The optionals tell an absent member from an empty list, so a page without gaps must still
    // carry "missing":[].
    if (!data || !gaps || !meta) return support::failure(std::string(invalidPageMessage));
    missing = std::move(*gaps);
    return *data;
}

// The heading counts entries while the lines below it are distinct: three entries of which two
// print alike give "Missing coverage (3)" and two lines.
std::vector<std::string> coverageNotes(const std::vector<missingEntry>& missing) {
    std::vector<std::string> lines;
    if (missing.empty()) return lines;
    lines.push_back(fmt::format("Missing coverage ({})", missing.size()));
    for (const missingEntry& entry : missing) {
        std::string line = "  ";
        // Falls back from bookmaker to source to a general word. Bookmaker "acme" with sport
        // "tennis" and nothing else prints as "  acme / tennis — unavailable".
        line += !entry.Bookmaker.empty() ? entry.Bookmaker : !entry.Source.empty() ? entry.Source : "Request";
        if (!entry.Sport.empty()) line += " / " + entry.Sport;
        line += " — ";
        line += entry.Reason.empty() ? "unavailable" : entry.Reason;
        if (!entry.Detail.empty()) line += " — " + entry.Detail;
        // The source isn't printed when a bookmaker is set, so entries that differ just there
        // merge into one line.
        appendDistinct(lines, std::move(line));
    }
    return lines;
}

std::vector<std::string> responseNotes(const net::httpHeaders& headers) {
    std::vector<std::string> lines;
    if (const std::string cost = headers.get("X-Brevanta-Credit-Cost"); !cost.empty()) {
        std::string line = "Response credit cost " + cost;
        // The state is an addition to the cost line, so without a cost it isn't shown.
        if (const std::string state = headers.get("X-Brevanta-Usage-State"); !state.empty()) line += " · " + state;
        lines.push_back(std::move(line));
    }
    const std::string remaining = headers.get("X-Brevanta-Rate-Remaining");
    const std::string limit = headers.get("X-Brevanta-Rate-Limit");
    if (!remaining.empty() && !limit.empty()) lines.push_back(fmt::format("Minute requests remaining {}/{}", remaining, limit));
    return lines;
}

}  // namespace brevanta::cli
