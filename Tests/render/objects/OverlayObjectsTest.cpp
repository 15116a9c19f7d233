// What an overlay's objects draw: which sprite cell and texture rectangle at
// an overlay time, the sprite's size in pixels, sheets that cannot be drawn,
// the opacity below which nothing is drawn, the text (literal before the
// dialog's line), the objects the chore animates by name, and the objects
// left out when their resources do not load. Expected values are worked out
// by hand from the sheet's grid and the blending rule
// field + (value - field) x contribution + additive.

#include "../core/ImmediateDrawFixture.h"
#include "../../fuzz/OverlayFuzzInputs.h"
#include "../../script/ScriptTestSupport.h"
#include "../../support/HandleRegistryFixture.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/render/core/OverlayInstanceService.h"
#include "GameEngine/render/core/RenderInst.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/render/objects/OverlayInstance.h"
#include "GameEngine/render/objects/TextDialogService.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/ParticleSprite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Tests fill in shared overlay data, a sprite sheet, a font and a chore, make an instance from
// them, advance it by one frame of a chosen length and read back the labels and constant blocks of
// the recorded draws. The data must be complete before the instance is made, because each instance
// is built from the data as it stands at that moment. Animated values reach an object through a
// chore resource that has the object's name. Pixel expectations follow from this window size: half
// of 1280 is 640 and half of 720 is 360.
constexpr int32_t kWindowWidth = 1280;
constexpr int32_t kWindowHeight = 720;

// A value of any time curve, so a test sees which time the overlay asked for.
template <class T>
class CurveValue final : public AnimationValueInterfaceBase {
public:
    using Curve = std::function<ComputedValue<T>(float)>;
    // The kind is set here because the overlay looks its values up by kind as well as by name and
    // type. A value made with another kind is not found.
    CurveValue(const char* name, uint32_t kind, Curve curve) : AnimationValueInterfaceBase(Symbol(name)), mCurve(curve) {
        SetKind(kind);
    }
    // The copy carries its own curve, so a clone answers the same values as its source.
    std::unique_ptr<AnimationValueInterfaceBase> Clone() const override { return std::make_unique<CurveValue>(*this); }
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<T>(); }
    // The caller's buffer must be a ComputedValue of the same T that GetValueType reports, since
    // the cast is unchecked. The controller and the last argument are ignored, so only the time
    // decides the result.
    void ComputeValue(void* out, PlaybackController*, float time, const float*) override {
        *static_cast<ComputedValue<T>*>(out) = mCurve(time);
    }

private:
    Curve mCurve;
};

// The time is ignored, so a blend can be worked out without knowing the chore time. The lambda
// copies its captures, so the value outlives the references passed in. The default kind is the one
// overlays look for; passing 0 instead makes a value that must not be found.
template <class T>
std::unique_ptr<AnimationValueInterfaceBase> Constant(const char* name, const T& value, const T& additive,
                                                      float contribution,
                                                      uint32_t kind = OverlayInstance::kOverlayValueKind) {
    return std::make_unique<CurveValue<T>>(name, kind, [=](float) {
        ComputedValue<T> result;
        result.mValue = value;
        result.mAdditiveValue = additive;
        result.mContribution = contribution;
        return result;
    });
}

// The chore time itself, as a rotation in degrees.
std::unique_ptr<AnimationValueInterfaceBase> RotationIsTime() {
    // With a contribution of 1 the blend replaces the field completely, so the object's rotation
    // after a frame reads as the chore time that was asked for.
    return std::make_unique<CurveValue<float>>("Overlay - Rotation", OverlayInstance::kOverlayValueKind, [](float time) {
        ComputedValue<float> result;
        result.mValue = time;
        result.mContribution = 1.0f;
        return result;
    });
}

// The dialog's text nodes by name; counts the questions.
class StandInDialogs final : public TextDialogService {
public:
    // The count goes up before the name is checked, so a question about an unknown node counts
    // too. On failure the text is left untouched.
    bool GetTextNodeText(const Handle<Dlg>&, Symbol nodeName, String& text) override {
        ++mQuestions;
        if (nodeName != Symbol("Greeting"))
            return false;
        text = "Hello from the dialog";
        return true;
    }
    bool GetDialogResourceText(const Handle<DialogResource>&, const String&, String&) override { return false; }
    int32_t mQuestions = 0;
};

