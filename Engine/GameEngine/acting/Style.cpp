/*
 * Turns style keys on an agent's property set into background idles. SetupAgent attaches a Style
 * and registers callbacks, which lead to SetStyleIdle; that resolves the idle's name, checks that
 * idles are on, and takes either the mood set path or the palette class path. Slots marked
 * persistent listen from set-up on, while the others listen only as long as a playback controller
 * animates their key. OnStyleKeyAnimated and OnStyleKeyControllerStopped are the two ends of that
 * hold. The persistent flags and manual control are shared by all agents, so they belong to the
 * module and not to a Style.
 */
#include "GameEngine/acting/Style.h"

#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/acting/ActingPaletteGroup.h"
#include "GameEngine/acting/AgentMap.h"
#include "GameEngine/acting/LegacyDialogService.h"
#include "GameEngine/acting/PaletteClassStatus.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/meta/UID.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/services/EnginePreferences.h"

#include <string>

namespace {

// Indexed from 0, while slots are numbered from 1: slot 3 is entry 2.
bool gbPersistent[Style::kSlotCount] = {};
bool gbManualControl = false;

// Used when the mood gives no transition time of its own.
constexpr float kMoodFadeTime = 0.5f;
// These two count only when the project setting can't be read. One setting replaces both, so with
// it present the fade in and the fade out take the same time.
constexpr float kBaseIdleFadeIn = 0.5f;
constexpr float kBaseIdleFadeOut = 1.5f;

const char* const kStyleIdlesOn = "Style Idles On";
const char* const kBaseIdle = "Style Base Idle";
const char* const kMoodIdle = "Style Idle- Mood Idle";
const char* const kMoodTalkingIdle = "Style Idle- Talking Idle";
const char* const kMoodMumbleMouth = "Style Idle- Mumblemouth";
const char* const kMoodTransitionTime = "Style Idle- Transition Time Override";
const char* const kMoodTransitionKind = "Style Idle- Transition Kind";

// Guards the per-slot arrays, which are indexed with slot - 1.
bool IsValidSlot(int32_t slot) { return slot >= 1 && slot <= Style::kSlotCount; }

// The palette scheme plays each agent's slot through the palette class
// runtime, on behalf of the legacy dialog that runs (if any).
using PaletteStatus = ActingPaletteClass::PaletteClassStatus;

// The slot's status for the agent: -1 none, 0 one not set by a dialog, 1
// one a dialog owns.
int32_t FindSlotStatusOwner(int32_t slot, const String& agentName) {
    const PaletteStatus* const status = PaletteStatus::FindSlotStatus(slot, agentName);
    if (!status)
        return -1;
    // A negative dialog ID means that no dialog set the status.
    return status->GetOwnerDialogID() >= 0 ? 1 : 0;
}

// With no separator and no digit on the first slot, "Style Idle" gives "Style Idle" for slot 1 and
// "Style Idle2" for slot 2. With a space and bDigitOnFirst, "User Idle" gives "User Idle 1" and
// "User Idle 2".
Symbol SlotKey(const char* base, const char* separator, int32_t slot, bool bDigitOnFirst) {
    std::string name = base;
    if (slot > 1 || bDigitOnFirst)
        name += separator + std::to_string(slot);
    return Symbol(name.c_str());
}

// A project setting, searching the preferences' parents; false when the
// preferences or the key are missing.
template <class T>
bool ReadPreference(const char* key, T& out) {
    // Some callers ignore the result and rely on out keeping the fallback they put there.
    PropertySet* const preferences = GetPreferences();
    return preferences && preferences->GetKeyValue<T>(Symbol(key), out, 1);
}


// Null is an expected input: a mood or palette name has no extension that leads to a type.
bool IsPlayableType(const MetaClassDescription* type) {
    return type && (type == GetMetaClassDescription<Animation>() || type == GetMetaClassDescription<Chore>());
}

AnimOrChore MakeReference(const String& name, MetaClassDescription* type) {
    AnimOrChore reference;
    reference.SetFromAddress(ResourceAddress::ConstructFromString(name), type);
    return reference;
}

// One style key of the agent's set, heard on the style's behalf.
class StyleKeyCallback final : public FunctionBase {
public:
    // The callback holds a plain pointer to its style, so the style has to remove its callbacks
    // before it goes. eIdlesOn belongs to no slot and uses 0.
    enum Kind { eIdlesOn, eIdle, eGuide, eUserIdle };
    StyleKeyCallback(Style* style, Kind kind, int32_t slot) : mpStyle(style), mKind(kind), mSlot(slot) {}

