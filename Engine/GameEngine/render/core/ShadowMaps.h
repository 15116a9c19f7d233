#pragma once

// Shadow-map set-up of a frame: which lights cast, their light cameras (one
// per receiver, or one per cascade over the depth slices of the scene
// camera), the map views and targets, the shadow texture matrices and the
// application render state, and the shadow grid jobs, which start together
// behind one gate. The records live in the frame's heap and are applied by
// the deferred lights. Main thread, except the job bodies.

#include "GameEngine/core/Job.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/render/core/K3RenderStateBlock.h"
#include "GameEngine/render/core/RenderCameraState.h"
#include "GameEngine/render/core/ShadowAtlas.h"

#include <cstdint>

class JobCounter;
class JobGate;
class K3Texture;
class RenderFrameContext;
struct DynamicDrawResult;
class LightInstance;
class LinearHeap;
class K3RenderTargetUsage;
class ShadowGrid;
class ShadowGridFrustum;
class ShadowGridResult;
struct RenderFrame;
struct RenderPass;
struct RenderScene;
struct RenderView;

constexpr int32_t kMaxShadowCascades = 10;

// Cascade counts are stored clamped: 1 to 10.
int32_t ClampShadowCascadeCount(int32_t requested);

// Depth slices of a cascaded light between the camera's near plane and
// far: slice i covers mStart[i] to mEnd[i]; each slice but the last reaches
// a little past the next one's start so that the seams overlap.
struct ShadowCascadeSlices {
    int32_t mCount = 0;
    float mStart[kMaxShadowCascades] = {};
    float mEnd[kMaxShadowCascades] = {};
};
ShadowCascadeSlices ComputeShadowCascadeSlices(float nearPlane, float farPlane, int32_t requestedCount);

// The orthographic volume of a light camera: x-y bounds (left = min x,
// right = max x, bottom = min y, top = max y) and the near and far planes.
struct ShadowLightBounds {
    Vector3 mMin;
    Vector3 mMax;
    float mNear = 0.0f;
    float mFar = 0.0f;
};

// One map per receiver: the light-space corners of its box, snapped to the
// texels of a map with a one-texel border. Without depth-compare shadows a
// range shorter than 5 is pushed out so the stored depths keep precision.
ShadowLightBounds FitObjectShadow(const Vector3 boxCorners[8], int32_t mapSize, bool bDepthCompare);

// One map per cascade: the light-space corners of the camera frustum's
// slice, snapped, with the depth range of the receivers' box within it.
// False when none of the box lies in the slice.
bool FitCascadeShadow(ShadowLightBounds& bounds, const Vector3 sliceCorners[8], const Vector3 boxCorners[8],
                      int32_t mapSize);

// The light's depth bias over the light camera's depth span, never
// negative (0 for an empty span).
float ComputeShadowDepthBias(float lightBias, float nearPlane, float farPlane);
// Light clip space to map texture space (y down, depth biased; reversed
// depth flips z), then shrunk to the map inside its one-texel border.
Matrix4 MakeShadowTextureAdjust(float depthBias, int32_t mapSize, bool bReversedDepth);

// The shadow grid: 20 x 10 screen cells, each with the part of the cell a
// light's shadows cover (x0, y0, x1, y1 in cell units; empty while x0 > x1)
// and the nearest and farthest depth of that cover.
constexpr int32_t kShadowGridColumns = 20;
constexpr int32_t kShadowGridRows = 10;
struct ShadowGridCell {
    float mRect[4];
    float mNearest;
    float mFarthest;
};
// Cells whose range [nearest, farthest] overlaps [near, far].
int32_t CountShadowGridCells(const ShadowGridCell* cells, int32_t count, float nearPlane, float farPlane);

// One corner of a grid quad: clip-space position and texture coordinates.
struct ShadowGridVertex {
    float x, y, z, u, v;
};
using ShadowDepthProjection = float (*)(const void* context, float depth);
// Writes one quad (4 vertices) per grid cell taking part in the slice, row
// by row from row 0, at the device depth of the nearer of the cell's
// nearest receiver and the slice's near plane. The cells are the full grid,
// row by row. Returns the quads written.
int32_t WriteShadowGridQuads(ShadowGridVertex* out, const ShadowGridCell* cells, float nearPlane, float farPlane,
                             ShadowDepthProjection projectDepth, const void* context);

// Applying a map draws only where stencil bit 7 was marked, with culling
// off and the depth test on: the block becomes that state.
void SetShadowApplyRenderState(K3RenderStateBlock& block);

