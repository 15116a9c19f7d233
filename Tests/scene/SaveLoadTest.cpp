// Saving a running game into a bundle in the user's folder and loading it in
// a later frame, as a game's scripts ask for it: what a save keeps and leaves
// out, and what a load refuses before it tears anything down.

#include "FrameCaseFixture.h"
#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../fuzz/SaveGameFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"
#include "../script/ScriptTestSupport.h"
#include "../support/ConsoleCapture.h"
#include "../support/WaitUntil.h"

#include "GameEngine/content/ResourceBundle.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/SaveGame.h"
#include "GameEngine/scene/SaveLoadManager.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/services/EnginePreferences.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Writes the whole location key at once, with an empty string and an empty symbol beside the
// transform. Only the translation is set, so the position given here is the start place later
// checks measure a move against, for example (0, 0, 1) for the boat.
void PlaceOnQuay(PropertySet& props, const Vector3& position) {
    Transform local;
    local.mTrans = position;
    props.SetKeyValue(SceneKeys::LocationInfo(), LocationInfo(String(), Symbol(), local));
}

// Each test starts with the engine running and the harbour scene open, and with console output
// gathered line by line. Tests drive the game through Lua and check it from C++, and a request
// made in Lua takes effect only once frames have run.
class SaveLoad : public SceneTest::FrameCaseFixture {
protected:
    // The order matters: the script file exists before the engine starts, the content before the
    // scene is opened, and the Lua helpers before the first Lua call. A fatal check inside
    // WriteContent or InstallLua ends only that helper, so the last check on the boat is what
    // shows that the scene really opened.
    void SetUp() override {
        EngineFixture::SetUp();
        // The game's own script a load runs again: it opens the harbour.
        WriteScript("resume.lua", "SceneOpen('harbour', nil)\n");
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        WriteContent();
        // The console keeps this fixture's address as the user pointer, so TearDown has to remove
        // the same pair before the fixture goes away.
        ConsoleBase::GetConsole()->AddListener(&Listen, this);
        InstallLua();
        ASSERT_TRUE(Lua("SceneOpen('harbour', nil)"));
        RunFrames(2);
        ASSERT_NE(Agent::FindAgent(Symbol("boat")), nullptr);
    }

    void TearDown() override {
        // TearDown also runs after SetUp stopped at a fatal check, so the console may not be
        // there.
        if (ConsoleBase* const console = ConsoleBase::GetConsole())
            console->RemoveListener(&Listen, this);
        EngineFixture::TearDown();
    }

    // Puts the test functions, expect_eq among them, into the current Lua state. A load or new
    // game that is carried out needs this call again before Lua checks are used, while a refused
    // one does not.
    static void InstallLua() {
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(ScriptTest::RunLuaFile("frame_cases.lua"));
    }

    // Writes one shared property file and a scene of four agents that use it, each agent there for
    // a different rule of what a save keeps.
    void WriteContent() {
        const std::string& folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "deckhand.prop"));
        SceneTest::SceneLayout harbour;
        harbour.mName = "harbour.scene";
        // The boat and the crate are plain agents that differ only in how far a test moves them.
        // The flag alone sets the third field, which makes it transient, and the rope alone sets
        // the fourth, which gives its runtime set a start visibility before any script touches it.
        harbour.mAgents = {
            {"boat", {"deckhand.prop"}, {}, {}, [](PropertySet& p) { PlaceOnQuay(p, Vector3(0, 0, 1)); }},
            {"crate", {"deckhand.prop"}, {}, {}, [](PropertySet& p) { PlaceOnQuay(p, Vector3(2, 0, 3)); }},
            {"flag", {"deckhand.prop"}, true, {}, [](PropertySet& p) { PlaceOnQuay(p, Vector3(5, 0, 5)); }},
            {"rope", {"deckhand.prop"}, {}, true, [](PropertySet& p) { PlaceOnQuay(p, Vector3(1, 0, 0)); }},
        };
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, harbour));
    }

    static bool Lua(const std::string& code) { return ScriptTest::RunLua(code, "save_load_test.lua"); }

