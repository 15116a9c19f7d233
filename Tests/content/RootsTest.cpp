// The user and temporary roots over the user's folders: where they sit in
// the tree, what they override, that they never supply code, the sweep of
// stale temporary files, the folders themselves and the default location.

#include "ContentServiceFakes.h"
#include "../handles/HandleTestSupport.h"
#include "../script/ScriptTestSupport.h"
#include "../support/ConsoleCapture.h"
#include "../support/ScopedEnvironment.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/content/ResourceRoots.h"
#include "GameEngine/properties/PropertySet.h"
#include "Platform/win32/UserFolders.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace RootsTest {

using namespace HandleTest;

// Works on real folders on disk. The base fixture mounts a content folder into "<>" through an
// enabled patch set and makes unmounted locations for the user and temporary folders; the tests
// then call the set-up functions themselves and look at the tree, the files or the loaded objects.
// Files go through helpers that refresh the directories, so files written after a location was
// made are seen too. A derived fixture leaves the folder locations out and lets the engine make
// them below a temporary home. A separate script fixture puts scripts of the same name in both
// folders to see which one runs.
const Symbol kUserFolderName("<User>/");
const Symbol kTempFolderName("<Temp>/");
const Symbol kContentFolderName("<Content>/");

// One child of a logical location as a plain value. The defaulted comparison lets whole vectors be
// compared in one check, with location, mount name and priority all taking part.
struct RootMount {
    Symbol mLocation;
    Symbol mMountName;
    int32_t mPriority;
    bool operator==(const RootMount&) const = default;
};

// GetChildren fills three parallel arrays, so one index describes one child in all of them. The
// order is kept as returned, which makes comparisons with an expected list sensitive to order.
std::vector<RootMount> MountsIn(ResourceLogicalLocation* location) {
    DCArray<Symbol> names, mountNames;
    DCArray<int> priorities;
    location->GetChildren(names, mountNames, priorities);
    std::vector<RootMount> mounts;
    for (int32_t i = 0; i < names.GetSize(); ++i)
        mounts.push_back({names[i], mountNames[i], priorities[i]});
    return mounts;
}

// The stream is closed before the refresh, so that the file is complete when the directories are
// read again. The fixture's locations already exist when a test writes its files, hence the
// refresh here.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    ResourceDirectory::RefreshAll();
}

// The value tells the copies of one document name apart: a test that writes different values to
// two folders can see from the loaded object which file was read.
void WriteDocAt(const std::string& path, int32_t value) {
    Doc doc;
    doc.mValue = value;
    WriteBytes(path, WriteObject(doc));
}

// A content folder mounted into "<>" by a patch set, as the framer mounts
// resource sets, and a user and a temporary folder not mounted yet.
class Roots : public testing::Test {
protected:
    // Made afresh in SetUp and deleted in TearDown, so no recorded set carries over from one test
    // to the next.
    static inline PropertySet* sPreferences = nullptr;
    ContentTest::GivenPreferences mPreferences;

    // The handle services and the preferences have to stand before BuildTree, because enabling a
    // patch set records it in the preferences. The folders come before the tree as well, since the
    // locations are made over their paths.
    void SetUp() override {
        Thread::Initialize();
        DocType();
        ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        sPreferences = new PropertySet();
        mPreferences.mpPreferences = sPreferences;
        Service<PatchSetPreferencesService>::Install(mPreferences);
        mContent = mContentTemp.Create("roots_content");
        mUser = mUserTemp.Create("roots_user");
        mTempSpace = mTempTemp.Create("roots_temp");
        ASSERT_FALSE(mContent.empty() || mUser.empty() || mTempSpace.empty());
        BuildTree();
    }

    // Handle records are counted first, while the registry still exists, so a handle that outlives
    // its test is reported here. The preferences service is removed before the property set behind
    // it is deleted.
    void TearDown() override {
        EXPECT_EQ(DropUnreferencedRecords(), 0u) << "a test left a handle behind";
        Shutdown();
        Service<PatchSetPreferencesService>::Remove(mPreferences);
        delete sPreferences;
        sPreferences = nullptr;
        HandleObjectInfoRegistry::DestroyNullRecord();
        HandleObjectInfoRegistry::Shutdown();
        RemoveHandleServices();
    }

