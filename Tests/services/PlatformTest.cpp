// The platform object: the base's defaults and "platform.prop", and this
// machine's platform with its folders, key store and machine identifier.

#include "../content/ResourceLayoutFixture.h"
#include "../properties/PropertyTestSupport.h"
#include "../support/ScopedEnvironment.h"
#include "../support/TempFolder.h"

#include "GameEngine/services/ApplicationServices.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/services/Platform_PC.h"
#include "GameEngine/services/QBPlatform.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "Platform/win32/KeyStore.h"
#include "Platform/win32/Shell.h"
#include "Platform/win32/System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace PlatformTest {

// The base with nothing overridden.
class BarePlatform : public QBPlatform {};

// A platform whose language a test chooses, and which keeps what it is told.
class LanguagePlatform : public QBPlatform {
public:
    int32_t GetSystemLanguage() override { return mLanguage; }
    bool IsPaused() override { return mbPaused; }
    // Counting the calls as well as keeping the handle tells a call with an empty handle apart
    // from no call at all.
    void OnPlatformPropertiesLoaded(const Handle<PropertySet>& properties) override {
        ++mLoadedCalls;
        mLoaded = properties;
    }
    // Tests change this between queries to see which language's text the platform-wide getters
    // choose.
    int32_t mLanguage = 0;
    bool mbPaused = false;
    int32_t mLoadedCalls = 0;
    HandleBase mLoaded;
};

// Calls the getter through a member pointer, which still dispatches to the override of the
// platform passed in. The text starts as "stale", so a getter that leaves its output untouched is
// not mistaken for one that answers with an empty text.
std::string Text(void (QBPlatform::*get)(String&), QBPlatform& platform) {
    String out("stale");
    (platform.*get)(out);
    return out.c_str();
}

// Runs first in this file: the platform-wide values before any load.
TEST(PlatformBase, StartsWithTheDocumentedValues) {
    // These values are static and are emptied by DestroyPlatform, which is why this test depends
    // on running before the ones that load or destroy a platform.
    EXPECT_STREQ(QBPlatform::GetSaveGameFileName().c_str(), "QBN");
    EXPECT_STREQ(QBPlatform::GetSaveGameIcon().c_str(), "icon.png");
    EXPECT_STREQ(QBPlatform::GetSaveGameTitle().c_str(), "Quobrine Games");
    EXPECT_TRUE(QBPlatform::GetSaveGameSubtitle().empty());
    // 64 * 1024 * 1024 is 67108864 bytes.
    EXPECT_EQ(QBPlatform::GetSaveGameSize(), 64 * 1024 * 1024);
    EXPECT_FALSE(QBPlatform::IsSignInRequired());
    EXPECT_TRUE(QBPlatform::GetResetTexture().IsEmpty());
}

