/*
 * Turns a bucket of particles into draws and frame jobs. The set-up translates the key into blend,
 * depth and pass state and packs two parameter blocks that later frames copy. The render slot then
 * finds the views that see the bucket, takes vertex memory for them and records draws whose
 * particle counts are not known yet. An update job simulates and starts a vertex job per recorded
 * view, with one fence counting them, and a callback finally writes the published counts into the
 * draws.
 */
#include "GameEngine/particles/ParticleBucketRender.h"

#include "GameEngine/core/Frustum.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/particles/ParticleBucket.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/SceneParticleSet.h"
#include "GameEngine/render/core/CameraSetupService.h"
#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/EffectParameterBinder.h"
#include "GameEngine/render/core/FrameJobs.h"
#include "GameEngine/render/core/ImmediateDraw.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/RenderCameraState.h"
#include "GameEngine/render/core/RenderCaps.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderInst.h"
#include "GameEngine/render/core/RenderInstParameters.h"
#include "GameEngine/render/objects/LightGroupInstance.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/ParticleSprite.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

// Static features of the particle effects.
constexpr uint32_t kFeatureSoftDepthTest = 0x40;
constexpr uint32_t kFeatureFacing = 0x80;
constexpr uint32_t kFeatureFacing3D = 0x100;
constexpr uint32_t kFeatureSmoothAnimation = 0x200;
constexpr uint32_t kFeatureVertexTexture = 0x400;
constexpr uint32_t kFeatureRotation3D = 0x800;
constexpr uint32_t kFeatureRotation3DTexture = 0x1000;
// Dynamic features the draws add: the depth fetch of soft or low-resolution
// particles, and the depth pass's blended fetch.
constexpr uint32_t kDrawFlagLinearDepthFetch = 0x8000;
constexpr uint32_t kDrawFlagDepthPass = 0x20000;

constexpr int32_t kGeometryQuad = 2;
constexpr int32_t kGeometryStreak = 3;
constexpr int32_t kPropertiesRotationTextureSlot = 3;

// The category bit of a bucket that tests against the scene's depth at full
// resolution.
constexpr uint32_t kCategorySoftDepth = 0x2;

// Samplers the draws bind: the sprite, the properties' four textures, the
// scene's depth and linear depth.
constexpr int32_t kSamplerSprite = 16;
constexpr int32_t kSamplerDepth = 26;
constexpr int32_t kSamplerLinearDepth = 27;
constexpr int32_t kSamplerProperties = 65;

constexpr uint32_t kLightsBytes = kLightBlockFloats * uint32_t(sizeof(float));
constexpr uint32_t kObjectBytes = kObjectBlockFloats * uint32_t(sizeof(float));

constexpr int32_t kJobQueue = 0;
constexpr int32_t kJobPriority = 1;

// Relies on the order of the enum: a mode placed between these two counts as blended, and one
// outside them is drawn with depth writes in the opaque pass.
bool IsBlendedMode(int32_t mode) { return mode >= eBlendMode_Alpha && mode <= eBlendMode_MultiplyInverseAlphaTest; }

// Copies bytes, so the target needs no float alignment. The caller must have four bytes free per
// value; four values fill the 16-byte stride the batch rectangles use.
void WriteFloats(uint8_t* out, std::initializer_list<float> values) {
    for (const float value : values) {
        std::memcpy(out, &value, sizeof(value));
        out += sizeof(value);
    }
}

// Adapts the job to the scheduler's untyped signature. The record must really be a
// ParticleUpdateJob, since the cast checks nothing.
void RunUpdateJobEntry(void* record, JobWorker*) { ParticleBucket::RunUpdateJob(*static_cast<ParticleUpdateJob*>(record)); }

// The variant's vertex job ends its own count; without one the count is
// ended here.
void RunVertexJobEntry(void* record, JobWorker*) {
    auto& job = *static_cast<ParticleViewJob*>(record);
    ParticleVertexJobFunction const function = job.mpBucket ? job.mpBucket->GetVertexJobFunction() : nullptr;
    if (function)
        function(job);
    else
        job.mpFence->Release(true);
}

