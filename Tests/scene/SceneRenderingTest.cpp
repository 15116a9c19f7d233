// The open scenes drawn each frame, read from the stand-in device's call log
// (each view and pass is a profiler event there, with the clears made
// inside it) and from a render object that records the views it is given:
// scenes in layer order, the full pipeline for the first scene with its
// effects on and plain main passes for the others, the clears, the
// motion-blur gate, render scale, hidden scenes and frames with no visible
// scene.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"
#include "../support/DeviceEventTrace.h"
#include "../support/PostEffectTestPack.h"

#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/core/FrameJobs.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderTargetPool.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/core/LightType.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/RenderInst.h"
#include "GameEngine/render/objects/LightInstance.h"
#include "GameEngine/render/objects/RenderObjectKeyTypes.h"
#include "GameEngine/render/objects/RenderObjectInterface.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/RenderObject_Viewport.h"
#include "GameEngine/scene/RenderTexture.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneRendering.h"
#include "GameEngine/scene/SceneShadows.h"
#include "Platform/d3d9/Device.h"
#include "../support/JoinedText.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using d3d9::DeviceCallKind;

// Records, each frame, the views it is asked to draw into: "view| pass:type
// targets[ clears] ..." with targets "BB" for the back buffer, else the
// colour ids and "/depth", and the clears the pass asks for as "cds".
class ViewRecorder final : public RenderObjectInterface {
public:
    explicit ViewRecorder(Scene* scene, uint32_t category = kSceneRenderObjectFlags, const char* agent = "")
        : RenderObjectInterface(scene, int32_t(category), ePlacement_End), mAgent(agent) {}

    Symbol GetAgentName() const override { return mAgent; }

    void Render(const RenderObjectFrameContext& context, const RenderObjectViews& views) override {
        ++mCalls;
        mViews.clear();
        mRects.clear();
        views.ForEach([this](RenderView* view) {
            mViews.push_back(Describe(*view));
            mRects.push_back(view->mDesc.mRect);
            RecordPostColor(*view);
        });
    }

    // The static features of the program each post-colour pass draws with.
    void RecordPostColor(const RenderView& view) {
        for (RenderPassNode* node : view.mPasses) {
            if (node->mKind != RenderPassNode::kKindPass)
                continue;
            const RenderPass& pass = *static_cast<const RenderPass*>(node);
            if (std::string(pass.mpName).find("\"FX_PostColor\"") == std::string::npos)
                continue;
            const RenderInst* const draw = pass.mDraws.GetHead();
            mPostColorFeatures.push_back(draw && draw->mpProgram ? draw->mpProgram->mpBucket->mKey.mStaticFeatures
                                                                 : ~0u);
        }
    }

    static std::string Targets(const RenderPassDesc& desc) {
        if (desc.mbBackBuffer)
            return "BB";
        std::string text;
        for (const RenderTargetSet::ColorTarget& color : desc.mTargets.mColor) {
            if (color.mId != eRenderTargetID_None)
                text += TestText::Joined(text.empty() ? "" : ",", std::to_string(color.mId));
        }
        return text + "/" + std::to_string(desc.mTargets.mDepthId);
    }

    static std::string Describe(const RenderView& view) {
        std::string text = std::string(view.mpName) + "|";
        for (RenderPassNode* node : view.mPasses) {
            if (node->mKind == RenderPassNode::kKindSubView)
                continue;
            const RenderPass& pass = *static_cast<const RenderPass*>(node);
            const RenderPassDesc& desc = pass.mDesc;
            text += TestText::Joined(" ", pass.mpName, ":", std::to_string(desc.mPassType), " ", Targets(desc));
            if (desc.mbClearColor || desc.mbClearDepth || desc.mbClearStencil)
                text += std::string(" ") + (desc.mbClearColor ? "c" : "") + (desc.mbClearDepth ? "d" : "") +
                        (desc.mbClearStencil ? "s" : "");
        }
        return text;
    }

    Symbol mAgent;
    int mCalls = 0;
    std::vector<std::string> mViews;
    std::vector<RenderViewRect> mRects;
    std::vector<uint32_t> mPostColorFeatures;
};