TEST(PlatformBase, EveryOperationAnswersItsSafeDefault) {
    BarePlatform platform;
    // Each entry pairs a label with a check that returns true when the default holds. The loop
    // uses EXPECT, so one wrong default does not hide the others, and the label names it.
    const struct {
        const char* mWhat;
        std::function<bool()> mCheck;
    } cases[] = {
        {"not connected", [&] { return !platform.IsConnectedToInternet(); }},
        {"no update", [&] { return !platform.IsUpdateRequired(); }},
        {"storage available", [&] { return platform.IsUserStorageAvailable(); }},
        {"signed in", [&] { return platform.IsUserSignedIn(); }},
        {"not age-restricted", [&] { return !platform.IsAgeRestricted(); }},
        {"not paused", [&] { return !platform.IsPaused(); }},
        {"may run", [&] { return platform.CheckParentalControls(); }},
        {"from pack", [&] { return platform.IsRunningFromPack(); }},
        {"no debugger", [&] { return !platform.IsDebuggerAttached(); }},
        {"has joystick", [&] { return platform.HasJoystick(); }},
        {"no key down", [&] { return !platform.IsKeyDown(65); }},
        {"language 0", [&] { return platform.GetSystemLanguage() == 0; }},
        {"language name", [&] { return Text(&QBPlatform::GetSystemLanguageName, platform) == "english"; }},
        {"platform name", [&] { return Text(&QBPlatform::GetPlatformName, platform) == "PC"; }},
        {"machine id empty", [&] { return Text(&QBPlatform::GetMachineID, platform).empty(); }},
        {"region empty", [&] { return Text(&QBPlatform::GetRegion, platform).empty(); }},
        {"user id empty", [&] { return Text(&QBPlatform::GetUserID, platform).empty(); }},
        {"os empty", [&] { return Text(&QBPlatform::GetOSDescription, platform).empty(); }},
        {"global data refused", [&] { return !platform.SetGlobalData("Launcher", "Key", "value"); }},
        {"global int refused", [&] { return !platform.SetGlobalDataInt("Launcher", "Key", 1); }},
        {"global data absent", [&] {
             // The output is filled beforehand because a refusal must do two things: return false
             // and leave the caller's value alone. The statistic and disk-cache checks below work
             // the same way with 5 and 7.
             String out("kept");
             return !platform.GetGlobalData("Launcher", "Key", out) && out == "kept";
         }},
        {"no stat", [&] {
             int32_t value = 5;
             return !platform.GetStatInt("Stat", value) && value == 5;
         }},
        {"no disk-cache space, out untouched", [&] {
             uint64_t bytes = 7;
             return !platform.GetDiskCacheFreeSpace(bytes) && bytes == 7;
         }},
        {"no free disk space", [&] { return platform.GetFreeDiskSpace() == 0; }},
        {"no disk-cache change", [&] { return !platform.OnDiskCacheChanged(); }},
        {"no user record", [&] { return platform.GetActiveUser() == nullptr; }},
        {"no user location", [&] {
             // The base makes no location, so callers have to be ready for a pointer that is still
             // null after the call.
             Ptr<ResourceConcreteLocation> location;
             platform.CreateUserLocation(location, Symbol("<User>/"), "default");
             return !location;
         }},
        {"device info unchanged", [&] {
             // One processor and an empty name are what a fresh PlatformDeviceInfo holds, so this
             // shows that the base fills in nothing.
             PlatformDeviceInfo info;
             platform.GetDeviceInfo(info);
             return info.mProcessorCount == 1 && info.mDeviceName.empty();
         }},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.mCheck()) << c.mWhat;
}

TEST(PlatformBase, LanguageAndPlatformTables) {
    // The last entry is 11, "polish". An index past the end, such as 12, or below zero, such as
    // -1, falls back to "english".
    const struct {
        int32_t mIndex;
        const char* mName;
    } languages[] = {{0, "english"}, {1, "french"}, {6, "dutch"}, {7, "chinese"}, {11, "polish"}, {12, "english"}, {-1, "english"}};
    for (const auto& c : languages)
        EXPECT_STREQ(QBPlatform::GetLanguageName(c.mIndex), c.mName) << c.mIndex;

    const struct {
        int32_t mId;
        const char* mName;
        bool mBigEndian;
    } platforms[] = {{0, "None", false}, {2, "PC", false}, {3, "Wii", true}, {4, "Xbox", true}, {5, "PS3", true},
                     {10, "Linux", false}, {13, "WiiU", true}, {14, "Win10", false}, {15, "Unknown", false}};
    for (const auto& c : platforms) {
        EXPECT_STREQ(QBPlatform::GetPlatformName(c.mId), c.mName) << c.mId;
        EXPECT_EQ(QBPlatform::IsBigEndianPlatform(c.mId), c.mBigEndian) << c.mId;
        // The lookup from name back to id is checked just for ids below kPlatformIdCount, because
        // an id outside the table has a fallback name that does not belong to it.
        if (c.mId < QBPlatform::kPlatformIdCount) {
            EXPECT_EQ(QBPlatform::FindPlatformBySymbol(Symbol(c.mName)), c.mId) << c.mName;
        }
    }
    EXPECT_EQ(QBPlatform::FindPlatformBySymbol(Symbol("xbone")), 12);
    // An unknown name gives 0, the same id as "None", so a caller cannot tell the two apart by the
    // result.
    EXPECT_EQ(QBPlatform::FindPlatformBySymbol(Symbol("Dreamcast")), 0);
    EXPECT_EQ(QBPlatform::GetRunningPlatform(), 2);
}

