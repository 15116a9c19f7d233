#include "GameEngine/acting/LipSync.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/animation/values/SkeletonPoseCompoundValue.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/services/EnginePreferences.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

// The module's keys that the object hears.
struct ModuleKeys {
    Symbol mPhoneme{"Phoneme"};
    Symbol mOverride{"Phoneme Override"};
    Symbol mTable{"Phoneme Table"};
    Symbol mEnable{"Phoneme Enable"};
};
const ModuleKeys& Keys() {
    static const ModuleKeys keys;
    return keys;
}

// The parts a table's mixers reach: the skeleton and the mesh.
constexpr int32_t kAppliedParts = AnimationManager::kPartSkeleton | AnimationManager::kPartMesh;

// The contribution of a play `elapsed` seconds in: a smooth rise to the
// target, a bump of an eighth above it through the hold, a smooth fall.
// `holdEnd` is fadeIn + hold.
[[gnu::always_inline]] inline float PlayContribution(float elapsed, float fadeIn, float hold, float holdEnd,
                                                     float fadeOut, float target) {
    const auto clamp01 = [](float u) { return std::clamp(u, 0.0f, 1.0f); };
    if (elapsed < fadeIn) {
        const float u = clamp01(elapsed / fadeIn);
        return target * (-u * u * u + 1.5f * u * u + 0.5f * u);
    }
    if (elapsed < holdEnd) {
        const float u = clamp01((elapsed - fadeIn) / hold);
        return target * (-0.5f * u * u + 0.5f * u + 1.0f);
    }
    const float u = clamp01((elapsed - fadeIn - hold) / fadeOut);
    return target * (u * u * u - 1.5f * u * u - 0.5f * u + 1.0f);
}

// The chore agent that plays `name`, else the chore's "default" agent; -1
// when neither exists.
int32_t FindChoreAgentFor(const Chore& chore, const String& name) {
    const int32_t named = chore.GetAgentIndex(Symbol(name));
    return named >= 0 ? named : chore.GetAgentIndex(Symbol("default"));
}

} // namespace

// ---- Table entries ---------------------------------------------------------------------

class LipSync::TableEntry final : public AnimationInstancingTarget {
public:
    struct Play {
        Ptr<PlaybackController> mpController;
        Symbol mPhoneme;
        // What the controller was last given; a hold gives it nothing new.
        float mWritten = -1.0f;
    };
    // A started play's times, side by side with the others for the pass.
    struct Running {
        float mElapsed = 0.0f;
        float mFadeIn = 0.0f;
        float mHold = 0.0f;
        float mFadeOut = 0.0f;
        // The sums the step compares with: fade in + hold, and that + fade out.
        float mHoldEnd = 0.0f;
        float mEnd = 0.0f;
        float mTarget = 0.0f;
        float mWritten = -1.0f;
        // The play's controller, which its play holds.
        PlaybackController* mpController = nullptr;
    };

    TableEntry(const Handle<PhonemeTable>& table, Agent* agent, bool bEnabled);
    ~TableEntry();
    TableEntry(const TableEntry&) = delete;
    TableEntry& operator=(const TableEntry&) = delete;

    const HandleLock<PhonemeTable>& GetTable() const { return mhTable; }
    bool HasActivePlays() const { return !mActive.empty(); }
    uint32_t GetActiveCount() const { return uint32_t(mActive.size()); }
    void SetEnabled(bool bEnabled) {
        if (mpController)
            mpController->SetContribution(bEnabled ? 1.0f : 0.0f);
    }

    // The entry's animation goes to the agent, and its controller plays.
    void ApplyToAgent();
    // Starts a play of the key's phoneme at the priority; false when the
    // phoneme has nothing to play.
    bool Start(const PhonemeKey& key, int32_t priority);
    // Until a play ends, the running plays step in place; from the first
    // that ends on, StepAfterRetirement closes the list up.
    [[gnu::always_inline]] void Step(float dt) {
        const size_t count = mActive.size();
        Running* play = mActive.data();
        for (size_t i = 0; i < count; ++i, ++play) {
            if (!StepPlay(play, i, dt)) {
                StepAfterRetirement(i, count, dt);
                return;
            }
        }
    }