// Three places, each with a scene agent that carries the scene keys and a
// camera pushed on its layer; the frames are executed as they are ended.
class SceneRenderingTest : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Programs for the post-effect rows, each sampling every input.
        ASSERT_TRUE(PostEffectTestPack::Write(GameFolder() + "/post_effects.k3fxpack", TonemapVariants()));
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        const std::string& folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "module_scene.prop", [](PropertySet& set) {
            set.SetKeyValue(Symbol("Scene Render Layer"), int32_t(0));
        }));
        // The viewport module and a kind of agent that has it, written before
        // any agent is made: a module file looked for once and missing is
        // not looked for again.
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "module_viewport.prop", [](PropertySet& set) {
            set.SetKeyValue(Symbol("Viewport Origin"), Vector2(0.0f, 0.0f));
            set.SetKeyValue(Symbol("Viewport Size"), Vector2(1.0f, 1.0f));
            set.SetKeyValue(Symbol("Viewport Camera"), Symbol());
            set.SetKeyValue(Symbol("Viewport Relative"), false);
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "pip.prop", [](PropertySet& set) {
            set.AddParent(Handle<PropertySet>(Symbol("module_viewport.prop")));
            set.SetKeyValue(Symbol("Viewport Origin"), Vector2(0.75f, 0.05f));
            set.SetKeyValue(Symbol("Viewport Size"), Vector2(0.2f, 0.25f));
            set.SetKeyValue(Symbol("Viewport Camera"), Symbol("a_cam"));
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, Camera::kModuleSetName, [](PropertySet& set) {
            Camera::BuildModuleProperties(set);
            set.SetKeyValue(Symbol("Camera Push"), true);
        }));
        for (const char* place : {"a", "b", "c"}) {
            SceneTest::SceneLayout layout;
            layout.mName = std::string(place) + ".scene";
            layout.mbSceneAgent = false;
            layout.mAgents = {{layout.mName, {"module_scene.prop"}, {}, {}, {}},
                              {std::string(place) + "_cam", {Camera::kModuleSetName}, {}, {}, {}}};
            ASSERT_TRUE(SceneTest::WriteSceneFile(folder, layout));
        }
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(ScriptTest::RunLua("SceneOpen('a') SceneAdd('b') SceneAdd('c')"));
        RunFrames(2);
        for (const char* name : {"a.scene", "b.scene", "c.scene"}) {
            Scene* const scene = Scene::FindOpenScene(Symbol(name)).Get();
            ASSERT_NE(scene, nullptr) << name;
            ASSERT_NE(scene->GetCamera(), nullptr) << name;
            mRecorders[name] = std::make_unique<ViewRecorder>(scene);
        }
        mpDevice = RenderDevice::GetDevice();
        ASSERT_NE(mpDevice, nullptr);
        RenderThread::SetMultithreaded(false);
    }

    void TearDown() override {
        RenderThread::SetMultithreaded(true);
        mRecorders.clear();
        EngineFixture::TearDown();
    }

    static constexpr uint32_t kTonemap = 1u << eEffectFeature_PostTonemap;
    static constexpr uint32_t kTonemapIntensity = 1u << eEffectFeature_PostTonemapIntensity;
    static constexpr uint32_t kTonemapFilmic = 1u << eEffectFeature_PostTonemapFilmic;
    static constexpr uint32_t kTonemapDOF = 1u << eEffectFeature_PostTonemapDOF;
    // Post-colour programs for the tone-map choices a scene can make.
    static std::vector<PostEffectTestPack::Variant> TonemapVariants() {
        std::vector<PostEffectTestPack::Variant> variants;
        for (const uint32_t features : {kTonemap, kTonemap | kTonemapIntensity, kTonemap | kTonemapFilmic,
                                        kTonemap | kTonemapFilmic | kTonemapDOF})
            variants.push_back({eEffectKind_FX_PostColor, features});
        return variants;
    }

    static Scene* Place(const char* name) { return Scene::FindOpenScene(Symbol(name)).Get(); }

    static void SetKey(PropertySet* set, const char* key, const auto& value) {
        set->SetKeyValue(Symbol(key), value);
        PropertySet::ProcessPendingCallbacks();
    }
    static void SetSceneKey(const char* scene, const char* key, const auto& value) {
        SetKey(Place(scene)->GetSceneAgent()->GetAgentProperties(), key, value);
    }
    static void SetCameraKey(const char* agent, const char* key, const auto& value) {
        SetKey(Agent::FindAgent(Symbol(agent))->GetAgentProperties(), key, value);
    }

    // One frame with the options; its result, with the call log of its
    // execution read as one line per top-level view.
    bool Frame(const SceneRenderOptions& options) {
        mpDevice->ClearCalls();
        const bool bResult = RenderScenes(options);
        PropertySet::ProcessPendingCallbacks();
        mTrace = DeviceTrace::ReadViews(*mpDevice);
        return bResult;
    }

    // The top-level views of the last frame, in execution order.
    std::vector<std::string> ViewNames() const { return DeviceTrace::ViewNames(mTrace); }
    std::string ViewTrace(const std::string& name) const {
        for (const std::string& line : mTrace)
            if (line.rfind(name + "|", 0) == 0)
                return line;
        return "(no view " + name + ")";
    }
    bool HasPass(const std::string& view, const std::string& pass) const {
        return ViewTrace(view).find(" " + pass) != std::string::npos;
    }

    d3d9::IDirect3DDevice9* mpDevice = nullptr;
    std::map<std::string, std::unique_ptr<ViewRecorder>> mRecorders;
    std::vector<std::string> mTrace;
};

const std::vector<std::string> kWindowViews = {"Window", "Window Full"};

std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST_F(SceneRenderingTest, ScenesAreDrawnByLayerAndEqualLayersInSceneOrder) {
    const struct {
        int32_t mLayers[3];
        std::vector<std::string> mOrder;
    } cases[] = {
        {{0, 0, 0}, {"a.scene", "b.scene", "c.scene"}},
        {{2, 1, 1}, {"b.scene", "c.scene", "a.scene"}},
        {{-1, 5, 0}, {"a.scene", "c.scene", "b.scene"}},
        {{3, 3, -3}, {"c.scene", "a.scene", "b.scene"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mOrder.front() + " first");
        const char* const names[] = {"a.scene", "b.scene", "c.scene"};
        for (int i = 0; i < 3; ++i)
            SetSceneKey(names[i], "Scene Render Layer", c.mLayers[i]);
        EXPECT_TRUE(Frame(SceneRenderOptions()));
        EXPECT_EQ(ViewNames(), Then(c.mOrder, kWindowViews));
    }
}

// The name a post-effect row gives its effect's first pass.
std::string Post(const char* effect) {
    return std::string("Post Effect \"") + effect + "\", pass 0";
}
// The SMAA chain of the anti-aliasing row with the clears of its targets;
// its last pass clears and draws the window.
const std::string kSmaa = Post("FX_SMAA_EdgeDetect") + ":cds " + Post("FX_SMAA_BlendWeight") + ":c " +
                          Post("FX_SMAA_Final") + ":cds";
// The depth-of-field sub-view (empty without depth of field), then the post
// colour, which pulls the radial blur it samples.
const std::string kPostColor =
    "Depth-of-Field " + Post("FX_RadialBlur") + " " + Post("FX_PostColor") + " ";

const std::string kPlainFirst =
    "| Main_Shadows:cds Main_NoShadows Main_Alpha Main_AfterPostEffects Main_AfterAntialiasing";
const std::string kPlainLater = "| Main_Shadows:ds Main_NoShadows Main_Alpha Main_AfterPostEffects Main_AfterAntialiasing";

// Only the first scene drawn clears the back buffer's colour; depth and
// stencil are cleared for every scene. The window's views clear nothing.
TEST_F(SceneRenderingTest, PlainScenesClearColourOnlyForTheFirstDrawn) {
    SetSceneKey("a.scene", "Scene Render Layer", int32_t(1));
    EXPECT_TRUE(Frame(SceneRenderOptions()));
    EXPECT_EQ(mTrace, (std::vector<std::string>{
                          "b.scene" + kPlainFirst, "c.scene" + kPlainLater, "a.scene" + kPlainLater,
                          "Window| Main_Shadows Main_NoShadows Main_Alpha Main_AfterPostEffects Main_AfterAntialiasing",
                          "Window Full| Main_Shadows Main_NoShadows Main_Alpha Main_AfterPostEffects "
                          "Main_AfterAntialiasing"}));
    EXPECT_EQ(mRecorders["c.scene"]->mViews.at(0).substr(0, 31), "c.scene| Main_Shadows:3 BB ds M");
    EXPECT_EQ(mRecorders["b.scene"]->mViews,
              (std::vector<std::string>{"b.scene| Main_Shadows:3 BB cds Main_NoShadows:4 BB Main_Alpha:5 BB "
                                        "Main_AfterPostEffects:6 BB Main_AfterAntialiasing:7 BB"}));
}

// The first scene in layer order with "After Effects Enabled" gets the full
// pipeline; any other takes the plain path, even with its effects on. While
// a later scene post-processes, earlier ones draw into the back-buffer
// target, which that scene's anti-aliasing copies to the screen. Each pass
// clears its own targets; the first pass that binds a target clears its
// colour as well, since nothing before it drew.
TEST_F(SceneRenderingTest, OnlyTheFirstSceneWithEffectsGetsTheFullPipeline) {
    const std::string full = "| Scene \"GBuffer\":cds Scene \"Glow\" Scene \"SSS\" Scene \"Main_Shadows\":c "
                             "Scene \"Main_PostShadows\" Scene \"Main_Alpha\" " + Post("FX_CreateBufferRGBM") + " " +
                             kPostColor + "Scene \"Main_AfterPostEffects\"";
    const std::string toTarget = "| Main_Shadows:ds Main_NoShadows Main_Alpha Main_AfterPostEffects "
                                 "Main_AfterAntialiasing";
    const std::string toTargetFirst = "| Main_Shadows:cds Main_NoShadows Main_Alpha Main_AfterPostEffects "
                                      "Main_AfterAntialiasing";
    const struct {
        const char* mWhat;
        bool mbEffects[3];
        std::vector<std::string> mViews;
    } cases[] = {
        // The anti-aliasing pass clears the window before any plain scene.
        {"the first has effects", {true, false, false},
         {"a.scene" + full + " " + kSmaa + " Scene \"Main_AfterPostEffects\"", "b.scene" + kPlainLater,
          "c.scene" + kPlainLater}},
        {"the first and the second have effects", {true, true, false},
         {"a.scene" + full + " Scene \"Main_AfterPostEffects\"", "b.scene" + toTarget + " " + kSmaa,
          "c.scene" + kPlainLater}},
        {"only the second has effects", {false, true, false},
         {"a.scene" + toTargetFirst, "b.scene" + toTarget + " " + kSmaa, "c.scene" + kPlainLater}},
    };
    SceneRenderOptions options;
    options.mAntiAliasingRow = 17;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        const char* const names[] = {"a.scene", "b.scene", "c.scene"};
        for (int i = 0; i < 3; ++i)
            SetSceneKey(names[i], "After Effects Enabled", c.mbEffects[i]);
        EXPECT_TRUE(Frame(options));
        EXPECT_EQ(std::vector<std::string>(mTrace.begin(), mTrace.begin() + 3), c.mViews);
        // A plain scene after the first drawn asks for no colour clear itself.
        for (const char* later : {"b.scene", "c.scene"})
            EXPECT_NE(mRecorders[later]->mViews.at(0).find(" ds Main_NoShadows"), std::string::npos) << later;
    }
}