    // The engine's start-up order: "<>", the content's set, then the roots.
    void BuildTree() {
        CreateMasterLocation();
        ResourceConcreteLocation_Directory::Create(mpContentLocation, kContentFolderName,
                                                   String(mContent.c_str()), false);
        ASSERT_TRUE(mpContentLocation);
        // BuildTree is called from SetUp and not from a constructor, so the override of a derived
        // fixture decides. If it answers false, both pointers stay null and SetUpRoots must not be
        // used.
        if (MakesFolderLocations()) {
            ResourceConcreteLocation_Directory::Create(mpUserLocation, kUserFolderName, String(mUser.c_str()),
                                                       false);
            ResourceConcreteLocation_Directory::Create(mpTempLocation, kTempFolderName,
                                                       String(mTempSpace.c_str()), false);
            ASSERT_TRUE(mpUserLocation && mpTempLocation);
        }
        // The fixture keeps no pointer to the set; Shutdown ends it through DestroyAll. The name
        // and the priority of 100 come back as the mount name and priority of the content folder
        // under "<>".
        ResourcePatchSet* const content = new ResourcePatchSet();
        content->SetName(Symbol("content"));
        content->SetPriority(100);
        content->AddPair(kContentFolderName, Symbol("<>"));
        ASSERT_TRUE(content->Enable(false, false));
    }

    // "<User>/" and "<Temp>/" over the fixture's folders.
    virtual bool MakesFolderLocations() const { return true; }

    // Kept out of SetUp so that a test can write its files first, set up the user root alone, or
    // do it again after a restart.
    void SetUpRoots() {
        SetUpUserRoot(mpUserLocation);
        SetUpTempRoot(mpTempLocation);
    }

    // Engine shutdown: the patch sets, then every location.
    void Shutdown() {
        ResourcePatchSet::DestroyAll();
        // The fixture's own references are dropped before the locations are reset, so that it does
        // not hold on to a location of the old tree.
        mpContentLocation = mpUserLocation = mpTempLocation = nullptr;
        ResetLocations();
    }

    TempFolder mContentTemp, mUserTemp, mTempTemp;
    // An empty path means that the folder could not be made. File names are appended directly, so
    // the paths have to end with a separator.
    std::string mContent, mUser, mTempSpace;
    Ptr<ResourceConcreteLocation> mpContentLocation, mpUserLocation, mpTempLocation;
};

