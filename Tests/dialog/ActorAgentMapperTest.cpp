// Actors to agents as dialogs and scripts ask: through the project's agent
// map while it has entries, else through the older actor-to-agent mapper;
// and the Style functions that translate from Lua (lua/actor_agents.lua).
// The agent maps are the files that acting's make_agent_maps.py writes.

#include "../acting/ActingScriptFixture.h"
#include "../fuzz/DialogRecordsFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"
#include "../metastream/MetaStreamFixture.h"
#include "../script/ScriptTestSupport.h"
#include "../support/MetaExpect.h"

#include "GameEngine/acting/ActingScriptLibrary.h"
#include "GameEngine/acting/ActorAgentService.h"
#include "GameEngine/acting/AgentMap.h"
#include "GameEngine/dialog/ActorAgentMapper.h"
#include "GameEngine/dialog/DialogServices.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgLine.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

AgentMap ReadAgentMap(const char* name) {
    AgentMap map;
    for (const FuzzInputs::SavedInput& input : FuzzInputs::Load(AGENT_MAP_FILES, "."))
        if (input.name == name)
            EXPECT_EQ(MetaStreamTest::ReadObject(input.bytes, map), eMetaOp_Succeed) << name;
    return map;
}

// Names the preferences' agent map and mapper; an empty name removes the key.
void UsePreference(const char* key, const std::string& name) {
    PropertySet* const preferences = GetPreferences();
    ASSERT_NE(preferences, nullptr);
    if (name.empty())
        preferences->RemoveKey(Symbol(key));
    else
        preferences->SetKeyValue(Symbol(key), String(name.c_str()));
}

// use_agent_map(name or nil), for the Lua cases.
int UseAgentMap(lua_State* L) {
    UsePreference(AgentMap::kPreferenceKey, lua_isstring(L, 1) ? lua_tostring(L, 1) : "");
    return 0;
}

class ActorAgents : public ActingScriptFixture {
protected:
    void SetUp() override {
        ActingScriptFixture::SetUp();
        InstallDialogServices();
        mCast = ReadAgentMap("cast.amap");
        mTwins = ReadAgentMap("case_twins.amap");
        mHeld.Hold("cast.amap", &mCast);
        mHeld.Hold("case_twins.amap", &mTwins);
        mHeld.Hold("none.amap", &mNone);
        // The older mapper knows the harbour master and, under another
        // agent, an actor the cast also has.
        mMapper.mActorAgentMap.SetKeyValue(Symbol("HARBOURMASTER"), String("Harbour Master"));
        mMapper.mActorAgentMap.SetKeyValue(Symbol("ZED"), String("Old Zed"));
        mMapper.mActorAgentMap.SetKeyValue(Symbol("SILENT"), 3);
        mHeld.Hold("legacy.aam", &mMapper);
        UsePreference(ActorAgentMapper::kPreferenceKey, "legacy.aam");
        lua_register(L, "use_agent_map", &UseAgentMap);
    }
    void TearDown() override {
        RemoveDialogServices();
        ActingScriptFixture::TearDown();
    }

    AgentMap mCast, mTwins, mNone;
    PropertySet mParentActors;   // outlives the mapper that may link it
    ActorAgentMapper mMapper;
};

} // namespace

TEST_F(ActorAgents, TheAgentMapAnswersWhileItHasEntriesAndTheMapperOtherwise) {
    const struct {
        const char* agentMap;  // the preference's value; "" for none
        const char* actor;
        const char* agent;
        bool bActor;
    } cases[] = {
        {"cast.amap", "Ferryman", "Boatman", true},
        {"cast.amap", "zed", "Zed", true},
        {"cast.amap", "HARBOURMASTER", "", false},
        {"none.amap", "HARBOURMASTER", "Harbour Master", true},
        {"none.amap", "harbourmaster", "Harbour Master", true},
        {"none.amap", "ZED", "Old Zed", true},
        {"none.amap", "SILENT", "", true},
        {"none.amap", "Ferryman", "", false},
        {"missing.amap", "HARBOURMASTER", "Harbour Master", true},
        {"", "HARBOURMASTER", "Harbour Master", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.agentMap) + " / " + c.actor);
        UsePreference(AgentMap::kPreferenceKey, c.agentMap);
        EXPECT_EQ(std::string(ActorAgentMapper::ActorToAgentName(c.actor).c_str()), c.agent);
        EXPECT_EQ(ActorAgentMapper::IsActorMapped(c.actor), c.bActor);
        // No actor's name is longer than the bound; the mapper keeps its
        // actors by Symbol, so it gives none.
        if (c.bActor)
            EXPECT_GE(LongestActorName(), std::strlen(c.actor));
        EXPECT_EQ(LongestActorName() == SIZE_MAX, std::string(c.agentMap) != "cast.amap");
    }

    // A key that holds no text names no map.
    GetPreferences()->SetKeyValue(Symbol(AgentMap::kPreferenceKey), 7);
    EXPECT_TRUE(AgentMap::GetProjectAgentMap().IsEmpty());
    EXPECT_EQ(std::string(ActorAgentMapper::ActorToAgentName("ZED").c_str()), "Old Zed");

    UsePreference(AgentMap::kPreferenceKey, "");
    UsePreference(ActorAgentMapper::kPreferenceKey, "");
    EXPECT_TRUE(ActorAgentMapper::ActorToAgentName("HARBOURMASTER").empty()) << "no map and no mapper";
    EXPECT_FALSE(ActorAgentMapper::IsActorMapped("HARBOURMASTER"));
    EXPECT_EQ(LongestActorName(), 0u);
}