void FinishDrawEntry(void* record) { ParticleBucket::FinishDraw(*static_cast<ParticleDrawRecord*>(record)); }

// Runs the function as a job counted on the fence; here, at once, when no
// scheduler takes it.
void SubmitCounted(JobCounter& fence, JobFunction function, void* record) {
    // The count goes up before the job is handed over, because the job may finish and release it
    // before the submit call returns.
    fence.AddRef();
    JobScheduler* const scheduler = JobScheduler::Get();
    const JobHandleBase handle =
        scheduler ? scheduler->SubmitGenericJob(function, record, kJobQueue, kJobPriority, 0.0f, 0, 0) : JobHandleBase();
    // An empty handle stands for a missing scheduler and for a submission that gave no job. The
    // function still releases its count when run inline, so the fence balances on both paths.
    if (handle.IsEmpty())
        function(record, nullptr);
}

// The view's camera as the renderer fills its block; false without one.
bool GetViewCamera(RenderView& view, CameraParameterSetup& setup) {
    // A set-up the view already carries wins, and the camera state is converted only in its
    // absence. On false the output is left as the caller made it.
    if (const CameraParameterSetup* const scene = view.GetCameraSetup()) {
        setup = *scene;
        return true;
    }
    if (view.mDesc.mpCameraState) {
        setup.SetCamera(*view.mDesc.mpCameraState);
        return true;
    }
    return false;
}

} // namespace

// Derives the lasting render state from the key and its sprite. Blocks written here are copied
// unchanged into the parameter groups of later frames, so a value that changes per frame does not
// belong in them.
void ParticleBucket::SetUpRender() {
    ParticleBucketRenderData& data = *mpRenderData;
    const ParticleSprite* const sprite = mKey.mhSprite.Get();
    int32_t mode = mKey.mAlphaMode;
    if (sprite) {
        mSpriteSizeX = sprite->mSpriteSize.x;
        mSpriteSizeY = sprite->mSpriteSize.y;
        // Only the default mode defers to the sprite; an explicit mode in the key wins. Without a
        // sprite the default mode stays as it is.
        if (mode == eBlendMode_Default)
            mode = sprite->mBlendMode.mVal;
    }
    data.mBlendMode = mode;

    uint8_t* const batch = data.mParameterData + ParticleBucketRenderData::kBatchOffset;
    // Six rectangles of 16 bytes take bytes 0 to 95, and the three floats after them end at 108,
    // which is kParticleBatchBytes.
    for (int32_t i = 0; i < 6; ++i)
        WriteFloats(batch + 16 * i, {1.0f, 1.0f, 0.0f, 0.0f});
    WriteFloats(batch + 96, {0.0f, mKey.mAlphaRef, 0.0f});
    uint8_t* const pivot = data.mParameterData + ParticleBucketRenderData::kPivotOffset;
    // The cell counts are copied as integers, not converted to floats. With the two pivot floats
    // at byte 8 they make up the 16 bytes of the pivot block.
    const int32_t cells[2] = {sprite ? sprite->mTextureX : 0, sprite ? sprite->mTextureY : 0};
    std::memcpy(pivot, cells, sizeof(cells));
    WriteFloats(pivot + 8, {mKey.mPivotX, mKey.mPivotY});

    if (!mKey.mParticleGroup.IsEmpty() && mpManager)
        data.mpAffectorGroup = mpManager->FindAffectorGroup(mKey.mParticleGroup, true);

    K3RenderStateBlock& state = data.mRenderState;
    state = K3RenderStateBlock::kDefault;
    // The blend mode is applied to the default state first, so the depth and colour values set
    // below override whatever it chose.
    state.SetBlendMode(mode, true);
    state.SetValue(eRenderState_CullMode, 0);
    data.mBlendFlags = 0;
    AddBlendModeFlags(mode, data.mBlendFlags);
    if (!IsBlendedMode(mode)) {
        state.SetValue(eRenderState_ZWrite, 1);
        state.SetValue(eRenderState_ZEnable, mKey.mbDepthTest);
        state.SetValue(eRenderState_ColorWrite, 15);
        data.mPassCategory = ePassType_MainPostShadows;
    } else if (mKey.mbLowResolution) {
        // Fixed depth testing is off for low-resolution particles; their colour effect gets the
        // soft depth feature in UpdateEffectVariant instead.
        state.SetValue(eRenderState_ZWrite, 0);
        state.SetValue(eRenderState_ZEnable, 0);
        state.SetValue(eRenderState_ColorWrite, 15);
        state.SetValue(eRenderState_SeparateAlphaBlend, 1);
        // With a zero source factor, the target's alpha is only ever scaled by one minus the
        // particle's alpha. Two layers of alpha 0.5 over a starting value of 1 leave 0.5 and then
        // 0.25.
        state.SetValue(eRenderState_SrcBlendAlpha, eBlendFactor_Zero);
        state.SetValue(eRenderState_DestBlendAlpha, eBlendFactor_InverseSourceAlpha);
        data.mPassCategory = ePassType_Downsampled;
    } else {
        state.SetValue(eRenderState_ZWrite, 0);
        state.SetValue(eRenderState_ColorWrite, 7);
        state.SetValue(eRenderState_ZEnable, mKey.mbDepthTest);
        data.mPassCategory = ePassType_MainAlpha;
    }
    // Low resolution overrides the soft depth request here, although both ask for the same shader
    // feature.
    SetRenderCategoryFlags(kCategorySoftDepth, mKey.mbSoftDepthTest && !mKey.mbLowResolution);
}

