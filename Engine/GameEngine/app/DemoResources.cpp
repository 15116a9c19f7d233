/*
 * Reports how the game's resources were mounted and proves that one of them can be read. Run first
 * gets the framer and the game folder, and gives up if either is lacking. PrintAssembly then lists
 * the recorded descriptions with the state of their patch sets, and after it the boot script is
 * looked up by bare name, opened and read whole.
 */
#include "GameEngine/app/DemoResources.h"
#include "GameEngine/services/EngineProcess.h"

#include "GameEngine/content/ResourceFramer.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <vector>

namespace {

const char* const kBootScript = "_boot.lua";

const char* EnabledText(const String& setName) {
    const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(Symbol(setName));
    // Three outcomes: no set of that name exists, or one exists and is either enabled or not.
    return !set ? "not made" : set->IsEnabled() ? "enabled" : "not enabled";
}

// What the framer mounted: every description it recorded and its sets.
void PrintAssembly(const ResourceFramer& framer) {
    for (const ResourceFramer::ResourceLocationConfiguration& record : framer.GetConfigurations()) {
        ConsolePrintf("Resources: description \"%s\": \"%s\" over \"%s\", set \"%s\" (%s) into \"%s\", set \"%s\" (%s)\n",
                      record.name.c_str(), record.logicalName.c_str(), record.localDir.c_str(),
                      record.gameDataName.c_str(), EnabledText(record.gameDataName), record.logicalName.c_str(),
                      record.setName.c_str(), EnabledText(record.setName));
    }
    ResourceNameSet names;
    GetAllResourceNames(names, nullptr);
    ConsolePrintf("Resources: %d mount point(s); \"<>\" holds %zu resource(s)\n", framer.GetMountCounter(),
                  names.size());
}

} // namespace

bool DemoResources::Run() {
    ResourceFramer* const framer = ResourceFramer::Get();
    const Ptr<ResourceDirectory> folder = ResourceDirectory::Get(String(EngineProcess::GetGameFolder()), false);
    if (!framer || !folder) {
        ConsolePrintf("Resources: cannot read the game folder \"%s\"\n", EngineProcess::GetGameFolder());
        return false;
    }
    PrintAssembly(*framer);
    Ptr<ResourceConcreteLocation> user;
    // Only reported: a missing preferences file does not make the run fail.
    FindResourceLocation(user, Symbol("prefs.prop"));
    ConsolePrintf("Resources: \"prefs.prop\" %s\n", user ? "is in the user space" : "was not found");

    Ptr<ResourceConcreteLocation> holder;
    FindResourceLocation(holder, Symbol(kBootScript));
    if (!holder) {
        ConsolePrintf("Resources: \"%s\" not found through \"<>\"\n", kBootScript);
        return false;
    }
    Ptr<DataStream> stream;
    holder->OpenResource(stream, Symbol(kBootScript), kResourceOpenRead, 0);
    if (!stream) {
        ConsolePrintf("Resources: \"%s\" could not be opened\n", kBootScript);
        return false;
    }
    // Sized from the stream, so that a single read can take the whole script.
    std::vector<char> bytes(size_t(stream->GetSize()));
    DataStreamOp read;
    read.mpBuffer = bytes.data();
    read.mSize = uint32_t(bytes.size());
    // A read that succeeds but stops short fails too: 90 bytes out of 100 give false.
    const bool ok = stream->Read(read) && read.mCompleted == bytes.size();
    // The master location can find the name in any of its mounts, so the holder's address is
    // compared with the game folder's to tell which one answered.
    ConsolePrintf("Resources: \"%s\" found by bare name in %s, %u bytes read\n", kBootScript,
                  holder->GetAddress() == folder->GetAddress() ? "the game folder" : "another location",
                  read.mCompleted);
    return ok;
}