TEST_F(SceneRenderingTest, TheFullPipelineDrawsIntoItsTargets) {
    SetSceneKey("a.scene", "After Effects Enabled", true);
    SceneRenderOptions options;
    options.mAntiAliasingRow = 17;
    EXPECT_TRUE(Frame(options));
    // Depth 3, first G-buffer 4, linear depth 7 (the "lineardepth" feature is
    // off), HDR back buffer 1, back buffer 0. The SSS pass clears on every view
    // but the first, which clears on change.
    EXPECT_EQ(mRecorders["a.scene"]->mViews,
              (std::vector<std::string>{"a.scene| Scene \"GBuffer\":0 4,7/3 cds Scene \"Glow\":9 4/3 "
                                        "Scene \"SSS\":2 /3 "
                                        "Scene \"Main_Shadows\":3 1/3 c Scene \"Main_PostShadows\":4 1/3 "
                                        "Scene \"Main_Alpha\":5 1/3 " + Post("FX_CreateBufferRGBM") + ":13 2/3 " +
                                        Post("FX_RadialBlur") + ":13 37/-1 " + Post("FX_PostColor") + ":13 0/3 "
                                        "Scene \"Main_AfterPostEffects\":6 0/3 " + Post("FX_SMAA_EdgeDetect") + ":13 38/3 cds " +
                                        Post("FX_SMAA_BlendWeight") + ":13 39/3 c " + Post("FX_SMAA_Final") + ":13 BB cds "
                                        "Scene \"Main_AfterPostEffects\":7 BB"}));
}