TEST(PlatformBase, TheFirstPlatformStaysAndTheFrameTimerAsksIt) {
    InstallApplicationServices();
    QBPlatform::CreatePlatform();
    QBPlatform* const first = QBPlatform::Get();
    ASSERT_NE(dynamic_cast<Platform_PC*>(first), nullptr);
    // A second CreatePlatform keeps the platform that is already there, as the unchanged pointer
    // shows.
    QBPlatform::CreatePlatform();
    EXPECT_EQ(QBPlatform::Get(), first);

    LanguagePlatform* const paused = new LanguagePlatform();
    paused->mbPaused = true;
    // Unlike CreatePlatform, SetPlatform replaces the current platform, so the pointer in first
    // must not be used from here on.
    QBPlatform::SetPlatform(paused);
    FrameTimer::Reset();
    FrameTimer::UpdateWithElapsed(0.05f);
    // While the platform says it is paused, the frame time is 0 although 0.05 s were passed in.
    EXPECT_EQ(FrameTimer::GetFrameTime(), 0.0f);
    QBPlatform::DestroyPlatform();
    EXPECT_EQ(QBPlatform::Get(), nullptr);
    // With no platform there is nobody to report a pause, so the timer has to count the full 0.05
    // s and cope with the null platform.
    FrameTimer::UpdateWithElapsed(0.05f);
    EXPECT_FLOAT_EQ(FrameTimer::GetFrameTime(), 0.05f);
    FrameTimer::Reset();
    RemoveApplicationServices();
}

class PlatformProperties : public PropertyTest::PropertyFixture {
protected:
    void SetUp() override {
        PropertyFixture::SetUp();
        // The same object is reached in two ways: the engine uses it through QBPlatform, and the
        // tests change its language through mpPlatform. The member must not be used after
        // DestroyPlatform.
        mpPlatform = new LanguagePlatform();
        QBPlatform::SetPlatform(mpPlatform);
    }
    void TearDown() override {
        // A test may have destroyed the platform already, so this call also has to work when none
        // is set.
        QBPlatform::DestroyPlatform();
        PropertyFixture::TearDown();
    }
    LanguagePlatform* mpPlatform = nullptr;
};

TEST_F(PlatformProperties, PerLanguageTextsFallBackToEntryZeroAndMistypedValuesAreIgnored) {
    const Handle<PropertySet> parent = NewNamedSetHandle("platform_parent.prop");
    // The German title, index 3, is set on the parent alone. Finding it later shows that the
    // lookup follows parents before it falls back to entry 0.
    parent->SetKeyValue(SettingKeys::LanguageKey(SettingKeys::kSaveGameTitle, 3), String("Hauptspiel"));
    const Handle<PropertySet> platform = NewNamedSetHandle("platform.prop");
    ASSERT_TRUE(platform->AddParent(parent));
    platform->SetKeyValue(SettingKeys::kSaveGameTitle, String("Main Story"));
    // This key is spelled out by hand and shows the form of a per-language key: the base name, a
    // space and the language's name. No subtitle is set for entry 0.
    platform->SetKeyValue(Symbol("Save Game Subtitle german"), String("Kapitel"));
    platform->SetKeyValue(SettingKeys::kSaveGameDescription, String(""));
    // The size is given as text and the icon as a number. Neither has the type its setting needs,
    // so the default size and "icon.png" have to survive the load.
    platform->SetKeyValue(SettingKeys::kSaveGameSize, String("128 MiB"));
    platform->SetKeyValue(SettingKeys::kSaveGameIcon, int32_t(3));
    platform->SetKeyValue(SettingKeys::kSaveGameFile, String("STORY"));
    platform->SetKeyValue(SettingKeys::kRequireSignIn, true);

    QBPlatform::LoadPlatformProperties();

    EXPECT_EQ(mpPlatform->mLoadedCalls, 1);
    EXPECT_EQ(mpPlatform->mLoaded.GetObjectName(), Symbol("platform.prop"));
    EXPECT_EQ(QBPlatform::GetSaveGameSize(), QBPlatform::kDefaultSaveGameSize);
    EXPECT_STREQ(QBPlatform::GetSaveGameIcon().c_str(), "icon.png");
    EXPECT_STREQ(QBPlatform::GetSaveGameFileName().c_str(), "STORY");
    EXPECT_TRUE(QBPlatform::IsSignInRequired());
    EXPECT_TRUE(QBPlatform::GetResetTexture().IsEmpty());
    const struct {
        int32_t mLanguage;
        const char* mTitle;
        const char* mSubtitle;
    } cases[] = {
        {0, "Main Story", ""},
        {1, "Main Story", ""},          // no French key: entry 0
        {3, "Hauptspiel", "Kapitel"},   // the German title from the parent
        {12, "Main Story", ""},         // outside the table
    };
    // The properties were loaded once, before this loop. Changing the language alone changes the
    // answers, so the text is chosen when a getter is called and not when the file is loaded. For
    // example, language 3 finds "Kapitel", while language 1 finds neither its own subtitle nor an
    // entry 0 and gives an empty text.
    for (const auto& c : cases) {
        mpPlatform->mLanguage = c.mLanguage;
        EXPECT_STREQ(QBPlatform::GetSaveGameTitle().c_str(), c.mTitle) << c.mLanguage;
        EXPECT_STREQ(QBPlatform::GetSaveGameSubtitle().c_str(), c.mSubtitle) << c.mLanguage;
        EXPECT_STREQ(QBPlatform::GetSaveGameDescription().c_str(), "") << c.mLanguage;
    }

    // Shutdown empties the file name and every text.
    QBPlatform::DestroyPlatform();
    // The getters stay callable after shutdown, and they answer with empty texts instead of the
    // starting values.
    EXPECT_TRUE(QBPlatform::GetSaveGameFileName().empty());
    EXPECT_TRUE(QBPlatform::GetSaveGameTitle().empty());
}

