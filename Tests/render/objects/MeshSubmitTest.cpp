// What a mesh render object's draw submission hands to the passes of the
// views that accept it, read from the passes' draw lists: the passes a batch
// draws into for its material and the object's depth and colour settings,
// their states and keys, per-batch culling, the level chosen by projected
// size, batches whose indices leave their tables, the matrices groups of
// skinned and rigid batches, and batch records shared through the
// renderer's shared parameter cache, and a material's render texture sampled
// by main views. The view records are made by hand, as the frame update
// would make them.

#include "MeshObjectFixture.h"
#include "MeshTestContent.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/EffectParameterBinder.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderSortKey.h"
#include "GameEngine/render/core/RenderTargetPool.h"
#include "GameEngine/render/core/SharedParameterBufferCache.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/render/resources/BonePalette.h"
#include "GameEngine/render/resources/K3MaterialTables.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Mesh = RenderObject_Mesh;
using MeshTest::FillMaterial;
using MeshTest::HoldMesh;
using MeshTest::MaterialReference;

constexpr int32_t kPaletteParameter = 6;

// A batch of `primitives` triangles from `start`, drawn with material 0.
K3MeshBatch Batch(uint32_t start, uint32_t primitives = 2) {
    K3MeshBatch batch;
    batch.mBoundingSphere = MeshTest::Ball(0, 0, 0, 1);
    batch.mStartIndex = start;
    batch.mNumPrimitives = primitives;
    batch.mMaxVertIndex = 2;
    batch.mMaterialIndex = 0;
    batch.mDerivedFlags = batch.ComputeDerivedFlags();
    return batch;
}

K3MeshLOD Level(float pixelSize, std::vector<K3MeshBatch> batches) {
    K3MeshLOD level;
    level.mPixelSize = pixelSize;
    for (const K3MeshBatch& batch : batches)
        level.mBatches.PushBack(batch);
    return level;
}

// A draw as the tests compare it.
struct SeenDraw {
    int32_t mPass;
    uint32_t mZWrite;
    uint32_t mZFunc;
    uint32_t mStencilEnable;
    bool operator==(const SeenDraw&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SeenDraw& draw) {
    return out << "{pass " << draw.mPass << ", zwrite " << draw.mZWrite << ", zfunc " << draw.mZFunc << ", stencil "
               << draw.mStencilEnable << "}";
}

class MeshSubmit : public MeshObjectFixture {
protected:
    void SetUp() override {
        MeshObjectFixture::SetUp();
        mhMaterial = MakePropFile("paint.prop", [](PropertySet& set) { FillMaterial(set, "paint", {}); });
        mpContext = std::make_unique<RenderFrameContext>(mHeap, kFrame);
        mpFrame = std::make_unique<RenderFrame>(mHeap, kFrame, mpContext.get());
        mpUsage = std::make_unique<K3RenderTargetUsage>(mHeap, 1280, 720);
        mpScene = mpFrame->CreateScene({});
    }
    void TearDown() override {
        mpMesh.reset();
        mhMesh.Clear();
        mhMaterial.Clear();
        mpUsage.reset();
        mpFrame.reset();
        mpContext.reset();
        MeshObjectFixture::TearDown();
    }

    // A view of the kind with a pass of every type listed.
    RenderView* View(std::vector<int32_t> passTypes, int32_t kind = 0) {
        RenderViewDesc desc;
        desc.mViewKind = kind;
        RenderView* const view = mpFrame->CreateView(mpScene, desc);
        for (const int32_t type : passTypes) {
            RenderPassDesc pass;
            pass.mPassType = type;
            view->CreateAndAddPass(pass, *mpUsage);
        }
        return view;
    }

    MeshViewRecord Record(RenderView* view, float depth = 5.0f) {
        MeshViewRecord record;
        record.mpView = view;
        record.mDepth = depth;
        return record;
    }

