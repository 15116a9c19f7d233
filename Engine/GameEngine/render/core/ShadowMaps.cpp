/*
 * Prepares a frame's shadows and projected lights. PrepareShadows copies the camera and casters
 * into the frame data, builds a receiver grid, then walks the turned-on lights and appends records
 * to an occlusion or a color list. Shadow lights get a light camera, a map view and a texture
 * matrix per receiver or per cascade; projected lights need only a camera and their texture. Grid
 * jobs, held behind a gate while records are built, add casters or light cones to the results the
 * records point to. BuildShadowGridQuads turns a result's cells into quads within a depth range.
 */
#include "GameEngine/render/core/ShadowMaps.h"

#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/FrameJobs.h"
#include "GameEngine/render/core/LightType.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderSortKey.h"
#include "GameEngine/render/core/RenderTargetPool.h"
#include "GameEngine/render/core/ShadowGrid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

int32_t ClampShadowCascadeCount(int32_t requested) {
    return std::clamp(requested, 1, kMaxShadowCascades);
}

// The near plane has to be above zero, because the logarithmic part divides by it. For planes 1
// and 100 and two cascades, t is 0.5, the parts are 0.4 * 10 and 0.6 * 50.5, and the split falls
// at 34.3.
ShadowCascadeSlices ComputeShadowCascadeSlices(float nearPlane, float farPlane, int32_t requestedCount) {
    ShadowCascadeSlices slices;
    const int32_t count = ClampShadowCascadeCount(requestedCount);
    slices.mCount = count;
    // Blend of a logarithmic and a uniform split.
    float splits[kMaxShadowCascades + 1];
    splits[0] = nearPlane;
    for (int32_t i = 1; i < count; ++i) {
        const float t = float(i) / float(count);
        splits[i] = 0.4f * nearPlane * std::pow(farPlane / nearPlane, t) +
                    0.6f * (nearPlane + (farPlane - nearPlane) * t);
    }
    splits[count] = farPlane;
    for (int32_t i = 0; i < count; ++i) {
        slices.mStart[i] = splits[i];
        // Slices overlap by 0.5 percent so that no gap opens between them: a split at 34.3 ends
        // the nearer slice at about 34.47, while the next still starts at 34.3.
        slices.mEnd[i] = i + 1 < count ? splits[i + 1] * 1.005f : farPlane;
    }
    return slices;
}

namespace {

ShadowLightBounds SnappedBounds(const Vector3 corners[8], int32_t mapSize) {
    ShadowLightBounds bounds;
    bounds.mMin = corners[0];
    bounds.mMax = corners[0];
    for (int32_t i = 1; i < 8; ++i) {
        bounds.mMin = Vector3(std::min(bounds.mMin.x, corners[i].x), std::min(bounds.mMin.y, corners[i].y),
                              std::min(bounds.mMin.z, corners[i].z));
        bounds.mMax = Vector3(std::max(bounds.mMax.x, corners[i].x), std::max(bounds.mMax.y, corners[i].y),
                              std::max(bounds.mMax.z, corners[i].z));
    }
    // One border texel on each side.
    SnapShadowBoxToTexels(bounds.mMin, bounds.mMax, float(mapSize - 2));
    return bounds;
}

} // namespace

// The light looks down -z, so the largest z is the nearest: corners with z from -12 to -10 give
// near 10 and far 12. Without depth compare the range is stretched to at least 5 units, here to
// far 15.
ShadowLightBounds FitObjectShadow(const Vector3 boxCorners[8], int32_t mapSize, bool bDepthCompare) {
    ShadowLightBounds bounds = SnappedBounds(boxCorners, mapSize);
    bounds.mNear = -bounds.mMax.z;
    bounds.mFar = -bounds.mMin.z;
    if (!bDepthCompare && bounds.mFar - bounds.mNear < 5.0f)
        bounds.mFar = bounds.mNear + 5.0f;
    return bounds;
}

// Width and height come from the camera slice, depth from the box corners through
// ComputeShadowNearFar. The work is done on a copy, so the caller's bounds stay as they were when
// the result is false.
bool FitCascadeShadow(ShadowLightBounds& bounds, const Vector3 sliceCorners[8], const Vector3 boxCorners[8],
                      int32_t mapSize) {
    ShadowLightBounds fitted = SnappedBounds(sliceCorners, mapSize);
    if (!ComputeShadowNearFar(fitted.mNear, fitted.mFar, Vector2(fitted.mMin.x, fitted.mMin.y),
                              Vector2(fitted.mMax.x, fitted.mMax.y), boxCorners))
        return false;
    bounds = fitted;
    return true;
}

