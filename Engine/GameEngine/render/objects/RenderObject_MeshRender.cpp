// The mesh render object's frame update: the agent's placement and the
// skeleton's pose brought up to date, the object culled against each view,
// the per-view parameters and the level-of-detail metric made, the dirty
// handlers run, and every mesh instance handed to the draw submission.
//
// Per-frame records (acceptance records, parameter groups) come from the
// calling thread's scratch heap, or from the frame's heap when the scratch
// heap cannot serve them; groups that draws point at always come from the
// frame's heap, which outlives the draws. Main thread only.

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Profiling.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/render/core/CameraSetupService.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/K3EffectParameterBuffer.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderInstParameters.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/SceneParameterBuffer.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/objects/LightGroup.h"
#include "GameEngine/render/objects/LightGroupInstance.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Parameter ids of the blocks the frame update binds.
constexpr int32_t kSceneBlockParameter = 1;
// This id is filled two ways: from the buffer shared by all views in the base group, and from a
// block of the view's own when the object faces the camera.
constexpr int32_t kObjectBlockParameter = 3;
constexpr int32_t kObjectBufferUsage = 1;

constexpr int32_t kViewKindMain = 0;
// Acceptance by shadow views alone does not count as being seen, so the skeleton then stays on
// root-only updates.
constexpr int32_t kViewKindShadow = 1;
constexpr uint32_t kVelocityPassBit = 1u << ePassType_Velocity;

// Below this view depth the nearest view counts as at this depth: the level
// of detail divides by it.
constexpr float kMinLODDepth = 1.0e-4f;
constexpr float kRadiansPerDegree = 3.14159265358979f / 180.0f;

// The symbol is built on the first call, so nothing here depends on the order of static
// initialisation.
const Symbol& RootBoneName() {
    static const Symbol name("root");
    return name;
}

// The view's camera as the renderer fills its block; the unit-square
// camera (identity matrices) without one.
void GetViewCamera(const RenderView& view, CameraParameterSetup& setup) {
    // The scene camera wins when a view carries both a camera and a camera state. If the camera
    // service is absent, the setup is left as the caller constructed it.
    if (view.mDesc.mpCamera) {
        if (CameraSetupService* const cameras = Service<CameraSetupService>::Get())
            cameras->FillCameraSetup(*view.mDesc.mpCamera, setup);
    } else if (view.mDesc.mpCameraState) {
        setup.SetCamera(*view.mDesc.mpCameraState);
    }
}

Vector3 Scaled(const Vector3& v, const Vector3& scale) { return {v.x * scale.x, v.y * scale.y, v.z * scale.z}; }

// A negative scale swaps the ends of an axis, so they are sorted again: -1 to 2 scaled by -2 gives
// 2 and -4, stored as -4 to 2. Without this the box would be inside out.
BoundingBox ScaledBox(const BoundingBox& box, const Vector3& scale) {
    const Vector3 a = Scaled(box.mMin, scale);
    const Vector3 b = Scaled(box.mMax, scale);
    BoundingBox out;
    out.mMin = Vector3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
    out.mMax = Vector3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
    return out;
}

// Also works on a box that starts inverted (minimum FLT_MAX, maximum -FLT_MAX): the first call
// then sets it to exactly low and high.
void GrowBox(BoundingBox& box, const Vector3& low, const Vector3& high) {
    box.mMin = Vector3(std::min(box.mMin.x, low.x), std::min(box.mMin.y, low.y), std::min(box.mMin.z, low.z));
    box.mMax = Vector3(std::max(box.mMax.x, high.x), std::max(box.mMax.y, high.y), std::max(box.mMax.z, high.z));
}

Matrix4 ScaleMatrix(const Vector3& scale) {
    Matrix4 matrix;
    matrix.SetScale(scale.x, scale.y, scale.z);
    return matrix;
}

// Scratch memory for the frame update, from the frame's heap when the
// thread's scratch heap cannot serve it.
void* AllocateFrameScratch(LinearHeap* frameHeap, uint32_t bytes, uint32_t alignment) {
    // Scratch blocks are given back when Render resets the heap to its mark, so nothing that
    // outlives Render may be kept in one.
    if (void* const block = ThreadTempHeap::Alloc(bytes, alignment))
        return block;
    // Null means neither heap could serve the request, and the caller has to cope with that.
    return frameHeap ? frameHeap->Alloc(bytes, alignment) : nullptr;
}

// What a view's own blocks are made of: a fog block when the object
// overrides the scene's fog, an object block when it faces the camera.
struct ViewBlockInputs {
    // Borrowed from Render's local setup. It is dereferenced only for a camera-facing object, and
    // must be complete before the first view is visited.
    const K3ObjectParameters* mpSetup = nullptr;
    bool mbFogOverride = false;
    bool mbFogEnabled = false;
    Color mFogColor;
    float mFogNear = 0.0f;
    float mFogFar = 0.0f;
    bool mbCameraFacing = false;
    int32_t mFacingType = 0;
    Transform mPlacement;
    Vector3 mScale;
};

