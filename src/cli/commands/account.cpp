/*
 * Reads one account resource and shows it as a table. accountRead loads the credential, fetches
 * the path and hands the body to accountView, which picks the record type, its minimum check and
 * the function that builds its view. checkedView runs those steps in the same order for the four
 * paths, so a builder is reached only with a parsed and accepted record. The builders only format:
 * they make no requests and change nothing in the record. The original body travels to render next
 * to the finished view.
 */
#include "cli/commands/account.hpp"

#include "cli/auth/credentials.hpp"
#include "cli/output/render.hpp"
#include "support/time.hpp"

namespace brevanta::cli {
namespace {

constexpr std::string_view dot = " · ";

// T must be named by the caller, since no argument reveals it; Check and Build are deduced. A
// parse error is passed on as it is, while a record that parses but fails `check` gets
// `invalidMessage`.
template <class T, class Check, class Build>
support::result<view> checkedView(std::string_view body, std::string_view invalidMessage, Check check, Build build) {
    auto parsed = parseRecord<T>(body);
    if (!parsed) return std::unexpected(parsed.error());
    if (!check(parsed->Record)) return support::failure(std::string(invalidMessage));
    view v = build(parsed->Record);
    // Set after `build`, so this replaces a footer the builder might have set.
    v.footer = coverageNotes(parsed->Missing);
    return v;
}

}  // namespace

// Two items "a" and "b" give "a, b". The test is on the joined text, so a list holding just one
// empty string also reads "None".
std::string listed(const std::vector<std::string>& items) {
    std::string joined;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += items[i];
    }
    return joined.empty() ? "None" : joined;
}

// Keeps three states apart: an unset flag gives an empty cell, not "false", so a value the service
// left out is not shown as a refusal.
std::string optionalBool(const std::optional<bool>& flag) {
    if (!flag) return "";
    return *flag ? "true" : "false";
}

view identityView(const identity& record) {
    return factView("Workspace", {
                                     {"Account", record.Name},
                                     {"Account ID", record.ID},
                                     {"Status", record.Status},
                                     {"Access mode", record.Mode},
                                     {"Metering", record.Metering},
                                     {"Credential", record.CredentialKind},
                                 });
}

view accessView(const accessRecord& record) {
    // These rows always appear, with "None" for an empty list; the loops below add one row per
    // entry and nothing when their list is empty.
    cellRows rows{
        {"Features", listed(record.Features)},
        {"Namespaces", listed(record.Namespaces)},
        {"Sources", listed(record.Sources)},
        {"Sports (canonical IDs)", listed(record.Sports)},
        {"Market families", listed(record.Families)},
        {"Max page size", std::to_string(record.MaxPageSize)},
        {"Public distribution", optionalBool(record.PublicDistribution)},
    };
    for (const accessPair& pair : record.CurrentPlanPairs) {
        // The book goes into the label and its sports into the value: book "x" with sports "a" and
        // "b" gives "Current bookmaker x" beside "a, b".
        rows.push_back({"Current bookmaker " + pair.Book, listed(pair.Sports)});
    }
    for (const std::string& entry : record.StandingCurrentFootball) rows.push_back({"Standing football access", entry});
    for (const temporaryFootballReview& review : record.TemporaryFootballReviews) {
        rows.push_back({"Football review " + review.Use, review.State + std::string(dot) + listed(review.Books) +
                                                             std::string(dot) + support::utc(review.ValidUntil)});
    }
    for (const retainedResearchGrant& grant : record.RetainedResearch) {
        rows.push_back({"Retained source " + grant.SourceID, grant.Namespace + std::string(dot) + grant.Mode});
    }
    return factView("Workspace entitlements", std::move(rows));
}

view usageView(const usageRecord& record) {
    cellRows rows;
    // accountView refuses a record without a quota, so this test matters only to a direct caller,
    // who would get no credit rows.
    if (record.Quota) {
        const usageQuota& quota = *record.Quota;
        rows.push_back({"Credit status", quota.Status});
        rows.push_back({"Credits allocated", std::to_string(quota.Limit)});
        rows.push_back({"Credits used", std::to_string(quota.Used)});
        rows.push_back({"Credits reserved", std::to_string(quota.Reserved)});
        rows.push_back({"Credits remaining", std::to_string(quota.Remaining)});
        rows.push_back({"Credits reset (UTC)", support::utc(quota.ResetsAt)});
    }
    if (record.Rate) {
        const usageRate& rate = *record.Rate;
        rows.push_back({"Requests per minute", std::to_string(rate.Limit)});
        rows.push_back({"Requests admitted this minute", std::to_string(rate.Admitted)});
        rows.push_back({"Requests left this minute", std::to_string(rate.Remaining)});
        rows.push_back({"Minute window resets (UTC)", support::utc(rate.ResetsAt)});
    } else {
        // The rate is optional even after accountView's check, so its absence is stated in a row
        // instead of being passed over.
        rows.push_back({"Minute request window", "Unavailable"});
    }
    return factView("Workspace usage", std::move(rows));
}