// Picks the effect variants for the colour and depth draws. Features in `both` reach the two of
// them, while the soft depth feature goes to the colour draw alone: a smooth, soft sprite gets
// 0x240 and 0x200, before the vertex texture bit is added where supported.
void ParticleBucket::UpdateEffectVariant() {
    ParticleBucketRenderData& data = *mpRenderData;
    uint32_t both = 0;
    uint32_t colour = 0;
    if (mKey.mbSmoothAnimation)
        both |= kFeatureSmoothAnimation;
    if (mKey.mbSoftDepthTest || mKey.mbLowResolution)
        colour |= kFeatureSoftDepthTest;
    // Streaks face their direction whatever the key says, and quads ignore the key's flag in
    // favour of a full rotation. The flag matters only for the remaining geometry types.
    if (mKey.mGeometryType == kGeometryStreak) {
        both |= kFeatureFacing | kFeatureFacing3D;
    } else if (mKey.mGeometryType == kGeometryQuad) {
        both |= kFeatureRotation3D;
        const ParticleProperties* const properties = mKey.mhProperties.Get();
        if (properties && properties->GetTexture(kPropertiesRotationTextureSlot))
            both |= kFeatureRotation3DTexture;
    } else if (mKey.mbFaceDirection) {
        both |= kFeatureFacing;
    }
    if (RenderCaps::SupportsVertexTextureFetch())
        both |= kFeatureVertexTexture;
    data.mEffectFeatures[0] = both | colour;
    data.mEffectFeatures[1] = both;
    K3EffectCache* const cache = GetEffectCache();
    // Without a cache the variants are null, and RenderParticles then records its draws with a
    // null program.
    data.mpEffectVariants[0] =
        cache ? cache->GetEffectVariant(eEffectKind_Particle, data.mEffectFeatures[0], 0, 0, -1) : nullptr;
    data.mpEffectVariants[1] =
        cache ? cache->GetEffectVariant(eEffectKind_ParticleNoFog, data.mEffectFeatures[1], 0, 0, -1) : nullptr;
    // RenderParticles calls this method only while the bit is set, so clearing it keeps the
    // variants until the features are marked dirty again.
    ClearRenderDirty(eDirty_ShaderFeatures);
}

// The frame time of the set's latest update, once; 0 when it has not been
// updated since.
float ParticleBucket::TakeFrameTime() {
    // Comparing update counts keeps a bucket that is rendered several times within one set update
    // from being simulated more than once: the first call gets the frame time, later ones get 0.
    if (!mpManager || mpManager->GetUpdateCount() == mpRenderData->mLastSetUpdate)
        return 0.0f;
    mpRenderData->mLastSetUpdate = mpManager->GetUpdateCount();
    return mpManager->GetFrameTime();
}