TEST_F(PlatformProperties, AMissingFileStillReportsTheEmptyHandle) {
    QBPlatform::LoadPlatformProperties();
    EXPECT_EQ(mpPlatform->mLoadedCalls, 1);
    // No "platform.prop" was made for this test. The platform is still notified once, so an
    // override has to check that the handle is loaded before it uses the properties.
    EXPECT_FALSE(mpPlatform->mLoaded.IsLoaded());
    EXPECT_EQ(QBPlatform::GetSaveGameSize(), QBPlatform::kDefaultSaveGameSize);
}

// The user's folders and key store in temporary folders; the game folder
// is "<temp>/Games/Story/".
class PlatformPC : public ContentTest::ResourceLayoutFixture {
protected:
    void SetUp() override {
        ResourceLayoutFixture::SetUp();
        mData = MakeFolder("Data");
        mConfig = MakeFolder("Config");
        mCache = MakeFolder("Cache");
        mGame = MakeFolder("Games/Story");
        // The folders and the game folder are set before the platform is made, so it cannot pick
        // up the real user's paths.
        mEnvironment.Set("XDG_DATA_HOME", mData);
        mEnvironment.Set("XDG_CONFIG_HOME", mConfig);
        mEnvironment.Set("XDG_CACHE_HOME", mCache);
        EngineProcess::SetGameFolder(mGame.c_str());
        // The key store section is the running program's file name. Here that is the test program,
        // so the name is taken from the module path and not written out.
        mSection = Win32::PathFileName(Win32::ModulePath());
        // The platform is held here and not handed to QBPlatform::SetPlatform, so these tests call
        // it directly and the fixture decides when it goes.
        mpPlatform = std::make_unique<Platform_PC>();
    }
    void TearDown() override {
        mpPlatform.reset();   // its user location goes before the locations do
        EngineProcess::SetGameFolder("");
        ResourceLayoutFixture::TearDown();
    }
    // MakeFolder's paths end in a slash, so the parts can be joined directly: for "Story" the
    // result ends in "Data/Quobrine Games/Story/".
    std::string UserFolder(const char* name) const { return mData + "Quobrine Games/" + name + "/"; }

    std::unique_ptr<Platform_PC> mpPlatform;
    std::string mData, mConfig, mCache, mGame, mSection;
    ScopedEnvironment mEnvironment;
};

TEST_F(PlatformPC, UserDataFolderFollowsTheGameFolderOrASafeStoredName) {
    // A stored name replaces the game folder's own name only when it is a single plain folder
    // name, as "Chapter Two" is. A slash, a backslash, a colon, ".." or an empty text sends the
    // platform back to "Story".
    const struct {
        const char* mStored;   // null: no stored value
        const char* mFolder;
    } cases[] = {
        {nullptr, "Story"},
        {"Chapter Two", "Chapter Two"},
        {"..", "Story"},
        {"../escape", "Story"},
        {"a/b", "Story"},
        {"a\\b", "Story"},
        {"c:", "Story"},
        {"", "Story"},
    };
    Win32::KeyStore store = Win32::KeyStore::User();
    for (const auto& c : cases) {
        // The case without a stored value has to come first. The store is not cleared between
        // cases, so once a name is written there is no way back to that state here.
        if (c.mStored) {
            ASSERT_TRUE(store.Set(mSection, Platform_PC::kSaveGameFolderNameKey, c.mStored)) << c.mStored;
        }
        String path;
        // The user name passed in must not show up in the path, which is the same whoever is
        // named.
        mpPlatform->GetUserDataPath(path, String("ignored user"));
        EXPECT_EQ(std::string(path.c_str()), UserFolder(c.mFolder)) << (c.mStored ? c.mStored : "(none)");
    }
    // Nothing was made outside the maker's folder.
    EXPECT_FALSE(std::filesystem::exists(mRoot + "escape"));
}

