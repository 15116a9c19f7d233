#pragma once

// Splits command-line style text into tokens.

template <class T>
class DCArray;
class String;

// Appends the tokens of text to tokens (null separators mean " \t\n\r").
// Separators between tokens are skipped. A token that starts with a double
// quote runs to the next double quote and is kept even when empty; one that
// starts with a single quote likewise, but is dropped when empty; an unclosed
// quote makes the rest of the text, quote included, the last token. Other
// tokens run to the next separator. Every token is trimmed; quotes inside an
// unquoted token belong to it. Null text gives no token. False when the array
// could not grow (the tokens before stay appended).
bool Tokenize(const char* text, DCArray<String>& tokens, const char* separators = nullptr);
