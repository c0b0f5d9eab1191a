// `brevanta fixtures list` and `brevanta odds get`: their filters, checked strictly
// before anything is sent (every read of these paths may cost credits), the read
// itself, and the exact command line that fetches the next page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/api/api.hpp"
#include "cli/app/app.hpp"
#include "cli/auth/credentials.hpp"
#include "cli/commands/command_tree.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace brevanta::cli {

inline constexpr std::array<std::string_view, 7> supportedSports = {
    "football", "formula-1", "horse-racing", "ufc", "basketball", "cricket", "tennis",
};

inline constexpr std::size_t maxBookmakers = 32;
inline constexpr std::size_t maxFixtureBytes = 700;
inline constexpr std::size_t maxCursorBytes = 8192;

// What a data command reads.
enum class dataKind { fixtures, odds };

// The API path of a kind: "/v1/fixtures" or "/v1/odds".
endpoint dataPath(dataKind kind);

struct dataFilters {
    std::string sport;
    std::string fixture;
    std::string cursor;
    std::vector<std::string> books;
    bool allAccessible = false;
    std::int64_t limit = -1;  // -1: not given
};

// The query parameters of one read, or a usage error (exit code 2).
support::result<queryParameters> query(const dataFilters& filters, dataKind kind);

// "4" for the alias "pinnacle", else the ID itself.
std::string currentBookID(std::string_view bookmaker);

// Adds the `list` (fixtures) or `get` (odds) command under the group, its options
// bound to filters of its own.
commandNode dataCommand(commandNode group, app& a, dataKind kind);

// The `fixtures` and `odds` groups with their commands.
void addDataCommands(commandNode parent, app& a);

// Reads one page, checks it, and renders it with its footer.
support::status readData(const app& a, const support::contextRef& ctx, dataKind kind, const queryParameters& query,
                         const requestCredential& credential);

// The command line that reads the page after this one.
std::string nextPageCommand(dataKind kind, const queryParameters& query, std::string_view profile, std::string_view cursor);

}  // namespace brevanta::cli
