/*
 * Fetches three answers in parallel and turns them into the list of bookmakers and sports the
 * browser may offer. Grants from the data-access report, the entitlements and, for a browser
 * sign-in, two response headers are merged into one set under canonical bookmaker ids. The
 * catalogue is then filtered by that set, sports first, because each bookmaker's sports are picked
 * from the published ones. Loading is kept apart from interpretation, so readLiveDirectory works
 * only on the answers, sign-in flag and time it is given.
 */
#include "live/reads/live_directory.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <thread>

#include "cli/api/api.hpp"
#include "cli/api/catalogue_records.hpp"
#include "cli/api/page_read.hpp"
#include "cli/auth/credentials.hpp"
#include "cli/commands/data_commands.hpp"

namespace brevanta::live {
namespace {

constexpr std::string_view dataAccessPath = "/v1/account/data-access";
constexpr std::string_view oddsPairsHeader = "X-Brevanta-Internal-Odds-Pairs";
constexpr std::string_view fixturePairsHeader = "X-Brevanta-Internal-Fixture-Pairs";

constexpr std::string_view dataAccessFailed = "Workspace data access could not be loaded";
constexpr std::string_view invalidCapacity = "Workspace returned invalid fixture page capacity.";
constexpr std::string_view invalidDataAccess = "Workspace returned an invalid data-access report.";
constexpr std::string_view unnamedSport = "The live catalogue returned an unnamed sport.";

bool supportedSport(std::string_view sport) {
    return std::ranges::find(cli::supportedSports, sport) != cli::supportedSports.end();
}

// Canonical bookmaker id to its supported sports; lives only while the directory is built.
class grantSet {
public:
    void add(std::string_view book, std::span<const std::string> sports) {
        // Grants and catalogue entries both go through currentBookID, so different spellings of
        // one bookmaker meet under the same key. A name that yields no id is dropped.
        const std::string id = cli::currentBookID(book);
        if (id.empty()) return;
        for (const auto& sport : sports) {
            // The map entry is created only for a supported sport, so a bookmaker with none leaves
            // no trace and empty() stays truthful.
            if (supportedSport(sport)) books_[id].insert(sport);
        }
    }
    void add(std::string_view book, std::string_view sport) {
        const std::string one(sport);
        // The span points at a local string, which is enough because the set stores its own copy.
        add(book, std::span(&one, 1));
    }
    bool holds(std::string_view canonicalBook, std::string_view sport) const {
        const auto found = books_.find(canonicalBook);
        return found != books_.end() && found->second.contains(sport);
    }
    bool empty() const { return books_.empty(); }

private:
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> books_;
};

// The pieces "book:sport" of an internal pairs header, split at the first ":"; pieces
// without one are left out. Nothing is trimmed.
std::vector<std::pair<std::string_view, std::string_view>> headerPairs(std::string_view value) {
    // The results are views into the header text, which must outlive them. For example,
    // "a:x,b,c:y:z" gives a with x and c with y:z, while b is left out.
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    if (value.empty()) return pairs;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = value.find(',', start);
        const std::string_view piece =
            value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (const std::size_t colon = piece.find(':'); colon != std::string_view::npos) {
            pairs.emplace_back(piece.substr(0, colon), piece.substr(colon + 1));
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return pairs;
}

bool reviewGrantsNow(const cli::temporaryFootballReview& review, const support::timestamp& now) {
    // A review without an end time grants nothing, and one that ends exactly now has already
    // expired.
    return review.Use == "current_odds" && review.State == "active" && review.ValidUntil && now < *review.ValidUntil;
}

}  // namespace

// Reads run on separate threads, so anything they share must allow concurrent use. They must
// report failure through their status, as an exception leaving a thread would end the program.
support::status parallelReads(const std::vector<std::function<support::status()>>& reads) {
    std::vector<std::optional<support::error>> failures(reads.size());
    {
        // The inner block matters: its end joins every thread, so the failures can be read
        // afterwards without a lock, and whatever the reads capture by reference need only outlive
        // this call.
        std::vector<std::jthread> running;
        running.reserve(reads.size());
        for (std::size_t i = 0; i < reads.size(); ++i) {
            running.emplace_back([&reads, &failures, i] {
                // Each thread writes only the slot of its own index, and the vector is never
                // resized while they run.
                if (auto done = reads[i](); !done) failures[i] = done.error();
            });
        }
    }
    for (const auto& failure : failures) {
        if (failure) return std::unexpected(*failure);
    }
    return {};
}

support::result<liveDirectory> loadLiveDirectory(const cli::app& a, const support::contextRef& ctx) {
    auto credential = cli::getCredential(a, ctx);
    if (!credential) return std::unexpected(credential.error());

    std::optional<cli::apiResponse> entitlements;
    std::optional<cli::apiResponse> dataAccess;
    std::optional<cli::apiResponse> catalogue;
    const auto read = [&a, &ctx](std::optional<cli::apiResponse>& slot, std::string_view path,
                                 const cli::requestCredential& sent) -> support::status {
        auto response = cli::get(a, ctx, path, {}, sent);
        if (!response) return std::unexpected(response.error());
        slot = std::move(*response);
        return {};
    };
    // The order of this list decides which error is shown: if both account reads fail, the
    // entitlements failure wins even if it came later. The catalogue is public and is requested
    // with an empty credential.
    auto readAll = parallelReads({
        [&] { return read(entitlements, cli::entitlementsPath, *credential); },
        [&]() -> support::status {
            auto done = read(dataAccess, dataAccessPath, *credential);
            if (!done) return std::unexpected(support::wrap(done.error(), dataAccessFailed));
            return {};
        },
        [&] { return read(catalogue, cli::cataloguePath, cli::requestCredential{}); },
    });
    if (!readAll) return std::unexpected(readAll.error());

    // Success of all reads guarantees that the three slots are filled. The answers are passed by
    // reference and stay alive in this frame during the call.
    return readLiveDirectory({.entitlements = *entitlements,
                              .dataAccess = *dataAccess,
                              .catalogue = *catalogue,
                              .browserSignIn = !credential->browser.AccessToken.empty(),
                              .now = a.now()});
}

support::result<liveDirectory> readLiveDirectory(const directoryAnswers& answers) {
    auto access = cli::parseRecord<cli::accessRecord>(answers.entitlements);
    // Both ends are allowed: 1 and 100 pass, 0 and 101 fail, as does an unreadable record.
    if (!access || access->Record.MaxPageSize < 1 || access->Record.MaxPageSize > 100) {
        return support::failure(std::string(invalidCapacity));
    }
    const auto report = cli::parseRecord<cli::planDataAccess>(answers.dataAccess);
    if (!report || !report->Record.Pairs || !report->Record.Purchased || !report->Record.Purchased->Books) {
        return support::failure(std::string(invalidDataAccess));
    }
    auto parsedCatalogue = cli::parseLiveCatalogue(answers.catalogue.text());
    if (!parsedCatalogue) return std::unexpected(parsedCatalogue.error());

    grantSet granted;
    for (const auto& pair : *report->Record.Pairs) granted.add(pair.Book, pair.Sports);
    for (const auto& book : access->Record.StandingCurrentFootball) granted.add(book, "football");
    // One instant is used for all reviews, so they are judged alike.
    const support::timestamp now = answers.now;
    for (const auto& review : access->Record.TemporaryFootballReviews) {
        if (!reviewGrantsNow(review, now)) continue;
        for (const auto& book : review.Books) granted.add(book, "football");
    }

    liveDirectory directory;
    // Only the service's own sign-in may widen access through these headers: an API key
    // could be presented to any server that sets them.
    if (answers.browserSignIn) {
        // Kept as named strings because headerPairs returns views into them for the loops below.
        const std::string oddsPairs = answers.dataAccess.headers.get(oddsPairsHeader);
        const std::string fixturePairs = answers.dataAccess.headers.get(fixturePairsHeader);
        // Odds pairs must be added before fixture pairs. A pair in both headers is then already
        // held and skipped below; in the other order it would be marked as fixture-only although
        // it grants odds.
        for (const auto& [book, sport] : headerPairs(oddsPairs)) granted.add(book, sport);
        for (const auto& [book, sport] : headerPairs(fixturePairs)) {
            if (book.empty() || !supportedSport(sport)) continue;
            const std::string id = cli::currentBookID(book);
            // This also covers grants from the report and entitlements: full access is never
            // reduced to fixture listings.
            if (granted.holds(id, sport)) continue;
            granted.add(book, sport);
            // The key uses the canonical id, the same form as the ids in books and sports, not the
            // header's spelling.
            directory.fixtureOnly[id + ":" + std::string(sport)] = true;
        }
    }
    // Measured before the catalogue is applied, so it can be true while books ends up empty, when
    // no granted bookmaker is listed there.
    directory.hasAccess = !granted.empty();

    for (const auto& sport : parsedCatalogue->Document.Sports) {
        if (!sport.Active || !supportedSport(sport.ID)) continue;
        // A nameless sport fails the whole directory, but only if it is active and supported; a
        // nameless bookmaker below is merely skipped.
        if (sport.Name.empty()) return support::failure(std::string(unnamedSport));
        directory.publishedSports.push_back({sport.ID, sport.Name, sport.Status});
    }

    for (const auto& book : parsedCatalogue->Document.Bookmakers) {
        const auto raw = cli::catalogueID(book.ID);
        if (!book.Active || !raw || book.Name.empty()) continue;
        // The first listing wins and supplies the name and region. The repeat test comes before
        // the counting, so booksPerSport counts a bookmaker once per sport.
        const std::string id = cli::currentBookID(*raw);
        // One bookmaker listed twice (as 4 and "pinnacle", say) is offered once.
        if (directory.sports.contains(id)) continue;
        std::vector<liveChoice> sports;
        for (const auto& sport : directory.publishedSports) {
            if (!granted.holds(id, sport.id)) continue;
            sports.push_back(sport);
            ++directory.booksPerSport[sport.id];
        }
        // A bookmaker with no granted published sport is neither offered nor remembered, which
        // keeps books and the keys of sports in step.
        if (sports.empty()) continue;
        directory.sports.emplace(id, std::move(sports));
        directory.books.push_back({id, book.Name, book.Region});
    }

    // Counts the purchased bookmakers in the report, whether or not the catalogue offers them.
    directory.purchased = static_cast<std::int64_t>(report->Record.Purchased->Books->size());
    // Moved last, because the grant loops above still read from this record.
    directory.grants = std::move(access->Record);
    return directory;
}

}  // namespace brevanta::live
