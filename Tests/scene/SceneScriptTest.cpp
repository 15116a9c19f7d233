// The Scene and Agent script functions as a game calls them: requests made
// from Lua and carried out by the engine's frames, queries of open scenes,
// their records and agents.

#include "FrameCaseFixture.h"
#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../metastream/MetaStreamTestSupport.h"
#include "../script/ScriptTestSupport.h"
#include "../support/HangGuard.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"

#include <chrono>
#include <thread>

#include <string>
#include <vector>

namespace {

using SceneTest::AgentLayout;
using SceneTest::SceneLayout;

// Stores the position as the translation of a local transform, with the rotation left at its
// default and no attachment node. An empty attachedTo leaves the agent name in the key empty. The
// boat, for example, is written as (0, 0, 1) together with the name "crate"; nothing here adds the
// crate's own (2, 0, 3).
void PlaceAt(PropertySet& props, const Vector3& position, const char* attachedTo = "") {
    Transform local;
    local.mTrans = position;
    props.SetKeyValue(SceneKeys::LocationInfo(), LocationInfo(String(attachedTo), Symbol(), local));
}

// Each test gets a started engine, the stored content below, and the case scripts already run in
// the Lua state. Console lines are collected from SetUp on, so a test can count what the engine
// reported as well as what Lua answered.
class SceneScripts : public SceneTest::FrameCaseFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        WriteContent();
        // The listener is added before the Lua files run, so lines they cause while loading are
        // collected too. It is registered with this fixture's address and must be removed before
        // the fixture goes away.
        ConsoleBase::GetConsole()->AddListener(&Listen, this);
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(ScriptTest::RunLuaFile("frame_cases.lua"));
        ASSERT_TRUE(ScriptTest::RunLuaFile("entry_calls.lua"));
    }

    void TearDown() override {
        // GoogleTest calls TearDown even when an ASSERT in SetUp failed, so there may be no
        // console to leave. The removal comes before the engine's own teardown, which ends the run
        // the listener belongs to.
        if (ConsoleBase* const console = ConsoleBase::GetConsole())
            console->RemoveListener(&Listen, this);
        EngineFixture::TearDown();
    }

    void WriteContent() {
        const std::string& folder = GameFolder();
        WriteStoredSets();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "deckhand.prop", [](PropertySet& set) {
            set.SetKeyValue(Symbol("Trade"), String("deckhand"));
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "cargo.prop"));
        SceneLayout harbour;
        harbour.mName = "harbour.scene";
        // The agents differ on purpose in what a script can read: the boat names the crate as its
        // attachment, the crate has two parent sets, the rope gets no location key, and the net
        // alone stores a start visibility, which is false. Changing a position here also changes
        // what the placement test expects of the net.
        harbour.mAgents = {
            {"boat", {"deckhand.prop"}, {}, {}, [](PropertySet& p) { PlaceAt(p, Vector3(0, 0, 1), "crate"); }},
            {"crate", {"deckhand.prop", "cargo.prop"}, {}, {}, [](PropertySet& p) { PlaceAt(p, Vector3(2, 0, 3)); }},
            {"rope", {"deckhand.prop"}, {}, {}, {}},
            {"net", {"deckhand.prop"}, {}, false, [](PropertySet& p) { PlaceAt(p, Vector3(-1, 0, 0)); }},
        };
        SceneLayout shore;
        shore.mName = "shore.scene";
        shore.mAgents = {{"gull", {"deckhand.prop"}, {}, {}, {}}};
        SceneLayout lighthouse;
        lighthouse.mName = "lighthouse.scene";
        lighthouse.mAgents = {{"keeper", {"deckhand.prop"}, {}, {}, {}}};
        // Only the lighthouse refers to another scene in its file. The harbour is written without
        // references, so one added by a test becomes its entry 0.
        lighthouse.mReferencedScenes = {"shore.scene"};
        // Barrels on the quay, one for each capture case: a capture changes
        // the stored record for the rest of the test.
        SceneLayout quay;
        quay.mName = "quay.scene";
        for (int i = 1; i <= 6; ++i) {
            quay.mAgents.push_back({"barrel_" + std::to_string(i), {"cargo.prop"}, {}, {},
                                    [](PropertySet& p) { PlaceAt(p, Vector3(2, 0, 3)); }});
        }
        // The list holds pointers, so the layouts are not copied. Each file must be written before
        // a test asks for its scene by name.
        for (const SceneLayout* layout : {&harbour, &shore, &lighthouse, &quay})
            ASSERT_TRUE(SceneTest::WriteSceneFile(folder, *layout)) << layout->mName;
    }

    // Stored sets written byte by byte, so that nothing in the test describes
    // the types they name: a key of a value type the engine has not used, and
    // a key of an agent.
    void WriteStoredSets() {
        // The value bytes follow the type's own layout: slots.prop holds a count of 3 and then 4,
        // -8 and 15, with -8 written as its unsigned 32-bit pattern.
        const struct {
            const char* file;
            const char* type;
            MetaStreamTest::Bytes value;
        } stored[] = {
            {"slots.prop", "DCArray<int>", MetaStreamTest::ByteWriter().U32(3).U32(4).U32(uint32_t(-8)).U32(15).bytes},
            {"stowaway.prop", "Agent", MetaStreamTest::ByteWriter().U64(0).U64(0).bytes},
        };
        for (const auto& set : stored) {
            MetaStreamTest::ByteWriter body;
            // The type and the key go in as the CRC of their names, so the test never asks for a
            // description of DCArray<int> or Agent. Both files keep their value under the key
            // "Slots".
            body.U32(0).U32(1).U64(Symbol(set.type).GetCRC()).U32(1).U64(Symbol("Slots").GetCRC()).Append(set.value);
            // The length written ahead of the body is the body's size plus 4, the width of the
            // length field itself. For slots.prop the body is 28 bytes of fields and 16 of value,
            // 44 in all, so 48 is written.
            const MetaStreamTest::Bytes section =
                MetaStreamTest::ByteWriter().U32(2).U32(0).U32(uint32_t(4 + body.bytes.size())).Append(body.bytes).bytes;
            // The version list names PropertySet and Flags only; the type of the stored value is
            // left out of it.
            const MetaStreamTest::Bytes file = MetaStreamTest::MakeVersion5(
                section, {}, {}, {MetaStreamTest::VersionInfoOf<PropertySet>(), MetaStreamTest::VersionInfoOf<Flags>()});
            // Building the string from a range keeps the zero bytes; building it from a character
            // pointer would stop at the first one.
            WriteFile(set.file, std::string(file.begin(), file.end()));
        }
    }

    static bool Lua(const std::string& code) { return ScriptTest::RunLua(code, "scene_script_test.lua"); }

    // This hides the base function of the same name, so the call has to be qualified to reach the
    // version that takes a script name.
    static void RunFrameCases(const std::string& table, int frames) {
        FrameCaseFixture::RunFrameCases(table, frames, "scene_script_test.lua");
    }

    // Counts lines, not occurrences: a line that holds the text twice adds 1. The match is a
    // plain, case-sensitive substring search.
    int CountConsoleLines(const std::string& text) const {
        int count = 0;
        for (const std::string& line : mConsole)
            count += line.find(text) != std::string::npos;
        return count;
    }

    // Grows for the whole test unless it is cleared, so a count also covers lines from SetUp.
    std::vector<std::string> mConsole;