    // Compares by content, so a temporary callback built with the same style, kind and slot can
    // find or remove the registered one.
    bool Equals(const FunctionBase* other) const override {
        const auto* const same = dynamic_cast<const StyleKeyCallback*>(other);
        return same && same->mpStyle == mpStyle && same->mKind == mKind && same->mSlot == mSlot;
    }
    void* GetTarget() const override { return mpStyle; }
    MetaClassDescription* GetArgType1() const override {
        return mKind == eIdlesOn ? GetMetaClassDescription<bool>() : GetMetaClassDescription<String>();
    }
    using FunctionBase::Call;
    void Call(void* value, MetaClassDescription* type) override {
        switch (mKind) {
        case eIdlesOn:
            // A missing value or one of another type counts as off, which stops the idles.
            mpStyle->OnStyleIdlesOnChanged(value && type == GetMetaClassDescription<bool>() &&
                                           *static_cast<const bool*>(value));
            break;
        case eIdle:
        case eGuide: {
            // Anything that isn't a String is passed on as empty text.
            const bool bText = value && type == GetMetaClassDescription<String>();
            const String text = bText ? *static_cast<const String*>(value) : String();
            if (mKind == eIdle)
                mpStyle->OnStyleIdleChanged(mSlot, text);
            else
                mpStyle->OnStyleGuideChanged(mSlot, text);
            break;
        }
        case eUserIdle:
            // The value isn't needed: the refresh reads the idle keys again, and name resolution
            // then looks up the user idle.
            mpStyle->OnUserIdleChanged();
            break;
        }
    }

private:
    Style* mpStyle;
    Kind mKind;
    int32_t mSlot;
};

// Takes an int because KeyKind is private to Style. The numbers follow KeyKind's order, so
// reordering that enum means changing this too.
StyleKeyCallback::Kind CallbackKind(int kind) {
    return kind == 0 ? StyleKeyCallback::eIdle : kind == 1 ? StyleKeyCallback::eGuide : StyleKeyCallback::eUserIdle;
}

} // namespace

// ---- Key names and module-wide state ---------------------------------------------------

Symbol Style::IdleKey(int32_t slot) { return SlotKey("Style Idle", "", slot, false); }
Symbol Style::GuideKey(int32_t slot) { return SlotKey("Style Guide", "", slot, false); }
Symbol Style::UserIdleKey(int32_t slot) { return SlotKey("User Idle", " ", slot, true); }
Symbol Style::IdlePropsKey(int32_t slot) { return SlotKey("Style Idle Props", " ", slot, true); }

// Changes flags only. SetupAgent reads them when it registers listeners, so set them before agents
// are set up.
void Style::SetPersistentBehavior(bool bPersistent, int32_t slotIndex) {
    if (slotIndex < 0) {
        for (bool& flag : gbPersistent)
            flag = bPersistent;
    } else if (slotIndex < kSlotCount) {
        gbPersistent[slotIndex] = bPersistent;
    }
}

bool Style::IsPersistent(int32_t slot) { return IsValidSlot(slot) && gbPersistent[slot - 1]; }

// Turning manual control off again leaves the slots persistent; ResetModuleState clears both.
void Style::SetManualControl(bool bManual) {
    gbManualControl = bManual;
    if (bManual)
        SetPersistentBehavior(true, -1);
}

bool Style::IsManualControl() { return gbManualControl; }

// Without preferences, or without the key, the palette scheme is used.
bool Style::UsesMoodSets() {
    bool bMood = false;
    return ReadPreference("Use New Style Idles", bMood) && bMood;
}

void Style::ResetModuleState() {
    SetPersistentBehavior(false, -1);
    gbManualControl = false;
}

void Style::SetStyleIdlesOn(PropertySet& agentProperties, bool bOn) {
    // Under manual control this does nothing, so the automatic switching on and off by animated
    // keys can't override a script.
    if (!gbManualControl)
        agentProperties.SetKeyValue<bool>(Symbol(kStyleIdlesOn), bOn, true);
}

// ---- Module set-up ---------------------------------------------------------------------

void Style::CreateModuleProperties(const Ptr<ResourceConcreteLocation>& location) {
    SaveDefaultPropertySet(location, kModuleFileName, &BuildModuleProperties);
}