// One overlay, "loading.overlay", whose data and resources are members of the fixture and are
// reached through named handles. Tests edit the members directly, and the next Show sees the
// edits. Every instance made with Show is released by its test before it is destroyed.
class OverlayObjects : public ImmediateDrawTest {
protected:
    void SetUp() override {
        ImmediateDrawTest::SetUp();
        StartHandleRegistry();
        RenderDevice::GetRenderPrefs().mbGammaCorrect = false;
        InstallChoresServices();
        Service<TextDialogService>::Install(mDialogs);
        mhSheetTexture = mHeld.Hold("sheet.d3dtx", &mSheetTexture);
        // This puts a handle inside the sheet itself, so TearDown has to clear it separately from
        // the fixture's own handle to the texture.
        mSheet.mhTexture[0] = mhSheetTexture;
        mhSheet = mHeld.Hold("sheet.sprite", &mSheet);
        mhFont = mHeld.Hold("menu.font", &mFont);
        mhChore = mHeld.Hold("loading.chore", &mChore);
        mhOverlay = mHeld.Hold("loading.overlay", &mData);
    }
    void TearDown() override {
        // Assigning empty data drops the handles that the test put into the overlay: sprites,
        // fonts, chore and background. These and the fixture's own handles go before
        // mHeld.Release, and the registry stops only after the objects and services that were set
        // up on top of it are gone.
        mData = K3OverlayData();
        mSheet.mhTexture[0].Clear();
        mhSheetTexture.Clear();
        mhSheet.Clear();
        mhFont.Clear();
        mhChore.Clear();
        mhOverlay.Clear();
        mHeld.Release();
        Service<TextDialogService>::Remove(mDialogs);
        RemoveChoresServices();
        StopHandleRegistry();
        ImmediateDrawTest::TearDown();
    }

    // The old animations are removed first, so the sheet has exactly one, "spin", however often a
    // test calls this. AddSprite refers to it by that name. The count is stored as given, which
    // lets a test make an animation without frames.
    void SetGrid(int32_t columns, int32_t rows, int32_t start, int32_t count) {
        mSheet.mTextureX = columns;
        mSheet.mTextureY = rows;
        mSheet.mAnimations.Truncate(0);
        ParticleSprite::Animation animation;
        animation.mName = Symbol("spin");
        animation.mStartFrame = start;
        animation.mFrameCount = count;
        mSheet.mAnimations.PushBack(animation);
    }
    // The reference points into the overlay's own array, so changes made through it are part of
    // the data the next Show uses. Callers finish with it before they add another sprite.
    K3OverlayObjectData_Sprite& AddSprite(const char* name) {
        K3OverlayObjectData_Sprite sprite;
        sprite.mName = Symbol(name);
        sprite.mParams.mhSprite = Handle<ParticleSprite>(mhSheet);
        sprite.mParams.mAnimation = Symbol("spin");
        sprite.mParams.mInitialPosition = Vector2(0.5f, 0.5f);
        return *mData.mSpriteObjects.PushBack(sprite);
    }
    // A null node leaves the dialog node name at its default, which is how a test gets a text with
    // no dialog line to ask for. As with AddSprite, the reference is to the stored element.
    K3OverlayObjectData_Text& AddText(const char* name, const char* text, const char* node) {
        K3OverlayObjectData_Text object;
        object.mName = Symbol(name);
        object.mParams.mhFont = Handle<Font>(mhFont);
        object.mParams.mText = text;
        if (node)
            object.mParams.mDlgNodeName = Symbol(node);
        object.mParams.mInitialPosition = Vector2(0.25f, 0.75f);
        return *mData.mTextObjects.PushBack(object);
    }

    // A shown, prepared instance of the overlay as it is now.
    std::unique_ptr<OverlayInstance> Show() {
        // The instance is prepared before it is shown, and a failed creation is handed on as null.
        // The caller owns the result and has to call Release on it once the frames are done.
        std::unique_ptr<OverlayInstance> instance(OverlayInstance::Create(Handle<K3OverlayData>(mhOverlay)));
        if (instance) {
            instance->Prepare();
            instance->SetShowing(true);
        }
        return instance;
    }
    // One frame into a fresh pass; answers the pass's draws.
    std::vector<RenderInst*> Frame(OverlayInstance& instance, float seconds, float elementFactor = 1.0f,
                                   float backgroundFactor = 1.0f) {
        RenderPassDesc desc;
        desc.mPassType = ePassType_MainAlpha;
        // Each call gets its own pass, so the answer holds the draws of this frame alone even when
        // a test draws several frames into the same view.
        RenderPass* const pass = mpView->CreateAndAddPass(desc, *mpUsage);
        OverlayFrameParams frame;
        // This is the length of the frame, not a point in time: the instance adds it up. On a new
        // instance a single frame of 0.95 s therefore shows the overlay at 0.95 s.
        frame.mFrameTime = seconds;
        frame.mElementFactor = elementFactor;
        frame.mBackgroundFactor = backgroundFactor;
        frame.mWindowWidth = kWindowWidth;
        frame.mWindowHeight = kWindowHeight;
        instance.UpdateAndDraw(*pass, frame);
        return DrawsOf(*pass);
    }
    static std::vector<std::string> Labels(const std::vector<RenderInst*>& draws) {
        std::vector<std::string> labels;
        for (const RenderInst* const draw : draws)
            labels.emplace_back(draw->mpLabel);
        return labels;
    }
    // Answers null when the object was left out of the instance. The pointer belongs to the
    // instance and must not be used after that is gone.
    static K3OverlayObject* ObjectNamed(const OverlayInstance& instance, const char* name) {
        for (K3OverlayObject* const object : instance.GetObjects()) {
            if (object->mName == Symbol(name))
                return object;
        }
        return nullptr;
    }
    // The values go to the control animation of the agent's own resource.
    void AddAgent(const char* name, std::vector<std::unique_ptr<AnimationValueInterfaceBase>> values) {
        // The resource gets the same name as the agent, because only the resource of the agent's
        // own name animates the overlay object. The values are moved into the chore, which owns
        // them from then on.
        const int32_t index = mChore.AddResource(Symbol(name), nullptr, Chore::eAdd_AgentResource);
        mChore.GetAgent(mChore.AddAgent(String(name)))->AddResource(index);
        for (auto& value : values)
            mChore.GetResource(index)->GetControlAnimation().AddAnimatedValue(std::move(value));
    }

    // First: the overlay's handle members are described as start-up does,
    // with the chore and dialog handle types installed.
    OverlayFuzz::HandleTypes mHandleTypes;
    // The fixture owns these objects and mHeld only makes them reachable by name, so TearDown
    // releases it while they still exist.
    K3Texture mSheetTexture;
    ParticleSprite mSheet;
    Font mFont;
    Chore mChore;
    K3OverlayData mData;
    HandleBase mhSheetTexture;
    HandleBase mhSheet;
    HandleBase mhFont;
    HandleBase mhChore;
    HandleBase mhOverlay;
    StandInDialogs mDialogs;
    ScriptTest::HeldObjects mHeld;
};

struct CellCase {
    int32_t mColumns;
    int32_t mRows;
    int32_t mStart;
    int32_t mCount;
    bool mbLoop;
    float mTime;
    // The expected cell as a texture rectangle, in fractions of the whole sheet.
    float mLeft, mTop, mRight, mBottom;
};

// Cells count along the rows, so the column is the cell modulo the columns and the row is the cell
// divided by them. In the first case 0.95 s x 10 is frame 9, 9 modulo 4 is 1, and 8 + 1 is cell 9:
// column 1 and row 2, so left 0.25 and top 0.5. In the second, frame 50 is held at 3, giving cell
// 11 in column 3 of row 2.
const CellCase kCellCases[] = {
    // 10 frames a second: frame 9 of a loop of 4 from cell 8 is cell 9.
    {4, 4, 8, 4, true, 0.95f, 0.25f, 0.5f, 0.5f, 0.75f},
    // Without the loop the last frame (cell 11) holds.
    {4, 4, 8, 4, false, 5.0f, 0.75f, 0.5f, 1.0f, 0.75f},
    // Four columns, two rows: cell 5 is the second of the second row.
    {4, 2, 5, 1, false, 0.0f, 0.25f, 0.5f, 0.5f, 1.0f},
};