JobHandleBase SubmitShadowGridJob(const JobGate& gate, JobCounter& counter, void (*function)(void*, JobWorker*),
                                  void* data) {
    // Taken before the submit, so the count can't reach zero while this job is still pending;
    // RunShadowGridJob gives the reference back as its last step.
    counter.AddRef();
    return GetJobScheduler()->SubmitGenericJobAfter(gate.GetHandle(), function, data, 1, 0, 0.0f, 0, 0);
}

bool FinishShadowJobs(JobGate& gate, bool bRecords) {
    if (bRecords)
        gate.Open();
    gate.Release();
    return bRecords;
}

// Turns a distance along the light into a share of the depth range: 0.5 over a span of 100 becomes
// 0.005. An empty or inverted range and a negative bias give zero.
float ComputeShadowDepthBias(float lightBias, float nearPlane, float farPlane) {
    const float span = farPlane - nearPlane;
    return span > 0.0f ? std::max(lightBias / span, 0.0f) : 0.0f;
}

// Applied left to right: clip space -1..1 first becomes 0..1 with y flipped, then the square
// shrinks by one border texel on each side. For a 1024 map, 0 lands on 1/1024 and 1 on 1023/1024.
Matrix4 MakeShadowTextureAdjust(float depthBias, int32_t mapSize, bool bReversedDepth) {
    Matrix4 toTexture;
    toTexture.SetScaleTranslation(Vector3(0.5f, -0.5f, bReversedDepth ? -1.0f : 1.0f),
                                  Vector3(0.5f, 0.5f, bReversedDepth ? depthBias + 1.0f : -depthBias));
    const float size = float(mapSize);
    Matrix4 toUsable;
    toUsable.SetScaleTranslation(Vector3((size - 2.0f) / size, (size - 2.0f) / size, 1.0f),
                                 Vector3(1.0f / size, 1.0f / size, 0.0f));
    return toTexture * toUsable;
}

// A cell counts when its depth range touches the given one, ends included: 10 to 20 counts for 20
// to 50. The test has to stay the exact opposite of the skip in WriteShadowGridQuads, or a buffer
// sized by this count won't match what is written.
int32_t CountShadowGridCells(const ShadowGridCell* cells, int32_t count, float nearPlane, float farPlane) {
    int32_t taking = 0;
    for (int32_t i = 0; i < count; ++i)
        taking += cells[i].mNearest <= farPlane && cells[i].mFarthest >= nearPlane ? 1 : 0;
    return taking;
}

// The output needs room for four vertices for each cell that passes the range test; the return
// value is the number of quads written, not vertices.
int32_t WriteShadowGridQuads(ShadowGridVertex* out, const ShadowGridCell* cells, float nearPlane, float farPlane,
                             ShadowDepthProjection projectDepth, const void* context) {
    int32_t quads = 0;
    for (int32_t row = 0; row < kShadowGridRows; ++row) {
        for (int32_t column = 0; column < kShadowGridColumns; ++column) {
            const ShadowGridCell& cell = cells[row * kShadowGridColumns + column];
            if (cell.mNearest > farPlane || cell.mFarthest < nearPlane)
                continue;
            // The whole quad lies at one depth, that of the cell's nearest point, but not before
            // the range begins: a cell starting at 3 in a range from 5 is drawn at depth 5.
            const float z = projectDepth(context, std::max(cell.mNearest, nearPlane));
            const float corners[4][2] = {{cell.mRect[0], cell.mRect[1]},
                                         {cell.mRect[0], cell.mRect[3]},
                                         {cell.mRect[2], cell.mRect[3]},
                                         {cell.mRect[2], cell.mRect[1]}};
            for (const auto& corner : corners) {
                // Cell rectangles are fractions of their cell. With 16 columns, for instance,
                // corner 0.5 of column 4 gives 4.5 / 16 = 0.28125 across, which is -0.4375 in clip
                // space.
                const float across = (float(column) + corner[0]) / float(kShadowGridColumns);
                const float down = (float(row) + corner[1]) / float(kShadowGridRows);
                *out++ = ShadowGridVertex{-1.0f + 2.0f * across, -1.0f + 2.0f * down, z, across, 1.0f - down};
            }
            ++quads;
        }
    }
    return quads;
}

