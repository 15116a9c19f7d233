// Script control, type names, symbols, hashes and script enumerations
// (globals).

#include "GameEngine/core/Base64.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/ScriptEnum.h"
#include "GameEngine/script/HarrowellHash.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace {

// A 64-bit value as decimal text: a script number cannot hold it.
int ReturnUnsigned(const ScriptCall& call, uint64_t value) {
    char text[Symbol::kCrcTextSlotSize];
    std::snprintf(text, sizeof(text), "%" PRIu64, value);
    return call.ReturnText(static_cast<const char*>(text));
}

int DigitValue(char c, uint32_t base) {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value >= 0 && uint32_t(value) < base ? value : -1;
}

// An unsigned 64-bit number in `base`: leading white space skipped, reading
// stops at the first character that is no digit; no digit gives 0 and a
// value beyond 64 bits the largest one. Base 16 takes an optional "0x".
uint64_t ReadUnsigned(const String& text, uint32_t base) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    if (base == 16 && at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
        at + 2 < text.size() && DigitValue(text[at + 2], base) >= 0)
        at += 2;
    uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const int digit = DigitValue(text[at], base);
        if (digit < 0)
            break;
        if (value > (UINT64_MAX - uint64_t(digit)) / base)
            return UINT64_MAX;
        value = value * base + uint64_t(digit);
    }
    return value;
}

// Arguments from `first` on as texts.
std::vector<String> TextArguments(const ScriptCall& call, int first) {
    std::vector<String> texts;
    for (int arg = first; arg <= call.Count(); ++arg)
        texts.push_back(call.ToText(arg));
    return texts;
}

} // namespace

// ---- Script control ----------------------------------------------------------

// LoadScript(name): the script state is rebuilt around the named script at
// the next update, so a value that can name no script (not a text, or the
// empty text) is reported and changes nothing.
SCRIPT_FUNCTION(LoadScript) {
    const String name = call.GetText(1);
    if (name.empty() && call.IsString(1))
        call.ArgError(1, "the empty text names no script");
    if (!name.empty())
        ScriptManager::SetNextScript(name, false);
    return call.Return();
}

SCRIPT_FUNCTION(DoLoad) {
    ScriptManager::RunScriptFile(call.ToText(1));
    return call.Return();
}

SCRIPT_FUNCTION(DoString) {
    const std::vector<String> results = ScriptManager::ExecuteText(call.ToText(1));
    call.BeginResults();
    call.ReserveSlots(int(results.size()));
    for (const String& result : results)
        call.PushText(result);
    return call.Results();
}

// The arguments come back ahead of the name.
SCRIPT_FUNCTION(ScriptManagerGetCurrentScriptName) {
    call.PushText(ScriptManager::GetCurrentScriptName());
    return call.ReturnArguments();
}

SCRIPT_FUNCTION(ScriptManagerSetCurrentScriptName) {
    ScriptManager::SetCurrentScriptName(call.ToText(1));
    return call.Return();
}

// ---- Values and types ----------------------------------------------------------

SCRIPT_FUNCTION(TypeName) {
    String name;
    if (call.Count() >= 1) {
        const Ptr<ScriptObject> object = call.IsScriptObject(1) ? call.GetScriptObject(1, true) : nullptr;
        name = object ? object->GetTypeName() : String(call.KindName(1));
    }
    return call.ReturnText(name);
}

SCRIPT_FUNCTION(IsScriptObject) { return call.ReturnBool(call.IsScriptObject(1)); }

SCRIPT_FUNCTION(ValidateK3Object) { return call.ReturnBool(call.GetScriptObject(1) != nullptr); }

SCRIPT_FUNCTION(Color) {
    const ::Color color(call.ToNumber(1), call.ToNumber(2), call.ToNumber(3),
                        call.Count() < 4 ? 1.0f : call.ToNumber(4));
    return call.ReturnColor(color);
}

// The first declaration of a name wins; later lists change nothing.
SCRIPT_FUNCTION(ScriptEnumSetValues) {
    ScriptEnum::Declare(call.ToText(1), TextArguments(call, 2));
    return call.Return();
}

// ---- Symbols and numbers in text --------------------------------------------------

SCRIPT_FUNCTION(StringToSymbol) { return call.ReturnSymbol(ScriptManager::SymbolOfText(call.ToText(1))); }

// A Symbol keeps no text.
SCRIPT_FUNCTION(SymbolToString) { return call.ReturnText(""); }

SCRIPT_FUNCTION(SymbolToCRC) { return ReturnUnsigned(call, call.GetSymbol(1).GetCRC()); }

SCRIPT_FUNCTION(CRCToSymbol) { return call.ReturnSymbol(Symbol::FromCrc(ReadUnsigned(call.ToText(1), 10))); }

// Eight decoded bytes, most significant first, are a Symbol; anything else nil.
SCRIPT_FUNCTION(Base64ToSymbol) {
    const String text = call.ToText(1);
    uint32_t length = 0;
    uint8_t* const bytes = Base64Decode(text.data(), uint32_t(text.size()), &length);
    uint64_t crc = 0;
    const bool bSymbol = bytes && length == 8;
    for (uint32_t i = 0; bSymbol && i < length; ++i)
        crc = (crc << 8) | bytes[i];
    EngineHeap::Free(bytes);
    return bSymbol ? call.ReturnSymbol(Symbol::FromCrc(crc)) : call.ReturnNil();
}

SCRIPT_FUNCTION(Hex64ToDec) { return ReturnUnsigned(call, ReadUnsigned(call.ToText(1), 16)); }

// The CRC-32 of the four texts as one, as a signed number.
SCRIPT_FUNCTION(gic) {
    uint32_t crc = 0;
    for (int arg = 1; arg <= 4; ++arg) {
        const String text = call.ToText(arg);
        crc = Crc32(crc, text.data(), text.size());
    }
    return call.ReturnNumber(float(int32_t(crc)));
}

SCRIPT_FUNCTION(HarrowellHashString) { return call.ReturnText(HarrowellHash::HashString(call.ToText(1))); }

// ---- Developer utilities: they serve no game and hand their arguments back ----

SCRIPT_FUNCTION(VantleFunc) { return call.ReturnArguments(); }
SCRIPT_FUNCTION(VantleFunc2) { return call.ReturnArguments(); }
SCRIPT_FUNCTION(VantleFunc3) { return call.ReturnArguments(); }

SCRIPT_COLLECTION(ScriptControl,
    SCRIPT_ENTRY(LoadScript),
    SCRIPT_ENTRY(DoLoad),
    SCRIPT_ENTRY(DoString),
    SCRIPT_ENTRY(ScriptManagerGetCurrentScriptName),
    SCRIPT_ENTRY(ScriptManagerSetCurrentScriptName),
    SCRIPT_ENTRY(TypeName),
    SCRIPT_ENTRY(IsScriptObject),
    SCRIPT_ENTRY(ValidateK3Object),
    SCRIPT_ENTRY(Color),
    SCRIPT_ENTRY(ScriptEnumSetValues),
    SCRIPT_ENTRY(StringToSymbol),
    SCRIPT_ENTRY(SymbolToString),
    SCRIPT_ENTRY(SymbolToCRC),
    SCRIPT_ENTRY(CRCToSymbol),
    SCRIPT_ENTRY(Base64ToSymbol),
    SCRIPT_ENTRY(Hex64ToDec),
    SCRIPT_ENTRY(gic),
    SCRIPT_ENTRY(HarrowellHashString),
    SCRIPT_ENTRY(VantleFunc),
    SCRIPT_ENTRY(VantleFunc2),
    SCRIPT_ENTRY(VantleFunc3))
