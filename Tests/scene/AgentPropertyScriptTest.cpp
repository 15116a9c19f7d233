// The Agent script functions of property sets as a game calls them: the
// agent's sets, reading and writing its keys, and importing and removing
// the keys another set or agent names.
//
// The hold: cask is made from barrel.prop (Volume 10, Wood "oak") and
// stave.prop (Hoops 3), keg from barrel.prop, tap from stave.prop.
// supplies.prop (Volume 20, Wood "pine", Seal true) has measure.prop
// (Volume) as a parent; stray.prop (Wood) is no parent of it. keg's runtime
// set has a key "Label" without a value.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/scene/Agent.h"

#include <string>
#include <vector>

namespace {

using SceneTest::SceneLayout;

class AgentPropertyScripts : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        WriteContent();
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(ScriptTest::RunLua("SceneOpen('hold', nil)"));
        RunFrames(2);
        Agent* const keg = Agent::FindAgent(Symbol("keg")).Get();
        ASSERT_NE(keg, nullptr);
        PropertySet* owner = nullptr;
        ASSERT_NE(keg->GetRuntimeProperties()->GetKeyInfo(Symbol("Label"), &owner, PropertySet::eLookup_FindOrCreate),
                  nullptr);
        ASSERT_TRUE(ScriptTest::RunLua("PropertyAddGlobal('supplies.prop', 'measure.prop')"));
        ConsoleBase::GetConsole()->AddListener(&Listen, this);
        ASSERT_TRUE(ScriptTest::RunLuaFile("agent_properties.lua"));
    }

    void TearDown() override {
        if (ConsoleBase* const console = ConsoleBase::GetConsole())
            console->RemoveListener(&Listen, this);
        EngineFixture::TearDown();
    }

    void WriteContent() {
        const std::string& folder = GameFolder();
        const struct {
            const char* name;
            std::function<void(PropertySet&)> fill;
        } sets[] = {
            {"barrel.prop", [](PropertySet& set) {
                 set.SetKeyValue(Symbol("Volume"), 10.0f);
                 set.SetKeyValue(Symbol("Wood"), String("oak"));
             }},
            {"stave.prop", [](PropertySet& set) { set.SetKeyValue(Symbol("Hoops"), int32_t(3)); }},
            {"supplies.prop", [](PropertySet& set) {
                 set.SetKeyValue(Symbol("Volume"), 20.0f);
                 set.SetKeyValue(Symbol("Wood"), String("pine"));
                 set.SetKeyBool(Symbol("Seal"), true);
             }},
            {"measure.prop", [](PropertySet& set) { set.SetKeyValue(Symbol("Volume"), 0.0f); }},
            {"stray.prop", [](PropertySet& set) { set.SetKeyValue(Symbol("Wood"), String()); }},
        };
        for (const auto& set : sets)
            ASSERT_TRUE(SceneTest::WritePropFile(folder, set.name, set.fill)) << set.name;
        SceneLayout hold;
        hold.mName = "hold.scene";
        hold.mAgents = {
            {"cask", {"barrel.prop", "stave.prop"}, {}, {}, {}},
            {"keg", {"barrel.prop"}, {}, {}, {}},
            {"tap", {"stave.prop"}, {}, {}, {}},
        };
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, hold));
    }

    static bool Lua(const std::string& code) { return ScriptTest::RunLua(code, "agent_properties_test.lua"); }

    int CountConsoleLines(const std::string& text) const {
        int count = 0;
        for (const std::string& line : mConsole)
            count += line.find(text) != std::string::npos;
        return count;
    }

    std::vector<std::string> mConsole;

private:
    static void Listen(const TextBuffer::Line& line, void* user) {
        static_cast<AgentPropertyScripts*>(user)->mConsole.emplace_back(line.GetText());
    }
};

TEST_F(AgentPropertyScripts, TheAgentsSets) { EXPECT_TRUE(Lua("check_sets()")); }

TEST_F(AgentPropertyScripts, ReadingKeysThroughTheParents) { EXPECT_TRUE(Lua("check_reads()")); }

// A key that no set of the agent defines is reported on the console, not as
// a script error, and nothing is written.
TEST_F(AgentPropertyScripts, WritingOnlyKeysTheAgentHas) {
    EXPECT_TRUE(Lua("check_writes()"));
    EXPECT_EQ(CountConsoleLines("key Colour is not in set"), 1);
}

TEST_F(AgentPropertyScripts, ImportingAndRemovingTheKeysASetNames) { EXPECT_TRUE(Lua("check_imports()")); }

TEST_F(AgentPropertyScripts, ImportingFromAnotherAgentSkipsKeysItLacks) {
    EXPECT_TRUE(Lua("check_agent_imports()"));
}

} // namespace
