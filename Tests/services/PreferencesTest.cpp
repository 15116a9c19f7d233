// The preferences: first start, user and project values, the mirrors of
// engine keys, saves through a temporary file, the wait at shutdown, and the
// global preference objects that follow single keys.

#include "../content/ResourceLayoutFixture.h"
#include "../handles/FaultyLocation.h"

#include "GameEngine/services/EngineMounts.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/services/GlobalPrefs.h"
#include "GameEngine/services/QBPlatform.h"
#include "GameEngine/services/ServicesScriptLibrary.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/DataStreamJobs.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "Platform/window/Window.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

namespace PreferencesTest {

// Makes the user and temporary locations as folders under the test's
// folder; remembers the names it was asked for.
class FolderPlatform final : public QBPlatform {
public:
    // The root must end in a slash, because folder names are appended to it directly: "/t/"
    // becomes "/t/user/".
    explicit FolderPlatform(std::string root) : mRoot(std::move(root)) {}

    void CreateUserLocation(Ptr<ResourceConcreteLocation>& out, Symbol name, const String& userName) override {
        // The name is noted before the folder check, so a request counts even when it gets no
        // location. In that case out stays as the caller passed it.
        mUserNames.push_back(userName.ToStdString());
        if (mbHasUserFolder)
            Make(out, name, "user/");
    }
    void CreateTempLocation(Ptr<ResourceConcreteLocation>& out, Symbol name, const String&) override {
        // "temp/" lies beside "user/", so whatever lands here does not show up when a test lists
        // the user folder.
        Make(out, name, "temp/");
    }

    // Read when the user location is asked for, so a test has to clear it before it calls
    // MountUserFolder.
    bool mbHasUserFolder = true;
    // One entry for each request, in order. Tests compare the whole vector, so a second request
    // for the same name fails them as well.
    std::vector<std::string> mUserNames;

private:
    void Make(Ptr<ResourceConcreteLocation>& out, Symbol name, const char* folder) const {
        const std::string path = mRoot + folder;
        // Folders that already exist are left alone with their contents. This lets a test write
        // "user/prefs.prop" first and have the start-up find it.
        std::filesystem::create_directories(path);
        ResourceConcreteLocation_Directory::Create(out, name, String(path.c_str()), false);
    }

    std::string mRoot;
};

// Lives outside the service object and lasts for the whole process, so SetUp puts it back to 0
// before each test.
int gUserSpaceStarts = 0;
// Counts the starts of the user-space services.
struct CountingUserSpace final : UserSpaceService {
    void StartUserSpaceServices() override { ++gUserSpaceStarts; }
};
// Installed by reference in SetUp and removed in TearDown; static storage keeps it alive for all
// of that time.
CountingUserSpace gUserSpace;

class Preferences : public ContentTest::ResourceLayoutFixture {
protected:
    // Builds the services from the bottom up: the fixture's folders, cache, job scheduler, call
    // queue, platform, and the preferences last. The preferences exist after this but are not
    // loaded; a test calls StartUp for that, and may set keys or write files before it.
    void SetUp() override {
        RegisterServicesScriptFunctions();
        ResourceLayoutFixture::SetUp();
        mpCache = new ObjectCacheManager();
        ASSERT_TRUE(JobScheduler::Initialize(2));
        ASSERT_TRUE(AsyncCallQueue::Initialize());
        mpPlatform = new FolderPlatform(mRoot);
        QBPlatform::SetPlatform(mpPlatform);
        // Saves are refused when the file name is "autorun.exe". Some tests leave another path
        // behind, so every test starts from one that may save.
        EngineProcess::SetModulePath("/opt/games/GameEngine");
        gUserSpaceStarts = 0;
        // Has to be in place before MountUserFolder, which starts the user-space services once it
        // has a user folder.
        Service<UserSpaceService>::Install(gUserSpace);
        CreatePreferences();
        ASSERT_NE(GetPreferences(), nullptr);
    }

    void TearDown() override {
        // Comes first because a save still in flight needs the scheduler and the call queue, which
        // are shut down further below.
        WaitForPendingPreferenceSaves();
        ReleasePreferences();
        // The mirrors are not part of the preferences object, so releasing that does not bring
        // back their defaults for the next test.
        ResetPreferenceMirrors();
        Service<UserSpaceService>::Remove(gUserSpace);
        QBPlatform::DestroyPlatform();
        AsyncCallQueue::Shutdown();
        JobScheduler::Shutdown();
        // The cache was made before the other services and goes after them, so that it is still
        // there while they let go of their objects.
        mpCache->Shutdown();
        delete mpCache;
        ResourceLayoutFixture::TearDown();
    }

    // A property set file written into a folder of the test.
    void WriteSet(const std::string& folder, const char* name, PropertySet& set) {
        const std::string path = MakeFolder(folder);
        Ptr<ResourceConcreteLocation> location;
        // This location is not added under "<>"; it serves only as a target for the write. The
        // folder name is part of its name, so "user" gives "<Writer user>/", which does not clash
        // with the engine's own "<User>/".
        ResourceConcreteLocation_Directory::Create(location, Symbol(("<Writer " + folder + ">/").c_str()),
                                                   String(path.c_str()), false);
        // A failed ASSERT in a helper leaves only the helper. The test is marked as failed but
        // runs on after the call.
        ASSERT_TRUE(location);
        ASSERT_TRUE(WritePropertySetAt(*location, String(name), set));
    }

    // The set stored in a file of the test's folders; null when unreadable.
    std::unique_ptr<PropertySet> ReadSet(const std::string& folder, const char* name) {
        // Reads the file into a new object through a location of its own instead of asking for a
        // handle. The result therefore shows what is on disk, not the live preferences that may
        // have changed since the save.
        Ptr<ResourceConcreteLocation> location;
        ResourceConcreteLocation_Directory::Create(location, Symbol(("<Reader " + folder + ">/").c_str()),
                                                   String((mRoot + folder + "/").c_str()), false);
        void* object = nullptr;
        if (!location || !ReadResourceObject(location.Get(), Symbol(name), GetMetaClassDescription<PropertySet>(),
                                             object)) {
            // Drops whatever the failed read left behind. When the location could not be made, the
            // read was skipped and object is still null here.
            GetMetaClassDescription<PropertySet>()->Delete(object);
            return nullptr;
        }
        // The caller owns the object from here on, and it is independent of the preferences.
        return std::unique_ptr<PropertySet>(static_cast<PropertySet*>(object));
    }