void Style::BuildModuleProperties(PropertySet& set) {
    set.SetKeyValue<bool>(Symbol(kStyleIdlesOn), false);
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        set.SetKeyValue<String>(IdleKey(slot), String());
        set.SetKeyValue<String>(GuideKey(slot), String());
    }
    set.SetKeyValue<AnimOrChore>(Symbol(kBaseIdle), AnimOrChore());
    for (int32_t slot = 1; slot <= kSlotCount; ++slot)
        set.SetKeyValue<String>(UserIdleKey(slot), String());
    for (int32_t slot = 1; slot <= kSlotCount; ++slot)
        set.SetKeyValue<PropertySet>(IdlePropsKey(slot), PropertySet());
}

void Style::SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    auto* const style =
        static_cast<Style*>(AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<Style>()));
    if (!style)
        return;
    // Has to come before GetAgentProperties, which reaches the set through this pointer.
    style->mpAgent = agent.Get();
    PropertySet* const properties = style->GetAgentProperties();
    if (!properties)
        return;
    // Heard whatever the slots' persistence, since it also starts and stops the base idle.
    properties->AddKeyCallback(Symbol(kStyleIdlesOn), new StyleKeyCallback(style, StyleKeyCallback::eIdlesOn, 0));
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        // The other slots get their listeners from OnStyleKeyAnimated.
        if (!IsPersistent(slot))
            continue;
        style->Listen(slot, KeyKind::eIdle);
        style->Listen(slot, KeyKind::eGuide);
        style->Listen(slot, KeyKind::eUserIdle);
    }
    // Takes up the values the agent already has. The guide names matter most: SetStyleIdle does
    // nothing for a slot whose guide name is still empty.
    properties->CallAllCallbacks(style);
}

Style* Style::Find(const Agent& agent) {
    const Node* const node = agent.GetNode();
    return node ? node->GetObjData<Style>() : nullptr;
}

// The agent is held weakly and may be gone, so callers have to expect null.
PropertySet* Style::GetAgentProperties() const {
    const Agent* const agent = mpAgent.Get();
    return agent ? agent->GetAgentProperties() : nullptr;
}

void Style::Listen(int32_t slot, KeyKind kind) { ChangeListening(slot, kind, true); }

void Style::StopListening(int32_t slot, KeyKind kind) { ChangeListening(slot, kind, false); }

void Style::ChangeListening(int32_t slot, KeyKind kind, bool bListen) {
    PropertySet* const properties = GetAgentProperties();
    if (!properties)
        return;
    const Symbol key = kind == KeyKind::eIdle ? IdleKey(slot) : kind == KeyKind::eGuide ? GuideKey(slot)
                                                                                         : UserIdleKey(slot);
    // A temporary for matching only; the set is given its own callback from the heap.
    const StyleKeyCallback pattern(this, CallbackKind(int(kind)), slot);
    if (!bListen)
        properties->RemoveKeyCallback(key, &pattern);
    else if (!properties->HasKeyCallback(key, &pattern))
        properties->AddKeyCallback(key, new StyleKeyCallback(this, CallbackKind(int(kind)), slot));
}

// Lets go of the key controllers first, while the agent's set still has its listeners, so that
// switching the idles off is still heard. The listeners go afterwards because they point at this
// style.
Style::~Style() {
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        if (mpStyleIdleKeyController[slot - 1])
            OnStyleKeyControllerStopped(mpStyleIdleKeyController[slot - 1].Get());
        if (mpStyleGuideKeyController[slot - 1])
            OnStyleKeyControllerStopped(mpStyleGuideKeyController[slot - 1].Get());
    }
    if (PropertySet* const properties = GetAgentProperties()) {
        const StyleKeyCallback pattern(this, StyleKeyCallback::eIdlesOn, 0);
        properties->RemoveKeyCallback(Symbol(kStyleIdlesOn), &pattern);
        // Covers every slot, persistent or not, since a slot may have started listening through an
        // animated key or before its flag changed.
        for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
            properties->RemoveKey(IdlePropsKey(slot));
            StopListening(slot, KeyKind::eIdle);
            StopListening(slot, KeyKind::eGuide);
            StopListening(slot, KeyKind::eUserIdle);
        }
    }
}

// ---- Key callbacks ---------------------------------------------------------------------