// What the full pipeline adds with the quality level, the render features,
// the scene's depth of field and brush outline and the brush quality.
TEST_F(SceneRenderingTest, TheFullPipelineFollowsQualityFeaturesAndSceneSettings) {
    const std::string g = "Scene \"GBuffer\":cds Scene \"Glow\" ";
    // At level 0 the first main pass clears the colour of the HDR target it
    // binds; below it the simple G-buffer pass makes the only clear.
    const std::string main = "Scene \"Main_Shadows\":c Scene \"Main_PostShadows\" Scene \"Main_Alpha\" ";
    const std::string simpleMain = "Scene \"Main_Shadows\" Scene \"Main_PostShadows\" Scene \"Main_Alpha\" ";
    const std::string end = "Scene \"Main_AfterPostEffects\" " + kSmaa + " Scene \"Main_AfterPostEffects\"";
    const std::string sss = "Scene \"SSS\" ";
    const std::string rgbm = Post("FX_CreateBufferRGBM") + " ";
    const std::string linearDepth = Post("FX_CreateLinearDepth") + " ";
    // Below level 0 the scene colour is the HDR target, which the simple
    // passes leave empty: the post colour cannot read it.
    const std::string simpleDOF = "Depth-of-Field ";
    const std::string outline =
        Post("FX_CreateOutlineSrc") + " " + Post("FX_CreateOutlineSrcQuarter") + " " + Post("FX_CreateOutline") + " ";
    const struct {
        const char* mWhat;
        std::function<void(SceneRenderOptions&)> mOptions;
        bool mbSceneDOF;
        bool mbBrushOutline;
        std::string mPasses;
    } cases[] = {
        {"level 0, no features", [](SceneRenderOptions&) {}, false, false, g + sss + main + rgbm + kPostColor + end},
        {"a simpler level", [](SceneRenderOptions& o) { o.mQualityLevel = 1; }, false, false,
         "Scene \"GBuffer_Simple\":cds " + simpleMain + simpleDOF + end},
        {"a simpler level with glow",
         [](SceneRenderOptions& o) {
             o.mQualityLevel = 1;
             o.mbGlow = true;
         },
         // The simple G-buffer leaves the glow mask empty: the pyramid's
         // sub-view stays empty and no composite follows.
         false, false, "Scene \"GBuffer_Simple\":cds " + simpleMain + "Scene \"Glow\" Glow " + simpleDOF + end},
        {"glow at level 0", [](SceneRenderOptions& o) { o.mbGlow = true; }, false, false,
         g + sss + main + rgbm + "Glow " + Post("FX_GlowPrepare") + " " + Post("FX_GaussianBlur") + " " +
             Post("FX_GaussianBlur") + " " + Post("FX_GaussianBlur") + " " + Post("FX_Glow") + " " + kPostColor + end},
        {"linear depth", [](SceneRenderOptions& o) { o.mbLinearDepth = true; }, false, false,
         g + linearDepth + sss + main + rgbm + kPostColor + end},
        {"linear depth for the scene's depth of field",
         [](SceneRenderOptions& o) { o.mbLinearDepth = o.mbDepthOfField = true; }, true, false,
         g + linearDepth + "Scene \"ForceLinearDepth\" " + sss + main + rgbm + kPostColor + end},
        {"legacy depth of field forces none",
         [](SceneRenderOptions& o) { o.mbLinearDepth = o.mbDepthOfField = o.mbUseLegacyDOF = true; }, true, false,
         g + linearDepth + sss + main + rgbm + kPostColor + end},
        {"low-resolution alpha", [](SceneRenderOptions& o) { o.mbLowResAlpha = true; }, false, false,
         g + sss + main + rgbm + Post("FX_LinearDownSampleDepth") + " Scene \"Downsampled\" " +
             Post("FX_CompositeQuarter") + " " + kPostColor + end},
        {"brush outline", [](SceneRenderOptions& o) { o.mbBrush = true; }, false, true,
         g + sss + main + rgbm + "Brush Outline " + outline + Post("FX_BrushOutline_Simple") + " " + kPostColor + end},
        {"brush outline of quality 2",
         [](SceneRenderOptions& o) {
             o.mbBrush = true;
             o.mBrushQuality = 2;
         },
         false, true,
         g + sss + main + rgbm + "Brush Outline " + outline + Post("FX_BrushOutline") + " " + Post("FX_BrushOffsetApply") +
             " " + kPostColor + end},
        {"brush outline without the brush feature", [](SceneRenderOptions&) {}, false, true,
         g + sss + main + rgbm + kPostColor + end},
    };
    SetSceneKey("a.scene", "After Effects Enabled", true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        SceneRenderOptions options;
        options.mAntiAliasingRow = 17;
        c.mOptions(options);
        SetSceneKey("a.scene", "FX DOF Enabled", c.mbSceneDOF);
        SetSceneKey("a.scene", "FX Brush Outline Enable", c.mbBrushOutline);
        EXPECT_TRUE(Frame(options));
        EXPECT_EQ(ViewTrace("a.scene"), "a.scene| " + c.mPasses);
    }
}

// The scene agent's tone-map keys choose the post-colour program the frame
// draws: "FX Tonemap Type" filmic takes the filmic curve (and its depth
// variant), the default type the intensity form.
TEST_F(SceneRenderingTest, TheSceneToneMapTypeChoosesThePostColourProgram) {
    EnumTonemapType filmic;
    filmic.mVal = EnumTonemapType::eTonemapType_Filmic;
    EnumTonemapType standard;
    standard.mVal = EnumTonemapType::eTonemapType_Default;
    const struct {
        const char* mWhat;
        bool mbEnabled;
        EnumTonemapType mType;
        float mIntensity;
        bool mbDOF;
        uint32_t mFeatures;
    } cases[] = {
        {"off", false, filmic, 0.5f, true, 0u},
        {"default type with intensity", true, standard, 0.5f, true, kTonemap | kTonemapIntensity},
        {"default type, intensity too small", true, standard, 0.01f, true, kTonemap},
        {"filmic ignores the intensity", true, filmic, 0.5f, false, kTonemap | kTonemapFilmic},
        {"filmic with its depth variant", true, filmic, 0.0f, true, kTonemap | kTonemapFilmic | kTonemapDOF},
    };
    SetSceneKey("a.scene", "After Effects Enabled", true);
    ViewRecorder& recorder = *mRecorders["a.scene"];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        SetSceneKey("a.scene", "FX Tonemap Enabled", c.mbEnabled);
        SetSceneKey("a.scene", "FX Tonemap Type", c.mType);
        SetSceneKey("a.scene", "FX Tonemap Intensity", c.mIntensity);
        SetSceneKey("a.scene", "FX Tonemap DOF Enabled", c.mbDOF);
        recorder.mPostColorFeatures.clear();
        SceneRenderOptions options;
        options.mAntiAliasingRow = 17;
        EXPECT_TRUE(Frame(options));
        EXPECT_EQ(recorder.mPostColorFeatures, std::vector<uint32_t>{c.mFeatures});
    }
}

// A turn about the vertical axis.
Quaternion Turned(float degrees) {
    Quaternion rotation;
    rotation.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), degrees * 0.017453292f);
    return rotation;
}