// Appends at most one group to the record, holding just the blocks that differ for this view. An
// object with neither a fog override nor camera facing leaves with the shared base group alone.
void AddViewBlocks(MeshViewRecord& record, RenderView& view, const ViewBlockInputs& in) {
    if ((!in.mbFogOverride && !in.mbCameraFacing) || !view.mpHeap)
        return;
    // The set names exactly the parameters that are filled below, so no block is declared and then
    // left unwritten by choice.
    EffectParameterSet set;
    if (in.mbFogOverride)
        set.Add(kSceneBlockParameter);
    if (in.mbCameraFacing)
        set.Add(kObjectBlockParameter);
    // Taken from the view's own heap and not from scratch, because the draws still point at the
    // group after Render has returned.
    K3EffectParameterGroup* const group = RenderInst::AddParameterGroup(record.mParameters, *view.mpHeap, set);
    if (!group)
        return;
    if (in.mbFogOverride) {
        K3SceneInputs inputs;
        // An override that switches fog off still writes a block: a colour with zero alpha, and
        // the default near and far of the inputs.
        inputs.mFogColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
        if (in.mbFogEnabled) {
            inputs.mFogColor = in.mFogColor;
            // The conversion works on the local copy. The same inputs serve all the views, so
            // converting them in place would apply gamma once more for each further view.
            if (RenderDevice::GetRenderPrefs().mbGammaCorrect)
                inputs.mFogColor.GammaToLinear();
            inputs.mFogNear = in.mFogNear;
            inputs.mFogFar = in.mFogFar;
        }
        auto* const fogBlock = static_cast<float*>(
            group->GetParameterData(nullptr, kSceneBlockParameter, kSceneBlockFloats * uint32_t(sizeof(float))));
        if (fogBlock)
            FillSceneParameterBuffer(fogBlock, inputs);
    }
    if (in.mbCameraFacing) {
        // Without a scene camera the object keeps its own turn.
        const Quaternion cameraRotation = record.mbHasCameraRotation ? record.mCameraRotation : in.mPlacement.mRot;
        Matrix4 rotation;
        RenderObject_Mesh::ComputeCameraFacingRotation(in.mFacingType, cameraRotation, in.mPlacement.mRot, rotation);
        // The left factor applies first, so the mesh is scaled and then turned. The translation is
        // set afterwards and is therefore neither scaled nor rotated.
        Matrix4 placement = ScaleMatrix(in.mScale) * rotation;
        placement.SetTranslation(in.mPlacement.mTrans);
        auto* const objectBlock = static_cast<float*>(
            group->GetParameterData(nullptr, kObjectBlockParameter, kObjectBlockFloats * uint32_t(sizeof(float))));
        if (objectBlock)
            FillObjectParameterBuffer(objectBlock, placement, *in.mpSetup);
    }
}

// The draws' debug label: the agent's name as the frame keeps it.
const char* MakeLabel(LinearHeap* frameHeap, Symbol name) {
    const char* const text = name.AsCrcText();
    // The count includes the terminator, so the copy below is a complete string.
    const size_t length = std::strlen(text) + 1;
    auto* const copy = frameHeap ? static_cast<char*>(frameHeap->Alloc(uint32_t(length), 1)) : nullptr;
    // A missing label is not an error; the draws are submitted with a null one.
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, length);
    return copy;
}

} // namespace

// ---- Camera checks ---------------------------------------------------------------------------

void RenderObject_Mesh::ComputeCameraFacingRotation(int32_t type, const Quaternion& camera,
                                                    const Quaternion& object, Matrix4& out) {
    // Only type 2 uses the object's own rotation. Type 1 and the default build the turn from the
    // camera alone.
    switch (type) {
    case 1:
        out.SetUprightHalfTurn(camera);
        break;
    case 2:
        out.SetHalfTurnFromAxes(camera, object);
        break;
    default:
        out.SetRotationHalfTurn(camera);
        break;
    }
}

// Compares the camera's placement with its previous one. A test whose threshold is disabled is
// skipped, so with both disabled the camera always counts as continuous. Render suppresses
// velocity when this returns false.
bool RenderObject_Mesh::IsCameraContinuous(const RenderSceneCamera& camera) {
    if (camera.mbMovementThresholdEnabled) {
        const Vector3 moved = camera.mWorld.mTrans - camera.mPreviousWorld.mTrans;
        // The comparison is strict: a move of exactly the threshold still counts as continuous.
        if (moved.Length() > camera.mMovementThreshold)
            return false;
    }
    if (camera.mbRotationThresholdEnabled) {
        // The cosine of the angle between the two forward axes against the
        // cosine of the threshold (at most a half turn).
        const float degrees = std::min(std::fabs(camera.mRotationThresholdDegrees), 180.0f);
        const float limit = std::cos(degrees * kRadiansPerDegree);
        // Only the forward axis is compared, so a pure roll about the viewing direction is not
        // noticed.
        const Vector3 before = camera.mPreviousWorld.mRot.Rotate(Vector3::Forward);
        const Vector3 after = camera.mWorld.mRot.Rotate(Vector3::Forward);
        if (std::fabs(before.Dot(after)) < limit)
            return false;
    }
    return true;
}

