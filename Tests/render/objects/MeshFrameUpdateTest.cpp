// The mesh render object's frame update: culling against each view by
// sphere and box, the view depths and flags handed on, the skeleton posed
// whole only for views other than shadow maps, nothing at all for a mesh that
// does not draw, the velocity pass held off after a camera cut, the fog
// override only for values that differ, the camera-facing turns and the
// velocity angle test against the cosine of the threshold.
//
// Views are made by hand with their own camera states; the scene is the
// lights' stand-in scene service with settings of the test's choosing.

#include "LightTestScene.h"
#include "MeshObjectFixture.h"
#include "MeshTestContent.h"

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/chores/RenderSkeletons.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Profiling.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/K3EffectParameterBuffer.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/scene/Agent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Mesh = RenderObject_Mesh;
using MeshTest::Ball;
using MeshTest::Box;
using MeshTest::HoldMesh;

constexpr float kPi = 3.14159265f;

Quaternion AxisTurn(const Vector3& axis, float radians) {
    const float s = std::sin(radians * 0.5f);
    return Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(radians * 0.5f));
}

// The stand-in scene with the fog and camera the test sets.
class FrameTestScene : public LightTestScene {
public:
    void GetDrawSettings(const Scene*, RenderSceneDrawSettings& out) override { out = mSettings; }
    void GetCameraState(const Camera&, RenderSceneCamera& out) override { out = mCamera; }

    RenderSceneDrawSettings mSettings;
    RenderSceneCamera mCamera;
};

class MeshFrameUpdate : public MeshObjectFixture {
protected:
    void SetUp() override {
        MeshObjectFixture::SetUp();
        InstallRenderSkeletonService();
        InstallSkeletonInstanceFactory();
        SetRenderWindowSize(1280, 720);
        // Skeletons mix their poses in the thread's scratch heap.
        mbOwnScratchHeap = !ThreadTempHeap::HasBlock();
        if (mbOwnScratchHeap)
            ThreadTempHeap::Create(1 << 16);
        mhMesh = HoldMesh("skiff.d3dmesh", [](K3MeshData& data) {
            data.mBoundingBox = Box(-1, -1, -1, 1, 1, 1);
            data.mBoundingSphere = Ball(0, 0, 0, 1.8f);
        });
        SetKey("D3D Mesh", mhMesh);
    }
    void TearDown() override {
        mpMesh.reset();
        mAgents.clear();
        mpPoseController = nullptr;
        mhMesh.Clear();
        ClearRenderWindowSize();
        RemoveSkeletonInstanceFactory();
        RemoveRenderSkeletonService();
        if (mbOwnScratchHeap)
            ThreadTempHeap::Destroy();
        MeshObjectFixture::TearDown();
    }
    bool mbOwnScratchHeap = false;

    // A camera at `eye` looking at the origin, 60 degrees high.
    static RenderCameraState CameraAt(const Vector3& eye) {
        RenderCameraState state;
        state.mView.SetLookAtRH(eye, Vector3(0, 0, 0), Vector3(0, 1, 0));
        state.mProjection.SetPerspectiveFovRH(kPi / 3.0f, 16.0f / 9.0f, 0.1f, 1000.0f);
        state.mVerticalFov = kPi / 3.0f;
        state.mHorizontalFov = kPi / 2.0f;
        state.mPosition = eye;
        return state;
    }

