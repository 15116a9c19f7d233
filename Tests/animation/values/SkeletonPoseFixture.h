#pragma once

// What the skeleton pose value tests share: a three-bone skeleton whose two
// arms mirror each other, and a fixture with a scratch heap for poses and
// playback controllers that go with the test.

#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/playback/PlaybackController.h"

#include "../../support/ScratchHeapTest.h"

#include <vector>

namespace SkeletonPoseTest {

// Left arm, right arm (mirrors of each other) and head.
inline Skeleton ArmSkeleton(Symbol left, Symbol right, Symbol head) {
    Skeleton skeleton;
    for (const Symbol name : {left, right, head})
        skeleton.mBones.emplace_back(name, -1, Transform());
    skeleton.mBones[0].mMirrorBoneIndex = 1;
    skeleton.mBones[1].mMirrorBoneIndex = 0;
    return skeleton;
}

class PoseFixture : public ScratchHeapTest {
protected:
    void SetUp() override {
        ScratchHeapTest::SetUp();
        UseScratchHeap(1 << 16);
    }
    void TearDown() override {
        mControllers.clear();
        PlaybackController::DestroyUnreferenced();
        ScratchHeapTest::TearDown();
    }

    PlaybackController* Controller(bool bMirrored) {
        mControllers.push_back(PlaybackController::Create());
        mControllers.back()->SetMirrored(bMirrored);
        return mControllers.back();
    }

    std::vector<Ptr<PlaybackController>> mControllers;
};

} // namespace SkeletonPoseTest