// ---- Transform, skeleton and bounds ----------------------------------------------------------

void RenderObject_Mesh::UpdateTransform(const Transform& transform) {
    // The counter says how many updates are still owed; at zero the call does nothing. After a
    // move two are useful: the first uploads the old matrix as the previous one, the second
    // uploads previous equal to current, so the object stops appearing to move.
    if (mTransformUpdates <= 0)
        return;
    const Vector3 offset = transform.mTrans - mTransform.mTrans;
    // The squared length avoids a square root. Only whether there is an offset matters here, not
    // its size.
    const bool bMoved = offset.Dot(offset) > 0.0f;
    const Quaternion& a = transform.mRot;
    const Quaternion& b = mTransform.mRot;
    // An exact comparison by component, so q and -q count as a turn although they describe the
    // same rotation.
    const bool bTurned = a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w;
    if (bMoved || bTurned) {
        for (LightGroupInstance& instance : mLightGroupInstances) {
            LightGroup* const group = instance.GetGroup();
            // A turn affects every light group instance, while a pure move matters only to groups
            // with local lights. An instance without a group is therefore told about turns only.
            if (bTurned || (group && group->HasLocalLights()))
                instance.OnLightChanged(2, nullptr);
        }
    }
    // Must come before the world matrix is overwritten, or the previous placement would be lost.
    mPrevWorldMatrix = mWorldMatrix;
    mWorldMatrix.ComposeRotationTranslation(transform.mRot, transform.mTrans);
    // Inverts rotation and translation only. The object's scale is not part of these matrices and
    // is multiplied in when the object block is filled.
    const Transform inverse = transform.Inverse();
    mInverseWorldMatrix.ComposeRotationTranslation(inverse.mRot, inverse.mTrans);
    mTransform = transform;
    // Without this bit Render would not upload the object block, and the draws would keep the old
    // placement.
    SetRenderDirty(eDirty_ObjectConstants);
    --mTransformUpdates;
}

Agent* RenderObject_Mesh::GetSkeletonAgent() const {
    RenderSkeletonService* const skeletons = Service<RenderSkeletonService>::Get();
    // A non-null result implies that the skeleton service exists, which Render relies on when it
    // looks up the root bone.
    return skeletons ? skeletons->FindSkeletonAgent(mpAgent, mSharedSkeletonAgentName) : nullptr;
}

// Grows the box by the bounding spheres of the palette bones, each carried by its bone's matrix.
// Returns how many spheres were merged, so the caller can tell an untouched box from a real one.
int32_t RenderObject_Mesh::ComputeBoneBounds(const MeshInstance& instance, const Matrix4* matrices,
                                             uint32_t matrixCount, BoundingBox& box) const {
    // Tests for a loaded mesh first, so computing bounds does not trigger a load.
    const D3DMesh* const mesh = instance.mhD3DMesh.IsLoaded() ? instance.mhD3DMesh.Get() : nullptr;
    if (!mesh || !matrices)
        return 0;
    const DCArray<DCArray<K3MeshBonePaletteEntry>>& palettes = mesh->mMeshData.mBonePalettes;
    int32_t used = 0;
    for (int32_t p = 0; p < palettes.GetSize(); ++p) {
        // The CPU-skinned mesh maps its first palette only.
        const DCArray<int32_t>* const map = p < instance.mBonePaletteInstances.GetSize()
                                                ? &instance.mBonePaletteInstances[p]
                                                : (p == 0 ? &instance.mSkinningTarget.mBoneMap : nullptr);
        // A palette after the first that has no bone map of its own adds nothing to the box.
        if (!map)
            continue;
        const DCArray<K3MeshBonePaletteEntry>& palette = palettes[p];
        // Bounded by both arrays, since the palette and its map need not have the same length.
        for (int32_t k = 0; k < palette.GetSize() && k < map->GetSize(); ++k) {
            const int32_t bone = (*map)[k];
            const K3MeshBonePaletteEntry& entry = palette[k];
            // Skips entries without vertices and bones outside the matrix array. The negative test
            // comes before the cast, which would turn -1 into a huge index.
            if (entry.mNumVerts <= 0 || bone < 0 || uint32_t(bone) >= matrixCount)
                continue;
            const Vector3 centre = matrices[bone].TransformPoint(entry.mBoundingSphere.mCenter);
            const float r = entry.mBoundingSphere.mRadius;
            // The sphere goes in as a cube around its centre: centre x 1 with radius 0.5 covers
            // 0.5 to 1.5 on that axis.
            GrowBox(box, centre - Vector3(r, r, r), centre + Vector3(r, r, r));
            ++used;
        }
    }
    return used;
}