    std::vector<char> FileBytes(const std::string& relativePath) const {
        // A file that cannot be opened gives an empty vector and no error, so a caller that
        // compares contents should first check that the bytes are not empty.
        std::ifstream file(mRoot + relativePath, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(file), {});
    }

    // "<Project>" under "<>", holding the folder "project/" as
    // "<Project>/Properties/".
    void MountProjectFolder() {
        // Files written to "project" beforehand with WriteSet stay and are found through the
        // mount. Call this before StartUp, whose steps read the project's name and its property
        // sets.
        const std::string path = MakeFolder("project");
        Ptr<ResourceConcreteLocation> properties;
        ResourceConcreteLocation_Directory::Create(properties, Symbol("<Project>/Properties/"),
                                                   String(path.c_str()), false);
        ASSERT_TRUE(properties);
        Ptr<ResourceLogicalLocation> project = new ResourceLogicalLocation(Symbol("<Project>"));
        ASSERT_TRUE(project->AddChild(Symbol("Properties"), 10, properties.Get()));
        ASSERT_TRUE(GetMasterLocation()->AddChild(Symbol("Project"), 10, project.Get()));
    }

    void StartUp() {
        // The order matters. LoadPreferences fails without a user folder, and MountProject fills
        // only the gaps that the loaded user values leave, so the user's values have to be there
        // first.
        ASSERT_TRUE(EngineMounts::MountUserFolder());
        ASSERT_TRUE(EngineMounts::LoadPreferences());
        ASSERT_TRUE(EngineMounts::MountProject());
    }

    // Saves, waits as shutdown does and answers the completed result.
    static bool SaveAndWait() {
        // A refused save returns at once. The stored result is not asked, since it need not belong
        // to a save that was started here.
        if (!SavePreferences())
            return false;
        // The wait also runs the completion, so the result read next is that of the save just
        // started.
        WaitForPendingPreferenceSaves();
        return GetLastPreferenceSaveResult();
    }

    // Looked up on each call. A reference kept across ReleasePreferences would point to the old
    // object, which matters in the tests that create the preferences again.
    static PropertySet& Prefs() { return *GetPreferences(); }

    // The user folder with faults to switch on, found first under "<>".
    static Ptr<HandleTest::FaultyLocation> MountFaultyUserFolder() {
        // Wraps the real user location, so StartUp must have mounted it already. Files still land
        // in the same "user/" folder, where ReadSet and FileBytes look.
        const Ptr<HandleTest::FaultyLocation> faulty =
            new HandleTest::FaultyLocation(ResourceConcreteLocation::Find(Symbol("<User>/")));
        // One priority above the real user folder makes lookups meet the faulty one first. EXPECT
        // is used because ASSERT cannot return from a function that has a result.
        EXPECT_TRUE(GetMasterLocation()->AddChild(Symbol("Faulty"), kUserRootPriority + 1, faulty.Get()));
        return faulty;
    }

