// Text for scripts: path parts, name comparison by Symbol, UTF-8 length and
// cut by character; and the debug and database calls of development and
// tool builds, which do nothing here.

#include "GameEngine/script/ScriptFunctions.h"

#include <cstddef>
#include <cstdint>

namespace {

// Bytes of the character that starts with `lead`; a continuation or invalid
// lead byte is a character of its own. The following bytes are not examined.
size_t CharacterLength(uint8_t lead) {
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// The byte offset after `count` characters, or the text's size when it has
// no more; `characters` gets how many were stepped over.
size_t StepCharacters(const String& text, int64_t count, int64_t& characters) {
    size_t position = 0;
    characters = 0;
    while (position < text.size() && characters < count) {
        position += CharacterLength(uint8_t(text[position]));
        ++characters;
    }
    return position < text.size() ? position : text.size();
}

} // namespace

SCRIPT_FUNCTION(StringPath) { return call.ReturnText(call.ToText(1).GetDirectory()); }

SCRIPT_FUNCTION(StringFilename) { return call.ReturnText(call.ToText(1).GetFileName()); }

SCRIPT_FUNCTION(SymbolCompare) { return call.ReturnBool(call.GetSymbol(1) == call.GetSymbol(2)); }

SCRIPT_FUNCTION(SymbolStringCompare) {
    const Symbol a = call.GetSymbol(1);
    return call.ReturnBool(a == Symbol(call.ToText(2).c_str()));
}

SCRIPT_FUNCTION(UTF8Length) {
    int64_t characters = 0;
    StepCharacters(call.ToText(1), INT64_MAX, characters);
    return call.ReturnInteger(characters);
}

SCRIPT_FUNCTION(UTF8Truncate) {
    const String text = call.ToText(1);
    const int64_t count = call.ToInt64(2);
    int64_t characters = 0;
    const size_t end = StepCharacters(text, count, characters);
    return call.ReturnText(String(text.data(), end));
}

SCRIPT_FUNCTION(Trace) { return call.Return(); }

// The arguments come back to the caller.
SCRIPT_FUNCTION(BreakIntoDebugger) { return call.ReturnArguments(); }
SCRIPT_FUNCTION(ValidateMemory) { return call.ReturnArguments(); }

SCRIPT_FUNCTION(TrackK3Object) { return call.Return(); }
SCRIPT_FUNCTION(DebugPrintLuaMemoryStats) { return call.Return(); }
SCRIPT_FUNCTION(DisableStats) { return call.Return(); }

// No database: the connection always fails, after the arguments.
SCRIPT_FUNCTION(SQLConnect) {
    call.PushBool(false);
    return call.ReturnArguments();
}

SCRIPT_FUNCTION(SQLDisconnect) { return call.ReturnArguments(); }
SCRIPT_FUNCTION(SQLSetLanguage) { return call.Return(); }
SCRIPT_FUNCTION(SQLSetProjectName) { return call.Return(); }

SCRIPT_COLLECTION(Text,
    SCRIPT_ENTRY(StringPath),
    SCRIPT_ENTRY(StringFilename),
    SCRIPT_ENTRY(SymbolCompare),
    SCRIPT_ENTRY(SymbolStringCompare),
    SCRIPT_ENTRY(UTF8Length),
    SCRIPT_ENTRY(UTF8Truncate),
    SCRIPT_ENTRY(Trace),
    SCRIPT_ENTRY(BreakIntoDebugger),
    SCRIPT_ENTRY(ValidateMemory),
    SCRIPT_ENTRY(TrackK3Object),
    SCRIPT_ENTRY(DebugPrintLuaMemoryStats),
    SCRIPT_ENTRY(DisableStats),
    SCRIPT_ENTRY(SQLConnect),
    SCRIPT_ENTRY(SQLDisconnect),
    SCRIPT_ENTRY(SQLSetLanguage),
    SCRIPT_ENTRY(SQLSetProjectName))
