#pragma once

// The deferred application of a frame's shadow records: the passes that
// hold the application draws, the draws themselves over the grid quads of
// each record's depth slice (or the full screen), and the stencil marking
// that limits a light to the pixels of its light groups. At quality level 0
// occlusion goes to the occlusion target, which a "Clear occlusion" pass
// clears when nothing else does; below it lights draw on the scene colour.
// Projected-colour lights draw in the scene's alpha pass. Main thread.

#include "GameEngine/render/core/K3RenderStateBlock.h"
#include "GameEngine/render/core/ShadowMaps.h"

#include <cstdint>

class K3RenderTargetUsage;
struct RenderPass;
struct RenderView;

// The passes of one list's records on the recording view, each record's
// map view placed ahead of them: as a sub-view just before its pass at
// quality level 0, else at the head of the frame's views.
void CreateDeferredLightPasses(K3RenderTargetUsage& usage, ShadowFrameData& data, int32_t list, bool bHighQuality);
// Every application draw, once the view is complete; waits for the grid
// jobs first.
void ApplyDeferredLights(K3RenderTargetUsage& usage, ShadowFrameData& data, bool bHighQuality);
// The stencil marking draws of one light on the pass (full-screen quads of
// "FX_Null"), sharing one post-effect block (far plane, the pass's size,
// the depth limit). They take the sort key just below the application
// draw's, so that in a pass shared by several lights each light's marks
// come right before its own draws. Returns the draws made.
int32_t MarkLightStencil(const RenderCameraState& sceneCamera, RenderPass& applyPass, const ShadowSceneInput& scene,
                         const ShadowLight& light, float depthLimit, uint64_t applySortKey);

// ---- Stencil marking of a light's pixels ----
//
// Bits 0 to 5 of the scene's stencil hold light-group membership: the first
// k groups (k = min(group count, the scene's stencil group bits)) one bit
// each; a mesh in a later group stores that group's number counted from 1 in
// bits k and up. Bit 7 says the light being applied reaches the pixel: the
// marking draws set it, the application draw tests it.

constexpr uint32_t kLightStencilBit = 0x80;
constexpr uint32_t kLightGroupStencilBits = 0x3F;
constexpr int32_t kMaxLightStencilGroupBits = 6;
// One draw for the bit groups and at most one per encodable later group.
constexpr int32_t kMaxLightStencilMarks = 1 + static_cast<int32_t>(kLightGroupStencilBits);

// The full-screen marking draws of one light, in draw order.
struct LightStencilMarks {
    int32_t mCount = 0;
    K3RenderStateBlock mStates[kMaxLightStencilMarks];
};

// The stencil bits a mesh lit by the scene's index-th light group writes: its
// own bit among the first stencilGroupBits groups, else its number above
// them; 0 for a group whose number does not fit (it can hold no mark).
int32_t GetLightGroupStencilValue(int32_t index, int32_t stencilGroupBits);

// lightInGroup[i]: whether the scene's i-th light group holds the light.
// depthLimit above 0 draws the quads at that device depth with a
// greater-or-equal depth test, so only nearer pixels are marked; otherwise
// the depth test is off. A later group whose number does not fit in bits k
// to 5 can hold no mesh's mark and gets no draw.
LightStencilMarks PlanLightStencilMarks(const bool* lightInGroup, int32_t groupCount, int32_t stencilGroupBits,
                                        float depthLimit);

// The state of the draw that clears bit 7 where a cascade was applied, so
// later cascades leave those pixels alone: the record's stencil test,
// colour off, less-or-equal depth test, bit 7 zeroed where it passes.
K3RenderStateBlock MakeClearCascadeStencilState(const K3RenderStateBlock& recordState);

// ---- Application draws ----

constexpr uint32_t kDynamicFeature_OutputDepth = 0x1000;
constexpr uint32_t kDynamicFeature_SharpShadows = 0x2000;
constexpr uint32_t kDynamicFeature_LinearDepthFetch = 0x8000;

struct DeferredLightFrameOptions {
    bool mbHardwareShadowCompare = false;   // device capability 0
    bool mbShadowLinearDepth = false;       // render feature "shadowlineardepth"
    bool mbHighQuality = false;             // quality level 0: occlusion target
    bool mbSharpShadows = false;            // the scene's "FX Sharp Shadows Enabled"
};

// The dynamic features every application program of the frame asks for.
uint32_t GetDeferredLightFeatures(const DeferredLightFrameOptions& options);
// Below high quality the light draws straight onto the scene colour at half
// intensity, except projected-texture spot lights (types 5 and 6).
float GetDeferredLightIntensity(float intensity, int32_t lightType, bool bHighQuality);

// Primitives of an application draw: a triangle list of two per grid cell,
// or the two-triangle strip of the full-screen quad when gridCells is 0.
struct DeferredLightPrimitives {
    uint16_t mPrimitiveType;
    uint32_t mPrimitiveCount;
    uint32_t mMaxVertexIndex;
};
DeferredLightPrimitives GetDeferredLightPrimitives(uint32_t gridCells);