    // Owned by the fixture and deleted in TearDown, unlike mpPlatform, which is handed to
    // QBPlatform and goes away with DestroyPlatform.
    ObjectCacheManager* mpCache = nullptr;
    FolderPlatform* mpPlatform = nullptr;
};

// Gives the key's value, or the fallback when the set does not deliver one; the result of the
// lookup itself is dropped. Pass a fallback that differs from the expected value, such as -1 where
// 7 is expected, or a missing key would go unnoticed.
template <class T>
T KeyOf(PropertySet& set, const char* key, T fallback, int32_t mode = 1) {
    T value = fallback;
    set.GetKeyValue<T>(Symbol(key), value, mode);
    return value;
}

TEST_F(Preferences, FirstStartWritesAnEmptyFileAndAFilledOneAtShutdown) {
    EXPECT_FALSE(ArePreferencesLoaded());
    StartUp();
    EXPECT_TRUE(ArePreferencesLoaded());
    // No project is mounted in this test, so the user location is requested under the name
    // "default".
    EXPECT_EQ(mpPlatform->mUserNames, std::vector<std::string>{"default"});
    EXPECT_EQ(gUserSpaceStarts, 1);
    std::unique_ptr<PropertySet> stored = ReadSet("user", "prefs.prop");
    ASSERT_NE(stored, nullptr) << "an empty prefs.prop is written at start-up";
    EXPECT_EQ(stored->GetNumKeys(true), 0);

    // Up to here the file on disk is still the empty one from the start; the key reaches it only
    // with the save below.
    Prefs().SetKeyValue<float>(Symbol("Volume Music"), 0.5f);
    ASSERT_TRUE(SaveAndWait());
    stored = ReadSet("user", "prefs.prop");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(KeyOf<float>(*stored, "Volume Music", -1.0f), 0.5f);
    // Counts the entries of the folder: "prefs.prop" is the one expected, so a leftover temporary
    // file would make it 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mRoot + "user"), {}), 1)
        << "no temporary file is left behind";
}

TEST_F(Preferences, WithoutAUserFolderNothingLoadsOrSaves) {
    mpPlatform->mbHasUserFolder = false;
    // Mounting still reports success without a folder. The lack shows in the steps after it: no
    // user-space services, no loaded preferences and a save that is refused.
    ASSERT_TRUE(EngineMounts::MountUserFolder());
    EXPECT_EQ(gUserSpaceStarts, 0);
    EXPECT_FALSE(EngineMounts::LoadPreferences());
    EXPECT_FALSE(ArePreferencesLoaded());
    EXPECT_FALSE(SavePreferences());
}

// "Shared" is in both the user's and the project's file and must keep the text "user". "Only
// Project" is missing from the user's file and is filled in with 7. The other two sets reach the
// preferences through inheritance and are not copied.
TEST_F(Preferences, UserValuesWinAndProjectValuesFillTheGaps) {
    PropertySet user;
    user.SetKeyValue<String>(Symbol("Shared"), String("user"));
    user.SetKeyValue<float>(Symbol("Volume Music"), 0.25f);
    WriteSet("user", "prefs.prop", user);
    PropertySet project;
    project.SetKeyValue<String>(Symbol("Shared"), String("project"));
    project.SetKeyValue<int32_t>(Symbol("Only Project"), 7);
    WriteSet("project", "project.prop", project);
    PropertySet general;
    general.SetKeyValue<String>(Symbol("Project Name"), String("Gallowmarsh Demo"));
    general.SetKeyValue<bool>(Symbol("From General"), true);
    WriteSet("project", "project_general.prop", general);
    PropertySet language;
    language.SetKeyValue<int32_t>(Symbol("From Language"), 3);
    WriteSet("project", "project_language.prop", language);
    MountProjectFolder();

    StartUp();
    // The user location is requested under the project's name, so "project_general.prop" has to be
    // read before the user folder is made.
    EXPECT_EQ(mpPlatform->mUserNames, std::vector<std::string>{"Gallowmarsh Demo"});
    EXPECT_STREQ(EngineMounts::GetProjectNameCached(), "Gallowmarsh Demo");

    struct Expected {
        const char* mpKey;
        bool mbOwn;  // held by the preferences themselves, not inherited
    };
    EXPECT_EQ(KeyOf<String>(Prefs(), "Shared", String()), String("user"));
    EXPECT_EQ(KeyOf<float>(Prefs(), "Volume Music", -1.0f), 0.25f);
    EXPECT_EQ(KeyOf<int32_t>(Prefs(), "Only Project", -1), 7);
    EXPECT_EQ(KeyOf<bool>(Prefs(), "From General", false), true);
    EXPECT_EQ(KeyOf<int32_t>(Prefs(), "From Language", -1), 3);
    // Keys from "project.prop" become the preferences' own, while those from
    // "project_general.prop" and "project_language.prop" stay in the parents. The difference
    // decides what a save writes, as checked at the end of this test.
    for (const Expected& key : {Expected{"Shared", true}, Expected{"Only Project", true},
                                Expected{"From General", false}, Expected{"From Language", false}})
        EXPECT_EQ(Prefs().ExistKey(Symbol(key.mpKey), false), key.mbOwn) << key.mpKey;

    // "project.prop" keeps no keys of its own and has each project_*.prop
    // once as its parent, also when the step runs again.
    const Handle<PropertySet> projectHandle(Symbol("project.prop"));
    ASSERT_NE(projectHandle.Get(), nullptr);
    EXPECT_EQ(projectHandle->GetNumKeys(false), 0);
    EXPECT_TRUE(Prefs().IsMyParent(projectHandle, false));
    EXPECT_EQ(projectHandle->GetParentList().size(), 2u);
    // A second run must not add the two parents again, nor let the project's "Shared" replace the
    // user's text.
    ASSERT_TRUE(EngineMounts::MountProject());
    EXPECT_EQ(projectHandle->GetParentList().size(), 2u);
    EXPECT_EQ(KeyOf<String>(Prefs(), "Shared", String()), String("user"));

    // The file gets the preferences' own keys only.
    ASSERT_TRUE(SaveAndWait());
    const std::unique_ptr<PropertySet> stored = ReadSet("user", "prefs.prop");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(KeyOf<int32_t>(*stored, "Only Project", -1), 7);
    EXPECT_EQ(KeyOf<String>(*stored, "Shared", String()), String("user"));
    EXPECT_FALSE(stored->ExistKey(Symbol("From General"), true));
    // The link to the project's sets is not stored either; it is made anew by MountProject at the
    // next start.
    EXPECT_EQ(stored->GetParentList().size(), 0u);
}

TEST_F(Preferences, AProjectWithoutProjectPropGetsAnEmptyOne) {
    MountProjectFolder();
    StartUp();
    // The file must really be on disk, not only an empty set in memory. It also becomes a parent
    // of the preferences, just as a filled one does.
    const std::unique_ptr<PropertySet> created = ReadSet("project", "project.prop");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetNumKeys(true), 0);
    EXPECT_TRUE(Prefs().IsMyParent(Handle<PropertySet>(Symbol("project.prop")), false));
}

