// The page envelope of the service's data and account answers, the fixture and odds
// records, and the footer lines made from a page's gaps and an answer's headers.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http_client.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "support/time.hpp"

namespace brevanta::cli {

// The text that fixture and odds records borrow. An odds page may hold ten thousand
// rows, so their strings are views: into the response body, or into copies of the
// few strings whose unescaped form isn't in the body. A record is valid while the
// page it came from (or a copy of the page, or its `text`) lives.
class recordText {
public:
    explicit recordText(std::shared_ptr<const support::json::paddedText> source);
    // Borrows the body: views into it are kept as they are, and the caller keeps it alive.
    static recordText borrowing(std::string_view body);
    // A view of `text` that lives as long as this store.
    std::string_view keep(std::string_view text);

private:
    std::shared_ptr<const support::json::paddedText> source_;
    std::string_view body_;
    std::deque<std::string> copies_;  // a deque never moves what it holds
};

struct missingEntry {
    std::string Bookmaker;
    std::string Source;  // number text
    std::string Sport;
    std::string Reason;
    std::string Detail;
};

struct bookCoverage {
    std::string Book;
    std::string Sport;
    std::string Status;
    std::int64_t Fixtures = 0;
};

struct pageMeta {
    std::string NextCursor;
    std::vector<bookCoverage> Bookmakers;
};

template <class T>
struct page {
    std::vector<T> Data;
    std::vector<missingEntry> Missing;
    std::optional<pageMeta> Meta;
    // What the records of Data borrow.
    std::shared_ptr<const recordText> text;
};

// One record of a single-record answer, with the page's gaps.
template <class T>
struct single {
    T Record;
    std::vector<missingEntry> Missing;
    std::shared_ptr<const recordText> text;
};

struct fixtureParticipant {
    std::string_view Name;
    std::string_view Role;
};

// The identity of one real-world fixture across bookmakers.
struct fixtureLink {
    std::string_view ID;
    std::string_view Epoch;
    std::int64_t Revision = 0;
};

bool verified(const std::optional<fixtureLink>& link);
// Both links verified and equal in every field.
bool matches(const std::optional<fixtureLink>& link, const std::optional<fixtureLink>& other);

struct fixtureRow {
    std::string_view SourceID;  // number text
    std::string_view Original;  // raw JSON
    std::string_view ID;
    std::string_view Ref;
    std::string_view Sport;
    std::string_view Bookmaker;
    std::string_view Competition;
    std::optional<support::timestamp> StartsAt;
    std::string_view Status;
    std::vector<fixtureParticipant> Participants;
    std::optional<fixtureLink> Shared;
};

struct oddsEvidence {
    std::string_view Mode;
    std::optional<support::timestamp> ReceivedAt;
    std::optional<support::timestamp> ConfirmedAt;
};

struct oddsRow {
    std::string_view Bookmaker;
    std::string_view Sport;
    std::string_view FixtureID;
    std::string_view FixtureRef;
    std::string_view SourceID;  // number text
    std::string_view MarketID;
    std::string_view Market;
    std::string_view SelectionID;
    std::string_view Selection;
    std::string_view Line;
    std::string_view LineUnit;
    std::string_view Period;
    std::string_view Unit;
    std::string_view Value;
    std::string_view Currency;
    std::string_view Side;
    std::string_view QuoteSide;
    std::string_view State;
    std::string_view Phase;
    std::string_view Available;
    std::string_view SizeUnit;
    std::string_view AfterFees;
    std::string_view FeeRate;
    std::string_view FeeModel;
    std::optional<support::timestamp> FreshUntil;
    oddsEvidence Evidence;
    std::string_view Original;  // raw JSON
    std::optional<fixtureLink> Shared;
};

// Decoders under the JSON reading rules; `text` keeps what the record borrows.
support::status decodeRecord(support::json::value v, missingEntry& out, recordText& text);
support::status decodeRecord(support::json::value v, bookCoverage& out, recordText& text);
support::status decodeRecord(support::json::value v, fixtureRow& out, recordText& text);
support::status decodeRecord(support::json::value v, oddsRow& out, recordText& text);

// "Missing coverage (n)" and one line per distinct entry; nothing for no entries.
std::vector<std::string> coverageNotes(const std::vector<missingEntry>& missing);
// The credit and request-rate lines of an answer's usage headers (not yet cleaned).
std::vector<std::string> responseNotes(const net::httpHeaders& headers);

inline constexpr std::string_view invalidPageMessage = "the API returned an invalid page";
inline constexpr std::string_view invalidAccountPageMessage = "the API returned an invalid account page";

// Checks a page's envelope ("data" and "missing" arrays, "meta" an object) and
// decodes its gaps and meta; returns the "data" array.
support::result<support::json::value> readEnvelope(support::json::value root, std::vector<missingEntry>& missing,
                                                   std::optional<pageMeta>& meta, recordText& text);

namespace detail {

// A null element leaves the record empty, as a null member leaves a field empty.
template <class T>
support::status decodeElement(support::json::value v, T& out, recordText& text) {
    if (v.isNull()) return {};
    return decodeRecord(v, out, text);
}

template <class T>
support::status decodeElement(support::json::value v, std::optional<T>& out, recordText& text) {
    out.reset();
    if (v.isNull()) return {};
    T item{};
    auto decoded = decodeRecord(v, item, text);
    if (decoded) out = std::move(item);
    return decoded;
}

}  // namespace detail

// The page of an already indexed body; `source` is the body the index was built on.
template <class T>
support::result<page<T>> parsePage(const support::json::document& doc, std::shared_ptr<const support::json::paddedText> source) {
    auto text = std::make_shared<recordText>(std::move(source));
    page<T> out;
    const auto data = readEnvelope(doc.root(), out.Missing, out.Meta, *text);
    if (!data) return support::failure(std::string(invalidPageMessage));
    const std::size_t count = data->size();
    out.Data.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!detail::decodeElement(data->element(i), out.Data[i], *text)) {
            return support::failure(std::string(invalidPageMessage));
        }
    }
    out.text = std::move(text);
    return out;
}