    // The object drawing a fresh mesh of the levels (one level of one batch
    // by default), every material instance visible and opaque, with the
    // material's compiled passes of the types given. Cases change the
    // object through its setters: the agent's keys outlive the object.
    Mesh& Build(const std::function<void(K3MeshData&)>& fill = {}, std::vector<int32_t> materialPasses = {},
                int32_t passBlendMode = eMaterialBlendMode_Opaque, const Transform& world = Transform()) {
        mpMesh.reset();
        const std::string name = "hull" + std::to_string(++mMeshCount) + ".d3dmesh";
        mhMesh = HoldMesh(name.c_str(), [&](K3MeshData& data) {
            data.mMaterials.PushBack(MaterialReference("paint.prop", "paint"));
            data.mBoundingSphere = MeshTest::Ball(0, 0, 0, 1);
            data.mLODs.PushBack(Level(0.0f, {Batch(0)}));
            if (fill)
                fill(data);
        });
        if (PropertySet* const material = mhMaterial.Get()) {
            K3MaterialData* const data = material->FindKeyValueAs<K3MaterialData>(Symbol(K3MaterialData::kPropertyKey));
            EXPECT_NE(data, nullptr);
            for (K3MaterialCompiledData& entry : data ? data->mCompiledData : mNoEntries) {
                entry.mPasses.Truncate(0);
                for (const int32_t type : materialPasses)
                    entry.mPasses.PushBack({type, passBlendMode, uint64_t(type)});
            }
        }
        SetKey("D3D Mesh", mhMesh);
        Mesh& object = Attach(world);
        object.EnsureMeshInstances();
        for (int32_t i = 0; i < object.GetMaterialInstanceCount(); ++i) {
            object.GetMaterialInstance(i).mFlags |= K3MaterialInstance::eFlag_Visible;
            object.GetMaterialInstance(i).mBlendMode = eBlendMode_Normal;
        }
        return object;
    }
    Mesh::MeshInstance& Instance() { return mpMesh->GetMeshInstances()[0]; }
    K3MaterialInstance& Material() { return mpMesh->GetMaterialInstance(0); }

    void Submit(const std::vector<MeshViewRecord>& records, const MeshDrawBlock& block = {},
                const MeshLODMetric& metric = {}, const Matrix4* matrices = nullptr, uint32_t matrixCount = 0) {
        mpMesh->SubmitMeshInstance(*mpContext, "hull", Instance(), block, records.data(), int32_t(records.size()),
                                   metric, matrices, matrixCount);
    }

    // Every draw of the view, pass by pass in pass order, each pass's in the order added.
    static std::vector<RenderInst*> DrawsOf(const RenderView& view) {
        std::vector<RenderInst*> draws;
        for (int32_t type = 0; type < kRenderPassTypeCount; ++type) {
            const RenderPass* const pass = view.GetPass(type);
            if (!pass)
                continue;
            std::vector<RenderInst*> passDraws;
            for (RenderInst* draw = pass->mDraws.GetHead(); draw; draw = draw->mpNext)
                passDraws.insert(passDraws.begin(), draw);
            draws.insert(draws.end(), passDraws.begin(), passDraws.end());
        }
        return draws;
    }
    static std::vector<SeenDraw> Seen(const RenderView& view) {
        std::vector<SeenDraw> seen;
        for (const RenderInst* draw : DrawsOf(view)) {
            int32_t pass = -1;
            for (int32_t type = 0; type < kRenderPassTypeCount; ++type) {
                if (const RenderPass* const candidate = view.GetPass(type)) {
                    for (const RenderInst* d = candidate->mDraws.GetHead(); d; d = d->mpNext)
                        pass = d == draw ? type : pass;
                }
            }
            const K3RenderStateBlock& state = draw->mRenderState;
            seen.push_back({pass, state.GetValue(eRenderState_ZWrite), state.GetValue(eRenderState_ZFunc),
                            state.GetValue(eRenderState_StencilEnable)});
        }
        return seen;
    }