    // One frame: a view per camera state (kind and flags given), then Render,
    // then `after` with the frame's context while the frame still exists.
    struct ViewSpec {
        const RenderCameraState* mpState = nullptr;
        int32_t mKind = 0;
        uint32_t mFlags = 0;
        const Camera* mpCamera = nullptr;
        uint32_t mPasses = 0;
        bool mbAllowCulling = true;
    };
    void RenderFrameWith(Mesh& object, const std::vector<ViewSpec>& specs,
                         const std::function<void(RenderFrameContext&)>& after = {}) {
        ++mFrameNumber;
        LinearHeap heap(RenderThread::kSlotHeapPageSize);
        RenderFrameContext context(heap, mFrameNumber);
        RenderFrame frame(heap, mFrameNumber, &context);
        RenderScene* const scene = frame.CreateScene(RenderSceneDesc());
        RenderObjectViewBlock block;
        RenderObjectViews views;
        views.mpFirst = views.mpLast = &block;
        for (const ViewSpec& spec : specs) {
            RenderViewDesc desc;
            desc.mpCameraState = spec.mpState;
            desc.mpCamera = spec.mpCamera;
            desc.mViewKind = spec.mKind;
            desc.mbAllowCulling = spec.mbAllowCulling;
            RenderView* const view = frame.CreateView(scene, desc);
            view->mFlags = spec.mFlags;
            view->mPassTypeMask = spec.mPasses;
            block.mpViews[views.mLastCount++] = view;
        }
        RenderObjectFrameContext objectContext;
        objectContext.mpFrame = &frame;
        objectContext.mFrameNumber = mFrameNumber;
        object.Render(objectContext, views);
        if (after)
            after(context);
        mLastViews.clear();
        views.ForEach([this](RenderView* view) { mLastViews.push_back(view); });
    }

    // An agent wearing a skeleton of a root and an arm, the arm's joint
    // moved away from its rest placement.
    Agent& MakeRiggedAgent(const char* name = "keeper") {
        mAgents.push_back(Agent::Create(String(name), nullptr));
        Agent& agent = *mAgents.back();
        auto* const skeleton = static_cast<Skeleton*>(GetMetaClassDescription<Skeleton>()->New());
        skeleton->mBones.push_back({Symbol("root"), -1, Transform()});
        skeleton->mBones.push_back({Symbol("arm"), 0, Transform(Quaternion::Identity, Vector3(1, 0, 0))});
        Handle<Skeleton> handle;
        const std::string file = std::string(name) + ".skl";
        HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress(eResourceAddress_QbCache,
                                                                           Symbol(file.c_str())),
                                                   skeleton, GetMetaClassDescription<Skeleton>());
        handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        EXPECT_NE(Skeleton::CreateInstance(&agent, *agent.GetNode(), handle), nullptr);
        PoseBone(agent, "arm", Vector3(1, 2, 0), false);
        return agent;
    }
    // Holds a bone of the agent's skeleton at a place: a single bone's value
    // (the root-node value of light updates when `bRoot`), owned by the mix.
    void PoseBone(Agent& agent, const char* bone, const Vector3& position, bool bRoot) {
        using Value = AnimationValueInterfaceBase;
        if (!mpPoseController) {
            mpPoseController = PlaybackController::Create();
            mpPoseController->Play();
        }
        auto value = std::make_unique<KeyframedValue<Transform>>(Symbol(bone));
        value->SetKind(bRoot ? Value::eKindRootClone : Value::eKindSkeletonBone);
        value->SetFlagBits(Value::kFlagRuntime | Value::kFlagNoCollectName);
        value->AddSample(0.0f, Transform(Quaternion::Identity, position), eTangentKnot);
        EXPECT_TRUE(SkeletonInstance::Find(&agent)->AddAnimatedValue(mpPoseController.Get(), value.get()));
        value.release();
    }
    Ptr<PlaybackController> mpPoseController;
    Mesh& AttachTo(Agent& agent) {
        mpMesh.reset(new Mesh());
        Mesh::AgentBinding binding;
        binding.mpAgent = &agent;
        binding.mpNode = agent.GetNode();
        binding.mWorld = agent.GetNode() ? agent.GetNode()->GetGlobalTransform() : Transform();
        binding.mName = Symbol("keeper");
        binding.mpProperties = Props();
        binding.mhSceneProperties = mhSceneProps;
        binding.mhRuntimeProperties = mhRuntimeProps;
        mpMesh->AttachToAgent(binding);
        return *mpMesh;
    }
    // The arm's skinning matrix moved off the identity: a whole pose ran.
    static bool ArmWasPosed(Agent& agent) {
        return SkeletonInstance::Find(&agent)->GetSkinningMatrices()[1].At(3, 1) != 0.0f;
    }

    FrameTestScene mScene;
    ScopedService<RenderObjectSceneService> mSceneService{mScene};
    Handle<D3DMesh> mhMesh;
    std::vector<Ptr<Agent>> mAgents;
    std::vector<RenderView*> mLastViews;
    int32_t mFrameNumber = 0;
};

