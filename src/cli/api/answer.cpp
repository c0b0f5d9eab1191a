/*
 * Reduces a Content-Type value to its bare media type, and strips a secret from text before it is
 * shown in a diagnostic.
 */
#include "cli/api/answer.hpp"

#include "support/ascii.hpp"
#include "support/text.hpp"

namespace brevanta::cli {

std::string mediaType(std::string_view contentType) {
    // Without a ';' find gives npos, and substr then keeps the whole value.
    std::string_view essence = contentType.substr(0, contentType.find(';'));
    while (!essence.empty() && (essence.front() == ' ' || essence.front() == '\t')) essence.remove_prefix(1);
    while (!essence.empty() && (essence.back() == ' ' || essence.back() == '\t')) essence.remove_suffix(1);
    return support::asciiLowered(essence);
}

std::string cleanDiagnostic(std::string_view text, std::string_view secret) {
    // An empty secret matches at every position without advancing `from`, so the loop below would
    // never end.
    if (secret.empty()) return support::terminalText(text);
    std::string redacted;
    redacted.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(secret); at != std::string_view::npos; at = text.find(secret, from)) {
        redacted.append(text.substr(from, at - from));
        redacted += "[redacted]";
        from = at + secret.size();
    }
    redacted.append(text.substr(from));
    // Redaction comes first, while the secret still stands in the text as received.
    return support::terminalText(redacted);
}

}  // namespace brevanta::cli