    static constexpr int32_t kFrame = 3;
    LinearHeap mHeap{1 << 20};
    std::unique_ptr<RenderFrameContext> mpContext;
    std::unique_ptr<RenderFrame> mpFrame;
    std::unique_ptr<K3RenderTargetUsage> mpUsage;
    RenderScene* mpScene = nullptr;
    Handle<PropertySet> mhMaterial;
    Handle<D3DMesh> mhMesh;
    int32_t mMeshCount = 0;
    K3MaterialCompiledData mNoEntries[K3MaterialData::kQualityEntryCount];
};

// With the renderer's shared parameter cache.
class MeshSubmitShared : public MeshSubmit {
protected:
    void SetUp() override {
        MeshSubmit::SetUp();
        SharedParameterBufferCache::Create();
    }
    void TearDown() override {
        mpMesh.reset();
        SharedParameterBufferCache::Destroy();
        MeshSubmit::TearDown();
    }
};

constexpr uint32_t kLessEqual = eRenderCompare_LessEqual;
constexpr uint32_t kEqual = eRenderCompare_Equal;

// The passes a batch draws into, by what its material and the object say.
TEST_F(MeshSubmit, PassesByMaterialAndDepthSettings) {
    const std::vector<int32_t> gbufferView = {ePassType_GBuffer, ePassType_MainShadows, ePassType_MainPostShadows,
                                              ePassType_MainAlpha};
    const std::vector<int32_t> forwardView = {ePassType_MainPostShadows, ePassType_MainAlpha};
    const struct {
        const char* mpCase;
        std::vector<int32_t> mPasses;
        std::function<void()> mSet;
        std::vector<int32_t> mMaterialPasses;
        MeshDrawBlock mBlock;
        std::vector<SeenDraw> mDraws;
    } cases[] = {
        {"opaque in a G-buffer view: depth first, then colour testing equal without writing", gbufferView, {}, {}, {},
         {{ePassType_GBuffer, 1, kLessEqual, 1}, {ePassType_MainPostShadows, 0, kEqual, 0}}},
        {"opaque without a G-buffer pass writes its depth with the colour", forwardView, {}, {}, {},
         {{ePassType_MainPostShadows, 1, kLessEqual, 1}}},
        {"alpha with 3D alpha and no alpha depth: a depth pre-pass before the colour", gbufferView,
         [this] {
             mpMesh->Set3DAlpha(true);
             Material().mBlendMode = eBlendMode_Alpha;
         },
         {}, {},
         {{ePassType_MainAlpha, 1, kLessEqual, 0}, {ePassType_MainAlpha, 0, kLessEqual, 0}}},
        {"alpha without 3D alpha: the colour alone", gbufferView,
         [this] { Material().mBlendMode = eBlendMode_Alpha; }, {}, {},
         {{ePassType_MainAlpha, 0, kLessEqual, 0}}},
        {"no colour and no depth write: no main draw", forwardView,
         [this] {
             mpMesh->SetColorWrite(false);
             mpMesh->SetDepthWrite(false);
         },
         {}, {}, {}},
        {"an invisible material draws nothing", gbufferView,
         [this] { Material().mFlags &= ~uint32_t(K3MaterialInstance::eFlag_Visible); },
         {eMaterialPass_ShadowMap, eMaterialPass_Velocity}, {.mbVelocity = true}, {}},
        {"after post effects draws in its own pass", gbufferView,
         [this] { mpMesh->SetAfterPostEffects(true); }, {}, {}, {}},
        {"alpha writing the mask: a stencil-only draw in the G-buffer pass", gbufferView,
         [this] {
             Material().mBlendMode = eBlendMode_Alpha;
             EnumRenderMaskWrite mask;
             mask.mVal = EnumRenderMaskWrite::eRenderMaskWrite_Set;
             mpMesh->SetMaskWrite(mask);
         },
         {}, {},
         {{ePassType_GBuffer, 0, kLessEqual, 1}, {ePassType_MainAlpha, 0, kLessEqual, 0}}},
        {"a toon outline after the colour, writing depth like the object", forwardView, {}, {eMaterialPass_Outline},
         {}, {{ePassType_MainPostShadows, 1, kLessEqual, 1}, {ePassType_MainPostShadows, 1, kLessEqual, 0}}},
        {"no outline without the key", forwardView, [this] { mpMesh->SetToonOutline(false); },
         {eMaterialPass_Outline}, {}, {{ePassType_MainPostShadows, 1, kLessEqual, 1}}},
        {"forced alpha writes depth with its colour, and linear depth when forced",
         {ePassType_MainAlpha, ePassType_ForceLinearDepth},
         [this] {
             mpMesh->SetForceAsAlpha(true);
             mpMesh->SetForceWriteLinearDepth(true);
         },
         {eMaterialPass_LinearDepth}, {},
         {{ePassType_MainAlpha, 1, kLessEqual, 0}, {ePassType_ForceLinearDepth, 0, kLessEqual, 0}}},
        {"velocity with a velocity program", {ePassType_MainPostShadows, ePassType_Velocity}, {},
         {eMaterialPass_Velocity}, {.mbVelocity = true},
         {{ePassType_MainPostShadows, 1, kLessEqual, 1}, {ePassType_Velocity, 0, kLessEqual, 0}}},
        {"velocity needs the frame's velocity flag", {ePassType_MainPostShadows, ePassType_Velocity}, {},
         {eMaterialPass_Velocity}, {}, {{ePassType_MainPostShadows, 1, kLessEqual, 1}}},
        {"a caster draws into the shadow pass", {ePassType_ShadowCasters},
         [this] {
             mpMesh->SetCastShadow(true);
             Material().mFlags |= K3MaterialInstance::eFlag_ShadowCast;
         },
         {eMaterialPass_ShadowMap}, {}, {{ePassType_ShadowCasters, 0, kLessEqual, 0}}},
        {"no caster without the material's shadow-cast flag", {ePassType_ShadowCasters},
         [this] { mpMesh->SetCastShadow(true); }, {eMaterialPass_ShadowMap}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        Build({}, c.mMaterialPasses);
        if (c.mSet)
            c.mSet();
        mpMesh->SelectEffectVariants(1);
        RenderView* const view = View(c.mPasses);
        Submit({Record(view)}, c.mBlock);
        EXPECT_EQ(Seen(*view), c.mDraws);
    }
}

// Programs are chosen from the material's compiled passes of its blend
// mode; pass types past the triangle set's table are not drawn.
TEST_F(MeshSubmit, ProgramsFollowTheMaterialBlendMode) {
    const struct {
        const char* mpCase;
        std::vector<int32_t> mPassTypes;
        int32_t mPassBlendMode;
        int32_t mMaterialBlendMode;
        std::vector<int32_t> mChosen;
    } cases[] = {
        {"opaque passes of an opaque material", {eMaterialPass_Main, eMaterialPass_Outline}, eMaterialBlendMode_Opaque,
         eBlendMode_Normal, {eMaterialPass_Main, eMaterialPass_Outline}},
        {"blended passes of an opaque material", {eMaterialPass_Main}, eMaterialBlendMode_AlphaBlend,
         eBlendMode_Normal, {}},
        {"blended passes of an additive-alpha material", {eMaterialPass_Main}, eMaterialBlendMode_AlphaBlend,
         eBlendMode_AlphaAdd, {eMaterialPass_Main}},
        {"alpha-test passes of an alpha-test material", {eMaterialPass_ShadowMap}, eMaterialBlendMode_AlphaTest,
         eBlendMode_AlphaTest, {eMaterialPass_ShadowMap}},
        {"a tool pass is not drawn", {eMaterialPass_MayaShader, eMaterialPass_Glow}, eMaterialBlendMode_Opaque,
         eBlendMode_Normal, {eMaterialPass_Glow}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        Build({}, c.mPassTypes, c.mPassBlendMode);
        Material().mBlendMode = c.mMaterialBlendMode;
        mpMesh->SelectEffectVariants(1);
        const Mesh::TriangleSetInstance& set = Instance().mLODs[0].mTriangleSets[0];
        std::vector<int32_t> chosen;
        for (int32_t pass = 0; pass < Mesh::TriangleSetInstance::kPassCount; ++pass) {
            if (set.mPassPrograms[pass] != 0)
                chosen.push_back(pass);
        }
        EXPECT_EQ(chosen, c.mChosen);
    }
}

// The pre-pass sorts before its colour draw in the same pass; the colour
// draw carries the batch's order (its index + 2).
TEST_F(MeshSubmit, AlphaPrePassSortsFirst) {
    Build([](K3MeshData& data) { data.mLODs[0] = Level(0.0f, {Batch(0), Batch(6)}); });
    mpMesh->Set3DAlpha(true);
    Material().mBlendMode = eBlendMode_Alpha;
    RenderView* const view = View({ePassType_MainAlpha});
    Submit({Record(view, 10.0f)});
    const std::vector<RenderInst*> draws = DrawsOf(*view);
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0]->mSortKey, MakeBackToFrontSortKey(2, 0, 0, 10.0f));
    EXPECT_EQ(draws[1]->mSortKey, MakeBackToFrontSortKey(2, 0, 2, 10.0f));
    EXPECT_EQ(draws[3]->mSortKey, MakeBackToFrontSortKey(2, 0, 3, 10.0f));
    EXPECT_LT(draws[0]->mSortKey, draws[1]->mSortKey);
    EXPECT_EQ(draws[3]->mStartIndex, 6);
}

// The depth function comes from its key counted from 1; keys outside the
// compare functions clamp instead of wrapping into the neighbouring fields.
TEST_F(MeshSubmit, DepthFunctionFromKeyIsClamped) {
    const struct {
        int32_t mKey;
        uint32_t mFunction;
    } cases[] = {{0, eRenderCompare_Never}, {1, eRenderCompare_Never}, {4, eRenderCompare_LessEqual},
                 {8, eRenderCompare_Always}, {99, eRenderCompare_Always}, {-5, eRenderCompare_Never}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mKey);
        Build();
        SetKey("Render Depth Test Function", ZTestFunction{c.mKey});
        RenderView* const view = View({ePassType_MainPostShadows});
        Submit({Record(view)});
        const std::vector<RenderInst*> draws = DrawsOf(*view);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0]->mRenderState.GetValue(eRenderState_ZFunc), c.mFunction);
        EXPECT_EQ(draws[0]->mRenderState.GetValue(eRenderState_CullMode), 1u);
    }
}

