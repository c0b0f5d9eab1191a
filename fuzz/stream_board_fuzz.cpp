// Odds stream frames, one per line, applied to the quote board of one subscription: a
// refused frame leaves the board exactly as it was; an accepted one gives the board a
// model of quote keys predicts, never more than the limit, with nothing from outside
// the subscription, and positions that only go up. The final board prints safely.
#include <charconv>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "cli/commands/data_views.hpp"
#include "fuzz_render.hpp"
#include "live/stream/quote_board.hpp"
#include "live/stream/stream_frame.hpp"

namespace live = brevanta::live;
namespace json = brevanta::support::json;
using brevanta::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view frames(reinterpret_cast<const char*>(data), size);
    // The subscription is fixed and the fixture row takes its identifiers, so the rows of an
    // accepted update can be checked against `stream` below.
    const live::foundStream stream{"brevanta_regional", "1007", "8010001", "NG-123456"};
    brevanta::cli::fixtureRow fixture;
    fixture.SourceID = stream.SourceID;
    fixture.ID = stream.FixtureID;
    fixture.Ref = "c1_northgate";
    fixture.Sport = "football";
    fixture.Bookmaker = "7";

    // Board and model live across all the lines: a delta acts on what the accepted frames before
    // it left behind.
    live::streamBoard board;
    std::set<std::string, std::less<>> model;  // the quote keys the board should hold
    std::optional<live::oddsUpdate> latest;
    for (std::size_t start = 0; start < frames.size();) {
        // A last line without a newline makes find return npos, which min turns into the size;
        // `start` then passes the end and the loop stops. For "a\nb" the lines are [0, 1) and [2,
        // 3).
        const std::size_t end = std::min(frames.find('\n', start), frames.size());
        const std::string_view message = frames.substr(start, end - start);
        start = end + 1;

        const auto frame = live::decodeFrame(std::make_shared<const json::paddedText>(message));
        if (!frame) continue;
        // Kept from before apply, for the check on a refusal: the board must still point to the
        // same quotes and stand at the same position.
        const auto before = board.quotes;
        const std::uint64_t position = board.position;
        auto update = board.apply(stream, *frame, fixture);
        if (!update) {
            require(board.quotes == before && board.position == position, "a refused frame leaves the board as it was", message);
            continue;
        }
        if (frame->Type == "delta") {
            require(before != nullptr, "a delta needs a board", message);
            // Changes are replayed in order, upserts before removes within each, so a key in both
            // lists of one change ends up absent. Upserting a known key or removing an unknown one
            // leaves the model as it is.
            for (const auto& change : *frame->Changes) {
                for (const auto& q : change.Upserts) model.emplace(q.QuoteKey);
                for (const auto& r : change.Removes) model.erase(std::string(r.QuoteKey));
            }
            // Only a delta without changes may leave the position where it was.
            require(board.position > position || frame->Changes->empty(), "positions only go up", message);
            if (!frame->Changes->empty()) {
                std::uint64_t last = 0;
                const std::string_view text = frame->Changes->back().Position;
                std::from_chars(text.data(), text.data() + text.size(), last);
                require(board.position == last, "the board stands at its last transaction", message);
            }
        } else {
            // Any accepted frame that is not a delta replaces the whole board, so no earlier key
            // may remain. The set merges equal keys: three rows with two sharing a key would give
            // 2 against 3 and fail the next check.
            model.clear();
            for (const auto& q : *frame->Data) model.emplace(q.QuoteKey);
            require(model.size() == frame->Data->size(), "a replacement's keys are distinct", message);
        }
        require(board.quotes != nullptr && board.quotes->size() == model.size(), "the board holds the keys the model does",
                message);
        // With the sizes already equal, finding each model key on the board proves that the two
        // sets of keys are the same.
        for (const auto& key : model) require(board.quotes->contains(key), "each key of the model is on the board", key);
        require(update->rows.size() == model.size() && update->rows.size() + update->missing.size() <= live::boardLimit,
                "the board stays within its limit", message);
        for (const auto& row : update->rows) {
            require(row.FixtureID == stream.FixtureID && row.SourceID == stream.SourceID,
                    "nothing outside the subscription gets on", message);
        }
        // Moved only after the checks above have read it. Refused frames never get here, so the
        // last accepted update is the one printed.
        latest = std::move(*update);
    }
    if (latest) {
        const auto v = brevanta::cli::oddsView(latest->rows, brevanta::fuzz::sharedApp().a.now(), false);
        if (v) brevanta::fuzz::printEverywhere(*v, json::node(), false, false, 100);
    }
    return 0;
}
