// The page indexed while it arrives, fed in pieces and with a streamed array in
// batches the fuzzer chooses, against a plain parse of the same text: the same
// validity, the same raw text, the same first fault, and the streamed batches
// holding the array's elements in order.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "support/json.hpp"

namespace json = brevanta::support::json;
using brevanta::fuzz::require;

// Parses one text twice, through arrivingDocument in pieces and through document::parse at once,
// and requires the same outcome. The fuzzer chooses the piece sizes, the batch size and the member
// to stream. Batches collect in a map while the text is fed, and are compared with the plain parse
// only after finish has returned. Invalid text ends the run once both parsers report the same
// error.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool stream = input.ConsumeBool();
    const std::size_t batch = input.ConsumeIntegralInRange<std::size_t>(1, 9);
    // True for seven values out of eight, so most choices reserve the body up front and the rest
    // let it grow while it is being read.
    const bool makeRoom = input.ConsumeIntegralInRange<int>(0, 7) != 0;
    const std::string member = input.ConsumeBool() ? "data" : "Data";
    // Piece sizes, then the text.
    std::vector<std::size_t> pieces(input.ConsumeIntegralInRange<std::size_t>(1, 8));
    for (auto& piece : pieces) piece = input.ConsumeIntegralInRange<std::size_t>(1, 64);
    const std::string text = input.ConsumeRemainingBytesAsString();

    std::mutex mutex;
    std::map<std::size_t, json::document> batches;
    json::elementStream elements;
    if (stream) {
        elements.member = member;
        elements.batch = batch;
        // The lock allows delivery from another thread. The map sorts batches by index, so they
        // may arrive in any order, and emplace fails on an index seen before.
        elements.deliver = [&](std::size_t index, json::document delivered) {
            const std::scoped_lock lock(mutex);
            require(batches.emplace(index, std::move(delivered)).second, "each batch is delivered once");
        };
    }

    auto body = std::make_shared<json::paddedText>();
    if (makeRoom) body->reserve(text.size());
    std::optional<brevanta::support::result<json::document>> arrived;
    {
        // The inner block destroys this object before the batches are read, and before the mutex
        // and map that its callback refers to.
        json::arrivingDocument arriving(body, text.size(), std::move(elements));
        std::size_t at = 0;
        // Piece sizes repeat in turn and the last piece is cut to what is left: ten bytes with
        // sizes 4 and 3 arrive as 4, 3 and 3.
        for (std::size_t turn = 0; at < text.size(); ++turn) {
            const std::size_t piece = std::min(pieces[turn % pieces.size()], text.size() - at);
            body->append(std::string_view(text).substr(at, piece));
            at += piece;
            // Takes the total received so far, not the length of the newest piece.
            arriving.arrived(body->size());
        }
        arrived = arriving.finish();
    }

    const auto plain = json::document::parse(text);
    require(arrived->has_value() == plain.has_value(), "arriving and plain parse agree on validity", text);
    if (!plain) {
        require(arrived->error().message() == plain.error().message(), "both name the same first fault", text);
        return 0;
    }
    const json::document& doc = **arrived;
    require(doc.root().raw() == plain->root().raw(), "the same raw text", text);
    require(doc.compact() == plain->compact(), "the same compactness", text);
    require(doc.root().type() == plain->root().type() && doc.root().size() == plain->root().size(), "the same root", text);

    // The streamed array: its first exact-named occurrence in the root object.
    std::optional<json::value> array;
    if (stream && plain->root().type() == json::kind::object) {
        for (std::size_t i = 0; i < plain->root().size(); ++i) {
            // The first member with the name decides, even when it is no array:
            // {"data":1,"data":[2]} leaves nothing to compare.
            if (plain->root().memberName(i) == member) {
                if (plain->root().memberValue(i).type() == json::kind::array) array = plain->root().memberValue(i);
                break;
            }
        }
    }
    // Batch contents are checked only when room was reserved; otherwise the comparison of the
    // whole documents is the last one.
    if (!array || !makeRoom) return 0;
    std::size_t element = 0;
    for (const auto& [index, delivered] : batches) {
        // Every batch but the last must be full. Seven elements in batches of 3 come as 3, 3 and
        // 1, starting at 0, 3 and 6.
        require(index * batch == element, "batches come in order without gaps", text);
        const json::value part = delivered.root();
        require(part.type() == json::kind::array && part.size() >= 1 && part.size() <= batch, "a batch is an array", text);
        for (std::size_t i = 0; i < part.size(); ++i, ++element) {
            require(element < array->size(), "no more elements than the array holds", text);
            require(part.element(i).raw() == array->element(element).raw(), "a batch holds the array's elements", text);
        }
    }
    // Catches a missing tail, which the loop cannot notice. For an empty array both sides are 0
    // and no batch may have come.
    require(element == array->size(), "the batches hold every element", text);
    return 0;
}
