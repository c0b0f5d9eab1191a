// What typed or pasted text becomes before it enters one of the console's input fields,
// and the one-character backspace those fields share.
#pragma once

#include <string>
#include <string_view>

namespace brevanta::console {

// Drops what must not reach the screen (and, with `dropSpaces`, white space); invalid
// bytes are kept as U+FFFD so that the field stays valid text.
std::string cleanInput(std::string_view text, bool dropSpaces);

// Removes the last UTF-8 character, not the last byte; nothing when empty.
void removeLastCharacter(std::string& text);

}  // namespace brevanta::console
