// The records of the workspace account answers: who the credential belongs to, what
// the workspace may read, how much of its allocation it used and which sources it
// covers. Read under the JSON reading rules; JSON numbers are kept as their text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/api/records.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "support/time.hpp"

namespace brevanta::cli {

// Where the records come from, and the failure of each record's check.
inline constexpr std::string_view accountPath = "/v1/account";
inline constexpr std::string_view entitlementsPath = "/v1/account/entitlements";
inline constexpr std::string_view usagePath = "/v1/account/usage";
inline constexpr std::string_view coveragePath = "/v1/account/coverage";

inline constexpr std::string_view invalidIdentityMessage = "the API returned an invalid account identity";
inline constexpr std::string_view invalidUsageMessage = "the API returned invalid usage counters";
inline constexpr std::string_view invalidCoverageMessage = "the API returned an invalid coverage report";
inline constexpr std::string_view invalidEntitlementsMessage = "the API returned invalid account entitlements";

// From "/v1/account".
struct identity {
    std::string ID;
    std::string Name;
    std::string Status;  // "active" when usable
    std::string Mode;    // "local_operator" is usable without a status
    std::string Metering;
    std::string CredentialKind;  // "cli_oauth" for browser sign-ins
};

// The record as the auth documents write it: name, status and credential kind are
// left out when empty.
support::json::node identityDocument(const identity& record);

// A bookmaker and the sports of it that a plan covers.
struct accessPair {
    std::string Book;
    std::vector<std::string> Sports;
};

struct temporaryFootballReview {
    std::string Use;
    std::vector<std::string> Books;
    std::string State;
    std::optional<support::timestamp> ValidUntil;
};

struct retainedResearchGrant {
    std::string SourceID;  // number text
    std::string Mode;
    std::string Namespace;
};

// From "/v1/account/entitlements". Absent lists read as empty ones: no rule tells
// them apart.
struct accessRecord {
    std::vector<std::string> Namespaces;
    std::vector<std::string> Sources;  // number texts
    std::vector<std::string> Sports;   // number texts
    std::vector<std::string> Families;
    std::vector<std::string> Features;
    std::int64_t MaxPageSize = 0;
    std::optional<bool> PublicDistribution;
    std::vector<std::string> StandingCurrentFootball;
    std::vector<accessPair> CurrentPlanPairs;
    std::vector<temporaryFootballReview> TemporaryFootballReviews;
    std::vector<retainedResearchGrant> RetainedResearch;
};

struct purchasedBooks {
    std::optional<std::vector<std::string>> Books;
};

// From "/v1/account/data-access"; the live directory requires both lists present.
struct planDataAccess {
    std::optional<std::vector<accessPair>> Pairs;
    std::optional<purchasedBooks> Purchased;
};

struct usageQuota {
    std::string Status;
    std::int64_t Limit = 0;
    std::int64_t Used = 0;
    std::int64_t Reserved = 0;
    std::int64_t Remaining = 0;
    std::optional<support::timestamp> ResetsAt;
};

struct usageRate {
    std::int64_t Limit = 0;
    std::int64_t Admitted = 0;
    std::int64_t Remaining = 0;
    std::optional<support::timestamp> ResetsAt;
};

// From "/v1/account/usage".
struct usageRecord {
    std::optional<usageQuota> Quota;
    std::optional<usageRate> Rate;
};

struct coverageSource {
    std::string Namespace;
    std::string SourceID;  // number text, "source"."id"
    std::string Region;    // "source"."region"
    std::string Brand;     // "brand"."name"
    std::optional<bool> Entitled;
    std::string State;
    std::optional<std::int64_t> FreshSlots;
    std::optional<support::timestamp> LastConfirmed;
};

// From "/v1/account/coverage"; a report must carry its sources, even none.
struct coverageRecord {
    std::string Scope;
    std::optional<support::timestamp> MeasuredAt;
    std::optional<std::vector<coverageSource>> Sources;
};

// Decoders for parseRecord; a member of the wrong type fails the whole record.
support::status decodeRecord(support::json::value v, identity& out, recordText& text);
support::status decodeRecord(support::json::value v, accessPair& out, recordText& text);
support::status decodeRecord(support::json::value v, accessRecord& out, recordText& text);
support::status decodeRecord(support::json::value v, planDataAccess& out, recordText& text);
support::status decodeRecord(support::json::value v, usageRecord& out, recordText& text);
support::status decodeRecord(support::json::value v, coverageRecord& out, recordText& text);

}  // namespace brevanta::cli
