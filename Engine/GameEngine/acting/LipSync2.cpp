/*
 * Gives an agent a moving mouth by turning the phoneme keys of a playing line into a generated
 * chore that runs under the line's controller. Binding to an agent delivers its phoneme table.
 * PlayLine files a record under the line controller, and the record finds or builds the chore for
 * that line and table, then fades it in on a child controller. A table change cross-fades the
 * recorded lines from the old table to the new one. Update must run per frame: it moves the fades
 * on and erases the records whose line has stopped.
 */
#include "GameEngine/acting/LipSync2.h"

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/services/EnginePreferences.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One flag for all agents, on until the project properties say otherwise. PlayLine and Update do
// not consult it, so clearing it leaves running lines playing.
bool gbEnabled = true;

using TableCallback = MethodOptimizedImpl<LipSync2, void(const Handle<PhonemeTable>&)>;

// The symbol is made on the first call and then reused, so it does not depend on the order in
// which static objects are initialised.
const Symbol& PhonemeTableKey() {
    static const Symbol key(LipSync2::kPhonemeTableKey);
    return key;
}

const Symbol& ContributionName() {
    static const Symbol name("contribution");
    return name;
}

// Loads the table; null when it cannot be had.
PhonemeTable* LoadTable(const Handle<PhonemeTable>& table) {
    return table.IsEmpty() || !table.EnsureLoaded() ? nullptr : table.Get();
}

// The line's phoneme keys in time order; empty when the line has no
// "Phoneme" value of PhonemeKey type or the value has no key.
struct PhonemeTrack {
    std::vector<float> mTimes;
    std::vector<PhonemeKey> mKeys;
};

// Sampling goes in two passes: a call without buffers only gives the count, and a second call
// fills arrays sized from it.
bool ReadPhonemeTrack(const Animation& line, PhonemeTrack& out) {
    AnimationValueInterfaceBase* const value = line.FindAnimatedValue(Symbol("Phoneme"), nullptr);
    if (!value || value->GetValueType() != GetMetaClassDescription<PhonemeKey>())
        return false;
    const int32_t count = value->GetSampleValues(nullptr, nullptr, nullptr);
    if (count <= 0)
        return false;
    out.mTimes.resize(size_t(count));
    out.mKeys.resize(size_t(count));
    // A second pass that delivers another number of keys counts as failure. The arrays may then be
    // partly filled, so the caller must drop them on false.
    return value->GetSampleValues(out.mTimes.data(), nullptr, out.mKeys.data()) == count;
}

// The resource's keyframed "contribution" control curve, or null.
KeyframedValue<float>* ContributionCurve(ChoreResource& resource) {
    AnimationValueInterfaceBase* const value =
        resource.FindAnimatedValue(ContributionName(), GetMetaClassDescription<float>());
    // The cast also yields null when the value is missing or is not keyframed. Callers then leave
    // the resource's contribution as it is.
    return dynamic_cast<KeyframedValue<float>*>(value);
}

// The chore's agents by the names the phoneme resources are given to.
class ChoreAgents {
public:
    explicit ChoreAgents(Chore& chore) : mChore(chore) {}

