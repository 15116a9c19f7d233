// Locomotion databases and agent maps loaded through their handles from
// files of their own extensions.

#include "HandleTestSupport.h"

#include "GameEngine/acting/AgentMap.h"
#include "GameEngine/animation/values/LocomotionDB.h"

using namespace HandleTest;

namespace {

class LocomotionAgentMapHandle : public HandleFixture {};

} // namespace

TEST_F(LocomotionAgentMapHandle, LoadThroughTheirHandles) {
    LocomotionDB db;
    LocomotionDB::AnimationInfo& run = db.maAnimInfoList[String("run")];
    run.mzName = "run";
    run.mfDuration = 0.8f;
    WriteFile("hero.ldb", WriteObject(db));

    AgentMap agents;
    AgentMap::AgentMapEntry& hero = agents.maAgents[String("Hero")];
    hero.mzActor = "hero_actor";
    hero.mazModels.insert(String("hero_body"));
    WriteFile("cast.amap", WriteObject(agents));

    {
        Handle<LocomotionDB> handle(Symbol("hero.ldb"));
        const LocomotionDB* const loaded = handle.Get();
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->maAnimInfoList.size(), 1u);
        EXPECT_EQ(loaded->maAnimInfoList.begin()->second.mzName, "run");
        EXPECT_EQ(loaded->maAnimInfoList.begin()->second.mfDuration, 0.8f);
        EXPECT_EQ(handle.GetHandleObjectInfo()->GetDescription(), GetMetaClassDescription<LocomotionDB>());
    }
    {
        Handle<AgentMap> handle(Symbol("cast.amap"));
        const AgentMap* const loaded = handle.Get();
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->maAgents.size(), 1u);
        const AgentMap::AgentMapEntry& entry = loaded->maAgents.begin()->second;
        EXPECT_EQ(entry.mzActor, "hero_actor");
        EXPECT_EQ(entry.mazModels.size(), 1u);
        EXPECT_EQ(entry.mazGuides.size(), 0u);
    }
}