Transform At(float x, float y, float z) { return Transform(Quaternion::Identity, Vector3(x, y, z)); }

// Each row places the object (and maybe its box) and names the views of
// two cameras that accept it: one on +z at 10, one on +x at 10. A view
// that does not allow culling takes whatever it is given.
TEST_F(MeshFrameUpdate, ViewsAcceptTheObjectBySphereAndBox) {
    const RenderCameraState front = CameraAt(Vector3(0, 0, 10));
    const RenderCameraState back = CameraAt(Vector3(0, 0, -10));
    const struct {
        const char* mpCase;
        Transform mPlacement;
        bool mbCull;
        int32_t mNoCullView;     // the view that does not allow culling, or -1
        bool mbOffsetBox;        // the box far off the sphere's centre
        float mScale;
        std::vector<int32_t> mAccepting;
        float mFrontDepth;       // of the first accepting view
    } rows[] = {
        {"at the origin both see it", At(0, 0, 0), true, -1, false, 1.0f, {0, 1}, 10.0f},
        {"behind the back camera only the front one sees it", At(0, 0, -14), true, -1, false, 1.0f, {0}, 10.0f},
        {"behind the front camera only the back one sees it", At(0, 0, 14), true, -1, false, 1.0f, {1}, 10.0f},
        {"far off neither sees it", At(0, 500, 0), true, -1, false, 1.0f, {}, 0.0f},
        {"without culling both take it", At(0, 500, 0), false, -1, false, 1.0f, {0, 1}, 10.0f},
        {"far off only the view that does not cull takes it", At(0, 500, 0), true, 1, false, 1.0f, {1}, 0.0f},
        {"behind the front camera it still draws there", At(0, 0, 14), true, 0, false, 1.0f, {0, 1}, 10.0f},
        {"a box outside fails although the sphere is in", At(0, 0, 0), true, -1, true, 1.0f, {}, 0.0f},
        {"a box outside a view that does not cull", At(0, 0, 0), true, 0, true, 1.0f, {0}, 10.0f},
        // The view is 5.8 high at the origin: the sphere's edge at 6.2 is out,
        // scaled twice it is at 4.4.
        {"just above the views", At(0, 8, 0), true, -1, false, 1.0f, {}, 0.0f},
        {"just above the views but scaled up", At(0, 8, 0), true, -1, false, 2.0f, {0, 1}, 10.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mpCase);
        SetKey("Render Cull", row.mbCull);
        SetKey("Render Global Scale", row.mScale);
        Mesh& object = Attach(row.mPlacement);
        object.EnsureMeshInstances();
        if (row.mbOffsetBox)
            object.SetBoundingBox(Box(300, 300, 300, 301, 301, 301));
        ViewSpec specs[2] = {{&front}, {&back}};
        if (row.mNoCullView >= 0)
            specs[row.mNoCullView].mbAllowCulling = false;
        RenderFrameWith(object, {specs[0], specs[1]});
        const Mesh::FrameRecord& record = object.GetLastFrameRecord();
        ASSERT_EQ(record.mViewCount, int32_t(row.mAccepting.size()));
        for (size_t i = 0; i < row.mAccepting.size(); ++i)
            EXPECT_EQ(record.mpViews[i], mLastViews[size_t(row.mAccepting[i])]);
        if (!row.mAccepting.empty() && row.mAccepting[0] == 0 && row.mbCull) {
            EXPECT_NEAR(record.mDepths[0], row.mFrontDepth - row.mPlacement.mTrans.z, 1e-3f);
        }
        EXPECT_EQ(object.IsSeenByMainView(), !row.mAccepting.empty());
    }
}

