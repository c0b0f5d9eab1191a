/*
 * Decodes a page of the service's JSON into records and words the notes shown with it.
 * readEnvelope takes the page apart and hands back its data array; the decodeRecord overloads each
 * fill one element through an objectReader, whose finish() gives the outcome. Fixture and odds
 * rows hold views instead of strings, so one recordText is passed down through all nested
 * decoders: it shares ownership of the response body, keeps copies of text from elsewhere, and has
 * to outlive the rows.
 */
#include "cli/records.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

namespace brevanta::cli {
namespace {

using support::json::kind;
using support::json::objectReader;
using support::json::value;

// Field decoders for objectReader::record: each takes a present, non-null value.
struct textView {
    // A reference, so this handler is good only while the page's recordText exists.
    recordText& store;
    support::status operator()(value v, std::string_view& out) const {
        if (v.type() != kind::string) return support::failure("expected string");
        out = store.keep(v.string());
        return {};
    }
};

struct numberView {
    support::status operator()(value v, std::string_view& out) const {
        if (v.type() != kind::number) return support::failure("expected number");
        // Kept as the text of the number, not converted, so no digits are lost. The view doesn't
        // pass through recordText::keep and lasts only as long as the text it points to.
        out = v.number();
        return {};
    }
};

// Accepts a value of whatever type and keeps its JSON text, so there's no type check here. As with
// numberView, nothing is copied.
struct rawView {
    support::status operator()(value v, std::string_view& out) const {
        out = v.raw();
        return {};
    }
};

// Fits decodeElement to the two-argument handler that list and optionalList take, carrying the
// recordText along by reference.
template <class T>
auto element(recordText& text) {
    return [&text](value v, T& out) { return detail::decodeElement(v, out, text); };
}

// Doesn't test that the values are filled in; verified() decides later whether a link counts.
support::status decodeLink(value v, fixtureLink& out, recordText& text) {
    objectReader r(v);
    r.record("id", out.ID, textView{text})
        .record("authority_epoch", out.Epoch, textView{text})
        .integer("revision", out.Revision);
    return r.finish();
}

support::status decodeParticipant(value v, fixtureParticipant& out, recordText& text) {
    // A null participant is accepted and leaves `out` as it was.
    if (v.isNull()) return {};
    objectReader r(v);
    r.record("name", out.Name, textView{text}).record("role", out.Role, textView{text});
    return r.finish();
}

support::status decodeEvidence(value v, oddsEvidence& out, recordText& text) {
    objectReader r(v);
    r.record("mode", out.Mode, textView{text}).time("received_at", out.ReceivedAt).time("confirmed_at", out.ConfirmedAt);
    return r.finish();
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

// `source` may be null; keep() then copies all non-empty text.
recordText::recordText(std::shared_ptr<const support::json::paddedText> source) : source_(std::move(source)) {}

// Returns a view that stays good as long as this object: the text itself when it lies in the body
// held by source_, otherwise a copy.
std::string_view recordText::keep(std::string_view text) {
    if (text.empty()) return {};
    if (source_) {
        const std::string_view body = source_->view();
        // std::less orders pointers into unrelated memory consistently, which the built-in <
        // doesn't promise.
        const std::less<const char*> before;
        // Both ends have to lie within the body. In a body of 100 bytes, 10 bytes at offset 90 end
        // exactly at 100 and still count as inside.
        if (!before(text.data(), body.data()) && !before(body.data() + body.size(), text.data() + text.size())) {
            return text;
        }
    }
    // The view points into copies_, so that container must leave its elements in place as it
    // grows. A vector of strings would move short ones and break views handed out earlier.
    return copies_.emplace_back(text);
}

// A link counts only when complete: present, with an ID, an epoch and a revision of at least 1.
bool verified(const std::optional<fixtureLink>& link) {
    return link && !link->ID.empty() && !link->Epoch.empty() && link->Revision > 0;
}

// Not the same as comparing the optionals: two absent or incomplete links don't match, though they
// may be equal.
bool matches(const std::optional<fixtureLink>& link, const std::optional<fixtureLink>& other) {
    return verified(link) && verified(other) && link->ID == other->ID && link->Epoch == other->Epoch &&
           link->Revision == other->Revision;
}

// Fills its fields through text() and numberText() and needs no recordText; the parameter gives it
// the same shape as the row decoders.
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

// Decodes one fixture. source_id has to be a JSON number and is kept as written, while `original`
// keeps the JSON text of its value.
support::status decodeRecord(value v, fixtureRow& out, recordText& text) {
    const textView str{text};
    objectReader r(v);
    r.record("source_id", out.SourceID, numberView{})
        .record("original", out.Original, rawView{})
        .record("id", out.ID, str)
        .record("fixture_ref", out.Ref, str)
        .record("sport", out.Sport, str)
        .record("bookmaker_id", out.Bookmaker, str)
        .record("competition", out.Competition, str)
        .time("starts_at", out.StartsAt)
        .record("status", out.Status, str)
        .list("participants", out.Participants,
              [&text](value p, fixtureParticipant& participant) { return decodeParticipant(p, participant, text); })
        .optionalRecord("shared_fixture", out.Shared,
                        [&text](value l, fixtureLink& link) { return decodeLink(l, link, text); });
    return r.finish();
}

// Decodes one quote. Line, value, size and fee fields use textView, which fails on a JSON number,
// so decimals stay exactly as the service wrote them and are never rounded through a
// floating-point type.
support::status decodeRecord(value v, oddsRow& out, recordText& text) {
    const textView str{text};
    objectReader r(v);
    r.record("bookmaker_id", out.Bookmaker, str)
        .record("sport", out.Sport, str)
        .record("fixture_id", out.FixtureID, str)
        .record("fixture_ref", out.FixtureRef, str)
        .record("source_id", out.SourceID, numberView{})
        .record("market_id", out.MarketID, str)
        .record("market_name", out.Market, str)
        .record("selection_id", out.SelectionID, str)
        .record("selection_name", out.Selection, str)
        .record("line", out.Line, str)
        .record("line_unit", out.LineUnit, str)
        .record("period", out.Period, str)
        .record("unit", out.Unit, str)
        .record("value", out.Value, str)
        .record("price_currency", out.Currency, str)
        .record("side", out.Side, str)
        .record("quote_side", out.QuoteSide, str)
        .record("state", out.State, str)
        .record("phase", out.Phase, str)
        .record("available_size", out.Available, str)
        .record("size_unit", out.SizeUnit, str)
        .record("price_after_fees", out.AfterFees, str)
        .record("fee_rate", out.FeeRate, str)
        .record("fee_model", out.FeeModel, str)
        .time("fresh_until", out.FreshUntil)
        .record("evidence", out.Evidence,
                [&text](value e, oddsEvidence& evidence) { return decodeEvidence(e, evidence, text); })
        .record("original", out.Original, rawView{})
        .optionalRecord("shared_fixture", out.Shared,
                        [&text](value l, fixtureLink& link) { return decodeLink(l, link, text); });
    return r.finish();
}

namespace detail {

support::result<value> readEnvelope(value root, std::vector<missingEntry>& missing, std::optional<pageMeta>& meta,
                                    recordText& text) {
    // Optionals, so that a field that was never filled can be told from one that is present but
    // empty.
    std::optional<value> data;
    std::optional<std::vector<missingEntry>> gaps;
    objectReader r(root);
    r.record("data", data,
             [](value d, std::optional<value>& out) -> support::status {
                 if (d.type() != kind::array) return support::failure("expected array");
                 // Only the array's value is kept; its elements are left for the caller to decode.
                 out = d;
                 return {};
             })
        .optionalList("missing", gaps, element<missingEntry>(text))
        .optionalRecord("meta", meta, [&text](value m, pageMeta& out) { return decodeMeta(m, out, text); });
    // Reader errors come first, as they are more specific than the general message below.
    if (auto finished = r.finish(); !finished) return std::unexpected(finished.error());
    // All three parts are needed: a page without its list of gaps is refused instead of being
    // taken for complete.
    if (!data || !gaps || !meta) return support::failure(std::string(invalidPageMessage));
    // Set only once the whole envelope has passed, so a failure leaves the caller's list
    // untouched; `meta` may already have been written by then.
    missing = std::move(*gaps);
    return *data;
}

}  // namespace detail

// A heading, then one indented line per distinct gap. The heading counts entries, not lines: three
// entries of which two read the same give "Missing coverage (3)" and two lines.
std::vector<std::string> coverageNotes(const std::vector<missingEntry>& missing) {
    std::vector<std::string> lines;
    if (missing.empty()) return lines;
    lines.push_back(fmt::format("Missing coverage ({})", missing.size()));
    for (const missingEntry& entry : missing) {
        std::string line = "  ";
        // Names the gap by bookmaker, else by source, else as the request itself. With sport
        // "tennis" and nothing else filled in, the line reads "Request / tennis — unavailable".
        line += !entry.Bookmaker.empty() ? entry.Bookmaker : !entry.Source.empty() ? entry.Source : "Request";
        if (!entry.Sport.empty()) line += " / " + entry.Sport;
        line += " — ";
        line += entry.Reason.empty() ? "unavailable" : entry.Reason;
        if (!entry.Detail.empty()) line += " — " + entry.Detail;
        appendDistinct(lines, std::move(line));
    }
    return lines;
}

// Builds notes from response headers, treating an empty value as absent. The usage state appears
// only behind a credit cost.
std::vector<std::string> responseNotes(const net::httpHeaders& headers) {
    std::vector<std::string> lines;
    if (const std::string cost = headers.get("X-Brevanta-Credit-Cost"); !cost.empty()) {
        std::string line = "Response credit cost " + cost;
        if (const std::string state = headers.get("X-Brevanta-Usage-State"); !state.empty()) line += " · " + state;
        lines.push_back(std::move(line));
    }
    const std::string remaining = headers.get("X-Brevanta-Rate-Remaining");
    const std::string limit = headers.get("X-Brevanta-Rate-Limit");
    // Needs both numbers, as one alone would say little: 58 and 60 give "Minute requests remaining
    // 58/60".
    if (!remaining.empty() && !limit.empty()) lines.push_back(fmt::format("Minute requests remaining {}/{}", remaining, limit));
    return lines;
}

}  // namespace brevanta::cli