private:
    // Static because the console takes a plain function and a user pointer. The text is copied, so
    // it stays readable after the console is done with the line.
    static void Listen(const TextBuffer::Line& line, void* user) {
        static_cast<SceneScripts*>(user)->mConsole.emplace_back(line.GetText());
    }
};

TEST_F(SceneScripts, EntryCallsFollowTheirArguments) { RunFrameCases("entry_requests", 2); }

TEST_F(SceneScripts, EntryCallArgumentsReachTheFunctionUnchanged) { RunFrameCases("awkward_arguments", 2); }

TEST_F(SceneScripts, OnlyValueTypesBecomeValuesAndEachIsKnownFromStartUp) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("value_types.lua"));
    // Exactly one report is expected over the whole run so far, lines from SetUp included.
    EXPECT_EQ(CountConsoleLines("not a value type Agent"), 1);
}

TEST_F(SceneScripts, AnsweringForOpenScenesByNameHandleAndOrder) {
    ASSERT_TRUE(Lua("SceneOpen('harbour', nil) SceneAdd('lighthouse')"));
    RunFrames(2);
    EXPECT_TRUE(ScriptTest::RunLuaFile("scene_queries.lua"));
}

TEST_F(SceneScripts, ReadingAndEditingTheRecordsOfAScene) {
    ASSERT_TRUE(Lua("SceneOpen('harbour', nil)"));
    RunFrames(2);
    Scene* const harbour = Scene::FindOpenScene(Symbol("harbour.scene")).Get();
    ASSERT_NE(harbour, nullptr);
    // This agent is not listed in harbour.scene, so the script also meets one that was made while
    // the scene was open.
    ASSERT_TRUE(harbour->CreateRuntimeAgent(String("tide_marker"), Handle<PropertySet>(Symbol("deckhand.prop")),
                                            Vector3(), Quaternion(), true, false, Map<String, String>()));
    EXPECT_TRUE(ScriptTest::RunLuaFile("scene_records.lua"));
}

TEST_F(SceneScripts, ScenesThatDoNotResolveGiveTheEmptyAnswers) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("scene_unresolved.lua"));
}

TEST_F(SceneScripts, CaptureFlagsChooseWhatARestoreBringsBack) {
    ASSERT_TRUE(Lua("SceneOpen('quay', nil)"));
    RunFrames(2);
    // An ASSERT, because the frame cases that follow are not worth running if this script failed.
    ASSERT_TRUE(ScriptTest::RunLuaFile("capture.lua"));
    RunFrameCases("capture_cases", 1);
}

