// Fixture and odds rows and pages as the service writes them, for the live reads'
// tests: a row is a set of members, any of which a test may change or drop.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanta::testing {

// Members of one JSON object, written in name order; a value is raw JSON.
using jsonMembers = std::map<std::string, std::string>;

inline std::string jsonText(std::string_view text) { return "\"" + std::string(text) + "\""; }

inline std::string jsonObject(const jsonMembers& members) {
    std::string out = "{";
    for (const auto& [name, value] : members) {
        if (out.size() > 1) out += ',';
        out += jsonText(name) + ":" + value;
    }
    return out + "}";
}

// The members with one of them set to `value`, or dropped when there is none.
inline jsonMembers with(jsonMembers members, const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        members[name] = *value;
    } else {
        members.erase(name);
    }
    return members;
}

inline std::string jsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const auto& item : items) {
        if (out.size() > 1) out += ',';
        out += item;
    }
    return out + "]";
}

// A shared fixture link as raw JSON.
inline std::string linkJSON(std::string_view id, std::string_view epoch, int revision) {
    return R"({"id":")" + std::string(id) + R"(","authority_epoch":")" + std::string(epoch) + R"(","revision":)" +
           std::to_string(revision) + "}";
}

// A current fixture of `book` and `sport` whose id is the reference with "id-" before it.
inline jsonMembers fixtureMembers(std::string_view ref, std::string_view book = "4", std::string_view sport = "football") {
    return {
        {"id", jsonText("id-" + std::string(ref))},
        {"fixture_ref", jsonText(ref)},
        {"sport", jsonText(sport)},
        {"bookmaker_id", jsonText(book)},
        {"competition", jsonText("Premier Division")},
        {"starts_at", jsonText("2025-03-08T15:00:00Z")},
        {"status", jsonText("scheduled")},
        {"participants", R"([{"name":"Harbor City","role":"home"},{"name":"Lakeside","role":"away"}])"},
    };
}

inline std::string fixtureJSON(std::string_view ref, std::string_view book = "4", std::string_view sport = "football") {
    return jsonObject(fixtureMembers(ref, book, sport));
}

// One price of a fixture, matching `fixtureMembers` of the same reference, book and sport.
inline jsonMembers oddsMembers(std::string_view ref, std::string_view selection, std::string_view book = "4",
                               std::string_view sport = "football") {
    return {
        {"bookmaker_id", jsonText(book)},
        {"sport", jsonText(sport)},
        {"fixture_id", jsonText("id-" + std::string(ref))},
        {"fixture_ref", jsonText(ref)},
        {"market_id", jsonText("m-result")},
        {"market_name", jsonText("Match result")},
        {"selection_id", jsonText("s-" + std::string(selection))},
        {"selection_name", jsonText(selection)},
        {"period", jsonText("full_time")},
        {"unit", jsonText("decimal")},
        {"value", jsonText("2.10")},
    };
}

// A page envelope: the rows, the gaps and the meta members as raw JSON.
inline std::string pageJSON(const std::vector<std::string>& rows, std::string_view nextCursor = {},
                            std::string_view missing = "[]", std::string_view coverage = {}) {
    std::string meta = "{";
    if (!nextCursor.empty()) meta += R"("next_cursor":)" + jsonText(nextCursor);
    if (!coverage.empty()) meta += std::string(meta.size() > 1 ? "," : "") + R"("bookmakers":)" + std::string(coverage);
    meta += "}";
    return R"({"data":)" + jsonList(rows) + R"(,"missing":)" + std::string(missing) + R"(,"meta":)" + meta + "}";
}

}  // namespace brevanta::testing