public:
    // The user's bundle files of that name (with their temporary siblings).
    std::vector<std::filesystem::path> UserFiles(const std::string& prefix) const {
        // Walks the whole home folder, since the bundle's own folder is not known here. The prefix
        // match is what catches temporaries, but it also finds unrelated names that start alike.
        // The method is public because the table lambdas of the tests call it through a SaveLoad
        // reference, which protected access would not allow from a derived test class.
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Home()))
            if (entry.is_regular_file() && entry.path().filename().string().starts_with(prefix))
                found.push_back(entry.path());
        return found;
    }

protected:
    // Loads the bundle first and then the record inside it, and gives nullptr when either step
    // fails. The pointer is borrowed: the caller may edit the record in place, as the forged save
    // does, but does not own it.
    static SaveGame* RecordOf(const char* bundleName) {
        const Handle<ResourceBundle> handle{Symbol(bundleName)};
        if (!handle.EnsureLoaded())
            return nullptr;
        const Handle<SaveGame> record = handle.Get()->GetResource(Symbol(SaveGame::kRecordName));
        return record.EnsureLoaded() ? record.Get() : nullptr;
    }

    // Gives the first entry of that name, or nullptr when the save left the agent out, which
    // several checks expect. The pointer leads into the record's own array, so it is good only
    // while that array is unchanged.
    static const SaveGame::AgentInfo* FindAgentRecord(const SaveGame& record, const char* name) {
        for (const SaveGame::AgentInfo& info : record.mAgentInfo)
            if (info.mAgentName == Symbol(name))
                return &info;
        return nullptr;
    }

    // Counts lines that contain the text anywhere. A line holding it twice counts once, and lines
    // from before the last clear of mConsole are not seen.
    int CountConsoleLines(const std::string& text) const {
        return int(std::count_if(mConsole.begin(), mConsole.end(),
                                 [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    // Console lines in the order they were printed, from the end of SetUp's content writing until
    // TearDown. Tests with several rows clear it per row.
    std::vector<std::string> mConsole;

private:
    // Static so that it fits a plain callback; the user pointer brings back the fixture. The text
    // is copied into a string, so it does not depend on how long the console keeps the line.
    static void Listen(const TextBuffer::Line& line, void* user) {
        static_cast<SaveLoad*>(user)->mConsole.emplace_back(line.GetText());
    }
};

// Sets up a kept case and a left-out case side by side for agents, runtime sets and resource sets.
// The record is then read straight from the bundle, without a load, so the test shows what was
// stored and not what a load made of it.
TEST_F(SaveLoad, ASaveKeepsMovedAgentsAndChangedSetsOnly) {
    // The boat moves 4 units along x, the crate only 1e-7 along z. The flag goes from (5, 0, 5) to
    // (9, 9, 9), so its absence from the record cannot be put down to distance. Both resource sets
    // are created and enabled the same way, yet only "Chapter Two" is expected in the record. The
    // save name loses its folder "saves/" and its ".txt" before the bundle extension is added.
    ASSERT_TRUE(Lua(R"(
        ResourceSetCreate("Writeback Cache", 5)
        ResourceSetEnable("Writeback Cache")
        ResourceSetCreate("Chapter Two", 6)
        ResourceSetEnable("Chapter Two")
        AgentSetPos("boat", Vector(4, 0, 1))
        AgentSetPos("crate", Vector(2, 0, 3 + 1e-7))
        AgentSetPos("flag", Vector(9, 9, 9))
        PropertyCreate(AgentGetRuntimeProperties("boat"), "Cargo", "String", "nets")
        PropertyCreate(SaveLoadGetRuntimeProperties("chapter.prop"), "Tide", "int", 3)
        SaveLoadGetRuntimeProperties("empty.prop")
        expect_eq(SaveGame("saves/slot one.txt"), "slot one.bundle", "the bare name with the bundle extension")
    )"));
    // The record is read before the file write has been waited for, so the bundle must be usable
    // as soon as SaveGame returns.
    const SaveGame* const record = RecordOf("slot one.bundle");
    ASSERT_NE(record, nullptr);

    const SaveGame::AgentInfo* const boat = FindAgentRecord(*record, "boat");
    ASSERT_NE(boat, nullptr);
    EXPECT_EQ(boat->mPosition, Vector3(4, 0, 1));
    EXPECT_FALSE(boat->mbAttached);
    EXPECT_EQ(FindAgentRecord(*record, "crate"), nullptr) << "moved by less than the tolerance";
    EXPECT_EQ(FindAgentRecord(*record, "flag"), nullptr) << "a transient agent is not saved";
    EXPECT_EQ(FindAgentRecord(*record, "harbour.scene"), nullptr) << "the scene agent stands where it was put";

    EXPECT_TRUE(record->mRuntimePropNames.count(Symbol("chapter.prop")));
    EXPECT_FALSE(record->mRuntimePropNames.count(Symbol("empty.prop"))) << "a set without keys";
    // The runtime set's name is asked of the agent and not spelled out here. The null check comes
    // first because the name is read through the agent.
    const Agent* const rope = Agent::FindAgent(Symbol("rope")).Get();
    ASSERT_NE(rope, nullptr);
    EXPECT_FALSE(record->mRuntimePropNames.count(rope->GetRuntimePropertiesHandle().GetObjectName()))
        << "a set holding only its start visibility";
    EXPECT_TRUE(record->mRuntimePropNames.count(
        Agent::FindAgent(Symbol("boat"))->GetRuntimePropertiesHandle().GetObjectName()));

    EXPECT_TRUE(record->mEnabledDynamicSets.count(Symbol("Chapter Two")));
    EXPECT_FALSE(record->mEnabledDynamicSets.count(Symbol("Writeback Cache")));

    // The copy to the file may still be running, and a temporary could be found beside the bundle
    // until it ends.
    ResourceBundle::WaitForAllPending();
    const std::vector<std::filesystem::path> files = UserFiles("slot one.bundle");
    ASSERT_EQ(files.size(), 1u) << "one file and no temporary left behind";
    EXPECT_EQ(files[0].filename(), "slot one.bundle");
}

// A full round trip: the state is saved, changed again and then loaded, so the checks can pass
// only if the load really restored it.
TEST_F(SaveLoad, ALoadPutsAgentsBackAndRunsTheGamesScriptAgain) {
    // The save records the current script name, and the load runs that script to open the harbour
    // again. Without it there would be no scene to put the boat back into.
    ScriptManager::SetCurrentScriptName("resume.lua");
    // The boat is saved at (4, 0, 1) with "nets", then moved to (-7, 0, 0) with "fish". A load
    // that did nothing would leave the later values and fail both checks. LoadGame only leaves a
    // request, so nothing is restored inside this chunk.
    ASSERT_TRUE(Lua(R"(
        AgentSetPos("boat", Vector(4, 0, 1))
        PropertyCreate(AgentGetRuntimeProperties("boat"), "Cargo", "String", "nets")
        expect_eq(SaveGame("harbour_save"), "harbour_save.bundle")
        AgentSetPos("boat", Vector(-7, 0, 0))
        PropertyCreate(AgentGetRuntimeProperties("boat"), "Cargo", "String", "fish")
        LoadGame("harbour_save")
    )"));
    ResourceBundle::WaitForAllPending();
    // The request is carried out by a frame, and the scene opened by the script needs frames of
    // its own before the boat can be asked for.
    RunFrames(4);
    InstallLua();
    EXPECT_TRUE(Lua(R"(
        expect_eq(AgentGetPos("boat"), Vector(4, 0, 1), "the saved place")
        expect_eq(AgentGetRuntimeProperties("boat")["Cargo"], "nets", "the saved key")
    )"));
    EXPECT_FALSE(SaveLoadManager::Get()->HasPendingRequest());
}

// After a load, a save into another bundle takes the sets unchanged since the
// load from the loaded bundle's bytes, and a save into the loaded bundle
// keeps them; a changed set is written from memory in both, and a save into
// another bundle does not make it count as unchanged for the loaded one.
TEST_F(SaveLoad, SetsUnchangedSinceALoadAreCarriedOver) {
    ScriptManager::SetCurrentScriptName("resume.lua");
    ASSERT_TRUE(Lua(R"(
        AgentSetPos("boat", Vector(4, 0, 1))
        PropertyCreate(AgentGetRuntimeProperties("boat"), "Cargo", "String", "nets")
        PropertyCreate(SaveLoadGetRuntimeProperties("chapter.prop"), "Tide", "String", "high")
        SaveGame("first")
        LoadGame("first")
    )"));
    ResourceBundle::WaitForAllPending();
    RunFrames(4);
    InstallLua();
    // Only the chapter's set changes after the load; the boat's set stays as loaded. Saving
    // "second" before "first" is the point: if the save into "second" marked the chapter's set as
    // unchanged, "first" would keep its old bytes and later give "high" in place of "low".
    ASSERT_TRUE(Lua(R"(
        expect_eq(AgentGetRuntimeProperties("boat")["Cargo"], "nets")
        PropertySet(SaveLoadGetRuntimeProperties("chapter.prop"), "Tide", "low")
        expect_eq(SaveGame("second"), "second.bundle")
        expect_eq(SaveGame("first"), "first.bundle")
    )"));
    ResourceBundle::WaitForAllPending();
    // Both bundles are loaded in turn and must give the same values, the unchanged "nets" and the
    // changed "low".
    for (const char* bundle : {"second", "first"}) {
        SCOPED_TRACE(bundle);
        ASSERT_TRUE(Lua(std::string("LoadGame('") + bundle + "')"));
        RunFrames(4);
        InstallLua();
        EXPECT_TRUE(Lua(R"(
            expect_eq(AgentGetRuntimeProperties("boat")["Cargo"], "nets", "carried over unchanged")
            expect_eq(SaveLoadGetRuntimeProperties("chapter.prop")["Tide"], "low", "the change saved")
        )"));
    }
}

// Each row a save that must not tear the running game down.
TEST_F(SaveLoad, ABadSaveLeavesTheRunningGameAndIsTriedOnce) {
    const struct {
        const char* name;
        const char* bundle;
        void (*prepare)(SaveLoad& test);   // makes the bundle, when any
        const char* report;
    } cases[] = {
        {"no bundle file", "missing", nullptr, "\"missing.bundle\" holds no readable saved game"},
        {"no record", "bare",
         [](SaveLoad&) {
             // Makes a bundle that loads but has no record: save, wait for the write, take the
             // record out and write the bundle again. The row thus differs from the missing file,
             // though both give the same kind of report.
             ASSERT_TRUE(Lua("SaveGame('bare')"));
             ResourceBundle::WaitForAllPending();
             const Handle<ResourceBundle> bundle{Symbol("bare.bundle")};
             ASSERT_TRUE(bundle.EnsureLoaded());
             ASSERT_TRUE(bundle.Get()->RemoveResource(Symbol(SaveGame::kRecordName)));
             ASSERT_TRUE(bundle.Save());
             ResourceBundle::WaitForAllPending();
         },
         "\"bare.bundle\" holds no readable saved game"},
        {"a script from the user's folder", "outside",
         [](SaveLoad& test) {
             ASSERT_TRUE(Lua("SaveGame('outside')"));
             ResourceBundle::WaitForAllPending();
             const std::vector<std::filesystem::path> files = test.UserFiles("outside.bundle");
             ASSERT_EQ(files.size(), 1u);
             // The first save is there to find out which folder the user's bundles go to. The
             // script then really exists beside the bundle, so the refusal is about where it lies
             // and not about a missing file. The stream is a temporary, so the file is closed by
             // the end of this statement.
             std::ofstream(files[0].parent_path() / "user_only.lua") << "SceneOpen('harbour', nil)\n";
             ScriptManager::SetCurrentScriptName("user_only.lua");
             ASSERT_TRUE(Lua("SaveGame('outside')"));
             ResourceBundle::WaitForAllPending();
         },
         "not a script of the game"},
        {"a script named by a path", "climbing",
         [](SaveLoad&) {
             // The bare name resume.lua is a script of the game, and the path in front of it is
             // what the load must refuse.
             ScriptManager::SetCurrentScriptName("../resume.lua");
             ASSERT_TRUE(Lua("SaveGame('climbing')"));
             ResourceBundle::WaitForAllPending();
         },
         "not a script of the game"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The last two rows expect the same text, so without this the fourth could pass on the
        // line printed for the third.
        mConsole.clear();
        // A fatal check inside a prepare function leaves only that function; the row still goes on
        // to its load.
        if (row.prepare)
            row.prepare(*this);
        ASSERT_TRUE(Lua(std::string("LoadGame('") + row.bundle + "')"));
        RunFrames(1);
        EXPECT_FALSE(SaveLoadManager::Get()->HasPendingRequest()) << "dropped after one attempt";
        EXPECT_GE(CountConsoleLines(row.report), 1);
        EXPECT_NE(Agent::FindAgent(Symbol("boat")), nullptr) << "the game goes on";
        EXPECT_TRUE(Scene::FindOpenScene(Symbol("harbour.scene")).Get());
        // InstallLua is left out on purpose: expect_eq is still there only if the Lua state was
        // not replaced. The expected place is the one written in the scene file, since no row
        // moves the boat.
        EXPECT_TRUE(Lua("expect_eq(AgentGetPos('boat'), Vector(0, 0, 1))")) << "the script state survived";
    }
}

// A save's record names the sets it fills from a file the player can edit:
// each row a set of the game or the user that such a name must not replace,
// whether it is loaded or not.
TEST_F(SaveLoad, ASaveNeverReplacesASetThatIsNotARuntimeSet) {
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "quay.prop",
                                         [](PropertySet& set) { set.SetKeyValue(Symbol("Painted"), String("blue")); }));
    PropertySet* const prefs = GetPreferences();
    ASSERT_NE(prefs, nullptr);
    const int32_t prefKeys = prefs->GetNumKeys(false);
    // With no keys to begin with, a set emptied by the load would look the same as one left alone.
    ASSERT_GT(prefKeys, 0);
    const struct {
        const char* name;
        const char* set;
        int32_t keys;   // the set's own keys after the load
    } cases[] = {
        {"the loaded preferences", "prefs.prop", prefKeys},
        {"a game's set not loaded yet", "quay.prop", 1},
    };
    ScriptManager::SetCurrentScriptName("resume.lua");
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        mConsole.clear();
        // A save whose record claims the set and holds a set of that name.
        ASSERT_TRUE(Lua("SaveGame('forged')"));
        ResourceBundle::WaitForAllPending();
        {
            // The inner block lets go of the bundle handle before the load is asked for.
            const Handle<ResourceBundle> bundle{Symbol("forged.bundle")};
            ASSERT_TRUE(bundle.EnsureLoaded());
            const HandleBase forged = bundle.Get()->CreateResource(String(row.set), GetMetaClassDescription<PropertySet>());
            ASSERT_NE(forged.GetHandleObjectPointer(), nullptr);
            static_cast<PropertySet*>(forged.GetHandleObjectPointer())->SetKeyValue(Symbol("Forged"), true);
            SaveGame* const record = RecordOf("forged.bundle");
            ASSERT_NE(record, nullptr);
            // The stored set alone is not the case under test: the record must also claim the name
            // as a runtime set, as an edited file could.
            record->mRuntimePropNames.insert(Symbol(row.set));
            ASSERT_TRUE(bundle.Save());
            ResourceBundle::WaitForAllPending();
        }
        ASSERT_TRUE(Lua("LoadGame('forged')"));
        RunFrames(3);
        const Handle<PropertySet> set{Symbol(row.set)};
        ASSERT_TRUE(set.EnsureLoaded());
        // Both checks are needed. If the forged set replaced quay.prop, the count would still be 1
        // but "Forged" would exist; if it were merged in, the count would be 2.
        EXPECT_FALSE(set.Get()->ExistKey(Symbol("Forged"), false));
        EXPECT_EQ(set.Get()->GetNumKeys(false), row.keys) << "the set keeps its keys";
        EXPECT_GE(CountConsoleLines("may not replace"), 1);
    }
    // The preferences must still be the same object, not an equal one made anew, because other
    // code may hold the pointer.
    EXPECT_EQ(GetPreferences(), prefs);
    InstallLua();
    EXPECT_TRUE(Lua("expect_eq(Load('quay.prop')['Painted'], 'blue', 'the game file as written')"));
}

// IsSaving answers for the write of the bundle file: true from the save
// until the frame that finishes the copy, then false again.
TEST_F(SaveLoad, IsSavingOnlyWhileTheWriteIsInFlight) {
    ASSERT_TRUE(Lua(R"(
        expect_eq(IsSaving(), false, "before any save")
        expect_eq(SaveGame("tide"), "tide.bundle")
        expect_eq(IsSaving(), true, "the copy to the file has not finished")
    )"));
    const Handle<ResourceBundle> handle{Symbol("tide.bundle")};
    ASSERT_TRUE(handle.EnsureLoaded());
    // The bundle reads from its saved image until the finished copy swaps in the file.
    const Ptr<DataStream> image = handle.Get()->GetDataStream();
    // The swap is done by a frame, so the wait has to run frames itself; letting time pass would
    // not be enough.
    ASSERT_TRUE(WaitUntil([&] {
        RunFrames(1);
        return handle.Get()->GetDataStream() != image;
    })) << "the copy never finished";
    EXPECT_TRUE(Lua("expect_eq(IsSaving(), false, 'the file is written')"));
    RunFrames(3);
    EXPECT_TRUE(Lua("expect_eq(IsSaving(), false, 'frames later')"));
}

// Requests of one frame: the last one is carried out, by the next frame.
TEST_F(SaveLoad, TheLastRequestOfAFrameIsCarriedOut) {
    ScriptManager::SetCurrentScriptName("resume.lua");
    ASSERT_TRUE(Lua("AgentSetPos('boat', Vector(4, 0, 1)) SaveGame('good')"));
    ResourceBundle::WaitForAllPending();
    // The place tells the outcome: (4, 0, 1) comes from the save "good", (0, 0, 1) from the scene
    // file after a new game, and (-3, 0, 0) is where the row itself put the boat, so the request
    // was refused. Had the first row carried out the load of "missing", the boat would still be at
    // (-3, 0, 0).
    const struct {
        const char* name;
        const char* request;
        Vector3 boat;          // where the boat stands after the request
        bool bTornDown;
    } cases[] = {
        {"two loads: the second", "LoadGame('missing') LoadGame('good')", Vector3(4, 0, 1), true},
        {"a new game replaces a load", "LoadGame('good') NewGame('resume.lua')", Vector3(0, 0, 1), true},
        {"a load replaces a new game", "NewGame('resume.lua') LoadGame('good')", Vector3(4, 0, 1), true},
        {"a new game needs a Lua script", "NewGame('resume.txt')", Vector3(-3, 0, 0), false},
        {"a new game needs the game's own script", "NewGame('nowhere.lua')", Vector3(-3, 0, 0), false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The row before may have replaced the Lua state, and with it the test functions.
        InstallLua();
        ASSERT_TRUE(Lua("AgentSetPos('boat', Vector(-3, 0, 0)) PropertyCreate(AgentGetRuntimeProperties('boat'), 'Mark', 'String', 'set')"));
        ASSERT_TRUE(Lua(row.request));
        RunFrames(4);
        EXPECT_FALSE(SaveLoadManager::Get()->HasPendingRequest());
        const Ptr<Agent> boat = Agent::FindAgent(Symbol("boat"));
        ASSERT_NE(boat, nullptr);
        EXPECT_EQ(boat->GetNode()->GetLocalTransform().mTrans, row.boat);
        String mark;
        // The lookup tells whether the key exists. The save "good" was made before any mark was
        // set, so a load cannot bring the mark back, and its absence means a teardown in the load
        // rows as well.
        EXPECT_EQ(boat->GetRuntimeProperties()->GetKeyValue<String>(Symbol("Mark"), mark, 0), !row.bTornDown)
            << "a teardown empties the runtime sets";
    }
}

// Each row starts with Dawn and Dusk enabled and Night disabled, then compares how the three ways
// of starting anew treat them.
TEST_F(SaveLoad, NewGamesChooseTheirDynamicPatchSets) {
    const struct {
        const char* name;
        const char* request;
        // In the second row the list names Night and Dawn, so Dusk goes off, Night comes on and
        // Dawn stays. The list mixes a string and a symbol to show that both are taken as names.
        bool bDawn, bDusk, bNight;   // enabled afterwards
    } cases[] = {
        {"NewGame keeps what is enabled", "NewGame('resume.lua')", true, true, false},
        {"ResetGame enables exactly the listed", "ResetGame('resume.lua', {'Night', StringToSymbol('Dawn')})", true,
         false, true},
        {"ResetGame without a table disables all", "ResetGame('resume.lua')", false, false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        InstallLua();
        // The starting state is set for every row, because the row before leaves its own choice of
        // sets behind.
        ASSERT_TRUE(Lua(R"(
            for i, name in ipairs({"Dawn", "Dusk", "Night"}) do
                ResourceSetCreate(name, 10 + i)
                ResourceSetDisable(name)
            end
            ResourceSetEnable("Dawn")
            ResourceSetEnable("Dusk")
        )"));
        ASSERT_TRUE(Lua(row.request));
        RunFrames(3);
        InstallLua();
        // Builds one Lua line from the row's flags, spelling each bool as the Lua word.
        EXPECT_TRUE(Lua("expect_eq(ResourceSetEnabled('Dawn'), " + std::string(row.bDawn ? "true" : "false") +
                        ") expect_eq(ResourceSetEnabled('Dusk'), " + (row.bDusk ? "true" : "false") +
                        ") expect_eq(ResourceSetEnabled('Night'), " + (row.bNight ? "true" : "false") + ")"));
    }
}

// The checks themselves are in the Lua file; only what has to be looked up on disk is done here.
TEST_F(SaveLoad, EveryFunctionAnswersAsAGameExpects) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("save_load.lua"));
    ResourceBundle::WaitForAllPending();
    // The names SaveGame refused left no file of theirs, cut short or whole.
    for (const char* refused : {"a", "c:slot"})
        for (const std::filesystem::path& file : UserFiles(refused))
            EXPECT_NE(file.stem(), refused) << file;
    EXPECT_TRUE(UserFiles("bell").empty());
}

} // namespace

namespace {

// The fuzzer's seeds, written from the stored layout, load with their
// script, agents and names; they and the saved inputs replay through the
// fuzzer's own code.
TEST(SaveGameRecord, SeedsAndSavedFuzzInputsReadConsistently) {
    ConsoleCapture console;   // refusals are printed, as in the fuzzer
    // Comes before the first read or write of a record, as both go by the type descriptions.
    SaveGameFuzz::DescribeTypes();
    for (const SaveGameFuzz::StoredRecord& stored : SaveGameFuzz::StoredRecords()) {
        SCOPED_TRACE(stored.mpLuaDoFile);
        const MetaStreamTest::Bytes seed = SaveGameFuzz::WriteStoredRecord(stored);
        SaveGame record;
        ASSERT_TRUE(SaveGameFuzz::ReadRecord(seed, record)) << console.Text();
        EXPECT_EQ(record.mLuaDoFile, String(stored.mpLuaDoFile));
        // Fatal because the loop below runs to the read count and uses the same index into the
        // stored agents.
        ASSERT_EQ(record.mAgentInfo.GetSize(), int32_t(stored.mAgents.size()));
        for (int32_t i = 0; i < record.mAgentInfo.GetSize(); ++i) {
            const SaveGame::AgentInfo& read = record.mAgentInfo[i];
            const SaveGameFuzz::StoredAgent& agent = stored.mAgents[size_t(i)];
            SCOPED_TRACE(agent.mpName);
            EXPECT_EQ(read.mAgentName, Symbol(agent.mpName));
            EXPECT_EQ(read.mPosition.y, agent.mPosition[1]);
            EXPECT_EQ(read.mPosition.z, agent.mPosition[2]);
            // The stored rotation is in the order x, y, z, w, so index 0 is x and index 3 is w.
            EXPECT_EQ(read.mQuaternion.x, agent.mRotation[0]);
            EXPECT_EQ(read.mQuaternion.w, agent.mRotation[3]);
            EXPECT_EQ(read.mbAttached, agent.mbAttached);
            EXPECT_EQ(read.mAttachedToAgent, Symbol(agent.mpToAgent));
            EXPECT_EQ(read.mAttachedToNode, Symbol(agent.mpToNode));
        }
        // Equal sizes together with every name found mean equal sets. The stored list must not
        // repeat a name: two equal names would be one entry in the set, and the sizes would
        // differ.
        const auto expectNames = [](const Set<Symbol>& read, const std::vector<const char*>& names) {
            EXPECT_EQ(read.size(), names.size());
            for (const char* name : names)
                EXPECT_EQ(read.count(Symbol(name)), 1u) << name;
        };
        expectNames(record.mRuntimePropNames, stored.mRuntimePropNames);
        expectNames(record.mEnabledDynamicSets, stored.mEnabledDynamicSets);
        // Written again, the record is the stored bytes.
        EXPECT_EQ(MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(record)),
                  MetaStreamTest::FirstSection(seed));
        // The same bytes also go through the fuzzer's own entry, so the seeds are held to its
        // checks as well as to the ones above.
        EXPECT_TRUE(SaveGameFuzz::ReadSaveGameInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "save_game");
    // An empty folder would let the loop below pass without having replayed anything.
    ASSERT_FALSE(inputs.empty()) << "no saved inputs under " << ENGINE_FUZZ_INPUTS;
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(SaveGameFuzz::ReadSaveGameInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace
