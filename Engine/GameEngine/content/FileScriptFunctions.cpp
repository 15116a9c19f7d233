// Script functions over resource files: existence, deletion, copies,
// read-only state, a one-at-a-time folder search and file-name text helpers.
// Names are resource names found through the master location "<>"; a name
// that could leave its folder is refused before anything is looked up, and
// no function reaches a file outside the mounted locations.

#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceFileName.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/resources/ResourceReplacement.h"
#include "GameEngine/script/ScriptFunctions.h"

namespace {

// The text argument at `arg`; a value that is neither a string nor a number
// is reported and gives false.
bool ReadText(const ScriptCall& call, int arg, String& out) {
    const bool bText = call.IsString(arg);
    out = call.GetText(arg);
    return bText;
}

// A name that stays inside its folder; any other is reported (shown cut
// short, control characters as '?') and gives false.
bool CheckResourceName(const ScriptCall& call, const String& name) {
    if (IsSafeResourceFileName(name))
        return true;
    constexpr size_t kShownLength = 64;
    String shown(name, 0, kShownLength);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    call.Error("refused the resource name \"%s\"", shown.c_str());
    return false;
}

bool ReadResourceName(const ScriptCall& call, int arg, String& out) {
    return ReadText(call, arg, out) && CheckResourceName(call, out);
}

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

// Answers the name at the search position and advances it, or ends the
// search and answers nil.
int ReturnNextFound(const ScriptCall& call, const String& mask) {
    if (gpFind && gpFind->mMask == mask && gpFind->mPosition != gpFind->mNames.end())
        return call.ReturnText(*gpFind->mPosition++);
    EndFind();
    return call.ReturnNil();
}

// Sets the state of the resource a name, Symbol or handle argument names, on
// the location its handle record holds; nothing when there is none.
int SetStateOfHandleResource(const ScriptCall& call, uint32_t state) {
    String name;
    if (call.IsStringValue(1) && !ReadResourceName(call, 1, name))
        return call.Return();
    const HandleBase handle = call.GetHandle(1);
    if (HandleObjectInfo* const info = handle.GetHandleObjectInfo())
        info->ResolveLocation();
    const Ptr<ResourceConcreteLocation> location = handle.GetLocation();
    if (location)
        location->SetResourceState(handle.GetObjectName(), state);
    return call.Return();
}

// The path with its extension replaced (the text helpers' shared form).
int SetExtension(const ScriptCall& call) {
    String path;
    String extension;
    if (!ReadText(call, 1, path) || !ReadText(call, 2, extension))
        return call.Return();
    return call.ReturnText(path.SetExtension(extension.c_str()));
}

// A part of the path in argument 1; nothing when it is no text.
int ReturnPathPart(const ScriptCall& call, String (*part)(String& path)) {
    String path;
    if (!ReadText(call, 1, path))
        return call.Return();
    return call.ReturnText(part(path));
}

int StripExtension(const ScriptCall& call) {
    return ReturnPathPart(call, [](String& path) { return String(path.RemoveExtension()); });
}

} // namespace