    bool TakeValue(AnimationValueInterfaceBase& value, PlaybackController& controller) override;
    bool TakeOwnedValue(std::unique_ptr<AnimationValueInterfaceBase>& value, PlaybackController& controller) override;
    String MapAgentName(const String& name) const override { return name; }
    std::unique_ptr<AnimationValueInterfaceBase> NewSkeletonPoseCompound() override {
        return std::unique_ptr<AnimationValueInterfaceBase>(SkeletonPoseCompoundValue::Create());
    }
    bool AddToSkeletonPoseCompound(AnimationValueInterfaceBase& compound, AnimationValueInterfaceBase& bone,
                                   float weight) override {
        return static_cast<SkeletonPoseCompoundValue&>(compound).AddValue(&bone, weight);
    }
    Agent* GetInstancingAgent() const override { return mpAgent.Get(); }

private:
    // A new parked play of the phoneme; kNoPlay when it has nothing to play.
    static constexpr uint32_t kNoPlay = ~0u;
    uint32_t CreatePlay(Symbol phoneme);
    // Hands the phoneme's animation (or its chore's, for the agent) to the
    // mixers under the play's controller; false when neither gives one.
    bool AddPhonemeValues(const PhonemeTable& table, Symbol phoneme, PlaybackController& controller);
    void Retire(uint32_t index);
    // One step of play `i` at `play`; false when it has ended. A call out
    // may move the list: `play` is then found again.
    [[gnu::always_inline]] bool StepPlay(Running*& play, size_t i, float dt);
    // Retires play `first` (ended in this step), then steps the plays after
    // it up to `count`, the kept ones closing up behind.
    void StepAfterRetirement(size_t first, size_t count, float dt);

    HandleLock<PhonemeTable> mhTable;
    WeakPtr<Agent> mpAgent;
    // One mixer per value name and type; the agent mixes it under the
    // entry's controller.
    Animation mAnimation;
    Ptr<PlaybackController> mpController;
    WeakPtr<AnimationManager> mpAppliedTo;
    // Every play the entry made; they move between parked and running,
    // named by their index.
    std::vector<Play> mPlays;
    std::multimap<Symbol, uint32_t> mIdle;
    // Oldest first: started plays join at the back. Beside each, the index
    // of its play, read only to park it.
    std::vector<Running> mActive;
    std::vector<uint32_t> mActivePlays;
};

LipSync::TableEntry::TableEntry(const Handle<PhonemeTable>& table, Agent* agent, bool bEnabled)
    : mhTable(table), mpAgent(agent) {
    const PhonemeTable* const resolved = mhTable.Get();
    mpController = PlaybackController::Create();
    if (!resolved || !mpController)
        return;
    mpController->SetName(Symbol(resolved->mName));
    mpController->SetLength(1.0f);
    mpController->SetContribution(bEnabled ? 1.0f : 0.0f);
    mpController->SetLooping(true);
    mpController->SetPriority(kTablePriority);
    std::set<Symbol> phonemes;
    resolved->CollectPhonemes(phonemes);
    for (const Symbol phoneme : phonemes) {
        if (const uint32_t play = CreatePlay(phoneme); play != kNoPlay)
            mIdle.emplace(phoneme, play);
    }
}

LipSync::TableEntry::~TableEntry() {
    if (AnimationManager* const manager = mpAppliedTo.Get())
        manager->RemoveAnimation(&mAnimation);
    if (mpController)
        mpController->Kill();
    for (Play& play : mPlays) {
        if (play.mpController && !(play.mpController->GetFlags() & PlaybackController::kFlagHeld))
            play.mpController->Kill();
    }
    mActive.clear();
    mActivePlays.clear();
    mIdle.clear();
    // The mixers let go of their controllers before the plays do.
    mAnimation.ClearValues();
    mPlays.clear();
    mpController = nullptr;
}

void LipSync::TableEntry::ApplyToAgent() {
    Agent* const agent = mpAgent.Get();
    if (!agent || !mpController)
        return;
    if (AnimationManager* const manager = AnimationManager::GetOrCreate(*agent)) {
        manager->SetAgent(agent);
        manager->ApplyAnimation(mpController, &mAnimation, kAppliedParts);
        mpAppliedTo = manager;
    }
    mpController->Play();
}