// Runs at most once per frame unless forced. The root-only form poses the root and moves the
// existing box with it; the full form poses the whole skeleton and rebuilds the box from the
// bones.
void RenderObject_Mesh::UpdateSkeletonAndBounds(Agent& skeletonAgent, bool bRootOnly, bool bForce, int32_t frame) {
    if (frame == mSkeletonUpdateFrame && !bForce)
        return;
    RenderSkeletonService* const skeletons = Service<RenderSkeletonService>::Get();
    if (!skeletons)
        return;
    const FrameProfile::Scope timing(frame, FrameProfile::eSlot_SkeletonUpdate);
    const Handle<Skeleton> skeleton = skeletons->GetSkeleton(skeletonAgent);
    // The maps must be bound before the full path below, because ComputeBoneBounds reads them to
    // go from palette entries to bones.
    for (MeshInstance& instance : mMeshInstanceList)
        BindBoneMaps(instance, skeleton);

    RenderSkeletonBone root;
    const bool bHadRoot = bRootOnly && skeletons->FindBone(skeletonAgent, RootBoneName(), root);
    // Copied before UpdatePose, because the root record is filled again afterwards and the motion
    // is the difference between the two.
    const Transform oldRoot = bHadRoot ? root.mLocal : Transform();
    skeletons->UpdatePose(skeletonAgent, bRootOnly, false);

    if (bRootOnly) {
        if (bHadRoot && skeletons->FindBone(skeletonAgent, RootBoneName(), root)) {
            // The box rides along with the root's motion since the last update.
            const Transform motion = root.mLocal.RelativeTo(oldRoot);
            const Vector3 a = motion.TransformPoint(mSkinnedBoundingBox.mMin);
            const Vector3 b = motion.TransformPoint(mSkinnedBoundingBox.mMax);
            mSkinnedBoundingBox.mMin = Vector3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
            mSkinnedBoundingBox.mMax = Vector3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
        }
    } else {
        uint32_t matrixCount = 0;
        const Matrix4* const matrices = skeletons->GetSkinningMatrices(skeletonAgent, matrixCount);
        BoundingBox box;
        // Starts inverted, so the first sphere replaces both ends. Starting at zero would wrongly
        // include the origin.
        box.mMin = Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
        box.mMax = Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        int32_t used = 0;
        for (const MeshInstance& instance : mMeshInstanceList)
            used += ComputeBoneBounds(instance, matrices, matrixCount, box);
        // If no bone contributed, for example because the meshes are not loaded, the last box is
        // kept in place of the inverted one.
        if (used > 0)
            mSkinnedBoundingBox = box;
    }
    // Stamped last. A call that left early for lack of the service stays unstamped, so a later
    // call in the same frame can still do the work.
    mSkeletonUpdateFrame = frame;
}

Vector3 RenderObject_Mesh::GetWorldBoundsCenter() const {
    // The node's transform is current even before Render has copied it into mTransform, which
    // serves only when there is no node.
    const Transform& world = GetNode() ? GetNode()->GetGlobalTransform() : mTransform;
    return world.TransformPoint(mLocalBoundingSphere.mCenter);
}

Sphere RenderObject_Mesh::GetWorldBoundingSphere() const {
    // A sphere has one radius, so the largest axis magnitude is used to keep the mesh covered.
    // Axis scales 1, -3 and 2 with object scale 0.5 give 1.5, and a radius of 2 becomes 3.
    const float scale = std::max({std::fabs(mAxisScale.x * mObjectScale), std::fabs(mAxisScale.y * mObjectScale),
                                  std::fabs(mAxisScale.z * mObjectScale)});
    Sphere sphere;
    sphere.mCenter = GetWorldBoundsCenter();
    sphere.mRadius = mLocalBoundingSphere.mRadius * scale;
    return sphere;
}

// Not a plain getter: it may create the mesh instances and update the pose. That update stamps the
// frame, so Render skips its own ordinary update if it runs later in the same frame.
void RenderObject_Mesh::GetWorldBoundingCorners(Vector3& outCentre, Vector3 (&outCorners)[8]) {
    EnsureMeshInstances();
    const Transform world = GetNode() ? GetNode()->GetGlobalTransform() : mTransform;
    if (Agent* const skeletonAgent = GetSkeletonAgent())
        UpdateSkeletonAndBounds(*skeletonAgent, !mbSeenByMainView, false, GetCurrentRenderFrameNumber());
    const Vector3& lo = mSkinnedBoundingBox.mMin;
    const Vector3& hi = mSkinnedBoundingBox.mMax;
    const Vector3 corners[8] = {
        {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z},
        {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z},
    };
    // The skinned box carries no object scale, so scale, rotation and translation are all applied
    // to the corners here.
    Matrix4 placement;
    placement.ComposeScaleRotationTranslation(mEffectiveScale, world.mRot, world.mTrans);
    Vector3 sum(0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < 8; ++i) {
        outCorners[i] = placement.TransformPoint(corners[i]);
        sum = sum + outCorners[i];
    }
    // The centre is the average of the eight placed corners, hence the factor of one eighth.
    outCentre = sum * 0.125f;
}

// ---- The frame ------------------------------------------------------------------------------

