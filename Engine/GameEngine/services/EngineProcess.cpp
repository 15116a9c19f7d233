// The engine's process-wide values: they live for the whole process and
// outlive an engine restart.

#include "GameEngine/services/EngineProcess.h"

#include "GameEngine/services/TextCut.h"
#include "GameEngine/core/String.h"
#include "GameEngine/script/LUAFunction.h"
#include "GameEngine/script/LuaRegistryRef.h"
#include "GameEngine/script/ScriptManager.h"

#include <cstdio>
#include <cstring>

#ifndef ENGINE_BUILD_IDENTIFIER
// Fallback for a build that passes no identifier of its own. It keeps the 40-digit length, so the
// text of MakeBuildVersionText has the same shape either way.
#define ENGINE_BUILD_IDENTIFIER "0000000000000000000000000000000000000000"
#endif

namespace {

constexpr int32_t kBuildVersionMaxTexts = 64;
constexpr size_t kBuildVersionBufferSize = 1024;
constexpr size_t kGameNameBufferSize = 512;
constexpr uint32_t kResetUserBitsShift = 8;
constexpr int32_t kResetUserBitCount = 8;
// The bits SetResetKind may add: 0x70 | 0xFF00 = 0xFF70. Bits 0 to 3, bit 7 and everything from
// bit 16 up are dropped.
constexpr uint32_t kResetUsedBits = EngineProcess::kResetKindMask | (0xFFu << kResetUserBitsShift);

// The texts lie back to back in mBuffer, each with its terminating zero, and mTexts points into
// that buffer. Entries are added but not removed, so a pointer handed out stays valid for the life
// of the table.
struct BuildVersionTable {
    char mBuffer[kBuildVersionBufferSize] = {};
    size_t mUsed = 0;
    // One slot more than the maximum, so the array still ends in a null pointer when all 64 texts
    // are in.
    const char* mTexts[kBuildVersionMaxTexts + 1] = {};
    int32_t mCount = 0;
};

struct ProcessValues {
    bool mbInitialized = false;
    bool mbRestartRequested = false;
    bool mbGameFailed = false;
    bool mbNewGameRequested = false;
    bool mbPostUpdateScriptCall = false;
    // Only the pointer is kept, so the caller's text must outlive its use here. The two paths
    // below are Strings and hold their own copy.
    const char* mpCommandText = nullptr;
    String mModulePath;
    String mGameFolder;
    // Starts as a first start; later changes go through SetResetKind and SetResetUserBit.
    uint32_t mResetCode = EngineProcess::kResetKindFirstStart;
    LuaRegistryRef mSuspendCallback;
    LUAFunction* mpShutdownCallback = nullptr;
    char mGameName[kGameNameBufferSize] = {};
    int32_t mProjectID = 0;
    BuildVersionTable mVersions;
};

// Built on first use, so a call made during another file's static initialisation already finds the
// values constructed. Access to the members themselves is not synchronised.
ProcessValues& Values() {
    static ProcessValues values;
    return values;
}

}  // namespace

bool EngineProcess::IsInitialized() { return Values().mbInitialized; }
void EngineProcess::SetInitialized(bool bInitialized) { Values().mbInitialized = bInitialized; }
void EngineProcess::SetDoPostUpdateScriptCall(bool bEnabled) { Values().mbPostUpdateScriptCall = bEnabled; }
bool EngineProcess::IsPostUpdateScriptCallEnabled() { return Values().mbPostUpdateScriptCall; }

void EngineProcess::SetGameFailed(bool bFailed) { Values().mbGameFailed = bFailed; }
bool EngineProcess::HasGameFailed() { return Values().mbGameFailed; }

void EngineProcess::SetNewGameRequested(bool bRequested) { Values().mbNewGameRequested = bRequested; }
bool EngineProcess::IsNewGameRequested() { return Values().mbNewGameRequested; }

void EngineProcess::RequestRestart() { Values().mbRestartRequested = true; }
bool EngineProcess::IsRestarting() { return Values().mbRestartRequested; }
void EngineProcess::ClearRestartRequest() { Values().mbRestartRequested = false; }

void EngineProcess::SetCommandText(const char* text) { Values().mpCommandText = text; }
const char* EngineProcess::GetCommandText() { return Values().mpCommandText; }

bool EngineProcess::IsRunningFromCommandLine() {
    const char* const text = Values().mpCommandText;
    return text && text[0] != '\0';
}

void EngineProcess::SetModulePath(const char* path) { Values().mModulePath = path; }
const char* EngineProcess::GetModulePath() { return Values().mModulePath.c_str(); }

void EngineProcess::SetGameFolder(const char* path) {
    String& folder = Values().mGameFolder;
    folder = path;
    // An empty folder stays empty and keeps its meaning of "none given"; a bare "/" would name the
    // root. "data/game" becomes "data/game/", and "data/game/" is left alone.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
}

const char* EngineProcess::GetGameFolder() { return Values().mGameFolder.c_str(); }

// ---- Build information -----------------------------------------------------