// Per-batch culling applies to rigid meshes only, and only in views whose
// record says culled.
TEST_F(MeshSubmit, PerBatchCullingOnlyWhenNotDeformable) {
    // Everything at x above 10 is inside.
    Frustum beyondTen;
    beyondTen.mPlanes[0].mNormal = Vector3(1, 0, 0);
    beyondTen.mPlanes[0].mD = -10.0f;
    const struct {
        const char* mpCase;
        bool mbDeformable;
        bool mbCulled;
        bool mbCullKey;
        size_t mDraws;
    } cases[] = {
        {"rigid, outside the culled view", false, true, true, 0},
        {"deformable, outside the culled view", true, true, true, 1},
        {"rigid, view not culled", false, false, true, 1},
        {"rigid, culling off", false, true, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        Build();
        mpMesh->SetCull(c.mbCullKey);
        Instance().mbDeformable = c.mbDeformable;
        RenderView* const view = View({ePassType_MainPostShadows});
        MeshViewRecord record = Record(view);
        record.mFrustum = beyondTen;
        record.mbCulled = c.mbCulled;
        Submit({record});
        EXPECT_EQ(DrawsOf(*view).size(), c.mDraws);
    }
    // A rigid batch drawn in the one view of two that sees it.
    Build();
    RenderView* const missed = View({ePassType_MainPostShadows});
    RenderView* const seen = View({ePassType_MainPostShadows});
    MeshViewRecord missing = Record(missed);
    missing.mFrustum = beyondTen;
    missing.mbCulled = true;
    Submit({missing, Record(seen)});
    EXPECT_EQ(DrawsOf(*missed).size(), 0u);
    EXPECT_EQ(DrawsOf(*seen).size(), 1u);
}

// Levels by the projected size of the data's sphere (radius 1) times the
// LOD scale: the first level whose successor's pixel size is below it.
TEST_F(MeshSubmit, LevelByProjectedSize) {
    // Radius 1 at depth 10 in a 90-degree view 100 pixels high: tan(asin(0.1)) * 100 = 10.05 pixels.
    MeshLODMetric metric;
    metric.mInverseDepth = 0.1f;
    metric.mInverseTanHalfFieldOfView = 1.0f;
    metric.mViewportHeight = 100.0f;
    const struct {
        const char* mpCase;
        std::vector<float> mPixelSizes;
        float mScale;
        float mInverseDepth;
        uint32_t mStartIndex;   // level k draws from index 100 k
    } cases[] = {
        {"above level 1's size: level 0", {0, 10, 5}, 1.0f, 0.1f, 0},
        {"between: level 1", {0, 20, 5}, 1.0f, 0.1f, 100},
        {"below every later size: the last level", {0, 20, 15}, 1.0f, 0.1f, 200},
        {"the scale counts", {0, 20, 15}, 2.0f, 0.1f, 0},
        {"one level always draws", {1000}, 1.0f, 0.1f, 0},
        {"filling the view: the viewport height", {0, 99, 50}, 1.0f, 1.0f, 0},
        {"no main view (zero metric): the last level", {0, 20, 15}, 1.0f, 0.0f, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        Build([&](K3MeshData& data) {
            data.mLODs.Truncate(0);
            for (size_t k = 0; k < c.mPixelSizes.size(); ++k)
                data.mLODs.PushBack(Level(c.mPixelSizes[k], {Batch(uint32_t(100 * k))}));
        });
        mpMesh->SetLODScale(c.mScale);
        metric.mInverseDepth = c.mInverseDepth;
        RenderView* const view = View({ePassType_MainPostShadows});
        Submit({Record(view)}, {}, metric);
        const std::vector<RenderInst*> draws = DrawsOf(*view);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0]->mStartIndex, c.mStartIndex);
    }
}

