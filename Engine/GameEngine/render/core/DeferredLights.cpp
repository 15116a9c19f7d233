/*
 * Applies shadowed and projected lights to the scene and marks in the stencil which pixels each
 * light may touch. CreateDeferredLightPasses comes first, list by list, and stores a pass in each
 * record. ApplyDeferredLights later walks the same lists, drops records with nothing to apply and
 * adds a draw over the grid quads or the full screen for the others. Stencil marking draws,
 * planned from the light's groups, go in front of a light's first draw, and a cascade can be
 * followed by a draw that clears the mark. ShadowFrameData and its records carry the passes from
 * one step to the other.
 */
#include "GameEngine/render/core/DeferredLights.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/core/BuiltInRenderResources.h"
#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/FrameJobs.h"
#include "GameEngine/render/core/ImmediateDraw.h"
#include "GameEngine/render/core/K3EffectParameterGroup.h"
#include "GameEngine/render/core/LightType.h"
#include "GameEngine/render/core/PostParameterBuffer.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/ShadowGrid.h"
#include "GameEngine/render/core/ShadowParameterBuffer.h"

#include <algorithm>

namespace {

// Only high quality sends the occlusion list to a target of its own; otherwise light goes straight
// into the HDR back buffer. The colour list does not create passes from this description, as its
// records use the view's alpha pass.
RenderPassDesc MakeLightPassDesc(const ShadowFrameData& data, int32_t list, bool bHighQuality) {
    RenderPassDesc desc;
    const bool bUnnamedByte = !bHighQuality && !data.mInput.mbShadowLinearDepth;
    if (list == eShadowList_Occlusion && bHighQuality) {
        desc.mTargets.mColor[0].mId = eRenderTargetID_Occlusion;
        desc.mTargets.mDepthId = eRenderTargetID_DepthBuffer;
        // Lets the first light pass that draws clear the target, which is why ApplyDeferredLights
        // can then switch off the separate clear pass.
        desc.mbClearOnChange = true;
        return desc;
    }
    desc.mTargets.mColor[0].mId = eRenderTargetID_BackBufferHDR;
    desc.mTargets.mDepthId = eRenderTargetID_DepthBuffer;
    // Brush input adds GBuffer1 as a second colour target, for the occlusion list only.
    if (list == eShadowList_Occlusion && data.mInput.mbBrush)
        desc.mTargets.mColor[1].mId = eRenderTargetID_GBuffer1;
    desc.mbClearOnChange = false;
    // Holds only for passes that end up without a draw: ApplyDeferredLights sets the flag anew on
    // each pass it draws into.
    desc.mbByte = bUnnamedByte;
    return desc;
}

} // namespace

void CreateDeferredLightPasses(K3RenderTargetUsage& usage, ShadowFrameData& data, int32_t list, bool bHighQuality) {
    RenderView* const view = data.mpRecordingView;
    if (!view || list < 0 || list >= eShadowList_Count)
        return;
    const RenderPassDesc desc = MakeLightPassDesc(data, list, bHighQuality);
    // Made once per frame data and before the light passes of this list, so a clear is ready even
    // if no light draws afterwards.
    if (list == eShadowList_Occlusion && bHighQuality && !data.mpOcclusionClearPass) {
        RenderPassDesc clear = desc;
        clear.mbClearColor = true;
        data.mpOcclusionClearPass = view->CreateAndAddPass(clear, usage);
        data.mpOcclusionClearPass->SetName("Clear occlusion");
    }
    for (ShadowMapRecord* record = data.mLists[list].mpFirst; record; record = record->mpNext) {
        // Records without a map view, such as those with just a projected texture, still get a
        // pass below.
        if (RenderView* const map = record->mpMapView) {
            if (bHighQuality)
                view->AddSubView(false, map);
            else
                data.mpFrame->mViews.PushFront(map);
        }
        if (list == eShadowList_Color) {
            // Colour records share one existing pass instead of getting their own. If the view has
            // none, the pointer stays null and ApplyDeferredLights skips the record.
            record->mpApplyPass = view->GetPass(ePassType_MainAlpha);
        } else {
            record->mpApplyPass = view->CreateAndAddPass(desc, usage);
            record->mpApplyPass->SetName("Apply Deferred Light %s", record->mpLight->mName.AsCrcText());
        }
    }
}