// Motion blur needs the camera seen last frame, no "FX Delay Motion Blur"
// (which is cleared and costs the frame), a move within the threshold and
// "FX Motion Blur Enabled"; the default thresholds are a move of 8 and a
// turn of 12 degrees a frame.
TEST_F(SceneRenderingTest, MotionBlurIsDrawnOnlyWhereTheGateAllows) {
    SetSceneKey("a.scene", "After Effects Enabled", true);
    SetCameraKey("a_cam", "FX Motion Blur Enabled", true);
    SceneRenderOptions options;
    options.mbMotionBlur = true;
    options.mFrameTime = 1.0f / 30.0f;
    Node* const node = Agent::FindAgent(Symbol("a_cam"))->GetNode();
    const struct {
        const char* mWhat;
        std::function<void()> mBefore;
        bool mbBlur;
    } steps[] = {
        {"a camera not seen before", [] {}, false},
        {"the same camera, still", [] {}, true},
        {"a delay asked for", [] { SetCameraKey("a_cam", "FX Delay Motion Blur", true); }, false},
        {"after the delayed frame", [] {}, true},
        {"moved 10, above the threshold of 8", [node] { node->SetWorldPosition(Vector3(0.0f, 0.0f, 10.0f)); }, false},
        {"moved 1", [node] { node->SetWorldPosition(Vector3(0.0f, 0.0f, 11.0f)); }, true},
        // At 30 frames a second a turn of a degrees blocks the blur when
        // 1 - cos a exceeds 1 - cos 12 = 0.0219: 10 degrees (0.0152) do not,
        // 15 more (0.0341) do.
        {"turned 10 degrees", [node] { node->SetWorldRotation(Turned(10.0f)); }, true},
        {"turned 15 more", [node] { node->SetWorldRotation(Turned(25.0f)); }, false},
        {"blur switched off", [] { SetCameraKey("a_cam", "FX Motion Blur Enabled", false); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.mWhat);
        step.mBefore();
        EXPECT_TRUE(Frame(options));
        EXPECT_EQ(HasPass("a.scene", "Scene \"Velocity\""), step.mbBlur) << ViewTrace("a.scene");
        EXPECT_EQ(HasPass("a.scene", Post("FX_MotionBlur")), step.mbBlur);
    }
    EXPECT_FALSE(Camera::FindForAgent(Agent::FindAgent(Symbol("a_cam")).Get())->GetEffects().mbFXDelayMotionBlur);
}

// Render scaled: the passes after post effects draw into the back-buffer
// target with depth, and a final copy reaches the screen.
TEST_F(SceneRenderingTest, ARenderScaledFrameEndsWithACopyToTheBackBuffer) {
    SetSceneKey("a.scene", "After Effects Enabled", true);
    const std::string smaa = " Scene \"Main_AfterPostEffects\":6 0/3 " + Post("FX_SMAA_EdgeDetect") + ":13 38/3 cds " +
                             Post("FX_SMAA_BlendWeight") + ":13 39/3 c " + Post("FX_SMAA_Final") + ":13 ";
    const struct {
        bool mbScaled;
        std::string mEnd;
    } cases[] = {
        {false, smaa + "BB cds Scene \"Main_AfterPostEffects\":7 BB"},
        {true, smaa + "0/-1 Scene \"Main_AfterPostEffects\":7 0/3 " + Post("FX_Copy") + ":13 BB cds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mbScaled);
        SceneRenderOptions options;
        options.mAntiAliasingRow = 17;
        options.mbRenderScaled = c.mbScaled;
        EXPECT_TRUE(Frame(options));
        const std::string& view = mRecorders["a.scene"]->mViews.at(0);
        EXPECT_EQ(view.substr(view.find(" Scene \"Main_AfterPostEffects\"")), c.mEnd);
    }
}

// Only visible objects (their category holds the renderer's flag) render;
// an object whose agent the camera excludes gets none of its views. The
// window's views go to no object.
TEST_F(SceneRenderingTest, ObjectsOutsideTheCategoryOrExcludedByTheCameraGetNoViews) {
    Scene* const scene = Place("a.scene");
    ViewRecorder outside(scene, RenderObjectInterface::kCategory_Mesh);
    outside.SetVisible(false);
    ViewRecorder excluded(scene, kSceneRenderObjectFlags, "lamp");
    Set<Symbol> names;
    names.insert(Symbol("lamp"));
    scene->GetCamera()->SetExcludeAgents(names);
    EXPECT_TRUE(Frame(SceneRenderOptions()));
    scene->GetCamera()->SetExcludeAgents(Set<Symbol>());
    EXPECT_EQ(outside.mCalls, 0);
    EXPECT_EQ(excluded.mCalls, 1);
    EXPECT_TRUE(excluded.mViews.empty());
    EXPECT_EQ(mRecorders["a.scene"]->mViews.size(), 1u);
}

// Hidden scenes get no views, but their render objects are still asked to
// render (into none); with no visible scene nothing is executed, no window
// views are made and the frame reports nothing drawn.
TEST_F(SceneRenderingTest, HiddenScenesAreNotDrawnAndNoVisibleSceneDrawsNothing) {
    const struct {
        bool mbHidden[3];
        std::vector<std::string> mViews;
    } cases[] = {
        {{false, true, false}, {"a.scene", "c.scene", "Window", "Window Full"}},
        {{true, true, false}, {"c.scene", "Window", "Window Full"}},
        {{true, true, true}, {}},
    };
    const char* const names[] = {"a.scene", "b.scene", "c.scene"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mViews.size());
        for (int i = 0; i < 3; ++i)
            Place(names[i])->SetHidden(c.mbHidden[i]);
        const uint32_t presented = mpDevice->PresentCount();
        const int calls = mRecorders["b.scene"]->mCalls;
        EXPECT_EQ(Frame(SceneRenderOptions()), !c.mViews.empty());
        EXPECT_EQ(ViewNames(), c.mViews);
        EXPECT_EQ(mRecorders["b.scene"]->mCalls, calls + 1);
        EXPECT_TRUE(mRecorders["b.scene"]->mViews.empty());
        EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::BeginScene) > 0, !c.mViews.empty());
        EXPECT_EQ(mpDevice->PresentCount() > presented, !c.mViews.empty());
    }
}

// The game's frame draws the open scenes.
TEST_F(SceneRenderingTest, TheGameFrameDrawsTheOpenScenes) {
    mpDevice->ClearCalls();
    RunFrames(1);
    EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::BeginEvent), 3u * 6u + 2u * 6u);
    EXPECT_GT(mpDevice->PresentCount(), 0u);
}

} // namespace

namespace {

// Produces its frame content in a job held behind a gate, counted in the
// frame's jobs, with a main-thread callback for after the jobs: the frame
// is handed over only once the job wrote into the frame's heap and the
// callback saw it.
class JobProducer final : public RenderObjectInterface {
public:
    explicit JobProducer(Scene* scene) : RenderObjectInterface(scene, int32_t(kSceneRenderObjectFlags), ePlacement_End) {}

    void Render(const RenderObjectFrameContext& context, const RenderObjectViews&) override {
        FrameJobs& jobs = *context.mpJobs;
        Work* const work = static_cast<Work*>(context.mpFrame->mpHeap->Alloc(sizeof(Work), alignof(Work)));
        ASSERT_NE(work, nullptr);
        *work = Work{&jobs.GetCounter(), 0};
        JobGate gate;
        ASSERT_TRUE(gate.Create());
        jobs.GetCounter().AddRef();
        GetJobScheduler()->SubmitGenericJobAfter(
            gate.GetHandle(),
            [](void* data, JobWorker*) {
                Work& w = *static_cast<Work*>(data);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                w.mValue = 7;
                w.mpCounter->Release(true);
            },
            work, 1, 0, 0.0f, 0, 0);
        ASSERT_TRUE(jobs.AddCallback(
            [](void* data) {
                const auto& [self, w] = *static_cast<std::pair<JobProducer*, Work*>*>(data);
                self->mSeen.push_back(w->mValue);
            },
            new (context.mpFrame->mpHeap->Alloc(sizeof(std::pair<JobProducer*, Work*>), alignof(void*)))
                std::pair<JobProducer*, Work*>(this, work)));
        // The gate is released unopened when it leaves scope: the job still
        // runs before the frame is handed over.
    }

    struct Work {
        JobCounter* mpCounter;
        int32_t mValue;
    };
    std::vector<int32_t> mSeen;
};

} // namespace