TEST_F(Preferences, MirrorsFollowAKeyChangeAfterTheFlush) {
    StartUp();
    struct Case {
        const char* mpKey;
        float mValue;  // bools: non-zero is true
        bool mbFloat;
        // Reads the mirror afresh on each call. The lambdas capture nothing and so convert to
        // plain function pointers.
        float (*mpRead)();
    };
    // The float values all differ from one another and from the default of 1.0 that the music
    // volume has, so a key tied to the wrong mirror cannot pass by chance.
    const Case cases[] = {
        {"Volume Master", 0.1f, true, [] { return GetPreferenceMirrors().mVolumeMaster; }},
        {"Volume Voice", 0.2f, true, [] { return GetPreferenceMirrors().mVolumeVoice; }},
        {"Volume Sound", 0.3f, true, [] { return GetPreferenceMirrors().mVolumeSound; }},
        {"Volume Music", 0.4f, true, [] { return GetPreferenceMirrors().mVolumeMusic; }},
        {"Volume Ambient", 0.5f, true, [] { return GetPreferenceMirrors().mVolumeAmbient; }},
        {"Mute Voices", 1.0f, false, [] { return float(GetPreferenceMirrors().mbMuteVoices); }},
        {"Audio Mix Master", 0.6f, true, [] { return GetPreferenceMirrors().mAudioMixMaster; }},
        {"Audio Mix Voice", 0.7f, true, [] { return GetPreferenceMirrors().mAudioMixVoice; }},
        {"Audio Mix Sound", 0.8f, true, [] { return GetPreferenceMirrors().mAudioMixSound; }},
        {"Audio Mix Music", 0.9f, true, [] { return GetPreferenceMirrors().mAudioMixMusic; }},
        {"Audio Mix Ambient", 0.15f, true, [] { return GetPreferenceMirrors().mAudioMixAmbient; }},
        {"Mirror Non-skeletal Animations", 1.0f, false,
         [] { return float(GetPreferenceMirrors().mbMirrorNonSkeletalAnimations); }},
        {"Chore Agent Group Filter Includes Nonskeleton", 1.0f, false,
         [] { return float(GetChoreAgentGroupFilterIncludesNonskeleton()); }},
        {"Use Agent Metatables", 1.0f, false, [] { return float(ScriptManager::UseAgentMetatables()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpKey);
        ASSERT_TRUE(RegisterPreferenceMirrorCallback(Symbol(c.mpKey)));
        ASSERT_TRUE(RegisterPreferenceMirrorCallback(Symbol(c.mpKey))) << "a second registration is harmless";
        // Kept to show that setting the key alone changes nothing: the callback is only queued and
        // runs in ProcessPendingCallbacks.
        const float before = c.mpRead();
        if (c.mbFloat)
            Prefs().SetKeyValue<float>(Symbol(c.mpKey), c.mValue);
        else
            Prefs().SetKeyValue<bool>(Symbol(c.mpKey), c.mValue != 0.0f);
        EXPECT_EQ(c.mpRead(), before) << "mirrors change at the flush";
        PropertySet::ProcessPendingCallbacks();
        // An exact comparison is fine here, because the float is copied and not calculated with.
        EXPECT_EQ(c.mpRead(), c.mValue);
    }
    // Only keys that have a mirror can be registered; any other is answered with false.
    EXPECT_FALSE(RegisterPreferenceMirrorCallback(Symbol("Game Language")));
    ResetPreferenceMirrors();
    // The last case turned this on. It is kept by ScriptManager and not in the mirrors, so it is
    // switched back separately.
    ScriptManager::SetUseAgentMetatables(false);
    // The music mirror held 0.4 after its case, so 1.0 shows that the reset took effect.
    EXPECT_EQ(GetPreferenceMirrors().mVolumeMusic, 1.0f);
}

TEST_F(Preferences, TwoSavesInOneFrameCompleteOldestFirstAndTheListEndsEmpty) {
    StartUp();
    const Ptr<HandleTest::FaultyLocation> faulty = MountFaultyUserFolder();
    // The older save runs out of disk, the newer one succeeds: the last
    // completed result is the newer one's only when it completes last.
    JobScheduler::Get()->PauseQueue(kFileJobQueue);
    // The limit is lifted again before the paused queue runs. For the older save to fail all the
    // same, the limit has to stay with the file opened during its SavePreferences call.
    faulty->mWriteLimit = 16;
    Prefs().SetKeyValue<int32_t>(Symbol("Save Number"), 1);
    EXPECT_TRUE(SavePreferences());
    faulty->mWriteLimit = -1;
    Prefs().SetKeyValue<int32_t>(Symbol("Save Number"), 2);
    EXPECT_TRUE(SavePreferences());
    // Nothing can have finished while the file queue is paused, so both saves are still listed.
    EXPECT_EQ(GetPendingPreferenceSaveCount(), 2u);
    JobScheduler::Get()->ResumeQueue(kFileJobQueue);
    WaitForPendingPreferenceSaves();
    EXPECT_EQ(GetPendingPreferenceSaveCount(), 0u);
    EXPECT_TRUE(GetLastPreferenceSaveResult());
    // The wait has already run both completions. If the older one were still in the queue and ran
    // now, its failure would turn the last result to false.
    AsyncCallQueue::Get()->Drain(AsyncCallQueue::kMainQueue);
    EXPECT_TRUE(GetLastPreferenceSaveResult()) << "no completion runs twice";
    const std::unique_ptr<PropertySet> stored = ReadSet("user", "prefs.prop");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(KeyOf<int32_t>(*stored, "Save Number", -1), 2);
}

TEST_F(Preferences, TheShutdownWaitBlocksUntilASaveInFlightIsDone) {
    StartUp();
    Prefs().SetKeyValue<int32_t>(Symbol("Launches"), 4);
    // Without the pause the save could be done before the wait begins, and the test would pass
    // without any blocking.
    JobScheduler::Get()->PauseQueue(kFileJobQueue);
    ASSERT_TRUE(SavePreferences());
    EXPECT_EQ(GetPendingPreferenceSaveCount(), 1u);
    // The main thread is about to block, so another one has to let the queue go on. The 50
    // milliseconds give the main thread time to enter the wait first.
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        JobScheduler::Get()->ResumeQueue(kFileJobQueue);
    });
    WaitForPendingPreferenceSaves();
    // A std::thread that is destroyed before it is joined ends the process, so no ASSERT that
    // could return early may stand between its start and this line.
    release.join();
    EXPECT_EQ(GetPendingPreferenceSaveCount(), 0u);
    EXPECT_TRUE(GetLastPreferenceSaveResult());
    const std::unique_ptr<PropertySet> stored = ReadSet("user", "prefs.prop");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(KeyOf<int32_t>(*stored, "Launches", -1), 4);
}