namespace {

constexpr int32_t kEffectType_Null = 34;   // "FX_Null"
constexpr int32_t kShadowBufferParameter = 8;
constexpr int32_t kPostBufferParameter = 11;
constexpr int32_t kShadowMapParameter = 19;
constexpr int32_t kProjectedMapParameter = 20;
constexpr int32_t kDepthBufferMapParameter = 26;
constexpr int32_t kLinearDepthMapParameter = 27;
constexpr int32_t kGBuffer0MapParameter = 29;
constexpr int32_t kGBuffer1MapParameter = 30;

// A group in the frame heap whose constant buffer sits in the group's own
// block; the block, or null.
float* AddBlockGroup(K3EffectParameterGroupList& list, LinearHeap& heap, EffectParameterSet set, int32_t buffer,
                     uint32_t floats, K3EffectParameterGroup** groupOut) {
    // The set is a by-value copy, so adding the buffer here does not change the caller's set.
    set.Add(buffer);
    K3EffectParameterGroup* const group = RenderInst::AddParameterGroup(list, heap, set);
    if (!group)
        return nullptr;
    *groupOut = group;
    return static_cast<float*>(group->GetParameterData(nullptr, buffer, floats * sizeof(float)));
}

// The targets every application draw reads, and the random lookup.
K3EffectParameterGroup* MakeLightBindings(LinearHeap& heap, uint32_t frame) {
    EffectParameterSet set;
    for (const int32_t id : {kDepthBufferMapParameter, kLinearDepthMapParameter, kGBuffer0MapParameter,
                             kGBuffer1MapParameter, kRandomLookupParameter})
        set.Add(id);
    K3EffectParameterGroupList list;
    K3EffectParameterGroup* const group = list.AddNewGroup(heap, set);
    if (!group)
        return nullptr;
    // Targets are bound by their id and the lookup by object, so these ids must belong to targets
    // that are in use this frame.
    group->SetValue(kDepthBufferMapParameter, uint32_t(eRenderTargetID_DepthBuffer));
    group->SetValue(kLinearDepthMapParameter, uint32_t(eRenderTargetID_LinearDepth));
    group->SetValue(kGBuffer0MapParameter, uint32_t(eRenderTargetID_GBuffer0));
    group->SetValue(kGBuffer1MapParameter, uint32_t(eRenderTargetID_GBuffer1));
    group->SetObject(kRandomLookupParameter, GetBuiltInLookupTexture(eBuiltInLookup_Random, frame));
    return group;
}

// Whether the record has anything to apply: a map whose casters drew, or a
// projected texture.
bool HasShadowContent(const ShadowMapRecord& record) {
    // A projected texture is enough by itself, as it gives the light a pattern even with no caster
    // in the map.
    if (record.mpProjectedTexture)
        return true;
    const RenderPass* const casters = record.mpMapView ? record.mpMapView->GetPass(ePassType_ShadowCasters) : nullptr;
    // Counts recorded draws, so the answer is right only after the casters have been recorded.
    return casters && casters->mDraws.GetCount() > 0;
}

// Called when no application draw will read the map, so that its view is not rendered for nothing.
void DisableMap(ShadowMapRecord& record) {
    if (record.mpMapView)
        record.mpMapView->mDesc.mbEnabled = false;
}

// BufferShadow and the map and texture bindings of one record, in front of
// the frame-wide bindings.
bool BuildRecordGroups(K3EffectParameterGroupList& groups, const ShadowFrameData& data, const ShadowMapRecord& record,
                       K3EffectParameterGroup* lightBindings, RenderPass& pass, bool bHighQuality) {
    LinearHeap& heap = *pass.mpHeap;
    // The set fixes which parameters the group has room for. The same two tests are repeated below
    // when the values are set, and each pair must stay in step.
    EffectParameterSet set;
    // A negative target means the record has no shadow map.
    if (record.mShadowTarget >= 0)
        set.Add(kShadowMapParameter);
    if (record.mpProjectedTexture)
        set.Add(kProjectedMapParameter);
    K3EffectParameterGroup* group = nullptr;
    float* const block = AddBlockGroup(groups, heap, set, kShadowBufferParameter, kShadowBlockFloats, &group);
    if (!block)
        return false;
    const ShadowLight& light = *record.mpLight;
    ShadowParameterInputs inputs;
    // The shadow matrices are paired with the scene camera's view, the camera whose depth the
    // light passes read.
    inputs.mSceneView = data.mSceneCamera.mView;
    inputs.mShadowMatrix = record.mShadowMatrix;
    inputs.mLightDirection = record.mLightDirection;
    std::copy_n(record.mMapOffset, 2, inputs.mMapOffset);
    std::copy_n(record.mMapScale, 2, inputs.mMapScale);
    std::copy_n(light.mColor, 4, inputs.mLightColor);
    inputs.mLightIntensity = GetDeferredLightIntensity(light.mIntensity, light.mType, bHighQuality);
    inputs.mGutter = record.mGutter;
    // Other light types leave the texture matrix and offset at the defaults of the inputs.
    if (light.mType == eLightType_GoboShadows || light.mType == eLightType_GoboColor) {
        std::copy_n(light.mSpotTextureMatrix, 4, inputs.mTextureMatrix);
        std::copy_n(light.mSpotTextureOffset, 2, inputs.mTextureOffset);
    }
    FillShadowParameterBuffer(block, inputs);
    if (record.mShadowTarget >= 0)
        group->SetValue(kShadowMapParameter, uint32_t(record.mShadowTarget));
    if (record.mpProjectedTexture) {
        group->SetObject(kProjectedMapParameter, record.mpProjectedTexture);
        // Queued on the pass that samples the texture, so the upload is tied to its use.
        QueueDrawTextureUpload(pass, record.mpProjectedTexture);
    }
    // The shared group is optional: if it could not be made, the record goes on with its own group
    // alone.
    if (lightBindings)
        groups.AddGroup(heap, lightBindings);
    return true;
}

// The application draw over the grid quads, or over the full screen.
RenderInst* AddApplyDraw(RenderPass& pass, const ShadowFrameData& data, const ShadowMapRecord& record,
                         int32_t cells, const K3EffectParameterGroupList& groups, K3EffectProgram* program) {
    const DeferredLightPrimitives primitives = GetDeferredLightPrimitives(uint32_t(cells));
    // Zero cells means the record has no grid, because ApplyDeferredLights has already dropped
    // records whose grid is empty in their depth range. That is also why the grid can be
    // dereferenced further down.
    if (cells == 0)
        return AddFullScreenQuadDraw(pass, program, groups, record.mRenderState, uint16_t(primitives.mMaxVertexIndex));
    RenderFrameContext* const context = GetPassFrameContext(pass);
    DynamicDrawResult quads;
    // The quads are built before a draw is added, so a failure here leaves no empty draw in the
    // pass.
    if (!context || !BuildShadowGridQuads(cells, *context, *record.mpGrid, data.mSceneCamera, record.mDepthNear,
                                          record.mDepthFar, quads))
        return nullptr;
    RenderInst* const draw = pass.AddRenderInst();
    if (!draw)
        return nullptr;
    draw->mpVertexState = quads.mpVertexState;
    draw->SetPrimitives(primitives.mPrimitiveType, 0, uint16_t(primitives.mPrimitiveCount), 1);
    draw->SetVertexRange(0, uint16_t(primitives.mMaxVertexIndex));
    // The groups are added to the draw's own list, so the caller's local list can go away
    // afterwards.
    RenderInst::AddParameterGroupList(draw->mParameterGroups, *pass.mpHeap, groups);
    draw->mRenderState = record.mRenderState;
    draw->mpProgram = program;
    return draw;
}

} // namespace

