#include "GameEngine/scene/Trigger.h"

#include "GameEngine/containers/Function.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/script/ScriptManager.h"

#include <algorithm>

namespace {

Symbol EnteredCallbackKey() {
    static const Symbol key("Trigger Entered Callback");
    return key;
}

Symbol ExitedCallbackKey() {
    static const Symbol key("Trigger Exited Callback");
    return key;
}

Symbol TargetNameKey() {
    static const Symbol key("Trigger Target Name");
    return key;
}

Symbol EnabledKey() {
    static const Symbol key("Trigger Enabled");
    return key;
}

constinit Trigger::List sTriggers;

// One selectable as the tests see it: its box, its node's world placement
// and the radius of the sphere about the node that holds the box.
struct Placed {
    const BoundingBox* mpBox;
    Transform mPlacement;
    float mRadius;
};

Placed Place(Selectable& selectable) {
    Node* const node = selectable.GetAgent()->GetNode();
    const Transform placement = node ? node->GetGlobalTransform() : Transform();
    return {&selectable.mBoundingBox, placement, selectable.mBoundingBox.GetOriginRadius()};
}

// The sphere test first, inline: most pairs of a scene end there.
bool Overlaps(const Placed& own, const Placed& other) {
    const float reach = own.mRadius + other.mRadius;
    if ((other.mPlacement.mTrans - own.mPlacement.mTrans).LengthSquared() >= reach * reach)
        return false;
    return own.mpBox->IntersectsOriented(own.mPlacement, *other.mpBox, other.mPlacement);
}

// Hidden agents are outside every volume.
bool IsOverlapping(const Placed& own, Selectable& other) {
    const Agent* const agent = other.GetAgent().Get();
    return agent && !agent->IsHidden() && Overlaps(own, Place(other));
}

} // namespace

// A crossing found by the tests, called once the trigger's tests are done.
struct Trigger::Crossing {
    WeakPtr<Agent> mpOther;
    bool mbEntered;
};

// A walk of the trigger list in progress: the trigger to visit next, and
// whether the one being visited has gone. A trigger destroyed meanwhile
// moves every walk past itself. Walks nest when a callback runs the pass.
struct Trigger::Walk {
    Trigger* mpCurrent = nullptr;
    Trigger* mpNext = nullptr;
    Walk* mpOuter = nullptr;
};

Trigger::Walk* Trigger::spInnermostWalk = nullptr;

Trigger::Trigger() { sTriggers.PushBack(this); }

Trigger::~Trigger() {
    for (Walk* walk = spInnermostWalk; walk; walk = walk->mpOuter) {
        if (walk->mpCurrent == this)
            walk->mpCurrent = nullptr;
        if (walk->mpNext == this)
            walk->mpNext = List::Next(this);
    }
    if (mhAgentProperties.IsLoaded())
        mhAgentProperties.Get()->RemoveCallbacksOf(this, Symbol());
    sTriggers.Remove(this);
}

void Trigger::CreateForAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    void* const object = AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<Trigger>());
    if (object)
        static_cast<Trigger*>(object)->SetAgent(agent);
}

Trigger* Trigger::FindForAgent(const Agent* agent) {
    return static_cast<Trigger*>(AgentModules::FindModuleObject(agent, GetMetaClassDescription<Trigger>()));
}

void Trigger::BuildModuleProperties(PropertySet& set) {
    set.AddParent(Handle<PropertySet>(Symbol(Selectable::kModuleSetName)));
    set.SetKeyBool(Symbol("Game Selectable"), false);
    set.SetKeyValue(Symbol("Selection Color"), Color(1.0f, 0.25f, 0.25f, 1.0f));
    set.SetKeyValue(Symbol("Extents Max"), Vector3(0.5f, 0.25f, 0.5f));
    set.SetKeyValue(Symbol("Extents Min"), Vector3(-0.5f, 0.0f, -0.5f));
    set.SetKeyValue(EnteredCallbackKey(), String());
    set.SetKeyValue(ExitedCallbackKey(), String());
    set.SetKeyValue(TargetNameKey(), String());
    set.SetKeyBool(EnabledKey(), true);
}

const Trigger::List& Trigger::GetList() { return sTriggers; }

