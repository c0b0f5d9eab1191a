// Turns the bytes a terminal sends into key presses and pastes. Pure: the caller feeds
// bytes as they arrive and calls flush() once no more came within a short time-out.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tui/message.hpp"

namespace brevanta::tui {

using inputEvent = std::variant<keyPress, paste>;

class keyDecoder {
public:
    // The events completed by these bytes, in order. An unfinished tail (a lone ESC, part
    // of an escape sequence or of a UTF-8 character) is held for the next call.
    std::vector<inputEvent> feed(std::string_view bytes);
    // The time-out passed: a held lone ESC becomes "esc", other held bytes are decided
    // as they stand. An unfinished paste keeps waiting for its end.
    std::vector<inputEvent> flush();
    // True when bytes are held that only a time-out (or more bytes) can decide.
    bool waiting() const noexcept { return !pasting_ && !held_.empty(); }
    // Forgets everything held, for a fresh start after another program used the terminal.
    void reset();

private:
    std::vector<inputEvent> decode(bool final);

    std::string held_;
    bool pasting_ = false;
    std::string pasted_;
};

}  // namespace brevanta::tui
