#pragma once

// The characters around which a line may not break: closing brackets and
// quotes, small kana, iteration marks and sentence punctuation may not
// begin a line; opening brackets and quotes may not end one; dashes and
// leaders join both ways. Both text objects' break rules read them.

#include <cstdint>

bool MayNotBeginLine(uint32_t ch);
bool MayNotEndLine(uint32_t ch);

// Line feed and carriage return end a line; with space and tab they are the
// whitespace a line break swallows.
inline bool IsLineEndChar(uint32_t ch) { return ch == '\n' || ch == '\r'; }
inline bool IsBreakingWhitespace(uint32_t ch) { return ch == ' ' || ch == '\t' || IsLineEndChar(ch); }