// A batch whose indices leave their tables is skipped; the others draw.
TEST_F(MeshSubmit, BadIndicesSkipTheBatch) {
    const struct {
        const char* mpCase;
        std::function<void(K3MeshBatch&)> mBreak;
    } cases[] = {
        {"material index past the references", [](K3MeshBatch& b) { b.mMaterialIndex = 7; }},
        {"negative material index", [](K3MeshBatch& b) { b.mMaterialIndex = -1; }},
        {"texture index past the references", [](K3MeshBatch& b) { b.mTextureIndices.mIndex[0] = 3; }},
        {"second texture index past the references",
         [](K3MeshBatch& b) {
             b.mTextureIndices.mIndex[0] = -1;
             b.mTextureIndices.mIndex[1] = 9;
         }},
        {"local transform past the palettes",
         [](K3MeshBatch& b) {
             b.mBatchUsage.mFlags = 1;
             b.mLocalTransformIndex = 4;
         }},
        {"vertex range past 16 bits", [](K3MeshBatch& b) { b.mMaxVertIndex = 70000; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        Build([&](K3MeshData& data) {
            K3MeshBatch broken = Batch(50);
            c.mBreak(broken);
            broken.mDerivedFlags = broken.ComputeDerivedFlags();
            data.mLODs[0] = Level(0.0f, {Batch(0), broken, Batch(100)});
            data.mLocalTransformPalettes.PushBack(DCArray<K3MeshLocalTransformEntry>());
        });
        Instance().mbDeformable = true;
        RenderView* const view = View({ePassType_MainPostShadows});
        Submit({Record(view)});
        const std::vector<RenderInst*> draws = DrawsOf(*view);
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[0]->mStartIndex, 0);
        EXPECT_EQ(draws[1]->mStartIndex, 100);
    }
    // A level whose vertex state index names no state draws nothing.
    Build();
    Instance().mLODs[0].mLODValue = 5;
    RenderView* const view = View({ePassType_MainPostShadows});
    Submit({Record(view)});
    EXPECT_TRUE(DrawsOf(*view).empty());
}

// The matrices group a batch draws with: its bone palette, filled from the
// skinning matrices through the bone map, or its rigid palette.
TEST_F(MeshSubmit, PaletteDrawsGetTheirGroup) {
    Build([](K3MeshData& data) {
        K3MeshBatch skinned = Batch(0);
        skinned.mBatchUsage.mFlags = 1;
        skinned.mBonePaletteIndex = 0;
        K3MeshBatch rigid = Batch(10);
        rigid.mBatchUsage.mFlags = 1;
        rigid.mLocalTransformIndex = 0;
        K3MeshBatch plain = Batch(20);
        for (K3MeshBatch* batch : {&skinned, &rigid, &plain})
            batch->mDerivedFlags = batch->ComputeDerivedFlags();
        data.mLODs[0] = Level(0.0f, {skinned, rigid, plain});
        DCArray<K3MeshLocalTransformEntry> parts;
        K3MeshLocalTransformEntry part;
        part.mTransform.mTrans = Vector3(0, 7, 0);
        parts.PushBack(part);
        data.mLocalTransformPalettes.PushBack(parts);
    });
    Mesh::MeshInstance& instance = Instance();
    instance.mbDeformable = true;
    Mesh::BonePaletteInstance bones;
    bones.PushBack(1);   // palette entry 0 is skeleton bone 1
    instance.mBonePaletteInstances.PushBack(bones);
    Matrix4 matrices[2];
    matrices[1].ComposeRotationTranslation(Quaternion(), Vector3(3, 4, 5));
    RenderView* const view = View({ePassType_MainPostShadows});
    Submit({Record(view)}, {}, {}, matrices, 2);
    const std::vector<RenderInst*> draws = DrawsOf(*view);
    ASSERT_EQ(draws.size(), 3u);
    // The palette holds transposed rows: the translation ends each row.
    const auto translation = [](const RenderInst* draw) -> std::vector<float> {
        const K3EffectParameterGroup* const group = draw->mParameterGroups.GetFirst();
        const float* const palette = group ? group->GetPointer(kPaletteParameter) : nullptr;
        if (!palette)
            return {};
        return {palette[3], palette[7], palette[11]};
    };
    EXPECT_EQ(translation(draws[0]), (std::vector<float>{3, 4, 5}));
    EXPECT_EQ(translation(draws[1]), (std::vector<float>{0, 7, 0}));
    EXPECT_TRUE(translation(draws[2]).empty());
}

// Parts of a rigid palette that face the camera: an upright part keeps
// world Y up whatever the camera's pitch and the object's tilt; a part of
// no facing type, or a view without a camera rotation, keeps the stored
// rotation.
TEST_F(MeshSubmit, UprightPartsKeepWorldYUp) {
    Quaternion objectTurn;
    objectTurn.SetAxisAngle(Vector3(0, 0, 1), 0.5f);   // a tilted object
    Quaternion cameraPitch;
    cameraPitch.SetEuler(0.7f, 0.4f, 0.0f);
    Quaternion storedTurn;
    storedTurn.SetAxisAngle(Vector3(1, 0, 0), 0.3f);
    Transform world;
    world.mRot = objectTurn;
    const auto fill = [&storedTurn](K3MeshData& data) {
        K3MeshBatch rigid = Batch(0);
        rigid.mBatchUsage.mFlags = 1;
        rigid.mLocalTransformIndex = 0;
        rigid.mDerivedFlags = rigid.ComputeDerivedFlags();
        data.mLODs[0] = Level(0.0f, {rigid});
        data.mFlags.mFlags |= 0x4;   // upright parts
        DCArray<K3MeshLocalTransformEntry> parts;
        K3MeshLocalTransformEntry part;
        part.mTransform.mRot = storedTurn;
        part.mTransform.mTrans = Vector3(1, 2, 3);
        parts.PushBack(part);   // no facing type
        part.mCameraFacingType = 2;
        parts.PushBack(part);
        data.mLocalTransformPalettes.PushBack(parts);
    };
    Build(fill, {}, eMaterialBlendMode_Opaque, world);
    Instance().mbDeformable = true;
    RenderView* const withCamera = View({ePassType_MainPostShadows});
    RenderView* const without = View({ePassType_MainPostShadows});
    MeshViewRecord facing = Record(withCamera);
    facing.mCameraRotation = cameraPitch;
    facing.mbHasCameraRotation = true;
    Submit({facing, Record(without)});

    Matrix4 objectRotation;
    objectRotation.SetRotation(objectTurn);
    Matrix4 stored;
    stored.ComposeRotationTranslation(storedTurn, Vector3(1, 2, 3));
    // Entry e of the palette holds the transposed rows of its matrix.
    const auto entry = [](const RenderView* view, int32_t e) {
        const RenderInst* const draw = DrawsOf(*view).at(0);
        const float* const palette = draw->mParameterGroups.GetFirst()->GetPointer(kPaletteParameter);
        Matrix4 matrix;
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t c = 0; c < 3; ++c)
                matrix.m[r * 4 + c] = palette ? palette[e * 12 + c * 4 + r] : 0.0f;
        return matrix;
    };
    const auto expectNear = [](const Matrix4& a, const Matrix4& b) {
        for (int32_t i = 0; i < 15; ++i)
            EXPECT_NEAR(a.m[i], b.m[i], 1e-5f) << "element " << i;
    };
    expectNear(entry(withCamera, 0), stored);
    expectNear(entry(without, 1), stored);
    Matrix4 upright = entry(withCamera, 1);
    EXPECT_NEAR(upright.m[12], 1.0f, 1e-6f);
    EXPECT_NEAR(upright.m[13], 2.0f, 1e-6f);
    EXPECT_NEAR(upright.m[14], 3.0f, 1e-6f);
    upright.m[12] = upright.m[13] = upright.m[14] = 0.0f;
    upright.MultiplyAssign(objectRotation);
    EXPECT_NEAR(upright.m[4], 0.0f, 1e-5f);
    EXPECT_NEAR(upright.m[5], 1.0f, 1e-5f);
    EXPECT_NEAR(upright.m[6], 0.0f, 1e-5f);
}

