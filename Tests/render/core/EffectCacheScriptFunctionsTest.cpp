// DbgListShaders from Lua, over the effect cache holding the fixture pack fx_a.

#include "../../script/ScriptTestSupport.h"
#include "EffectPackFixtures.h"

#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/RenderCoreScriptLibrary.h"

namespace {

class EffectCacheScriptFunctions : public ScriptTest::ScriptFixture {
protected:
    // The script functions are registered before the base fixture is set up, and the job scheduler
    // and async heap are started before the cache loads a pack. The extra Shutdown makes Create
    // begin with an empty cache, whatever ran earlier.
    void SetUp() override {
        RegisterRenderCoreScriptFunctions();
        ScriptFixture::SetUp();
        ASSERT_TRUE(JobScheduler::Initialize(2));
        ASSERT_TRUE(AsyncHeap::Initialize());
        InitEffectCatalog();
        K3EffectCache::Shutdown();
        K3EffectCache::Create();
        ASSERT_TRUE(GetEffectCache()->LoadEffectPack(MemoryWith(EffectPackTest::FixtureBytes("fx_a.k3fxpack")),
                                                     "fx_a.k3fxpack"));
    }
    // Undoes SetUp in reverse, so the cache is gone before the heap and scheduler started ahead of
    // it.
    void TearDown() override {
        K3EffectCache::Shutdown();
        AsyncHeap::Shutdown();
        JobScheduler::Shutdown();
        ScriptFixture::TearDown();
    }
};

TEST_F(EffectCacheScriptFunctions, ListsTheProgramsMatchingAPattern) {
    // A pattern has to cover the whole name: "Mesh_D*" leaves out Mesh_QHI. Without a match just
    // the heading is printed, and without an argument the heading ends in a blank and the whole
    // pack is listed.
    const struct {
        const char* code;
        const char* listing;
    } cases[] = {
        {"DbgListShaders('*Simple*')", "DebugListShader matching *Simple*\n\tSceneSimple_QHI\n"},
        {"DbgListShaders('Mesh_D*')", "DebugListShader matching Mesh_D*\n\tMesh_DIFF_QHI\n"},
        {"DbgListShaders('nothing')", "DebugListShader matching nothing\n"},
        {"DbgListShaders()",
         "DebugListShader matching \n\tMesh_QHI\n\tMesh_DIFF_QHI\n\tSceneSimple_QHI\n\tFX_Null_QHI\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The console collects text, so the previous case's listing has to go before the exact
        // comparison.
        mpConsole->Clear();
        ASSERT_TRUE(ScriptTest::RunLua(c.code, "list_shaders.lua"));
        EXPECT_EQ(c.listing, mpConsole->Text());
    }
}

// Patterns match whatever the case: "*skn*" picks the skinned program of
// fx_skin from among fx_a's.
TEST_F(EffectCacheScriptFunctions, PatternsIgnoreCase) {
    ASSERT_TRUE(GetEffectCache()->LoadEffectPack(MemoryWith(EffectPackTest::FixtureBytes("fx_skin.k3fxpack")),
                                                 "fx_skin.k3fxpack"));
    // The heading repeats the pattern as typed, while the names keep the case stored in the pack.
    // "?" stands for one character, here the D of DIFF.
    const struct {
        const char* code;
        const char* listing;
    } cases[] = {
        {"DbgListShaders('*skn*')", "DebugListShader matching *skn*\n\tMesh_SKN_QHI\n"},
        {"DbgListShaders('*simple*')", "DebugListShader matching *simple*\n\tSceneSimple_QHI\n"},
        {"DbgListShaders('MESH_?IFF_qhi')", "DebugListShader matching MESH_?IFF_qhi\n\tMesh_DIFF_QHI\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        mpConsole->Clear();
        ASSERT_TRUE(ScriptTest::RunLua(c.code, "list_shaders.lua"));
        EXPECT_EQ(c.listing, mpConsole->Text());
    }
}

} // namespace