// Starts from the default block and so wipes earlier settings: depth bounds and blend modes have
// to be set after this call. The stencil test passes where bit 0x80 is set, and the zero write
// mask leaves the stencil as it is.
void SetShadowApplyRenderState(K3RenderStateBlock& block) {
    block = K3RenderStateBlock::kDefault;
    block.SetValue(eRenderState_StencilEnable, 1);
    block.SetValue(eRenderState_StencilFunc, 5);   // not equal
    block.SetValue(eRenderState_StencilMask, 0x80);
    block.SetValue(eRenderState_StencilRef, 0);
    block.SetValue(eRenderState_StencilWriteMask, 0);
    block.SetValue(eRenderState_CullMode, 0);
    block.SetValue(eRenderState_ZEnable, 1);
    block.SetValue(eRenderState_ZFunc, 3);   // less or equal
}

// Sets the blend state and returns the class that goes into the sort key. Mode 6 writes with mask
// 7 and gives gutter 1 and class 2; mode 3 writes with mask 15 and gives gutter 0 and class 1.
ProjectedColorBlend ApplyProjectedColorBlend(K3RenderStateBlock& block, int32_t mode) {
    block.SetBlendMode(mode, false);
    block.SetValue(eRenderState_ColorWrite, mode == 0 || mode == 3 ? 15u : 7u);
    ProjectedColorBlend blend;
    blend.mGutter = mode == 6 || mode == 13 || mode == 14 ? 1.0f : 0.0f;
    if (mode == 1 || (mode >= 5 && mode <= 9))
        blend.mBlendClass = 2;
    else if ((mode >= 2 && mode <= 4) || (mode >= 10 && mode <= 14))
        blend.mBlendClass = 1;
    else
        blend.mBlendClass = 0;
    return blend;
}

// ---- Frame records ----------------------------------------------------------

ShadowBox ShadowBox::FromMinMax(const Vector3& boxMin, const Vector3& boxMax) {
    ShadowBox box;
    box.mMin = boxMin;
    box.mMax = boxMax;
    // The index bits pick the side: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is therefore
    // max x, min y, max z.
    for (int32_t i = 0; i < 8; ++i)
        box.mCorners[i] = Vector3(i & 1 ? boxMax.x : boxMin.x, i & 2 ? boxMax.y : boxMin.y,
                                  i & 4 ? boxMax.z : boxMin.z);
    return box;
}

// The links live in the record itself, so a record can be in only one list at a time. Adding at
// the tail keeps the order of preparation.
void ShadowRecordList::Append(ShadowMapRecord* record) {
    record->mpPrev = mpLast;
    record->mpNext = nullptr;
    if (mpLast)
        mpLast->mpNext = record;
    else
        mpFirst = record;
    mpLast = record;
    ++mCount;
}

// Drops what the object held before, lists included, and has to run before PrepareShadows, which
// refuses data without a frame and a counter.
void ShadowFrameData::Init(RenderFrame& frame, JobCounter& counter) {
    *this = ShadowFrameData();
    mpFrame = &frame;
    mpCounter = &counter;
}