TEST_F(SceneScripts, StartPlacementTakesEffectWhenTheAgentIsMadeAgain) {
    ASSERT_TRUE(Lua("SceneOpen('harbour', nil)"));
    RunFrames(2);
    // The net was stored at (-1, 0, 0). The new start is (4, 5, 6), yet the live agent must still
    // answer the old position. The last call names an agent that does not exist and must pass
    // without a Lua error.
    ASSERT_TRUE(Lua("SceneSetAgentStartPosition('harbour', 'net', 4, 5, 6) "
                    "SceneSetAgentStartQuaternion('harbour', 'net', 0, 1, 0, 0) "
                    "expect_eq(AgentGetPos('net'), Vector(-1, 0, 0), 'the live agent stays') "
                    "SceneSetAgentStartPosition('harbour', 'no such agent', 1, 1, 1)"));
    // The record keeps the new placement while the scene lives; the agent is
    // made from it when the harbour opens again.
    ASSERT_TRUE(Lua("SceneAdd('lighthouse') SceneRemove('harbour')"));
    RunFrames(2);
    // The agent has to be gone first; otherwise the position read later could belong to the old
    // one instead of one made anew.
    ASSERT_TRUE(Lua("expect_eq(AgentFind('net'), nil) SceneAdd('harbour')"));
    RunFrames(2);
    // Nothing here rewrites harbour.scene, which still says (-1, 0, 0), so (4, 5, 6) can only come
    // from the edited record.
    EXPECT_TRUE(Lua("expect_eq(AgentGetPos('net'), Vector(4, 5, 6))"));
}

TEST_F(SceneScripts, AQueuedPreloadReportsWhatItCouldNotDo) {
    // harbour.scene exists, so its requests get as far as looking for a preload package. No
    // attic.scene is written, so that request already ends at the load.
    const struct {
        const char* request;
        const char* report;
    } cases[] = {
        {"ScenePreload('harbour', 1)", "no preload package for the scene harbour.scene"},
        {"ScenePreload('attic', 1, 2)", "could not load the scene attic.scene"},
        {"ScenePreload('harbour', 1, -math.huge)", "no preload package for the scene harbour.scene"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.request);
        // The first and third rows expect the same text. Without this, the first row's line would
        // satisfy the third at once.
        mConsole.clear();
        ASSERT_TRUE(Lua(row.request));
        // The action waits for the scene's load in the background, which a
        // busy machine may take long to finish: wait for the report, up to
        // the hang guard, not for a number of frames.
        const auto deadline = HangGuardDeadline();
        while (CountConsoleLines(row.report) == 0 && std::chrono::steady_clock::now() < deadline) {
            RunFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Two more frames give a repeated report the chance to appear, since the count must be
        // exactly 1. If the wait ran out instead, the count is 0 and the row fails.
        RunFrames(2);
        EXPECT_EQ(CountConsoleLines(row.report), 1);
    }
    mConsole.clear();
    // With true as the fourth argument the preload takes the direct path. The setter's Lua name is
    // spelled differently from the C++ getter and has to be called as it stands.
    ASSERT_TRUE(Lua("ScenePreload('harbour', 1, 1, true) ScenePreload('harbour', 1, -math.huge, true) "
                    "SceneSetSkipRenderResroucesDuringPreload(true)"));
    RunFrames(2);
    EXPECT_EQ(CountConsoleLines("ScenePreload"), 0) << "the direct path has nothing to report";
    EXPECT_TRUE(Scene::GetSkipRenderResourcesDuringPreload());
    // The flag belongs to Scene itself, not to one scene or to this fixture, so it is switched off
    // again before the test ends.
    ASSERT_TRUE(Lua("SceneSetSkipRenderResroucesDuringPreload(false)"));
    EXPECT_FALSE(Scene::GetSkipRenderResourcesDuringPreload());
}

TEST_F(SceneScripts, ReferencingASceneAndNamingCameraCallbacks) {
    ASSERT_TRUE(Lua("SceneOpen('harbour', nil) SceneAdd('lighthouse')"));
    RunFrames(2);
    // After the call the shore is the harbour's first reference, but it does not appear among the
    // active names, although the lighthouse refers to it as well.
    EXPECT_TRUE(Lua(R"(
        SceneAddReference("harbour", "shore")
        expect_eq(SceneGetReferencedScene("harbour", 0), SceneFind("shore"))
        expect_eq(table.concat(SceneGetActiveSceneNames(true), ","), "harbour.scene,lighthouse.scene")
        SceneAddOnCameraChangeCallback("harbour", "OnHarbourCamera")
        expect_eq(SceneGetCamera("harbour"), nil, "no cameras yet")
    )"));
    Scene* const harbour = Scene::FindOpenScene(Symbol("harbour.scene")).Get();
    ASSERT_NE(harbour, nullptr);
    // The size is asserted first because the next line reads element 0.
    ASSERT_EQ(harbour->GetCameraChangeCallbacks().size(), 1u);
    EXPECT_EQ(harbour->GetCameraChangeCallbacks()[0], String("OnHarbourCamera"));
}

TEST_F(SceneScripts, AgentsAreFoundPlacedAndHiddenFromScripts) {
    ASSERT_TRUE(Lua("SceneOpen('harbour', nil) SceneAdd('lighthouse')"));
    RunFrames(2);
    EXPECT_TRUE(ScriptTest::RunLuaFile("agents.lua"));
}

} // namespace