// The object block takes the scale and the placement, and follows the
// agent's node when it moves.
TEST_F(MeshFrameUpdate, TheObjectBlockFollowsTheNode) {
    const RenderCameraState front = CameraAt(Vector3(0, 0, 10));
    SetKey("Render Global Scale", 2.0f);
    mAgents.push_back(Agent::Create(String("buoy"), nullptr));
    Agent& agent = *mAgents.back();
    ASSERT_NE(agent.GetNode(), nullptr);
    agent.GetNode()->SetWorldPosition(Vector3(1, 2, 3));
    Mesh& object = AttachTo(agent);
    const auto renderAndRead = [&](std::vector<float>& out) {
        RenderFrameWith(object, {{&front}}, [&](RenderFrameContext& context) {
            RenderMemoryShortfall shortfall;
            context.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, mFrameNumber);
        });
        K3EffectParameterBuffer* const buffer = object.GetObjectParameters();
        ASSERT_NE(buffer, nullptr);
        ASSERT_NE(buffer->GetCPUData(), nullptr);
        out.assign(buffer->GetCPUData(), buffer->GetCPUData() + 12);
    };
    // The world rows go in transposed: the translation ends each row.
    std::vector<float> block;
    renderAndRead(block);
    EXPECT_EQ(block[0], 2.0f);
    EXPECT_EQ(block[3], 1.0f);
    EXPECT_EQ(block[7], 2.0f);
    EXPECT_EQ(block[11], 3.0f);

    agent.GetNode()->SetWorldPosition(Vector3(-4, 0, 0));
    renderAndRead(block);
    EXPECT_EQ(block[3], -4.0f);
    EXPECT_EQ(block[7], 0.0f);
    EXPECT_EQ(object.GetWorldMatrix().At(3, 0), -4.0f);
    EXPECT_NEAR(object.GetWorldBoundsCenter().x, -4.0f, 1e-6f);
}

// The main view gives the level-of-detail metric; view flags lose colour and
// reflection unless the object has them and gain the fog bit within reach.
TEST_F(MeshFrameUpdate, AcceptedViewsCarryDepthMetricAndFlags) {
    const RenderCameraState front = CameraAt(Vector3(0, 0, 8));
    mScene.mSettings.mbFogEnabled = true;
    mScene.mSettings.mFogNear = 9.0f;   // the sphere reaches to 9.8
    mScene.mSettings.mFogFar = 50.0f;
    SetKey("Render FX Color Enabled", false);
    Mesh& object = Attach();
    RenderFrameWith(object, {{&front, 0, MeshViewRecord::kFlagFXColor | MeshViewRecord::kFlagReflection | 0x20}});
    const Mesh::FrameRecord& record = object.GetLastFrameRecord();
    ASSERT_EQ(record.mViewCount, 1);
    EXPECT_EQ(record.mFlags[0], 0x20u | MeshViewRecord::kFlagInFog);
    EXPECT_EQ(record.mBlock.mMainViewIndex, 0);
    EXPECT_NEAR(record.mMetric.mInverseDepth, 1.0f / 8.0f, 1e-5f);
    EXPECT_NEAR(record.mMetric.mInverseTanHalfFieldOfView, 1.0f / std::tan(kPi / 6.0f), 1e-4f);
    EXPECT_EQ(record.mMetric.mViewportHeight, float(GetViewportSize().mY));
    EXPECT_EQ(record.mSubmitted, 1);

    mScene.mSettings.mFogNear = 10.0f;
    SetKey("Render FX Color Enabled", true);
    RenderFrameWith(object, {{&front, 0, MeshViewRecord::kFlagFXColor}});
    EXPECT_EQ(object.GetLastFrameRecord().mFlags[0], MeshViewRecord::kFlagFXColor);
}

// A mesh that does not draw hands on nothing and leaves the skeleton alone.
TEST_F(MeshFrameUpdate, AMeshThatDoesNotDrawDoesNothing) {
    const RenderCameraState front = CameraAt(Vector3(0, 0, 10));
    Agent& agent = MakeRiggedAgent();
    Mesh& object = AttachTo(agent);
    object.SetDraw(false);
    RenderFrameWith(object, {{&front}});
    EXPECT_EQ(object.GetLastFrameRecord().mFrame, -1);
    EXPECT_FALSE(ArmWasPosed(agent));
    EXPECT_EQ(object.GetMeshInstances().GetSize(), 0);
}