namespace {

// What one grid job reads: the result to fill, the caster whose shadow it
// adds (or, without one, the spot light whose cone it adds) and the counter
// it releases.
struct ShadowJobRecord {
    ShadowGridResult* mpResult;
    const ShadowBox* mpCaster;
    Vector3 mPosition;
    Vector3 mDirection;
    float mConeAngle;
    JobCounter* mpCounter;
};

void RunShadowGridJob(void* data, JobWorker*) {
    const ShadowJobRecord& job = *static_cast<const ShadowJobRecord*>(data);
    if (job.mpCaster) {
        BoundingBox box;
        box.mMin = job.mpCaster->mMin;
        box.mMax = job.mpCaster->mMax;
        Vector3 corners[8];
        box.GetCorners(corners);
        job.mpResult->AddDirectionalCaster(job.mpCaster->Center(), corners);
    } else {
        job.mpResult->AddSpotCaster(job.mPosition, job.mDirection, job.mConeAngle);
    }
    // Comes last, so the result has this job's part before the counter drops.
    job.mpCounter->Release(true);
}

// What the per-light builders share while PrepareShadows runs.
struct ShadowBuild {
    ShadowFrameData& mData;
    const ShadowSceneInput& mInput;
    RenderView& mView;
    K3RenderTargetUsage& mUsage;
    LinearHeap& mHeap;
    JobGate& mGate;
    const ShadowLight* mpFrameLight = nullptr;   // the frame heap's copy of the current light
    int32_t mLightIndex = 0;                     // the current light's place in the input
};

template <typename T>
T* NewInHeap(LinearHeap& heap) {
    void* const memory = heap.Alloc(sizeof(T), alignof(T));
    return memory ? new (memory) T : nullptr;
}

int32_t ShadowMapSize(const ShadowSceneInput& input) {
    return input.mQualityLevel == 0 ? kShadowMapSizeHigh : kShadowMapSizeLow;
}

int32_t DirectionalShadowEffect(const ShadowSceneInput& input) {
    return input.mbShadowsHQ ? eShadowEffect_DirectionalHigh : eShadowEffect_Directional;
}

// The light's copy in the frame heap, made with the light's first record.
bool BeginLight(ShadowBuild& build, const ShadowLight& light) {
    if (build.mpFrameLight && build.mpFrameLight->mpLight == light.mpLight)
        return true;
    // Records point at this copy instead of into the caller's light array, so they don't depend on
    // how long that array lives.
    ShadowLight* const copy = NewInHeap<ShadowLight>(build.mHeap);
    if (!copy)
        return false;
    *copy = light;
    build.mpFrameLight = copy;
    return true;
}

ShadowGridResult* NewGridResult(ShadowBuild& build, const Vector3& direction) {
    ShadowGridResult* const result = build.mHeap.New<ShadowGridResult>();
    return result && result->Init(*build.mData.mpReceiverGrid, direction) ? result : nullptr;
}

bool SubmitGridJob(ShadowBuild& build, const ShadowJobRecord& record) {
    ShadowJobRecord* const job = NewInHeap<ShadowJobRecord>(build.mHeap);
    if (!job)
        return false;
    *job = record;
    SubmitShadowGridJob(build.mGate, *build.mData.mpCounter, RunShadowGridJob, job);
    return true;
}

// One job per caster of the current light.
bool SubmitCasterJobs(ShadowBuild& build, ShadowGridResult* result) {
    for (int32_t i = 0; i < build.mData.mCasterCount; ++i) {
        const ShadowBox& caster = build.mData.mpCasters[i];
        // The casters are the frame heap copy made by PrepareShadowGrid, so a job may keep the
        // address of an element after the caller's array is gone.
        if (caster.CountsFor(build.mLightIndex) &&
            !SubmitGridJob(build, ShadowJobRecord{result, &caster, Vector3(), Vector3(), 0.0f, build.mData.mpCounter}))
            return false;
    }
    return true;
}

bool AnyReceiverFor(const ShadowSceneInput& input, int32_t lightIndex) {
    for (int32_t i = 0; i < input.mReceiverCount; ++i)
        if (input.mpReceivers[i].CountsFor(lightIndex))
            return true;
    return false;
}

// The light's result with its caster jobs.
ShadowGridResult* NewCasterResult(ShadowBuild& build, const Vector3& direction) {
    // Also null when a single caster job can't be submitted, so no record is built on a result
    // that lacks some of its casters.
    ShadowGridResult* const result = NewGridResult(build, direction);
    return result && SubmitCasterJobs(build, result) ? result : nullptr;
}

ShadowMapRecord* NewRecord(ShadowBuild& build, int32_t effect, int32_t size) {
    ShadowMapRecord* const record = NewInHeap<ShadowMapRecord>(build.mHeap);
    if (!record)
        return nullptr;
    record->mpLight = build.mpFrameLight;
    record->mEffect = effect;
    record->mMapSize = size;
    return record;
}

// A view looking along the direction from the eye; a zero direction keeps
// the default orientation.
void SetLightView(RenderCameraState& camera, const Vector3& eye, const Vector3& direction) {
    Quaternion rotation;
    if (direction.Length() > 0.0f)
        rotation.SetDirection(direction.Normalized());
    camera.mView.SetLookAtRH(eye, eye + rotation.Rotate(Vector3::Forward), rotation.Rotate(Vector3::Up));
    camera.mPosition = eye;
}

void SetOrthographicProjection(RenderCameraState& camera, const ShadowLightBounds& bounds) {
    camera.mProjection.SetOrthoOffCenterRH(bounds.mMin.x, bounds.mMax.x, bounds.mMin.y, bounds.mMax.y,
                                           bounds.mNear, bounds.mFar);
    camera.mNearClip = bounds.mNear;
    camera.mFarClip = bounds.mFar;
}

void ToLightSpace(Vector3 (&out)[8], const Vector3 (&corners)[8], const Matrix4& view) {
    for (int32_t i = 0; i < 8; ++i)
        out[i] = view.TransformPoint(corners[i]);
}

// Gives each receiver of the light its own map, fitted to its box. A failure ends the light, but
// records appended for earlier receivers stay in the list.
void PrepareObjectShadows(ShadowBuild& build, const ShadowLight& light) {
    const ShadowSceneInput& input = build.mInput;
    if (!AnyReceiverFor(input, build.mLightIndex) || !BeginLight(build, light))
        return;
    const int32_t size = ShadowMapSize(input);
    const RenderCameraState& sceneCamera = *input.mpCamera;
    // A directional light's maps share one result; a point light shines on
    // each receiver along its own direction.
    const bool bPoint = light.mType == eLightType_PointShadows;
    ShadowGridResult* shared = nullptr;
    for (int32_t i = 0; i < input.mReceiverCount; ++i) {
        const ShadowBox& box = input.mpReceivers[i];
        if (!box.CountsFor(build.mLightIndex))
            continue;
        const Vector3 center = box.Center();
        Vector3 direction = light.mDirection;
        if (bPoint) {
            direction = center - light.mPosition;
            const float length = direction.Length();
            // Avoids a division by zero for a receiver centered on the light; SetLightView then
            // keeps its default orientation.
            if (length >= 1e-20f)
                direction = direction * (1.0f / length);
        }
        // A point light needs a new result and a new set of caster jobs for each receiver, while a
        // directional light submits its casters once.
        if (bPoint || !shared)
            shared = NewCasterResult(build, direction);
        ShadowGridResult* const grid = shared;
        ShadowMapRecord* const record = NewRecord(build, DirectionalShadowEffect(input), size);
        if (!grid || !record)
            return;

        RenderCameraState& camera = record->mLightCamera;
        // A corner is half a diagonal from the center, so 0.7 of it puts the eye outside the box:
        // with a diagonal of 10 the eye stands 7 away and the nearest corner is still at least 2
        // in front of it.
        const float distance = 0.7f * (box.mMax - box.mMin).Length();
        SetLightView(camera, center - direction * distance, direction);
        Vector3 lightCorners[8];
        ToLightSpace(lightCorners, box.mCorners, camera.mView);
        SetOrthographicProjection(camera, FitObjectShadow(lightCorners, size, input.mbDepthCompare));
        ComputeShadowTextureMatrix(size, *record, light, camera, input.mbReversedDepth);
        // The view is given a pointer to the record's camera, so view and projection have to be
        // complete by now.
        if (!CreateShadowMapView(build.mData, *record, *build.mView.mpScene, build.mUsage, size, light.mpName,
                                 false, 0.0f, 0.0f))
            return;
        record->mFirstReceiver = i;
        record->mReceiverCount = 1;
        SetShadowApplyRenderState(record->mRenderState);
        record->mDepthNear = sceneCamera.mNearClip;
        record->mDepthFar = sceneCamera.mFarClip;
        // Only the pointer is stored: the jobs that fill the result wait for the gate and may run
        // after this function has returned.
        record->mpGrid = grid;
        build.mData.mLists[eShadowList_Occlusion].Append(record);
    }
}

// Fits one map per cascade to its slice of the camera frustum. All cascades share one grid result
// and one light view, which is aimed at the union of the light's receivers; that union also
// supplies each cascade's depth range.
void PrepareCascadedShadows(ShadowBuild& build, const ShadowLight& light) {
    const ShadowSceneInput& input = build.mInput;
    if (!AnyReceiverFor(input, build.mLightIndex) || !BeginLight(build, light))
        return;
    const int32_t size = ShadowMapSize(input);
    const RenderCameraState& sceneCamera = *input.mpCamera;
    const Vector3 direction = light.mDirection;

    ShadowGridResult* const grid = NewCasterResult(build, direction);
    if (!grid)
        return;
    // The union of the light's receivers.
    Vector3 unionMin(FLT_MAX, FLT_MAX, FLT_MAX);
    // AnyReceiverFor has already found at least one box, so these start values don't survive the
    // loop.
    Vector3 unionMax(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int32_t i = 0; i < input.mReceiverCount; ++i) {
        const ShadowBox& box = input.mpReceivers[i];
        if (!box.CountsFor(build.mLightIndex))
            continue;
        unionMin = Vector3(std::min(unionMin.x, box.mMin.x), std::min(unionMin.y, box.mMin.y),
                           std::min(unionMin.z, box.mMin.z));
        unionMax = Vector3(std::max(unionMax.x, box.mMax.x), std::max(unionMax.y, box.mMax.y),
                           std::max(unionMax.z, box.mMax.z));
    }
    const ShadowBox unionBox = ShadowBox::FromMinMax(unionMin, unionMax);

    RenderCameraState lightView;
    SetLightView(lightView, unionBox.Center() - direction * (0.7f * (unionMax - unionMin).Length()), direction);
    Vector3 boxCorners[8];
    ToLightSpace(boxCorners, unionBox.mCorners, lightView.mView);

    const float nearPlane = sceneCamera.mNearClip;
    const float farPlane = std::min(sceneCamera.mFarClip, light.mShadowMaxDistance);
    const ShadowCascadeSlices slices = ComputeShadowCascadeSlices(nearPlane, farPlane, light.mShadowCascades);
    const float maxDistanceDepth = sceneCamera.ProjectDepth(light.mShadowMaxDistance);
    // Goes from the farthest cascade to the nearest, so the nearest is appended last.
    for (int32_t i = slices.mCount - 1; i >= 0; --i) {
        Vector3 sliceCorners[8];
        sceneCamera.GetFrustumCornersWorld(sliceCorners, slices.mStart[i], slices.mEnd[i]);
        Vector3 sliceLight[8];
        ToLightSpace(sliceLight, sliceCorners, lightView.mView);
        ShadowLightBounds bounds;
        // A slice without a usable depth range is skipped before a record or a map is spent on it;
        // the nearer ones are still tried.
        if (!FitCascadeShadow(bounds, sliceLight, boxCorners, size))
            continue;
        ShadowMapRecord* const record = NewRecord(build, DirectionalShadowEffect(input), size);
        if (!record)
            return;
        record->mDepthNear = slices.mStart[i];
        record->mDepthFar = slices.mEnd[i];
        record->mpGrid = grid;
        record->mMaxDistanceDepth = maxDistanceDepth;
        RenderCameraState& camera = record->mLightCamera;
        camera = lightView;
        SetOrthographicProjection(camera, bounds);
        ComputeShadowTextureMatrix(size, *record, light, camera, input.mbReversedDepth);
        SetShadowApplyRenderState(record->mRenderState);
        float boundsMin = 0.0f;
        float boundsMax = 1.0f;
        // With depth bounds, the slice limits are passed on as projected depths, and the last
        // cascade stays open up to 1. Without them the bounds keep 0 to 1, and cascades other than
        // the nearest set mbCascadeStencil instead.
        if (input.mbDepthBounds) {
            record->mRenderState.SetValue(eRenderState_DepthBounds, 1);
            boundsMin = sceneCamera.ProjectDepth(slices.mStart[i]);
            boundsMax = i == slices.mCount - 1 ? 1.0f : sceneCamera.ProjectDepth(slices.mEnd[i]);
        }
        record->mbCascadeStencil = i != 0 && !input.mbDepthBounds;
        if (!CreateShadowMapView(build.mData, *record, *build.mView.mpScene, build.mUsage, size, light.mpName,
                                 true, boundsMin, boundsMax))
            return;
        // The range spans the whole input array, because the receivers that count for this light
        // need not stand next to each other.
        record->mFirstReceiver = 0;
        record->mReceiverCount = input.mReceiverCount;
        build.mData.mLists[eShadowList_Occlusion].Append(record);
    }
}

// Projects the light's texture and takes no shadow map, hence the map size of 0 and no
// CreateShadowMapView call. Color lights also get a blend state and a sort key and go to a list of
// their own.
void PrepareProjectedLight(ShadowBuild& build, const ShadowLight& light) {
    const ShadowSceneInput& input = build.mInput;
    if (!light.mpSpotTexture || !BeginLight(build, light))
        return;
    RenderCameraState camera;
    camera.mView.SetLookAtRH(light.mPosition, light.mPosition + light.mRotation.Rotate(Vector3::Forward),
                             light.mRotation.Rotate(Vector3::Up));
    camera.mPosition = light.mPosition;
    // The spot angle is in degrees: 90 becomes about 1.5708 radians. It serves both directions,
    // which makes the projection square.
    camera.mVerticalFov = camera.mHorizontalFov = light.mSpotAngle * 0.017453292f;
    camera.mAspectRatio = 1.0f;
    camera.mNearClip = kProjectedLightNear;
    camera.mFarClip = kProjectedLightFar;
    camera.mProjection.SetPerspectiveFovRH(camera.mVerticalFov, 1.0f, kProjectedLightNear, kProjectedLightFar);

    // The grid job covers what the light's cone reaches of the receivers.
    const bool bColor = light.mType == eLightType_GoboColor;
    ShadowGridResult* const grid = NewGridResult(build, light.mDirection);
    ShadowMapRecord* const record =
        NewRecord(build, bColor ? eShadowEffect_ProjectedColor : eShadowEffect_ProjectedTexture, 0);
    // The job is submitted only after both the result and the record are known to exist, since it
    // comes last in the test.
    if (!grid || !record ||
        !SubmitGridJob(build, ShadowJobRecord{grid, nullptr, light.mPosition, light.mRotation.Rotate(Vector3::Forward),
                                              camera.mVerticalFov, build.mData.mpCounter}))
        return;
    record->mLightCamera = camera;
    record->mShadowMatrix = camera.mView * camera.mProjection;
    record->mpProjectedTexture = light.mpSpotTexture;
    // For projected lights this field holds the light's position; ComputeShadowTextureMatrix
    // stores a direction in it for the others.
    record->mLightDirection = light.mPosition;
    SetShadowApplyRenderState(record->mRenderState);
    record->mDepthNear = input.mpCamera->mNearClip;
    record->mDepthFar = input.mpCamera->mFarClip;
    record->mpGrid = grid;
    if (bColor) {
        const ProjectedColorBlend blend = ApplyProjectedColorBlend(record->mRenderState, light.mSpotAlphaMode);
        record->mGutter = blend.mGutter;
        record->mSortKey = MakeLayerSortKey(blend.mBlendClass, light.mRenderLayer, 0);
    }
    build.mData.mLists[bColor ? eShadowList_Color : eShadowList_Occlusion].Append(record);
}

// The receiver grid over the scene camera, complete before any caster job
// is submitted, and the casters copied for the jobs.
bool PrepareShadowGrid(ShadowFrameData& data, LinearHeap& heap, const ShadowSceneInput& input) {
    data.mpGridFrustum = heap.New<ShadowGridFrustum>();
    data.mpReceiverGrid = heap.New<ShadowGrid>();
    if (!data.mpGridFrustum || !data.mpReceiverGrid ||
        !data.mpGridFrustum->Build(heap, kShadowGridColumns, kShadowGridRows, data.mSceneCamera) ||
        !data.mpReceiverGrid->Init(*data.mpGridFrustum))
        return false;
    for (int32_t i = 0; i < input.mReceiverCount; ++i) {
        const ShadowBox& box = input.mpReceivers[i];
        // Each box goes in as the sphere around it: 2 by 4 by 4 has a diagonal of 6 and so a
        // radius of 3.
        data.mpReceiverGrid->AddReceiver(Sphere{box.Center(), 0.5f * (box.mMax - box.mMin).Length()});
    }
    data.mpReceiverGrid->FinishReceivers();
    data.mCasterCount = 0;
    data.mpCasters = nullptr;
    // Having no casters is not a failure: the count stays 0 and the lights get results without
    // caster jobs.
    if (input.mCasterCount > 0 && input.mpCasters) {
        auto* const casters = static_cast<ShadowBox*>(
            heap.Alloc(uint32_t(sizeof(ShadowBox) * size_t(input.mCasterCount)), alignof(ShadowBox)));
        if (!casters)
            return false;
        std::copy(input.mpCasters, input.mpCasters + input.mCasterCount, casters);
        data.mpCasters = casters;
        data.mCasterCount = input.mCasterCount;
    }
    return true;
}

} // namespace