TEST_F(OverlayObjects, SpritesDrawTheCellOfTheOverlayTime) {
    for (const CellCase& row : kCellCases) {
        SCOPED_TRACE("cell from " + std::to_string(row.mStart) + " at " + std::to_string(row.mTime));
        SetGrid(row.mColumns, row.mRows, row.mStart, row.mCount);
        // Without this the sprites of earlier rows would still be in the overlay, and the check
        // for a single draw would fail from the second row on.
        mData.mSpriteObjects.Truncate(0);
        K3OverlaySpriteParams& params = AddSprite("Spinner").mParams;
        params.mAnimationSpeed = 10.0f;
        params.mFlags.mFlags = row.mbLoop ? uint32_t(K3OverlaySpriteParams::eOverlaySprite_AnimationLoop) : 0u;
        std::unique_ptr<OverlayInstance> instance = Show();
        const std::vector<RenderInst*> draws = Frame(*instance, row.mTime);
        ASSERT_EQ(1u, draws.size());
        EXPECT_STREQ("DrawBillboad: Overlay Sprite", draws[0]->mpLabel);
        const float* const simple = Block(draws[0], eImmediateParameter_Simple);
        // Texture matrix: extent on the diagonal, then the offset.
        EXPECT_FLOAT_EQ(row.mRight - row.mLeft, simple[8]);
        EXPECT_FLOAT_EQ(row.mBottom - row.mTop, simple[11]);
        EXPECT_FLOAT_EQ(row.mLeft, simple[12]);
        EXPECT_FLOAT_EQ(row.mTop, simple[13]);
        instance->Release();
    }
}

TEST_F(OverlayObjects, SpriteSizeIsInWindowPixels) {
    SetGrid(4, 4, 0, 1);
    // The size in pixels is sheet size x sprite size x window: 0.2 x 0.5 x 1280 = 128 wide and 0.1
    // x 0.5 x 720 = 36 high.
    mSheet.mSpriteSize = Vector2(0.2f, 0.1f);
    AddSprite("Spinner").mParams.mSize = Vector2(0.5f, 0.5f);
    std::unique_ptr<OverlayInstance> instance = Show();
    // The head of the list is the sprite because this overlay has no background and no other
    // object. The kind is checked before the pointer is used as a sprite.
    const auto* const sprite = static_cast<const K3OverlayObject_Sprite*>(instance->GetObjects().GetHead());
    ASSERT_EQ(K3OverlayObject::eKind_Sprite, sprite->mKind);
    const Vector2 size = sprite->GetPixelSize(Vector2(1.0f, 1.0f), kWindowWidth, kWindowHeight);
    EXPECT_FLOAT_EQ(128.0f, size.x);
    EXPECT_FLOAT_EQ(36.0f, size.y);
    // Drawn at that size, its corner at the middle of the window: the world
    // matrix's rows are (width, 0, 0, x) and (0, height, 0, y).
    const std::vector<RenderInst*> draws = Frame(*instance, 0.1f);
    ASSERT_EQ(1u, draws.size());
    const float* const object = Block(draws[0], eImmediateParameter_Object);
    EXPECT_FLOAT_EQ(128.0f, object[0]);
    EXPECT_FLOAT_EQ(640.0f, object[3]);
    EXPECT_FLOAT_EQ(36.0f, object[5]);
    EXPECT_FLOAT_EQ(360.0f, object[7]);
    instance->Release();
}

struct UndrawableSheetCase {
    const char* mpWhat;
    int32_t mColumns;
    int32_t mRows;
    int32_t mCount;   // -1: no animations at all
};

