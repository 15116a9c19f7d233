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

// One selectable as the tests see it: its box's owner, its agent's scene,
// its node's world placement, the radius of the sphere about the node that
// holds the box, and whether its agent is hidden (outside every volume).
struct Trigger::Placed {
    Selectable* mpSelectable;
    const Scene* mpScene;
    Transform mPlacement;
    float mRadius;
    bool mbHidden;
};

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

using Placed = Trigger::Placed;

Placed Place(Selectable& selectable) {
    const Agent* const agent = selectable.GetAgent().Get();
    Node* const node = agent ? agent->GetNode() : nullptr;
    return {&selectable, agent ? agent->GetScene() : nullptr, node ? node->GetGlobalTransform() : Transform(),
            selectable.mBoundingBox.GetOriginRadius(), !agent || agent->IsHidden()};
}

// The sphere test first, inline: most pairs of a scene end there.
bool Overlaps(const Placed& own, const Placed& other) {
    if (other.mbHidden)
        return false;
    const float reach = own.mRadius + other.mRadius;
    if ((other.mPlacement.mTrans - own.mPlacement.mTrans).LengthSquared() >= reach * reach)
        return false;
    return own.mpSelectable->mBoundingBox.IntersectsOriented(own.mPlacement, other.mpSelectable->mBoundingBox,
                                                             other.mPlacement);
}

// A selectable's sphere with the index of its placement.
struct Reach {
    Vector3 mCentre;
    float mRadius;
    uint32_t mIndex;
};

// Every selectable placed once for all the triggers of a pass. Callbacks
// may move, hide or destroy anything, so the list is taken again after any
// of them ran (and by a pass a callback runs itself). The spheres are
// sorted along X: a trigger looks only at those whose X lies within its
// reach.
struct PlacedList {
    std::vector<Placed> mPlaced;
    std::vector<Reach> mByX;
    float mMaxRadius = 0.0f;
};

PlacedList gPlaced;
bool gbPlacedStale = true;

const PlacedList& PlacedSelectables() {
    if (gbPlacedStale) {
        gPlaced.mPlaced.clear();
        gPlaced.mByX.clear();
        gPlaced.mMaxRadius = 0.0f;
        for (Selectable* selectable : Selectable::GetList()) {
            if (!selectable->GetAgent())
                continue;
            const Placed placed = Place(*selectable);
            gPlaced.mByX.push_back({placed.mPlacement.mTrans, placed.mRadius, uint32_t(gPlaced.mPlaced.size())});
            gPlaced.mPlaced.push_back(placed);
            gPlaced.mMaxRadius = std::max(gPlaced.mMaxRadius, placed.mRadius);
        }
        std::sort(gPlaced.mByX.begin(), gPlaced.mByX.end(),
                  [](const Reach& a, const Reach& b) { return a.mCentre.x < b.mCentre.x; });
        gbPlacedStale = false;
    }
    return gPlaced;
}

// The inside-list entry of the selectable, or the list's end.
template <class Entries>
auto FindInsideEntry(Entries& entries, const Selectable* selectable) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const WeakPtr<Selectable>& entry) { return entry.Get() == selectable; });
}

} // namespace

// A crossing found by the tests, called once the trigger's tests are done,
// in the order of the selectables' list.
struct Trigger::Crossing {
    WeakPtr<Agent> mpOther;
    bool mbEntered;
    uint32_t mOrder;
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
    return selectable && FindInsideEntry(mInside, selectable) != mInside.end();
}

bool Trigger::RemoveInside(const Selectable* selectable) {
    const auto at = FindInsideEntry(mInside, selectable);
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
    gbPlacedStale = true;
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
            Record(*target, Overlaps(placedOwn, Place(*target)), crossings);
    } else {
        TestScene(placedOwn, crossings);
    }
    if (crossings.empty())
        return;

    // The calls may close scenes and destroy agents, this trigger's included.
    for (const Crossing& crossing : crossings) {
        if (walk.mpCurrent != this)
            break;
        Agent* const other = crossing.mpOther.Get();
        if (other && mpAgent.Get())
            CallCallback(*other, crossing.mbEntered);
    }
    gbPlacedStale = true;
}

void Trigger::TestScene(const Placed& own, std::vector<Crossing>& crossings) {
    // Which of those inside are found inside again; the others of the scene
    // leave afterwards. Only selectables whose sphere meets the trigger's
    // are looked up in the (short) inside list.
    std::vector<uint8_t> kept(mInside.size(), 0);
    const PlacedList& placed = PlacedSelectables();
    const std::vector<Placed>& candidates = placed.mPlaced;
    const Vector3 centre = own.mPlacement.mTrans;
    const float radius = own.mRadius;
    const float farthest = radius + placed.mMaxRadius;
    const auto first = std::lower_bound(placed.mByX.begin(), placed.mByX.end(), centre.x - farthest,
                                        [](const Reach& reach, float x) { return reach.mCentre.x < x; });
    for (auto sphere = first; sphere != placed.mByX.end() && sphere->mCentre.x <= centre.x + farthest; ++sphere) {
        const float reach = radius + sphere->mRadius;
        if ((sphere->mCentre - centre).LengthSquared() >= reach * reach)
            continue;
        const Placed& other = candidates[sphere->mIndex];
        if (other.mpSelectable == own.mpSelectable || other.mpScene != own.mpScene || !Overlaps(own, other))
            continue;
        const auto at = FindInsideEntry(mInside, other.mpSelectable);
        if (at != mInside.end())
            kept[size_t(at - mInside.begin())] = 1;
        else
            crossings.push_back(Crossing{WeakPtr<Agent>(other.mpSelectable->GetAgent().Get()), true, sphere->mIndex});
    }
    // An entry that is no candidate of the scene (it moved to another) is
    // not tested, so it stays.
    size_t write = 0;
    for (size_t entry = 0; entry < mInside.size(); ++entry) {
        Selectable* const selectable = mInside[entry].Get();
        const auto candidate = kept[entry] ? candidates.end()
                                           : std::find_if(candidates.begin(), candidates.end(), [&](const Placed& p) {
                                                 return p.mpSelectable == selectable;
                                             });
        if (candidate != candidates.end() && candidate->mpScene == own.mpScene) {
            crossings.push_back(Crossing{WeakPtr<Agent>(selectable->GetAgent().Get()), false,
                                         uint32_t(candidate - candidates.begin())});
            continue;
        }
        if (write != entry)
            mInside[write] = std::move(mInside[entry]);
        ++write;
    }
    mInside.resize(write);
    std::stable_sort(crossings.begin(), crossings.end(),
                     [](const Crossing& a, const Crossing& b) { return a.mOrder < b.mOrder; });
    // New entries join in the list's order.
    for (const Crossing& crossing : crossings)
        if (crossing.mbEntered)
            mInside.emplace_back(candidates[crossing.mOrder].mpSelectable);
}

void Trigger::Record(Selectable& other, bool bInside, std::vector<Crossing>& crossings) {
    if (bInside == IsInside(&other))
        return;
    if (bInside)
        mInside.emplace_back(&other);
    else
        RemoveInside(&other);
    crossings.push_back(Crossing{WeakPtr<Agent>(other.GetAgent().Get()), bInside, 0});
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