// True means at least one record was made. False covers missing input, a failed grid or gate, and
// a frame without records. A light that fails on its own loses only its remaining records, and the
// next light is still prepared.
bool PrepareShadows(RenderView& view, K3RenderTargetUsage& usage, ShadowFrameData& data,
                    const ShadowSceneInput& input) {
    if (!input.mpCamera || !data.mpFrame || !data.mpCounter)
        return false;
    LinearHeap& heap = *data.mpFrame->mpHeap;
    data.mSceneCamera = *input.mpCamera;
    data.mInput = input;
    // The copied input would still point at the caller's camera. Now it points into the frame data
    // itself, so a copy of that data would keep referring to the camera of the original object.
    data.mInput.mpCamera = &data.mSceneCamera;
    data.mQualityLevel = input.mQualityLevel;
    // Reads the camera copied above, and has to finish before the first light, because each grid
    // result is initialized from the receiver grid.
    if (!PrepareShadowGrid(data, heap, input))
        return false;
    JobGate gate;
    if (!gate.Create())
        return false;

    ShadowBuild build{data, input, view, usage, heap, gate};
    for (int32_t i = 0; i < input.mLightCount; ++i) {
        const ShadowLight& light = input.mpLights[i];
        if (!light.mbTurnedOn)
            continue;
        // The place in the input, counting lights that are off too, since receivers and casters
        // are matched by this index.
        build.mLightIndex = i;
        switch (light.mType) {
        case eLightType_DirectionalShadows:
        case eLightType_PointShadows:
            PrepareObjectShadows(build, light);
            break;
        case eLightType_GoboShadows:
        case eLightType_GoboColor:
            PrepareProjectedLight(build, light);
            break;
        case eLightType_DirectionalSceneShadows:
            PrepareCascadedShadows(build, light);
            break;
        default:
            break;
        }
    }
    const bool bRecords = data.mLists[eShadowList_Occlusion].mCount > 0 || data.mLists[eShadowList_Color].mCount > 0;
    if (bRecords)
        data.mpRecordingView = &view;
    return FinishShadowJobs(gate, bRecords);
}

