/*
 * Ties a light probe to its property keys and to the scene set that lists it. FollowProperties
 * binds the four keys to the probe's setters, and the destructor undoes that before leaving the
 * set. Membership is held on both sides, the probe's mpSet and the set's list, and Attach and
 * Detach change the two together.
 */
#include "GameEngine/render/objects/LightProbe.h"

#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/objects/RenderObjectKeyBinding.h"
#include "GameEngine/render/objects/RenderObjectKeys.h"

namespace {

constexpr RenderObjectKeyIndexBinding<LightProbe> kProbeBindings[] = {
    {RenderKeys::eLightProbeExtentsMin, &MakeKeyCallback<&LightProbe::SetExtentsMin>},
    {RenderKeys::eLightProbeExtentsMax, &MakeKeyCallback<&LightProbe::SetExtentsMax>},
    {RenderKeys::eLightProbeEnableProbes, &MakeKeyCallback<&LightProbe::SetEnableProbes>},
    {RenderKeys::eLightProbeExtentsReflection, &MakeKeyCallback<&LightProbe::SetExtentsReflection>},
};

} // namespace

void LightProbe::BuildModuleProperties(PropertySet& set) {
    const RenderKeyGroup& keys = RenderKeys::LightProbeKeys();
    set.SetKeyValue(keys[RenderKeys::eLightProbeExtentsMin], Vector3(-1.0f, -1.0f, -1.0f));
    set.SetKeyValue(keys[RenderKeys::eLightProbeExtentsMax], Vector3(1.0f, 1.0f, 1.0f));
    set.SetKeyValue(keys[RenderKeys::eLightProbeEnableProbes], false);
    set.SetKeyValue(keys[RenderKeys::eLightProbeExtentsReflection], false);
}

LightProbe::~LightProbe() {
    // The callbacks hold a pointer to this probe, so they must go before it does.
    if (mhProperties.IsLoaded())
        mhProperties.Get()->RemoveCallbacksOf(this, Symbol());
    Detach();
}

void LightProbe::FollowProperties(PropertySet* properties) {
    // A handle that is already set means the probe follows a property set, and binding again would
    // register the callbacks twice.
    if (!properties || mhProperties.GetHandleObjectInfo())
        return;
    mhProperties = properties->GetHandle();
    BindRenderObjectKeys(*properties, RenderKeys::LightProbeKeys(), kProbeBindings, this);
}

void LightProbe::Attach(SceneLightProbeSet* set) {
    Detach();
    mpSet = set;
    if (mpSet)
        mpSet->Add(this);
}

void LightProbe::Detach() {
    if (!mpSet)
        return;
    mpSet->Remove(this);
    mpSet = nullptr;
}

SceneLightProbeSet::~SceneLightProbeSet() { Clear(); }

// The loop ends only if every listed probe has this set as its mpSet, as Attach arranges; Detach
// then removes the head each time.
void SceneLightProbeSet::Clear() {
    // Each probe leaves the list as it detaches.
    while (LightProbe* const probe = mProbes.GetHead())
        probe->Detach();
    mpScene = nullptr;
}
