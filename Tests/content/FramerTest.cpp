/*
 * Builds small folder trees with description scripts, has the framer assemble them, and checks
 * which location then answers for each file name. A folder added with AddDirectory waits until
 * Assemble or an injection from Lua; its description scripts then register configurations, from
 * which locations and prioritized sets are made. The framer is reached through one shared
 * instance, so the exact mount and record counts depend on the fixture giving each test a fresh
 * start. A second fixture loads the registry script by itself and feeds it the globals a
 * description expects.
 */
#include "ResourceLayoutFixture.h"

#include "../resources/ArchiveWriter.h"

#include "GameEngine/content/ResourceFramer.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/content/ResourceRoots.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceLocation_QBArchive.h"

#include <string>
#include <vector>

namespace FramerTest {

using ContentTest::ResourceLayoutFixture;
using Configuration = ResourceFramer::ResourceLocationConfiguration;

// A description file that registers one constant set mapped into "<>".
std::string ConstantDescription(const char* name, int priority) {
    // Only the mode, destination and priority are given; the rest is left to defaults, which the
    // first test reads back. As these sets map to the same place, the priority decides which of
    // two files of one name is found.
    return std::string("local set = CreateResourceLocationConfiguration(\"") + name + "\")\n" +
           "set.enableMode = \"constant\"\n"
           "set.logicalDestination = \"<>\"\n"
           "set.priority = " + std::to_string(priority) + "\n"
           "RegisterResourceLocationConfiguration(set)\n";
}

// Returns the first record of that name, or null. The pointer leads into the framer's own list, so
// it should not be kept across another assembly, which may add records.
const Configuration* FindConfiguration(const char* name) {
    for (const Configuration& configuration : ResourceFramer::Get()->GetConfigurations())
        if (configuration.name == name)
            return &configuration;
    return nullptr;
}

class Framer : public ResourceLayoutFixture {};

// Both sets map to the same destination, so shared.txt exists twice and the patch's priority of
// 100 beats the game's 0, while only_game.txt has no rival.
TEST_F(Framer, AssemblesTwoSetsWhereThePatchHidesOneResource) {
    const std::string game = MakeFolder("Game");
    const std::string patch = MakeFolder("Patch");
    WriteScript(game + "_resgame.lua", ConstantDescription("Game", 0));
    WriteText(game + "shared.txt", "game");
    WriteText(game + "only_game.txt", "game");
    WriteScript(patch + "_respatch.lua", ConstantDescription("Patch", 100));
    WriteText(patch + "shared.txt", "patch");
    AddDirectory(game);
    AddDirectory(patch);

    EXPECT_TRUE(Assemble());

    EXPECT_EQ(HolderOf("shared.txt"), Symbol("<Patch>/"));
    EXPECT_EQ(HolderOf("only_game.txt"), Symbol("<Game>/"));
    // One description yields two sets: the main one and a second with "Game Data" added to its
    // name, which holds the folder's files.
    for (const char* name : {"Game", "Game Game Data", "Patch", "Patch Game Data"}) {
        const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(Symbol(name));
        ASSERT_TRUE(set) << name;
        EXPECT_TRUE(set->IsEnabled()) << name;
        EXPECT_EQ(set->GetFlags() & ~uint32_t(ResourcePatchSet::eFlag_Enabled), 0u) << name << ": constant sets";
    }
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("Patch"))->GetPriority(), 100);

    // The records as the registry script passed them, lower-cased folders included.
    ASSERT_EQ(ResourceFramer::Get()->GetConfigurations().GetSize(), 2);
    const Configuration* const record = FindConfiguration("Game");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->setName, "Game");
    EXPECT_EQ(record->logicalName, "<Game>");
    EXPECT_EQ(record->logicalDestination, "<>");
    EXPECT_EQ(record->localDir, String(ContentTest::Lower(game).c_str()));
    EXPECT_EQ(record->enableMode, "constant");
    // The description set none of the values from here to the archive list, so these are the
    // defaults it gets for leaving them out.
    EXPECT_EQ(record->version, "trunk");
    EXPECT_EQ(record->gameDataName, "Game Game Data");
    EXPECT_EQ(record->gameDataEnableMode, "constant");
    EXPECT_TRUE(record->localDirIncludeBase);
    EXPECT_TRUE(record->localDirRecurse);
    EXPECT_TRUE(record->localDirIncludeOnly.empty());
    EXPECT_EQ(record->localDirExclude, Set<String>{String("_dev/")});
    EXPECT_TRUE(record->gameDataArchives.empty());
    EXPECT_EQ(ResourceFramer::Get()->GetMountCounter(), 2);
    EXPECT_EQ(ResourceFramer::Get()->GetPendingDirectoryCount(), 0u);

    // Without the patch the game's own copy shows again.
    EXPECT_TRUE(ScriptTest::RunLua(ContentTest::Fill(R"(
        expect_eq(tostring(ResourceSetResourceGetLocationID("Patch Game Data", "shared.txt")), $PATCH)
        expect_eq(ResourceSetDisable("Patch"), true)
        expect_eq(ResourceSetEnabled("Patch"), false)
    )", {{"PATCH", ContentTest::SymbolText("<Patch>/")}})));
    // Only the main set was disabled, and that is enough to take the files of its "Patch Game
    // Data" set out of the lookup.
    EXPECT_EQ(HolderOf("shared.txt"), Symbol("<Game>/"));
}

// Files are sorted by name across all folders, not folder by folder. In byte order capitals come
// before small letters, so _res_Mixed.lua runs ahead of both _res_a.lua files.
TEST_F(Framer, RunsLuaDescriptionsInNameOrderAcrossFolders) {
    const std::string one = MakeFolder("One");
    const std::string two = MakeFolder("Two");
    const std::string three = MakeFolder("Three");
    const std::string four = MakeFolder("Four");
    const std::string record = "runs = runs or {}\nruns[#runs + 1] = _currentDirectory .. _currentFile\n";
    WriteScript(one + "_res_a.lua", record);
    WriteScript(one + "_res_b.LUA", record);      // the extension test is exact
    WriteText(one + "_res_c.txt", record);        // listed, not run
    WriteScript(one + "_res_Mixed.lua", record);  // the file name keeps its case
    // The digit sorts ahead of letters, so this one is tried first, and its syntax error must not
    // keep the others from running.
    WriteScript(one + "_res_0broken.lua", "this is not Lua (");
    WriteScript(two + "_res_a.lua", record);
    WriteText(three + "_res_c.txt", "");
    WriteText(four + "plain.txt", "");
    for (const std::string& folder : {one, two, three, four})
        AddDirectory(folder);

    Assemble();

    // Equal names run in the order the folders were visited: by identity.
    const bool oneFirst = Directory(one).Get() < Directory(two).Get();
    const std::string first = ContentTest::Lower(oneFirst ? one : two);
    const std::string second = ContentTest::Lower(oneFirst ? two : one);
    EXPECT_TRUE(ScriptTest::RunLua(ContentTest::Fill(R"(
        local expected = { "$ONE_res_Mixed.lua", "$FIRST_res_a.lua", "$SECOND_res_a.lua" }
        expect_eq(#runs, #expected, "files run")
        for i, run in ipairs(expected) do expect_eq(runs[i], run, "run " .. i) end
    )", {{"ONE", ContentTest::Lower(one)}, {"FIRST", first}, {"SECOND", second}})));

    // A mount point for each folder with a "_res*" file, whatever its extension.
    EXPECT_EQ(ResourceFramer::Get()->GetMountCounter(), 3);
    // Three mounts take the numbers 0 to 2; the folder holding nothing but plain.txt gets none.
    for (const char* name : {"<GameDataMountPoint0>/", "<GameDataMountPoint1>/", "<GameDataMountPoint2>/"})
        EXPECT_TRUE(ResourceConcreteLocation::Find(Symbol(name))) << name;
    EXPECT_FALSE(ResourceConcreteLocation::Find(Symbol("<GameDataMountPoint3>/")));
}

TEST_F(Framer, InjectingAFolderAssemblesAgainAndKeepsEarlierRecords) {
    const std::string game = MakeFolder("Game");
    const std::string dlc = MakeFolder("Dlc");
    WriteScript(game + "_resgame.lua", ConstantDescription("Game", 0));
    // The extra first line counts how often this description runs, which shows that injecting the
    // folder a second time isn't skipped as already done.
    WriteScript(dlc + "_resdlc.lua", "assemblies = (assemblies or 0) + 1\n" + ConstantDescription("Dlc", 10));
    WriteText(dlc + "extra.txt", "dlc");
    AddDirectory(game);
    Assemble();
    ASSERT_EQ(ResourceFramer::Get()->GetConfigurations().GetSize(), 1);

    EXPECT_TRUE(ScriptTest::RunLua(ContentTest::Fill(R"(
        expect_eq(ResourceLocationInjectIntoResourceSystem("$DLC"), true)
        expect_eq(assemblies, 1)
        expect_eq(ResourceSetEnabled("Dlc"), true)
        expect_eq(ResourceSetResourceExists("Dlc Game Data", "extra.txt"), true)
        -- The same folder again: the whole assembly runs again.
        expect_eq(ResourceLocationInjectIntoResourceSystem("$DLC"), true)
        expect_eq(assemblies, 2)
    )", {{"DLC", dlc}})));
    EXPECT_EQ(HolderOf("extra.txt"), Symbol("<Dlc>/"));
    // Game counts once, and Dlc once for each of the two injections. The first assembly used up
    // Game's folder, so its description doesn't run again.
    EXPECT_EQ(ResourceFramer::Get()->GetMountCounter(), 3);
    // Game, then Dlc once per assembly.
    ASSERT_EQ(ResourceFramer::Get()->GetConfigurations().GetSize(), 3);
    EXPECT_EQ(ResourceFramer::Get()->GetConfigurations()[0].name, "Game");
    EXPECT_EQ(ResourceFramer::Get()->GetConfigurations()[2].name, "Dlc");
}

// Injection runs a whole assembly, with scripts of its own, from inside a running script thread.
// The results go into globals so they can be checked afterwards, and `after` gets its value only
// if the thread carries on past the injection.
TEST_F(Framer, AScriptThreadInjectsAFolderAndGoesOn) {
    const std::string dlc = MakeFolder("Dlc");
    WriteScript(dlc + "_resdlc.lua", ConstantDescription("Dlc", 10));
    WriteText(dlc + "extra.txt", "dlc");
    EXPECT_TRUE(ScriptTest::RunLuaThread(ContentTest::Fill(R"(
        injected = ResourceLocationInjectIntoResourceSystem("$DLC")
        after = ResourceSetEnabled("Dlc")
    )", {{"DLC", dlc}})));
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(injected, true) expect_eq(after, true)"));
    EXPECT_EQ(HolderOf("extra.txt"), Symbol("<Dlc>/"));
}

TEST_F(Framer, SetsWaitingForALocationAreEnabledByTheNextAssembly) {
    const std::string game = MakeFolder("Game");
    WriteScript(game + "_resgame.lua", ConstantDescription("Game", 0));
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        ResourceSetCreate("Waiting", 5)
        ResourceSetMapLocation("Waiting", "<>", "<Game>")
        ResourceSetEnable("Waiting")
        expect_eq(ResourceSetEnabled("Waiting"), false, "<Game> does not exist yet")
    )"));
    // Enabling a set whose source location is missing leaves it pending rather than failing. The
    // assembly makes <Game> and then enables the pending set.
    ASSERT_TRUE(ResourcePatchSet::IsPending(ResourcePatchSet::Find(Symbol("Waiting")).Get()));
    AddDirectory(game);
    Assemble();
    EXPECT_TRUE(ResourcePatchSet::Find(Symbol("Waiting"))->IsEnabled());
}

TEST_F(Framer, BuildsItsOwnScriptStateWhenThereIsNone) {
    const std::string game = MakeFolder("Game");
    WriteScript(game + "_resgame.lua", ConstantDescription("Game", 0));
    WriteText(game + "data.txt", "");
    // From here no Lua state exists, so the framer must make one to run the description and remove
    // it when done. The locations and sets it produced have to outlive that state, which the last
    // check confirms.
    ScriptManager::Shutdown();
    AddDirectory(game);
    Assemble();
    EXPECT_EQ(ScriptManager::GetLuaState(), nullptr) << "the state it made is gone again";
    EXPECT_EQ(HolderOf("data.txt"), Symbol("<Game>/"));
}

TEST_F(Framer, NeverRunsDescriptionsFromDataOnlyFolders) {
    const std::string description =
        "ranFrom = ranFrom or {}\nranFrom[#ranFrom + 1] = _currentDirectory\n" + ConstantDescription("Planted", 50);
    const std::string user = MakeFolder("User");
    const std::string temp = MakeFolder("TempSpace");
    const std::string download = MakeFolder("Download");
    const std::string game = MakeFolder("Game");
    for (const std::string& folder : {user, temp, download, game})
        WriteScript(folder + "_res_planted.lua", description);

    // The user and temporary roots mark their folders; a download marks its own.
    Ptr<ResourceConcreteLocation> userFolder, tempFolder, downloadFolder;
    // The mark is kept on a location while AddDirectory below is given just a path, so the
    // locations are made and marked before anything is assembled.
    ResourceConcreteLocation_Directory::Create(userFolder, Symbol("<User>/"), String(user.c_str()), false);
    ResourceConcreteLocation_Directory::Create(tempFolder, Symbol("<Temp>/"), String(temp.c_str()), false);
    ResourceConcreteLocation_Directory::Create(downloadFolder, Symbol("<Download>/"), String(download.c_str()), false);
    ASSERT_TRUE(userFolder && tempFolder && downloadFolder);
    SetUpUserRoot(userFolder);
    SetUpTempRoot(tempFolder);
    downloadFolder->SetDataOnly(true);

    AddDirectory(user);
    AddDirectory(temp);
    // This injection also assembles the two folders already waiting, so one call covers all three.
    // It still returns true, as having no description to run isn't a failure.
    EXPECT_TRUE(ScriptTest::RunLua(ContentTest::Fill(R"(
        expect_eq(ResourceLocationInjectIntoResourceSystem("$DOWNLOAD"), true)
        expect_eq(ranFrom, nil, "no description ran")
        expect_eq(ResourceSetExists("Planted"), false)
    )", {{"DOWNLOAD", download}})));
    // Marked folders don't even get a mount, though each holds a "_res*" file, which is enough for
    // one in an unmarked folder.
    EXPECT_EQ(ResourceFramer::Get()->GetMountCounter(), 0);
    EXPECT_EQ(ResourceFramer::Get()->GetConfigurations().GetSize(), 0);

    // The same file in the game's folder runs.
    AddDirectory(game);
    Assemble();
    // A single entry also shows that the refused folders weren't run by this second assembly.
    EXPECT_TRUE(ScriptTest::RunLua(ContentTest::Fill(R"(
        expect_eq(#ranFrom, 1)
        expect_eq(ranFrom[1], "$GAME")
    )", {{"GAME", ContentTest::Lower(game)}})));
}

// A folder of data (downloaded content) is found by name above the game's
// sets and below the user's folder, once however often it is given, and its
// description files never run.
TEST_F(Framer, MountsDataFoldersBetweenTheGameAndTheUser) {
    const std::string game = MakeFolder("Game");
    const std::string user = MakeFolder("User");
    const std::string download = MakeFolder("Download");
    WriteScript(game + "_resgame.lua", ConstantDescription("Game", 0));
    // shared.txt lies in all three folders, game_and_download.txt in two and only_download.txt in
    // one, so each step of the order user, download, game is tested by a name.
    for (const char* name : {"shared.txt", "game_and_download.txt"})
        WriteText(game + name, "game");
    for (const char* name : {"shared.txt", "game_and_download.txt", "only_download.txt"})
        WriteText(download + name, "download");
    WriteText(user + "shared.txt", "user");
    WriteScript(download + "_resplanted.lua", "plantedRan = true\n" + ConstantDescription("Planted", 50));
    Ptr<ResourceConcreteLocation> userFolder, downloadFolder;
    ResourceConcreteLocation_Directory::Create(userFolder, Symbol("<User>/"), String(user.c_str()), false);
    ResourceConcreteLocation_Directory::Create(downloadFolder, Symbol("<Download>/"), String(download.c_str()), false);
    ASSERT_TRUE(userFolder && downloadFolder);
    SetUpUserRoot(userFolder);
    downloadFolder->SetDataOnly(true);

    AddDirectory(game);
    const Ptr<ResourceDirectory> data = Directory(download);
    ASSERT_TRUE(data);
    // Unlike AddDirectory, this asks for the folder's files without its descriptions. The folder
    // still waits along with the game's, hence a count of 2.
    ResourceFramer::Get()->AddDataDirectory(data);
    EXPECT_EQ(ResourceFramer::Get()->GetPendingDirectoryCount(), 2u);
    EXPECT_TRUE(Assemble());
    EXPECT_EQ(ResourceFramer::Get()->GetPendingDirectoryCount(), 0u);

    // The framer mounts the folder under a name of its own, so the test learns that name from a
    // file found nowhere else and merely rules out the existing <Download>/ location.
    const Symbol mounted = HolderOf("only_download.txt");
    EXPECT_NE(mounted, Symbol());
    EXPECT_NE(mounted, Symbol("<Download>/"));
    EXPECT_EQ(HolderOf("game_and_download.txt"), mounted);
    EXPECT_EQ(HolderOf("shared.txt"), Symbol("<User>/"));
    const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(mounted);
    ASSERT_TRUE(location);
    // The new location needs the data-only mark as well, since the test set it on <Download>/, a
    // different location.
    EXPECT_TRUE(location->IsDataOnly());
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        expect_eq(plantedRan, nil, "no description ran")
        expect_eq(ResourceSetExists("Planted"), false)
    )"));

    // Given again, it is not mounted twice.
    const int32_t mounts = ResourceFramer::Get()->GetMountCounter();
    ResourceFramer::Get()->AddDataDirectory(data);
    EXPECT_TRUE(Assemble());
    EXPECT_EQ(ResourceFramer::Get()->GetMountCounter(), mounts);
}

// The registry script alone, driven from Lua as description files drive it.
class RegistryScript : public ResourceLayoutFixture {
protected:
    // Loads the registry script into the state, then sets the globals that tell a description
    // which folder and file it is. rawset writes to the global table directly, past any metamethod
    // it may have.
    void SetUp() override {
        ResourceLayoutFixture::SetUp();
        mFolder = MakeFolder("Descriptions");
        ScriptManager::ExecuteText(String(ResourceFramer::GetRegistryScript()));
        ASSERT_TRUE(ScriptTest::RunLua(ContentTest::Fill(R"(
            rawset(_G, "_currentDirectory", "$FOLDER")
            rawset(_G, "_currentFile", "_restest.lua")
            rawset(_G, "_registerCollections", true)
        )", {{"FOLDER", mFolder}})));
    }

    std::string mFolder;
};

TEST_F(RegistryScript, DuplicateNamesKeepTheHigherDescriptionPriorityElseTheFirst) {
    EXPECT_TRUE(ContentTest::RunCaseFile("registry/duplicates.lua"));
}

TEST_F(RegistryScript, EnableModesGiveTheSetsTheirFlagsAndOnlyConstantMainSetsAreEnabled) {
    EXPECT_TRUE(ContentTest::RunCaseFile("registry/enable_modes.lua"));
}

TEST_F(RegistryScript, IncludeExcludeAndBaseRulesDecideWhetherTheFolderIsMounted) {
    // The name matches "_dev/", the default exclude rule seen in the first test.
    const std::string dev = MakeFolder("Descriptions/_dev");
    EXPECT_TRUE(ContentTest::RunCaseFile("registry/folder_rules.lua", {{"FOLDER", mFolder}, {"DEV", dev}}));
}

TEST_F(RegistryScript, DevDescriptionFollowsItsBase) {
    EXPECT_TRUE(ContentTest::RunCaseFile("registry/dev_description.lua", {{"FOLDER", mFolder}}));
}

TEST_F(RegistryScript, ArchivesAreMountedFromTheLocationThatHoldsThem) {
    const std::string holder = MakeFolder("Holder");
    ArchiveTest::ArchiveWriter writer(4);
    ASSERT_TRUE(writer.Add("inside.txt", {'i', 'n'}));
    ScriptTest::MountedScriptFolder::WriteFileAt(holder + "data_mem.qbarch", ArchiveTest::WrapInContainer(writer.Build()));
    Ptr<ResourceConcreteLocation> folder;
    ResourceConcreteLocation_Directory::Create(folder, Symbol("<Holder>/"), String(holder.c_str()), false);
    // The set below names the archive without its folder, so the holder has to be attached to the
    // master location for the archive to be found.
    ASSERT_TRUE(folder && GetMasterLocation()->AddChild(Symbol("holder"), 0, folder.Get()));

    // An empty localDir names no folder to mount, so the archive is the only source of inside.txt.
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        local set = CreateResourceLocationConfiguration("Packed")
        set.localDir = ""
        set.enableMode = "constant"
        set.logicalDestination = "<>"
        set.priority = 10
        set.gameDataArchives = { "data_mem.qbarch" }
        RegisterResourceLocationConfiguration(set)
        AssembleResources()
    )"));
    // The archive's location is named after its holder with the file name and a slash added:
    // <Holder>/ and data_mem.qbarch give <Holder>/data_mem.qbarch/.
    EXPECT_EQ(HolderOf("inside.txt"), Symbol("<Holder>/data_mem.qbarch/"));
    const Ptr<ResourceConcreteLocation> archive = ResourceConcreteLocation::Find(Symbol("<Holder>/data_mem.qbarch/"));
    ASSERT_TRUE(archive);
    // "_mem" in the name: cached in memory from the start.
    EXPECT_EQ(static_cast<ResourceLocation_QBArchive*>(archive.Get())->GetCacheMode(),
              ResourceLocation_QBArchive::kCacheModeMemory);
}

} // namespace FramerTest