SCRIPT_FUNCTION(FileFindFirst) {
    String mask;
    String folder;
    if (!ReadResourceName(call, 1, mask) || !ReadText(call, 2, folder)) {
        EndFind();
        return call.ReturnNil();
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
    return ReturnNextFound(call, mask);
}

SCRIPT_FUNCTION(FileFindNext) {
    String mask;
    if (!ReadText(call, 1, mask)) {
        EndFind();
        return call.ReturnNil();
    }
    return ReturnNextFound(call, mask);
}

SCRIPT_FUNCTION(FileExists) {
    String path;
    const bool bRead = ReadText(call, 1, path);
    // Only the file-name part is looked up, so folders before it reach nothing.
    const String name = bRead ? path.GetFileName() : String();
    return call.ReturnBool(bRead && CheckResourceName(call, name) && MasterHasResource(Symbol(name)));
}

// Matches the pattern against the names the mounted locations hold; the host
// file system beyond them is not searched.
SCRIPT_FUNCTION(FileExistsGlobal) {
    String pattern;
    ResourceNameSet names;
    if (ReadResourceName(call, 1, pattern))
        GetAllResourceNames(names, &pattern);
    return call.ReturnBool(!names.empty());
}

SCRIPT_FUNCTION(FileDelete) {
    String name;
    if (!ReadResourceName(call, 1, name))
        return call.Return();
    Ptr<ResourceConcreteLocation> location;
    FindResourceLocation(location, Symbol(name));
    if (location)
        location->Delete(Symbol(name));
    return call.Return();
}

SCRIPT_FUNCTION(FileIsLastErrorCorruptSaveFile) { return call.ReturnBool(false); }

SCRIPT_FUNCTION(FileClearLastErrorCorruptSaveFile) { return call.Return(); }

SCRIPT_FUNCTION(FileGetFileName) {
    return ReturnPathPart(call, [](String& path) { return path.GetFileName(); });
}

SCRIPT_FUNCTION(FileSetExtention) { return SetExtension(call); }

SCRIPT_FUNCTION(FileSetExtension) { return SetExtension(call); }

SCRIPT_FUNCTION(FileGetExtension) {
    return ReturnPathPart(call, [](String& path) { return path.GetExtension(); });
}

SCRIPT_FUNCTION(FileStripExtention) { return StripExtension(call); }

SCRIPT_FUNCTION(FileStripExtension) { return StripExtension(call); }

// A copy over an existing file goes through a temporary file renamed over
// it, so a copy that fails part way leaves the old file as it was.
SCRIPT_FUNCTION(FileCopy) {
    String source;
    String target;
    if (!ReadResourceName(call, 1, source) || !ReadResourceName(call, 2, target))
        return call.Return();
    Ptr<ResourceConcreteLocation> location;
    FindResourceLocation(location, Symbol(source));
    if (!location)
        return call.Return();
    Ptr<DataStream> in;
    location->OpenResource(in, Symbol(source), kResourceOpenRead, 0);
    if (!in)
        return call.Return();
    const uint64_t size = in->GetSize();
    const Symbol targetName(target);
    if (!location->HasResource(targetName)) {
        Ptr<DataStream> out;
        location->Create(out, target, kResourceOpenWrite);
        if (out && in->CopyStream(out, 0, 0, size) != size) {
            out = nullptr;
            location->Delete(targetName);
            ConsolePrintf("ERROR: FileCopy: %s could not be copied to %s\n", source.c_str(), target.c_str());
        }
        return call.Return();
    }
    String existing;
    location->GetResourceName(existing, targetName);
    // A loaded object of that name would no longer match what is on disk.
    UnloadResourceHandle(targetName);
    ResourceReplacement replacement(location, existing.empty() ? target : existing);
    if (!replacement.Begin() || in->CopyStream(replacement.GetStream(), 0, 0, size) != size || !replacement.Commit())
        ConsolePrintf("ERROR: FileCopy: %s could not replace %s; the old file is kept\n", source.c_str(),
                      target.c_str());
    return call.Return();
}

SCRIPT_FUNCTION(FileMakeWriteable) {
    return SetStateOfHandleResource(call, kResourceStateReadable | kResourceStateWritable);
}

SCRIPT_FUNCTION(FileMakeReadOnly) { return SetStateOfHandleResource(call, kResourceStateReadable); }

// Scripts have no working folder of the process to change.
SCRIPT_FUNCTION(FileSetCWD) { return call.Return(); }

SCRIPT_FUNCTION(FileGetHomeDirectory) { return call.ReturnText(""); }

SCRIPT_COLLECTION(File,
    SCRIPT_ENTRY(FileFindFirst),
    SCRIPT_ENTRY(FileFindNext),
    SCRIPT_ENTRY(FileExists),
    SCRIPT_ENTRY(FileExistsGlobal),
    SCRIPT_ENTRY(FileDelete),
    SCRIPT_ENTRY(FileIsLastErrorCorruptSaveFile),
    SCRIPT_ENTRY(FileClearLastErrorCorruptSaveFile),
    SCRIPT_ENTRY(FileGetFileName),
    SCRIPT_ENTRY(FileSetExtention),
    SCRIPT_ENTRY(FileSetExtension),
    SCRIPT_ENTRY(FileGetExtension),
    SCRIPT_ENTRY(FileStripExtention),
    SCRIPT_ENTRY(FileStripExtension),
    SCRIPT_ENTRY(FileCopy),
    SCRIPT_ENTRY(FileMakeWriteable),
    SCRIPT_ENTRY(FileMakeReadOnly),
    SCRIPT_ENTRY(FileSetCWD),
    SCRIPT_ENTRY(FileGetHomeDirectory))
