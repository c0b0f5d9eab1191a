// Turns successive screens (the text of View) into the bytes that bring the terminal from
// the previous screen to the next, rewriting only the lines that changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brevanta::tui {

class renderer {
public:
    // Lines are separated by "\n" and may carry SGR sequences. Each line is cut to
    // `width` cells and the screen to `height` lines; a written line ends with an SGR
    // reset. Returns nothing when the screen is unchanged.
    std::string render(std::string_view view, int width, int height);
    // The next render clears the screen and draws every line, as after a change of size:
    // for when another program used the terminal.
    void invalidate() noexcept { valid_ = false; }

private:
    std::vector<std::string> sources_;  // the lines as the view gave them
    std::vector<std::string> shown_;    // the same lines as written: cut to the width
    int width_ = 0;
    int height_ = 0;
    bool valid_ = false;
};

}  // namespace brevanta::tui
