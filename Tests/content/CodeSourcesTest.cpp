// Where scripts may come from, as a game asks for them: text and compiled
// scripts in bundles and archives lying in the game's folder and in the
// user's, temporary and cache folders, and host folders that scripts mount
// or inject.

#include "ResourceLayoutFixture.h"

#include "../metastream/MetaStreamTestSupport.h"
#include "../resources/ArchiveWriter.h"

#include "GameEngine/content/ResourceBundle.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/properties/PropertySet.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace CodeSourcesTest {

using Bytes = std::vector<uint8_t>;

// The bundle and the archive encipher these bytes separately: a bundle slot has a fixed size to
// fill, while an archive entry may have whatever length comes out.
struct ScriptEntry {
    const char* mName;
    Bytes mPlain;   // source text or a binary chunk, before enciphering
};

// Writer callback for lua_dump, which may hand over the chunk in several pieces; each is added to
// the end of the Bytes behind `out`. Returning 0 tells lua_dump to go on.
int AppendChunk(lua_State*, const void* data, size_t size, void* out) {
    const uint8_t* const bytes = static_cast<const uint8_t*>(data);
    static_cast<Bytes*>(out)->insert(static_cast<Bytes*>(out)->end(), bytes, bytes + size);
    return 0;
}

// The entries every bundle and archive of the tests holds: the same script as
// text and compiled.
std::vector<ScriptEntry> ScriptEntries(lua_State* L) {
    const std::string source = "return 'ran'";
    Bytes binary;
    // luaL_loadstring leaves one value on the stack, the compiled function or an error message, so
    // the single pop below balances both outcomes. If compiling fails, the binary entry stays
    // empty.
    if (luaL_loadstring(L, source.c_str()) == LUA_OK)
        lua_dump(L, &AppendChunk, &binary);
    lua_pop(L, 1);
    return {{"text.lua", Bytes(source.begin(), source.end())}, {"binary.lua", binary}};
}

// The plain form padded to `size` bytes once enciphered: text with spaces,
// a binary chunk with zero bytes, which Lua's loader leaves unread.
Bytes EncipheredToSize(Bytes plain, size_t size) {
    // 0x1b is the first byte of Lua's mark for compiled chunks. Input shorter than four bytes
    // counts as text, which also keeps plain[0] from being read on an empty vector.
    const bool binary = plain.size() >= 4 && plain[0] == 0x1b;
    // Counts on enciphering to lengthen text by four bytes and to leave a chunk's length alone:
    // for a slot of 1100 bytes, text is padded to 1096 and a chunk to 1100. A longer plain form
    // would be cut off here, so the caller checks the slot first.
    plain.resize(binary ? size : size - 4, binary ? 0 : ' ');
    return ScriptManager::EncipherScript(plain.data(), plain.size());
}

class CodeSources : public ContentTest::ResourceLayoutFixture {
protected:
    void SetUp() override {
        ResourceLayoutFixture::SetUp();
        StartBundleServices();
        for (Folder& folder : mFolders) {
            Ptr<ResourceConcreteLocation> location;
            folder.mPath = MountFolder(folder.mFolderName, folder.mLocationName, {}, &location);
            ASSERT_TRUE(location);
            // Of the four folders only the game's stays unmarked, which is the difference the
            // bundle and archive test turns on.
            location->SetDataOnly(folder.mbDataOnly);
            folder.mpLocation = location;
        }
    }

    void TearDown() override {
        // Pending bundle work must end before the bundles are unloaded, and the references to
        // bundles and locations are dropped before the base fixture takes the layout down. The
        // call queue and the scheduler go last.
        ResourceBundle::WaitForAllPending();
        for (HandleBase& handle : mBundles)
            if (HandleObjectInfo* const info = handle.GetHandleObjectInfo())
                info->Unload();
        mBundles.clear();
        for (Folder& folder : mFolders)
            folder.mpLocation = nullptr;
        ResourceLayoutFixture::TearDown();
        AsyncCallQueue::Shutdown();
        JobScheduler::Shutdown();
    }

    struct Folder {
        const char* mKey;            // the Lua table's key
        const char* mFolderName;
        const char* mLocationName;
        bool mbDataOnly;
        std::string mPath;
        Ptr<ResourceConcreteLocation> mpLocation;
    };

    // Addresses the bundle through the folder's own location, so that of four bundles with the
    // same name the one in this folder is meant. The handle is also kept in mBundles, where
    // TearDown finds it to unload.
    HandleBase LoadBundle(const Folder& folder, const char* name) {
        HandleBase handle;
        HandleObjectInfoRegistry::Get()->GetHandle(handle, folder.mpLocation->GetAddress().CreateChild(Symbol(name)),
                                                   GetMetaClassDescription<ResourceBundle>());
        mBundles.push_back(handle);
        return handle;
    }

