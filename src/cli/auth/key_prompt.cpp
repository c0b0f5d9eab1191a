#include "cli/auth/key_prompt.hpp"

#include "cli/app/errors.hpp"
#include "cli/auth/credentials.hpp"
#include "platform/terminal.hpp"

namespace brevanta::cli {

std::string keyPage(const app& a) { return a.webOrigin + "/app/keys"; }

support::result<support::secret> promptForKey(const app& a, const support::contextRef& ctx) {
    const auto handle = a.in ? a.in->handle() : std::nullopt;
    // Checked before the prompt, so that a script sees nothing but the error.
    if (!handle || !platform::isConsole(*handle)) return std::unexpected(invalid(std::string(needsTerminalMessage)));

    if (auto asked = a.err->write("Get your workspace key at " + keyPage(a) + "\nAPI key (hidden): "); !asked) {
        return std::unexpected(asked.error());
    }
    auto line = platform::readHiddenLine(*handle, ctx);
    // Echo was off, so the user's Enter left the cursor on the prompt line.
    (void)a.err->write("\n");
    if (!line) {
        if (line.error().contains(support::canceled())) return std::unexpected(support::wrap(line.error(), unreadableKeyMessage));
        return support::failure(std::string(unreadableKeyMessage));
    }

    if (!validKey(line->view())) return std::unexpected(invalid(std::string(invalidTypedKeyMessage)));
    return std::move(*line);
}

}  // namespace brevanta::cli