void ApplyDeferredLights(K3RenderTargetUsage& usage, ShadowFrameData& data, bool bHighQuality) {
    // The grid results are complete once every counted job is done.
    if (data.mpCounter)
        data.mpCounter->Wait();
    RenderView* const view = data.mpRecordingView;
    if (!view || !data.mpFrame)
        return;
    LinearHeap& heap = *data.mpFrame->mpHeap;
    // One group is shared by the draws of all records and must live as long as the frame, hence
    // the frame heap.
    K3EffectParameterGroup* const lightBindings = MakeLightBindings(heap, uint32_t(view->mFrameNumber));
    DeferredLightFrameOptions options;
    options.mbHardwareShadowCompare = data.mInput.mbDepthCompare;
    options.mbShadowLinearDepth = data.mInput.mbShadowLinearDepth;
    options.mbHighQuality = bHighQuality;
    options.mbSharpShadows = data.mInput.mbSharpShadows;
    // Depends on frame options alone, so one value serves every record.
    const uint32_t features = GetDeferredLightFeatures(options);

    // Remembers only the light marked last. Records of one light that follow each other share its
    // marking, while a light met again after another is marked again, since the mark bit is common
    // to all lights.
    const ShadowLight* markedLight = nullptr;
    bool bFirstDraw = true;
    bool bOcclusionDraws = false;
    for (int32_t list = 0; list < eShadowList_Count; ++list) {
        for (ShadowMapRecord* record = data.mLists[list].mpFirst; record; record = record->mpNext) {
            if (!record->mpApplyPass || !HasShadowContent(*record)) {
                DisableMap(*record);
                continue;
            }
            int32_t cells = 0;
            // Without a grid the count stays 0, which selects the full-screen quad. With a grid, 0
            // means no cell lies in the record's depth range, so the record and its map are
            // dropped.
            if (record->mpGrid) {
                cells = record->mpGrid->CountCellsInDepthRange(record->mDepthNear, record->mDepthFar);
                if (cells == 0) {
                    DisableMap(*record);
                    continue;
                }
            }
            RenderPass& pass = *record->mpApplyPass;
            const ShadowLight& light = *record->mpLight;
            K3EffectParameterGroupList groups;
            if (!BuildRecordGroups(groups, data, *record, lightBindings, pass, bHighQuality))
                continue;
            RenderInst* const draw = AddApplyDraw(pass, data, *record, cells, groups,
                                                  SelectDrawEffect(pass, record->mEffect, 0, features));
            if (!draw)
                continue;
            // The marking goes with the first draw of each light.
            if (&light != markedLight) {
                MarkLightStencil(data.mSceneCamera, pass, data.mInput, light, record->mMaxDistanceDepth,
                                 record->mSortKey);
                markedLight = &light;
            }
            pass.ReleaseAfter(usage, eRenderTargetID_LinearDepth);
            pass.ReleaseAfter(usage, eRenderTargetID_GBuffer0);
            if (record->mShadowTarget >= 0)
                pass.ReleaseAfter(usage, record->mShadowTarget);
            draw->mpLabel = FormatDrawLabel(pass, "Apply Deferred Light \"%s\"", light.mName.AsCrcText());
            draw->mSortKey = record->mSortKey;
            pass.mDesc.mbByte = bFirstDraw && !bHighQuality;
            bFirstDraw = false;
            bOcclusionDraws |= list == eShadowList_Occlusion;

            // The copy covers the same area as the light's draw, with an effect that only has to
            // touch the stencil. Keys keep the order: for a record key of 10 the marking gets 9,
            // the light 10 and this clear 11, so the keys of different lights need gaps between
            // them.
            if (record->mbCascadeStencil) {
                RenderInst* const clear = pass.AddRenderInstCopy(*draw);
                if (clear) {
                    clear->mpLabel = "Clear Cascade Stencil";
                    clear->mSortKey = record->mSortKey + 1;
                    clear->mpProgram = SelectDrawEffect(pass, kEffectType_Null, 0, 0);
                    clear->mRenderState = MakeClearCascadeStencilState(record->mRenderState);
                }
            }
        }
    }
    // The first light pass that draws clears the occlusion target itself.
    if (bHighQuality && data.mpOcclusionClearPass)
        data.mpOcclusionClearPass->mDesc.mbEnabled = !bOcclusionDraws;
}

