#include "GameEngine/render/objects/LightProbe.h"

LightProbe::~LightProbe() { Detach(); }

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

void SceneLightProbeSet::Clear() {
    // Each probe leaves the list as it detaches.
    while (LightProbe* const probe = mProbes.GetHead())
        probe->Detach();
    mpScene = nullptr;
}