// An empty bucket only adds to its idle time. Otherwise the particles are drawn and stepped, and a
// false result, for another quality level or a missing sprite, empties the bucket.
void ParticleBucket::Render(const RenderObjectFrameContext& context, const RenderObjectViews& views) {
    const int32_t count = GetParticleCount();
    if (count == 0) {
        AdvanceIdleTime(TakeFrameTime());
        return;
    }
    if (!RenderParticles(context, views, count, GetVertexJobFunction()))
        EmptyParticles();
}

// Fails when the view has no scene, frame or frame context, as well as when the draw data cannot
// be acquired; the caller then leaves out this view's draws.
bool ParticleBucket::AcquireViewVertices(RenderView& view, const DynamicDrawRequest& request,
                                         DynamicDrawResult& result) {
    RenderScene* const scene = view.mpScene;
    RenderFrameContext* const frame = scene && scene->mpFrame ? scene->mpFrame->mpFrameContext : nullptr;
    return frame && DynamicDrawData::Acquire(frame->GetDynamicDrawList(), *frame, result, request);
}

// Records the draws on the calling thread and leaves the simulation and vertex filling to jobs.
// True means the particles are kept, even if nothing could be drawn; false tells Render to drop
// them.
bool ParticleBucket::RenderParticles(const RenderObjectFrameContext& context, const RenderObjectViews& views,
                                     int32_t particleCount, ParticleVertexJobFunction vertexJob) {
    if (GetRenderQualityLevel() != mKey.mQualityLevel)
        return false;
    ParticleBucketRenderData& data = *mpRenderData;
    RenderFrame* const frame = context.mpFrame;
    FrameJobs* const jobs = context.mpJobs;
    LinearHeap* const heap = frame ? frame->mpHeap : nullptr;
    // Without a heap or job list nothing can be recorded this frame, but the particles are kept.
    if (!heap || !jobs)
        return true;

    ParticleEmitterState* const space = mKey.mpLocalSpaceState.Get();
    const Matrix4 world = space ? space->mWorldMatrix : Matrix4();
    const BoundingBox bounds{mBoundsMin, mBoundsMax};
    struct SeenView {
        RenderView* mpView;
        CameraParameterSetup mCamera;
    };
    int32_t viewCount = 0;
    // The views are counted first because the heap block has to be sized in one go. The count is
    // an upper limit, as views without the pass or outside the frustum are left out below.
    views.ForEach([&viewCount](RenderView*) { ++viewCount; });
    auto* const seen = viewCount > 0 ? static_cast<SeenView*>(heap->Alloc(uint32_t(sizeof(SeenView) * viewCount),
                                                                          uint32_t(alignof(SeenView))))
                                     : nullptr;
    int32_t seenCount = 0;
    views.ForEach([&](RenderView* view) {
        // The category is a bit number in the view's mask: a blended bucket in pass 5 needs bit 5,
        // which is 0x20.
        if (!view || !seen || !(view->mPassTypeMask >> data.mPassCategory & 1u))
            return;
        // The entry is built before the culling test because the test needs its camera. A culled
        // view does not advance seenCount, so the next view reuses the slot.
        SeenView& entry = *new (&seen[seenCount]) SeenView{view, CameraParameterSetup()};
        // Including the world matrix puts the frustum in the particles' own space, where the
        // bounds are already expressed. A view without a camera skips the test and counts as
        // seeing the bucket.
        if (GetViewCamera(*view, entry.mCamera) && view->mDesc.mbAllowCulling &&
            !Frustum::FromClipMatrix(world * entry.mCamera.mView * entry.mCamera.mProjection).TestBox(bounds))
            return;
        ++seenCount;
    });

    // The update job is made even if no view sees the bucket, so that particles go on ageing and
    // moving off screen.
    auto* const job = heap->New<ParticleUpdateJob>();
    if (!job)
        return true;
    job->mpBucket = this;
    job->mpFence = &jobs->GetCounter();
    // A repeated render within one set update gets a step of 0 here. The job then skips the
    // simulation but still fills the vertices for its views.
    job->mDt = mpManager ? mpManager->GetTimeScale() * TakeFrameTime() : 0.0f;
    job->mpVertexJob = vertexJob;

    if (seenCount > 0) {
        const ParticleProperties* const properties = mKey.mhProperties.Get();
        const ParticleSprite* const sprite = mKey.mhSprite.Get();
        if (GetRenderDirty() & eDirty_ShaderFeatures)
            UpdateEffectVariant();
        uint32_t drawFlags = data.mBlendFlags | GetLightFeatureFlags();
        if (IsRenderFeatureEnabled(eRenderFeature_ParticleLinearDepth) || mKey.mbLowResolution)
            drawFlags |= kDrawFlagLinearDepthFetch;
        if (!sprite)
            return false;
        if (GetLightGroupInstance())
            UpdateLighting((GetRenderDirty() & eDirty_Lighting) != 0);

        RenderFrameContext* const frameContext = frame->mpFrameContext;
        // Entry 0 is the sprite's texture and entry 1 + i is the properties' slot i, so slot 3
        // sits at index 4 and binds to sampler 68. Null entries are passed over when uploading,
        // declaring and binding.
        K3Texture* textures[1 + ParticleProperties::kTextureSlotCount] = {sprite->mhTexture[0].Get()};
        for (int32_t i = 0; i < ParticleProperties::kTextureSlotCount; ++i)
            textures[1 + i] = properties ? properties->GetTexture(i) : nullptr;
        if (frameContext)
            for (K3Texture* const texture : textures)
                if (texture)
                    frameContext->QueueUpload(texture, 2, 0.0f);

        // The group is created from this list of ids, so each value set on it further down has its
        // id added here. Property samplers are declared under the same test that later binds them.
        EffectParameterSet parameters;
        for (const int32_t id : {kParticleObjectParameter, kParticleBatchParameter, kParticleLightsParameter,
                                 kParticlePivotParameter, kSamplerSprite, kSamplerDepth, kSamplerLinearDepth})
            parameters.Add(id);
        for (int32_t i = 0; i < ParticleProperties::kTextureSlotCount; ++i)
            if (textures[1 + i])
                parameters.Add(kSamplerProperties + i);
        const bool bFourCorner = !RenderCaps::SupportsInstancing();
        // Vertex memory is taken before the update job has run, so it is sized from the reserve or
        // the present count, whichever is larger. A reserve of 100 with 40 particles asks for 100
        // instances, or 400 vertices in the four-corner form.
        const uint32_t capacity = uint32_t(std::max(GetReserve(), particleCount));
        // 16-bit draws: four-corner vertices and instance counts must fit.
        const uint32_t maxCapacity = bFourCorner ? kMaxGlyphsPerDraw : 0xFFFFu;
        // The four-corner form's vertices carry their corner as well.
        ParticleVertexDeclaration fourCorner;
        if (bFourCorner)
            BuildParticleVertexDeclaration(mVariant, true, fourCorner);
        const ParticleVertexDeclaration& declaration = bFourCorner ? fourCorner : mVertexDeclaration;
        K3MeshAttributeDesc attributes[ParticleVertexDeclaration::kMaxElements];
        for (int32_t i = 0; i < declaration.mCount; ++i)
            attributes[i] = {int32_t(declaration.mElements[i][0]), int32_t(declaration.mElements[i][1]),
                             int32_t(declaration.mElements[i][2])};
        DynamicDrawRequest request;
        request.mpAttributes = attributes;
        request.mAttributeCount = std::clamp(declaration.mCount, 0, ParticleVertexDeclaration::kMaxElements);
        request.mLayoutKey = declaration.mHash;
        request.mIndexMode = eDynamicIndex_SharedQuadList;
        request.mSharedMode = bFourCorner ? 0 : 1;
        request.mVertexCount = bFourCorner ? 4 * capacity : capacity;
        const bool bLinearDepth = mKey.mbForceLinearDepthWrite && !(frame->mFlags & RenderFrame::kFlagNoLinearDepth);
        const uint32_t lowRes = mKey.mbLowResolution;
        // Both depth samplers follow the resolution the bucket draws at, with the quarter-size
        // pair for low-resolution particles.
        const int32_t depthTargets[2] = {lowRes ? eRenderTargetID_DepthBufferQuarter : eRenderTargetID_DepthBuffer,
                                         lowRes ? eRenderTargetID_LinearDepthQuarter : eRenderTargetID_LinearDepth};
        K3EffectCache* const cache = GetEffectCache();

        auto* const viewJobs = static_cast<ParticleViewJob*>(
            heap->Alloc(uint32_t(sizeof(ParticleViewJob) * seenCount), uint32_t(alignof(ParticleViewJob))));
        // Counts only the views whose recording succeeds, so the array has no gaps. If its
        // allocation failed the loop does not run, and the update job simulates with no views.
        int32_t jobCount = 0;
        for (int32_t v = 0; v < seenCount && viewJobs; ++v) {
            RenderView& view = *seen[v].mpView;
            RenderPass* const pass = view.GetPass(data.mPassCategory);
            DynamicDrawResult vertices;
            // A capacity over the 16-bit limit leaves out the draws rather than cutting the count
            // short; the particles are still simulated.
            if (!pass || capacity > maxCapacity || request.mAttributeCount == 0 ||
                !AcquireViewVertices(view, request, vertices))
                continue;
            const uint32_t viewFlags = view.mFlags | drawFlags;
            RenderInst* const colour = pass->AddRenderInst();
            if (!colour)
                continue;
            colour->mRenderState = data.mRenderState;
            colour->mpVertexState = vertices.mpVertexState;
            colour->mpLabel = "Particles";
            colour->SetSortKey(data.mPassCategory, mKey.mRenderLayer, 0);
            colour->mpProgram =
                cache && data.mpEffectVariants[0]
                    ? cache->GetProgram(frameContext, frame->mFrameNumber, data.mpEffectVariants[0], viewFlags)
                    : nullptr;
            K3EffectParameterGroup* const group = RenderInst::AddParameterGroup(colour->mParameterGroups, *heap,
                                                                                parameters);
            if (!group)
                continue;
            if (auto* const block = static_cast<float*>(group->GetParameterData(nullptr, kParticleObjectParameter,
                                                                                kObjectBytes)))
                FillObjectParameterBuffer(block, world);
            if (void* const block = group->GetParameterData(nullptr, kParticleBatchParameter, kParticleBatchBytes))
                std::memcpy(block, data.mParameterData + ParticleBucketRenderData::kBatchOffset, kParticleBatchBytes);
            if (void* const block = group->GetParameterData(nullptr, kParticlePivotParameter, kParticlePivotBytes))
                std::memcpy(block, data.mParameterData + ParticleBucketRenderData::kPivotOffset, kParticlePivotBytes);
            if (void* const block = group->GetParameterData(nullptr, kParticleLightsParameter, kLightsBytes))
                std::memcpy(block, GetLightBlock(), kLightsBytes);
            if (textures[0])
                group->SetObject(kSamplerSprite, textures[0]);
            for (int32_t i = 0; i < ParticleProperties::kTextureSlotCount; ++i)
                if (textures[1 + i])
                    group->SetObject(kSamplerProperties + i, textures[1 + i]);
            // The depth targets are bound as references made from target ids, unlike the sprite
            // and property samplers, which take texture pointers.
            group->SetValue(kSamplerDepth, EffectRenderTargetLookup::MakeReference(uint32_t(depthTargets[0]), 0));
            group->SetValue(kSamplerLinearDepth, EffectRenderTargetLookup::MakeReference(uint32_t(depthTargets[1]), 0));

            RenderInst* depth = nullptr;
            RenderPass* const depthPass = bLinearDepth ? view.GetPass(ePassType_ForceLinearDepth) : nullptr;
            if (depthPass && (depth = depthPass->AddRenderInst())) {
                // Starts from the colour draw's state and then switches off blending and depth
                // writes. The depth test comes from the key again, because the low-resolution
                // state has turned it off.
                depth->mRenderState = data.mRenderState;
                depth->mRenderState.SetValue(eRenderState_ZWrite, 0);
                depth->mRenderState.SetValue(eRenderState_ZEnable, mKey.mbDepthTest);
                depth->mRenderState.SetValue(eRenderState_ZFunc, eRenderCompare_LessEqual);
                depth->mRenderState.SetValue(eRenderState_BlendEnable, 0);
                depth->mpVertexState = vertices.mpVertexState;
                depth->mpLabel = "Particles (linear depth)";
                depth->SetSortKey(ePassType_ForceLinearDepth, mKey.mRenderLayer, 0);
                depth->mpProgram = cache && data.mpEffectVariants[1]
                                       ? cache->GetProgram(frameContext, frame->mFrameNumber, data.mpEffectVariants[1],
                                                           viewFlags | kDrawFlagDepthPass)
                                       : nullptr;
                // Both draws share one parameter group and one vertex state, so a single vertex
                // job serves the two.
                depth->mParameterGroups.AddGroup(*heap, group);
            }

            auto* const record = heap->New<ParticleDrawRecord>();
            if (!record)
                continue;
            record->mpColorDraw = colour;
            record->mpDepthDraw = depth;
            record->mbFourCorner = bFourCorner;
            // The callback is registered before a view job is claimed. If that fails no vertex job
            // is started for the view, since nothing would pass its count on to the draws.
            if (!jobs->AddCallback(&FinishDrawEntry, record))
                continue;
            ParticleViewJob& viewJob = *new (&viewJobs[jobCount++]) ParticleViewJob();
            // Local-space particles are stored relative to the emitter, so the emitter's world
            // matrix comes before the view matrix.
            viewJob.mViewMatrix = space ? world * seen[v].mCamera.mView : seen[v].mCamera.mView;
            viewJob.mpFence = job->mpFence;
            viewJob.mpProperties = properties;
            viewJob.mpSprite = sprite;
            viewJob.mpBucket = this;
            viewJob.mpVertices = static_cast<uint8_t*>(vertices.mpVertices);
            // Points into the draw record: the vertex job publishes its count here and FinishDraw
            // reads it from the same place.
            viewJob.mpCount = &record->mCount;
            viewJob.mCameraPosition = seen[v].mCamera.mPosition;
            viewJob.mbFourCorner = bFourCorner;
        }
        job->mViewCount = jobCount;
        job->mpViews = viewJobs;
        // Reached only when some view sees the bucket, so changes made while it is off screen stay
        // marked until it is next drawn.
        ClearAllRenderDirty();
    }

    // Submitted last, since the job may run at once, even inside this call, and reads the views
    // and the step set above.
    SubmitCounted(*job->mpFence, &RunUpdateJobEntry, job);
    return true;
}