void RenderObject_Mesh::Render(const RenderObjectFrameContext& context, const RenderObjectViews& views) {
    // Leaving here changes nothing: the dirty bits, the last frame's record and the seen state all
    // stay as they were.
    if (!mbDraw || !HasRenderWindow() || !views.mpFirst)
        return;
    EnsureMeshInstances();
    if (mMeshInstanceList.GetSize() == 0)
        return;
    RenderFrame* const frame = context.mpFrame;
    // Frame, context and heap may each be null. The state kept by the object still advances, while
    // uploads and submission are skipped without a context.
    RenderFrameContext* const frameContext = frame ? frame->mpFrameContext : nullptr;
    LinearHeap* const frameHeap = frame ? frame->mpHeap : nullptr;
    const int32_t quality = GetRenderQualityLevel();

    // The placement, carried by the bone the agent hangs from when its
    // parent is a bone of another mesh's skeleton.
    Node* const node = GetNode();
    Transform world = node ? node->GetGlobalTransform() : mTransform;
    if (node)
        AttachToParentBone(*node, world);

    Agent* const skeletonAgent = GetSkeletonAgent();
    // Has to follow AttachToParentBone, which may replace the placement and renew the update
    // count, and precede the first use of mWorldMatrix below.
    UpdateTransform(world);

    RenderSkeletonService* const skeletons = Service<RenderSkeletonService>::Get();
    Matrix4 objectMatrix = mWorldMatrix;
    if (skeletonAgent) {
        if (mSkeletonUpdateFrame != context.mFrameNumber)
            UpdateSkeletonAndBounds(*skeletonAgent, !mbSeenByMainView, false, context.mFrameNumber);
        RenderSkeletonBone root;
        // The root's skinning matrix is put in front of the placement, so culling, depth and the
        // uploaded matrix all follow motion the animation puts in the root.
        if (skeletons->FindBone(*skeletonAgent, RootBoneName(), root))
            objectMatrix = root.mSkinning * mWorldMatrix;
    }

    RenderSceneDrawSettings scene;
    RenderObjectSceneService* const scenes = Service<RenderObjectSceneService>::Get();
    if (scenes)
        scenes->GetDrawSettings(GetScene(), scene);
    const bool bLightEnvActive = scene.mbLightEnvEnabled && mbLightEnvEnable;
    bool bFogEnabled = scene.mbFogEnabled;
    float fogNear = scene.mFogNear;
    float fogFar = scene.mFogFar;
    const bool bFogOverride =
        mbFogOverride && (mbFogEnabled != bFogEnabled || mFogNear != fogNear || mFogFar != fogFar);
    // From here on these locals hold the fog in effect, so the in-fog flag and the view's fog
    // block agree.
    if (bFogOverride) {
        bFogEnabled = mbFogEnabled;
        fogNear = mFogNear;
        fogFar = mFogFar;
    }

    // The culling shapes are scaled but stay in object space. The frustum is brought into that
    // space for each view, which avoids transforming the box.
    const Vector3 centre = Scaled(mLocalBoundingSphere.mCenter, mEffectiveScale);
    const Sphere sphere{centre, mLocalBoundingSphere.mRadius * mMaxScale};
    const BoundingBox box = ScaledBox(mLocalBoundingBox, mEffectiveScale);
    const Vector3 worldCentre = objectMatrix.TransformPoint(centre);

    K3ObjectParameters setup;
    setup.Reset();
    setup.mPreviousFirst = mInverseWorldMatrix;
    setup.mPreviousSecond = mPrevWorldMatrix;
    setup.mAlpha = mbConstantAlpha ? mAlphaStreamValue * mAlphaMultiply : 1.0f;
    setup.mRimBumpDepth = mRimBumpScale;
    setup.mBrushScale = mBrushScale;
    setup.mBrushNearDetail = mBrushNearDetailBias;
    setup.mBrushFarDetail = mBrushFarDetailBias;
    setup.mMaterialTime = mMaterialTime;
    setup.mReceiveShadowsIntensity = mRecShadowsIntensity;
    setup.mbBrush = mbBrushForceEnable;
    setup.mbNoVertexBrushScale = mbBrushScaleByVertex;
    setup.mbDoubleSidedShadows = mbRecieveShadowsDoublesided;

    // The base set: the object block, shared by every view's records.
    if (!mpObjectParameters) {
        // Created on the first frame that needs it and then kept. Its contents change only when
        // the object constants are dirty.
        mpObjectParameters = new K3EffectParameterBuffer();
        if (mpObjectParameters)
            mpObjectParameters->SetSizeForParameter(kObjectBlockParameter, kObjectBufferUsage);
    }
    // Taken before any scratch allocation, so resetting to it releases them all. Every return
    // below this line has to reset it.
    const uint32_t scratchMark = ThreadTempHeap::GetMark();
    K3EffectParameterGroupList base;
    if (frameHeap && mpObjectParameters) {
        EffectParameterSet objectSet;
        objectSet.Add(kObjectBlockParameter);
        // If the group cannot be made, the base list stays empty and the records start without an
        // object block.
        if (K3EffectParameterGroup* const group = base.AddNewGroup(*frameHeap, objectSet))
            group->SetBuffer(kObjectBlockParameter, mpObjectParameters.Get(), 0);
    }

    ViewBlockInputs viewBlocks;
    viewBlocks.mpSetup = &setup;
    viewBlocks.mbFogOverride = bFogOverride;
    viewBlocks.mbFogEnabled = bFogEnabled;
    viewBlocks.mFogColor = mFogColor;
    viewBlocks.mFogNear = fogNear;
    viewBlocks.mFogFar = fogFar;
    viewBlocks.mbCameraFacing = mbCameraFacing;
    viewBlocks.mFacingType = mCamFacingType.mCameraFacingType;
    viewBlocks.mPlacement = mTransform;
    viewBlocks.mScale = mEffectiveScale;

    int32_t viewCount = 0;
    // Counts the rejected views too, since culling has not run yet. The count is an upper bound on
    // the records needed.
    views.ForEach([&viewCount](RenderView*) { ++viewCount; });
    // Raw memory: records are constructed one by one as views are accepted, and no destructor
    // runs. If the allocation fails, the loop skips all views and the object is treated as unseen
    // this frame.
    auto* const records = static_cast<MeshViewRecord*>(
        AllocateFrameScratch(frameHeap, uint32_t(sizeof(MeshViewRecord)) * uint32_t(viewCount),
                             uint32_t(alignof(MeshViewRecord))));

    MeshDrawBlock block;
    block.mbBrush = scene.mbBrushEnabled;
    block.mbLinearDepth = IsRenderFeatureEnabled(eRenderFeature_LinearDepth);
    block.mpUsage = context.mpUsage;
    int32_t accepted = 0;
    bool bAnyNotShadow = false;
    const RenderView* nearestView = nullptr;
    float nearestDepth = FLT_MAX;
    CameraParameterSetup nearestCamera;
    RenderView* mainView = nullptr;
    views.ForEach([&](RenderView* view) {
        if (!view || !records)
            return;
        const int32_t kind = view->mDesc.mViewKind;
        CameraParameterSetup camera;
        GetViewCamera(*view, camera);
        // Both the object and the view must allow culling. Otherwise the view is accepted untested
        // and its record carries a default frustum with mbCulled false.
        const bool bCulled = mbCulling && view->mDesc.mbAllowCulling;
        bool bAccepted = true;
        Frustum frustum;
        if (bCulled) {
            // Starting from the object matrix gives planes in object space, matching the sphere
            // and box above.
            frustum = Frustum::FromClipMatrix(objectMatrix * camera.mView * camera.mProjection);
            bAccepted = frustum.TestSphere(sphere) && frustum.TestBox(box);
        }
        // The view looks along negative z, so the sign is flipped: a centre at z = -12 has depth
        // 12, and one behind the camera has a negative depth.
        const float depth = -camera.mView.TransformPoint(worldCentre).z;
        // Done before rejected views are dropped, so the detail metric and the texture requests
        // follow the nearest main view even when the object is outside it.
        if (kind == kViewKindMain && depth < nearestDepth) {
            nearestDepth = depth;
            nearestView = view;
            nearestCamera = camera;
        }
        if (!bAccepted)
            return;
        // Records are packed by acceptance order, not by position in the view list.
        MeshViewRecord& record = *new (&records[accepted]) MeshViewRecord();
        record.mpView = view;
        record.mParameters = base;
        record.mFrustum = frustum;
        record.mDepth = depth;
        record.mbCulled = bCulled;
        uint32_t flags = view->mFlags;
        // The view offers these features; the object can only take them away, never add them.
        if (!mbFXColorActive)
            flags &= ~MeshViewRecord::kFlagFXColor;
        if (!mbLightEnvReflectionEnable)
            flags &= ~MeshViewRecord::kFlagReflection;
        // Tests the far side of the sphere. With depth 90, radius 15 and fog starting at 100, 105
        // reaches the fog although the centre does not.
        if (bFogEnabled && depth + sphere.mRadius >= fogNear)
            flags |= MeshViewRecord::kFlagInFog;
        record.mFlags = flags;
        // Camera-facing parts of the mesh turn to the view's camera.
        if (scenes && view->mDesc.mpCamera) {
            RenderSceneCamera cameraState;
            scenes->GetCameraState(*view->mDesc.mpCamera, cameraState);
            record.mCameraRotation = cameraState.mWorld.mRot;
            record.mbHasCameraRotation = true;
        }
        AddViewBlocks(record, *view, viewBlocks);
        bAnyNotShadow |= kind != kViewKindShadow;
        if (kind == kViewKindMain) {
            // An index into the packed records, not into the view list. With several accepted main
            // views the last one wins.
            block.mMainViewIndex = accepted;
            mainView = view;
        }
        ++accepted;
    });

    MeshLODMetric metric;
    if (nearestView) {
        const ViewportExtent viewport = GetViewportSize();
        const float halfTan = std::tan(nearestCamera.mVerticalFov * 0.5f);
        // A depth of zero or less, with the centre at or behind the camera, is clamped and gives 1
        // / 0.0001 = 10000, not a division by zero or a negative value.
        metric.mInverseDepth = 1.0f / std::max(nearestDepth, kMinLODDepth);
        // The field of view is in radians. A 90 degree view has a half tangent of 1 and gives 1; a
        // 60 degree view gives about 1.73. A zero angle gives 0 and avoids the division.
        metric.mInverseTanHalfFieldOfView = halfTan > 0.0f ? 1.0f / halfTan : 0.0f;
        metric.mViewportHeight = float(viewport.mY);
        if (frameContext && !RenderDevice::GetRenderPrefs().mbForceLoadFullTextures) {
            TextureMipCamera mipCamera;
            mipCamera.mPosition = nearestCamera.mPosition;
            mipCamera.mHorizontalFieldOfView = nearestCamera.mHorizontalFov;
            mipCamera.mViewportWidth = float(viewport.mX);
            UpdateTextureMips(*frameContext, accepted > 0, mipCamera);
        }
    }
    // Recorded before the early return, so a frame in which no view accepted the object is logged
    // too, and before the scratch holding the records is released.
    RecordViews(context.mFrameNumber, records, accepted, block, metric, bFogOverride);

    // The dirty bits are deliberately left uncleared on this path: changes made while the object
    // is out of view are handled on the next frame that draws it.
    if (accepted == 0) {
        mbSeenByMainView = false;
        ThreadTempHeap::SetMark(scratchMark);
        return;
    }
    if (!bAnyNotShadow) {
        mbSeenByMainView = false;
    } else if (!mbSeenByMainView) {
        // The pose made earlier this frame was root-only, because the object was not yet seen. A
        // forced full update replaces it before the skinning matrices are fetched, so the first
        // visible frame is not drawn in a stale pose.
        mbSeenByMainView = true;
        if (skeletonAgent)
            UpdateSkeletonAndBounds(*skeletonAgent, false, true, context.mFrameNumber);
    }

    // Must precede the read of the dirty bits below, so that a quality change runs all the
    // handlers in this same frame.
    if (quality != mRenderQuality) {
        SetRenderDirty(eDirty_All);
        mRenderQuality = quality;
        for (LightGroupInstance& instance : mLightGroupInstances)
            instance.Reset();
    }
    for (MeshInstance& instance : mMeshInstanceList) {
        // Get loads on demand and stamps the handle's use.
        if (instance.mbVisible)
            instance.mhD3DMesh.Get();
    }
    const bool bForceFullTextures = RenderDevice::GetRenderPrefs().mbForceLoadFullTextures;
    if (frameContext)
        TouchTextures(*frameContext, bForceFullTextures);

    // A snapshot: the tests below use this value, so bits raised by the handlers themselves do not
    // change which ones run.
    const uint32_t dirty = GetRenderDirty();
    if ((dirty & eDirty_ObjectConstants) && frameContext && mpObjectParameters) {
        auto* const objectBlock = static_cast<float*>(frameContext->QueueGFXResourceUpload(
            mpObjectParameters.Get(), 0, kObjectBlockFloats * uint32_t(sizeof(float)), -1));
        // The scale applies first, then the root's skinning and the placement, which themselves
        // hold no object scale.
        if (objectBlock)
            FillObjectParameterBuffer(objectBlock, ScaleMatrix(mEffectiveScale) * objectMatrix, setup);
    }
    if (dirty & eDirty_MaterialSet)
        RefreshMaterialInstances();
    if (bLightEnvActive && GetScene())
        UpdateLightEnvironment(*GetScene());
    if (dirty & eDirty_LightGroups)
        RecomputeLightGroupBounds();

    block.mShadowStencil = GetShadowStencilValue();
    const bool bGathered = frameContext && GatherLights(*frameContext, bLightEnvActive, (dirty & eDirty_Lighting) != 0);

    // Velocity needs a main view that draws the velocity pass, motion blur on both object and
    // camera, and a camera that is the same as last time and has not jumped.
    block.mbVelocity = false;
    if (mainView && (mainView->mPassTypeMask & kVelocityPassBit) && mbMotionBlur && mainView->mDesc.mpCamera &&
        scenes) {
        RenderSceneCamera camera;
        scenes->GetCameraState(*mainView->mDesc.mpCamera, camera);
        if (camera.mbMotionBlurEnabled) {
            block.mbVelocity = true;
            if (mainView->mDesc.mpCamera != mpMotionBlurCamera || !IsCameraContinuous(camera)) {
                block.mbVelocity = false;
                // After a cut the previous matrices belong to a different view, and velocity made
                // from them would smear the image. The hold keeps it off for some frames.
                mMotionBlurHold = kMotionBlurHoldFrames;
            }
        }
    }
    // The frame of the cut counts as part of the hold: a hold of 3 goes to 2 at once, and velocity
    // is off for that frame and the next two drawn ones.
    if (mMotionBlurHold > 0) {
        --mMotionBlurHold;
        block.mbVelocity = false;
    }
    // RecordViews stored the block before the shadow stencil and velocity were decided, so the
    // finished one is stored again.
    mLastFrame.mBlock = block;

    if (mpObjectParameters)
        mpObjectParameters->SetLastUsedFrame(uint32_t(context.mFrameNumber));
    if (mpMaterialParameters)
        mpMaterialParameters->SetLastUsedFrame(uint32_t(context.mFrameNumber));
    const K3MaterialInstance::OutlineOverride outline{mToonOutlineColor, mbOverrideToonOutlineColor};
    // Runs after RefreshMaterialInstances, so it updates the set of instances that the draws below
    // will use.
    for (const std::unique_ptr<K3MaterialInstance>& instance : mMaterialInstances)
        instance->Update(frameContext, mpMaterialParameters.Get(), outline, mMaterialTime);

    if (bGathered || dirty != 0)
        PropagateDirtyBits();
    // Uses mRenderQuality, which was already brought up to date above. Quality 0 selects 0 and any
    // other level selects 1.
    if (dirty & eDirty_ShaderFeatures)
        SelectEffectVariants(mRenderQuality == 0 ? 0 : 1);
    uint32_t matrixCount = 0;
    // Fetched only now because the forced full update above may have changed the pose.
    const Matrix4* const matrices =
        skeletonAgent && skeletons ? skeletons->GetSkinningMatrices(*skeletonAgent, matrixCount) : nullptr;
    mLastFrame.mSubmitted = 0;
    if (frameContext) {
        const char* const label = MakeLabel(frameHeap, GetName());
        for (MeshInstance& instance : mMeshInstanceList) {
            SubmitMeshInstance(*frameContext, label, instance, block, records, accepted, metric, matrices,
                               matrixCount);
            ++mLastFrame.mSubmitted;
        }
    }
    // The flags are consumed only once the lights were gathered and the draws submitted. Otherwise
    // they stay pending for a later frame.
    if (bGathered) {
        for (LightGroupInstance& instance : mLightGroupInstances)
            instance.TakeDirtyFlags();
    }
    ClearAllRenderDirty();
    // Only after submission, which still reads the records held in this scratch memory.
    ThreadTempHeap::SetMark(scratchMark);
    // A frame without a transform update then has equal previous and current matrices, which means
    // no motion.
    mPrevWorldMatrix = mWorldMatrix;
    // Without an accepted main view the last camera is remembered, so returning to it is not by
    // itself a camera change.
    if (mainView)
        mpMotionBlurCamera = mainView->mDesc.mpCamera;
}

