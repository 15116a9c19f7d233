/*
 * Checks the membership rules between light probes and the set they join. Attach and Detach keep
 * three things in step: the set's linked list, the probe's pointer to its set and the links inside
 * the probe. Either side may die first, and the other must be left without a pointer to it.
 */
#include "GameEngine/render/objects/LightProbe.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The set never looks at its scene: any address stands for one.
Scene* const kScene = reinterpret_cast<Scene*>(uintptr_t(0x1000));

// Links left behind after a detach would still lead into the old list.
bool HasNoLinks(const LightProbe& probe) { return probe.mpPrev == nullptr && probe.mpNext == nullptr; }

TEST(SceneLightProbeSet, ProbesJoinOnAttachAndLeaveOnDetach) {
    SceneLightProbeSet set(kScene);
    LightProbe first;
    LightProbe second;
    first.Attach(&set);
    second.Attach(&set);
    EXPECT_EQ(2u, set.GetLightProbes().GetCount());
    EXPECT_EQ(&first, set.GetLightProbes().GetHead());
    EXPECT_EQ(&second, set.GetLightProbes().GetTail());
    EXPECT_EQ(&set, first.GetLightProbeSet());

    first.Detach();
    // Detaching twice, or removing a probe that has already left, must change nothing; the count
    // of 1 below shows that the second probe was not touched.
    first.Detach();
    set.Remove(&first);
    EXPECT_EQ(1u, set.GetLightProbes().GetCount());
    EXPECT_EQ(&second, set.GetLightProbes().GetHead());
    EXPECT_EQ(nullptr, first.GetLightProbeSet());
    EXPECT_TRUE(HasNoLinks(first));

    // Attaching elsewhere leaves the first set; dying leaves the set.
    SceneLightProbeSet other(kScene);
    // No Detach comes first: Attach itself has to take the probe out of its old set.
    second.Attach(&other);
    EXPECT_TRUE(set.GetLightProbes().IsEmpty());
    {
        LightProbe shortLived;
        shortLived.Attach(&other);
        EXPECT_EQ(2u, other.GetLightProbes().GetCount());
    }
    EXPECT_EQ(1u, other.GetLightProbes().GetCount());
}

TEST(SceneLightProbeSet, ClearingDetachesEveryProbeAndForgetsTheScene) {
    LightProbe probes[3];
    auto set = std::make_unique<SceneLightProbeSet>(kScene);
    for (LightProbe& probe : probes)
        probe.Attach(set.get());
    EXPECT_EQ(kScene, set->GetScene());
    set->Clear();
    EXPECT_EQ(nullptr, set->GetScene());
    EXPECT_TRUE(set->GetLightProbes().IsEmpty());
    for (const LightProbe& probe : probes) {
        EXPECT_EQ(nullptr, probe.GetLightProbeSet());
        EXPECT_TRUE(HasNoLinks(probe));
    }
    // A set freed with probes in it lets them go first.
    probes[0].Attach(set.get());
    set.reset();
    EXPECT_EQ(nullptr, probes[0].GetLightProbeSet());
}

} // namespace
