// The camera track of navigation cameras, read from an animation's
// "absoluteNode" and "Field of View" values, and made from the
// "NavCam - Animation" key's value through the chores' track service.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/chores/WeightedFloatValue.h"
#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/CameraTrack.h"
#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/scene/NavCam.h"

#include "../scene/SceneTestSupport.h"
#include "../support/MathExpect.h"

#include <gtest/gtest.h>

#include <memory>

namespace CameraTrackTest {

constexpr float kHalfRoot2 = 0.70710678f;
constexpr Quaternion kTurnY90{0.0f, kHalfRoot2, 0.0f, kHalfRoot2};

class CameraTrackFixture : public SceneTest::SceneFixture {
protected:
    void SetUp() override {
        SceneTest::SceneFixture::SetUp();
        InstallChoresServices();
    }
    void TearDown() override {
        RemoveChoresServices();
        PlaybackController::DestroyUnreferenced();
        SceneTest::SceneFixture::TearDown();
    }

    // An animation 4 seconds long held by the handle registry, with a camera
    // transform value and, when asked, a field of view of 80 at half weight.
    static AnimOrChore HoldAnimation(const char* name, bool bTransform, bool bFieldOfView) {
        auto* const animation = static_cast<Animation*>(GetMetaClassDescription<Animation>()->New());
        animation->mLength = 4;
        if (bTransform)
            animation->AddAnimatedValue(std::make_unique<SingleValue<Transform>>(Symbol(NavCam::kTransformValueName),
                                                                        Transform(kTurnY90, Vector3(1, 2, 3))));
        if (bFieldOfView)
            animation->AddAnimatedValue(
                std::make_unique<WeightedFloatValue>(Symbol(NavCam::kFieldOfViewValueName), 80.0f, 0.5f));
        AnimOrChore source;
        HandleObjectInfoRegistry::Get()->SetObject(source.mhAnim, ResourceAddress(eResourceAddress_QbCache, Symbol(name)),
                                                   animation, GetMetaClassDescription<Animation>());
        source.mhAnim.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        return source;
    }
};

// What a key value gives: a track for an animation, with the values it has;
// nothing for an empty reference or a value of another type.
TEST_F(CameraTrackFixture, MadeFromTheKeyValue) {
    const AnimOrChore full = HoldAnimation("full.anm", true, true);
    const AnimOrChore bare = HoldAnimation("bare.anm", false, false);
    const AnimOrChore empty;
    const float notAReference = 1.0f;
    const struct {
        const char* label;
        const void* value;
        MetaClassDescription* type;
        bool bTrack;
        bool bTransform;
        bool bFieldOfView;
    } cases[] = {
        {"animation with both values", &full, GetMetaClassDescription<AnimOrChore>(), true, true, true},
        {"animation without them", &bare, GetMetaClassDescription<AnimOrChore>(), true, false, false},
        {"empty reference", &empty, GetMetaClassDescription<AnimOrChore>(), false, false, false},
        {"another type", &notAReference, GetMetaClassDescription<float>(), false, false, false},
    };
    NavCamTrackService* const service = Service<NavCamTrackService>::Get();
    ASSERT_NE(service, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::unique_ptr<NavCamTrack> track = service->MakeTrack(c.value, c.type);
        ASSERT_EQ(track != nullptr, c.bTrack);
        if (!track)
            continue;
        EXPECT_FLOAT_EQ(track->GetLength(), 4);
        EXPECT_EQ(track->HasTransform(), c.bTransform);
        EXPECT_EQ(track->HasFieldOfView(), c.bFieldOfView);
    }

    // Through the camera's key: its controller takes the track's length.
    NavCam camera;
    camera.SetAnimationValue(&full, GetMetaClassDescription<AnimOrChore>());
    ASSERT_NE(camera.GetTrack(), nullptr);
    EXPECT_TRUE(camera.IsMoving());
    camera.SetAnimationValue(&empty, GetMetaClassDescription<AnimOrChore>());
    EXPECT_EQ(camera.GetTrack(), nullptr);
}

// The transform at any time is the value's; the field of view moves from
// the base toward 80 by the value's weight (0.5) times the controller's,
// and not at all while the controller does not play.
TEST_F(CameraTrackFixture, EvaluatesTransformAndFieldOfView) {
    const AnimOrChore source = HoldAnimation("camera.anm", true, true);
    const std::unique_ptr<NavCamTrack> track = CameraTrack::Make(&source, GetMetaClassDescription<AnimOrChore>());
    ASSERT_NE(track, nullptr);
    const Transform at = track->EvaluateTransform(2.5f, 1.0f);
    MathExpect::ExpectNear(at.mTrans, Vector3(1, 2, 3));
    MathExpect::ExpectNear(at.mRot, kTurnY90);

    const struct {
        const char* label;
        bool bPlaying;
        float contribution;
        float base;
        float fieldOfView;
    } cases[] = {
        {"full controller: halfway", true, 1.0f, 60, 70},
        {"half controller: a quarter", true, 0.5f, 60, 65},
        {"from above", true, 1.0f, 100, 90},
        {"stopped: the base", false, 1.0f, 60, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->SetContribution(c.contribution);
        if (c.bPlaying)
            controller->Play();
        EXPECT_FLOAT_EQ(track->EvaluateFieldOfView(c.base, *controller), c.fieldOfView);
    }
}

} // namespace CameraTrackTest