void Style::OnStyleIdlesOnChanged(bool bOn) {
    if (bOn) {
        RefreshStyleIdles();
        StartBaseIdle();
        return;
    }
    // Only persistent slots stop here. Another slot's idle is stopped, where needed, when its key
    // controller is released.
    for (int32_t slot = 1; slot <= kSlotCount; ++slot)
        if (IsPersistent(slot))
            StopStyleIdle(slot);
    StopBaseIdle();
}

// The idle key carries no guide, so the last guide name heard for the slot is used with it.
void Style::OnStyleIdleChanged(int32_t slot, const String& value) {
    if (IsValidSlot(slot))
        SetStyleIdle(slot, mStyleGuideName[slot - 1], value, false);
}

void Style::OnStyleGuideChanged(int32_t slot, const String& value) {
    // An unchanged name ends here, which avoids refreshing every persistent slot for nothing.
    if (!IsValidSlot(slot) || mStyleGuideName[slot - 1] == value)
        return;
    // Stored before the refresh, which reads it. A slot that isn't persistent just keeps the name
    // for its next idle change.
    mStyleGuideName[slot - 1] = value;
    if (IsPersistent(slot))
        RefreshStyleIdles();
}

void Style::OnUserIdleChanged() { RefreshStyleIdles(); }

void Style::RefreshStyleIdles() {
    PropertySet* const properties = GetAgentProperties();
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        if (!IsPersistent(slot))
            continue;
        // Stays empty when the agent has no such key, and an empty name resolves to the blank
        // idle.
        String idle;
        if (properties)
            properties->GetKeyValue<String>(IdleKey(slot), idle, 1);
        SetStyleIdle(slot, mStyleGuideName[slot - 1], idle, true);
    }
}

void Style::StopStyleIdle(int32_t slot) {
    if (!IsValidSlot(slot))
        return;
    // In the mood scheme a stop is a request for the blank idle " ": ShouldPlayIdle lets it
    // through even with idles off, and SetMoodSetIdle then clears the slot.
    if (UsesMoodSets()) {
        const String guide = mStyleGuideName[slot - 1];
        SetStyleIdle(slot, guide, String(" "), true);
        return;
    }
    const Agent* const agent = mpAgent.Get();
    // No class: the slot's palette idle fades out.
    PaletteStatus::SetPaletteClass(slot, agent ? agent->GetName() : String(), Handle<StyleGuide>(), nullptr, true,
                                   UID::InvalidID, GetCurrentLegacyDialogID());
}

// ---- Choosing a slot's idle ------------------------------------------------------------

String Style::ResolveIdleName(const String& name) const {
    // The name may itself be a key of the agent. If "Style Idle" holds "User Idle 1" and the key
    // "User Idle 1" holds "Happy", the result is "Happy"; a name that is no key stands for itself.
    // Only one step is followed.
    String resolved = name;
    if (PropertySet* const properties = GetAgentProperties())
        if (const String* const value = properties->FindKeyValueAs<String>(Symbol(name), 1))
            resolved = *value;
    // A single space is the mark for "no idle" that ShouldPlayIdle and SetMoodSetIdle test for.
    if (resolved.empty())
        resolved = String(" ");
    return resolved;
}

// With idles off only the blank idle of the mood scheme passes. Without that exception a slot
// could not be cleared once "Style Idles On" is false.
bool Style::ShouldPlayIdle(bool bMoodScheme, const String& resolved) const {
    bool bOn = false;
    if (PropertySet* const properties = GetAgentProperties())
        properties->GetKeyValue<bool>(Symbol(kStyleIdlesOn), bOn, 1);
    return bOn || (bMoodScheme && resolved == String(" "));
}

// The caller's time stands when the mood has no override key. An override of 0.25 is taken as it
// is, and one of -1 asks for the project's time, for example 0.5.
void Style::GetStyleIdleTransitionTime(float& time, PropertySet& mood) {
    float value = 0.0f;
    if (!mood.GetKeyValue<float>(Symbol(kMoodTransitionTime), value, 1))
        return;
    if (value >= 0.0f) {
        time = value;
        return;
    }
    float project = 0.0f;
    time = ReadPreference("Style Idle Transition Time", project) ? project : value;
}

