#include "GameEngine/acting/ActingServices.h"

#include "GameEngine/acting/ActingCommandSequence.h"
#include "GameEngine/acting/ActingPalette.h"
#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/acting/ActingPaletteGroup.h"
#include "GameEngine/acting/LipSync.h"
#include "GameEngine/acting/LipSync2.h"
#include "GameEngine/acting/Style.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/VoiceSpeaker.h"
#include "GameEngine/chores/AgentStyleService.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/language/LanguageServices.h"
#include "GameEngine/language/VoiceLinePlayback.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/SceneServices.h"
#include "GameEngine/scene/WalkAnimator.h"

#include <vector>

namespace {

// The animation manager's way to the agent's style object.
class AgentStyles final : public AgentStyleService {
public:
    Style* FindStyle(const Agent& agent) override { return Style::Find(agent); }
    void OnStyleKeyAnimated(Style& style, PlaybackController& controller,
                            AnimationValueInterfaceBase& value) override {
        style.OnStyleKeyAnimated(Ptr<PlaybackController>(&controller), value);
    }
    void OnStyleKeyControllerStopped(Style& style, PlaybackController& controller) override {
        style.OnStyleKeyControllerStopped(&controller);
    }
};

class SceneActing final : public SceneActingService {
public:
    void DestroyAllInstances() override { ActingPalette::DestroyAllInstances(); }
};

// The voice line's way to the agent's second-generation lip sync.
class VoiceLineLipSync final : public VoiceLineLipSyncService {
public:
    bool IsLipSync2Enabled() const override { return LipSync2::IsEnabled(); }
    bool PlayLine(Agent& agent, const Handle<Animation>& line,
                  const Ptr<PlaybackController>& lineController) override {
        LipSync2* const lipSync = LipSync2::Find(agent);
        if (!lipSync)
            return false;
        lipSync->PlayLine(line, lineController);
        return true;
    }
};

// What a chore start tells a voice line: its agent, its resource's flags,
// the agent's mumble and phoneme base animations.
class VoiceLineChores final : public VoiceLineHost {
public:
    bool ReadStart(const AnimationInstancing& record, VoiceLineStart& out) override {
        ChoreAgentInst* const agentInst = record.mpTarget ? record.mpTarget->GetChoreAgentInst() : nullptr;
        if (!agentInst)
            return false;
        out.mpAgent = agentInst->GetAgent();
        out.mAgentName = out.mpAgent ? out.mpAgent->GetName() : String();
        out.mResourceFlags = record.mpResource ? record.mpResource->mFlags.mFlags : 0;
        return true;
    }
    // The agent's own resource's "Mumble Mouth Animation" keys when it has
    // them (a line of one block takes the key at its start). Else the
    // agent's property, unless the resource's "Style Idle" keys name, at the
    // start of a line of one block, a palette class of the agent's style
    // guide whose mumble loads.
    HandleBase FindMumble(const AnimationInstancing& record, Agent& agent) override {
        static const Symbol kMumble("Mumble Mouth Animation");
        static const Symbol kStyleIdle("Style Idle");
        ChoreAgentInst* const agentInst = record.mpTarget ? record.mpTarget->GetChoreAgentInst() : nullptr;
        const ChoreAgent* const choreAgent = agentInst ? agentInst->GetChoreAgent() : nullptr;
        ChoreResource* const own = choreAgent ? choreAgent->GetAgentResource() : nullptr;
        const float* const blockStart = record.mpResource && record.mpResource->mBlocks.GetSize() == 1
                                            ? &record.mpResource->mBlocks[0].mStartTime
                                            : nullptr;
        auto* const keys = OwnKeys<AnimOrChore>(own, kMumble);
        if (!keys) {
            const AnimOrChore* const idleMumble = FindPaletteMumble(agent, OwnKeys<String>(own, kStyleIdle), blockStart);
            const HandleBase fromPalette = idleMumble ? Loaded(*idleMumble) : HandleBase();
            return fromPalette.IsEmpty() ? ReadAgentAnimOrChore(agent, kMumble) : fromPalette;
        }
        const AnimOrChore* const picked = blockStart ? KeyAt<AnimOrChore>(*keys, *blockStart) : nullptr;
        return picked ? Loaded(*picked) : HandleBase();
    }
    // The resource's keyframed value of that name and type; null when it
    // has none.
    template <class T>
    static KeyframedValueInterface* OwnKeys(ChoreResource* own, Symbol name) {
        auto* const keys = own ? dynamic_cast<KeyframedValueInterface*>(own->GetControlAnimation().FindAnimatedValue(
                                     name, GetMetaClassDescription<T>()))
                               : nullptr;
        return keys && keys->GetValueClassDescription() == GetMetaClassDescription<T>() ? keys : nullptr;
    }
    // The value of the last key not after the time (the first key when
    // every key is later); null without keys.
    template <class T>
    static const T* KeyAt(KeyframedValueInterface& keys, float time) {
        std::vector<float> times;
        for (int32_t i = 0; i < keys.GetNumSamples(); ++i)
            times.push_back(static_cast<const KeyframedSample<T>*>(keys.GetSample(i))->mTime);
        const int32_t picked = VoiceLinePlayback::PickMumbleKey(times.data(), int32_t(times.size()), time);
        return picked < 0 ? nullptr : static_cast<const T*>(keys.GetSampleValue(picked));
    }
    // The mumble of the palette idle the "Style Idle" keys name at the
    // line's start: the named group of that class of the agent's style
    // guide ("Style Guide"), else its default group. Null without keys, a
    // line of one block, a guide, the class or the group.
    static const AnimOrChore* FindPaletteMumble(Agent& agent, KeyframedValueInterface* styleIdles,
                                                const float* blockStart) {
        const String* const idle = styleIdles && blockStart ? KeyAt<String>(*styleIdles, *blockStart) : nullptr;
        PropertySet* const properties = agent.GetAgentProperties();
        const String* const guideName =
            properties ? properties->FindKeyValueAs<String>(Style::GuideKey(1), 1) : nullptr;
        if (!idle || !guideName || guideName->empty())
            return nullptr;
        String guideFile = *guideName;
        guideFile.SetExtension(StyleGuide::kExtension);
        const Handle<StyleGuide> guide(ResourceAddress::ConstructFromString(guideFile));
        const StyleGuide* const loaded = guide.Get();
        String className, groupName;
        Style::SplitPaletteIdleName(*idle, className, groupName);
        const ActingPaletteClass* const paletteClass = loaded ? loaded->FindPaletteClass(className) : nullptr;
        if (!paletteClass)
            return nullptr;
        const ActingPaletteGroup* group = groupName.empty() ? nullptr : paletteClass->FindPaletteGroupByName(groupName);
        if (!group)
            group = paletteClass->GetDefaultPaletteGroup();
        return group ? &group->mMumbleMouth : nullptr;
    }
    bool HasTalkingWalkIdle(Agent& agent) override {
        WalkAnimationService* const walks = Service<WalkAnimationService>::Get();
        return WalkAnimator::Find(&agent) && walks && walks->EnsureTalkingIdleLoaded(agent);
    }
    HandleBase ReadAgentAnimOrChore(Agent& agent, Symbol key) override {
        PropertySet* const properties = agent.GetAgentProperties();
        const AnimOrChore* const value = properties ? properties->FindKeyValueAs<AnimOrChore>(key, 1) : nullptr;
        return value ? Loaded(*value) : HandleBase();
    }
    // The handle that loads: the animation's, else the chore's; empty when
    // neither does.
    static HandleBase Loaded(const AnimOrChore& value) {
        if (!value.EnsureLoaded())
            return HandleBase();
        return value.GetType() == GetMetaClassDescription<Animation>() ? HandleBase(value.mhAnim)
                                                                        : HandleBase(value.mhChore);
    }
    // An agent with the voice-speaker module speaks through its dialog
    // event; its 3D event instead when the resource plays in 3D on its agent
    // and the agent has one.
    HandleBase FindDialogEvent(const AnimationInstancing& record, Agent& agent) override {
        PropertySet* const properties = agent.GetAgentProperties();
        const Symbol event =
            properties ? VoiceSpeaker::GetDialogEvent(
                             *properties, record.mpResource ? &record.mpResource->mResourceProperties : nullptr)
                       : Symbol();
        if (event.IsEmpty())
            return HandleBase();
        const Handle<SoundEventData> data = GetSoundEventDataHandle(event);
        return data.EnsureLoaded() ? HandleBase(data) : HandleBase();
    }
};

// The language lines' way to the acting-command grammar: a silent line's
// length.
class LanguageActing final : public LanguageActingService {
public:
    bool ReadLineLength(const String& command, const String& speaker, float& outLineLength) override {
        const ActingCommandSequence::Context context(command, speaker);
        if (!context.mbComplete)
            return false;
        outLineLength = 0.0f;
        context.GetFloat(String("linelength"), outLineLength);
        return true;
    }
};

AgentStyles gAgentStyles;
LanguageActing gLanguageActing;
VoiceLineLipSync gVoiceLineLipSync;
VoiceLineChores gVoiceLineChores;
SceneActing gSceneActing;

} // namespace