// Checks the lookup and the loaded object. same.tdoc holds 1 in the content and 2 in the user
// folder, so reading 2 shows that the user's copy won. content_only.tdoc, with 3, shows that a
// name missing from the user folder is still found in the content.
TEST_F(Roots, TheUserFolderOverridesContentForData) {
    WriteDocAt(mContent + "same.tdoc", 1);
    WriteDocAt(mUser + "same.tdoc", 2);
    WriteDocAt(mContent + "content_only.tdoc", 3);
    SetUpRoots();

    struct Case {
        const char* name;
        ResourceConcreteLocation* holder;
        int32_t value;
    };
    const Case cases[] = {
        {"same.tdoc", mpUserLocation.Get(), 2},
        {"content_only.tdoc", mpContentLocation.Get(), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<ResourceConcreteLocation> found;
        FindResourceLocation(found, Symbol(c.name));
        EXPECT_EQ(found.Get(), c.holder);
        // The handle lives for one pass of the loop, so it is gone before TearDown counts the
        // records still in use.
        Handle<Doc> handle(Symbol(c.name));
        ASSERT_NE(handle.Get(), nullptr);
        EXPECT_EQ(handle->mValue, c.value);
    }
}

// The names differ by a slash: "<User>" is the logical root, while "<User>/" is the concrete
// location over the folder, mounted below that root. The same holds for "<Temp>" and "<Temp>/".
TEST_F(Roots, RootsAreLogicalLocationsApartFromTheirFolders) {
    WriteDocAt(mTempSpace + "scratch.tdoc", 4);
    SetUpRoots();

    const Ptr<ResourceLogicalLocation> userRoot = FindLogicalLocation(Symbol("<User>"));
    const Ptr<ResourceLogicalLocation> tempRoot = FindLogicalLocation(Symbol("<Temp>"));
    ASSERT_TRUE(userRoot && tempRoot);
    EXPECT_EQ(userRoot->AsConcrete(), nullptr);
    EXPECT_EQ(tempRoot->AsConcrete(), nullptr);
    EXPECT_EQ(ResourceConcreteLocation::Find(kUserFolderName).Get(), mpUserLocation.Get());
    // The cast brings both pointers to one type. They must differ, or the root would be the
    // folder's location itself instead of a parent of it.
    EXPECT_NE(static_cast<ResourceLogicalLocation*>(mpUserLocation.Get()), userRoot.Get());

    // The order of the list is part of the check: the user root has to come before the content,
    // which carries the name and priority of its patch set.
    EXPECT_EQ(MountsIn(GetMasterLocation().Get()),
              (std::vector<RootMount>{{Symbol("<User>"), Symbol("User"), kUserRootPriority},
                                      {kContentFolderName, Symbol("content"), 100}}))
        << "\"<User>\" above the content; \"<Temp>\" not under \"<>\"";
    EXPECT_EQ(MountsIn(userRoot.Get()), (std::vector<RootMount>{{kUserFolderName, Symbol("User Data"), 0}}));
    EXPECT_EQ(MountsIn(tempRoot.Get()), (std::vector<RootMount>{{kTempFolderName, Symbol("Temp Space"), 0}}));

    Ptr<ResourceConcreteLocation> found;
    FindResourceLocation(found, Symbol("scratch.tdoc"));
    EXPECT_EQ(found.Get(), nullptr) << "the temporary space is reached only by name";
    // The lookup from "<>" left found empty, so a hit here comes from asking the temporary root
    // itself.
    tempRoot->LocateResource(found, Symbol("scratch.tdoc"));
    EXPECT_EQ(found.Get(), mpTempLocation.Get());

    EXPECT_TRUE(mpUserLocation->IsDataOnly());
    EXPECT_TRUE(mpTempLocation->IsDataOnly());
    EXPECT_FALSE(mpContentLocation->IsDataOnly());

    // Setting up the roots also enables a patch set for each of them, recorded with priority 0
    // beside the content's 100. These names are the mount names seen under the two roots above.
    Map<Symbol, int32_t> active;
    sPreferences->GetKeyValue(Symbol("Resource Active Sets"), active, 1);
    EXPECT_EQ(active, (Map<Symbol, int32_t>{{Symbol("content"), 100}, {Symbol("User Data"), 0},
                                            {Symbol("Temp Space"), 0}}));
}

// Goes through shutdown and start-up in one process. The sets and the logical roots have to be
// gone in between, and the second build must give the same tree as the first, with the user's file
// found again.
TEST_F(Roots, ARestartBuildsTheRootsAgain) {
    WriteDocAt(mUser + "kept.tdoc", 5);
    SetUpRoots();
    // Shutdown ends the sets and the locations but not the property set, so the second build runs
    // with the same preferences object as the first.
    Shutdown();
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("User Data")).Get(), nullptr);
    EXPECT_EQ(FindLogicalLocation(Symbol("<User>")).Get(), nullptr);

    BuildTree();
    SetUpRoots();
    for (const char* name : {"User Data", "Temp Space"}) {
        SCOPED_TRACE(name);
        const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(Symbol(name));
        ASSERT_TRUE(set);
        EXPECT_TRUE(set->IsEnabled());
    }
    std::set<Symbol> names;
    ResourcePatchSet::GetAllNames(names);
    // The three are "content", "User Data" and "Temp Space". Under "<>" there must be two mounts,
    // the user root and the content; a root mounted a second time would raise that number.
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(MountsIn(GetMasterLocation().Get()).size(), 2u);
    Ptr<ResourceConcreteLocation> found;
    FindResourceLocation(found, Symbol("kept.tdoc"));
    EXPECT_EQ(found.Get(), mpUserLocation.Get());
}