// A projected-colour light blends its texture by its alpha mode: the
// mode's blend fields and colour mask go into the block; returns the
// colour outside the texture (1 for the multiplying modes, else 0) and
// the blend class of the sort key.
struct ProjectedColorBlend {
    float mGutter;
    int32_t mBlendClass;
};
ProjectedColorBlend ApplyProjectedColorBlend(K3RenderStateBlock& block, int32_t mode);

// Submits one shadow grid job depending on the gate, counted in the
// frame's counter; the job releases the count when it is done.
JobHandleBase SubmitShadowGridJob(const JobGate& gate, JobCounter& counter, void (*function)(void*, JobWorker*),
                                  void* data);

// The end of the frame's shadow set-up: with records the gate opens so the
// jobs start together; without, the gate is released unopened and the jobs
// still run to completion and release their counts, so the frame waits for
// them before its heap is rewound. Returns whether records were made.
bool FinishShadowJobs(JobGate& gate, bool bRecords);

// ---- The frame's shadow records ----

// Shadow effects: directional maps (the high-quality one with render
// feature "shadowshq"), projected textures that shadow and that colour.
enum ShadowEffectType : int32_t {
    eShadowEffect_Directional = 47,
    eShadowEffect_DirectionalHigh = 48,
    eShadowEffect_ProjectedTexture = 49,
    eShadowEffect_ProjectedColor = 50,
};

constexpr int32_t kShadowMapSizeHigh = 1024;
constexpr int32_t kShadowMapSizeLow = 512;
constexpr float kProjectedLightNear = 1.0f;
constexpr float kProjectedLightFar = 300.0f;

// A light as the renderer reads it for one frame; the scene gathers it.
struct ShadowLight {
    const LightInstance* mpLight = nullptr;   // compared only: a light gets one frame copy for its records
    Symbol mName;
    const char* mpName = "";
    int32_t mType = 0;                         // LightType
    bool mbTurnedOn = false;
    Vector3 mDirection;
    Vector3 mPosition;
    Quaternion mRotation;
    float mShadowMaxDistance = 0.0f;
    int32_t mShadowCascades = 1;
    float mShadowBias = 0.0f;
    float mSpotAngle = 0.0f;                   // degrees
    K3Texture* mpSpotTexture = nullptr;        // null unless loaded
    int32_t mSpotAlphaMode = 0;
    int32_t mRenderLayer = 0;
    float mColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float mIntensity = 1.0f;
    // The spot texture's 2-D transform: 2 x 2 matrix and offset.
    float mSpotTextureMatrix[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    float mSpotTextureOffset[2] = {0.0f, 0.0f};
    uint64_t mGroupMask = 0;                   // bit i: the scene's light group i holds the light
};

// A world box of a shadow receiver or caster, corners by their bits
// (x = 1, y = 2, z = 4), and the lights it takes part in for.
struct ShadowBox {
    Vector3 mCorners[8];
    Vector3 mMin;
    Vector3 mMax;
    // Bit i: the input's light i; lights after the 64th take every box.
    uint64_t mLightMask = ~uint64_t(0);

    bool CountsFor(int32_t lightIndex) const { return lightIndex >= 64 || (mLightMask >> lightIndex) & 1; }