TEST_F(Preferences, AFailedSaveReportsFalseAndLeavesTheOldFile) {
    StartUp();
    Prefs().SetKeyValue<int32_t>(Symbol("Old"), 1);
    ASSERT_TRUE(SaveAndWait());
    const std::vector<char> before = FileBytes("user/prefs.prop");
    // FileBytes gives an empty vector for a missing file, and two missing files would compare as
    // equal below.
    ASSERT_FALSE(before.empty());

    const Ptr<HandleTest::FaultyLocation> faulty = MountFaultyUserFolder();
    struct Case {
        const char* mpName;
        bool mbFailCreate;
        int64_t mWriteLimit;
        bool mbFailRename;
        // What SavePreferences itself answers. The temporary file is made during the call, so that
        // failure shows at once. Writing and renaming come later, and their failures show only in
        // the last result.
        bool mbStarted;
    };
    const Case cases[] = {
        {"temporary file cannot be made", true, -1, false, false},
        {"disk full while writing", false, 16, false, true},
        {"rename fails", false, -1, true, true},
    };
    // With 2 in memory and 1 on disk, a failed save that still touched the file would change its
    // bytes.
    Prefs().SetKeyValue<int32_t>(Symbol("Old"), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        faulty->mbFailCreate = c.mbFailCreate;
        faulty->mWriteLimit = c.mWriteLimit;
        faulty->mbFailRename = c.mbFailRename;
        EXPECT_EQ(SavePreferences(), c.mbStarted);
        WaitForPendingPreferenceSaves();
        // In the first case no save was started, and the last completed one had succeeded. False
        // here means that a refused save sets the result too.
        EXPECT_FALSE(GetLastPreferenceSaveResult());
        EXPECT_EQ(FileBytes("user/prefs.prop"), before);
        // The temporary file must be gone after each kind of failure, or the following case would
        // find two names.
        EXPECT_EQ(HandleTest::ListFolder(mRoot + "user"), std::vector<std::string>{"prefs.prop"});
    }
}

TEST_F(Preferences, AnExecutableNamedAutorunNeverSaves) {
    StartUp();
    // Only the last part of the path counts, and upper and lower case matter. A bare "autorun.exe"
    // is refused, but "Autorun.exe" may save, and so may a program in a folder called
    // "autorun.exe".
    const struct {
        const char* mpModulePath;
        bool mbSaves;
    } cases[] = {
        {"/opt/games/autorun.exe", false},
        {"autorun.exe", false},
        {"/opt/games/Autorun.exe", true},
        {"/opt/autorun.exe/GameEngine", true},
    };
    for (const auto& c : cases) {
        EngineProcess::SetModulePath(c.mpModulePath);
        // The preferences do not change between the cases, so a save must go through even when
        // there is nothing new to write.
        EXPECT_EQ(SaveAndWait(), c.mbSaves) << c.mpModulePath;
    }
    EngineProcess::SetModulePath("");
}

TEST_F(Preferences, SavePrefsFromAScriptWritesTheFileAndAnswersWhetherItDid) {
    StartUp();
    // The values rise by one from case to case, because the check at the end takes the previous
    // value when a save is refused. A refused case therefore cannot come first.
    const struct {
        const char* mpModulePath;
        int32_t mValue;
        bool mbSaves;
    } cases[] = {
        {"/opt/games/GameEngine", 1, true},
        {"/opt/games/autorun.exe", 2, false},
        {"/opt/games/GameEngine", 3, true},
    };
    for (const auto& c : cases) {
        EngineProcess::SetModulePath(c.mpModulePath);
        Prefs().SetKeyValue<int32_t>(Symbol("Script Saved"), c.mValue);
        // Arguments stay before the answer.
        EXPECT_TRUE(ScriptTest::RunLua(std::string("local n, a, b, saved = select('#', SavePrefs(1, 'two')), SavePrefs(1, 'two')\n") +
                                       "expect_eq(n, 3) expect_eq(a, 1) expect_eq(b, 'two')\n"
                                       "expect_eq(saved, " + (c.mbSaves ? "true" : "false") + ")\n"
                                       "expect_eq(SavePrefs(), " + (c.mbSaves ? "true" : "false") + ")"))
            << c.mpModulePath;
        // The script calls SavePrefs three times: once to count the results, once to read them and
        // once without arguments. Several saves can be pending, and all must be done before the
        // file is read.
        WaitForPendingPreferenceSaves();
        const std::unique_ptr<PropertySet> stored = ReadSet("user", "prefs.prop");
        ASSERT_NE(stored, nullptr);
        // In the refused case the value 2 was set but not written, so the file still holds 2 - 1 =
        // 1 from the case before.
        EXPECT_EQ(KeyOf<int32_t>(*stored, "Script Saved", -1), c.mbSaves ? c.mValue : c.mValue - 1)
            << c.mpModulePath;
    }
    EngineProcess::SetModulePath("");
}

TEST_F(Preferences, SingleSettingsHaveDefaultsUntilLoaded) {
    // Set before loading on purpose. The getter answers its default of 1.0 until the preferences
    // are loaded, and the key survives the load because no user file replaces it.
    Prefs().SetKeyValue<float>(Symbol("Timed Text Min Seconds"), 2.5f);
    EXPECT_EQ(GetTimedTextMinSeconds(), 1.0f) << "not loaded yet";
    StartUp();
    EXPECT_EQ(GetTimedTextMinSeconds(), 2.5f);
    EXPECT_EQ(GetTimedTextSecondsPerLetter(), 0.075f);
    EXPECT_FALSE(IsLocalDatabaseOnly());
    EXPECT_EQ(GetCurrentProject(), String());
    // Unlike the mirrors, these getters show a change at once, without ProcessPendingCallbacks.
    Prefs().SetKeyValue<float>(Symbol("Timed Text Seconds Per Letter"), 0.5f);
    Prefs().SetKeyValue<bool>(Symbol("SQL Use Only Local Database"), true);
    Prefs().SetKeyValue<String>(Symbol("Current Project"), String("Gallowmarsh"));
    EXPECT_EQ(GetTimedTextSecondsPerLetter(), 0.5f);
    EXPECT_TRUE(IsLocalDatabaseOnly());
    EXPECT_EQ(GetCurrentProject(), String("Gallowmarsh"));
    EngineProcess::SetModulePath("/opt/games/GameEngine");
    EXPECT_EQ(GetRendererModulePath(), String("/opt/games/GameEngine"));
}