// A leftover is named as a target, a dot, a decimal serial of at most ten digits and a lower-case
// ".tmp". The target may itself contain dots, as in "a.b.17.tmp", and 4294967295, the largest
// 32-bit value, still counts. The other names each miss one part of that form and must survive.
TEST_F(Roots, SettingUpTheUserRootSweepsOnlyStaleTemporaryFiles) {
    struct Case {
        const char* name;
        bool stale;
    };
    const Case cases[] = {
        {"prefs.prop.0.tmp", true},
        {"slot 1.bundle.4294967295.tmp", true},
        {"a.b.17.tmp", true},
        {"notes.tmp", false},           // no serial
        {".5.tmp", false},              // no target
        {"x..tmp", false},              // empty serial
        {"x.12a.tmp", false},           // not a number
        {"x.12345678901.tmp", false},   // more digits than a 32-bit serial
        {"x.12.TMP", false},            // the engine writes ".tmp"
        {"x.12.tmp.bak", false},
        {"x12.tmp", false},             // no dot before the serial
        {"save.prop", false},
    };
    for (const Case& c : cases)
        WriteBytes(mUser + c.name, {'x'});
    // The files are written first because setting up the root is what runs the sweep.
    SetUpUserRoot(mpUserLocation);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::filesystem::exists(mUser + c.name), !c.stale);
        // The location has to agree with the disk: a file that was swept must no longer be listed,
        // and one that was kept must still be found.
        EXPECT_EQ(mpUserLocation->HasResource(Symbol(c.name)), !c.stale);
    }
    EXPECT_EQ(DeleteStaleTemporaryResources(*mpUserLocation, "the user's folder"), 0u) << "nothing is left to sweep";
}

// However many leftovers there are, the sweep reports them in one line that
// names the first few and counts the rest.
TEST_F(Roots, ASweepReportsWhatWentInOneShortLine) {
    // Eleven leftovers with eight named leave three to count, so the line has to contain " and 3
    // more".
    constexpr int kLeftovers = 11;
    // Repeats the limit used by the sweep's report, so the two have to be changed together.
    constexpr int kNamed = 8;
    for (int serial = 0; serial < kLeftovers; ++serial)
        WriteBytes(mUser + "slot.bundle." + std::to_string(serial) + ".tmp", {'x'});
    // The finished file beside its leftovers; it has no serial and no ".tmp", and must still exist
    // after the sweep.
    WriteBytes(mUser + "slot.bundle", {'x'});
    // Capturing begins after the files are written, so the single expected line is the one from
    // the sweep.
    ConsoleCapture console;
    EXPECT_EQ(DeleteStaleTemporaryResources(*mpUserLocation, "the test folder"), uint32_t(kLeftovers));
    ASSERT_EQ(console.Lines().size(), 1u) << console.Text();
    const std::string& line = console.Lines()[0].mText;
    EXPECT_EQ(line.rfind("Removed what interrupted writes left in the test folder: ", 0), 0u) << line;
    int named = 0;
    // Counts how many names appear, whichever they are, since the test does not depend on the
    // order of the sweep. The ".tmp" after the serial keeps 1 from matching inside
    // "slot.bundle.10.tmp".
    for (int serial = 0; serial < kLeftovers; ++serial)
        named += line.find("slot.bundle." + std::to_string(serial) + ".tmp") != std::string::npos;
    EXPECT_EQ(named, kNamed) << line;
    EXPECT_NE(line.find(" and " + std::to_string(kLeftovers - kNamed) + " more"), std::string::npos) << line;
    EXPECT_TRUE(std::filesystem::exists(mUser + "slot.bundle"));

    console.Clear();
    EXPECT_EQ(DeleteStaleTemporaryResources(*mpUserLocation, "the test folder"), 0u);
    EXPECT_TRUE(console.Lines().empty()) << "a sweep that removes nothing says nothing: " << console.Text();
}