void Trigger::SetAgent(const Ptr<Agent>& agent) {
    mpAgent = agent;
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    if (!properties)
        return;
    mhAgentProperties = properties->GetHandle();
    properties->AddKeyCallback(EnteredCallbackKey(), CreateMethodCallback(this, this, &Trigger::SetEnteredCallback));
    properties->AddKeyCallback(ExitedCallbackKey(), CreateMethodCallback(this, this, &Trigger::SetExitedCallback));
    properties->AddKeyCallback(TargetNameKey(), CreateMethodCallback(this, this, &Trigger::SetTargetName));
    properties->AddKeyCallback(EnabledKey(), CreateMethodCallback(this, this, &Trigger::SetEnabled));
    properties->CallAllCallbacks(this);
}

bool Trigger::IsInside(const Selectable* selectable) const {
    return selectable && std::any_of(mInside.begin(), mInside.end(),
                                     [&](const WeakPtr<Selectable>& entry) { return entry.Get() == selectable; });
}

bool Trigger::RemoveInside(const Selectable* selectable) {
    const auto at = std::find_if(mInside.begin(), mInside.end(),
                                 [&](const WeakPtr<Selectable>& entry) { return entry.Get() == selectable; });
    if (!selectable || at == mInside.end())
        return false;
    mInside.erase(at);
    return true;
}

void Trigger::ClearAllInside() {
    for (Trigger* trigger : sTriggers)
        trigger->mInside.clear();
}

void Trigger::ForgetAgent(const Agent* agent) {
    const Selectable* const selectable = Selectable::FindForAgent(agent);
    if (!selectable)
        return;
    for (Trigger* trigger : sTriggers)
        if (trigger->mpAgent.Get() != agent)
            trigger->RemoveInside(selectable);
}

void Trigger::UpdateAll() {
    Walk walk;
    walk.mpOuter = spInnermostWalk;
    spInnermostWalk = &walk;
    for (Trigger* trigger = sTriggers.GetHead(); trigger; trigger = walk.mpNext) {
        walk.mpCurrent = trigger;
        walk.mpNext = List::Next(trigger);
        if (trigger->mbEnabled)
            trigger->Update(walk);
    }
    spInnermostWalk = walk.mpOuter;
}

void Trigger::Update(Walk& walk) {
    Agent* const agent = mpAgent.Get();
    Selectable* const own = Selectable::FindForAgent(agent);
    Scene* const scene = agent ? agent->GetScene() : nullptr;
    if (!own || !scene)
        return;
    // Selectables that died without notice leave quietly.
    std::erase_if(mInside, [](const WeakPtr<Selectable>& entry) { return !entry.Get(); });

    std::vector<Crossing> crossings;
    const Placed placedOwn = Place(*own);
    if (!mTargetName.empty()) {
        const Scene::AgentInfo* const record = scene->FindAgentInfo(Symbol(mTargetName.c_str()));
        Selectable* const target = record ? Selectable::FindForAgent(record->mpAgent.Get()) : nullptr;
        if (target && target != own)
            Record(*target, IsOverlapping(placedOwn, *target), crossings);
    } else {
        for (Selectable* other : Selectable::GetList()) {
            const Agent* const otherAgent = other->GetAgent().Get();
            if (other == own || !otherAgent || otherAgent->GetScene() != scene)
                continue;
            const bool bInside = IsOverlapping(placedOwn, *other);
            // Nothing can leave an empty volume.
            if (bInside || !mInside.empty())
                Record(*other, bInside, crossings);
        }
    }

    // The calls may close scenes and destroy agents, this trigger's included.
    for (const Crossing& crossing : crossings) {
        if (walk.mpCurrent != this)
            return;
        Agent* const other = crossing.mpOther.Get();
        if (other && mpAgent.Get())
            CallCallback(*other, crossing.mbEntered);
    }
}

void Trigger::Record(Selectable& other, bool bInside, std::vector<Crossing>& crossings) {
    if (bInside == IsInside(&other))
        return;
    if (bInside)
        mInside.emplace_back(&other);
    else
        RemoveInside(&other);
    crossings.push_back(Crossing{WeakPtr<Agent>(other.GetAgent().Get()), bInside});
}

void Trigger::CallCallback(Agent& other, bool bEntered) {
    Agent& self = *mpAgent;
    const String& name = bEntered ? mEnteredCallback : mExitedCallback;
    if (name.empty()) {
        const String composed = other.GetName() + (bEntered ? "Entered" : "Exited") + self.GetName();
        ScriptManager::TryCallGlobalInThread(composed, {});
        return;
    }
    MetaClassDescription* const type = GetMetaClassDescription<Agent>();
    if (mTargetName.empty())
        ScriptManager::TryCallGlobalInThread(name, {{&other, type}, {&self, type}});
    else
        ScriptManager::TryCallGlobalInThread(name, {{&self, type}});
}
