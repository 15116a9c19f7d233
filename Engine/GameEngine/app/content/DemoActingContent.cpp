#include "DemoActingContent.h"

#include "DemoContentFiles.h"
#include "DemoMeshContent.h"
#include "DemoStoryContent.h"

#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/acting/ActingPaletteGroup.h"
#include "GameEngine/acting/AgentMap.h"
#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/compressed/CompressedSkeletonPoseKeys.h"
#include "GameEngine/animation/values/compressed/SkeletonPoseBlockWriter.h"
#include "GameEngine/animation/values/templates/AnimationContentWriter.h"
#include "GameEngine/animation/values/templates/KeyframedValueInstances.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"

#include <cctype>
#include <cmath>
#include <memory>
#include <string>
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

// A chore that plays one animation on the keeper over its whole length;
// the animation is read first, so the resource takes its length.
bool WriteKeeperChore(const std::string& folder, const char* choreName, const char* animationName, float length,
                      MetaClassDescription* type = GetMetaClassDescription<Animation>()) {
    Chore chore;
    const std::string name(choreName);
    chore.mName = String(name.substr(0, name.rfind('.')).c_str());
    chore.mLength = length;
    const int32_t index = chore.AddResource(Symbol(animationName), type, 0);
    ChoreResource* const resource = chore.GetResource(index);
    Chore::ChoreAgent* const agent = chore.GetAgent(chore.AddAgent(String(kKeeperAgent)));
    if (!resource || !agent || resource->mhObject.IsEmpty())
        return false;
    agent->AddResource(index);
    resource->mResLength = length;
    if (ChoreResource::Block* const block = resource->mBlocks.AddElement())
        block->mEndTime = length;
    return WriteObject(folder, choreName, chore);
}

bool WriteNodChore(const std::string& folder) {
    return WriteKeeperChore(folder, kKeeperNodChoreName, kKeeperNodName, kKeeperNodLength);
}

// The phonemes the keeper's table plays, each tilting his head one degree
// further than the one before, up and back over the animation.
const char* const kKeeperPhonemes[] = {"AA", "EE", "I", "O", "U", "MM", "FV", "TH", "LL", "NN", "SH"};