TEST_F(SceneRenderingTest, JobsOfTheFrameFinishBeforeItsCallbacksAndTheHandOver) {
    JobProducer producer(Place("a.scene"));
    EXPECT_TRUE(Frame(SceneRenderOptions()));
    EXPECT_TRUE(Frame(SceneRenderOptions()));
    EXPECT_EQ(producer.mSeen, (std::vector<int32_t>{7, 7}));
}

// A material of the scene binding a render texture while its objects render:
// it asks the scene layer's service for the target, as a mesh draw binds it
// (-2 without the service).
class TextureBinder final : public RenderObjectInterface {
public:
    TextureBinder(Scene* scene, RenderTexture& texture)
        : RenderObjectInterface(scene, int32_t(kSceneRenderObjectFlags), ePlacement_End), mTexture(texture) {}

    void Render(const RenderObjectFrameContext&, const RenderObjectViews&) override {
        MaterialRenderTextureService* const textures = Service<MaterialRenderTextureService>::Get();
        mTargets.push_back(textures ? textures->GetCurrentTarget(&mTexture) : -2);
    }

    RenderTexture& mTexture;
    std::vector<int32_t> mTargets;
};

TEST(RenderTextureSize, FollowsTheResolutionWithAFloorOf16) {
    const struct {
        RenderTextureResolution mResolution;
        int32_t mViewport[2];
        int32_t mExpected[2];
    } cases[] = {
        {eRenderTextureResolution_Small, {1280, 720}, {320, 180}},
        {eRenderTextureResolution_Small, {40, 40}, {16, 16}},
        {eRenderTextureResolution_Medium, {1280, 720}, {640, 360}},
        {eRenderTextureResolution_Medium, {20, 100}, {16, 50}},
        {eRenderTextureResolution_Default, {1280, 720}, {1280, 720}},
        {eRenderTextureResolution_Default, {15, 17}, {16, 17}},
    };
    for (const auto& c : cases) {
        int32_t width = 0;
        int32_t height = 0;
        RenderTexture::GetTargetSize(c.mResolution, c.mViewport[0], c.mViewport[1], width, height);
        EXPECT_EQ(width, c.mExpected[0]) << c.mResolution << " " << c.mViewport[0];
        EXPECT_EQ(height, c.mExpected[1]) << c.mResolution << " " << c.mViewport[1];
    }
}

const std::string kTexturePasses = "| Pass:3 41/40 Pass:4 41/40 Pass:5 41/40 Pass:6 41/40 Pass:7 41/40";

// A render texture of scene a renders the named camera of the named scene
// (empty: its own) into a colour target with its own depth target, before
// any scene's views; the view goes to the objects of the source scene and
// draws only when the target is asked for. A missing scene or camera makes
// no view and leaves the target at -1.
TEST_F(SceneRenderingTest, ARenderTextureAddsItsViewAndTargetsFirst) {
    const struct {
        const char* mpScene;
        const char* mpCamera;
        bool mbBind;
        const char* mpSource;         // scene whose objects get the view; null: none
        std::vector<std::string> mViews;
        int32_t mTarget;
    } cases[] = {
        {"", "a_cam", true, "a.scene", {"RenderTexture", "a.scene", "b.scene", "c.scene"}, 41},
        {"b.scene", "b_cam", true, "b.scene", {"RenderTexture", "a.scene", "b.scene", "c.scene"}, 41},
        {"b.scene", "b_cam", false, "b.scene", {"a.scene", "b.scene", "c.scene"}, -1},
        {"b.scene", "a_cam", true, nullptr, {"a.scene", "b.scene", "c.scene"}, -1},
        {"nowhere.scene", "a_cam", true, nullptr, {"a.scene", "b.scene", "c.scene"}, -1},
        {"", "nobody", true, nullptr, {"a.scene", "b.scene", "c.scene"}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mpScene) + " " + c.mpCamera);
        RenderTexture texture(Place("a.scene"));
        texture.SetSceneName(Symbol(c.mpScene));
        texture.SetCameraName(Symbol(c.mpCamera));
        std::optional<TextureBinder> binder;
        if (c.mbBind)
            binder.emplace(Place("a.scene"), texture);
        EXPECT_TRUE(Frame(SceneRenderOptions()));
        EXPECT_EQ(ViewNames(), Then(c.mViews, kWindowViews));
        if (binder) {
            EXPECT_EQ(binder->mTargets, std::vector<int32_t>{c.mTarget});
        }
        for (const char* name : {"a.scene", "b.scene", "c.scene"}) {
            const std::vector<std::string>& views = mRecorders[name]->mViews;
            const bool bSource = c.mpSource && std::string(name) == c.mpSource;
            ASSERT_EQ(views.size(), bSource ? 2u : 1u) << name;
            if (bSource) {
                EXPECT_EQ(views[0], "RenderTexture" + kTexturePasses);
            }
        }
    }
}

// Asked twice in one frame, a render texture makes one view and one pair
// of targets, sized from the viewport by its resolution and cleared with its
// colour.
TEST_F(SceneRenderingTest, ARenderTextureRendersOncePerFrame) {
    LinearHeap heap(65536);
    RenderFrame frame(heap, 1, nullptr);
    K3RenderTargetUsage usage(heap, 1280, 720);
    SceneRenderEntry entry;
    BuildSceneRenderEntry(entry, frame, *Place("a.scene"), kSceneRenderObjectFlags, heap);
    RenderTexture texture(Place("a.scene"));
    texture.SetCameraName(Symbol("a_cam"));
    texture.SetResolution(eRenderTextureResolution_Small);
    texture.SetClearColor(Color(0.25f, 0.5f, 0.75f, 1.0f));
    texture.BeginFrame();
    for (int i = 0; i < 2; ++i)
        texture.Render(entry, usage, &entry, 1, heap);
    EXPECT_EQ(frame.mViews.GetCount(), 1u);
    EXPECT_EQ(texture.GetTarget(), 41);
    EXPECT_TRUE(texture.GetView()->mDesc.mbEnabled);
    EXPECT_EQ(usage.FindTemporary(42), nullptr);
    const K3TemporaryRenderTarget* const depth = usage.FindTemporary(40);
    const K3TemporaryRenderTarget* const color = usage.FindTemporary(41);
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(color, nullptr);
    const ViewportExtent viewport = GetViewportSize();
    int32_t width = 0;
    int32_t height = 0;
    RenderTexture::GetTargetSize(eRenderTextureResolution_Small, viewport.mX, viewport.mY, width, height);
    const struct {
        const K3TemporaryRenderTarget* mpTarget;
        int32_t mUsage;
        const char* mpName;
        float mClearBlue;
    } targets[] = {
        {depth, eRenderTargetUsage_WriteOnlyDepthStencil, "", 0.0f},
        {color, eRenderTargetUsage_RGB565, "RenderTexture", 0.75f},
    };
    for (const auto& t : targets) {
        EXPECT_EQ(t.mpTarget->mUsage, t.mUsage);
        EXPECT_EQ(t.mpTarget->mWidth, width);
        EXPECT_EQ(t.mpTarget->mHeight, height);
        EXPECT_STREQ(t.mpTarget->mpName ? t.mpTarget->mpName : "", t.mpName);
        EXPECT_EQ(t.mpTarget->mClear.mColor[2], t.mClearBlue);
    }
    texture.BeginFrame();
    EXPECT_EQ(texture.GetTarget(), -1);
    EXPECT_EQ(texture.GetView(), nullptr);
}