    // The agents of a phoneme chore, made in the generated one when missing.
    void GiveToChoreAgents(const Chore& phonemeChore, int32_t resource) {
        for (const std::unique_ptr<ChoreAgent>& agent : phonemeChore.mPtrAgents)
            Give(agent->GetAgentName(), mChore.AddAgent(agent->GetAgentName()), resource);
    }
    // A plain animation plays on the speaking agent: the chore's "default"
    // agent, which the remap points at that agent.
    void GiveToSpeaker(const String& speaker, Map<String, String>& remap, int32_t resource) {
        // The speaker may already be known, from an earlier plain animation or because a phoneme
        // chore has an agent of that name. The resource then joins that agent and the remap stays
        // as it is.
        const auto found = mAgents.find(speaker);
        if (found != mAgents.end()) {
            GiveIndex(found->second, resource);
            return;
        }
        const String defaultName("default");
        // For a speaker "Guard" the remap gets "default" -> "Guard", while the index is filed
        // under "Guard". The next plain animation therefore finds it by the speaker's name.
        remap[defaultName] = speaker;
        Give(speaker, mChore.AddAgent(defaultName), resource);
    }
    // Reaches only the agents that have been given something so far, so it has to come after the
    // per-key resources.
    void GiveToAll(int32_t resource) {
        for (const auto& [name, index] : mAgents)
            GiveIndex(index, resource);
    }

private:
    void Give(const String& name, int32_t index, int32_t resource) {
        // A name that is already filed keeps its first index; emplace does not overwrite it.
        mAgents.emplace(name, index);
        GiveIndex(index, resource);
    }
    void GiveIndex(int32_t index, int32_t resource) {
        if (ChoreAgent* const agent = mChore.GetAgent(index))
            agent->AddResource(resource);
    }

    Chore& mChore;
    // Keys are the names the callers give to, which can differ from the chore agent's own name:
    // the speaker's entry may hold the index of "default".
    std::map<String, int32_t, String::LessThan> mAgents;
};

// The registered chore of that name when the cache holds it loaded.
Handle<Chore> FindLoadedChore(Symbol name) {
    HandleBase found;
    if (HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get())
        registry->Find(found, ResourceAddress::ConstructFromSymbol(name));
    HandleObjectInfo* const info = found.GetHandleObjectInfo();
    // A record can exist under the name with another type or with no object in it. Both count as
    // not found, so the caller builds the chore.
    if (!info || found.GetTypeDescription() != GetMetaClassDescription<Chore>() || !info->GetObject())
        return Handle<Chore>();
    return Handle<Chore>(found);
}

// Registers the chore under its name, giving it to an unloaded record of
// that name when there is one; empty (and the chore deleted) when the
// registry takes it not.
Handle<Chore> RegisterChore(Symbol name, Chore* chore) {
    MetaClassDescription* const type = GetMetaClassDescription<Chore>();
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    HandleBase handle;
    if (registry)
        registry->SetObject(handle, ResourceAddress::ConstructFromSymbol(name), chore, type);
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    // Success means that the record now holds this very pointer. Anything else leaves the chore
    // owned here, and it is deleted through the type description that also created it.
    if (!info || info->GetObject() != chore) {
        type->Delete(chore);
        return Handle<Chore>();
    }
    info->SetFlags(eHandleFlag_Loaded);
    return Handle<Chore>(handle);
}

// The phoneme's animation, else its chore, as a resource of the chore:
// named and typed by the same handle, loaded or not.
int32_t AddPhonemeResource(Chore& chore, const AnimOrChore& animation) {
    // The animation wins when both handles are set. With both empty the type is Chore.
    MetaClassDescription* const type = animation.mhAnim.IsEmpty() ? GetMetaClassDescription<Chore>()
                                                                  : GetMetaClassDescription<Animation>();
    return chore.AddResource(animation.GetName(), type, 0);
}

void AddCurveKeys(KeyframedValue<float>& curve, std::initializer_list<KeyframedSample<float>> keys) {
    for (const KeyframedSample<float>& key : keys)
        curve.AddSample(key.mTime, key.mValue, key.mTangentMode);
}

KeyframedSample<float> CurveKey(float time, float value, TangentMode mode) {
    KeyframedSample<float> key;
    key.mTime = time;
    key.mValue = value;
    key.mTangentMode = mode;
    return key;
}

} // namespace

// ---- The project switch -------------------------------------------------------------------

bool LipSync2::IsEnabled() { return gbEnabled; }

void LipSync2::SetEnabled(bool bEnabled) { gbEnabled = bEnabled; }

void LipSync2::BuildProjectProperties(PropertySet& set) { set.SetKeyValue<bool>(Symbol(kEnableKey), true); }

void LipSync2::CreateProjectProperties(const Ptr<ResourceConcreteLocation>& location) {
    SaveDefaultPropertySet(location, kProjectFileName, &BuildProjectProperties);
}