    // A bundle file holding the entries as they are: each entry is saved as
    // a property set with a long text, then its bytes in the file are
    // replaced by the wanted ones, padded to the same size.
    Bytes MakeBundleFile(const std::vector<ScriptEntry>& entries) {
        const Folder& game = mFolders[0];
        ResourceBundle empty;
        // The bundle is loaded from disk through a handle and later saved in place, so an empty
        // one has to be there first.
        ScriptTest::MountedScriptFolder::WriteFileAt(game.mPath + "template.bundle", MetaStreamTest::WriteObject(empty));
        HandleBase handle = LoadBundle(game, "template.bundle");
        ResourceBundle* const bundle = static_cast<ResourceBundle*>(handle.GetHandleObjectPointer());
        if (!bundle)
            return {};
        for (const ScriptEntry& entry : entries) {
            HandleBase made = bundle->CreateResource(String(entry.mName), GetMetaClassDescription<PropertySet>());
            PropertySet* const set = static_cast<PropertySet*>(made.GetHandleObjectPointer());
            if (!set)
                return {};
            set->SetKeyValue<String>(Symbol("padding"), String(std::string(1024, 'x')));
        }
        if (!handle.Save())
            return {};
        // The file is read back from disk next, so outstanding work on the bundle has to be
        // finished first.
        bundle->WaitForPending();
        Bytes file = ReadBytes(game.mPath + "template.bundle");
        for (const ScriptEntry& entry : entries) {
            ConcreteResourceInfo info;
            // The slot has to hold the script and the four bytes enciphering adds to text, and lie
            // wholly inside the file. The 12 bytes of "return 'ran'" thus need a slot of at least
            // 20. A file that couldn't be read is empty and fails the last test.
            if (!bundle->GetLocation()->GetResourceInfo(Symbol(entry.mName), &info) ||
                info.mSize < entry.mPlain.size() + 8 || info.mOffset + info.mSize > file.size())
                return {};
            const Bytes bytes = EncipheredToSize(entry.mPlain, size_t(info.mSize));
            // Overwrites exactly mSize bytes, so the file's length and the offsets recorded in the
            // bundle stay right.
            std::copy(bytes.begin(), bytes.end(), file.begin() + long(info.mOffset));
        }
        return file;
    }

    static Bytes MakeArchiveFile(const std::vector<ScriptEntry>& entries) {
        ArchiveTest::ArchiveWriter writer(4);
        for (const ScriptEntry& entry : entries)
            if (!writer.Add(entry.mName, ScriptManager::EncipherScript(entry.mPlain.data(), entry.mPlain.size())))
                return {};
        return ArchiveTest::WrapInContainer(writer.Build());
    }

    static Bytes ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // The game's folder, then the user's folders the engine marks data-only.
    Folder mFolders[4] = {
        {"game", "Game", "<Game>/", false, {}, nullptr},
        {"user", "User", "<User>/", true, {}, nullptr},
        {"temp", "Temp", "<Temp>/", true, {}, nullptr},
        {"cache", "DiskCache", "<DiskCache>/", true, {}, nullptr},
    };
    std::vector<HandleBase> mBundles;
};

TEST_F(CodeSources, CompiledScriptsLoadOnlyFromTheGamesArchivesAndNothingFromTheUsersFolders) {
    const std::vector<ScriptEntry> entries = ScriptEntries(L);
    const Bytes bundleFile = MakeBundleFile(entries);
    const Bytes archiveFile = MakeArchiveFile(entries);
    ASSERT_FALSE(bundleFile.empty());
    ASSERT_FALSE(archiveFile.empty());
    std::string folders = "FOLDERS = {";
    for (const Folder& folder : mFolders) {
        ScriptTest::MountedScriptFolder::WriteFileAt(folder.mPath + "scripts.bundle", bundleFile);
        ScriptTest::MountedScriptFolder::WriteFileAt(folder.mPath + "scripts.qbarch", archiveFile);
        // The bundle itself must open in every folder, data-only ones included; what differs
        // between folders is the treatment of the scripts inside.
        ASSERT_TRUE(LoadBundle(folder, "scripts.bundle").GetHandleObjectPointer()) << folder.mPath;
        folders += std::string(folder.mKey) + " = { path = \"" + folder.mPath + "\", location = \"" +
                   folder.mLocationName + "\" }, ";
    }
    ASSERT_TRUE(ScriptTest::RunLua(folders + "}"));
    EXPECT_TRUE(ContentTest::RunCaseFile("code/compiled_scripts.lua"));
}

TEST_F(CodeSources, HostFoldersStayInTheGameAndUserFoldersAndTheUsersHoldDataOnly) {
    TempFolder outsideFolder;
    const std::string outside = outsideFolder.Create("Outside");
    ASSERT_FALSE(outside.empty());
    const std::string game = mFolders[0].mPath;
    const std::string user = mFolders[1].mPath;
    // A path through this link begins with the game's folder and yet leads outside, so comparing
    // path prefixes alone would let it through.
    std::filesystem::create_directory_symlink(outside, game + "Link");
    // From the game folder up to the temporary folder, then down.
    const std::string climb = game + "../../" + std::filesystem::path(outside).parent_path().filename().string() +
                              "/Climbed/";
    WriteScript(MakeFolder("Game/Levels") + "level.lua", "return 'level'");
    WriteScript(MakeFolder("User/Mods") + "mod.lua", "return 'mod'");
    // Each run adds its folder to ranFrom, so the Lua case can tell which of the planted files
    // ran.
    const std::string description = "ranFrom = ranFrom or {}\nranFrom[#ranFrom + 1] = _currentDirectory\n";
    for (const std::string& folder : {MakeFolder("Game/Dlc"), user + "Mods/", outside})
        WriteScript(folder + "_res_planted.lua", description);

    EXPECT_TRUE(ContentTest::RunCaseFile("code/host_folders.lua", {{"GAME", game},
                                                                    {"USER", user},
                                                                    {"TEMP", mFolders[2].mPath},
                                                                    {"OUTSIDE", outside},
                                                                    {"CLIMB", climb}}));
    // Asks the disk rather than the script: the folders under the game and the user must exist,
    // those outside must not, the one at the end of the climbing path included.
    const struct {
        std::string mFolder;
        bool mMade;
    } folders[] = {
        {game + "Made", true}, {user + "Made", true}, {outside + "New", false}, {outside + "Climbed", false},
    };
    for (const auto& folder : folders)
        EXPECT_EQ(std::filesystem::is_directory(folder.mFolder), folder.mMade) << folder.mFolder;
}

} // namespace CodeSourcesTest