void EngineProcess::AddBuildVersionInfo(const char* text) {
    if (!text || text[0] == '\0')
        return;
    BuildVersionTable& table = Values().mVersions;
    const size_t size = std::strlen(text) + 1;
    // A text that does not fit whole is left out, not cut. With 1,000 bytes used, a text of 23
    // characters needs 24 bytes and still fits; one of 24 characters does not.
    if (table.mCount >= kBuildVersionMaxTexts || table.mUsed + size > kBuildVersionBufferSize)
        return;
    for (int32_t i = 0; i < table.mCount; ++i) {
        if (std::strcmp(table.mTexts[i], text) == 0)
            return;
    }
    char* const copy = table.mBuffer + table.mUsed;
    std::memcpy(copy, text, size);
    table.mUsed += size;
    table.mTexts[table.mCount++] = copy;
    // Restores the null terminator behind the new last entry, which callers of GetBuildVersionInfo
    // may rely on instead of the count.
    table.mTexts[table.mCount] = nullptr;
}

const char* const* EngineProcess::GetBuildVersionInfo(int32_t& count) {
    const BuildVersionTable& table = Values().mVersions;
    count = table.mCount;
    return table.mTexts;
}

String EngineProcess::MakeBuildVersionText() {
    // __DATE__ is "Mmm dd yyyy" (day padded with a blank).
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* const date = __DATE__;
    int month = 1;
    for (int i = 0; i < 12; ++i) {
        if (std::strncmp(kMonths + i * 3, date, 3) == 0)
            month = i + 1;
    }
    // A one-digit day has a blank in the tens place: "Mar  5 2016" gives 0 * 10 + 5 = 5, and "Mar
    // 15 2016" gives 1 * 10 + 5 = 15.
    const int day = (date[4] == ' ' ? 0 : date[4] - '0') * 10 + (date[5] - '0');
    char text[128];
    // The year starts at offset 7, so "Mar  5 2016" prints as "2016.03.05". The remainders by 100
    // keep month and day at two digits; a text too long for the buffer is cut by snprintf.
    std::snprintf(text, sizeof(text), "%.4s.%02u.%02u %s %s", date + 7, unsigned(month) % 100u, unsigned(day) % 100u,
                  __TIME__, GetBuildIdentifier());
    return String(text);
}

const char* EngineProcess::GetBuildIdentifier() { return ENGINE_BUILD_IDENTIFIER; }

// No version resource exists on this platform.
String EngineProcess::GetAppVersion() { return String("1.0.0.3"); }

const char* EngineProcess::GetBuildBranch() { return "2015_12_Gallowmarsh"; }

// ---- Reset code --------------------------------------------------------------

void EngineProcess::SetResetKind(uint32_t value, bool bReplace) {
    uint32_t& code = Values().mResetCode;
    if (bReplace)
        code = (code & ~kResetKindMask) | (value & kResetKindMask);
    else
        code |= value & kResetUsedBits;
}

uint32_t EngineProcess::GetResetCode() { return Values().mResetCode; }

// User bit 0 is bit 8 of the code, so bit 3 uses the mask 0x800. An index outside 0 to 7 is
// ignored, which keeps the kind bits out of reach.
void EngineProcess::SetResetUserBit(int32_t bit, bool bValue) {
    if (bit < 0 || bit >= kResetUserBitCount)
        return;
    const uint32_t mask = 1u << (kResetUserBitsShift + uint32_t(bit));
    uint32_t& code = Values().mResetCode;
    code = bValue ? (code | mask) : (code & ~mask);
}

bool EngineProcess::GetResetUserBit(int32_t bit) {
    if (bit < 0 || bit >= kResetUserBitCount)
        return false;
    return (Values().mResetCode >> (kResetUserBitsShift + uint32_t(bit))) & 1u;
}

// ---- Script callbacks ----------------------------------------------------------

void EngineProcess::SetSuspendCallback(const LuaRegistryRef& callback) { Values().mSuspendCallback.Assign(callback); }

void EngineProcess::CallSuspendCallback(bool bPaused) {
    const LuaRegistryRef& callback = Values().mSuspendCallback;
    if (callback.IsSet())
        LuaRegistryRef::CallWithBool(ScriptManager::GetLuaState(), callback, &bPaused);
}

void EngineProcess::ReleaseSuspendCallback() { Values().mSuspendCallback.Release(); }

// The LUAFunction is owned here: the previous one is deleted first, and an empty name just removes
// it.
void EngineProcess::SetShutdownCallback(const String& functionName) {
    ProcessValues& values = Values();
    delete values.mpShutdownCallback;
    values.mpShutdownCallback = nullptr;
    if (!functionName.empty())
        values.mpShutdownCallback = new LUAFunction(functionName);
}

void EngineProcess::CallShutdownCallback() {
    ProcessValues& values = Values();
    LUAFunction* const callback = values.mpShutdownCallback;
    // Forgotten before the call, so the script function may itself call SetShutdownCallback: that
    // neither deletes the function now running nor loses the new one. The local pointer owns the
    // object until the delete below.
    values.mpShutdownCallback = nullptr;
    if (!callback)
        return;
    ScriptManager::TryCallRefInThread(callback->GetReference());
    delete callback;
}

// ---- Game name -------------------------------------------------------------------

void EngineProcess::SetGameName(const char* name) { CopyTextCut(Values().mGameName, kGameNameBufferSize, name); }

const char* EngineProcess::GetGameName() { return Values().mGameName; }

void EngineProcess::SetProjectID(int32_t id) { Values().mProjectID = id; }
int32_t EngineProcess::GetProjectID() { return Values().mProjectID; }