view coverageView(const coverageRecord& record) {
    view v;
    v.title = "Workspace coverage";
    v.empty = "No source coverage rows returned for this workspace.";
    v.notes.push_back(record.Scope);
    // An update time that formats to empty text adds no note, which avoids a bare "Measured".
    if (const std::string measured = support::utc(record.MeasuredAt); !measured.empty()) {
        v.notes.push_back("Measured " + measured);
    }
    v.columns = {
        {.name = "Bookmaker"},
        {.name = "Source ID"},
        {.name = "Region", .optional = true},
        {.name = "State"},
        {.name = "Entitled"},
        {.name = "Fresh slots", .right = true},
        {.name = "Namespace", .wide = true},
        {.name = "Confirmed (UTC)", .wide = true},
    };
    // A missing list and an empty one both leave the table without rows, and `empty` holds the
    // text for that case. Only accountView tells the two apart.
    if (record.Sources) {
        for (const coverageSource& source : *record.Sources) {
            // Cells must follow the order of the columns above, as they are matched by position.
            // An unset slot count gives an empty cell, while a count of zero gives "0".
            v.rows.push_back({source.Brand, source.SourceID, source.Region, source.State, optionalBool(source.Entitled),
                              source.FreshSlots ? std::to_string(*source.FreshSlots) : std::string(), source.Namespace,
                              support::utc(source.LastConfirmed)});
        }
    }
    return v;
}

support::result<view> accountView(endpoint path, std::string_view body) {
    if (path == accountPath) {
        return checkedView<identity>(
            body, invalidIdentityMessage, [](const identity& r) { return !r.ID.empty(); }, identityView);
    }
    if (path == usagePath) {
        // Quota is tested before its status is read, because the && stops at a missing one. The
        // rate is not required.
        return checkedView<usageRecord>(
            body, invalidUsageMessage, [](const usageRecord& r) { return r.Quota && !r.Quota->Status.empty(); }, usageView);
    }
    if (path == coveragePath) {
        // The list has to be present but may be empty: a workspace without sources is a valid
        // answer, shown with the view's empty text.
        return checkedView<coverageRecord>(
            body, invalidCoverageMessage, [](const coverageRecord& r) { return !r.Scope.empty() && r.Sources.has_value(); },
            coverageView);
    }
    if (path == entitlementsPath) {
        // A page size of 0 is refused, and that is also what catches a record whose size was left
        // at zero; empty grant lists are fine.
        return checkedView<accessRecord>(
            body, invalidEntitlementsMessage, [](const accessRecord& r) { return r.MaxPageSize > 0; }, accessView);
    }
    return support::failure("invalid account operation");
}

support::status accountRead(const app& a, const support::contextRef& ctx, endpoint path) {
    auto credential = getCredential(a, ctx);
    if (!credential) return std::unexpected(credential.error());
    auto response = get(a, ctx, path, {}, *credential);
    if (!response) return std::unexpected(response.error());
    auto built = accountView(path, response->text());
    if (!built) return std::unexpected(built.error());
    // `checked` is set here because accountView has already parsed and accepted this same body; a
    // body it refuses never gets this far.
    return render(a, rawDocument{.text = response->text(), .checked = true}, *built);
}

commandNode accountCommand(commandNode parent, app& a) {
    commandNode group = parent.group("account", "Inspect workspace access and usage");
    const auto add = [&](std::string_view name, std::string_view description, endpoint path) {
        // The handler copies `path`, since it runs after `add` has returned, but refers to `a`,
        // which must outlive the command tree.
        group.command(name, description, [&a, path](const invocation& call) { return accountRead(a, call.ctx(), path); });
    };
    add("entitlements", "List the workspace’s current grants", entitlementsPath);
    add("usage", "Show credit and request-rate counters", usagePath);
    add("coverage", "Show the workspace’s source coverage", coveragePath);
    return group;
}

}  // namespace brevanta::cli