// The top scene's keys as a map.
class SceneKeys final : public PreferencesSceneService {
public:
    // Leaves out untouched when the key is missing; the scene audio getters then go on with the
    // level they had.
    bool GetTopSceneFloat(Symbol key, float& out) override {
        const auto found = mKeys.find(key.GetCRC());
        if (found == mKeys.end())
            return false;
        out = found->second;
        return true;
    }

    // Uses the symbol's CRC as its key, so a test fills it with Symbol(...).GetCRC().
    std::map<uint64_t, float> mKeys;
};

TEST_F(Preferences, SceneAudioKeepsTheLastFoundLevel) {
    EXPECT_EQ(GetSceneAudioMusic(), 1.0f) << "no scene yet";
    SceneKeys scene;
    // Refers to the map inside the installed service, so later edits are visible to the getters
    // without installing it again.
    std::map<uint64_t, float>& sceneKeys = scene.mKeys;
    // Declared after the scene and so destroyed before it, which keeps the service from pointing
    // to a scene that is gone.
    const ScopedService<PreferencesSceneService> installed(scene);
    sceneKeys[Symbol("Scene Audio: Music").GetCRC()] = 0.5f;
    sceneKeys[Symbol("Scene Audio: SFX").GetCRC()] = 0.25f;
    EXPECT_EQ(GetSceneAudioMusic(), 0.5f);
    EXPECT_EQ(GetSceneAudioSfx(), 0.25f);
    EXPECT_EQ(GetSceneAudioVoice(), 1.0f);
    sceneKeys.clear();
    EXPECT_EQ(GetSceneAudioMusic(), 0.5f) << "a scene without the key keeps the level";
    // No scene ever held the ambient key, so this one is still at its default, while music keeps
    // the 0.5 it once found.
    EXPECT_EQ(GetSceneAudioAmbient(), 1.0f);
}

TEST_F(Preferences, LoadPropertySetFromLocationWritesOrUpdatesTheFile) {
    const std::string folder = MakeFolder("settings");
    Ptr<ResourceConcreteLocation> location;
    ResourceConcreteLocation_Directory::Create(location, Symbol("<Settings>/"), String(folder.c_str()), false);
    ASSERT_TRUE(location);
    ASSERT_TRUE(GetMasterLocation()->AddChild(Symbol("Settings"), 10, location.Get()));
    PropertySet first;
    first.SetKeyValue<int32_t>(Symbol("Width"), 800);
    // There is no "window.prop" yet, so the set passed in is written as the new file.
    LoadPropertySetFromLocation(*location, String("window.prop"), first, 0);
    std::unique_ptr<PropertySet> stored = ReadSet("settings", "window.prop");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(KeyOf<int32_t>(*stored, "Width", -1), 800);

    PropertySet second;
    second.SetKeyValue<int32_t>(Symbol("Height"), 600);
    // Now the file exists and the new set is merged into it: "Height" is added, and "Width" stays
    // at 800 although this set does not have it.
    LoadPropertySetFromLocation(*location, String("window.prop"), second, 0);
    stored = ReadSet("settings", "window.prop");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(KeyOf<int32_t>(*stored, "Width", -1), 800);
    EXPECT_EQ(KeyOf<int32_t>(*stored, "Height", -1), 600);
}

// The project's window settings give the window its first size and place;
// the place the player moves it to is kept in "prefs.prop" and comes back.
TEST_F(Preferences, GameWindowSettingsAreWrittenAndThePositionRestored) {
    const std::string folder = MakeFolder("project");
    Ptr<ResourceConcreteLocation> project;
    ResourceConcreteLocation_Directory::Create(project, Symbol("<Writer project>/"), String(folder.c_str()), false);
    ASSERT_TRUE(project);
    GameWindow::WriteDefaultSettings(*project);
    const std::unique_ptr<PropertySet> written = ReadSet("project", GameWindow::kSettingsFileName);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->GetNumKeys(false), 15);
    // This Rect holds a position followed by a size: 800 by 450 at (20, 124).
    EXPECT_EQ(KeyOf<Rect>(*written, "Game Window Position", Rect{}), (Rect{20, 124, 800, 450}));
    EXPECT_EQ(KeyOf<Vector2>(*written, "Window Size", Vector2()), Vector2(800.0f, 450.0f));
    EXPECT_EQ(KeyOf<String>(*written, "Game Window Name", String()), String("Quobrine Games"));
    EXPECT_EQ(KeyOf<int32_t>(*written, "FX Brush Quality", -1), 2);
    // The fallback is true, so a missing key would fail the check just as a wrong value would.
    EXPECT_EQ(KeyOf<bool>(*written, "Windowed", true), false);
    MountProjectFolder();
    StartUp();

    // Handles all waiting messages and takes them off the queue. Quit is removed but not
    // dispatched.
    const auto pump = [] {
        ui::Message message;
        while (ui::MessageQueue::Peek(message, true)) {
            if (message.mId != ui::MessageId::Quit)
                ui::MessageQueue::Dispatch(message);
        }
    };
    GameWindow* window = GameWindow::Create();
    ASSERT_NE(window, nullptr);
    pump();
    EXPECT_EQ(window->GetClientRect(), (Rect{0, 0, 800, 450})) << "the project's size";
    window->RestoreWindowPosition();
    // ui::Rect holds edges instead of a size: left 20 and top 124, then right 20 + 800 = 820 and
    // bottom 124 + 450 = 574.
    EXPECT_EQ(window->GetHandle()->GetWindowRect(), (ui::Rect{20, 124, 820, 574}));

    window->GetHandle()->InjectUserMove(300, 200);
    pump();
    // Only the place is stored after a move; width and height are 0. The window's size goes on
    // coming from the project's settings.
    EXPECT_EQ(KeyOf<Rect>(Prefs(), "Game Window Position", Rect{}, 0), (Rect{300, 200, 0, 0}));
    EXPECT_FALSE(Prefs().ExistKey(Symbol("Window Size"), false)) << "the size did not change";
    ASSERT_TRUE(SaveAndWait());
    GameWindow::Destroy();
    // Drops the messages left from the destroyed window, so that they do not mix with those of the
    // window made further down.
    ui::MessageQueue::Clear();

    const std::unique_ptr<PropertySet> stored = ReadSet("user", "prefs.prop");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(KeyOf<Rect>(*stored, "Game Window Position", Rect{}), (Rect{300, 200, 0, 0}));

    // The next start reads the file again and puts the window back.
    ReleasePreferences();
    // The new preferences start out empty, so the position has to come from the file. The user
    // folder is still mounted, which is why only the two loading steps are repeated.
    CreatePreferences();
    ASSERT_TRUE(EngineMounts::LoadPreferences());
    ASSERT_TRUE(EngineMounts::MountProject());
    window = GameWindow::Create();
    ASSERT_NE(window, nullptr);
    window->RestoreWindowPosition();
    // The place comes from the user's file and the size from the project: right is 300 + 800 =
    // 1100 and bottom is 200 + 450 = 650.
    EXPECT_EQ(window->GetHandle()->GetWindowRect(), (ui::Rect{300, 200, 1100, 650}));
    GameWindow::Destroy();
    ui::MessageQueue::Clear();
}