void LipSync2::WatchProjectSwitch(PropertySet& projectProperties) {
    const Symbol key(kEnableKey);
    // Serves only as a pattern to compare with. It keeps a second call on the same set from adding
    // the callback twice.
    const FunctionImpl<void(bool)> pattern(&LipSync2::SetEnabled);
    if (!projectProperties.HasKeyCallback(key, &pattern))
        projectProperties.AddKeyCallback(key, CreateFunctionCallback(&LipSync2::SetEnabled));
    // The present value is applied directly instead of waiting for a change. A set without the key
    // leaves the switch as it was.
    bool bEnabled = true;
    if (projectProperties.GetKeyValue<bool>(key, bEnabled))
        SetEnabled(bEnabled);
}

// ---- The module object ---------------------------------------------------------------------

void LipSync2::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    auto* const lipSync =
        static_cast<LipSync2*>(AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<LipSync2>()));
    if (lipSync)
        lipSync->SetAgent(agent.Get());
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void LipSync2::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription members[1];
    const ContainerMeta::MemberLayout layout[] = {
        {"mhPhonemeTable", META_MEMBER_OFFSET(LipSync2, mhPhonemeTable), 0,
         GetMetaClassDescription<Handle<PhonemeTable>>()},
    };
    // Stops the build when a member is added to the layout without enlarging the member array.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop

LipSync2* LipSync2::Find(const Agent& agent) {
    return static_cast<LipSync2*>(AgentModules::FindModuleObject(&agent, GetMetaClassDescription<LipSync2>()));
}

LipSync2::~LipSync2() {
    // The table callback goes first, so that no table change can reach the lines while they are
    // being taken down.
    ReleaseAgent();
    // Lines still attached are stopped by hand, which removes their chore instances and their stop
    // callbacks. OnLineStopped does not touch mLineData, so the loop stays valid.
    for (auto& [controller, data] : mLineData)
        if (data->HasLineController())
            data->OnLineStopped(controller);
    mLineData.clear();
    mhPhonemeTable.Clear();
}

void LipSync2::SetAgent(Agent* agent) {
    // The bindings' first calls log nothing into the surrounding event.
    const EventValueBlock block;
    // Unbinds from the former agent before the new one is stored, because ReleaseAgent finds the
    // properties through mpAgent.
    ReleaseAgent();
    mpAgent = agent;
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    if (!properties)
        return;
    properties->AddKeyCallback(PhonemeTableKey(), new TableCallback(this, &LipSync2::SetPhonemeTable));
    // Delivers the table already in the properties, so mhPhonemeTable is filled without waiting
    // for the key to change.
    properties->CallAllCallbacks(this);
}

// May be called on an object that was never bound: a null agent skips the lookups.
void LipSync2::ReleaseAgent() {
    if (Agent* const agent = mpAgent.Get())
        if (PropertySet* const properties = agent->GetAgentProperties())
            properties->RemoveCallbacksOf(this, PhonemeTableKey());
    mpAgent = nullptr;
}

void LipSync2::SetPhonemeTable(const Handle<PhonemeTable>& table) {
    // A table that cannot be loaded changes nothing, so an empty handle leaves the current table
    // in use.
    if (!LoadTable(table) || table == mhPhonemeTable)
        return;
    // The lines switch before the member is overwritten, since it still names the table to fade
    // out.
    for (auto& [controller, data] : mLineData)
        data->SwitchTable(mhPhonemeTable, table);
    mhPhonemeTable = table;
}

LipSync2::PhonemeAnimationData* LipSync2::FindLineData(PlaybackController* lineController) {
    const auto found = mLineData.find(lineController);
    return found == mLineData.end() ? nullptr : found->second.get();
}