const UndrawableSheetCase kUndrawableSheets[] = {
    {"no animations", 4, 4, -1},
    {"no frames", 4, 4, 0},
    {"no columns", 0, 4, 1},
    {"no rows", 4, 0, 1},
};

// The overlay data is filled once, outside the loop. Each row changes only the sheet, which the
// next instance reaches through its handle.
TEST_F(OverlayObjects, SheetsThatCannotBeDrawnAreSkippedAtPrepare) {
    AddSprite("Spinner");
    AddText("Caption", "Loading", nullptr);
    for (const UndrawableSheetCase& row : kUndrawableSheets) {
        SCOPED_TRACE(row.mpWhat);
        SetGrid(row.mColumns, row.mRows, 0, row.mCount);
        // SetGrid always adds an animation, so the row without any has to remove it again
        // afterwards.
        if (row.mCount < 0)
            mSheet.mAnimations.Truncate(0);
        std::unique_ptr<OverlayInstance> instance = Show();
        // Made, since the sheet loads, but not drawn; the rest of the overlay draws.
        ASSERT_NE(nullptr, ObjectNamed(*instance, "Spinner"));
        EXPECT_EQ(std::vector<std::string>{"DrawString[Overlay Text]: Loading"}, Labels(Frame(*instance, 0.5f)));
        instance->Release();
    }
}

struct OpacityCase {
    float mElementFactor;
    float mBackgroundFactor;
    float mAlpha;   // the sprite's own
    std::vector<std::string> mDrawn;
};

// The factors lie on both sides of the limit: 0.000001 draws nothing and 0.000002 draws.
// Background and sprite are judged separately, each by its own factor. In the last row the
// sprite's own alpha counts as well: 0.5 x 0.000004 = 0.000002, just enough to be drawn.
TEST_F(OverlayObjects, NothingIsDrawnAtOrBelowTheMinimumOpacity) {
    K3Texture background;
    mData.mParams.mhBackgroundTexture = Handle<K3Texture>(mHeld.Hold("background.d3dtx", &background));
    SetGrid(4, 4, 0, 1);
    AddSprite("Spinner");
    const std::string kBackground = "DrawBillboad: Background";
    const std::string kSprite = "DrawBillboad: Overlay Sprite";
    const OpacityCase cases[] = {
        {1.0f, 1.0f, 1.0f, {kBackground, kSprite}},
        {0.000001f, 1.0f, 1.0f, {kBackground}},
        {0.000002f, 0.000001f, 1.0f, {kSprite}},
        {1.0f, 0.0f, 0.000001f, {}},
        {0.5f, 1.0f, 0.000004f, {kBackground, kSprite}},
    };
    for (const OpacityCase& row : cases) {
        SCOPED_TRACE(std::to_string(row.mElementFactor) + " " + std::to_string(row.mAlpha));
        std::unique_ptr<OverlayInstance> instance = Show();
        // Set on the finished object rather than in the data. No chore animates this overlay, so
        // the alpha is still in place when the frame is drawn.
        ObjectNamed(*instance, "Spinner")->mAlpha = row.mAlpha;
        EXPECT_EQ(row.mDrawn, Labels(Frame(*instance, 0.1f, row.mElementFactor, row.mBackgroundFactor)));
        instance->Release();
    }
    // The background fades to black, opaque: half opacity is half brightness.
    std::unique_ptr<OverlayInstance> instance = Show();
    const std::vector<RenderInst*> draws = Frame(*instance, 0.1f, 1.0f, 0.5f);
    // The background is drawn before the sprite, so the first of the two draws is the one whose
    // colour is read.
    ASSERT_EQ(2u, draws.size());
    const float* const colour = Block(draws[0], eImmediateParameter_Simple);
    EXPECT_EQ(0.5f, colour[0]);
    EXPECT_EQ(0.5f, colour[1]);
    EXPECT_EQ(0.5f, colour[2]);
    EXPECT_EQ(1.0f, colour[3]);
    instance->Release();
    mData.mParams.mhBackgroundTexture.Clear();
}

struct TextCase {
    const char* mpText;
    const char* mpNode;
    const char* mpShown;   // empty: nothing drawn
    int32_t mQuestions;
};