// Shadow-map views alone pose the root only; the first main view poses the
// whole skeleton in its frame.
TEST_F(MeshFrameUpdate, ShadowViewsAlonePoseTheRootOnly) {
    const RenderCameraState front = CameraAt(Vector3(0, 0, 10));
    Agent& agent = MakeRiggedAgent();
    Mesh& object = AttachTo(agent);
    RenderFrameWith(object, {{&front, 1}, {&front, 1}});
    EXPECT_EQ(object.GetLastFrameRecord().mViewCount, 2);
    EXPECT_FALSE(object.IsSeenByMainView());
    EXPECT_FALSE(ArmWasPosed(agent));

    RenderFrameWith(object, {{&front, 1}, {&front, 0}});
    EXPECT_TRUE(object.IsSeenByMainView());
    EXPECT_TRUE(ArmWasPosed(agent));
    EXPECT_EQ(object.GetLastFrameRecord().mBlock.mMainViewIndex, 1);
}

// Posing the skeleton is timed into the profile slot of the frame that
// posed it; a mesh without a skeleton adds nothing.
TEST_F(MeshFrameUpdate, SkeletonPosingIsProfiledInItsFrame) {
    constexpr auto kSlot = FrameProfile::eSlot_SkeletonUpdate;
    const RenderCameraState front = CameraAt(Vector3(0, 0, 10));
    RenderFrameWith(Attach(At(0, 0, 0)), {{&front}});
    EXPECT_EQ(FrameProfile::GetMilliseconds(mFrameNumber, kSlot), 0.0);

    Agent& agent = MakeRiggedAgent();
    Mesh& object = AttachTo(agent);
    RenderFrameWith(object, {{&front}});
    ASSERT_TRUE(ArmWasPosed(agent));
    const double posed = FrameProfile::GetMilliseconds(mFrameNumber, kSlot);
    EXPECT_GT(posed, 0.0);
    EXPECT_EQ(FrameProfile::GetMilliseconds(mFrameNumber - 1, kSlot), 0.0);
    // A forced pose again in the same frame adds to the slot.
    object.UpdateSkeletonAndBounds(agent, false, true, mFrameNumber);
    EXPECT_GT(FrameProfile::GetMilliseconds(mFrameNumber, kSlot), posed);
}

// A whole pose grows the skinned box from the bones with bounds, placed by
// their skinning matrices; a root-only pose carries the box with the root.
TEST_F(MeshFrameUpdate, SkinnedBoundsFollowTheBonesOrTheRoot) {
    const RenderCameraState front = CameraAt(Vector3(0, 0, 10));
    const Handle<D3DMesh> rigged = HoldMesh("keeper.d3dmesh", [](K3MeshData& data) {
        data.mBoundingBox = Box(-1, -1, -1, 1, 1, 1);
        data.mBoundingSphere = Ball(0, 0, 0, 1.8f);
        DCArray<K3MeshBonePaletteEntry> palette;
        K3MeshBonePaletteEntry arm;
        arm.mBoneName = Symbol("arm");
        arm.mBoundingSphere = Ball(1, 0, 0, 0.5f);
        arm.mNumVerts = 3;
        K3MeshBonePaletteEntry root;   // no vertices: no bounds
        root.mBoneName = Symbol("root");
        root.mBoundingSphere = Ball(0, 0, 0, 9.0f);
        palette.PushBack(arm);
        palette.PushBack(root);
        data.mBonePalettes.PushBack(palette);
    });
    SetKey("D3D Mesh", rigged);
    {
        Agent& agent = MakeRiggedAgent();
        Mesh& object = AttachTo(agent);
        RenderFrameWith(object, {{&front, 0}});
        // The arm's matrix moves it by (0, 2, 0).
        const BoundingBox& box = object.GetSkinnedBoundingBox();
        EXPECT_NEAR(box.mMin.x, 0.5f, 1e-5f);
        EXPECT_NEAR(box.mMin.y, 1.5f, 1e-5f);
        EXPECT_NEAR(box.mMax.y, 2.5f, 1e-5f);
        EXPECT_NEAR(box.mMax.z, 0.5f, 1e-5f);
    }
    {
        Agent& agent = MakeRiggedAgent("warden");
        PoseBone(agent, "root", Vector3(0, 0, 3), true);
        Mesh& object = AttachTo(agent);
        RenderFrameWith(object, {{&front, 1}});
        const BoundingBox& box = object.GetSkinnedBoundingBox();
        EXPECT_NEAR(box.mMin.z, 2.0f, 1e-5f);
        EXPECT_NEAR(box.mMax.z, 4.0f, 1e-5f);
        EXPECT_NEAR(box.mMin.y, -1.0f, 1e-5f);
    }
}