void LipSync2::PlayLine(const Handle<Animation>& line, const Ptr<PlaybackController>& lineController) {
    if (!lineController || line.IsEmpty() || !line.EnsureLoaded())
        return;
    // The index operator makes an empty slot for a new controller, which is why the pointer is
    // tested before use below.
    std::unique_ptr<PhonemeAnimationData>& data = mLineData[lineController.Get()];
    // A stopped line whose entry waits for the next update is not this line,
    // though its controller's block may have been reused for it.
    if (!data || !data->HasLineController())
        data = std::make_unique<PhonemeAnimationData>();
    // Attach has to precede SwitchTable, which returns at once while the record has no line
    // controller.
    data->Attach({mpAgent.Get(), lineController, line});
    // The empty old table means that there is nothing to fade out.
    data->SwitchTable(Handle<PhonemeTable>(), mhPhonemeTable);
}

void LipSync2::Update() {
    const float step = FrameTimer::GetFrameTime();
    for (auto it = mLineData.begin(); it != mLineData.end();) {
        // OnLineStopped only empties the record, because it runs as a callback on that same
        // object. The record itself is destroyed here, outside the callback.
        if (it->second->HasLineController()) {
            it->second->UpdateFades(step);
            ++it;
        } else {
            it = mLineData.erase(it);
        }
    }
}

// ---- One line --------------------------------------------------------------------------------

LipSync2::PhonemeAnimationData::~PhonemeAnimationData() {
    // The controller may outlive this record, so the stop callback is withdrawn before the memory
    // goes.
    if (mpLineController)
        OnLineStopped(mpLineController.Get());
}

void LipSync2::PhonemeAnimationData::Attach(const AttachParams& params) {
    mpLineController = params.mpLineController;
    if (mpLineController)
        mpLineController->AddStopCallback(this);
    // Agent and line are settled by the first attach that brings a live agent. A later attach to
    // the same record renews only the controller.
    if (!mpAgent.Get()) {
        mpAgent = params.mpAgent;
        mhLine = params.mhLine;
    }
}

PlaybackController* LipSync2::PhonemeAnimationData::GetTableController(const Handle<PhonemeTable>& table) const {
    const auto found = mTableControllers.find(table);
    return found == mTableControllers.end() ? nullptr : found->second.Get();
}

void LipSync2::PhonemeAnimationData::SwitchTable(const Handle<PhonemeTable>& oldTable,
                                                 const Handle<PhonemeTable>& newTable) {
    if (!mpLineController)
        return;
    const auto fade = [](PlaybackController* controller, float to) {
        // Starting from the effective contribution avoids a jump when a switch interrupts a fade:
        // a table that has reached 0.4 falls from 0.4, not from 1.
        controller->FadeTo(kTableFadeTime, controller->GetEffectiveContribution(), to, true,
                           PlaybackController::kFadeEased);
    };
    // The outgoing controller stays in the map after its fade, so a switch back to its table
    // raises the same chore instance again.
    if (PlaybackController* const old = oldTable.IsEmpty() ? nullptr : GetTableController(oldTable))
        fade(old, 0.0f);
    if (newTable.IsEmpty())
        return;
    if (!GetTableController(newTable))
        CreateTableController(newTable);
    // Looked up again because creation can fail. The line then plays without this table, and a
    // later switch to it tries once more.
    if (PlaybackController* const incoming = GetTableController(newTable))
        fade(incoming, 1.0f);
}

Ptr<PlaybackController> LipSync2::PhonemeAnimationData::CreateTableController(const Handle<PhonemeTable>& table) {
    if (!LoadTable(table))
        return Ptr<PlaybackController>();
    Map<String, String> remap;
    const Handle<Chore> chore = BuildPhonemeChore(*this, table, remap);
    if (chore.IsEmpty())
        return Ptr<PlaybackController>();
    Agent* const agent = mpAgent.Get();
    // The remap is still empty when the chore came from the cache, or when no plain animation
    // needed the speaker. "default" is then pointed at this agent, the same pair that building for
    // a plain animation would have given.
    if (remap.empty() && agent)
        remap[String("default")] = agent->GetName();
    Ptr<PlaybackController> controller = PlaybackController::Create();
    controller->SetParent(mpLineController.Get());
    controller->SyncToParent();
    Chore::InstanceParams params;
    params.mPriority = kChorePriority;
    params.mpController = controller.Get();
    params.mpAgentRemap = &remap;
    if (!Chore::CreateInstance(chore, params))
        return Ptr<PlaybackController>();
    // Filed only once the instance exists, so a controller found in the map has had its chore
    // started.
    mTableControllers[table] = controller;
    return controller;
}