uint32_t LipSync::TableEntry::CreatePlay(Symbol phoneme) {
    const PhonemeTable* const table = mhTable.Get();
    if (!table || !mpController || table->GetAnimationName(phoneme).IsEmpty())
        return kNoPlay;
    Ptr<PlaybackController> controller = PlaybackController::Create();
    if (!controller)
        return kNoPlay;
    controller->SetName(table->GetAnimationName(phoneme));
    controller->SetParent(mpController.Get());
    controller->SetLooping(true);
    controller->SetContribution(0.0f);
    controller->SetLength(table->GetAnimationLength(phoneme));
    controller->SetPriority(mpController->GetPriority());
    if (!AddPhonemeValues(*table, phoneme, *controller)) {
        controller->Kill();
        return kNoPlay;
    }
    Play& play = mPlays.emplace_back();
    play.mpController = std::move(controller);
    play.mPhoneme = phoneme;
    return uint32_t(mPlays.size() - 1);
}

bool LipSync::TableEntry::AddPhonemeValues(const PhonemeTable& table, Symbol phoneme, PlaybackController& controller) {
    const PhonemeTable::PhonemeEntry* const entry = table.FindEntry(phoneme);
    if (!entry)
        return false;
    AnimationInstancing record;
    record.mpTarget = this;
    record.mpController = &controller;
    if (Animation* const animation = entry->mAnimation.mhAnim.Get())
        return InstanceAnimation(*animation, record) == eMetaOp_Succeed;

    // A chore plays through an instance of its own on the play's controller;
    // the chore agent named like the agent, else "default", gives the values.
    Chore* const chore = entry->mAnimation.mhChore.Get();
    Agent* const agent = mpAgent.Get();
    if (!chore)
        return false;
    ChoreInst* const inst = ChoreInst::CreateOnController(entry->mAnimation.mhChore, controller);
    const int32_t index = inst ? FindChoreAgentFor(*chore, agent ? agent->GetName() : String()) : -1;
    ChoreAgentInst* const source = index >= 0 ? inst->AddAgentInst(agent, index, nullptr) : nullptr;
    if (!source)
        return false;
    Animation& mixed = source->GetAnimation();
    for (uint32_t i = 0; i < mixed.GetValueCount(); ++i)
        TakeValue(*mixed.GetValue(i), controller);
    return true;
}

bool LipSync::TableEntry::TakeValue(AnimationValueInterfaceBase& value, PlaybackController& controller) {
    bool bNewMixer = false;
    AnimationMixerBase* const mixer = FindOrAddMixer(mAnimation, value.GetName(), value, bNewMixer);
    if (!mixer)
        return false;
    const uint32_t before = mixer->GetValueCount();
    mixer->AddValue(&controller, &value, nullptr, nullptr);
    // The agent took the animation before this mixer was in it.
    if (bNewMixer && mpAppliedTo.Get()) {
        mpAppliedTo->RemoveAnimation(&mAnimation);
        mpAppliedTo->ApplyAnimation(mpController, &mAnimation, kAppliedParts);
    }
    return mixer->GetValueCount() != before;
}

bool LipSync::TableEntry::TakeOwnedValue(std::unique_ptr<AnimationValueInterfaceBase>& value,
                                         PlaybackController& controller) {
    // The mixer entry owns what it takes (kFlagRuntime).
    if (!value || !TakeValue(*value, controller))
        return false;
    value.release();
    return true;
}

bool LipSync::TableEntry::Start(const PhonemeKey& key, int32_t priority) {
    uint32_t index = kNoPlay;
    const auto parked = mIdle.find(key.mPhoneme);
    if (parked != mIdle.end()) {
        index = parked->second;
        mIdle.erase(parked);
    } else {
        index = CreatePlay(key.mPhoneme);
    }
    if (index == kNoPlay)
        return false;
    Play& play = mPlays[index];
    play.mpController->Play();
    Running& running = mActive.emplace_back();
    running.mTarget = key.mTargetContribution;
    running.mFadeIn = key.mFadeInTime;
    running.mHold = key.mHoldTime;
    running.mFadeOut = key.mFadeOutTime;
    running.mHoldEnd = running.mFadeIn + running.mHold;
    running.mEnd = running.mHoldEnd + running.mFadeOut;
    running.mWritten = play.mWritten;
    running.mpController = play.mpController.Get();
    mActivePlays.push_back(index);
    play.mpController->SetPriority(priority);
    return true;
}