// The velocity pass stays off for 40 frames after the main view's camera
// changes, and after the first camera is seen.
TEST_F(MeshFrameUpdate, ACameraCutHoldsTheVelocityPassOffFor40Frames) {
    const RenderCameraState state = CameraAt(Vector3(0, 0, 10));
    mScene.mCamera.mbMotionBlurEnabled = true;
    SetKey("Motion Blur Enabled", true);
    // Addresses only: the stand-in scene never reads through them.
    alignas(64) unsigned char tags[2][64] = {};
    const auto* const first = reinterpret_cast<const Camera*>(tags[0]);
    const auto* const second = reinterpret_cast<const Camera*>(tags[1]);
    const uint32_t velocity = 1u << ePassType_Velocity;
    Mesh& object = Attach();
    const auto framesWithout = [&](const Camera* camera) {
        int32_t frames = 0;
        for (int32_t i = 0; i < 60; ++i) {
            RenderFrameWith(object, {{&state, 0, 0, camera, velocity}});
            if (object.GetLastFrameRecord().mBlock.mbVelocity)
                break;
            ++frames;
        }
        return frames;
    };
    EXPECT_EQ(framesWithout(first), Mesh::kMotionBlurHoldFrames);
    EXPECT_EQ(framesWithout(first), 0);
    EXPECT_EQ(framesWithout(second), Mesh::kMotionBlurHoldFrames);

    // Without the velocity pass the flag stays off whatever the camera.
    RenderFrameWith(object, {{&state, 0, 0, second, 0}});
    EXPECT_FALSE(object.GetLastFrameRecord().mBlock.mbVelocity);
}

// The fog override counts only when one of the object's values differs
// from the scene's.
TEST_F(MeshFrameUpdate, FogOverrideOnlyForDifferentValues) {
    const RenderCameraState front = CameraAt(Vector3(0, 0, 10));
    mScene.mSettings.mbFogEnabled = true;
    mScene.mSettings.mFogNear = 5.0f;
    mScene.mSettings.mFogFar = 40.0f;
    const struct {
        const char* mpCase;
        bool mbOverride;
        bool mbEnabled;
        float mNear;
        float mFar;
        bool mbExpected;
    } rows[] = {
        {"equal values", true, true, 5.0f, 40.0f, false},
        {"another near plane", true, true, 6.0f, 40.0f, true},
        {"another far plane", true, true, 5.0f, 41.0f, true},
        {"fog switched off", true, false, 5.0f, 40.0f, true},
        {"the setting off", false, false, 1.0f, 2.0f, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mpCase);
        SetKey("Fog Override settings", row.mbOverride);
        SetKey("Fog Mesh Enabled", row.mbEnabled);
        SetKey("Fog Mesh Near Plane", row.mNear);
        SetKey("Fog Mesh Far Plane", row.mFar);
        Mesh& object = Attach();
        RenderFrameWith(object, {{&front}});
        EXPECT_EQ(object.GetLastFrameRecord().mbFogOverride, row.mbExpected);
    }
}

// Upright facing keeps the object's up axis on world Y however the camera
// pitches; screen facing tilts with it.
TEST_F(MeshFrameUpdate, UprightCameraFacingKeepsYUp) {
    const float pitches[] = {-1.2f, -0.4f, 0.0f, 0.3f, 1.1f};
    for (const float pitch : pitches) {
        SCOPED_TRACE(pitch);
        const Quaternion camera = AxisTurn(Vector3(0, 1, 0), 0.7f) * AxisTurn(Vector3(1, 0, 0), pitch);
        Matrix4 upright;
        Mesh::ComputeCameraFacingRotation(1, camera, Quaternion::Identity, upright);
        EXPECT_NEAR(upright.At(1, 0), 0.0f, 1e-5f);
        EXPECT_NEAR(upright.At(1, 1), 1.0f, 1e-5f);
        EXPECT_NEAR(upright.At(1, 2), 0.0f, 1e-5f);
        EXPECT_NEAR(upright.At(0, 1), 0.0f, 1e-5f);
        EXPECT_NEAR(upright.At(2, 1), 0.0f, 1e-5f);
        Matrix4 screen;
        Mesh::ComputeCameraFacingRotation(0, camera, Quaternion::Identity, screen);
        EXPECT_NEAR(screen.At(1, 1), std::cos(pitch), 1e-4f);
    }
}