void LipSync2::PhonemeAnimationData::OnLineStopped(PlaybackController*) {
    // The chore instances are taken off explicitly, since clearing the map gives up only this
    // record's references to the controllers.
    for (auto& [table, controller] : mTableControllers)
        controller->GetObjData().RemoveObjData(Symbol(), GetMetaClassDescription<ChoreInst>());
    mTableControllers.clear();
    // The binding goes before the reference: this may be the last one.
    Ptr<PlaybackController> line = std::move(mpLineController);
    // A repeated call finds no line and an empty map and does nothing, so the stop callback and
    // both destructors can lead here.
    if (line)
        line->RemoveStopCallback(this);
}

void LipSync2::PhonemeAnimationData::UpdateFades(float step) {
    for (auto& [table, controller] : mTableControllers)
        if (controller->IsFading())
            controller->UpdateFade(controller->GetSynchronisedTime(), step);
}

// ---- The generated chore ----------------------------------------------------------------------

String LipSync2::GetPhonemeChoreText(Symbol lineName, Symbol tableName) {
    // CRCs 12 and 34 give "1234.chore". The speaker is not part of the name, so agents that speak
    // the same line with the same table share one chore, and the remap directs it to the right
    // agent.
    const std::string name = std::to_string(lineName.GetCRC()) + std::to_string(tableName.GetCRC()) + ".chore";
    return String(name.c_str());
}