// Decodes the records data[first] to data[last - 1] of a checked envelope and hands
// each to `visit` with the JSON value it came from; fails with the invalid page
// error at the first that doesn't decode.
template <class T, class Visit>
support::status visitRecords(support::json::value data, std::size_t first, std::size_t last, recordText& text, Visit&& visit) {
    for (std::size_t i = first; i < last; ++i) {
        T item{};
        const support::json::value element = data.element(i);
        if (!detail::decodeElement(element, item, text)) return support::failure(std::string(invalidPageMessage));
        visit(item, element);
    }
    return {};
}

// The records of an indexed page one at a time, for pages too large to hold twice:
// checks the envelope, fills `missing` and `meta`, then decodes each record and
// hands it to `visit` with the JSON value it came from. Fails as parsePage does,
// also after some records were visited.
template <class T, class Visit>
support::status visitPage(const support::json::document& doc, recordText& text, std::vector<missingEntry>& missing,
                          std::optional<pageMeta>& meta, Visit&& visit) {
    const auto data = readEnvelope(doc.root(), missing, meta, text);
    if (!data) return support::failure(std::string(invalidPageMessage));
    return visitRecords<T>(*data, 0, data->size(), text, std::forward<Visit>(visit));
}

template <class T>
support::result<page<T>> parsePage(std::string_view body) {
    auto source = std::make_shared<const support::json::paddedText>(body);
    auto doc = support::json::document::parse(source);
    if (!doc) return support::failure(std::string(invalidPageMessage));
    return parsePage<T>(*doc, std::move(source));
}

namespace detail {

template <class T>
support::result<single<T>> singleOf(support::result<page<std::optional<T>>> parsed) {
    if (!parsed || parsed->Data.size() != 1 || !parsed->Data.front()) {
        return support::failure(std::string(invalidAccountPageMessage));
    }
    return single<T>{std::move(*parsed->Data.front()), std::move(parsed->Missing), std::move(parsed->text)};
}

}  // namespace detail

// The one record of a single-record answer (account paths, stream discovery).
template <class T>
support::result<single<T>> parseRecord(std::string_view body) {
    return detail::singleOf<T>(parsePage<std::optional<T>>(body));
}

}  // namespace brevanta::cli