TEST_F(PlatformPC, LocationsAreDataOnlyFoldersOfTheUser) {
    Ptr<ResourceConcreteLocation> user, temp, cache;
    mpPlatform->CreateUserLocation(user, Symbol("<User>/"), "default");
    mpPlatform->CreateTempLocation(temp, Symbol("<Temp>/"), "default");
    mpPlatform->CreateDiskCacheLocation(cache, Symbol("<DiskCache>/"), "default");
    // The pointers are dereferenced below, so the test stops here if any of them is null.
    ASSERT_TRUE(user && temp && cache);
    for (const Ptr<ResourceConcreteLocation>& location : {user, temp, cache})
        EXPECT_TRUE(location->IsDataOnly());
    EXPECT_TRUE(std::filesystem::is_directory(UserFolder("Story")));
    // Temporary files and the disk cache go below the cache folder, while the user's own data goes
    // below the data folder. Clearing the cache folder therefore leaves the user data in place.
    EXPECT_TRUE(std::filesystem::is_directory(mCache + "Quobrine Games/Story/Temp"));
    EXPECT_TRUE(std::filesystem::is_directory(mCache + "Quobrine Games/Story/DiskCache"));
    Ptr<ResourceConcreteLocation> again;
    // Asking again with a different third argument gives the very same object, so a caller cannot
    // use that argument to get a second user location.
    mpPlatform->CreateUserLocation(again, Symbol("<User>/"), "other");
    EXPECT_EQ(again.Get(), user.Get());
    uint64_t bytes = 0;
    EXPECT_TRUE(mpPlatform->GetDiskCacheFreeSpace(bytes));
    EXPECT_GT(bytes, 0u);
}

// A description file that registers one constant set mapped into "<>".
std::string Description(const char* name) {
    // The name is put between Lua quotes as it is, so it must not contain quotes or backslashes.
    return std::string("local set = CreateResourceLocationConfiguration(\"") + name + "\")\n" +
           "set.enableMode = \"constant\"\n"
           "set.logicalDestination = \"<>\"\n"
           "RegisterResourceLocationConfiguration(set)\n";
}

TEST_F(PlatformPC, ResourceDirectoriesComeFromTheGameFolderOnly) {
    const std::string deeper = MakeFolder("Games/Story/Chapters/One");
    WriteScript(mGame + "_resgame.lua", Description("Game"));
    WriteScript(deeper + "_resone.lua", Description("One"));
    // This folder lies outside the game folder and becomes the current directory. Its "Stray" set
    // would turn up if the walk started from the current directory instead of the game folder.
    const std::string work = MakeFolder("Work");
    WriteScript(work + "_resstray.lua", Description("Stray"));
    const std::filesystem::path previous = std::filesystem::current_path();
    // The current directory belongs to the whole process. It stays changed until Assemble has run,
    // so that both steps are checked, and is then restored.
    std::filesystem::current_path(work);

    mpPlatform->RegisterResourceDirectories();
    // Chapters is counted although it holds no description. Folders are queued as they are found,
    // and whether they have a description does not matter yet.
    EXPECT_EQ(ResourceFramer::Get()->GetPendingDirectoryCount(), 3u);   // Story, Chapters, One
    Assemble();
    std::filesystem::current_path(previous);

    std::vector<std::string> names;
    for (const ResourceFramer::ResourceLocationConfiguration& record : ResourceFramer::Get()->GetConfigurations())
        names.push_back(record.name.c_str());
    // The sort makes the comparison independent of the order in which the folders were walked.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Game", "One"}));
}