// The reference count is the same before and after the call, so being the default does not add to
// it. The default is set back to null while the fixture still holds the location.
TEST_F(Roots, TheDefaultLocationIsKeptWithoutAReference) {
    EXPECT_EQ(GetDefaultLocation().Get(), nullptr);
    const int32_t references = mpContentLocation->GetConcreteRefCount();
    SetDefaultLocation(mpContentLocation);
    EXPECT_EQ(mpContentLocation->GetConcreteRefCount(), references);
    EXPECT_EQ(GetDefaultLocation().Get(), mpContentLocation.Get());
    SetDefaultLocation(nullptr);
    EXPECT_EQ(GetDefaultLocation().Get(), nullptr);
}

// The folders over the XDG variables, in a temporary home.
class UserFolders : public Roots {
protected:
    // The base set-up makes no user or temporary location here, so nothing has been made below the
    // new home when a test starts. The test with refused names relies on that.
    void SetUp() override {
        Roots::SetUp();
        mHome = mHomeTemp.Create("roots_home");
        ASSERT_FALSE(mHome.empty());
        mEnvironment.Set("HOME", mHome.c_str());
        mEnvironment.Set("XDG_DATA_HOME", (mHome + "data").c_str());
        mEnvironment.Set("XDG_CACHE_HOME", (mHome + "cache").c_str());
    }
    // The locations are shut down before the home folder that may lie under them is removed.
    void TearDown() override {
        Roots::TearDown();
        mHomeTemp.Remove();
    }
    // The folder locations are what these tests make.
    bool MakesFolderLocations() const override { return false; }

    TempFolder mHomeTemp;
    std::string mHome;
    ScopedEnvironment mEnvironment;
};

// Variables that are set are followed; unset, empty or relative ones give way to .local/share and
// .cache below HOME. The temporary and disk cache folders both lie under the cache folder, the
// user's data under the data folder.
TEST_F(UserFolders, FoldersFollowTheXdgVariablesAndAreMadeOnDemand) {
    struct Case {
        const char* what;
        const char* dataHome;    // null: unset; a leading "/" stands for the home folder
        const char* cacheHome;
        std::string userFolder;  // below the home
        std::string tempFolder;
        std::string cacheFolder;
    };
    const Case cases[] = {
        {"set", "/data", "/cache", "data/Quobrine Games/Demo/", "cache/Quobrine Games/Demo/Temp/",
         "cache/Quobrine Games/Demo/DiskCache/"},
        {"unset", nullptr, nullptr, ".local/share/Quobrine Games/Demo/", ".cache/Quobrine Games/Demo/Temp/",
         ".cache/Quobrine Games/Demo/DiskCache/"},
        {"empty or relative", "", "relative/cache", ".local/share/Quobrine Games/Demo/",
         ".cache/Quobrine Games/Demo/Temp/", ".cache/Quobrine Games/Demo/DiskCache/"},
    };
    // Turns "/data" into the home path followed by "data", dropping the slash because the home
    // path already ends with one. Null gives no value, which unsets the variable; an empty string
    // is passed on as an empty string.
    const auto value = [&](const char* text) -> std::optional<std::string> {
        if (!text)
            return std::nullopt;
        return text[0] == '/' ? mHome + (text + 1) : std::string(text);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what earlier cases made, so that the is_directory checks below show folders made
        // by the calls of this case.
        for (const char* folder : {"data", "cache", ".local", ".cache"})
            std::filesystem::remove_all(mHome + folder);
        ScopedEnvironment environment;
        // Both values are kept in named variables because Set is given pointers into them.
        const std::optional<std::string> dataHome = value(c.dataHome);
        const std::optional<std::string> cacheHome = value(c.cacheHome);
        environment.Set("XDG_DATA_HOME", dataHome ? dataHome->c_str() : nullptr);
        environment.Set("XDG_CACHE_HOME", cacheHome ? cacheHome->c_str() : nullptr);

        EXPECT_EQ(Win32::GetUserDataFolder(Win32::kMakerFolderName, "Demo"), mHome + c.userFolder);
        EXPECT_EQ(Win32::GetUserTempFolder(Win32::kMakerFolderName, "Demo"), mHome + c.tempFolder);
        EXPECT_EQ(Win32::GetUserDiskCacheFolder(Win32::kMakerFolderName, "Demo"), mHome + c.cacheFolder);
        for (const std::string* folder : {&c.userFolder, &c.tempFolder, &c.cacheFolder}) {
            EXPECT_TRUE(std::filesystem::is_directory(mHome + *folder)) << *folder;
            const auto permissions = std::filesystem::status(mHome + *folder).permissions();
            // Masks the bits for other users, none of which may be set: a mode of 0700 or 0750
            // passes, 0755 does not.
            EXPECT_EQ(permissions & std::filesystem::perms::others_all, std::filesystem::perms::none) << *folder;
        }
    }
}