// A viewport object follows its agent's keys and adds, after its scene's
// main view, a view of the named camera in its rectangle; a camera name
// that names no camera agent adds none, and naming a camera again finds it
// on the next frame.
TEST_F(SceneRenderingTest, AViewportAddsItsViewAfterTheScenesView) {
    SetSceneKey("a.scene", "Viewport Origin", Vector2(0.5f, 0.25f));
    SetSceneKey("a.scene", "Viewport Size", Vector2(0.25f, 0.5f));
    SetSceneKey("a.scene", "Viewport Camera", Symbol("a_cam"));
    SetSceneKey("a.scene", "Viewport Relative", true);
    RenderObject_Viewport viewport(Place("a.scene"));
    viewport.AttachToAgent(*Place("a.scene")->GetSceneAgent());

    const struct {
        const char* mpCamera;
        std::vector<std::string> mViews;
    } cases[] = {
        {"a_cam", {"a.scene", "Viewport", "b.scene", "c.scene"}},
        {"a_cam", {"a.scene", "Viewport", "b.scene", "c.scene"}},
        {"nobody", {"a.scene", "b.scene", "c.scene"}},
        {"a_cam", {"a.scene", "Viewport", "b.scene", "c.scene"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCamera);
        SetSceneKey("a.scene", "Viewport Camera", Symbol(c.mpCamera));
        EXPECT_TRUE(Frame(SceneRenderOptions()));
        EXPECT_EQ(ViewNames(), Then(c.mViews, kWindowViews));
        const ViewRecorder& recorder = *mRecorders["a.scene"];
        ASSERT_EQ(recorder.mViews.size(), c.mViews.size() - 2);
        if (recorder.mViews.size() < 2)
            continue;
        EXPECT_EQ(recorder.mViews[1], "Viewport| Main_Shadows:3 BB ds Main_NoShadows:4 BB Main_Alpha:5 BB "
                                      "Main_AfterPostEffects:6 BB Main_AfterAntialiasing:7 BB");
        const RenderViewRect& rect = recorder.mRects[1];
        EXPECT_EQ(rect.mX, 0.5f);
        EXPECT_EQ(rect.mY, 0.25f);
        EXPECT_EQ(rect.mWidth, 0.25f);
        EXPECT_EQ(rect.mHeight, 0.5f);
    }
}

// An agent whose set inherits "module_viewport.prop" gets a viewport object
// when it is made; the object follows the agent's keys from then on, so each
// row's key changes decide the next frame's viewport view.
TEST_F(SceneRenderingTest, TheViewportModuleAttachesOnCreationAndFollowsTheKeys) {
    const uint32_t before = RenderObject_Viewport::GetAll().GetCount();
    ASSERT_TRUE(ScriptTest::RunLua("AgentCreate('pip', 'pip.prop', Vector(), Vector(), 'a')"));
    Agent* const pip = Agent::FindAgent(Symbol("pip")).Get();
    ASSERT_NE(pip, nullptr);
    const RenderObject_Viewport* const viewport = RenderObject_Viewport::FindForAgent(*pip);
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(viewport->GetScene(), Place("a.scene"));
    EXPECT_EQ(RenderObject_Viewport::GetAll().GetCount(), before + 1);
    EXPECT_EQ(RenderObject_Viewport::FindForAgent(*Agent::FindAgent(Symbol("a_cam"))), nullptr);

    const struct {
        const char* mpName;
        std::function<void(PropertySet&)> mChange;
        float mRect[4];   // x, y, width, height; no viewport view when width < 0
        bool mbRelative;
    } rows[] = {
        {"the set's values at creation", [](PropertySet&) {}, {0.75f, 0.05f, 0.2f, 0.25f}, false},
        {"a new origin",
         [](PropertySet& set) { set.SetKeyValue(Symbol("Viewport Origin"), Vector2(0.1f, 0.6f)); },
         {0.1f, 0.6f, 0.2f, 0.25f}, false},
        {"a new size and relative",
         [](PropertySet& set) {
             set.SetKeyValue(Symbol("Viewport Size"), Vector2(0.5f, 0.3f));
             set.SetKeyValue(Symbol("Viewport Relative"), true);
         },
         {0.1f, 0.6f, 0.5f, 0.3f}, true},
        {"a camera nobody carries",
         [](PropertySet& set) { set.SetKeyValue(Symbol("Viewport Camera"), Symbol("nobody")); },
         {0.0f, 0.0f, -1.0f, 0.0f}, true},
        {"the camera again",
         [](PropertySet& set) { set.SetKeyValue(Symbol("Viewport Camera"), Symbol("a_cam")); },
         {0.1f, 0.6f, 0.5f, 0.3f}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mpName);
        row.mChange(*pip->GetAgentProperties());
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(viewport->IsViewportRelative(), row.mbRelative);
        EXPECT_TRUE(Frame(SceneRenderOptions()));
        const bool bView = row.mRect[2] >= 0.0f;
        EXPECT_EQ(ViewNames(), Then(bView ? std::vector<std::string>{"a.scene", "Viewport", "b.scene", "c.scene"}
                                          : std::vector<std::string>{"a.scene", "b.scene", "c.scene"},
                                    kWindowViews));
        const ViewRecorder& recorder = *mRecorders["a.scene"];
        ASSERT_EQ(recorder.mRects.size(), bView ? 2u : 1u);
        if (!bView)
            continue;
        const RenderViewRect& rect = recorder.mRects[1];
        EXPECT_EQ(rect.mX, row.mRect[0]);
        EXPECT_EQ(rect.mY, row.mRect[1]);
        EXPECT_EQ(rect.mWidth, row.mRect[2]);
        EXPECT_EQ(rect.mHeight, row.mRect[3]);
    }

    // The agent's node owns the object: destroying the agent removes it.
    // Another one is left for the engine's shutdown to take away.
    ASSERT_TRUE(ScriptTest::RunLua("AgentDestroy('pip') AgentCreate('kept', 'pip.prop', Vector(), Vector(), 'b')"));
    RunFrames(1);
    EXPECT_EQ(RenderObject_Viewport::GetAll().GetCount(), before + 1);
}

namespace {

// A mesh render object of the scene on the node; the node owns it.
// A mesh on the node with its box in front of the scene's camera.
RenderObject_Mesh* AddSceneMesh(Scene& scene, Node& node) {
    auto* const mesh = new RenderObject_Mesh(&scene);
    node.AddObjData(mesh, Symbol(), GetMetaClassDescription<RenderObject_Mesh>());
    BoundingBox box;
    box.mMin = Vector3(-1.0f, -1.0f, 4.0f);
    box.mMax = Vector3(1.0f, 1.0f, 6.0f);
    mesh->SetBoundingBox(box);
    return mesh;
}

// A shadow-casting light over a receiving mesh. At level 0 its map goes in
// as a sub-view before its light pass, after the "Clear occlusion" pass;
// meshes draw no casters yet, so the map is not rendered and the clear pass
// alone clears the occlusion target. Below level 0 there is no clear pass.
TEST_F(SceneRenderingTest, ShadowLightsGetMapsAndLightPasses) {
    SetSceneKey("a.scene", "After Effects Enabled", true);
    Scene* const scene = Place("a.scene");
    Node* const node = scene->GetSceneAgent()->GetNode();
    RenderObject_Mesh* const mesh = AddSceneMesh(*scene, *node);
    {
        LightInstance light;
        light.SetName("Sun");
        light.SetLightType(eLightType_DirectionalShadows);
        light.SetCastsShadows(true);
        light.SetGroupNames({Symbol("Main")});
        light.SetNode(node);
        light.AttachToScene(scene);
        // The mesh has no materials, so no lit groups: it receives through
        // its shadow group.
        mesh->SetShadowReceiveGroup(Symbol("Main"));
        const std::string apply = std::string("Apply Deferred Light ") + Symbol("Sun").AsCrcText();
        const struct {
            int32_t mQuality;
            bool mbClearPass;
            std::string mExecuted;   // the light passes among their neighbours
        } cases[] = {
            {0, true, "Scene \"Glow\" Clear occlusion:c " + apply + " Post Effect \"FX_OcclusionFilter\""},
            {1, false, "Scene \"Main_PostShadows\" " + apply + " Scene \"Main_Alpha\""},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mQuality);
            SceneRenderOptions options;
            options.mQualityLevel = c.mQuality;
            options.mbShadows = options.mbShadowCapable = options.mbReadableDepthStencil = true;
            EXPECT_TRUE(Frame(options));
            const std::vector<std::string>& views = mRecorders["a.scene"]->mViews;
            ASSERT_FALSE(views.empty());
            EXPECT_EQ(c.mbClearPass, views[0].find("Clear occlusion:13 10/3 c") != std::string::npos) << views[0];
            EXPECT_NE(views[0].find(apply + ":13 " + (c.mbClearPass ? "10/3" : "1/3")), std::string::npos)
                << views[0];
            // The map was not rendered: no caster drew into it.
            EXPECT_EQ(ViewTrace("ShadowMap Sun"), "(no view ShadowMap Sun)");
            EXPECT_NE(ViewTrace("a.scene").find(c.mExecuted), std::string::npos) << ViewTrace("a.scene");
            EXPECT_EQ(c.mbClearPass, HasPass("a.scene", "Clear occlusion")) << ViewTrace("a.scene");
        }
    }
    node->RemoveObjData(Symbol(), GetMetaClassDescription<RenderObject_Mesh>());
}

// A mesh's box counts for the lights its shadow groups hold: a group that
// lacks a light leaves it out for that light; without a group the lit
// groups answer (none for a mesh without materials).
TEST_F(SceneRenderingTest, ShadowBoxesCountForTheLightsOfTheirShadowGroups) {
    Scene* const scene = Place("a.scene");
    Node* const node = scene->GetSceneAgent()->GetNode();
    RenderObject_Mesh* const mesh = AddSceneMesh(*scene, *node);
    mesh->SetCastShadow(true);
    {
        LightInstance sun;
        sun.SetName("Sun");
        sun.SetLightType(eLightType_DirectionalShadows);
        sun.SetGroupNames({Symbol("Day")});
        sun.SetNode(node);
        sun.AttachToScene(scene);
        LightInstance moon;
        moon.SetName("Moon");
        moon.SetLightType(eLightType_PointShadows);
        moon.SetGroupNames({Symbol("Night")});
        moon.SetNode(node);
        moon.AttachToScene(scene);
        const struct {
            const char* mpCast;
            const char* mpReceive;
            bool mbCastsSun, mbCastsMoon, mbReceivesSun, mbReceivesMoon;
        } cases[] = {
            {"Day", "Night", true, false, false, true},
            {"Night", "Day", false, true, true, false},
            {"Nowhere", "", false, false, false, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.mpCast) + " / " + c.mpReceive);
            mesh->SetShadowCastGroup(Symbol(c.mpCast));
            mesh->SetShadowReceiveGroup(Symbol(c.mpReceive));
            LinearHeap scratch(1 << 16);
            ShadowSceneInput input;
            GatherShadowScene(*scene, scratch, input);
            ASSERT_EQ(input.mReceiverCount, 1);
            ASSERT_EQ(input.mCasterCount, 1);
            int32_t sunIndex = -1;
            int32_t moonIndex = -1;
            for (int32_t i = 0; i < input.mLightCount; ++i) {
                if (input.mpLights[i].mpLight == &sun)
                    sunIndex = i;
                if (input.mpLights[i].mpLight == &moon)
                    moonIndex = i;
            }
            ASSERT_GE(sunIndex, 0);
            ASSERT_GE(moonIndex, 0);
            EXPECT_EQ(input.mpCasters[0].CountsFor(sunIndex), c.mbCastsSun);
            EXPECT_EQ(input.mpCasters[0].CountsFor(moonIndex), c.mbCastsMoon);
            EXPECT_EQ(input.mpReceivers[0].CountsFor(sunIndex), c.mbReceivesSun);
            EXPECT_EQ(input.mpReceivers[0].CountsFor(moonIndex), c.mbReceivesMoon);
        }
    }
    node->RemoveObjData(Symbol(), GetMetaClassDescription<RenderObject_Mesh>());
}

} // namespace