    static ShadowBox FromMinMax(const Vector3& boxMin, const Vector3& boxMax);
    Vector3 Center() const { return (mMin + mMax) * 0.5f; }
};

// What a frame's shadows are built from, gathered by the scene renderer.
struct ShadowSceneInput {
    const RenderCameraState* mpCamera = nullptr;   // null: no shadows
    const ShadowLight* mpLights = nullptr;         // in the scene's light order
    int32_t mLightCount = 0;
    const ShadowBox* mpReceivers = nullptr;
    int32_t mReceiverCount = 0;
    const ShadowBox* mpCasters = nullptr;
    int32_t mCasterCount = 0;
    int32_t mQualityLevel = 0;
    bool mbShadowsHQ = false;       // render feature "shadowshq"
    bool mbDepthCompare = false;    // device capability 0
    bool mbDepthBounds = false;     // device capability 4
    bool mbReversedDepth = false;
    // Read by the deferred lights.
    bool mbShadowLinearDepth = false;   // render feature "shadowlineardepth"
    bool mbBrush = false;               // the scene's brush effect
    bool mbSharpShadows = false;        // the scene's "FX Sharp Shadows Enabled"
    int32_t mLightGroupCount = 0;
    int32_t mStencilGroupBits = 0;
};

// One shadow map, or one projected light, applied by the deferred lights.
// Frame heap, 16-byte aligned.
struct alignas(16) ShadowMapRecord {
    ShadowMapRecord* mpPrev = nullptr;
    ShadowMapRecord* mpNext = nullptr;
    int32_t mEffect = eShadowEffect_Directional;
    RenderView* mpMapView = nullptr;              // none for projected lights
    RenderPass* mpApplyPass = nullptr;
    int32_t mShadowTarget = -1;
    K3RenderStateBlock mRenderState = K3RenderStateBlock::kDefault;
    uint64_t mSortKey = 1;
    K3Texture* mpProjectedTexture = nullptr;
    Matrix4 mShadowMatrix;
    Vector3 mLightDirection;
    int32_t mMapSize = 0;
    float mMaxDistanceDepth = -1.0f;               // cascades: the light's maximum distance as device depth
    float mGutter = 0.0f;
    const ShadowLight* mpLight = nullptr;          // the frame's copy
    ShadowGridResult* mpGrid = nullptr;
    float mDepthNear = 0.0f;
    float mDepthFar = 0.0f;
    bool mbCascadeStencil = false;
    float mMapOffset[2] = {0.0f, 0.0f};            // the map's rectangle in its target
    float mMapScale[2] = {1.0f, 1.0f};
    // The receivers (indices into the input's receivers) that hold the map.
    int32_t mFirstReceiver = 0;
    int32_t mReceiverCount = 0;
    RenderCameraState mLightCamera;
};

enum ShadowListIndex : int32_t {
    eShadowList_Occlusion = 0,   // directional, point, projected-texture and cascaded shadows
    eShadowList_Color = 1,       // projected-colour lights
    eShadowList_Count = 2,
};

struct ShadowRecordList {
    int32_t mCount = 0;
    ShadowMapRecord* mpFirst = nullptr;
    ShadowMapRecord* mpLast = nullptr;

    void Append(ShadowMapRecord* record);
};

// The shadows of one frame, owned by the scene renderer; the records, the
// grid's frustum, receiver grid and results live in the frame's heap. The job
// counter is the frame's: the scene renderer waits on it before the heap is
// rewound whether or not records were made.
struct ShadowFrameData {
    RenderFrame* mpFrame = nullptr;
    JobCounter* mpCounter = nullptr;
    RenderView* mpRecordingView = nullptr;
    RenderPass* mpOcclusionClearPass = nullptr;
    ShadowGridFrustum* mpGridFrustum = nullptr;
    ShadowGrid* mpReceiverGrid = nullptr;
    // The input's casters, copied for the grid jobs.
    const ShadowBox* mpCasters = nullptr;
    int32_t mCasterCount = 0;
    ShadowRecordList mLists[eShadowList_Count];
    ShadowAtlas mAtlas;
    RenderCameraState mSceneCamera;
    // The input's settings; its camera is mSceneCamera, its lists are
    // valid while the frame is built.
    ShadowSceneInput mInput;
    int32_t mQualityLevel = 0;

    void Init(RenderFrame& frame, JobCounter& counter);
};

// Builds the frame's shadow records for a view of a scene with lights: one
// map per receiver for directional and point shadows, one per cascade for
// scene shadows, a record per projected light. The grid jobs start together
// when records were made; true then.
bool PrepareShadows(RenderView& view, K3RenderTargetUsage& usage, ShadowFrameData& data,
                    const ShadowSceneInput& input);

// The map-space matrix of a light camera (depth biased by the light) and
// the record's light direction, the camera's forward axis.
void ComputeShadowTextureMatrix(int32_t size, ShadowMapRecord& record, const ShadowLight& light,
                                const RenderCameraState& lightCamera, bool bReversedDepth);

// The map's target (its own at quality level 0, else a region of the
// frame's atlas) and the view that draws the casters into it, not yet in any
// list; depth bounds 0 and 0 for object maps.
RenderView* CreateShadowMapView(ShadowFrameData& data, ShadowMapRecord& record, RenderScene& scene,
                                K3RenderTargetUsage& usage, int32_t size, const char* name, bool bCascade,
                                float depthBoundsMin, float depthBoundsMax);

// The grid quads of the slice in the frame's dynamic draw data, as preset 9
// vertices over the shared quad list; false when the count is 0 or no data
// can be had.
bool BuildShadowGridQuads(int32_t cellCount, RenderFrameContext& context, const ShadowGridResult& grid,
                          const RenderCameraState& sceneCamera, float nearPlane, float farPlane,
                          DynamicDrawResult& result);
