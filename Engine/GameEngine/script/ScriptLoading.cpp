// Loading of script files: found through the resource locations, accepted
// only enciphered, deciphered in place and handed to Lua under the chunk name
// "@<path>". Lua binary chunks load only from the game's own archives; from
// anywhere else, and for every text the engine compiles, only source text is
// taken (Lua 5.2 has no bytecode verifier).

#include "GameEngine/script/ScriptManager.h"

#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/script/ScriptThread.h"

#include <lua.hpp>

#include <climits>
#include <cstring>

namespace LoadingDetail {

constexpr uint32_t kTagSize = 4;
constexpr char kTagBinary[] = "\x1bLua";
constexpr char kTagEncipheredText[] = "\x1bLEo";
constexpr char kTagEncipheredBinary[] = "\x1bLEn";
// The Lua library's chunk-id size: longer chunk names are cut in messages.
constexpr size_t kChunkIdSize = LUA_IDSIZE;
constexpr char kChunkIdEllipsis[] = "...";
constexpr char kCannotRead[] = "Couldn't read file: %s";
constexpr char kDataOnly[] = "Script refused: %s is in a location that may hold data only";
constexpr char kUnencipheredPrefix[] = "Unencrypted: ";
constexpr char kUnenciphered[] = "Unencrypted: %s";
// Said once, after the first script refused for being plain text.
constexpr char kEncipherHint[] =
    "The engine runs enciphered scripts only: write each with encipher_script <source> <destination>\n";

struct LoaderState {
    String mNextScript;
    bool mbHasNextScript = false;
    bool mbLoadedFlag = false;
    bool mbEncipherHintGiven = false;
    String mCurrentScriptName;
    std::vector<int> mAgentSetupHooks;
};

LoaderState& Loader() {
    static LoaderState state;
    return state;
}

bool HasTag(const uint8_t* bytes, size_t size, const char* tag) {
    return size >= kTagSize && std::memcmp(bytes, tag, kTagSize) == 0;
}

// The shared cipher, keyed with the stored key on first use.
Blowfish* ScriptCipher() {
    Blowfish* const cipher = Blowfish::GetInstance();
    if (cipher && !cipher->IsInitialized())
        Blowfish::InitSharedKey();
    return cipher;
}

uint32_t EncipheredBodyLength(size_t size) {
    return uint32_t((size - kTagSize) & ~size_t(Blowfish::kBlockSize - 1));
}

// Only the game's own archives are shipped compiled; a bundle is a save, and
// an archive opened inside a data-only location is data-only itself.
bool MayHoldBinaryChunks(const ResourceConcreteLocation& location) {
    return location.GetAddress().GetType() == eResourceAddress_QbArch && !location.IsDataOnly();
}

int PushFileError(lua_State* L, const char* format, const String& path) {
    lua_pushfstring(L, format, path.c_str());
    return ScriptManager::kStatusFileError;
}

// Code refused for where it lies is reported too: callers that drop the
// error value (DoLoad, the description files) would otherwise hide it.
int PushRefusal(lua_State* L, const char* format, const String& path) {
    const int status = PushFileError(L, format, path);
    ScriptManager::ReportScriptError(L, "%s", lua_tostring(L, -1));
    return status;
}

struct ChunkReader {
    const char* mpData;
    size_t mSize;
};

// Hands the whole chunk over at once, then nothing.
const char* ReadWholeChunk(lua_State*, void* data, size_t* size) {
    ChunkReader* const reader = static_cast<ChunkReader*>(data);
    *size = reader->mSize;
    reader->mSize = 0;
    return *size ? reader->mpData : nullptr;
}

// The text Lua puts before a syntax error of the chunk "@<path>": the path,
// or "..." and its tail when the chunk name passes the chunk-id size.
String SyntaxErrorPrefix(const String& chunkName) {
    const String path = chunkName.substr(1);
    if (chunkName.size() <= kChunkIdSize)
        return path;
    const size_t kept = kChunkIdSize - (sizeof(kChunkIdEllipsis) - 1) - 1;
    String prefix(kChunkIdEllipsis);
    prefix += path.substr(path.size() - kept);
    return prefix;
}

// Replaces the syntax error on the top of the stack by a rich error when it
// has the form "<prefix>:<line>: <message>".
void MakeRichSyntaxError(lua_State* L, const String& chunkName) {
    const char* const error = lua_tostring(L, -1);
    if (!error)
        return;
    const String prefix = SyntaxErrorPrefix(chunkName) + ":";
    if (std::strncmp(error, prefix.c_str(), prefix.size()) != 0)
        return;
    const char* const lineText = error + prefix.size();
    const char* const separator = std::strstr(lineText, ": ");
    if (!separator || separator == lineText)
        return;
    int32_t line = 0;
    for (const char* digit = lineText; digit != separator; ++digit) {
        if (*digit < '0' || *digit > '9' || line > (INT32_MAX - 9) / 10)
            return;
        line = line * 10 + (*digit - '0');
    }
    const String message(separator + 2);
    lua_pop(L, 1);
    ScriptManager::MakeRichError(L, message, chunkName, line);
}

// Loads a chunk whose file form is in `bytes` (deciphered in place).
int LoadEnciphered(lua_State* L, uint8_t* bytes, size_t size, const String& path, bool allowBinary) {
    const bool binary = HasTag(bytes, size, kTagBinary) || HasTag(bytes, size, kTagEncipheredBinary);
    const bool enciphered = HasTag(bytes, size, kTagEncipheredText) || HasTag(bytes, size, kTagEncipheredBinary);
    if (!enciphered)
        return PushFileError(L, kUnenciphered, path);
    if (binary && !allowBinary)
        return PushRefusal(L, "Binary script outside an archive: %s", path);

    Blowfish* const cipher = ScriptCipher();
    if (!cipher)
        return PushFileError(L, kCannotRead, path);
    cipher->DecryptBuffer(bytes + kTagSize, EncipheredBodyLength(size));

    ChunkReader reader;
    if (binary) {
        std::memcpy(bytes, kTagBinary, kTagSize);
        reader = {reinterpret_cast<const char*>(bytes), size};
    } else {
        reader = {reinterpret_cast<const char*>(bytes) + kTagSize, size - kTagSize};
    }
    const String chunkName = String("@") + path;
    const int status = lua_load(L, &ReadWholeChunk, &reader, chunkName.c_str(), allowBinary ? "bt" : "t");
    if (status == LUA_ERRSYNTAX)
        MakeRichSyntaxError(L, chunkName);
    return status;
}

// Calls the global qbSetErrorOnGlobalCreation when a script defined it.
void CallSetErrorOnGlobalCreation(lua_State* L) {
    lua_getglobal(L, "qbSetErrorOnGlobalCreation");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    ScriptManager::PCallN(L, 0, 0);
}

String GetProjectString(const char* key) {
    ScriptApplicationService* const application = Service<ScriptApplicationService>::Get();
    PropertySet* const project = application ? application->GetProjectProperties() : nullptr;
    String value;
    if (project)
        project->GetKeyValue<String>(Symbol(key), value);
    return value;
}

// A bare name is looked up past the data-only locations, so a user's file
// of the same name never hides the game's script; any other address names
// its location directly.
Ptr<ResourceConcreteLocation> FindScriptLocation(const ResourceAddress& address) {
    if (address.GetType() == eResourceAddress_Locator && !address.GetParent()) {
        Ptr<ResourceConcreteLocation> location;
        if (const Ptr<ResourceLogicalLocation> master = GetMasterLocation())
            LocateCodeResource(location, *master, address.GetResourceName());
        return location;
    }
    return ResourceConcreteLocation::FindHolding(address);
}

bool IsScriptFound(const String& name) {
    const Ptr<ResourceConcreteLocation> location = FindScriptLocation(ResourceAddress::ConstructFromString(name));
    return location && !location->IsDataOnly();
}

int ContinueDoFile(lua_State* L) { return lua_gettop(L) - 1; }

// Loads the script named by argument 1 (a string), pushing the chunk or the
// error value.
int LoadArgumentScript(lua_State* L) {
    size_t length = 0;
    const char* const name = lua_tolstring(L, 1, &length);
    return ScriptManager::LoadScriptFile(L, String(name, length));
}

// Raises a failed load of the argument's script. A file that cannot be read
// or is refused is raised at the line of the script that asked for it, the
// function `level` calls up.
int RaiseLoadFailure(lua_State* L, int status, int level) {
    if (status == ScriptManager::kStatusFileError && lua_type(L, -1) == LUA_TSTRING) {
        luaL_where(L, level);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

} // namespace LoadingDetail

namespace ScriptManager {

std::vector<uint8_t> EncipherScript(const void* data, size_t size) {
    using namespace LoadingDetail;
    const uint8_t* const bytes = static_cast<const uint8_t*>(data);
    if (HasTag(bytes, size, kTagEncipheredText) || HasTag(bytes, size, kTagEncipheredBinary))
        return std::vector<uint8_t>(bytes, bytes + size);
    std::vector<uint8_t> out;
    if (HasTag(bytes, size, kTagBinary)) {
        out.assign(bytes, bytes + size);
        std::memcpy(out.data(), kTagEncipheredBinary, kTagSize);
    } else {
        out.reserve(size + kTagSize);
        out.insert(out.end(), kTagEncipheredText, kTagEncipheredText + kTagSize);
        out.insert(out.end(), bytes, bytes + size);
    }
    Blowfish* const cipher = ScriptCipher();
    if (!cipher)
        return {};
    cipher->EncryptBuffer(out.data() + kTagSize, EncipheredBodyLength(out.size()));
    return out;
}

int LoadScriptFile(lua_State* L, const String& path) {
    using namespace LoadingDetail;
    const ResourceAddress address = ResourceAddress::ConstructFromString(path);
    Ptr<ResourceConcreteLocation> location = FindScriptLocation(address);
    if (!location)
        return PushFileError(L, kCannotRead, path);
    if (location->IsDataOnly())
        return PushRefusal(L, kDataOnly, path);
    Ptr<DataStream> stream;
    location->OpenResource(stream, address.GetResourceName(), kResourceOpenRead, 0);
    if (!stream)
        return PushFileError(L, kCannotRead, path);

    const uint64_t size = stream->GetSize();
    if (size > uint64_t(INT32_MAX))
        return PushFileError(L, kCannotRead, path);
    TempBuffer buffer;
    if (size && !buffer.Allocate(int32_t(size), 16))
        return PushFileError(L, kCannotRead, path);

    if (AsyncCallQueue* const queue = AsyncCallQueue::Get())
        queue->Drain(AsyncCallQueue::kMainQueue);

    DataStreamOp read;
    read.mpBuffer = buffer.GetPointer();
    read.mSize = uint32_t(size);
    if (size && (!stream->Read(read) || read.mCompleted != size))
        return PushFileError(L, kCannotRead, path);
    stream = nullptr;
    return LoadEnciphered(L, static_cast<uint8_t*>(buffer.GetPointer()), size_t(size), path,
                          MayHoldBinaryChunks(*location));
}

bool RunScriptFile(const String& name) {
    using namespace LoadingDetail;
    lua_State* const L = GetLuaState();
    if (!L)
        return false;
    const int top = lua_gettop(L);
    bool ran = false;
    // A script is the current one while it runs, so that a save made by its
    // own top-level code resumes it; one that fails leaves the name it found.
    const String previousName = Loader().mCurrentScriptName;
    int status = LoadScriptFile(L, name);
    if (status == LUA_OK) {
        Loader().mCurrentScriptName = name;
        status = ScriptInternal::ProtectedCall(L, 0, 0, name.c_str());
    }
    if (status != LUA_OK) {
        Loader().mCurrentScriptName = previousName;
        // The error of a failed load names the file; one raised while the
        // script ran names the file and line where Lua knows them. A run
        // refused at the nesting bound is reported already.
        if (GetLuaState() == L) {
            if (status != ScriptInternal::kStatusRefused)
                ReportErrorValue(L);
            if (status == kStatusFileError && !Loader().mbEncipherHintGiven && lua_isstring(L, -1) &&
                std::strncmp(lua_tostring(L, -1), kUnencipheredPrefix, sizeof kUnencipheredPrefix - 1) == 0) {
                Loader().mbEncipherHintGiven = true;
                ConsolePrintf("%s", kEncipherHint);
            }
            lua_pop(L, 1);
        }
    } else {
        ran = true;
    }
    // The script may have rebuilt or closed the state.
    if (GetLuaState() != L)
        return ran;
    if (ran) {
        lua_getglobal(L, "OnSetupAgent");
        Loader().mAgentSetupHooks.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
        Loader().mCurrentScriptName = name;
    }
    CallSetErrorOnGlobalCreation(L);
    lua_settop(L, top);
    return ran;
}

bool HasScriptFile(const String& name) {
    return LoadingDetail::FindScriptLocation(ResourceAddress::ConstructFromString(name)) != nullptr;
}

bool IsGameContentScript(const String& name) { return LoadingDetail::IsScriptFound(name); }

void SetNextScript(const String& name, bool bLoaded) {
    using namespace LoadingDetail;
    LoaderState& loader = Loader();
    loader.mNextScript = name;
    loader.mbHasNextScript = true;
    loader.mbLoadedFlag = bLoaded;
}

bool HasNextScript() { return LoadingDetail::Loader().mbHasNextScript; }

bool TakeNextScript(String& outName) {
    using namespace LoadingDetail;
    LoaderState& loader = Loader();
    if (!loader.mbHasNextScript)
        return false;
    outName = loader.mNextScript;
    loader.mNextScript.clear();
    loader.mbHasNextScript = false;
    return true;
}

bool TakeLoadedFlag() {
    using namespace LoadingDetail;
    const bool loaded = Loader().mbLoadedFlag;
    Loader().mbLoadedFlag = false;
    return loaded;
}

bool RunEngineScript() {
    using namespace LoadingDetail;
    const String name = GetProjectString("Engine Script");
    if (name.empty() || !IsScriptFound(name))
        return false;
    return RunScriptFile(name);
}

bool RunSystemFile() {
    using namespace LoadingDetail;
    lua_State* const L = GetLuaState();
    const String name = GetProjectString("LUA System File");
    if (!L || name.empty() || !IsScriptFound(name))
        return false;
    const int top = lua_gettop(L);
    lua_getglobal(L, "qbDoSystemFile");
    lua_pushstring(L, name.c_str());
    const bool ran = PCallN(L, 1, 0);
    if (GetLuaState() == L)
        lua_settop(L, top);
    return ran;
}

std::vector<String> ExecuteText(const String& code) {
    std::vector<String> output;
    lua_State* const resuming = GetResumingState();
    lua_State* const L = resuming ? resuming : GetLuaState();
    if (!L)
        return output;
    const int top = lua_gettop(L);
    if (LoadText(L, code.c_str(), std::strlen(code.c_str()), code.c_str()) != LUA_OK) {
        ReportScriptOutput(L, "text does not compile: %s", lua_tostring(L, -1));
        lua_settop(L, top);
        output.push_back(String("FAILED"));
        return output;
    }
    ScriptThread* const thread = ScriptThread::Create(L);
    if (!thread) {
        lua_settop(L, top);
        return output;
    }
    ResumeThread(L, thread, 0, -1, true);
    const int results = lua_gettop(L) - top;
    for (int index = top + 1; index <= top + results; ++index)
        output.push_back(ToString(L, index));
    if (results > 0)
        thread->Kill(L);
    lua_settop(L, top);
    return output;
}

// The name a save records and a load runs again: the script file running or
// last run (one that fails leaves the name it found), or the one a script set.
const String& GetCurrentScriptName() { return LoadingDetail::Loader().mCurrentScriptName; }

void SetCurrentScriptName(const String& name) { LoadingDetail::Loader().mCurrentScriptName = name; }

const std::vector<int>& GetAgentSetupHooks() { return LoadingDetail::Loader().mAgentSetupHooks; }

void ReleaseAgentSetupHooks() {
    using namespace LoadingDetail;
    for (const int reference : Loader().mAgentSetupHooks)
        ReleaseReference(reference);
    Loader().mAgentSetupHooks.clear();
}

void AddAgentSetupHook(lua_State* L, int index) {
    lua_pushvalue(L, index);
    LoadingDetail::Loader().mAgentSetupHooks.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
}

bool RemoveAgentSetupHook(lua_State* L, int index) {
    index = lua_absindex(L, index);
    std::vector<int>& hooks = LoadingDetail::Loader().mAgentSetupHooks;
    for (auto hook = hooks.begin(); hook != hooks.end(); ++hook) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, *hook);
        const bool bSame = lua_rawequal(L, -1, index) != 0;
        lua_pop(L, 1);
        if (bSame) {
            luaL_unref(L, LUA_REGISTRYINDEX, *hook);
            hooks.erase(hook);
            return true;
        }
    }
    return false;
}

int LoadText(lua_State* L, const char* text, size_t length, const char* chunkName) {
    return luaL_loadbufferx(L, text, length, chunkName, "t");
}

bool LoadBuffer(lua_State* L, const char* text, size_t length) {
    const String chunkName(text, length);
    if (LoadText(L, text, length, chunkName.c_str()) == LUA_OK)
        return true;
    lua_pop(L, 1);
    return false;
}

// The replaced globals raise Lua errors, which unwind without running C++
// destructors: nothing with one may be alive when they raise.
int LuaSearcher(lua_State* L) {
    using namespace LoadingDetail;
    luaL_checklstring(L, 1, nullptr);
    // Called by require, called by the script.
    if (const int status = LoadArgumentScript(L); status != LUA_OK)
        return RaiseLoadFailure(L, status, 2);
    return 1;
}

int LuaDoFile(lua_State* L) {
    using namespace LoadingDetail;
    luaL_checklstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (const int status = LoadArgumentScript(L); status != LUA_OK)
        return RaiseLoadFailure(L, status, 1);
    lua_callk(L, 0, LUA_MULTRET, 0, &ContinueDoFile);
    return ContinueDoFile(L);
}

int LuaLoadFile(lua_State* L) {
    using namespace LoadingDetail;
    luaL_checklstring(L, 1, nullptr);
    // The environment is argument 2; a mode text there (ignored) moves it to 3.
    const int environment = lua_type(L, 2) == LUA_TSTRING ? 3 : 2;
    const bool hasEnvironment = !lua_isnone(L, environment);
    return ScriptInternal::AnswerLoadedChunk(L, LoadArgumentScript(L), hasEnvironment ? environment : 0);
}

} // namespace ScriptManager

namespace ScriptInternal {

int AnswerLoadedChunk(lua_State* L, int status, int environment) {
    if (status != LUA_OK) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    if (environment) {
        lua_pushvalue(L, environment);
        if (!lua_setupvalue(L, -2, 1))
            lua_pop(L, 1);
    }
    return 1;
}

} // namespace ScriptInternal
