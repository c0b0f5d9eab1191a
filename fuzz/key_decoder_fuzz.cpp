// The terminal key decoder: the same bytes give the same keys and pastes however
// they are split between reads, and typed text is valid UTF-8 without controls.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "tui/key_decoder.hpp"

namespace tui = brevanta::tui;
using brevanta::fuzz::require;

namespace {

// Runs a fresh decoder over the bytes and returns its events in order, using the lengths in
// `pieces` in rotation. With pieces {3, 5} and 10 bytes the reads are 3, 5 and 2 bytes, the last
// cut to what remains. An empty list means a single read of everything. At least one length must
// be above zero, or `at` would never advance.
std::vector<tui::inputEvent> decodeInPieces(std::string_view bytes, const std::vector<std::size_t>& pieces) {
    tui::keyDecoder decoder;
    std::vector<tui::inputEvent> events;
    const auto take = [&events](std::vector<tui::inputEvent> more) {
        events.insert(events.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    std::size_t at = 0;
    for (std::size_t turn = 0; at < bytes.size(); ++turn) {
        const std::size_t piece = pieces.empty() ? bytes.size() : std::min(pieces[turn % pieces.size()], bytes.size() - at);
        take(decoder.feed(bytes.substr(at, piece)));
        at += piece;
    }
    // Whatever the decoder releases only at the end of input belongs to the result too, so every
    // split is compared after its flush.
    take(decoder.flush());
    return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The lengths are drawn before the text, which takes all the bytes left. None is below 1, so
    // each read moves forward.
    std::vector<std::size_t> pieces(input.ConsumeIntegralInRange<std::size_t>(1, 6));
    for (auto& piece : pieces) piece = input.ConsumeIntegralInRange<std::size_t>(1, 16);
    const std::string bytes = input.ConsumeRemainingBytesAsString();

    const auto whole = decodeInPieces(bytes, {});
    require(decodeInPieces(bytes, pieces) == whole, "any split gives the same keys", bytes);
    require(decodeInPieces(bytes, {1}) == whole, "byte by byte gives the same keys", bytes);

    for (const auto& event : whole) {
        const auto* key = std::get_if<tui::keyPress>(&event);
        if (key == nullptr) continue;
        require(!key->name.empty() || !key->text.empty(), "a key has a name or text", bytes);
        for (std::string_view rest = key->text; !rest.empty();) {
            const auto point = brevanta::fuzz::nextCodePoint(rest);
            // The bounds let 0x7E and 0xA0 through and refuse 0x7F to 0x9F, which are DEL and the
            // C1 controls.
            require(point && point->value >= 0x20 && (point->value < 0x7F || point->value > 0x9F),
                    "typed text is valid UTF-8 without controls", bytes);
            rest.remove_prefix(point->size);
        }
    }
    return 0;
}