// The walk goes as deep as a game's content folders and no further; hidden
// folders hold no content. A walk cut short says so.
TEST_F(PlatformPC, ResourceWalkStaysWithinItsBounds) {
    std::string deepest = mGame;
    // Builds one chain of nested folders that is a single level deeper than the limit, with a
    // description in each.
    for (uint32_t level = 1; level <= Platform_PC::kMaxResourceFolderDepth + 1; ++level) {
        // MakeFolder takes a path relative to the test's root, so the root is cut from the front
        // first. The first round passes "Games/Story/Level1" and the second
        // "Games/Story/Level1/Level2".
        deepest = MakeFolder(deepest.substr(mRoot.size()) + "Level" + std::to_string(level));
        WriteScript(deepest + "_reslevel.lua", Description(("Level" + std::to_string(level)).c_str()));
    }
    const std::string hidden = MakeFolder("Games/Story/.history");
    WriteScript(hidden + "_reshidden.lua", Description("Hidden"));
    WriteScript(mGame + "_resgame.lua", Description("Game"));

    // Clearing the console ties the message looked for below to this walk and not to the setup.
    mpConsole->Clear();
    mpPlatform->RegisterResourceDirectories();
    Assemble();
    std::vector<std::string> names;
    for (const ResourceFramer::ResourceLocationConfiguration& record : ResourceFramer::Get()->GetConfigurations())
        names.push_back(record.name.c_str());
    std::sort(names.begin(), names.end());
    // Level1 to Level4 are found and Level5 is not, which puts the limit at four folders below the
    // game folder. "Hidden" is missing because its folder's name starts with a dot.
    EXPECT_EQ(names, (std::vector<std::string>{"Game", "Level1", "Level2", "Level3", "Level4"}));
    EXPECT_NE(mpConsole->Text().find("are not searched for resource descriptions"), std::string::npos)
        << mpConsole->Text();
}

TEST_F(PlatformPC, NoGameFolderRegistersNothing) {
    // This undoes the game folder chosen in SetUp. An empty folder has to mean that there is
    // nothing to search, not that the search starts in the current directory or at the root.
    EngineProcess::SetGameFolder("");
    mpPlatform->RegisterResourceDirectories();
    EXPECT_EQ(ResourceFramer::Get()->GetPendingDirectoryCount(), 0u);
}

TEST_F(PlatformPC, GlobalDataRoundTripsThroughTheKeyStore) {
    EXPECT_TRUE(mpPlatform->SetGlobalData("Launcher", "Path", "/opt/story"));
    EXPECT_TRUE(mpPlatform->SetGlobalDataInt("Launcher", "Count", -42));
    String out("kept");
    // A key that was not stored returns false and leaves the caller's text as it was, so a default
    // can be put there beforehand.
    EXPECT_FALSE(mpPlatform->GetGlobalData("Launcher", "Missing", out));
    EXPECT_STREQ(out.c_str(), "kept");
    EXPECT_TRUE(mpPlatform->GetGlobalData("Launcher", "Path", out));
    EXPECT_STREQ(out.c_str(), "/opt/story");
    // The number is kept as decimal text, so it can be read back through the same text getter.
    EXPECT_TRUE(mpPlatform->GetGlobalData("Launcher", "Count", out));
    EXPECT_STREQ(out.c_str(), "-42");
    EXPECT_TRUE(mpPlatform->SetGlobalData("Launcher", "Long", String(259, 'x')));
    // 259 characters is the longest value accepted. The longer one is refused whole and not cut,
    // and the earlier value stays in the store, as the read below shows.
    EXPECT_FALSE(mpPlatform->SetGlobalData("Launcher", "Long", String(260, 'y')));
    EXPECT_TRUE(mpPlatform->GetGlobalData("Launcher", "Long", out));
    EXPECT_EQ(out, String(259, 'x'));
    // A section name that tries to climb out of its place is refused, just as an overlong value
    // is.
    EXPECT_FALSE(mpPlatform->SetGlobalData("../Launcher", "Path", "x"));
}

// CRC-64, ECMA-182 polynomial, most significant bit first, no reflection
// and no final inversion, bit by bit.
uint64_t ReferenceCrc64(uint64_t crc, const std::string& bytes) {
    for (const char c : bytes) {
        // The byte enters at the top eight bits. The cast to uint8_t comes first because a
        // negative char would otherwise be widened with ones and disturb the other bits.
        crc ^= uint64_t(uint8_t(c)) << 56;
        // Each round shifts one bit out at the top and mixes in the polynomial when that bit was
        // set. Nothing is done to the result at the end, so it can be passed back in as the start
        // value for more bytes.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & (1ull << 63)) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
    }
    return crc;
}