// ---- Global preference objects ------------------------------------------------------------------

// Two objects in file set 0, as the overlays declare them, and one in file
// set 2; they register when made and leave the lists when destroyed.
struct PrefsObjects {
    // The number is the file set that SaveSet writes the object to, and the text is the preference
    // key it follows.
    GlobalPrefsObject<Handle<PropertySet>> mLoading{0, "Loading Screen Overlay"};
    GlobalPrefsObject<Handle<PropertySet>> mSave{0, "Save Overlay"};
    // An int32 among handles, so that the tests can offer it a float or a text and see that the
    // wrong type is not taken.
    GlobalPrefsObject<int32_t> mExport{2, "Export Quality"};
};

// Compares by name alone; no files stand behind names such as "save.prop" in these tests.
Symbol NameOf(const Handle<PropertySet>& handle) { return handle.GetObjectName(); }

TEST_F(Preferences, GlobalPrefsObjectsTakeInheritedValuesAndFollowChanges) {
    PrefsObjects objects;
    // Counted before Initialize, as the constructors already put the objects in the lists.
    EXPECT_EQ(GlobalPrefs::GetFileSetObjectCount(0), 2u);
    EXPECT_EQ(GlobalPrefs::GetFileSetObjectCount(2), 1u);

    // "Save Overlay" only in a parent of the preferences; "Export Quality"
    // of another type; "Loading Screen Overlay" missing.
    PropertySet* const gamePrefs = new PropertySet();
    gamePrefs->SetKeyValue<Handle<PropertySet>>(Symbol("Save Overlay"), Handle<PropertySet>(Symbol("save.prop")));
    Prefs().SetKeyValue<float>(Symbol("Export Quality"), 0.5f);
    ASSERT_TRUE(Prefs().AddParent(gamePrefs->GetHandle(), PropertySet::eAddParent_CheckDuplicateChild));

    GlobalPrefs::Initialize();
    EXPECT_EQ(NameOf(objects.mSave.GetValue()), Symbol("save.prop")) << "found in the parent";
    EXPECT_EQ(objects.mLoading.GetValue().GetHandleObjectInfo(), nullptr) << "missing: empty";
    EXPECT_EQ(objects.mExport.GetValue(), 0) << "another type counts as missing";
    EXPECT_TRUE(Prefs().HasKeyCallback(Symbol("Loading Screen Overlay"), nullptr)) << "added for a missing key too";

    // Changes during play arrive with the flush; a value of another type is ignored.
    Prefs().SetKeyValue<Handle<PropertySet>>(Symbol("Loading Screen Overlay"), Handle<PropertySet>(Symbol("load.prop")));
    // Replaces the float that was there with an int32, so the value now fits the object and is
    // taken at the flush.
    Prefs().SetKeyValue<int32_t>(Symbol("Export Quality"), 3);
    EXPECT_EQ(objects.mLoading.GetValue().GetHandleObjectInfo(), nullptr) << "not before the flush";
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(NameOf(objects.mLoading.GetValue()), Symbol("load.prop"));
    EXPECT_EQ(objects.mExport.GetValue(), 3);
    Prefs().SetKeyValue<String>(Symbol("Export Quality"), String("high"));
    gamePrefs->SetKeyValue<Handle<PropertySet>>(Symbol("Save Overlay"), Handle<PropertySet>(Symbol("later.prop")));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(objects.mExport.GetValue(), 3) << "a text is no int32";
    EXPECT_EQ(NameOf(objects.mSave.GetValue()), Symbol("later.prop")) << "an inherited change arrives too";

    // The order matters: the objects let go of the preferences first, then the parent is unlinked,
    // and only then is it deleted. Otherwise the preferences would still refer to a deleted set.
    GlobalPrefs::Shutdown(true);
    Prefs().ClearParents(0);
    delete gamePrefs;
}