// A parent of the actor map does not map: only the map's own keys count.
// Action actors match ignoring case, and never while the project's agent
// map has entries.
TEST_F(ActorAgents, OwnKeysMapAndActionActorsIgnoreCase) {
    mParentActors.SetKeyValue(Symbol("GHOST"), String("Ghost"));
    ASSERT_TRUE(
        mMapper.mActorAgentMap.AddParent(Handle<PropertySet>(mHeld.Hold("parent_actors.prop", &mParentActors))));
    ASSERT_TRUE(mMapper.mActorAgentMap.ExistKey(Symbol("GHOST"), true));
    mMapper.mActionActors.insert(String("gull"));
    const struct {
        const char* agentMap;
        const char* actor;
        const char* agent;
        bool bMapped;
        bool bAction;
    } cases[] = {
        {"none.amap", "GHOST", "", false, false},
        {"none.amap", "SILENT", "", true, false},
        {"none.amap", "GULL", "", false, true},
        {"none.amap", "Gull", "", false, true},
        {"none.amap", "gulls", "", false, false},
        {"", "gull", "", false, true},
        {"cast.amap", "gull", "", false, false},
        {"cast.amap", "Ferryman", "Boatman", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.agentMap) + " / " + c.actor);
        UsePreference(AgentMap::kPreferenceKey, c.agentMap);
        EXPECT_EQ(std::string(ActorAgentMapper::ActorToAgentName(c.actor).c_str()), c.agent);
        EXPECT_EQ(ActorAgentMapper::IsActorMapped(c.actor), c.bMapped);
        EXPECT_EQ(ActorAgentMapper::IsActionActor(c.actor), c.bAction);
        // Acting and the legacy dialogs below get the same answers through
        // the dialogs' service.
        InstallDialogServices();
        EXPECT_EQ(IsMappedActor(String(c.actor)), c.bMapped);
        EXPECT_EQ(IsActionActorName(String(c.actor)), c.bAction);
        RemoveDialogServices();
        EXPECT_FALSE(IsActionActorName(String(c.actor))) << "without the service";
    }
    UsePreference(AgentMap::kPreferenceKey, "");
    UsePreference(ActorAgentMapper::kPreferenceKey, "");
    EXPECT_FALSE(ActorAgentMapper::IsActionActor("gull")) << "no mapper";
}

// A new or copied mapper's actor map carries its flag; the description does
// nothing for operations 4, 16 and 22 and reports success.
TEST_F(ActorAgents, TheMapperDescriptionAnswersItsEmptyOperations) {
    const ActorAgentMapper copy(mMapper);
    EXPECT_TRUE(copy.mActorAgentMap.HasFlags(ActorAgentMapper::kActorMapFlags));
    EXPECT_TRUE(mMapper.mActorAgentMap.HasFlags(ActorAgentMapper::kActorMapFlags));
    MetaClassDescription* const type = GetMetaClassDescription<ActorAgentMapper>();
    for (const int32_t operation : {int32_t(eMetaOpFour), int32_t(eMetaOpSixteen), int32_t(eMetaOpSetObjectName)}) {
        String name("mapper.aam");
        EXPECT_EQ(PerformMetaOperation(&mMapper, type, nullptr, operation, &MetaOperation_ReturnFailure, &name), 1)
            << operation;
    }
    EXPECT_EQ(std::string(mMapper.FindAgent("HARBOURMASTER").c_str()), "Harbour Master");
}

TEST_F(ActorAgents, StyleFunctionsTranslateAsAGameCallsThem) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("actor_agents.lua"));
}