// The game name becomes a folder name, so an empty name, "..", separators, a colon and a control
// character are refused by both functions. A name with a space is accepted. The three locations
// must then be registered under their names, be data only and lie over the expected folders.
TEST_F(UserFolders, TheUserSpaceIsMadeOnlyForAPlainGameName) {
    for (const char* bad : {"", "..", "../Escaped", "a/b", "a\\b", "c:", "tab\tname"}) {
        SCOPED_TRACE(bad);
        const UserSpaceLocations locations = CreateUserSpaceLocations(String(bad));
        EXPECT_FALSE(locations.mpUser || locations.mpTemp || locations.mpDiskCache);
        EXPECT_FALSE(SetUpUserSpace(String(bad)));
    }
    // These are the folders the XDG variables point to, so their absence shows that the names were
    // refused before anything was created.
    EXPECT_FALSE(std::filesystem::exists(mHome + "data")) << "no folder was made for a refused name";
    EXPECT_FALSE(std::filesystem::exists(mHome + "cache"));

    const UserSpaceLocations locations = CreateUserSpaceLocations(String("Demo Game"));
    struct Expected {
        // Refers to a pointer inside locations, which is declared before the array and outlives
        // it.
        const Ptr<ResourceConcreteLocation>& location;
        const char* name;
        std::string folder;
    };
    const Expected expected[] = {
        {locations.mpUser, "<User>/", mHome + "data/Quobrine Games/Demo Game/"},
        {locations.mpTemp, "<Temp>/", mHome + "cache/Quobrine Games/Demo Game/Temp/"},
        {locations.mpDiskCache, "<DiskCache>/", mHome + "cache/Quobrine Games/Demo Game/DiskCache/"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(e.location);
        EXPECT_EQ(e.location.Get(), ResourceConcreteLocation::Find(Symbol(e.name)).Get());
        EXPECT_TRUE(e.location->IsDataOnly());
        WriteBytes(e.folder + "probe.bin", {1});
        EXPECT_TRUE(e.location->HasResource(Symbol("probe.bin"))) << "the location is over " << e.folder;
    }
}

// The fixture's location pointers stay null here, so the location that holds the file is
// recognised by its name and not by its address.
TEST_F(UserFolders, StartUpMountsTheUserSpace) {
    ASSERT_TRUE(SetUpUserSpace(String("Demo")));
    WriteDocAt(mHome + "data/Quobrine Games/Demo/saved.tdoc", 6);
    Ptr<ResourceConcreteLocation> found;
    FindResourceLocation(found, Symbol("saved.tdoc"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetName(), kUserFolderName);
    ASSERT_TRUE(FindLogicalLocation(Symbol("<Temp>")));
    EXPECT_EQ(MountsIn(FindLogicalLocation(Symbol("<Temp>")).Get()).size(), 1u);
}

// Scripts: the content's folder under "<>" and the user root above it.
class DataOnlyScripts : public ScriptTest::ScriptFixture {
protected:
    // The content is mounted first and the user root set up above it. The local pointer ends with
    // this method, yet the tests still find the location, which the mounted tree keeps.
    void SetUp() override {
        ScriptFixture::SetUp();
        const std::string& content = mContentTemp.Create("scripts_content");
        mUser = mUserTemp.Create("scripts_user");
        ASSERT_FALSE(content.empty() || mUser.empty());
        ASSERT_TRUE(mContent.Mount(content, "<Content>/", "content"));
        Ptr<ResourceConcreteLocation> user;
        ResourceConcreteLocation_Directory::Create(user, kUserFolderName, String(mUser.c_str()), false);
        ASSERT_TRUE(user);
        SetUpUserRoot(user);
    }
    // The patch sets go first, then the content's mount, and the script services of the base
    // fixture last.
    void TearDown() override {
        ResourcePatchSet::DestroyAll();
        mContent.Unmount();
        ScriptFixture::TearDown();
    }

    // Enciphers the source with the engine's own function, so that a script which does not run is
    // refused for where it lies and not for its form.
    void WriteUserScript(const std::string& name, const std::string& source) const {
        WriteBytes(mUser + name, ScriptManager::EncipherScript(source.data(), source.size()));
    }

    TempFolder mContentTemp, mUserTemp;
    std::string mUser;
    ScriptTest::MountedScriptFolder mContent;
};

// One name gives two answers: the data lookup finds the user's _boot.lua, while the script lookup
// passes over it and runs the content's. user_only.lua has no copy in the content, so running it
// fails instead of falling back to the user's file.
TEST_F(DataOnlyScripts, BareNamesFindOnlyTheContentsScripts) {
    mContent.WriteScript("_boot.lua", "boot_from = 'content'");
    WriteUserScript("_boot.lua", "boot_from = 'user'");
    WriteUserScript("user_only.lua", "user_only_ran = true");
    Ptr<ResourceConcreteLocation> holder;
    FindResourceLocation(holder, Symbol("_boot.lua"));
    ASSERT_EQ(holder->GetName(), kUserFolderName) << "as data, the user's file comes first";

    EXPECT_TRUE(ScriptManager::RunScriptFile(String("_boot.lua")));
    EXPECT_FALSE(ScriptManager::RunScriptFile(String("user_only.lua")));
    ScriptTest::InstallTestFunctions(L);
    // The scripts leave their mark in globals: boot_from tells whose copy ran, and user_only_ran
    // stays nil if its script did not.
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        expect_eq(boot_from, 'content', 'the own _boot.lua of the game ran')
        expect_eq(user_only_ran, nil, 'a script only the user folder holds is not found')
        local chunk, message = loadfile('user_only.lua')
        expect_eq(chunk, nil)
    )"));
}

// loadfile reports a refusal by returning nil and a message, while dofile raises an error and so
// needs pcall. The last argument of string.find makes it a plain text search. boot_from stays nil
// throughout, because the final loadfile compiles the content's script without running it.
TEST_F(DataOnlyScripts, AnAddressInAUserFolderIsRefusedWithAReason) {
    mContent.WriteScript("_boot.lua", "boot_from = 'content'");
    WriteUserScript("_boot.lua", "boot_from = 'user'");
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        local chunk, message = loadfile('logical:<User>/_boot.lua')
        expect_eq(chunk, nil, 'refused')
        assert(string.find(tostring(message), 'data only', 1, true), tostring(message))
        local ok = pcall(dofile, 'logical:<User>/_boot.lua')
        expect_eq(ok, false)
        expect_eq(boot_from, nil, 'nothing ran')
        assert(loadfile('logical:<Content>/_boot.lua'), 'the content folder named directly still loads')
    )"));
}

} // namespace RootsTest