inline bool LipSync::TableEntry::StepPlay(Running*& play, size_t i, float dt) {
    if (play->mElapsed < play->mEnd) {
        const float contribution = PlayContribution(play->mElapsed, play->mFadeIn, play->mHold, play->mHoldEnd,
                                                    play->mFadeOut, play->mTarget);
        if (contribution != play->mWritten) {
            play->mpController->SetContribution(contribution);
            // What the controller's listeners do may move the list.
            play = mActive.data() + i;
            play->mWritten = contribution;
        }
        play->mElapsed += dt;
    }
    // Not "else": a play whose times are all 0 (or not numbers) ends here.
    return play->mElapsed < play->mEnd;
}

void LipSync::TableEntry::StepAfterRetirement(size_t first, size_t count, float dt) {
    // Retired plays are parked; kept ones close up in place.
    Retire(mActivePlays[first]);
    size_t kept = first;
    for (size_t i = first + 1; i < count; ++i) {
        Running* play = mActive.data() + i;
        if (StepPlay(play, i, dt)) {
            mActive[kept] = mActive[i];
            mActivePlays[kept] = mActivePlays[i];
            ++kept;
        } else {
            Retire(mActivePlays[i]);
        }
    }
    mActive.resize(kept);
    mActivePlays.resize(kept);
}

void LipSync::TableEntry::Retire(uint32_t index) {
    Play& play = mPlays[index];
    play.mpController->Stop();
    play.mpController->SetContribution(0.0f);
    play.mWritten = 0.0f;
    play.mpController->SetPriority(kTablePriority);
    mIdle.emplace(play.mPhoneme, index);
}

// ---- The module ------------------------------------------------------------------------

LipSync::LipSync() = default;

LipSync::~LipSync() {
    mpCurrentTable = nullptr;
    mTableEntries.clear();
    ReleaseAgent();
    // Inside the controller pass this only asks the pass to scan again.
    PlaybackController::DestroyUnreferenced();
}

void LipSync::CreateModuleProperties(const Ptr<ResourceConcreteLocation>& location) {
    SaveDefaultPropertySet(location, kModuleFileName, &BuildModuleProperties);
}

void LipSync::BuildModuleProperties(PropertySet& set) {
    set.SetKeyValue<PhonemeKey>(Keys().mPhoneme, PhonemeKey::GetDefault());
    set.SetKeyValue<PhonemeKey>(Keys().mOverride, PhonemeKey::GetDefault());
    set.SetKeyValue<Handle<PhonemeTable>>(Keys().mTable, Handle<PhonemeTable>());
    set.SetKeyValue<bool>(Keys().mEnable, true);
    set.SetKeyValue<AnimOrChore>(Symbol("Mumble Mouth Animation"), AnimOrChore());
    set.SetKeyValue<AnimOrChore>(Symbol("Phoneme Base Animation"), AnimOrChore());
}

void LipSync::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    auto* const lipSync =
        static_cast<LipSync*>(AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<LipSync>()));
    if (lipSync)
        lipSync->SetAgent(agent.Get());
}

LipSync* LipSync::Find(const Agent& agent) {
    const Node* const node = agent.GetNode();
    return node ? node->GetObjData<LipSync>() : nullptr;
}

