/*
 * Turns parsed JSON values of the account answers into typed records, and builds the JSON form of
 * an identity. The decodeRecord overloads are the entry points: each hands its value to an
 * objectReader, names the members with the field each one fills, and returns the status from
 * finish(). Nested objects and list items go through the small helpers above them, which report a
 * wrong type as a failure. Types are checked here, but not what the texts mean: an unfamiliar
 * status or mode is stored as it came.
 */
#include "cli/api/account_records.hpp"

#include <charconv>
#include <utility>

namespace brevanta::cli {
namespace {

using support::json::kind;
using support::json::objectReader;
using support::json::value;

// List items and single members that objectReader has no reader of its own for. A
// null item leaves its place empty, as a null member leaves its field empty.
support::status stringItem(value v, std::string& out) {
    if (v.isNull()) return {};
    if (v.type() != kind::string) return support::failure("expected string");
    out = v.string();
    return {};
}

support::status numberItem(value v, std::string& out) {
    if (v.isNull()) return {};
    if (v.type() != kind::number) return support::failure("expected number");
    out = v.number();
    return {};
}

// Has no null case, unlike the item readers above: a null that reaches it is a failure, not an
// empty flag. The field is set only after the type check, so it stays empty until a real true or
// false arrives.
support::status optionalBoolean(value v, std::optional<bool>& out) {
    if (v.type() != kind::boolean) return support::failure("expected boolean");
    out = v.boolean();
    return {};
}

// Parses the number's own text, so no value passes through floating point and gets rounded.
support::status optionalInteger(value v, std::optional<std::int64_t>& out) {
    const std::string_view digits = v.type() == kind::number ? v.number() : std::string_view();
    std::int64_t parsed = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    // The whole text must be consumed: "12" is taken, while "1.5" stops at the point and "1e3" at
    // the "e", and both fail. A number outside 64 bits sets ec. A value that isn't a number
    // arrives here as empty digits.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        return support::failure("expected integer");
    }
    out = parsed;
    return {};
}

// Adapts a decodeRecord overload, chosen by T, to the two-argument form of a list item reader, and
// adds the null rule that the overloads lack. The lambda holds `text` by reference, so it must not
// outlive the call that passed it in.
template <class T>
auto recordItem(recordText& text) {
    return [&text](value v, T& out) -> support::status {
        if (v.isNull()) return {};
        return decodeRecord(v, out, text);
    };
}

support::status decodeReview(value v, temporaryFootballReview& out) {
    if (v.isNull()) return {};
    return objectReader(v)
        .text("use", out.Use)
        .list("books", out.Books, stringItem)
        .text("state", out.State)
        .time("valid_until", out.ValidUntil)
        .finish();
}

support::status decodeResearch(value v, retainedResearchGrant& out) {
    if (v.isNull()) return {};
    return objectReader(v).numberText("source_id", out.SourceID).text("mode", out.Mode).text("namespace", out.Namespace).finish();
}

support::status decodePurchased(value v, purchasedBooks& out) {
    return objectReader(v).optionalList("books", out.Books, stringItem).finish();
}

support::status decodeQuota(value v, usageQuota& out) {
    return objectReader(v)
        .text("status", out.Status)
        .integer("limit", out.Limit)
        .integer("used", out.Used)
        .integer("reserved", out.Reserved)
        .integer("remaining", out.Remaining)
        .time("resets_at", out.ResetsAt)
        .finish();
}

support::status decodeRate(value v, usageRate& out) {
    return objectReader(v)
        .integer("limit", out.Limit)
        .integer("admitted", out.Admitted)
        .integer("remaining", out.Remaining)
        .time("resets_at", out.ResetsAt)
        .finish();
}

// Flattens three JSON objects into one struct: the "source" and "brand" readers get the same `out`
// as their target, so {"source":{"id":7},"brand":{"name":"x"}} fills SourceID with "7" and Brand
// with "x". The inner lambdas must write only their own fields, or they would overwrite what the
// outer members set.
support::status decodeSource(value v, coverageSource& out) {
    if (v.isNull()) return {};
    return objectReader(v)
        .text("namespace", out.Namespace)
        .record("source", out,
                [](value s, coverageSource& target) {
                    return objectReader(s).numberText("id", target.SourceID).text("region", target.Region).finish();
                })
        .record("brand", out, [](value b, coverageSource& target) { return objectReader(b).text("name", target.Brand).finish(); })
        .record("entitled", out.Entitled, optionalBoolean)
        .text("state", out.State)
        .record("fresh_slots", out.FreshSlots, optionalInteger)
        .time("last_confirmed", out.LastConfirmed)
        .finish();
}

}  // namespace

// The id, mode and metering are written even when empty, so those three members are present in
// every document. Members are appended in a fixed order.
support::json::node identityDocument(const identity& record) {
    std::vector<std::pair<std::string, support::json::node>> members;
    members.emplace_back("id", record.ID);
    if (!record.Name.empty()) members.emplace_back("name", record.Name);
    if (!record.Status.empty()) members.emplace_back("status", record.Status);
    members.emplace_back("mode", record.Mode);
    members.emplace_back("metering", record.Metering);
    if (!record.CredentialKind.empty()) members.emplace_back("credential_kind", record.CredentialKind);
    return support::json::node::record(std::move(members));
}

// The recordText parameter is unnamed where no nested decoder needs it; it stays in the signature
// so that every overload can be called the same way.
support::status decodeRecord(value v, identity& out, recordText&) {
    return objectReader(v)
        .text("id", out.ID)
        .text("name", out.Name)
        .text("status", out.Status)
        .text("mode", out.Mode)
        .text("metering", out.Metering)
        .text("credential_kind", out.CredentialKind)
        .finish();
}

support::status decodeRecord(value v, accessPair& out, recordText&) {
    return objectReader(v).text("book", out.Book).list("sports", out.Sports, stringItem).finish();
}

// Passes `text` on to the accessPair decoder through recordItem; the other item readers don't take
// it.
support::status decodeRecord(value v, accessRecord& out, recordText& text) {
    return objectReader(v)
        .list("namespaces", out.Namespaces, stringItem)
        .list("sources", out.Sources, numberItem)
        .list("sports", out.Sports, numberItem)
        .list("families", out.Families, stringItem)
        .list("features", out.Features, stringItem)
        .integer("max_page_size", out.MaxPageSize)
        .record("public_distribution", out.PublicDistribution, optionalBoolean)
        .list("standing_current_football", out.StandingCurrentFootball, stringItem)
        .list("current_plan_pairs", out.CurrentPlanPairs, recordItem<accessPair>(text))
        .list("temporary_football_reviews", out.TemporaryFootballReviews, decodeReview)
        .list("retained_research", out.RetainedResearch, decodeResearch)
        .finish();
}

// Both fields are optionals, so a list that was never filled stays distinct from one that came
// empty.
support::status decodeRecord(value v, planDataAccess& out, recordText& text) {
    return objectReader(v)
        .optionalList("pairs", out.Pairs, recordItem<accessPair>(text))
        .optionalRecord("purchased", out.Purchased, decodePurchased)
        .finish();
}

support::status decodeRecord(value v, usageRecord& out, recordText&) {
    return objectReader(v)
        .optionalRecord("quota", out.Quota, decodeQuota)
        .optionalRecord("rate_limit", out.Rate, decodeRate)
        .finish();
}

support::status decodeRecord(value v, coverageRecord& out, recordText&) {
    return objectReader(v)
        .text("scope", out.Scope)
        .time("measured_at", out.MeasuredAt)
        .optionalList("sources", out.Sources, decodeSource)
        .finish();
}

}  // namespace brevanta::cli
