// Script functions over resource files: existence, deletion, copies,
// read-only state, a one-at-a-time folder search and file-name text helpers.
// Names are resource names found through the master location "<>"; a name
// that could leave its folder is refused before anything is looked up, and
// no function reaches a file outside the mounted locations.

#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceFileName.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

LEGACY_SCRIPT_COLLECTION(File)

namespace {

// The text argument at `index`; a value that is neither a string nor a
// number is reported and gives false.
bool ReadText(lua_State* L, int index, String& out) {
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        ScriptManager::ReportScriptError(L, "argument %d is not a text", index);
        return false;
    }
    out = ScriptManager::ToString(L, index);
    return true;
}

// A name that stays inside its folder; any other is reported (shown cut
// short, control characters as '?') and gives false.
bool CheckResourceName(lua_State* L, const String& name) {
    if (IsSafeResourceFileName(name))
        return true;
    constexpr size_t kShownLength = 64;
    String shown(name, 0, kShownLength);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    ScriptManager::ReportScriptError(L, "refused the resource name \"%s\"", shown.c_str());
    return false;
}

bool ReadResourceName(lua_State* L, int index, String& out) { return ReadText(L, index, out) && CheckResourceName(L, out); }

// The one search of the process: the names found and the next to return.
struct FindState {
    ResourceNameSet mNames;
    ResourceNameSet::iterator mPosition;
    String mMask;
};

// Made by a search and destroyed when it ends; one still running at exit is
// left to the process, so its nodes never outlive their pool.
FindState* gpFind = nullptr;

void EndFind() {
    delete gpFind;
    gpFind = nullptr;
}

// Pushes the name at the search position and advances it, or ends the
// search and pushes nil.
int PushNextFound(lua_State* L, const String& mask) {
    if (gpFind && gpFind->mMask == mask && gpFind->mPosition != gpFind->mNames.end()) {
        ScriptManager::PushText(L, *gpFind->mPosition++);
        return 1;
    }
    EndFind();
    lua_pushnil(L);
    return 1;
}

// Sets the state of the resource a name, Symbol or handle argument names, on
// the location its handle record holds; nothing when there is none.
void SetStateOfHandleResource(lua_State* L, uint32_t state) {
    if (lua_type(L, 1) == LUA_TSTRING) {
        String name;
        if (!ReadResourceName(L, 1, name)) {
            lua_settop(L, 0);
            return;
        }
    }
    const HandleBase handle = ScriptManager::GetHandle(L, 1);
    lua_settop(L, 0);
    if (HandleObjectInfo* const info = handle.GetHandleObjectInfo())
        info->ResolveLocation();
    const Ptr<ResourceConcreteLocation> location = handle.GetLocation();
    if (location)
        location->SetResourceState(handle.GetObjectName(), state);
}

// The path with its extension replaced (the text helpers' shared form).
int SetExtension(lua_State* L) {
    String path;
    String extension;
    const bool bRead = ReadText(L, 1, path) && ReadText(L, 2, extension);
    lua_settop(L, 0);
    if (!bRead)
        return 0;
    ScriptManager::PushText(L, path.SetExtension(extension.c_str()));
    return 1;
}

// A part of the path in argument 1; nothing when it is no text.
int PushPathPart(lua_State* L, String (*part)(String& path)) {
    String path;
    const bool bRead = ReadText(L, 1, path);
    lua_settop(L, 0);
    if (!bRead)
        return 0;
    ScriptManager::PushText(L, part(path));
    return 1;
}

int StripExtension(lua_State* L) {
    return PushPathPart(L, [](String& path) { return String(path.RemoveExtension()); });
}

} // namespace

LEGACY_SCRIPT_FUNCTION(File, FileFindFirst) {
    String mask;
    String folder;
    const bool bRead = ReadResourceName(L, 1, mask) && ReadText(L, 2, folder);
    lua_settop(L, 0);
    if (!bRead) {
        EndFind();
        lua_pushnil(L);
        return 1;
    }
    if (!gpFind)
        gpFind = new FindState;
    gpFind->mNames.clear();
    // Only a folder a location serves is listed; no other path is opened.
    const ResourceAddress address = ResourceAddress::ConstructFromSchemeAndPath(folder, eResourceAddress_File, false);
    if (const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByAddress(address))
        location->GetResourceNameStrings(gpFind->mNames, &mask);
    gpFind->mPosition = gpFind->mNames.begin();
    gpFind->mMask = mask;
    return PushNextFound(L, mask);
}