// The turn between two frames is compared as the cosine of its angle with
// the cosine of the threshold in degrees (at most a half turn); the
// movement as a distance.
TEST_F(MeshFrameUpdate, CameraCutsAreJudgedByAngleAndDistance) {
    const float degree = kPi / 180.0f;
    const struct {
        const char* mpCase;
        float mTurnDegrees;
        float mMove;
        bool mbRotationCheck;
        float mThresholdDegrees;
        bool mbMoveCheck;
        float mMoveThreshold;
        bool mbContinuous;
    } rows[] = {
        {"5 degrees under a 10 degree threshold", 5.0f, 0.0f, true, 10.0f, false, 0.0f, true},
        // Read as radians (0.17), the threshold would pass a 15 degree turn.
        {"15 degrees over a 10 degree threshold", 15.0f, 0.0f, true, 10.0f, false, 0.0f, false},
        {"a negative threshold counts by its size", 15.0f, 0.0f, true, -10.0f, false, 0.0f, false},
        {"a threshold past a half turn never cuts", 170.0f, 0.0f, true, 270.0f, false, 0.0f, true},
        {"turns unchecked", 90.0f, 0.0f, false, 10.0f, false, 0.0f, true},
        {"moved under the distance", 0.0f, 0.5f, false, 0.0f, true, 1.0f, true},
        {"moved past the distance", 0.0f, 1.5f, false, 0.0f, true, 1.0f, false},
        {"moves unchecked", 0.0f, 100.0f, false, 0.0f, false, 1.0f, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mpCase);
        RenderSceneCamera camera;
        camera.mPreviousWorld = Transform(AxisTurn(Vector3(0, 1, 0), 0.3f), Vector3(1, 2, 3));
        camera.mWorld = Transform(AxisTurn(Vector3(0, 1, 0), 0.3f + row.mTurnDegrees * degree),
                                  Vector3(1 + row.mMove, 2, 3));
        camera.mbRotationThresholdEnabled = row.mbRotationCheck;
        camera.mRotationThresholdDegrees = row.mThresholdDegrees;
        camera.mbMovementThresholdEnabled = row.mbMoveCheck;
        camera.mMovementThreshold = row.mMoveThreshold;
        EXPECT_EQ(Mesh::IsCameraContinuous(camera), row.mbContinuous);
    }
}

// The world corners: the skinned box scaled, turned and moved, in the
// documented order, and their average.
TEST_F(MeshFrameUpdate, WorldCornersAreTheScaledBoxPlaced) {
    SetKey("Render Axis Scale", Vector3(2, 1, 1));
    const Quaternion quarter = AxisTurn(Vector3(0, 1, 0), kPi * 0.5f);
    Mesh& object = Attach(Transform(quarter, Vector3(10, 0, 0)));
    object.EnsureMeshInstances();
    object.SetBoundingBox(Box(0, 0, 0, 1, 2, 3));
    Vector3 centre;
    Vector3 corners[8];
    object.GetWorldBoundingCorners(centre, corners);
    // A quarter turn about Y takes +x to -z and +z to +x.
    const Vector3 expected[8] = {{10, 0, 0}, {13, 0, 0}, {13, 2, 0}, {10, 2, 0},
                                 {10, 0, -2}, {13, 0, -2}, {13, 2, -2}, {10, 2, -2}};
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(corners[i].x, expected[i].x, 1e-4f) << i;
        EXPECT_NEAR(corners[i].y, expected[i].y, 1e-4f) << i;
        EXPECT_NEAR(corners[i].z, expected[i].z, 1e-4f) << i;
    }
    EXPECT_NEAR(centre.x, 11.5f, 1e-4f);
    EXPECT_NEAR(centre.y, 1.0f, 1e-4f);
    EXPECT_NEAR(centre.z, -1.0f, 1e-4f);
}

} // namespace