TEST(PlatformMachine, MachineIdIsThePlainCrcOfTheSourcesInOrder) {
    // The catalogued check value of this CRC over "123456789".
    EXPECT_EQ(ReferenceCrc64(0, "123456789"), 0x6C40DF5F0B497347ull);
    EXPECT_EQ(Crc64(0, "aB", 2), ReferenceCrc64(0, "aB"));   // no case folding

    const Win32::MachineIdSources sources = Win32::GetMachineIdSources();
    // Passing each result on as the next start value gives the CRC of the three texts joined:
    // board serial, BIOS serial, machine GUID. An empty text leaves the value unchanged, and
    // another order would give another identifier.
    uint64_t expected = ReferenceCrc64(0, sources.mBoardSerial);
    expected = ReferenceCrc64(expected, sources.mBiosSerial);
    expected = ReferenceCrc64(expected, sources.mMachineGuid);
    Platform_PC platform;
    String first, second;
    platform.GetMachineID(first);
    platform.GetMachineID(second);
    EXPECT_EQ(first, second);
    // The identifier is the 64-bit value written as unsigned decimal text.
    EXPECT_EQ(std::string(first.c_str()), std::to_string(expected));
    // If all three sources are empty the CRC stays 0 and the identifier is "0", so that value is
    // ruled out just when there is a GUID to work on.
    if (!sources.mMachineGuid.empty()) {
        EXPECT_STRNE(first.c_str(), "0");
    }
}

TEST(PlatformMachine, NamesIdsAndLanguage) {
    Platform_PC platform;
    EXPECT_EQ(Text(&QBPlatform::GetPlatformName, platform), "PC");
    EXPECT_EQ(Text(&QBPlatform::GetUserID, platform), "");
    EXPECT_EQ(Text(&QBPlatform::GetAppVersion, platform), std::string(EngineProcess::GetAppVersion().c_str()));
    // These two answers differ from the base, which says yes to both. The parental check below
    // stays as the base has it.
    EXPECT_FALSE(platform.IsRunningFromPack());
    EXPECT_FALSE(platform.HasJoystick());
    EXPECT_TRUE(platform.CheckParentalControls());
    PlatformDeviceInfo info;
    platform.GetDeviceInfo(info);
    EXPECT_EQ(info.mProcessorCount, Win32::ProcessorCount());
    EXPECT_STREQ(info.mDeviceType.c_str(), "PC");
    EXPECT_STREQ(info.mDeviceModel.c_str(), "PC");
    EXPECT_EQ(std::string(info.mDeviceName.c_str()), Win32::ComputerName());

    // Language and region come from separate parts of the locale. "nl_BE@euro" gives dutch from
    // "nl" and region "56" from "BE", with the ending ignored. "sv_SE" has no entry in the
    // language table and falls back to english, yet keeps its region. "C" names no country and
    // gives "-1".
    const struct {
        const char* mLocale;
        int32_t mIndex;
        const char* mName;
        const char* mRegion;
    } cases[] = {
        {"de_DE.UTF-8", 3, "german", "276"}, {"zh_TW.UTF-8", 7, "chinese", "158"},
        {"pt_BR", 9, "portuguese", "76"},    {"ko_KR", 8, "korean", "410"},
        {"nl_BE@euro", 6, "dutch", "56"},    {"pl_PL", 11, "polish", "616"},
        {"sv_SE", 0, "english", "752"},      {"C", 0, "english", "-1"},
    };
    ScopedEnvironment environment;
    // LC_ALL and LC_MESSAGES take precedence over LANG. They are emptied so that the machine's own
    // settings cannot override the locale under test.
    environment.Set("LC_ALL", "");
    environment.Set("LC_MESSAGES", "");
    for (const auto& c : cases) {
        environment.Set("LANG", c.mLocale);
        EXPECT_EQ(platform.GetSystemLanguage(), c.mIndex) << c.mLocale;
        EXPECT_EQ(Text(&QBPlatform::GetSystemLanguageName, platform), c.mName) << c.mLocale;
        EXPECT_EQ(Text(&QBPlatform::GetRegion, platform), c.mRegion) << c.mLocale;
    }
}