// Needs the light camera's final projection and clip planes, as the bias is scaled by their span.
// The product reads left to right: world to light view, to clip space, to texture coordinates.
void ComputeShadowTextureMatrix(int32_t size, ShadowMapRecord& record, const ShadowLight& light,
                                const RenderCameraState& lightCamera, bool bReversedDepth) {
    const float bias = ComputeShadowDepthBias(light.mShadowBias, lightCamera.mNearClip, lightCamera.mFarClip);
    record.mShadowMatrix =
        lightCamera.mView * lightCamera.mProjection * MakeShadowTextureAdjust(bias, size, bReversedDepth);
    // The forward axis in world space: the view's third column, negated
    // (the view looks down -z).
    const Matrix4& view = lightCamera.mView;
    record.mLightDirection = Vector3(-view.At(0, 2), -view.At(1, 2), -view.At(2, 2));
}

// Returns null and leaves the record unchanged when no target could be had. Quality level 0 takes
// a dedicated target and other levels a region of the atlas, whose offset and scale become the
// view's rectangle.
RenderView* CreateShadowMapView(ShadowFrameData& data, ShadowMapRecord& record, RenderScene& scene,
                                K3RenderTargetUsage& usage, int32_t size, const char* name, bool bCascade,
                                float depthBoundsMin, float depthBoundsMax) {
    const ShadowRegion rect =
        data.mQualityLevel == 0
            ? AllocateDedicatedShadowMap(usage, size, size, eRenderTargetUsage_ShadowMap24, name)
            : AllocateShadowRegion(data.mAtlas, usage, size, size, eRenderTargetUsage_ShadowMap24);
    if (rect.mTarget < 0)
        return nullptr;
    RenderViewDesc desc;
    desc.mpCameraState = &record.mLightCamera;
    desc.mRect.mWidth = rect.mScale[0];
    desc.mRect.mHeight = rect.mScale[1];
    desc.mRect.mX = rect.mOffset[0];
    desc.mRect.mY = rect.mOffset[1];
    desc.mRect.mMinDepth = 0.0f;
    desc.mRect.mMaxDepth = 1.0f;
    // Goes with the size - 2 in SnappedBounds and MakeShadowTextureAdjust: the three have to
    // change together.
    desc.mInset = 1;
    desc.mViewKind = 1;
    // An object's own map is fitted around its casters: only cascades cull.
    desc.mbAllowCulling = bCascade;
    desc.mbEnabled = true;
    RenderView* const view = scene.CreateView(desc);
    view->SetName("ShadowMap %s", name);
    RenderPassDesc pass;
    pass.mPassType = ePassType_ShadowCasters;
    pass.mPassClass = 2;
    pass.mTargets.mDepthId = rect.mTarget;
    pass.mDepthBoundsMin = depthBoundsMin;
    pass.mDepthBoundsMax = depthBoundsMax;
    view->AddPass(view->CreatePass(pass, usage), usage);

    record.mpMapView = view;
    record.mShadowTarget = rect.mTarget;
    record.mMapOffset[0] = rect.mOffset[0];
    record.mMapOffset[1] = rect.mOffset[1];
    record.mMapScale[0] = rect.mScale[0];
    record.mMapScale[1] = rect.mScale[1];
    return view;
}

