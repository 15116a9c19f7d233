#include "GameEngine/app/DemoResources.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <vector>

namespace {

constexpr int32_t kGameFolderPriority = 0;
const char* const kBootScript = "_boot.lua";

} // namespace

bool DemoResources::Run(const String& gameFolder) {
    Ptr<ResourceLogicalLocation> master = GetMasterLocation();
    String folder = gameFolder;
    if (folder.empty() || folder.back() != '/')
        folder += "/";
    Ptr<ResourceConcreteLocation> game;
    ResourceConcreteLocation_Directory::Create(game, Symbol("<Game>/"), folder, false);
    if (!master || !game || !master->AddChild(Symbol("<Game>/"), kGameFolderPriority, game)) {
        ConsolePrintf("Resources: cannot mount \"%s\"\n", folder.c_str());
        return false;
    }

    ResourceNameSet names;
    GetAllResourceNames(names, nullptr);
    ConsolePrintf("Resources: \"<>\" holds %zu resource(s) from the game folder\n", names.size());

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
    std::vector<char> bytes(size_t(stream->GetSize()));
    DataStreamOp read;
    read.mpBuffer = bytes.data();
    read.mSize = uint32_t(bytes.size());
    const bool ok = stream->Read(read) && read.mCompleted == bytes.size();
    ConsolePrintf("Resources: \"%s\" found by bare name in \"%s\", %u bytes read\n", kBootScript,
                  holder == game ? folder.c_str() : "another location", read.mCompleted);
    return ok;
}