LEGACY_SCRIPT_FUNCTION(File, FileFindNext) {
    String mask;
    const bool bRead = ReadText(L, 1, mask);
    lua_settop(L, 0);
    if (!bRead) {
        EndFind();
        lua_pushnil(L);
        return 1;
    }
    return PushNextFound(L, mask);
}

LEGACY_SCRIPT_FUNCTION(File, FileExists) {
    String path;
    const bool bRead = ReadText(L, 1, path);
    lua_settop(L, 0);
    // Only the file-name part is looked up, so folders before it reach nothing.
    const String name = bRead ? path.GetFileName() : String();
    lua_pushboolean(L, bRead && CheckResourceName(L, name) && MasterHasResource(Symbol(name)));
    return 1;
}

// Matches the pattern against the names the mounted locations hold; the host
// file system beyond them is not searched.
LEGACY_SCRIPT_FUNCTION(File, FileExistsGlobal) {
    String pattern;
    const bool bRead = ReadResourceName(L, 1, pattern);
    lua_settop(L, 0);
    ResourceNameSet names;
    if (bRead)
        GetAllResourceNames(names, &pattern);
    lua_pushboolean(L, !names.empty());
    return 1;
}

LEGACY_SCRIPT_FUNCTION(File, FileDelete) {
    String name;
    const bool bRead = ReadResourceName(L, 1, name);
    lua_settop(L, 0);
    if (!bRead)
        return 0;
    Ptr<ResourceConcreteLocation> location;
    FindResourceLocation(location, Symbol(name));
    if (location)
        location->Delete(Symbol(name));
    return 0;
}

LEGACY_SCRIPT_FUNCTION(File, FileIsLastErrorCorruptSaveFile) {
    lua_settop(L, 0);
    lua_pushboolean(L, false);
    return 1;
}

LEGACY_SCRIPT_FUNCTION(File, FileClearLastErrorCorruptSaveFile) {
    lua_settop(L, 0);
    return 0;
}

LEGACY_SCRIPT_FUNCTION(File, FileGetFileName) {
    return PushPathPart(L, [](String& path) { return path.GetFileName(); });
}

LEGACY_SCRIPT_FUNCTION(File, FileSetExtention) { return SetExtension(L); }

LEGACY_SCRIPT_FUNCTION(File, FileSetExtension) { return SetExtension(L); }

LEGACY_SCRIPT_FUNCTION(File, FileGetExtension) {
    return PushPathPart(L, [](String& path) { return path.GetExtension(); });
}

LEGACY_SCRIPT_FUNCTION(File, FileStripExtention) { return StripExtension(L); }

LEGACY_SCRIPT_FUNCTION(File, FileStripExtension) { return StripExtension(L); }

LEGACY_SCRIPT_FUNCTION(File, FileCopy) {
    String source;
    String target;
    const bool bRead = ReadResourceName(L, 1, source) && ReadResourceName(L, 2, target);
    lua_settop(L, 0);
    if (!bRead)
        return 0;
    Ptr<ResourceConcreteLocation> location;
    FindResourceLocation(location, Symbol(source));
    if (!location)
        return 0;
    Ptr<DataStream> in;
    location->OpenResource(in, Symbol(source), kResourceOpenRead, 0);
    if (!in)
        return 0;
    Ptr<DataStream> out;
    location->Create(out, target, kResourceOpenWrite);
    if (out)
        in->CopyStream(out, 0, 0, 0);
    return 0;
}

LEGACY_SCRIPT_FUNCTION(File, FileMakeWriteable) {
    SetStateOfHandleResource(L, kResourceStateReadable | kResourceStateWritable);
    return 0;
}

LEGACY_SCRIPT_FUNCTION(File, FileMakeReadOnly) {
    SetStateOfHandleResource(L, kResourceStateReadable);
    return 0;
}

// Scripts have no working folder of the process to change.
LEGACY_SCRIPT_FUNCTION(File, FileSetCWD) {
    lua_settop(L, 0);
    return 0;
}

LEGACY_SCRIPT_FUNCTION(File, FileGetHomeDirectory) {
    lua_settop(L, 0);
    lua_pushstring(L, "");
    return 1;
}