// Simulates first so that the vertex jobs read settled particles. Their count is checked again
// afterwards because the step may have killed the last one; the records then keep a count of 0.
void ParticleBucket::RunUpdateJob(ParticleUpdateJob& job) {
    ParticleBucket& bucket = *job.mpBucket;
    if (job.mDt > 0.0f)
        bucket.Simulate(job.mDt);
    if (job.mpVertexJob && job.mViewCount > 0 && bucket.GetParticleCount() > 0)
        for (int32_t i = 0; i < job.mViewCount; ++i)
            SubmitCounted(*job.mpViews[i].mpFence, &RunVertexJobEntry, &job.mpViews[i]);
    // Released only after the vertex jobs have added their own counts, so the fence cannot clear
    // between the simulation and the vertex filling.
    job.mpFence->Release(true);
}

// Gives the recorded draws their size once the count is known. With a count of 0 they are left as
// recorded.
void ParticleBucket::FinishDraw(ParticleDrawRecord& record) {
    const int32_t count = record.mCount;
    if (count <= 0)
        return;
    for (RenderInst* const draw : {record.mpColorDraw, record.mpDepthDraw}) {
        if (!draw)
            continue;
        if (record.mbFourCorner) {
            // Ten particles in the four-corner form are vertices 0 to 39 and 20 triangles in one
            // instance; in the instanced form below they are one quad of 2 triangles drawn 10
            // times. The capacity limit in RenderParticles is what lets these values fit in 16
            // bits.
            draw->SetVertexRange(0, uint16_t(4 * count - 1));
            draw->SetPrimitives(ePrimitive_TriangleList, 0, uint16_t(2 * count), 1);
        } else {
            draw->SetVertexRange(0, 3);
            draw->SetPrimitives(ePrimitive_TriangleList, 0, 2, uint16_t(count));
        }
    }
}
