/*
 * Splits text in one forward pass: skip separators, take a quoted or plain token, trim and append
 * it, then resume just past its closing quote or separator. A failed append ends the pass.
 */
#include "GameEngine/containers/Tokenize.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"

#include <cstring>

namespace {

constexpr const char kDefaultSeparators[] = " \t\n\r";

// Appends text[begin, end) trimmed; an empty token only when keepEmpty.
bool AppendToken(DCArray<String>& tokens, const String& text, size_t begin, size_t end, bool keepEmpty) {
    String token(text, begin, end - begin);
    token.Trim();
    // Tested after trimming, so a token of blanks alone counts as empty.
    if (token.empty() && !keepEmpty)
        return true;
    return tokens.PushBack(token) != nullptr;
}

} // namespace

bool Tokenize(const char* text, DCArray<String>& tokens, const char* separators) {
    if (!text || *text == '\0')
        return true;
    const String copy(text);
    const char* const seps = separators ? separators : kDefaultSeparators;
    const size_t length = copy.size();
    size_t pos = 0;
    while (pos < length) {
        pos = copy.find_first_not_of(seps, pos);
        if (pos == String::npos)
            return true;
        const char first = copy[pos];
        if (first == '"' || first == '\'') {
            const bool keepEmpty = first == '"';
            const size_t close = copy.find(first, pos + 1);
            // Here pos is still at the opening quote, which therefore stays in the token.
            if (close == String::npos)
                return AppendToken(tokens, copy, pos, length, false);
            if (!AppendToken(tokens, copy, pos + 1, close, keepEmpty))
                return false;
            // No separator is needed after a closing quote: "a"b gives a, then b.
            pos = close + 1;
            continue;
        }
        // For "a bc", pos 0 finds the separator at 1, appends [0, 1) and resumes at 2.
        const size_t separator = copy.find_first_of(seps, pos + 1);
        if (separator == String::npos)
            return AppendToken(tokens, copy, pos, length, false);
        if (!AppendToken(tokens, copy, pos, separator, false))
            return false;
        pos = separator + 1;
    }
    return true;
}