TEST(PlatformMachine, RestartRequestAndOpenedAddresses) {
    Platform_PC platform;
    // The restart request is shared by the whole process, so it is cleared before the call to make
    // the check meaningful, and afterwards so that later tests do not see it.
    EngineProcess::ClearRestartRequest();
    platform.ResetSystemHardware();
    EXPECT_TRUE(EngineProcess::IsRestarting());
    EngineProcess::ClearRestartRequest();

    std::vector<std::string> opened;
    // The hook takes a plain function, so the lambda captures nothing and gets the list through
    // the user pointer.
    Win32::SetURLOpenHook(
        [](const std::string& url, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(url);
            return true;
        },
        &opened);
    for (const char* address : {"https://example.com/news", "file:///etc/passwd", "xterm -e sh", "HTTP://Example.com"})
        platform.OpenURL(address);
    // The hook holds a pointer to the local list, so it must be removed before this function
    // returns.
    Win32::SetURLOpenHook(nullptr, nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/news", "HTTP://Example.com"}));
}

// Steam's names are compared exactly; any other falls through to the locale.
TEST(PlatformMachine, SteamGameLanguagesMapToLanguageIndices) {
    // -1 means that the name has no mapping. "koreana" and "polish" get it although the engine has
    // both languages, and "French" gets it for its capital letter. Two names can share an index:
    // both Chinese forms give 7, and "brazilian" and "portuguese" both give 9.
    const struct {
        const char* mName;
        int32_t mIndex;
    } cases[] = {
        {"english", 0},   {"french", 1},     {"italian", 2},    {"german", 3},   {"spanish", 4},
        {"japanese", 5},  {"russian", 10},   {"brazilian", 9},  {"portuguese", 9}, {"tchinese", 7},
        {"schinese", 7},  {"koreana", -1},   {"polish", -1},    {"French", -1},  {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform_PC::SteamLanguageIndexOf(c.mName), c.mIndex) << c.mName;
}

// Starting the external platforms pins the calling thread to the first
// processor, also while a restart is pending.
TEST(PlatformMachine, StartingTheExternalPlatformsPinsTheCallingThread) {
    // The thread's processor set is saved so that it can be restored after each round. The 0 in
    // these calls means the calling thread.
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    // If this process may not use the first processor, it cannot be pinned to it, so the test is
    // skipped instead of failing.
    if (!CPU_ISSET(0, &before))
        GTEST_SKIP() << "the first processor is not ours";
    Platform_PC platform;
    for (const bool bRestarting : {false, true}) {
        SCOPED_TRACE(bRestarting);
        if (bRestarting)
            EngineProcess::RequestRestart();
        platform.StartExternalPlatforms();
        // The request is cleared in both rounds, before the checks that can end the test early.
        EngineProcess::ClearRestartRequest();
        cpu_set_t pinned;
        ASSERT_EQ(sched_getaffinity(0, sizeof(pinned), &pinned), 0);
        EXPECT_EQ(CPU_COUNT(&pinned), 1);
        EXPECT_TRUE(CPU_ISSET(0, &pinned));
        // Without this the second round would start out pinned and prove nothing, and later tests
        // would stay on one processor.
        ASSERT_EQ(sched_setaffinity(0, sizeof(before), &before), 0);
    }
}

TEST(PlatformMachineDeathTest, FatalErrorsShowTwoBoxesAndExitWithOne) {
    // Codes 1 to 3 have messages of their own. Any other code, whether 7 or -2, gets the general
    // message with the number in it.
    const struct {
        int32_t mCode;
        const char* mPattern;
    } cases[] = {
        {1, "Error: Could not initialize Direct3D\\..*pixel shader version 1\\.2"},
        {2, "Error: Could not initialize Audio Hardware\\."},
        {3, "Error: Could not load game data!"},
        {7, "Error: Unknown error has occured: 7"},
        {-2, "Error: Unknown error has occured: -2"},
    };
    for (const auto& c : cases) {
        // The pattern joins both messages, so the specific one has to come first and the general
        // one after it. The dots that belong to the text are escaped, and the ".*" between them
        // allows for other output.
        const std::string pattern = std::string(c.mPattern) + ".*Error: Unfortunately, this error cannot be recovered\\.";
        // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run. The
        // exit code is 1 whatever error code was passed in.
        EXPECT_EXIT(Platform_PC().ShowFatalError(c.mCode), testing::ExitedWithCode(1), pattern) << c.mCode;
    }
}

} // namespace PlatformTest