void Style::SplitPaletteIdleName(const String& idle, String& className, String& groupName) {
    className = idle;
    groupName = String();
    // In "Happy (Arms)" the parentheses are at 6 and 11, so the group is the 4 characters from 7,
    // "Arms". The loop below keeps "Happy ", which is trimmed to "Happy".
    const size_t open = idle.find('(');
    const size_t close = idle.find(')');
    // With either parenthesis missing, the whole text is the class name, untrimmed.
    if (open == String::npos || close == String::npos)
        return;
    // When the first ')' comes before the first '(', as in ")a(b)", the group stays empty, though
    // the loop still removes "(b)".
    if (close > open)
        groupName = String(std::string_view(idle).substr(open + 1, close - open - 1));
    // Every span from a '(' to the next ')' after it goes.
    String rest;
    size_t at = 0;
    while (at < idle.size()) {
        const size_t from = idle.find('(', at);
        const size_t to = from == String::npos ? String::npos : idle.find(')', from);
        // No further complete span: the rest is kept, including a '(' that is never closed.
        if (to == String::npos) {
            rest += std::string_view(idle).substr(at);
            break;
        }
        rest += std::string_view(idle).substr(at, from - at);
        at = to + 1;
    }
    className = rest.Trim();
}

// Both schemes pass through here. The name is resolved first, because the on/off test and the
// choice of type depend on the result and not on the key's raw text. An empty guide name ends the
// call in either scheme.
void Style::SetStyleIdle(int32_t slot, const String& guideName, const String& idleName, bool bRefresh) {
    if (!IsValidSlot(slot) || guideName.empty())
        return;
    const String idle = ResolveIdleName(idleName);
    const bool bMood = UsesMoodSets();
    if (!ShouldPlayIdle(bMood, idle))
        return;
    // The extension decides: a name with that of an animation or chore is played directly, and
    // anything else is looked up as a mood or palette class.
    MetaClassDescription* const type = FindMetaClassDescriptionByExtension(idle.GetExtension().c_str());
    const bool bDirect = IsPlayableType(type);
    const Agent* const agent = mpAgent.Get();
    const String agentName = agent ? agent->GetName() : String();
    // Comes before the palette branches, as mood sets handle direct names themselves and don't use
    // the style guide.
    if (bMood) {
        SetMoodSetIdle(slot, idle, bDirect ? type : nullptr);
        return;
    }
    if (bDirect) {
        PaletteStatus::SetDirectIdle(slot, agentName, MakeReference(idle, type), bRefresh, GetCurrentLegacyDialogID());
        return;
    }
    String guideFile = guideName;
    // Lets the key name the guide without its extension.
    guideFile.SetExtension(StyleGuide::kExtension);
    const Handle<StyleGuide> guide(ResourceAddress::ConstructFromString(guideFile));
    StyleGuide* const loaded = guide.Get();
    // When the guide doesn't load, the slot keeps what it is playing.
    if (!loaded)
        return;
    String className, groupName;
    SplitPaletteIdleName(idle, className, groupName);
    // May be null, for example for the blank idle; passing null on is what fades the slot's idle
    // out.
    ActingPaletteClass* const paletteClass = loaded->FindPaletteClass(className);
    // Stays invalid when no group is named or the class has none of that name, so an unknown group
    // doesn't stop the class from playing.
    int32_t groupId = UID::InvalidID;
    if (paletteClass && !groupName.empty())
        if (const ActingPaletteGroup* const group = paletteClass->FindPaletteGroupByName(groupName))
            groupId = group->miUniqueID;
    PaletteStatus::SetPaletteClass(slot, agentName, guide, paletteClass, bRefresh, groupId, GetCurrentLegacyDialogID());
}