// Keeps a summary of the frame in the object. It copies values out of the records because their
// scratch memory is released before Render returns.
void RenderObject_Mesh::RecordViews(int32_t frame, const MeshViewRecord* records, int32_t count,
                                    const MeshDrawBlock& block, const MeshLODMetric& metric, bool bFogOverride) {
    // Resets the whole record first, so entries from a frame with more views do not linger.
    mLastFrame = FrameRecord();
    mLastFrame.mFrame = frame;
    mLastFrame.mViewCount = count;
    // Copies at most kViewCount views, while mViewCount keeps the full number. A reader must apply
    // both limits.
    for (int32_t i = 0; i < count && i < FrameRecord::kViewCount; ++i) {
        mLastFrame.mpViews[i] = records[i].mpView;
        mLastFrame.mDepths[i] = records[i].mDepth;
        mLastFrame.mFlags[i] = records[i].mFlags;
    }
    mLastFrame.mBlock = block;
    mLastFrame.mMetric = metric;
    mLastFrame.mbFogOverride = bFogOverride;
}

// Replaces the placement when the parent node is named after a bone of the mesh above it. In all
// other cases world is left as passed in.
void RenderObject_Mesh::AttachToParentBone(Node& node, Transform& world) {
    Node* const parent = node.GetParent();
    RenderSkeletonService* const skeletons = Service<RenderSkeletonService>::Get();
    if (!parent || !skeletons)
        return;
    // The agent whose node the parent hangs below (or is).
    Node* agentNode = parent;
    // Nodes without an agent, such as those standing for bones, are passed over on the way up.
    while (agentNode && !agentNode->GetAgent())
        agentNode = agentNode->GetParent();
    if (!agentNode || agentNode == &node)
        return;
    const auto* const carrier = agentNode->GetObjData<RenderObject_Mesh>();
    // A carrier that borrows another agent's skeleton is not followed, since its own agent is the
    // one searched for the bone.
    if (!carrier || !carrier->mSharedSkeletonAgentName.IsEmpty())
        return;
    RenderSkeletonBone bone;
    if (!skeletons->FindBone(*agentNode->GetAgent(), parent->GetName(), bone))
        return;
    const Transform& parentWorld = agentNode->GetGlobalTransform();
    // The bone is expressed relative to the carrier and then placed by it. Without rotation, a
    // carrier at x 10 with a bone at (10, 2, 0) gives the offset (0, 2, 0), and a local offset of
    // (1, 0, 0) puts the object at (11, 2, 0).
    world = parentWorld * bone.mGlobal.RelativeTo(parentWorld) * node.GetLocalTransform();
    // The bone can move every frame without the node changing, so the updates are renewed each
    // time. The one left over after detaching settles the previous matrix.
    mTransformUpdates = 2;
}
