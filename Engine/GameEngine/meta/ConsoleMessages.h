#pragma once

// The message vocabulary of console and event-log reports, the message
// parameters of a printf-style report, and Symbols written to the console.

#include "GameEngine/core/Console.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdarg>

namespace ConsoleMessages {

// Message types.
extern const Symbol kTypeAssert;
extern const Symbol kTypeInformation;
extern const Symbol kTypeWarning;
extern const Symbol kTypeError;
extern const Symbol kTypeFatal;

// Message fields.
extern const Symbol kFieldTitle;
extern const Symbol kFieldMessageParameter;
extern const Symbol kFieldTimestamp;
extern const Symbol kFieldFile;
extern const Symbol kFieldLine;
extern const Symbol kFieldMessageType;

// Message categories.
extern const Symbol kCategoryGeneral;
extern const Symbol kCategoryChore;
extern const Symbol kCategoryLua;
extern const Symbol kCategoryGraphics;
extern const Symbol kCategoryDialog;
extern const Symbol kCategoryAudio;
extern const Symbol kCategoryQt;
extern const Symbol kCategoryExport;
extern const Symbol kCategoryCore;

// 1 "Information", 2 "Warning", 3 "Error", 4 "Fatal Error"; null otherwise.
const char* GetMessageTypeName(int type);

} // namespace ConsoleMessages

// Walks a printf format and its arguments and adds every argument to the
// current event frame under "Message Parameter": text as its Symbol, floating
// values as doubles, everything else as a 64-bit integer. Each argument is
// read with the type its conversion and length modifier give it, so the walk
// stays in step with the arguments. The caller's argument list is not moved.
void AddMessageParameters(const char* format, va_list args);

// Symbols stream like other messages: the text is formed and not kept.
ConsoleBase& WriteSymbol(ConsoleBase& console, const Symbol& symbol);
inline ConsoleBase& operator<<(ConsoleBase& console, const Symbol& symbol) {
    return WriteSymbol(console, symbol);
}