// Plans the marking states for the light's groups and adds one full-screen draw for each to the
// pass that applies the light. Returns the number of draws added, which is 0 when the light is in
// none of the groups.
int32_t MarkLightStencil(const RenderCameraState& sceneCamera, RenderPass& applyPass, const ShadowSceneInput& scene,
                         const ShadowLight& light, float depthLimit, uint64_t applySortKey) {
    constexpr int32_t kMaskGroups = 64;
    bool inGroup[kMaskGroups] = {};
    // Groups beyond the 64 that the array holds are ignored, and a negative count becomes zero.
    const int32_t groupCount = std::clamp(scene.mLightGroupCount, 0, kMaskGroups);
    // Bit i of the mask is group i: mask 5 with three groups gives true, false, true.
    for (int32_t i = 0; i < groupCount; ++i)
        inGroup[i] = (light.mGroupMask >> i) & 1u;
    const LightStencilMarks marks = PlanLightStencilMarks(inGroup, groupCount, scene.mStencilGroupBits, depthLimit);
    if (marks.mCount == 0)
        return 0;
    K3EffectParameterGroupList groups;
    K3EffectParameterGroup* group = nullptr;
    float* const block =
        AddBlockGroup(groups, *applyPass.mpHeap, EffectParameterSet(), kPostBufferParameter, kPostBlockFloats, &group);
    if (!block)
        return 0;
    // The quad gets the same depth limit as the states, because their depth test compares the quad
    // with the scene.
    FillPostParameterBuffer(block, MakeQuadPostEffectInputs(sceneCamera.mFarClip, applyPass.mTargetWidth,
                                                            applyPass.mTargetHeight, depthLimit));
    K3EffectProgram* const program = SelectDrawEffect(applyPass, kEffectType_Null, 0, 0);
    const uint16_t lastVertex = uint16_t(GetDeferredLightPrimitives(0).mMaxVertexIndex);
    int32_t made = 0;
    // Draws are added in plan order: the first state clears the light bit where it fails, and the
    // later ones only add to it.
    for (int32_t i = 0; i < marks.mCount; ++i) {
        if (RenderInst* const draw = AddFullScreenQuadDraw(applyPass, program, groups, marks.mStates[i], lastVertex)) {
            draw->mpLabel = "Mark Light Stencil";
            // One below the light's key, so marking comes before the light. Key 0 stays 0, as an
            // unsigned 0 - 1 would wrap to the largest key and put the marking last.
            draw->mSortKey = applySortKey > 0 ? applySortKey - 1 : 0;
            ++made;
        }
    }
    return made;
}

