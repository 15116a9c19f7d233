#pragma once

// Texts of Symbols, kept for messages only. A Symbol keeps no text, but a
// message about a key or a file that a script named by text should show that
// text. The places that turn known text into a Symbol remember it here; a
// message asks for it and gets the Symbol's number when the text is not
// known. The table is fixed in size, one text per slot of the hash, so a
// newer text may push an older one out. Any thread.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"

namespace SymbolTexts {

// Longest text kept, without its NUL; a longer one is not kept.
inline constexpr uint32_t kMaxTextLength = 95;

// Keeps the text of the Symbol made from it.
void Remember(Symbol symbol, const char* text);
// The kept text of the Symbol, else its number in decimal.
String Describe(Symbol symbol);

} // namespace SymbolTexts