namespace {

float ProjectSceneDepth(const void* context, float depth) {
    return static_cast<const RenderCameraState*>(context)->ProjectDepth(depth);
}

} // namespace

// The cell count has to be what CountShadowGridCells gives for the same cells and planes: ten
// cells reserve 40 vertices, and the writer fills four for each cell it keeps. The grid's jobs
// must have finished, as its cells are read here. A grid of other dimensions is refused, because
// the writer indexes cells by the constants.
bool BuildShadowGridQuads(int32_t cellCount, RenderFrameContext& context, const ShadowGridResult& grid,
                          const RenderCameraState& sceneCamera, float nearPlane, float farPlane,
                          DynamicDrawResult& result) {
    if (cellCount <= 0 || grid.GetColumns() != kShadowGridColumns || grid.GetRows() != kShadowGridRows)
        return false;
    if (!DynamicDrawData::AcquireForPreset(context.GetDynamicDrawList(), context, result,
                                           eVertexPreset_PositionTexCoord2, uint32_t(cellCount) * 4,
                                           eDynamicIndex_SharedQuadList))
        return false;
    WriteShadowGridQuads(static_cast<ShadowGridVertex*>(result.mpVertices), grid.GetCells(), nearPlane, farPlane,
                         ProjectSceneDepth, &sceneCamera);
    return true;
}