namespace {

// Settings common to all marking draws: they change nothing but the light bit, and the write mask
// keeps the group bits intact for the next light.
K3RenderStateBlock MakeMarkingBaseState(float depthLimit) {
    K3RenderStateBlock state = K3RenderStateBlock::kDefault;
    state.SetValue(eRenderState_ColorWrite, 0);
    state.SetValue(eRenderState_ZWrite, 0);
    state.SetValue(eRenderState_StencilEnable, 1);
    state.SetValue(eRenderState_StencilPass, eStencilOp_Replace);
    state.SetValue(eRenderState_StencilWriteMask, kLightStencilBit);
    // With a limit, only pixels where the quad's depth is greater than or equal to the stored
    // depth can be marked. Without one, the depth test is off and the stencil alone decides.
    if (depthLimit > 0.0f) {
        state.SetValue(eRenderState_ZEnable, 1);
        state.SetValue(eRenderState_ZFunc, eRenderCompare_GreaterEqual);
    } else {
        state.SetValue(eRenderState_ZEnable, 0);
    }
    return state;
}

}  // namespace

// Groups below the bit count get a bit each and can be combined; later groups share the remaining
// bits as a number, one at a time. With two bit groups, indices 0 to 4 give 1, 2, 4, 8 and 12. A
// negative index or a number that does not fit gives 0, which stands for no group.
// PlanLightStencilMarks tests for this same layout, so change both together.
int32_t GetLightGroupStencilValue(int32_t index, int32_t stencilGroupBits) {
    const int32_t bitGroups = std::clamp(stencilGroupBits, int32_t(0), kMaxLightStencilGroupBits);
    if (index < 0)
        return 0;
    if (index < bitGroups)
        return 1 << index;
    // Numbering starts at 1, which keeps 0 free for pixels in no numbered group.
    const uint32_t number = static_cast<uint32_t>(index - bitGroups + 1);
    return number <= (kLightGroupStencilBits >> bitGroups) ? static_cast<int32_t>(number << bitGroups) : 0;
}