// Gathers the fade from the mood first, then clears the slot, plays a direct resource or plays the
// mood's idle. Only that last path also changes the agent's talking idle and mumble keys.
void Style::SetMoodSetIdle(int32_t slot, const String& idle, MetaClassDescription* directType) {
    Agent* const agent = mpAgent.Get();
    const String agentName = agent ? agent->GetName() : String();
    // Slots 1 and 2 have mood sets. Slots 3 to 5 get the empty name, so they share one entry in
    // the idle manager and can play only resources named directly.
    const Symbol slotName = slot <= 2 ? IdlePropsKey(slot) : Symbol();
    Handle<PropertySet> set;
    if (slot <= 2) {
        const Handle<AgentMap> map = AgentMap::GetProjectAgentMap();
        if (const AgentMap* const loaded = map.Get())
            set = slot == 1 ? loaded->GetStyleIdleSet(agentName) : loaded->GetBodyStyleIdleSet(agentName);
    }
    float time = kMoodFadeTime;
    int32_t curve = PlaybackController::kFadeLinear;
    PropertySet mood;
    PropertySet* const moods = set.Get();
    if (moods) {
        // The set maps a mood's name to a nested set. For an unknown mood the copy stays empty,
        // and the fade stays linear over half a second.
        if (const PropertySet* const found = moods->FindKeyValueAs<PropertySet>(Symbol(idle), 1))
            mood = *found;
        GetStyleIdleTransitionTime(time, mood);
        int32_t kind = 0;
        // Needs the key to be present: a missing key or a stored 1 is linear, while any other
        // stored value, 0 included, is eased.
        if (mood.GetKeyValue<int32_t>(Symbol(kMoodTransitionKind), kind, 1) && kind != 1)
            curve = PlaybackController::kFadeEased;
    }
    if (agent)
        AnimationManager::GetOrCreate(*agent);
    // Ends the slot's idles at once, so the time and curve found above play no part.
    if (idle.empty() || idle == String(" ")) {
        mIdleManager.ClearSlot(slotName);
        return;
    }
    // A direct resource needs no mood set and starts without phase sync.
    if (directType) {
        PlayIdle(MakeReference(idle, directType), kIdlePriority, agentName, time, curve, slotName, false);
        return;
    }
    if (!moods)
        return;
    AnimOrChore moodIdle;
    // A mood without an idle leaves the slot and the talking keys as they were.
    if (!mood.GetKeyValue<AnimOrChore>(Symbol(kMoodIdle), moodIdle, 1))
        return;
    // Phase sync starts the new mood at the fraction the old idle had reached.
    PlayIdle(moodIdle, kIdlePriority, agentName, time, curve, slotName, true);
    PropertySet* const properties = GetAgentProperties();
    if (!properties)
        return;
    // Left empty when the mood doesn't name them, and written all the same, so the previous mood's
    // talking idle and mumble don't linger.
    AnimOrChore talking, mumble;
    mood.GetKeyValue<AnimOrChore>(Symbol(kMoodTalkingIdle), talking, 1);
    mood.GetKeyValue<AnimOrChore>(Symbol(kMoodMumbleMouth), mumble, 1);
    properties->SetKeyValue<AnimOrChore>(Symbol("Talking Idle"), talking, true);
    properties->SetKeyValue<AnimOrChore>(Symbol("Mumble Mouth Animation"), mumble, true);
}

// ---- Base idle -------------------------------------------------------------------------

void Style::StartBaseIdle() {
    Agent* const agent = mpAgent.Get();
    PropertySet* const properties = GetAgentProperties();
    // A base idle already held isn't started again, so "Style Idles On" may be set to true
    // repeatedly.
    if (mpBaseIdleController || !agent || !properties)
        return;
    AnimOrChore base;
    if (!properties->GetKeyValue<AnimOrChore>(Symbol(kBaseIdle), base, 1))
        return;
    float time = kBaseIdleFadeIn;
    ReadPreference("Style Base Idle Transition Time", time);
    // Its priority of -999 is below the slots' -600. The remap matters when the base idle is a
    // chore, whose "default" agent has to become this one.
    const IdleStart start{agent, kBaseIdlePriority, time, PlaybackController::kFadeLinear,
                          DefaultAgentRemap(agent->GetName()), false};
    mpBaseIdleController = StartIdle(base, start);
}

void Style::StopBaseIdle() {
    if (!mpBaseIdleController)
        return;
    float time = kBaseIdleFadeOut;
    ReadPreference("Style Base Idle Transition Time", time);
    // The reference is dropped as soon as the fade begins, so StartBaseIdle can start a new idle
    // while the old one is still fading.
    mpBaseIdleController->FadeOut(time, PlaybackController::kFadeLinear);
    mpBaseIdleController = nullptr;
}

// ---- Animated style keys ---------------------------------------------------------------