Handle<Chore> LipSync2::BuildPhonemeChore(PhonemeAnimationData& data, const Handle<PhonemeTable>& table,
                                          Map<String, String>& remap) {
    const String choreText = GetPhonemeChoreText(data.mhLine.GetObjectName(), table.GetObjectName());
    const Symbol choreName(choreText);
    // Returns with the remap untouched; the caller fills it in.
    if (Handle<Chore> cached = FindLoadedChore(choreName); !cached.IsEmpty())
        return cached;
    const Animation* const line = data.mhLine.IsEmpty() ? nullptr : data.mhLine.Get();
    PhonemeTable* const phonemes = LoadTable(table);
    PhonemeTrack track;
    if (!line || !phonemes || !ReadPhonemeTrack(*line, track))
        return Handle<Chore>();
    // Loads what it can and always answers success: building goes on with
    // whatever loaded.
    PerformMetaOperation(phonemes, GetMetaClassDescription<PhonemeTable>(), nullptr, eMetaOpLoadDependentResources,
                         MetaOperation_ReturnFailure, nullptr);

    const float lineLength = data.mpLineController ? data.mpLineController->GetLength() : 0.0f;
    Agent* const speaker = data.mpAgent.Get();
    const String speakerName = speaker ? speaker->GetName() : String();
    auto* const chore = static_cast<Chore*>(GetMetaClassDescription<Chore>()->New());
    if (!chore)
        return Handle<Chore>();
    chore->mName = choreText;
    ChoreAgents agents(*chore);
    const Symbol defaultPhoneme(kDefaultPhoneme);
    // Phoneme resources start at 1 because 0 is kept for the default phoneme beneath them.
    int32_t priority = 1;
    float lastTime = 0.0f;
    float holdEnd = 0.0f;
    for (size_t i = 0; i < track.mKeys.size(); ++i) {
        const PhonemeKey& key = track.mKeys[i];
        const float t = track.mTimes[i];
        // The default phoneme gets no resource per key. It is added once after the loop and lies
        // under the whole line.
        if (key.mPhoneme == defaultPhoneme)
            continue;
        // Keys at the same time share a priority and later ones rank higher: times 0, 0.2, 0.2 and
        // 0.5 give 1, 2, 2 and 3. A key whose phoneme the table lacks still raises the count.
        if (t > lastTime) {
            ++priority;
            lastTime = t;
        }
        // Looked up, never added: the table is shared by every line.
        const PhonemeTable::PhonemeEntry* const found = phonemes->FindEntry(key.mPhoneme);
        if (!found)
            continue;
        const PhonemeTable::PhonemeEntry& entry = *found;
        const int32_t index = AddPhonemeResource(*chore, entry.mAnimation);
        ChoreResource* const resource = chore->GetResource(index);
        if (!resource)
            continue;
        // Null for an animation, and also for a chore whose object is not there. The resource then
        // goes to the speaker.
        const Chore* const phonemeChore = entry.mAnimation.GetType() == GetMetaClassDescription<Chore>()
                                              ? static_cast<const Chore*>(entry.mAnimation.GetObject())
                                              : nullptr;
        if (phonemeChore)
            agents.GiveToChoreAgents(*phonemeChore, index);
        else
            agents.GiveToSpeaker(speakerName, remap, index);
        resource->mPriority = priority;

        // A key that would run past the line's end is compressed to fit it
        // (never turned back in time when it starts after the end).
        const float span = entry.mTimeScalar * key.mHoldTime + key.mFadeInTime + key.mFadeOutTime;
        // With a time scalar of 1, a line of 2 s and a key at 1.8 with fades of 0.1 and a hold of
        // 0.2, the span is 0.4 and the scale 0.5. The curve keys then fall at 1.8, 1.85, 1.95 and
        // 2.0. A key that starts after the end gets scale 0, which puts all four at its own time.
        const float scale = t + span > lineLength && span > 0.0f ? std::max(0.0f, (lineLength - t) / span) : 1.0f;
        const float t1 = t + scale * key.mFadeInTime;
        const float t2 = t1 + scale * key.mHoldTime;
        // Ends up as the hold end of the last key that got a resource; the default phoneme's curve
        // closes there.
        holdEnd = t2;
        if (KeyframedValue<float>* const curve = ContributionCurve(*resource)) {
            // The cap applies to the product of the three factors: 1.5 * 0.8 * 1 would be 1.2 and
            // becomes 1.
            const float c =
                std::min(1.0f, entry.mContributionScalar * key.mTargetContribution * phonemes->mContributionScaler);
            AddCurveKeys(*curve, {CurveKey(t, 0.0f, eTangentFlat), CurveKey(t1, c, eTangentSmooth),
                                  CurveKey(t2, c, eTangentSmooth),
                                  CurveKey(t2 + scale * key.mFadeOutTime, 0.0f, eTangentFlat)});
        }
    }
    chore->SetLength(lineLength);

    const PhonemeTable::PhonemeEntry* const base = phonemes->FindEntry(defaultPhoneme);
    // Without a default phoneme the index is -1, and the code relies on GetResource answering null
    // for it.
    const int32_t baseIndex = base ? AddPhonemeResource(*chore, base->mAnimation) : -1;
    if (ChoreResource* const resource = chore->GetResource(baseIndex)) {
        resource->mPriority = 0;
        // The default phoneme goes to the agents collected in the loop. If no key produced a
        // resource, nobody receives it.
        agents.GiveToAll(baseIndex);
        // With a last hold ending at 3 s, the default phoneme rises over the first 0.25 s, stays
        // full until 2.75 and is gone at 3.
        if (KeyframedValue<float>* const curve = ContributionCurve(*resource))
            AddCurveKeys(*curve, {CurveKey(0.0f, 0.0f, eTangentFlat), CurveKey(0.25f, 1.0f, eTangentFlat),
                                  CurveKey(holdEnd - 0.25f, 1.0f, eTangentFlat),
                                  CurveKey(holdEnd, 0.0f, eTangentFlat)});
    }
    // Ownership passes on here: the registry keeps the chore or RegisterChore deletes it, so the
    // pointer must not be used afterwards.
    return RegisterChore(choreName, chore);
}