// A literal text wins without the dialog being asked. With an empty one the node is asked once,
// and a node the dialog does not know leaves the text empty, so nothing is drawn. Without a node
// there is no question at all.
const TextCase kTextCases[] = {
    {"Saving", "Greeting", "Saving", 0},
    {"", "Greeting", "Hello from the dialog", 1},
    {"", "Farewell", "", 1},
    {"", nullptr, "", 0},
};

TEST_F(OverlayObjects, TextsShowTheirLiteralTextBeforeTheDialogLine) {
    for (const TextCase& row : kTextCases) {
        SCOPED_TRACE(std::string(row.mpText) + " / " + (row.mpNode ? row.mpNode : "no node"));
        mData.mTextObjects.Truncate(0);
        AddText("Caption", row.mpText, row.mpNode);
        // Reset before the instance is made, so that questions asked during its creation and
        // preparation are counted too. The count is compared before the frame is drawn.
        mDialogs.mQuestions = 0;
        std::unique_ptr<OverlayInstance> instance = Show();
        const auto* const text = static_cast<const K3OverlayObject_Text*>(ObjectNamed(*instance, "Caption"));
        // The cast keeps a null pointer null, so this check still catches an object that was left
        // out.
        ASSERT_NE(nullptr, text);
        EXPECT_STREQ(row.mpShown, text->GetDisplayText().c_str());
        EXPECT_EQ(row.mQuestions, mDialogs.mQuestions);
        const std::vector<std::string> expected =
            *row.mpShown ? std::vector<std::string>{std::string("DrawString[Overlay Text]: ") + row.mpShown}
                         : std::vector<std::string>{};
        EXPECT_EQ(expected, Labels(Frame(*instance, 0.1f)));
        instance->Release();
    }
}

TEST_F(OverlayObjects, ObjectsWhoseResourcesDoNotLoadAreLeftOut) {
    SetGrid(4, 4, 0, 1);
    // This handle names a sheet that does not exist. The texts below cover a font that does not
    // exist and, with the cleared handle, no font at all.
    AddSprite("Lost").mParams.mhSprite = Handle<ParticleSprite>(Symbol("gone.sprite"));
    AddSprite("Spinner");
    AddText("Nameless", "font lost", nullptr).mParams.mhFont = Handle<Font>(Symbol("gone.font"));
    AddText("Fontless", "no font", nullptr).mParams.mhFont.Clear();
    AddText("Caption", "Loading", nullptr);
    // No background texture: the first object is the first sprite that loads.
    mData.mParams.mhBackgroundTexture = Handle<K3Texture>(Symbol("gone.d3dtx"));
    // Created without Prepare, which shows that objects are already left out at creation. Nothing
    // has been prepared, so there is nothing to release.
    std::unique_ptr<OverlayInstance> instance(OverlayInstance::Create(Handle<K3OverlayData>(mhOverlay)));
    EXPECT_FALSE(instance->HasBackground());
    std::vector<Symbol> names;
    for (const K3OverlayObject* const object : instance->GetObjects())
        names.push_back(object->mName);
    // Comparing the whole list checks the order as well: sprites come before texts.
    EXPECT_TRUE((std::vector<Symbol>{Symbol("Spinner"), Symbol("Caption")}) == names);
}

struct BlendCase {
    // The position of the value in the overlay's table of animated values, the same index that
    // FindOverlayAnimatedValue takes.
    int32_t mIndex;
    float mBefore;
    float mAfter;   // value 3, additive 0.5, contribution 0.5
};