bool Style::OnStyleKeyAnimated(const Ptr<PlaybackController>& controller, const AnimationValueInterfaceBase& value) {
    // Finds the slot whose idle or guide key the value animates and takes the controller for it.
    // The result is false only when that key is already held; a value that is no style key gives
    // true.
    PropertySet* const properties = GetAgentProperties();
    const Symbol name = value.GetName();
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        const bool bIdle = name == IdleKey(slot);
        if (!bIdle && name != GuideKey(slot))
            continue;
        Ptr<PlaybackController>& held = bIdle ? mpStyleIdleKeyController[slot - 1]
                                              : mpStyleGuideKeyController[slot - 1];
        // One controller per key: the first holder stays until OnStyleKeyControllerStopped
        // releases it.
        if (held)
            return false;
        held = controller;
        if (properties) {
            const Symbol key = bIdle ? IdleKey(slot) : GuideKey(slot);
            // Adds the key with empty text when the lookup finds none.
            if (!properties->ExistKey(key, true))
                properties->SetKeyValue<String>(key, String(), false);
            // Only an animated idle switches the idles on; an animated guide just says where names
            // are looked up.
            if (bIdle)
                SetStyleIdlesOn(*properties, true);
        }
        // Undone on release. A persistent slot already listens and keeps doing so.
        if (!IsPersistent(slot))
            Listen(slot, bIdle ? KeyKind::eIdle : KeyKind::eGuide);
        return true;
    }
    return true;
}

// Releases each key the controller held, in a way that depends on the scheme. A persistent slot
// keeps its listener and its key's value, while another slot loses the listener and has the key
// reset.
void Style::OnStyleKeyControllerStopped(PlaybackController* controller) {
    if (!controller)
        return;
    PropertySet* const properties = GetAgentProperties();
    const Agent* const agent = mpAgent.Get();
    const String agentName = agent ? agent->GetName() : String();
    const auto resetKey = [properties](Symbol key, const char* text) {
        if (properties)
            properties->SetKeyValue<String>(key, String(text), true);
    };
    const auto idlesOff = [properties] {
        if (properties)
            SetStyleIdlesOn(*properties, false);
    };
    const auto releaseGuide = [&](int32_t slot) {
        Ptr<PlaybackController>& held = mpStyleGuideKeyController[slot - 1];
        if (held != controller)
            return;
        if (!IsPersistent(slot)) {
            // Stops listening before the reset, so the empty text isn't taken for a new guide and
            // the slot's stored guide name stays.
            StopListening(slot, KeyKind::eGuide);
            resetKey(GuideKey(slot), "");
        }
        held = nullptr;
    };
    if (!UsesMoodSets()) {
        const auto releaseIdle = [&](int32_t slot) {
            Ptr<PlaybackController>& held = mpStyleIdleKeyController[slot - 1];
            if (held != controller)
                return;
            const bool bPersistent = IsPersistent(slot);
            if (!bPersistent)
                StopListening(slot, KeyKind::eIdle);
            // Read before anything is changed. A slot whose status a dialog owns (1) keeps its
            // key, and the idles stay on.
            const int32_t owner = FindSlotStatusOwner(slot, agentName);
            if (owner == 0) {
                idlesOff();
                if (!bPersistent) {
                    resetKey(IdleKey(slot), "");
                    // Needed because switching the idles off stops only persistent slots.
                    StopStyleIdle(slot);
                }
            } else if (owner < 0) {
                idlesOff();
                if (!bPersistent)
                    resetKey(IdleKey(slot), "");
            }
            // Cleared last, so OnStyleKeyAnimated refuses another controller for this key until
            // the release is done.
            held = nullptr;
        };
        // The order counts, since each step can set keys that others listen to. Each idle is
        // released before its own guide.
        releaseIdle(1), releaseGuide(1), releaseIdle(2), releaseGuide(2), releaseIdle(3), releaseGuide(3);
        releaseIdle(4), releaseIdle(5), releaseGuide(4), releaseGuide(5);
    }
    // Does the work for the mood scheme. In the palette scheme the block above has already emptied
    // the matching entries, so nothing is found here.
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        Ptr<PlaybackController>& held = mpStyleIdleKeyController[slot - 1];
        if (held != controller)
            continue;
        const bool bPersistent = IsPersistent(slot);
        if (!bPersistent)
            StopListening(slot, KeyKind::eIdle);
        idlesOff();
        // Leaves the blank mark " " where the palette scheme leaves empty text.
        if (!bPersistent)
            resetKey(IdleKey(slot), " ");
        held = nullptr;
    }
    // Guides follow once all idles are released; here too, entries already emptied are passed
    // over.
    for (int32_t slot = 1; slot <= kSlotCount; ++slot)
        releaseGuide(slot);
}