// Dirty bits of the object reach every triangle set; the render state is
// rebuilt only when its bit says so.
TEST_F(MeshSubmit, RenderStateRebuiltOnlyWhenDirty) {
    Build();
    RenderView* const first = View({ePassType_MainPostShadows});
    Submit({Record(first)});
    const Mesh::TriangleSetInstance& set = Instance().mLODs[0].mTriangleSets[0];
    EXPECT_EQ(set.mDirtyMask & RenderObjectInterface::eDirty_RenderState, 0u);
    // The material turns double-sided: nothing changes until the bit is raised.
    Material().mFlags |= K3MaterialInstance::eFlag_DoubleSided;
    RenderView* const second = View({ePassType_MainPostShadows});
    Submit({Record(second)});
    EXPECT_EQ(DrawsOf(*second)[0]->mRenderState.GetValue(eRenderState_CullMode), 1u);
    mpMesh->SetRenderDirty(RenderObjectInterface::eDirty_RenderState);
    mpMesh->PropagateDirtyBits();
    RenderView* const third = View({ePassType_MainPostShadows});
    Submit({Record(third)});
    EXPECT_EQ(DrawsOf(*third)[0]->mRenderState.GetValue(eRenderState_CullMode), 0u);
}


// Batches with equal texture-parameter records share one slot of the shared
// parameter cache, asked for again only when the material constants change.
TEST_F(MeshSubmitShared, EqualBatchRecordsShareOneSlot) {
    Build([](K3MeshData& data) { data.mLODs[0] = Level(0.0f, {Batch(0), Batch(6)}); });
    const Mesh::MeshLODInstance& level = Instance().mLODs[0];
    const auto submit = [this] { Submit({Record(View({ePassType_MainPostShadows}))}); };
    submit();
    const SharedParameterBufferHandle slot = level.mTriangleSets[0].mSharedParameterRef;
    ASSERT_FALSE(slot.IsEmpty());
    EXPECT_EQ(level.mTriangleSets[1].mSharedParameterRef, slot);
    EXPECT_EQ(GetSharedParameterBufferCache()->GetReferenceCount(slot), 2);
    submit();
    EXPECT_EQ(GetSharedParameterBufferCache()->GetReferenceCount(slot), 2);
    // A new alpha reference makes a record of its own for both batches.
    Material().mAlphaRef = Material().mAlphaRef == 0.25f ? 0.75f : 0.25f;
    submit();
    EXPECT_EQ(level.mTriangleSets[0].mSharedParameterRef, slot) << "not asked again while clean";
    mpMesh->SetRenderDirty(RenderObjectInterface::eDirty_MaterialConstants);
    mpMesh->PropagateDirtyBits();
    submit();
    const SharedParameterBufferHandle changed = level.mTriangleSets[0].mSharedParameterRef;
    EXPECT_NE(changed, slot);
    EXPECT_EQ(level.mTriangleSets[1].mSharedParameterRef, changed);
    EXPECT_EQ(GetSharedParameterBufferCache()->GetReferenceCount(changed), 2);
    EXPECT_EQ(GetSharedParameterBufferCache()->GetReferenceCount(slot), 0);
}

