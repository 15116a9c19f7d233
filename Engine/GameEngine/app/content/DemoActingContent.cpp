#include "DemoActingContent.h"

#include "DemoContentFiles.h"
#include "DemoMeshContent.h"

#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/acting/ActingPaletteGroup.h"
#include "GameEngine/acting/AgentMap.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/compressed/CompressedSkeletonPoseKeys.h"
#include "GameEngine/animation/values/compressed/SkeletonPoseBlockWriter.h"
#include "GameEngine/animation/values/templates/AnimationContentWriter.h"
#include "GameEngine/animation/values/templates/KeyframedValueInstances.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"

#include <memory>
#include <vector>

namespace DemoActing {

namespace {

// Every bone's place lies within this box of the pose keys' positions.
constexpr float kPositionRange[3] = {0.5f, 2.0f, 1.0f};

// An animation of the head alone: at each time, its turn (z and w
// components about z) at the neck.
bool WriteHeadAnimation(const std::string& folder, const char* name, const char* valueName, float length,
                        const std::vector<std::pair<float, const float*>>& keys) {
    SkeletonPoseFrames frames;
    frames.mBones = {Symbol("head")};
    frames.mPositionRange = Vector3(kPositionRange[0], kPositionRange[1], kPositionRange[2]);
    const Vector3 neck = DemoMesh::InBoneLengths(DemoMesh::kNeckOffset);
    for (const auto& [time, turn] : keys) {
        frames.mTimes.push_back(time);
        frames.mFrames.push_back({Transform(Quaternion(0.0f, 0.0f, turn[0], turn[1]), neck)});
    }
    const std::vector<uint8_t> block = WriteAbsoluteSkeletonPoseBlock(frames);
    auto pose = std::make_unique<CompressedSkeletonPoseKeys>();
    if (block.empty() || !pose->SetBlock(block.data(), int32_t(block.size())))
        return false;
    pose->SetName(Symbol(valueName));
    Animation animation;
    animation.mName = Symbol(name);
    animation.mLength = length;
    animation.AddAnimatedValue(std::move(pose));
    return WriteDemoFile(folder, name, WriteAnimationWithValues(animation, Symbol(name)));
}

// The nod: the head from rest to turned over the first half, then held.
bool WriteNod(const std::string& folder) {
    static const float kRest[2] = {0.0f, 1.0f};
    return WriteHeadAnimation(folder, kKeeperNodName, kKeeperNodPoseValue, kKeeperNodLength,
                              {{0.0f, kRest}, {kKeeperNodLength * 0.5f, kHeadTurnZ}, {kKeeperNodLength, kHeadTurnZ}});
}

bool WriteIdle(const std::string& folder) {
    return WriteHeadAnimation(folder, kKeeperIdleName, kKeeperIdlePoseValue, kKeeperIdleLength,
                              {{0.0f, kHeadTurnZ}, {kKeeperIdleLength, kHeadTurnZ}});
}

// The chore plays the nod on the keeper over its whole length; the
// animation is read first, so the resource takes its length.
bool WriteNodChore(const std::string& folder) {
    Chore chore;
    chore.mName = String("keeper_nod");
    chore.mLength = kKeeperNodLength;
    const int32_t index = chore.AddResource(Symbol(kKeeperNodName), GetMetaClassDescription<Animation>(), 0);
    ChoreResource* const resource = chore.GetResource(index);
    Chore::ChoreAgent* const agent = chore.GetAgent(chore.AddAgent(String(kKeeperAgent)));
    if (!resource || !agent || resource->mhObject.IsEmpty())
        return false;
    agent->AddResource(index);
    resource->mResLength = kKeeperNodLength;
    if (ChoreResource::Block* const block = resource->mBlocks.AddElement())
        block->mEndTime = kKeeperNodLength;
    return WriteObject(folder, kKeeperNodChoreName, chore);
}

// The root's motion per second, the same all along.
bool WriteWalk(const std::string& folder) {
    Animation walk;
    walk.mName = Symbol(kKeeperWalkName);
    walk.mLength = kKeeperWalkLength;
    auto root = std::make_unique<KeyframedValue<Transform>>(Symbol("relativeNode"));
    const Transform step(Quaternion(), Vector3(0.0f, 0.0f, kKeeperWalkSpeed));
    for (const float time : {0.0f, kKeeperWalkLength})
        root->AddSample(time, step, eTangentKnot);
    walk.AddAnimatedValue(std::move(root));
    return WriteDemoFile(folder, kKeeperWalkName, WriteAnimationWithValues(walk, Symbol(kKeeperWalkName)));
}

// A mood's idle: the head held at its turn all along, looping.
bool WriteStyleIdle(const std::string& folder, const char* name, const char* valueName, const float* turn) {
    return WriteHeadAnimation(folder, name, valueName, kKeeperStyleIdleLength,
                              {{0.0f, turn}, {kKeeperStyleIdleLength, turn}});
}

// The project setting that picks mood sets over palette classes.
constexpr const char* kMoodSetsKey = "Use New Style Idles";

// The guide: each mood's default group idles with its own turn.
bool WriteStyleGuide(const std::string& folder) {
    const struct {
        const char* mpClass;
        const char* mpIdle;
    } moods[] = {{kCalmClassName, kKeeperCalmIdleName}, {kAngryClassName, kKeeperAngryIdleName}};
    StyleGuide guide;
    for (const auto& mood : moods) {
        ActingPaletteClass* const paletteClass = guide.CreatePaletteClass(true);
        ActingPaletteGroup* const group = paletteClass ? paletteClass->GetDefaultPaletteGroup() : nullptr;
        if (!group)
            return false;
        paletteClass->mName = String(mood.mpClass);
        group->mIdle.SetAnim(Handle<Animation>(Symbol(mood.mpIdle)));
    }
    if (!WriteObject(folder, kKeeperStyleName, guide))
        return false;
    // The project's moods are the guide's palette classes, not mood sets.
    PropertySet* const autoActing = new PropertySet();
    StyleGuide::BuildProjectAutoActingDefaults(*autoActing);
    autoActing->SetKeyBool(Symbol(kMoodSetsKey), false);
    const bool bWritten = WriteObject(folder, StyleGuide::kProjectAutoActingFileName, *autoActing);
    delete autoActing;
    return bWritten;
}

// The map of the two characters, the keeper with his guide, and the
// project set that names it.
bool WriteAgentMap(const std::string& folder) {
    AgentMap map;
    const struct {
        const char* mpAgent;
        const char* mpActor;
    } entries[] = {{kKeeperAgent, kKeeperActor}, {kHarbourMasterAgent, kHarbourMasterActor}};
    for (const auto& entry : entries) {
        AgentMap::AgentMapEntry& added = map.maAgents[String(entry.mpAgent)];
        added.mzName = String(entry.mpAgent);
        added.mzActor = String(entry.mpActor);
    }
    map.maAgents[String(kKeeperAgent)].mazGuides.insert(String(kKeeperStyleName));
    bool bWritten = WriteObject(folder, kAgentMapName, map);
    PropertySet* const preferences = new PropertySet();
    preferences->SetKeyValue(Symbol(AgentMap::kPreferenceKey), String(kAgentMapName));
    bWritten = WriteObject(folder, kAgentMapPreferencesName, *preferences) && bWritten;
    delete preferences;
    return bWritten;
}

} // namespace

bool WriteActing(const std::string& folder) {
    const bool bNod = WriteNod(folder) && WriteNodChore(folder);
    const bool bIdle = WriteIdle(folder);
    const bool bStyle = WriteStyleIdle(folder, kKeeperCalmIdleName, kKeeperCalmPoseValue, kHeadTurnCalmZ) &&
                        WriteStyleIdle(folder, kKeeperAngryIdleName, kKeeperAngryPoseValue, kHeadTurnAngryZ) &&
                        WriteStyleGuide(folder) && WriteAgentMap(folder);
    return WriteWalk(folder) && bNod && bIdle && bStyle;
}

} // namespace DemoActing
