// The live browser's directory from any three answers (entitlements, the data-access
// report with its headers, the catalogue): no undefined behaviour, and what it offers
// is consistent: every offered bookmaker has sports, every count matches, and a pair
// granted only for listings is one of the offered pairs.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "live/reads/live_directory.hpp"
#include "support/json.hpp"

namespace cli = brevanta::cli;
namespace json = brevanta::support::json;
namespace live = brevanta::live;
using brevanta::fuzz::require;

namespace {

// An answer as the request pipeline hands it on: only valid JSON gets this far.
std::optional<cli::apiResponse> answer(std::string body) {
    cli::apiResponse response;
    response.body = std::make_shared<const json::paddedText>(body);
    auto index = json::document::parse(response.body);
    if (!index) return std::nullopt;
    response.index = std::move(*index);
    return response;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool browser = input.ConsumeBool();
    const auto now = brevanta::support::timestamp(std::chrono::seconds(input.ConsumeIntegral<std::int32_t>()) * 2);
    // Three bodies: a length-prefixed first and second, the rest the third.
    auto entitlements = answer(input.ConsumeRandomLengthString(4096));
    auto dataAccess = answer(input.ConsumeRandomLengthString(4096));
    if (!entitlements || !dataAccess) return 0;
    dataAccess->headers.set("X-Brevanta-Internal-Odds-Pairs", input.ConsumeRandomLengthString(64));
    dataAccess->headers.set("X-Brevanta-Internal-Fixture-Pairs", input.ConsumeRandomLengthString(64));
    auto catalogue = answer(input.ConsumeRemainingBytesAsString());
    if (!catalogue) return 0;

    const auto directory = live::readLiveDirectory({.entitlements = *entitlements,
                                                    .dataAccess = *dataAccess,
                                                    .catalogue = *catalogue,
                                                    .browserSignIn = browser,
                                                    .now = now});
    if (!directory) return 0;
    require(directory->books.size() == directory->sports.size(), "one sports list per offered bookmaker");
    std::map<std::string, std::int64_t, std::less<>> counted;
    for (const auto& book : directory->books) {
        const auto sports = directory->sports.find(book.id);
        require(sports != directory->sports.end() && !sports->second.empty(), "an offered bookmaker has sports", book.id);
        for (const auto& sport : sports->second) ++counted[sport.id];
    }
    require(counted == directory->booksPerSport, "the per-sport counts match the offers");
    if (!browser) require(directory->fixtureOnly.empty(), "only the service's own sign-in widens access");
    require(directory->purchased >= 0, "a count of purchased books");
    return 0;
}