void LipSync::SetAgent(Agent* agent) {
    // The bindings' first calls log nothing into the surrounding event.
    const EventValueBlock block;
    ReleaseAgent();
    mpAgent = agent;
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    if (!properties)
        return;
    mhBoundProperties = agent->GetAgentPropertiesHandle();
    const auto bind = [&](Symbol key, auto method) {
        if (FunctionBase* const callback = CreateMethodCallback(this, this, method))
            properties->AddKeyCallback(key, callback);
    };
    bind(Keys().mTable, &LipSync::SetPhonemeTable);
    bind(Keys().mEnable, &LipSync::SetEnabled);
    bind(Keys().mPhoneme, &LipSync::SetPhonemeKey);
    bind(Keys().mOverride, &LipSync::SetPhonemeKey);
    properties->CallAllCallbacks(this);
}

void LipSync::ReleaseAgent() {
    // Only a set still in memory holds bindings; nothing is loaded for this.
    HandleObjectInfo* const info = mhBoundProperties.GetHandleObjectInfo();
    if (auto* const properties = info ? static_cast<PropertySet*>(info->GetObject()) : nullptr) {
        for (const Symbol& key : {Keys().mTable, Keys().mEnable, Keys().mPhoneme, Keys().mOverride})
            properties->RemoveCallbacksOf(this, key);
    }
    mhBoundProperties = Handle<PropertySet>();
    mpAgent = nullptr;
}

void LipSync::SetPhonemeKey(const PhonemeKey& key) {
    mCurrentKey = key;
    if (!mpCurrentTable || !mpCurrentTable->Start(key, mNextPriority))
        return;
    mNextPriority += kPhonemePriorityStep;
}

void LipSync::SetPhonemeTable(Handle<PhonemeTable> table) {
    if (mpCurrentTable && mpCurrentTable->GetTable() == table)
        return;
    const PhonemeTable* const resolved = table.Get();
    if (!resolved) {
        mpCurrentTable = nullptr;
        return;
    }
    const Symbol name(resolved->mName.c_str());
    const auto found = FindTableEntry(name);
    if (found != mTableEntries.end() && found->mName == name) {
        mpCurrentTable = found->mpEntry.get();
        return;
    }
    mpCurrentTable = MakeTableEntry(table);
}

std::vector<LipSync::NamedEntry>::iterator LipSync::FindTableEntry(Symbol name) {
    return std::lower_bound(mTableEntries.begin(), mTableEntries.end(), name,
                            [](const NamedEntry& entry, Symbol wanted) { return entry.mName < wanted; });
}

LipSync::TableEntry* LipSync::MakeTableEntry(const Handle<PhonemeTable>& table) {
    auto entry = std::make_unique<TableEntry>(table, mpAgent.Get(), mbEnabled);
    TableEntry* const made = entry.get();
    const Symbol name(table.Get()->mName.c_str());
    const auto at = FindTableEntry(name);
    if (at != mTableEntries.end() && at->mName == name)
        at->mpEntry = std::move(entry);
    else
        mTableEntries.insert(at, NamedEntry{name, std::move(entry)});
    made->ApplyToAgent();
    return made;
}

void LipSync::SetEnabled(bool bEnabled) {
    if (bEnabled == mbEnabled)
        return;
    mbEnabled = bEnabled;
    for (const NamedEntry& named : mTableEntries)
        named.mpEntry->SetEnabled(bEnabled);
}

void LipSync::Update() { Step(FrameTimer::GetFrameTime()); }

void LipSync::Step(float dt) {
    // The usual case: the current table alone (the current entry is always
    // one of the entries).
    if (mTableEntries.size() == 1 && mpCurrentTable) {
        mpCurrentTable->Step(dt);
        if (mTableEntries.size() == 1 && mpCurrentTable) {
            if (!mpCurrentTable->HasActivePlays())
                mNextPriority = kFirstPhonemePriority;
            return;
        }
    } else {
        for (const NamedEntry& named : mTableEntries)
            named.mpEntry->Step(dt);
    }
    DropUnusedTables();
}

void LipSync::DropUnusedTables() {
    uint32_t running = 0;
    for (auto at = mTableEntries.begin(); at != mTableEntries.end();) {
        if (at->mpEntry.get() != mpCurrentTable && !at->mpEntry->HasActivePlays()) {
            at = mTableEntries.erase(at);
            continue;
        }
        running += at->mpEntry->GetActiveCount();
        ++at;
    }
    if (running == 0)
        mNextPriority = kFirstPhonemePriority;
}