// The scene layer's render textures as the submission sees them: every
// texture draws into the target given, and each question is counted
// (asking lets a render texture's view draw).
class TargetRenderTextures final : public MaterialRenderTextureService {
public:
    RenderTexture* CreateRenderTexture(Scene*) override { return nullptr; }
    void DestroyRenderTexture(RenderTexture*) override {}
    void SetSceneName(RenderTexture*, Symbol) override {}
    void SetCameraName(RenderTexture*, Symbol) override {}
    void SetResolution(RenderTexture*, int32_t) override {}
    void SetClearColor(RenderTexture*, const Color&) override {}
    int32_t GetCurrentTarget(RenderTexture*) override {
        ++mAsked;
        return mTarget;
    }

    int32_t mTarget = eRenderTargetID_None;
    int32_t mAsked = 0;
};

// A material's render texture is sampled through its light-map slot by the
// draws of main views, which keep the target until they have run; other
// views neither sample it nor ask for it.
TEST_F(MeshSubmit, MainViewsSampleTheRenderTexture) {
    TargetRenderTextures textures;
    const ScopedService<MaterialRenderTextureService> installed(textures);
    char standIn = 0;
    RenderTexture* const renderTexture = reinterpret_cast<RenderTexture*>(&standIn);
    constexpr int32_t kSlot = 2;
    constexpr int32_t kSampler = 47 + kSlot;
    const struct {
        const char* mpCase;
        bool mbRenderTexture;
        int32_t mViewKind;
        bool mbTarget;
        int32_t mLightmapSlot;
        bool mbSampled;
        int32_t mAsked;   // once per batch drawn in a main view
    } cases[] = {
        {"no render texture", false, 0, true, kSlot, false, 0},
        {"a view that is not main does not ask", true, 2, true, kSlot, false, 0},
        {"no target this frame", true, 0, false, kSlot, false, 2},
        {"no light-map slot", true, 0, true, -1, false, 0},
        {"a main view samples the target in both batches, keeping it once", true, 0, true, kSlot, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        Build([](K3MeshData& data) { data.mLODs[0] = Level(0.0f, {Batch(0), Batch(6)}); });
        Material().mpRenderTexture = c.mbRenderTexture ? renderTexture : nullptr;
        Material().mLightmapSlot = c.mLightmapSlot;
        const int32_t target = mpUsage->AddTemporary(eRenderTargetUsage_RGB565, 64, 64, {});
        textures.mTarget = c.mbTarget ? target : eRenderTargetID_None;
        textures.mAsked = 0;
        RenderView* const view = View({ePassType_MainPostShadows}, c.mViewKind);
        MeshDrawBlock block;
        block.mpUsage = mpUsage.get();
        Submit({Record(view)}, block);

        const std::vector<RenderInst*> draws = DrawsOf(*view);
        ASSERT_EQ(draws.size(), 2u);
        for (const RenderInst* draw : draws) {
            // The first group binding the sampler is the one the draw uses.
            const K3EffectParameterGroup* bound = nullptr;
            const K3EffectParameterGroup* groups[16] = {};
            const uint32_t count = draw->mParameterGroups.GetGroups(groups, 16);
            for (uint32_t g = 0; g < count && !bound; ++g)
                bound = groups[g]->FindBinding(kSampler) >= 0 ? groups[g] : nullptr;
            ASSERT_EQ(bound != nullptr, c.mbSampled);
            if (!bound)
                continue;
            const int32_t index = bound->FindBinding(kSampler);
            EXPECT_EQ(bound->GetBinding(index).mKind, eEffectBinding_Value);
            EXPECT_EQ(bound->GetSlotValue(index), EffectRenderTargetLookup::MakeReference(uint32_t(target), 0));
        }
        std::vector<int32_t> released;
        for (const RenderTargetRelease* release : view->mReleases)
            released.push_back(release->mId);
        EXPECT_EQ(released, c.mbSampled ? std::vector<int32_t>{target} : std::vector<int32_t>{});
        EXPECT_EQ(mpUsage->GetUseCount(target), c.mbSampled ? 1 : 0) << "one use, kept until the view has run";
        EXPECT_EQ(textures.mAsked, c.mAsked);
    }
}

} // namespace
