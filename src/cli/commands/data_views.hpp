// The views of fixture and odds pages, a fixture's display name, and the texts of
// one quote at a point in time (shared with the console's odds screens).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/api/records.hpp"
#include "cli/output/view.hpp"
#include "support/error.hpp"
#include "support/time.hpp"

namespace brevanta::cli {

inline constexpr std::string_view fixtureIdentityMessage = "fixture row is missing its source identity";
inline constexpr std::string_view oddsIdentityMessage = "odds row is missing its source identity or state";

// The first row without the identity the program relies on fails the whole page; odds
// rows are checked one at a time, as their page is read.
support::status checkFixtureRows(const std::vector<fixtureRow>& rows);
support::status checkOddsRow(const oddsRow& row);

// `showWide`: --wide was given; `tsv`: the output is TSV, where the reference is a
// plain column instead of notes under the table.
support::result<view> fixtureView(const std::vector<fixtureRow>& rows, bool showWide, bool tsv);
std::string fixtureName(const fixtureRow& row);

// `noFixture`: the read named no fixture, so the fixture ID tells rows apart.
support::result<view> oddsView(const std::vector<oddsRow>& rows, support::timestamp now, bool noFixture);

// The odds view built one row at a time, so that the rows of a large page need not
// all be held at once. oddsView is this builder over a list.
class oddsViewBuilder {
public:
    oddsViewBuilder(support::timestamp now, bool noFixture, std::size_t expectedRows = 0);
    // Fails for a row without its source identity or state.
    support::status add(const oddsRow& row);
    // The same with `minimumOrder` of the row's Original already known.
    support::status add(const oddsRow& row, std::string_view minimumContracts);
    // The rows of a builder for the rows after these (built side by side).
    void append(oddsViewBuilder&& later);
    view finish() &&;

private:
    support::timestamp now_;
    view v_;
    bool anySide_ = false;
    bool anyAfterFees_ = false;
    bool anyAvailable_ = false;
};

// The texts of one quote. Price, after fees and available are empty unless the
// quote is live: active, priced and fresh.
struct presentedOdds {
    std::string market;
    std::string selection;
    std::string side;
    std::string price;
    std::string age;
    std::string state;
    std::string afterFees;
    std::string available;
};
presentedOdds presentOdds(support::timestamp now, const oddsRow& row);
// Whether presentOdds shows a price for the quote, without building its texts.
bool currentQuote(support::timestamp now, const oddsRow& row);

// The label of a price unit: "dec", "USD/contract", "probability", or the code itself.
std::string_view quoteUnit(std::string_view unit);
// "terms"."min_order_size" of a quote's original record, or empty.
std::string minimumOrder(std::string_view original);
// The same for the record already parsed.
std::string minimumOrder(support::json::value original);
// "value unit" when both are non-empty, else the value alone.
std::string withUnit(std::string_view value, std::string_view unit);
// Whole seconds in unit letters, larger units first: 0s, 45s, 3m12s, 1h0m5s.
std::string quoteAge(support::timestamp now, support::timestamp at);

}  // namespace brevanta::cli
