/*
 * Turns fixture and odds rows into table views, and one quote into its display texts at a given
 * instant. Fixture pages are checked whole before a cell is built, odds rows one by one as they
 * are added. For odds, the minimum order comes from the row's original JSON, presentOdds settles
 * state and price, and the cells go out in the column order set by the builder's constructor.
 * Flags gathered across the rows decide at the end which columns are optional, so finish comes
 * last, after any append.
 */
#include "cli/commands/data_views.hpp"

#include <algorithm>
#include <chrono>

#include "support/ascii.hpp"
#include "support/duration.hpp"
#include "support/text.hpp"

namespace brevanta::cli {
namespace {

using support::json::objectReader;
using support::json::value;

// Returns a view into one of its arguments, so the text behind it must outlive the result.
std::string_view first(std::string_view a, std::string_view b) { return a.empty() ? b : a; }

struct eventNames {
    std::string label;
    std::string nativeName;
};

// "label" and "native_event"."name" of a fixture's original record; both empty when
// the record has another form.
eventNames originalNames(std::string_view original) {
    eventNames names;
    if (original.empty()) return names;
    const auto doc = support::json::document::parse(original);
    if (!doc) return names;
    objectReader r(doc->root());
    r.text("label", names.label).record("native_event", names.nativeName, [](value v, std::string& name) {
        objectReader event(v);
        event.text("name", name);
        return event.finish();
    });
    // The label may already be filled when the reader reports a failure, so an empty value goes
    // back instead of names from half a record.
    if (!r.finish()) return {};
    return names;
}

}  // namespace

// Codes other than these two come back unchanged, so the result can point into the caller's text.
std::string_view quoteUnit(std::string_view unit) {
    if (unit == "decimal_odds") return "dec";
    if (unit == "usd_per_contract") return "USD/contract";
    return unit;
}

// An empty value stays empty even with a unit, so a missing price never shows as a bare "dec";
// "2.10" with "dec" gives "2.10 dec".
std::string withUnit(std::string_view value, std::string_view unit) {
    std::string text(value);
    if (!value.empty() && !unit.empty()) {
        text += ' ';
        text += unit;
    }
    return text;
}

// Searches the raw text first and leaves the reading to the overload for parsed records. Text that
// doesn't parse gives the same empty result as a record without order terms.
std::string minimumOrder(std::string_view original) {
    // Most quotes carry no order terms; skip the parse for them. Member names match
    // without regard to case, so any member of that name shows up in the search
    // unless it was written with escapes.
    if (original.find('\\') == std::string_view::npos && !support::containsIgnoringASCIICase(original, "min_order_size")) {
        return {};
    }
    const auto doc = support::json::document::parse(original);
    if (!doc) return {};
    return minimumOrder(doc->root());
}

std::string minimumOrder(value original) {
    std::string size;
    objectReader r(original);
    r.record("terms", size, [](value terms, std::string& out) {
        objectReader t(terms);
        t.text("min_order_size", out);
        return t.finish();
    });
    // A size that was already read is dropped when the record as a whole fails.
    if (!r.finish()) return {};
    return size;
}

// The arguments run opposite to those of secondsBetween: now 12:03:12 and at 12:00:00 give 3m12s.
// presentOdds calls this only when at is not after now.
std::string quoteAge(support::timestamp now, support::timestamp at) {
    return support::formatDuration(support::secondsBetween(at, now));
}

// A quote without an end time is not current, and neither is one that ends exactly now. The
// comparison must stay the counterpart of the "expired" test in presentOdds, or a quote could show
// a price beside that state.
bool currentQuote(support::timestamp now, const oddsRow& row) {
    return row.State == "active" && !row.Value.empty() && row.Evidence.Mode.find("retained") == std::string_view::npos &&
           row.FreshUntil && *row.FreshUntil > now;
}

presentedOdds presentOdds(support::timestamp now, const oddsRow& row) {
    presentedOdds out;
    const bool live = currentQuote(now, row);
    const bool priced = row.State == "active" && !row.Value.empty();
    // The first matching case wins, so retained evidence hides the row's own state, whatever that
    // is.
    if (row.Evidence.Mode.find("retained") != std::string_view::npos) {
        out.state = "retained";
    } else if (priced && !row.FreshUntil) {
        out.state = "freshness unverified";
    } else if (priced && *row.FreshUntil <= now) {
        // FreshUntil is set here, because the branch before took the priced rows without it. A
        // quote fresh until 12:00:00 is expired at 12:00:00 sharp.
        out.state = "expired";
    } else if (row.State == "active" && row.Value.empty()) {
        out.state = "price unavailable";
    } else {
        // An active row that gets this far is exactly a live one; other states are shown under
        // their own code.
        out.state = row.State;
    }

    // Confirmation time wins over receipt time whenever it is present. If the chosen time lies
    // after now, the age stays empty and the other time is not tried.
    const auto& seen = row.Evidence.ConfirmedAt ? row.Evidence.ConfirmedAt : row.Evidence.ReceivedAt;
    if (seen && *seen <= now) out.age = quoteAge(now, *seen);

    if (live) {
        out.price = withUnit(row.Value, quoteUnit(row.Unit));
        out.afterFees = withUnit(row.AfterFees, row.Currency);
        out.available = withUnit(row.Available, row.SizeUnit);
    }
    // QuoteSide wins over Side. A Side of "quote" with no QuoteSide leaves the text empty, which
    // also keeps the row from marking the Side column as used.
    if (!row.QuoteSide.empty()) {
        out.side = row.QuoteSide;
    } else if (row.Side != "quote") {
        out.side = row.Side;
    }
    // The ID stands in for a missing name, and checkOddsRow has made sure that the ID isn't empty.
    // A market "Total" with line "2.5" and unit "goals" becomes "Total · 2.5 goals".
    out.market = first(row.Market, row.MarketID);
    if (!row.Line.empty()) {
        out.market += " · ";
        out.market += withUnit(row.Line, row.LineUnit);
    }
    out.selection = first(row.Selection, row.SelectionID);
    return out;
}

// Tries the sources from best to worst: home and away, all participant names, the original record,
// the ID. Home "Reds" and away "Blues" give "Reds vs Blues" in whatever order they are listed;
// without both roles the names are joined as "Reds, Blues". If a role occurs twice, the last named
// participant holds it.
std::string fixtureName(const fixtureRow& row) {
    std::string joined;
    std::string_view home;
    std::string_view away;
    for (const fixtureParticipant& p : row.Participants) {
        if (p.Name.empty()) continue;
        if (!joined.empty()) joined += ", ";
        joined += p.Name;
        if (p.Role == "home") home = p.Name;
        if (p.Role == "away") away = p.Name;
    }
    if (!home.empty() && !away.empty()) return std::string(home) + " vs " + std::string(away);
    if (!joined.empty()) return joined;
    // The JSON is parsed only for a fixture where no participant has a name.
    const eventNames names = originalNames(row.Original);
    // The test is on the converted text, so a label that terminalText leaves empty falls through
    // to the native name.
    if (std::string label = support::terminalText(names.label); !label.empty()) return label;
    if (std::string name = support::terminalText(names.nativeName); !name.empty()) return name;
    return std::string(row.ID);
}

support::status checkFixtureRows(const std::vector<fixtureRow>& rows) {
    for (const fixtureRow& row : rows) {
        if (row.ID.empty() || row.Ref.empty() || row.Bookmaker.empty()) {
            return support::failure(std::string(fixtureIdentityMessage));
        }
    }
    return {};
}

support::status checkOddsRow(const oddsRow& row) {
    if (row.Bookmaker.empty() || row.FixtureID.empty() || row.MarketID.empty() || row.SelectionID.empty() || row.State.empty()) {
        return support::failure(std::string(oddsIdentityMessage));
    }
    return {};
}

support::result<view> fixtureView(const std::vector<fixtureRow>& rows, bool showWide, bool tsv) {
    if (auto checked = checkFixtureRows(rows); !checked) return std::unexpected(checked.error());
    view v;
    v.title = "Current fixtures";
    v.empty = "No current fixtures returned for this scope.";
    // The cells pushed for each row below follow this order. TSV output gets the reference as an
    // ordinary column, so scripts have it without asking for wide output.
    v.columns = {
        column{.name = "#", .right = true},
        column{.name = "Fixture"},
        column{.name = "Kickoff (UTC)"},
        column{.name = "Bookmaker ID"},
        column{.name = "Competition", .optional = true},
        column{.name = "Status", .optional = true},
        column{.name = "Sport", .wide = true},
        column{.name = "Source fixture ID", .wide = true},
        column{.name = "Fixture ref", .wide = !tsv},
    };
    v.rows.reserve(rows.size(), v.columns.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const fixtureRow& row = rows[i];
        v.rows.push_back({std::to_string(i + 1), fixtureName(row), support::utc(row.StartsAt), row.Bookmaker, row.Competition,
                          row.Status, row.Sport, row.ID, row.Ref});
    }
    // The table leaves out the reference column in this case, so the references go below it,
    // numbered like the "#" cells: row 1 has the note that starts with "1".
    if (!rows.empty() && !showWide && !tsv) {
        v.notes.push_back("Fixture references");
        for (std::size_t i = 0; i < rows.size(); ++i) v.notes.push_back(std::to_string(i + 1) + "  " + std::string(rows[i].Ref));
    }
    return v;
}

// The column order is a contract with add, which pushes one cell per column, and with finish,
// which picks three columns by index. The fixture ID is an ordinary column only when the read
// named no fixture; otherwise it would repeat the same value on each line.
oddsViewBuilder::oddsViewBuilder(support::timestamp now, bool noFixture, std::size_t expectedRows) : now_(now) {
    v_.title = "Current odds";
    v_.empty = "No current odds returned for this scope.";
    v_.columns = {
        column{.name = "Book ID"},
        column{.name = "Fixture ID", .wide = !noFixture},
        column{.name = "Market"},
        column{.name = "Selection"},
        column{.name = "Side"},
        column{.name = "Price", .right = true},
        column{.name = "Age", .right = true},
        column{.name = "State"},
        column{.name = "After fees", .right = true},
        column{.name = "Available", .right = true},
        column{.name = "Source ID", .wide = true},
        column{.name = "Market ID", .wide = true},
        column{.name = "Selection ID", .wide = true},
        column{.name = "Fixture ref", .wide = true},
        column{.name = "Sport", .wide = true},
        column{.name = "Period", .wide = true},
        column{.name = "Phase", .wide = true},
        column{.name = "Line", .right = true, .wide = true},
        column{.name = "Fee rate", .right = true, .wide = true},
        column{.name = "Fee model", .wide = true},
        column{.name = "Min contracts", .right = true, .wide = true},
        column{.name = "Confirmed (UTC)", .wide = true},
        column{.name = "Received (UTC)", .wide = true},
        column{.name = "Expires (UTC)", .wide = true},
        column{.name = "Evidence", .wide = true},
    };
    // A quote's cells take some 300 bytes of text.
    v_.rows.reserve(expectedRows, v_.columns.size(), expectedRows * 320);
}

support::status oddsViewBuilder::add(const oddsRow& row) {
    // The other overload checks too, but checking here first means a row without identity fails
    // before its original record is parsed.
    if (auto checked = checkOddsRow(row); !checked) return checked;
    return add(row, minimumOrder(row.Original));
}

support::status oddsViewBuilder::add(const oddsRow& row, std::string_view minimumContracts) {
    if (auto checked = checkOddsRow(row); !checked) return checked;
    const presentedOdds shown = presentOdds(now_, row);
    // The side is judged by the shown text, the other two by the row's raw fields. An expired
    // quote with an AfterFees value therefore still counts for that column, though its own cell is
    // empty.
    anySide_ = anySide_ || !shown.side.empty();
    anyAfterFees_ = anyAfterFees_ || !row.AfterFees.empty();
    anyAvailable_ = anyAvailable_ || !row.Available.empty();
    v_.rows.push_back({row.Bookmaker,
                       row.FixtureID,
                       shown.market,
                       shown.selection,
                       shown.side,
                       shown.price,
                       shown.age,
                       shown.state,
                       shown.afterFees,
                       shown.available,
                       row.SourceID,
                       row.MarketID,
                       row.SelectionID,
                       row.FixtureRef,
                       row.Sport,
                       row.Period,
                       row.Phase,
                       withUnit(row.Line, row.LineUnit),
                       row.FeeRate,
                       row.FeeModel,
                       minimumContracts,
                       support::utc(row.Evidence.ConfirmedAt),
                       support::utc(row.Evidence.ReceivedAt),
                       support::utc(row.FreshUntil),
                       row.Evidence.Mode});
    return {};
}

// Only the rows and flags are taken over; this builder keeps its own title and columns. Both
// builders need the same columns for the cells to line up, and the call must come before finish,
// which reads the merged flags.
void oddsViewBuilder::append(oddsViewBuilder&& later) {
    v_.rows.append(std::move(later.v_.rows));
    anySide_ = anySide_ || later.anySide_;
    anyAfterFees_ = anyAfterFees_ || later.anyAfterFees_;
    anyAvailable_ = anyAvailable_ || later.anyAvailable_;
}

view oddsViewBuilder::finish() && {
    // Indexes 4, 8 and 9 are Side, After fees and Available. A column inserted before them in the
    // constructor means changing these numbers as well.
    v_.columns[4].optional = !anySide_;
    v_.columns[8].optional = !anyAfterFees_;
    v_.columns[9].optional = !anyAvailable_;
    if (!v_.rows.empty()) v_.notes.push_back("Quote age uses the original confirmation or receipt time.");
    return std::move(v_);
}

support::result<view> oddsView(const std::vector<oddsRow>& rows, support::timestamp now, bool noFixture) {
    oddsViewBuilder builder(now, noFixture, rows.size());
    for (const oddsRow& row : rows) {
        // The first bad row fails the whole list, and the rows built so far are dropped.
        if (auto added = builder.add(row); !added) return std::unexpected(added.error());
    }
    return std::move(builder).finish();
}

}  // namespace brevanta::cli