TEST_F(OverlayObjects, ChoreValuesBlendIntoTheFields) {
    const char* const names[] = {"Overlay - ScaleX", "Overlay - ScaleY", "Overlay - Scale", "Overlay - Rotation",
                                 "Overlay - Alpha"};
    // A field that starts at 1 becomes 1 + (3 - 1) x 0.5 + 0.5 = 2.5. The rotation starts at 0 and
    // becomes 0 + 3 x 0.5 + 0.5 = 2.
    const BlendCase cases[] = {{1, 1.0f, 2.5f}, {2, 1.0f, 2.5f}, {3, 1.0f, 2.5f}, {4, 0.0f, 2.0f}, {6, 1.0f, 2.5f}};
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> values;
    for (const char* const name : names)
        values.push_back(Constant<float>(name, 3.0f, 0.5f, 0.5f));
    values.push_back(Constant<Vector3>("Overlay - Position", Vector3(1.0f, 0.0f, 1.0f), Vector3(0.1f, 0.0f, 0.0f), 0.5f));
    // Colours blend without their additive part.
    values.push_back(Constant<Color>("Overlay - Color", Color(0.0f, 0.0f, 0.0f, 0.0f), Color(1.0f, 1.0f, 1.0f, 1.0f),
                                     0.25f));
    AddAgent("Caption", std::move(values));
    mChore.mLength = 4.0f;
    mData.mParams.mhChore = Handle<Chore>(mhChore);
    AddText("Caption", "Loading", nullptr).mParams.mInitialPosition = Vector2(0.5f, 0.5f);
    std::unique_ptr<OverlayInstance> instance = Show();
    K3OverlayObject* const object = ObjectNamed(*instance, "Caption");
    // Indexed like the value table. Two entries are null because position and colour are not
    // single floats; they are checked on their own below.
    const float* const fields[] = {nullptr,         &object->mScaleX,   &object->mScaleY, &object->mScale,
                                   &object->mRotation, nullptr,          &object->mAlpha};
    // Prepare has bound the values by now but not applied them, so the fields still hold their
    // starting values until the first frame.
    for (const BlendCase& row : cases)
        EXPECT_EQ(row.mBefore, *fields[row.mIndex]) << row.mIndex;
    Frame(*instance, 1.0f);
    for (const BlendCase& row : cases)
        EXPECT_FLOAT_EQ(row.mAfter, *fields[row.mIndex]) << row.mIndex;
    // From the initial (0.5, 0.5) and a depth of 0: x is 0.5 + 0.5 x 0.5 + 0.1 = 0.85, y is 0.5 -
    // 0.5 x 0.5 = 0.25 and z is 0 + 1 x 0.5 = 0.5.
    EXPECT_FLOAT_EQ(0.85f, object->mPosition.x);
    EXPECT_FLOAT_EQ(0.25f, object->mPosition.y);
    EXPECT_FLOAT_EQ(0.5f, object->mPosition.z);
    // 1 + (0 - 1) x 0.25 = 0.75. Had the additive part been used, the result would be 1.75.
    EXPECT_FLOAT_EQ(0.75f, object->mColor.r);
    EXPECT_FLOAT_EQ(0.75f, object->mColor.a);
    instance->Release();
}

TEST_F(OverlayObjects, ChoreTimeLoopsAndHiddenObjectsStandStill) {
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> values;
    values.push_back(RotationIsTime());
    // Hidden from 2 s of chore time on.
    values.push_back(std::make_unique<CurveValue<bool>>("Overlay - Visible", OverlayInstance::kOverlayValueKind,
                                                        [](float time) {
                                                            ComputedValue<bool> result;
                                                            result.mValue = time < 2.0f;
                                                            result.mContribution = 1.0f;
                                                            return result;
                                                        }));
    AddAgent("Caption", std::move(values));
    mChore.mLength = 4.0f;
    mData.mParams.mhChore = Handle<Chore>(mhChore);
    AddText("Caption", "Loading", nullptr);
    std::unique_ptr<OverlayInstance> instance = Show();
    K3OverlayObject* const object = ObjectNamed(*instance, "Caption");
    struct Step {
        float mSeconds;
        float mRotation;
        bool mbVisible;
    };
    // Elapsed 1, 2.5 (hidden: the rotation stands), 4.5 and 5 (the chore at 0.5 and 1).
    const Step steps[] = {{1.0f, 1.0f, true}, {1.5f, 1.0f, false}, {2.0f, 0.5f, true}, {0.5f, 1.0f, true}};
    // The order matters, since all steps run on one instance and its time adds up. In the second
    // step the rotation keeps its old value in the very frame that hides the object, so visibility
    // is applied before the other values. It is also still evaluated while hidden, or the third
    // step could not bring the object back at 4.5 - 4 = 0.5 s.
    for (const Step& step : steps) {
        const std::vector<RenderInst*> draws = Frame(*instance, step.mSeconds);
        EXPECT_FLOAT_EQ(step.mRotation, object->mRotation) << instance->GetElapsedTime();
        EXPECT_EQ(step.mbVisible, object->mbVisible) << instance->GetElapsedTime();
        EXPECT_EQ(step.mbVisible ? 1u : 0u, draws.size()) << instance->GetElapsedTime();
    }
    // An exact comparison works because all the step lengths and their sums can be represented
    // exactly as floats.
    EXPECT_EQ(5.0f, instance->GetElapsedTime());
    // Released, nothing stays bound; prepared again, the values bind again.
    instance->Release();
    for (const AnimationValueInterfaceBase* const value : object->mAnimatedValues)
        EXPECT_EQ(nullptr, value);
    instance->Prepare();
    EXPECT_NE(nullptr, object->mAnimatedValues[4]);
    instance->Release();
}