TEST_F(ActorAgents, TheMapperKeepsItsActorsThroughEveryStoredForm) {
    MetaExpect::ExpectRecord(GetMetaClassDescription<ActorAgentMapper>(), "class ActorAgentMapper", "aam",
                             {"mActorAgentMap", "mActionActors"});
    mMapper.mActionActors.insert(String("HARBOURMASTER"));
    for (const MetaStreamTest::StoredForm& form : MetaStreamTest::kStoredForms) {
        SCOPED_TRACE(form.name);
        ActorAgentMapper read;
        ASSERT_EQ(MetaStreamTest::WriteAndReadBack(mMapper, read, form), eMetaOp_Succeed);
        EXPECT_EQ(std::string(read.FindAgent("harbourmaster").c_str()), "Harbour Master");
        EXPECT_TRUE(read.HasActor("SILENT"));
        EXPECT_EQ(read.mActionActors.count(String("HARBOURMASTER")), 1u);
    }
}

// The dialog-records fuzzer's seeds and saved inputs keep its rule: a
// record either fails to read or reads back the same.
TEST_F(ActorAgents, DialogRecordsFuzzInputsReplay) {
    for (const MetaStreamTest::Bytes& seed : DialogRecordsFuzz::MakeSeeds())
        EXPECT_TRUE(DialogRecordsFuzz::ReadDialogRecordInput(seed.data(), seed.size()));
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "dialog_records");
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(DialogRecordsFuzz::ReadDialogRecordInput(input.bytes.data(), input.bytes.size())) << input.name;
}

// Mappers written by preload/make_small_records.py from the stored layout:
// one reads with its keys and action actors, counts that lie are refused,
// and every saved input reads or fails cleanly.
TEST_F(ActorAgents, WrittenMapperFilesReadAndLiesAreRefused) {
    std::map<std::string, MetaStreamTest::Bytes> files;
    for (FuzzInputs::SavedInput& input : FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "aam"))
        files[input.name] = std::move(input.bytes);
    ASSERT_EQ(files.count("layout-cast.aam"), 1u);
    ActorAgentMapper read;
    ASSERT_EQ(MetaStreamTest::ReadObject(files.at("layout-cast.aam"), read), eMetaOp_Succeed);
    EXPECT_EQ(std::string(read.FindAgent("harbourmaster").c_str()), "Harbour Master");
    EXPECT_EQ(std::string(read.FindAgent("ZED").c_str()), "Old Zed");
    EXPECT_TRUE(read.HasActor("SILENT"));
    EXPECT_TRUE(read.FindAgent("SILENT").empty()) << "an integer names no agent";
    EXPECT_TRUE(read.ListsActionActor("GULL"));
    EXPECT_TRUE(read.ListsActionActor("crowd"));
    EXPECT_FALSE(read.ListsActionActor("ZED"));

    // A negative count stands for no action actors.
    ActorAgentMapper negative;
    ASSERT_EQ(MetaStreamTest::ReadObject(files.at("negative-action-count.aam"), negative), eMetaOp_Succeed);
    EXPECT_TRUE(negative.mActionActors.empty());
    EXPECT_TRUE(negative.HasActor("ZED"));
    for (const char* lie : {"action-count-past-the-data.aam", "cut-in-an-action.aam"}) {
        ASSERT_EQ(files.count(lie), 1u) << lie;
        ActorAgentMapper refused;
        EXPECT_NE(MetaStreamTest::ReadObject(files.at(lie), refused), eMetaOp_Succeed) << lie;
    }
    for (const auto& [name, bytes] : files)
        EXPECT_TRUE(DialogRecordsFuzz::MapperAnswers(bytes)) << name;
}

// The agents that speak a dialog's exchanges: each line's speaker through
// the mapping; lines without a speaker, or whose speaker maps to no agent,
// add none, and an exchange without lines gets an empty collection.
TEST_F(ActorAgents, ADialogNamesTheAgentsOfItsExchangeSpeakers) {
    UsePreference(AgentMap::kPreferenceKey, "");
    auto database = std::make_unique<LanguageDB>();
    const struct {
        uint32_t id;
        const char* speaker;
    } lines[] = {{12, "HARBOURMASTER"}, {13, ""}, {14, "NOBODY"}, {15, "ZED"}};
    for (const auto& line : lines)
        database->AddLanguageRes(line.id).MakeResolved().mPrefix = line.speaker;
    database->Register();

    Dlg dialog;
    auto* const spoken = static_cast<DlgNodeExchange*>(dialog.AddNode(std::make_unique<DlgNodeExchange>()));
    for (const auto& line : lines)
        spoken->GetLineCollection()->AddLine(int32_t(line.id));
    auto* const silent = static_cast<DlgNodeExchange*>(dialog.AddNode(std::make_unique<DlgNodeExchange>()));
    dialog.AddTextNode(Symbol("aside"), 12);

    std::set<String> agents;
    dialog.CollectActorAgentNames(agents);
    EXPECT_EQ(agents, (std::set<String>{String("Harbour Master"), String("Old Zed")}));
    EXPECT_NE(silent->FindLineCollection(), nullptr);
}