void InstallActingServices() {
    Service<AgentStyleService>::Install(gAgentStyles);
    Service<SceneActingService>::Install(gSceneActing);
    AgentModules::SetAttachOperation(AgentModules::eAttachStyle, &Style::SetupAgent);
    AgentModules::SetAttachOperation(AgentModules::eAttachLipSync, &LipSync::AttachToAgent);
    Service<VoiceLineLipSyncService>::Install(gVoiceLineLipSync);
    Service<VoiceLineHost>::Install(gVoiceLineChores);
    Service<LanguageActingService>::Install(gLanguageActing);
    AgentModules::SetAttachOperation(AgentModules::eAttachLipSync2, &LipSync2::AttachToAgent);
}

void RemoveActingServices() {
    AgentModules::SetAttachOperation(AgentModules::eAttachLipSync2, nullptr);
    Service<LanguageActingService>::Remove(gLanguageActing);
    Service<VoiceLineLipSyncService>::Remove(gVoiceLineLipSync);
    Service<VoiceLineHost>::Remove(gVoiceLineChores);
    AgentModules::SetAttachOperation(AgentModules::eAttachLipSync, nullptr);
    AgentModules::SetAttachOperation(AgentModules::eAttachStyle, nullptr);
    Service<SceneActingService>::Remove(gSceneActing);
    Service<AgentStyleService>::Remove(gAgentStyles);
}