// Only the control values of the agent's resource of its own name bind:
// not those of another resource the agent plays, nor values made in code
// for the agent.
TEST_F(OverlayObjects, OnlyTheAgentsOwnResourceAnimatesIt) {
    // Caption gets the same rotation curve in two places that must not count: a resource of
    // another name, and the agent's own animation. Spinner gets it through AddAgent, in a resource
    // of its own name, and serves as the counterexample.
    const int32_t other = mChore.AddResource(Symbol("Caption wave"), nullptr, Chore::eAdd_AgentResource);
    Chore::ChoreAgent* const caption = mChore.GetAgent(mChore.AddAgent(String("Caption")));
    caption->AddResource(other);
    mChore.GetResource(other)->GetControlAnimation().AddAnimatedValue(RotationIsTime());
    caption->mpAnimation = std::make_shared<Animation>();
    caption->mpAnimation->AddAnimatedValue(RotationIsTime());
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> values;
    values.push_back(RotationIsTime());
    AddAgent("Spinner", std::move(values));
    mData.mParams.mhChore = Handle<Chore>(mhChore);
    AddText("Caption", "Loading", nullptr);
    AddText("Spinner", "*", nullptr);
    std::unique_ptr<OverlayInstance> instance = Show();
    // Index 4 is the rotation, the one value that both agents were given.
    EXPECT_EQ(nullptr, ObjectNamed(*instance, "Caption")->mAnimatedValues[4]);
    EXPECT_NE(nullptr, ObjectNamed(*instance, "Spinner")->mAnimatedValues[4]);
    instance->Release();
}

struct LookupCase {
    const char* mpWhat;
    int32_t mIndex;
    bool mbFound;
};

// The lookup is static and needs only an animation, so no overlay is made here. A candidate must
// match the name, type and kind of the table entry at the index: a float called "Overlay -
// Position" is passed over because the position is a Vector3. Indices outside 0 to 7 answer null.
TEST_F(OverlayObjects, AnimatedValuesAreFoundByNameTypeAndKind) {
    Animation animation;
    animation.AddAnimatedValue(Constant<float>("Overlay - ScaleX", 2.0f, 0.0f, 1.0f, 0));   // another kind
    animation.AddAnimatedValue(Constant<float>("Overlay - Position", 2.0f, 0.0f, 1.0f));    // another type
    animation.AddAnimatedValue(Constant<float>("Overlay - Scale", 2.0f, 0.0f, 1.0f));
    animation.AddAnimatedValue(Constant<bool>("Overlay - Visible", false, false, 1.0f));
    const LookupCase cases[] = {
        {"another kind", 1, false}, {"another type", 0, false}, {"a match", 3, true},
        {"a bool", 7, true},        {"absent", 4, false},       {"below the table", -1, false},
        {"past the table", 8, false},
    };
    for (const LookupCase& row : cases)
        EXPECT_EQ(row.mbFound, OverlayInstance::FindOverlayAnimatedValue(animation, row.mIndex) != nullptr)
            << row.mpWhat;
}

} // namespace