// Tests all bit groups in a single draw, but needs one draw per numbered group, since an equality
// test can match only one number. lightInGroup must hold groupCount entries.
LightStencilMarks PlanLightStencilMarks(const bool* lightInGroup, int32_t groupCount, int32_t stencilGroupBits,
                                        float depthLimit) {
    LightStencilMarks marks;
    const int32_t bitGroups =
        std::clamp(std::min(groupCount, stencilGroupBits), int32_t(0), kMaxLightStencilGroupBits);
    const K3RenderStateBlock base = MakeMarkingBaseState(depthLimit);

    uint32_t bitMask = 0;
    for (int32_t i = 0; i < bitGroups; ++i) {
        if (lightInGroup[i])
            bitMask |= 1u << i;
    }
    // Bit 7 becomes 1 where the pixel's mesh is in one of the light's bit
    // groups and 0 everywhere else.
    if (bitMask != 0) {
        K3RenderStateBlock& state = marks.mStates[marks.mCount++];
        // The light bit lies outside bitMask, so the masked reference is 0 and NotEqual passes
        // where a group bit is set. A light in groups 0 and 2 has mask 5: a pixel with 4 passes
        // and Replace sets the light bit, while a pixel with 2 fails and has it zeroed.
        state = base;
        state.SetValue(eRenderState_StencilFunc, eRenderCompare_NotEqual);
        state.SetValue(eRenderState_StencilRef, kLightStencilBit);
        state.SetValue(eRenderState_StencilMask, bitMask);
        state.SetValue(eRenderState_StencilFail, eStencilOp_Zero);
        state.SetValue(eRenderState_StencilZFail, eStencilOp_Zero);
    }

    // Leaves out the low bits used by bit groups, so a pixel's bit memberships do not disturb the
    // number test. With two bit groups, the low bits removed are 3.
    const uint32_t numberMask = kLightGroupStencilBits & ~((1u << bitGroups) - 1u);
    const uint32_t largestNumber = kLightGroupStencilBits >> bitGroups;
    for (int32_t j = bitGroups; j < groupCount; ++j) {
        const uint32_t number = static_cast<uint32_t>(j - bitGroups + 1);
        // Numbers only grow with j, so once one does not fit, no later one will.
        if (number > largestNumber)
            break;
        if (!lightInGroup[j])
            continue;
        // Only the light's first marking draw clears bit 7 where it fails.
        const uint32_t failOp = marks.mCount == 0 ? eStencilOp_Zero : eStencilOp_Keep;
        // The fail operation had to be chosen before mCount rises here. Zeroing in a later draw
        // would wipe the marks of an earlier one, as a pixel holding number 1 fails the test for
        // number 2.
        K3RenderStateBlock& state = marks.mStates[marks.mCount++];
        state = base;
        state.SetValue(eRenderState_StencilFunc, eRenderCompare_Equal);
        // Replace writes the reference, so it must carry the light bit along with the number; the
        // write mask lets only the light bit through.
        state.SetValue(eRenderState_StencilRef, (number << bitGroups) | kLightStencilBit);
        state.SetValue(eRenderState_StencilMask, numberMask);
        state.SetValue(eRenderState_StencilFail, failOp);
        state.SetValue(eRenderState_StencilZFail, failOp);
    }
    return marks;
}

// Starts from the record's state, so its stencil enable and test still apply and must be set there
// for the clear to act. Only the light bit is zeroed, and the group bits survive for other lights.
K3RenderStateBlock MakeClearCascadeStencilState(const K3RenderStateBlock& recordState) {
    K3RenderStateBlock state = recordState;
    state.SetValue(eRenderState_ColorWrite, 0);
    state.SetValue(eRenderState_StencilWriteMask, kLightStencilBit);
    state.SetValue(eRenderState_StencilPass, eStencilOp_Zero);
    state.SetValue(eRenderState_ZFunc, eRenderCompare_LessEqual);
    return state;
}

uint32_t GetDeferredLightFeatures(const DeferredLightFrameOptions& options) {
    uint32_t features = 0;
    if (options.mbHardwareShadowCompare)
        features |= kDynamicFeature_OutputDepth;
    // High quality needs the linear depth fetch even when the shadow option is off.
    if (options.mbShadowLinearDepth || options.mbHighQuality)
        features |= kDynamicFeature_LinearDepthFetch;
    if (options.mbSharpShadows)
        features |= kDynamicFeature_SharpShadows;
    return features;
}

// Halves the intensity outside high quality, except for types 5 and 6: 2.0 becomes 1.0 for other
// types and stays 2.0 for these.
float GetDeferredLightIntensity(float intensity, int32_t lightType, bool bHighQuality) {
    const bool bProjectedSpot = lightType == 5 || lightType == 6;
    return bHighQuality || bProjectedSpot ? intensity : intensity * 0.5f;
}

// Returns primitive type, primitive count and last vertex index. Three cells give 6 triangles and
// last index 11. Zero needs its own case, as 4 * 0 - 1 would wrap. AddApplyDraw narrows the values
// to 16 bits, which holds up to 16384 cells, where the last index is 65535.
DeferredLightPrimitives GetDeferredLightPrimitives(uint32_t gridCells) {
    // The quad's four vertices end at index 3.
    if (gridCells == 0)
        return {ePrimitive_TriangleStrip, 2, 3};
    return {ePrimitive_TriangleList, 2 * gridCells, 4 * gridCells - 1};
}