std::string PhonemeAnimationName(const char* phoneme) {
    std::string name = std::string("keeper_phoneme_") + phoneme + ".anm";
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

bool WritePhonemeTable(const std::string& folder) {
    static const float kRest[2] = {0.0f, 1.0f};
    PhonemeTable table;
    table.mName = String("keeper");
    bool bWritten = true;
    float degrees = 2.0f;
    for (const char* phoneme : kKeeperPhonemes) {
        const float half = degrees * 3.14159265f / 360.0f;
        const float tilt[2] = {std::sin(half), std::cos(half)};
        const std::string name = PhonemeAnimationName(phoneme);
        const std::vector<std::pair<float, const float*>> keys = {
            {0.0f, kRest}, {kKeeperPhonemeLength * 0.5f, tilt}, {kKeeperPhonemeLength, kRest}};
        bWritten = WriteHeadAnimation(folder, name.c_str(), kKeeperPhonemePoseValue, kKeeperPhonemeLength, keys) &&
                   bWritten;
        table.SetPhonemeAnimation(Symbol(phoneme), Handle<Animation>(Symbol(name.c_str())));
        degrees += 1.0f;
    }
    return WriteObject(folder, kKeeperPhonemeTableName, table) && bWritten;
}

// The talk: a "Phoneme" property track stepping through some phonemes,
// each fading in, holding and fading out over a fifth of a second.
bool WriteTalk(const std::string& folder) {
    Animation talk;
    talk.mName = Symbol(kKeeperTalkName);
    talk.mLength = kKeeperTalkLength;
    auto track = std::make_unique<KeyframedValue<PhonemeKey>>(Symbol("Phoneme"));
    float time = 0.0f;
    for (const char* phoneme : {"AA", "MM", "O", "EE", "TH", "U", "AA", "SH"}) {
        PhonemeKey key;
        key.mPhoneme = Symbol(phoneme);
        key.mFadeInTime = 0.05f;
        key.mHoldTime = 0.1f;
        key.mFadeOutTime = 0.05f;
        track->AddSample(time, key, eTangentStepped);
        time += kKeeperTalkLength / 8.0f;
    }
    track->SetKind(AnimationManager::kKindProperty);
    talk.AddAnimatedValue(std::move(track));
    return WriteDemoFile(folder, kKeeperTalkName, WriteAnimationWithValues(talk, Symbol(kKeeperTalkName))) &&
           WriteKeeperChore(folder, kKeeperTalkChoreName, kKeeperTalkName, kKeeperTalkLength);
}

// The feet over one walk: the left one lifts to its highest at a quarter
// and is down again at half way, the right one likewise over the second
// half. Each key is a foot's height at a fraction of the walk. The block of
// their pose keys.
std::vector<uint8_t> WalkFeetBlock() {
    const std::pair<float, float> keys[][2] = {
        {{0.0f, 0.0f}, {0.0f, 0.0f}},
        {{0.25f, kKeeperStepHeight}, {0.25f, 0.0f}},
        {{0.5f, 0.0f}, {0.5f, 0.0f}},
        {{0.75f, 0.0f}, {0.75f, kKeeperStepHeight}},
        {{1.0f, 0.0f}, {1.0f, 0.0f}},
    };
    SkeletonPoseFrames frames;
    frames.mBones = {Symbol(DemoMesh::kKeeperLeftFoot), Symbol(DemoMesh::kKeeperRightFoot)};
    // Each foot's place in its own length: x -1 or 1, lifted up to the
    // step's height over the foot's length.
    frames.mPositionMinimum = Vector3(-1.0f, 0.0f, 0.0f);
    frames.mPositionRange = Vector3(2.0f, 1.0f, 1.0f);
    const float length = DemoMesh::kLeftFootOffset.Length();
    for (const auto& key : keys) {
        frames.mTimes.push_back(key[0].first * kKeeperWalkLength);
        std::vector<Transform> feet;
        for (const Vector3& rest : {DemoMesh::kLeftFootOffset, DemoMesh::kRightFootOffset}) {
            const size_t foot = feet.size();
            feet.emplace_back(Quaternion(), (rest + Vector3(0.0f, key[foot].second, 0.0f)) * (1.0f / length));
        }
        frames.mFrames.push_back(std::move(feet));
    }
    return WriteAbsoluteSkeletonPoseBlock(frames);
}

// The root's motion per second, the same all along, and the feet's steps.
bool WriteWalk(const std::string& folder) {
    Animation walk;
    walk.mName = Symbol(kKeeperWalkName);
    walk.mLength = kKeeperWalkLength;
    auto root = std::make_unique<KeyframedValue<Transform>>(Symbol("relativeNode"));
    const Transform step(Quaternion(), Vector3(0.0f, 0.0f, kKeeperWalkSpeed));
    for (const float time : {0.0f, kKeeperWalkLength})
        root->AddSample(time, step, eTangentKnot);
    walk.AddAnimatedValue(std::move(root));
    // The keys read the block, which must outlast the writing.
    const std::vector<uint8_t> block = WalkFeetBlock();
    auto feet = std::make_unique<CompressedSkeletonPoseKeys>();
    if (block.empty() || !feet->SetBlock(block.data(), int32_t(block.size())))
        return false;
    feet->SetName(Symbol(kKeeperWalkPoseValue));
    walk.AddAnimatedValue(std::move(feet));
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

// His closing line of the night: one line of the story's database, spoken
// through a chore.
bool WriteClosingLine(const std::string& folder) {
    return WriteKeeperChore(folder, kKeeperClosingChoreName, kKeeperClosingLine, kKeeperClosingLength,
                            GetMetaClassDescription<LanguageRes>());
}

} // namespace

bool WriteActing(const std::string& folder) {
    const bool bNod = WriteNod(folder) && WriteNodChore(folder);
    const bool bIdle = WriteIdle(folder);
    const bool bStyle = WriteStyleIdle(folder, kKeeperCalmIdleName, kKeeperCalmPoseValue, kHeadTurnCalmZ) &&
                        WriteStyleIdle(folder, kKeeperAngryIdleName, kKeeperAngryPoseValue, kHeadTurnAngryZ) &&
                        WriteStyleGuide(folder) && WriteAgentMap(folder);
    const bool bLipSync = WritePhonemeTable(folder) && WriteTalk(folder);
    const bool bClosing = WriteClosingLine(folder);
    return WriteWalk(folder) && bNod && bIdle && bStyle && bLipSync && bClosing;
}

} // namespace DemoActing