TEST_F(Preferences, GlobalPrefsRestartKeepsObjectsAndEachStartListsThemOnce) {
    PrefsObjects objects;
    Prefs().SetKeyValue<Handle<PropertySet>>(Symbol("Save Overlay"), Handle<PropertySet>(Symbol("save.prop")));
    GlobalPrefs::Initialize();
    ASSERT_EQ(NameOf(objects.mSave.GetValue()), Symbol("save.prop"));

    const uint32_t registered = GlobalPrefs::GetObjectCount();
    const uint32_t inFileSet1 = GlobalPrefs::GetFileSetObjectCount(1);
    // True announces a restart: values and callbacks go, but the objects stay listed. False, used
    // further below, empties the lists as well.
    GlobalPrefs::Shutdown(true);
    EXPECT_EQ(objects.mSave.GetValue().GetHandleObjectInfo(), nullptr) << "the value is dropped";
    EXPECT_FALSE(Prefs().HasKeyCallback(Symbol("Save Overlay"), nullptr)) << "the callbacks are removed";
    EXPECT_EQ(GlobalPrefs::GetObjectCount(), registered) << "a restart keeps them registered";

    // The restart makes new preferences; the objects attach to them once.
    ReleasePreferences();
    CreatePreferences();
    Prefs().SetKeyValue<Handle<PropertySet>>(Symbol("Save Overlay"), Handle<PropertySet>(Symbol("again.prop")));
    GlobalPrefs::Initialize();
    EXPECT_EQ(GlobalPrefs::GetObjectCount(), registered) << "listed once, not twice";
    EXPECT_EQ(NameOf(objects.mSave.GetValue()), Symbol("again.prop"));
    EXPECT_TRUE(Prefs().RemoveCallbacksOf(&objects.mSave, Symbol()));
    // With the callbacks of mSave removed none is left on the key, so no other object had attached
    // itself to it.
    EXPECT_FALSE(Prefs().HasKeyCallback(Symbol("Save Overlay"), nullptr)) << "one object, its callbacks only";

    // A shutdown without restart empties the lists; an engine started again
    // in the same process lists the same objects and reads the keys anew.
    GlobalPrefs::Shutdown(false);
    EXPECT_EQ(GlobalPrefs::GetObjectCount(), 0u);
    for (int32_t fileSet = 0; fileSet < GlobalPrefs::kFileSetCount; ++fileSet)
        EXPECT_EQ(GlobalPrefs::GetFileSetObjectCount(fileSet), 0u);
    EXPECT_EQ(objects.mSave.GetValue().GetHandleObjectInfo(), nullptr) << "the value is dropped";
    {
        // Made between the two lives: listed by its constructor, not twice by the start.
        GlobalPrefsObject<int32_t> late{1, "Late Key"};
        // The third preferences object carries no callbacks from before, so a correct value below
        // means that Initialize attached mSave anew.
        ReleasePreferences();
        CreatePreferences();
        Prefs().SetKeyValue<Handle<PropertySet>>(Symbol("Save Overlay"), Handle<PropertySet>(Symbol("third.prop")));
        GlobalPrefs::Initialize();
        EXPECT_EQ(GlobalPrefs::GetObjectCount(), registered + 1);
        EXPECT_EQ(GlobalPrefs::GetFileSetObjectCount(1), inFileSet1 + 1);
        EXPECT_EQ(NameOf(objects.mSave.GetValue()), Symbol("third.prop")) << "attached again";
        // Shut down while the late object is still alive. Its destructor then runs with the lists
        // already empty, and it must still leave the registry from which the next start fills
        // them.
        GlobalPrefs::Shutdown(false);
    }
    EXPECT_EQ(GlobalPrefs::GetObjectCount(), 0u);
    GlobalPrefs::Initialize();
    EXPECT_EQ(GlobalPrefs::GetObjectCount(), registered) << "a destroyed object left the registry";
    // Ends with true so that the lists stay filled for the tests that follow in the same process.
    GlobalPrefs::Shutdown(true);
}

TEST_F(Preferences, GlobalPrefsSaveSetWritesTheValuesOfOneFileSet) {
    // "Save Overlay" gets no value in this test. It is expected in the file anyway, because
    // SaveSet writes the objects of a set and not just the keys that were found.
    PrefsObjects objects;
    Prefs().SetKeyValue<Handle<PropertySet>>(Symbol("Loading Screen Overlay"), Handle<PropertySet>(Symbol("load.prop")));
    Prefs().SetKeyValue<int32_t>(Symbol("Export Quality"), 7);
    GlobalPrefs::Initialize();

    const std::string folder = MakeFolder("overlays");
    Ptr<ResourceConcreteLocation> location;
    ResourceConcreteLocation_Directory::Create(location, Symbol("<Overlays>/"), String(folder.c_str()), false);
    ASSERT_TRUE(location);
    ASSERT_TRUE(GetMasterLocation()->AddChild(Symbol("Overlays"), 10, location.Get()));

    const struct {
        int32_t fileSet;
        const char* fileName;
        // The keys the file must hold, no more and no fewer. File set 1 has none here, yet its
        // file must still be written.
        std::vector<const char*> keys;
    } saves[] = {
        {0, "project_overlay.prop", {"Loading Screen Overlay", "Save Overlay"}},
        {1, "tool_effectcompiler.prop", {}},
        {2, "project_export.prop", {"Export Quality"}},
    };
    for (const auto& save : saves) {
        GlobalPrefs::SaveSet(save.fileSet, location);
        // Read without any wait, so SaveSet has to be finished with the file when it returns.
        const std::unique_ptr<PropertySet> stored = ReadSet("overlays", save.fileName);
        ASSERT_NE(stored, nullptr) << save.fileName;
        EXPECT_EQ(stored->GetNumKeys(false), int32_t(save.keys.size())) << save.fileName;
        for (const char* key : save.keys)
            EXPECT_TRUE(stored->ExistKey(Symbol(key), false)) << key;
    }
    const std::unique_ptr<PropertySet> overlays = ReadSet("overlays", "project_overlay.prop");
    ASSERT_NE(overlays, nullptr);
    Handle<PropertySet> loading;
    ASSERT_TRUE(overlays->GetKeyValue<Handle<PropertySet>>(Symbol("Loading Screen Overlay"), loading));
    EXPECT_EQ(NameOf(loading), Symbol("load.prop"));
    EXPECT_EQ(KeyOf<int32_t>(*ReadSet("overlays", "project_export.prop"), "Export Quality", -1), 7);

    // These numbers lie just outside the sets saved above. The calls only have to return; no file
    // is looked for afterwards.
    GlobalPrefs::SaveSet(3, location);
    GlobalPrefs::SaveSet(-1, location);
    GlobalPrefs::Shutdown(true);
}

}  // namespace PreferencesTest
