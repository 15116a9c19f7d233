// The text render object: its "Text ..." keys with their clamps and dirty
// effects, the reveal of its playback, the glyph range a view draws, page
// changes and the page advance of its controller, extents, the background's
// minimum size, the placement helpers (confinement to the screen, vertical
// alignment to the selectable's box) and the draw's render states. A text
// without pages draws nothing and is not rebuilt frame after frame.
//
// The font: TextTestFont.h (letters advance 10, the space 5, height 20).

#include "../../scene/SceneTestSupport.h"
#include "../../script/ScriptTestSupport.h"
#include "TextTestFont.h"

#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/objects/RenderObject_Text2.h"
#include "TextAlignments.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Text = RenderObject_Text2;

// Drives a text object through the property set of its agent and checks flags, dirty state, pages,
// placement and render states. A test sets keys with SetKey, creates the object with Attach or
// AttachBuilt and runs frames with Prepare. Keys set before Attach are already in the set when the
// object binds to it; later ones reach it through the property callbacks. The static placement
// helpers need no object at all and are called directly with tables of rows. The fixture holds one
// text at a time, so attaching again replaces the last one.
class TextObjectTest : public SceneTest::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        // The letter widths must be in place before any text is laid out, since the extents and
        // page counts expected below are worked out from them.
        TextTest::FillLayoutFont(mFont);
        mhFont = Handle<Font>(mHeld.Hold("harbour.font", &mFont));
        mhAgentProps = MakePropFile("harbour_master.prop");
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use Props()
        // without checking it again.
        ASSERT_NE(Props(), nullptr);
    }
    void TearDown() override {
        // The text goes first because it is bound to the property set and uses the font. The
        // font's handle is then cleared before the held object behind it is released, and the base
        // fixture goes last.
        mpText.reset();
        mhFont.Clear();
        mHeld.Release();
        mhAgentProps.Clear();
        SceneFixture::TearDown();
    }

public:
    // Public: the key table's steps take the fixture.
    PropertySet* Props() const { return mhAgentProps.Get(); }

    // Binds a new object to the agent's current property set, without running a frame. The
    // returned reference is good until the next Attach or until mpText is reset, since the fixture
    // owns the object.
    Text& Attach() {
        mpText.reset(new Text());
        Text::AgentBinding binding;
        binding.mName = Symbol("harbour_master");
        binding.mpProperties = Props();
        mpText->SetAgent(binding);
        return *mpText;
    }

    // The object with its font, built once so nothing is dirty.
    Text& AttachBuilt(const char* text = "") {
        // Both keys go in before Attach, so the first build already has the font and the string.
        // The string is written even when it is empty.
        SetKey("Text Font", mhFont);
        SetKey("Text String", String(text));
        Text& object = Attach();
        // Frame 1 is the build frame the tests compare with: a text that has not been rebuilt
        // since still reports 1 from GetLastBuildFrame.
        Prepare(1);
        return object;
    }

    // Runs the frame step that builds a dirty text. It needs an attached object, and the number
    // passed in is what GetLastBuildFrame reports if a build takes place.
    void Prepare(int32_t frame) {
        RenderObjectFrameContext context;
        context.mFrameNumber = frame;
        mpText->PrepareToDraw(context);
    }

    // T is deduced from the argument and becomes the type of the stored value. A text key
    // therefore needs String("...") and a float key a literal such as 2.0f; a bare string literal
    // would deduce a character array.
    template <class T>
    void SetKey(const char* key, const T& value) {
        Props()->SetKeyValue<T>(Symbol(key), value);
        // Delivers the change at once, so a test can check the object on the line after SetKey
        // without running a frame.
        PropertySet::ProcessPendingCallbacks();
    }

    // Writes the raw number, so a test can also pass one outside the known orientations, such as
    // the 7 that has to fall back to Screen.
    static EnumTextOrientationType Orientation(int32_t value) {
        EnumTextOrientationType orientation;
        orientation.mVal = value;
        return orientation;
    }

    // mHeld is given this font's address. Members are destroyed in reverse order of declaration,
    // so the font stays at the top to outlive the holder, the handle and the text.
    Font mFont;
    ScriptTest::HeldObjects mHeld;
    Handle<Font> mhFont;
    Handle<PropertySet> mhAgentProps;
    std::unique_ptr<Text> mpText;
};

// No key is set here, so the values come from the object itself. This is also the state before a
// first build: the build frame is -1 and the geometry does not yet count as dirty.
TEST_F(TextObjectTest, KeysStartAtTheObjectsOwnValues) {
    Text& text = Attach();
    EXPECT_EQ(text.GetFlags(), 0u);
    EXPECT_FALSE(text.IsGeometryDirty());
    EXPECT_EQ(text.GetExtrudeX(), 20.0f);
    EXPECT_EQ(text.GetExtrudeY(), 20.0f);
    EXPECT_EQ(text.GetBackgroundColor(), Color(0.5f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(text.GetLastBuildFrame(), -1);
    EXPECT_EQ(text.GetPlaybackFraction(), 1.0f);
    // Masks out the other category bits, so the text bit is required but further categories may be
    // set beside it.
    EXPECT_EQ(text.GetCategoryFlags() & RenderObjectInterface::kCategory_Text, RenderObjectInterface::kCategory_Text);
}

// Each row starts from a built object (the font set, nothing dirty), runs
// its steps and checks the flags, the dirty state and one value.
TEST_F(TextObjectTest, KeysStoreTheirClampedValuesAndMarkWhatTheyChange) {
    using Step = std::function<void(TextObjectTest&)>;
    using Check = std::function<bool(Text&)>;
    // For rows where the flags and the dirty state already say everything.
    const auto none = [](Text&) { return true; };
    // The steps run in order on one object. A Prepare(2) between two changes clears the dirty
    // mark, so the expected state then belongs to the last step alone. Horizontal values 1, 2 and
    // 3 give flags 0x1, 0x2 and 0x4 with layout codes 0, 1 and 2, while value 0 gives no flag and
    // code 3. Minimum sizes are stored times 100: a key of 2.0 becomes 200 layout units and 0.5
    // becomes 50.
    const struct {
        const char* label;
        std::vector<Step> steps;
        uint32_t flags;
        bool bDirty;
        Check check;
    } rows[] = {
        {"shadow height 0.05 is off and taken as 0", {[](TextObjectTest& t) { t.SetKey("Text Shadow Height", 0.05f); }},
         0, false, none},
        {"shadow height 0.1 is on", {[](TextObjectTest& t) { t.SetKey("Text Shadow Height", 0.1f); }},
         eTextFlag_Shadow, true, none},
        {"extrude X -3 stores 0", {[](TextObjectTest& t) { t.SetKey("Text Extrude X", -3.0f); }},
         0, true, [](Text& x) { return x.GetExtrudeX() == 0.0f; }},
        {"extrude Y 20 is no change", {[](TextObjectTest& t) { t.SetKey("Text Extrude Y", 20.0f); }},
         0, false, [](Text& x) { return x.GetExtrudeY() == 20.0f; }},
        {"centred: flag 0x2 and layout code 1", {[](TextObjectTest& t) { t.SetKey("Text Alignment Horizontal", Horizontal(2)); }},
         eTextFlag_Centered, true, [](Text& x) { return x.GetLayout().GetAlignment() == 1; }},
        {"left: flag 0x1 and code 0", {[](TextObjectTest& t) { t.SetKey("Text Alignment Horizontal", Horizontal(1)); }},
         eTextFlag_LeftJustified, true, [](Text& x) { return x.GetLayout().GetAlignment() == 0; }},
        {"right: flag 0x4 and code 2", {[](TextObjectTest& t) { t.SetKey("Text Alignment Horizontal", Horizontal(3)); }},
         eTextFlag_RightJustified, true, [](Text& x) { return x.GetLayout().GetAlignment() == 2; }},
        {"0 after 2 clears the bit and gives code 3",
         {[](TextObjectTest& t) { t.SetKey("Text Alignment Horizontal", Horizontal(2)); },
          [](TextObjectTest& t) { t.Prepare(2); },
          [](TextObjectTest& t) { t.SetKey("Text Alignment Horizontal", Horizontal(0)); }},
         0, true, [](Text& x) { return x.GetLayout().GetAlignment() == 3; }},
        {"2 twice changes nothing the second time",
         {[](TextObjectTest& t) { t.SetKey("Text Alignment Horizontal", Horizontal(2)); },
          [](TextObjectTest& t) { t.Prepare(2); },
          [](TextObjectTest& t) { t.mpText->SetAlignmentHorizontal(Horizontal(2)); }},
         eTextFlag_Centered, false, [](Text& x) { return x.GetLayout().GetAlignment() == 1; }},
        {"middle: flag 0x10", {[](TextObjectTest& t) { t.SetKey("Text Alignment Vertical", Vertical(2)); }},
         eTextFlag_Middle, true, none},
        {"vertical 9 clears the bits",
         {[](TextObjectTest& t) { t.SetKey("Text Alignment Vertical", Vertical(3)); },
          [](TextObjectTest& t) { t.SetKey("Text Alignment Vertical", Vertical(9)); }},
         0, true, none},
        {"orientation WorldZ, no rebuild", {[](TextObjectTest& t) { t.SetKey("Text Orientation", Orientation(1)); }},
         eTextFlag_WorldZ, false, none},
        {"orientation WorldXYZ", {[](TextObjectTest& t) { t.SetKey("Text Orientation", Orientation(2)); }},
         eTextFlag_WorldXYZ, false, none},
        {"orientation 7 is Screen", {[](TextObjectTest& t) { t.SetKey("Text Orientation", Orientation(7)); }},
         eTextFlag_Screen, false, none},
        {"background", {[](TextObjectTest& t) { t.SetKey("Text Background", true); }},
         eTextFlag_Background, true, none},
        {"confine, no rebuild", {[](TextObjectTest& t) { t.SetKey("Text Confine", true); }},
         eTextFlag_Confine, false, none},
        {"min width in layout units", {[](TextObjectTest& t) { t.SetKey("Text Min Width", 2.0f); }},
         0, true, [](Text& x) { return x.GetMinWidth() == 200.0f; }},
        {"min height in layout units", {[](TextObjectTest& t) { t.SetKey("Text Min Height", 0.5f); }},
         0, true, [](Text& x) { return x.GetMinHeight() == 50.0f; }},
        {"scale, no rebuild", {[](TextObjectTest& t) { t.SetKey("Text Scale", 3.0f); }},
         0, false, [](Text& x) { return x.GetScale() == 3.0f; }},
        {"offset, no rebuild", {[](TextObjectTest& t) { t.SetKey("Text Offset", Vector3(0, 1, 0)); }},
         0, false, [](Text& x) { return x.GetOffset() == Vector3(0, 1, 0); }},
        {"background colour, no rebuild", {[](TextObjectTest& t) { t.SetKey("Text Background Color", Color(0, 0, 1, 1)); }},
         0, false, [](Text& x) { return x.GetBackgroundColor() == Color(0, 0, 1, 1); }},
        {"the same text colour", {[](TextObjectTest& t) { t.SetKey("Text Color", Color(1, 1, 1, 1)); }},
         0, false, none},
        {"another text colour", {[](TextObjectTest& t) { t.SetKey("Text Color", Color(1, 0, 0, 1)); }},
         0, true, [](Text& x) { return x.GetTextColor() == Color(1, 0, 0, 1); }},
        {"leading", {[](TextObjectTest& t) { t.SetKey("Text Leading", 1.5f); }},
         0, true, [](Text& x) { return x.GetLeading() == 1.5f && x.GetLayout().GetLeading() == 1.5f; }},
        {"width", {[](TextObjectTest& t) { t.SetKey("Text Width", 3.0f); }}, 0, true, none},
        {"kerning", {[](TextObjectTest& t) { t.SetKey("Text Kerning", 2.0f); }}, 0, true, none},
        {"max lines", {[](TextObjectTest& t) { t.SetKey("Text Max Lines To Display", 2); }}, 0, true, none},
        {"glyph scale", {[](TextObjectTest& t) { t.SetKey("Text Glyph Scale", 2.0f); }}, 0, true, none},
        {"text string", {[](TextObjectTest& t) { t.SetKey("Text String", String("Ahoy")); }},
         0, true, [](Text& x) { return x.GetLayout().GetText() == "Ahoy" && x.GetCurrentPage() == 0; }},
        {"dialog file", {[](TextObjectTest& t) { t.SetKey("Text Dialog 2.0 File", Handle<Dlg>(Symbol("harbour.dlog"))); }},
         0, true, none},
        {"dialog node name", {[](TextObjectTest& t) { t.SetKey("Text Dialog 2.0 Node Name", String("greeting")); }},
         0, true, none},
        {"percent to display, no rebuild", {[](TextObjectTest& t) { t.SetKey("Text Percent To Display", 0.5f); }},
         0, false, [](Text& x) { return x.GetPercentToDisplay() == 0.5f; }},
        {"render layer", {[](TextObjectTest& t) { t.SetKey("Text Render Layer", 4); }},
         0, false, [](Text& x) { return x.GetRenderLayer() == 4; }},
        {"hidden", {[](TextObjectTest& t) { t.SetKey("Runtime: Visible", false); }},
         0, false, [](Text& x) { return !x.IsVisible(); }},
    };
    // Gives each row a property file name of its own.
    int32_t index = 0;
    for (const auto& row : rows) {
        // A fresh set of keys for every row.
        mpText.reset();
        // The old object is already gone here, so the set it was bound to can be replaced without
        // leaving a text attached to it.
        mhAgentProps = MakePropFile("harbour_row_" + std::to_string(index++) + ".prop");
        AttachBuilt();
        // A row that expects a dirty text proves something only if the text starts clean. A
        // failure here ends the whole test, not just the row.
        ASSERT_FALSE(mpText->IsGeometryDirty()) << row.label;
        for (const Step& step : row.steps)
            step(*this);
        EXPECT_EQ(mpText->GetFlags(), row.flags) << row.label;
        EXPECT_EQ(mpText->IsGeometryDirty(), row.bDirty) << row.label;
        EXPECT_TRUE(row.check(*mpText)) << row.label;
    }
}

// With a percent of 1 or more the fraction is the time over the length less 0.75 s: 4.625 / (10 -
// 0.75) is 0.5, and 9.25 / 9.25 is 1. A length of 0.75 s or less would leave nothing to divide by,
// so it reveals everything. A percent below 1 wins over the controller, and a negative one counts
// as 0.
TEST_F(TextObjectTest, RevealFollowsThePercentOrTheController) {
    // Marks the row that runs without a controller. The exact comparison below is sound because
    // the row holds this same constant.
    const float kNoController = -1.0f;
    const struct {
        const char* label;
        float percent;
        float length;
        float time;
        float fraction;
    } rows[] = {
        {"4.625 s of 10: half", 1.0f, 10.0f, 4.625f, 0.5f},
        {"fully revealed 0.75 s before the end", 1.0f, 10.0f, 9.25f, 1.0f},
        {"a percent of 1 or more hands over to the controller", 2.0f, 10.0f, 4.625f, 0.5f},
        {"percent 0.5 whatever the controller says", 0.5f, 10.0f, 9.0f, 0.500001f},
        {"percent below 0 reveals nothing", -1.0f, 10.0f, 9.0f, 0.0f},
        {"a controller of 0.75 s or less reveals everything", 1.0f, 0.75f, 0.1f, 1.0f},
        {"no controller reveals everything", 1.0f, kNoController, 0.0f, 1.0f},
    };
    Text& text = Attach();
    for (const auto& row : rows) {
        // The object is shared by the rows, so the percent is set again for each and nothing
        // carries over from the row before.
        text.SetPercentToDisplay(row.percent);
        Ptr<PlaybackController> controller;
        if (row.length != kNoController) {
            controller = PlaybackController::Create();
            controller->SetLength(row.length);
            controller->SetTime(row.time);
        }
        // The pointer is null for the row without a controller, which takes the previous row's
        // controller off the text.
        text.SetPlaybackController(controller);
        EXPECT_NEAR(text.GetPlaybackFraction(), row.fraction, 1e-6f) << row.label;
    }
    text.SetPlaybackController(nullptr);
}

// The range is half open: 0 to 5 means the five glyphs 0 to 4. At speed 1 the end is the fraction
// of the total, held to the page: 0.75 of 20 is 15 on the page from 10 to 20, while 0.25 of 20 is
// 5, before that page, so the range is empty at 10. At speed 2 a quarter of 20 glyphs reaches 10,
// the end of the first page.
TEST_F(TextObjectTest, RevealedRangeDividesOnlyByWhatIsThere) {
    // NaN compares false with everything, so it can slip through a plain clamp, and converting it
    // to an integer is undefined in C++. It has to end as an empty range.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* label;
        float fraction;
        int32_t start, next, total;
        float speed;
        int32_t first, end;
    } rows[] = {
        {"first page, a quarter of the text", 0.25f, 0, 10, 20, 1.0f, 0, 5},
        {"second page, three quarters", 0.75f, 10, 20, 20, 1.0f, 10, 15},
        {"before the page starts", 0.25f, 10, 20, 20, 1.0f, 10, 10},
        {"twice the speed stops at the page's end", 0.25f, 0, 10, 20, 2.0f, 0, 10},
        {"fully revealed", 1.0f, 10, 20, 20, 1.0f, 10, 20},
        {"no glyphs at all", 0.5f, 0, 0, 0, 1.0f, 0, 0},
        {"an empty page range", 0.5f, 10, 10, 20, 1.0f, 10, 10},
        {"a NaN fraction reveals nothing", nan, 0, 10, 20, 1.0f, 0, 0},
    };
    for (const auto& row : rows) {
        const Text::GlyphRange range =
            Text::ComputeRevealedRange(row.fraction, row.start, row.next, row.total, row.speed);
        EXPECT_EQ(range.mFirst, row.first) << row.label;
        EXPECT_EQ(range.mEnd, row.end) << row.label;
    }
}

// Without a font there are no pages: no range, page 0, and a first build
// that is the last.
TEST_F(TextObjectTest, TextWithoutPagesDrawsNothingAndStopsRebuilding) {
    // The string is set but the font key is not, so the text has content and still no glyphs to
    // lay out.
    SetKey("Text String", String("Ahoy"));
    Text& text = Attach();
    Ptr<PlaybackController> controller = PlaybackController::Create();
    controller->SetLength(10.0f);
    // Halfway through its length the controller would point into a text with pages; with none the
    // page from playback must still be 0.
    controller->SetTime(5.0f);
    text.SetPlaybackController(controller);
    EXPECT_EQ(text.GetNumPages(), 0);
    EXPECT_EQ(text.GetPageFromPlayback(), 0);
    Prepare(1);
    Prepare(2);
    Prepare(3);
    // Prepare ran for frames 1 to 3, and the build frame stays at the first. Without that a text
    // that can produce no pages would be built again in each frame.
    EXPECT_EQ(text.GetLastBuildFrame(), 1);
    const Text::GlyphRange range = text.GetRevealedRange();
    EXPECT_EQ(range.mFirst, 0);
    EXPECT_EQ(range.mEnd, 0);
    Vector2 min, max;
    text.GetExtents(min, max);
    EXPECT_EQ(max.x - min.x, 0.0f);
    // The answer is true even with no page to go to, because a controller is set. Without a
    // controller the same call returns false, as the next test shows.
    EXPECT_TRUE(text.AdvancePlaybackToNextPage());
    text.SetPlaybackController(nullptr);
}

// Three pages of 10, 10 and 20 glyphs: one line a page.
TEST_F(TextObjectTest, PagesChangeAndTheControllerAdvancesToTheNext) {
    // Set before the text is built, so the first build already splits the three lines into three
    // pages.
    SetKey("Text Max Lines To Display", 1);
    Text& text = AttachBuilt("aaaaaaaaaa\nbbbbbbbbbb\ncccccccccccccccccccc");
    ASSERT_EQ(text.GetNumPages(), 3);
    EXPECT_EQ(text.GetNumLines(), 3);
    // Pages run from 0 to 2. Both -1 and 3 are ignored rather than clamped: the page stays 0 and
    // the geometry stays clean, so a bad number costs no rebuild.
    text.SetCurrentPage(-1);
    EXPECT_EQ(text.GetCurrentPage(), 0);
    text.SetCurrentPage(3);
    EXPECT_EQ(text.GetCurrentPage(), 0);
    EXPECT_FALSE(text.IsGeometryDirty());
    text.SetCurrentPage(2);
    EXPECT_EQ(text.GetCurrentPage(), 2);
    // Page 2 holds other glyphs than the built mesh, so a real page change needs a rebuild.
    EXPECT_TRUE(text.IsGeometryDirty());
    // Without a controller every rebuild goes back to page 0.
    Prepare(2);
    EXPECT_EQ(text.GetCurrentPage(), 0);
    EXPECT_FALSE(text.AdvancePlaybackToNextPage());

    // The next page starts at glyph 10 of 40: a quarter of 10 s.
    Ptr<PlaybackController> root = PlaybackController::Create();
    root->SetLength(20.0f);
    root->SetTime(1.0f);
    Ptr<PlaybackController> controller = PlaybackController::Create();
    // The text knows only the child controller, but the advance moves the time of the root above
    // it, so the checks below read the root.
    controller->SetParent(root.Get());
    controller->SetLength(10.0f);
    text.SetPlaybackController(controller);
    EXPECT_TRUE(text.AdvancePlaybackToNextPage());
    // The root stood at 1 s and moves on by the 2.5 s at which the second page starts. The share
    // is taken of the full 10 s here, not of the 9.25 s that the reveal uses, which would give
    // 3.3125.
    EXPECT_FLOAT_EQ(root->GetTime(), 3.5f);
    // The advance leaves a mark on both controllers: the resume mark on the root, and a separate
    // flag bit on the text's own controller.
    EXPECT_NE(root->GetFlags() & PlaybackController::kFlagResumeMark, 0u);
    EXPECT_NE(controller->GetFlags() & 0x2000000u, 0u);
    // Past the last page the root goes to its end.
    text.SetCurrentPage(2);
    // One second short of the root's length of 20 s, so that the jump to the end shows in the
    // time.
    root->SetTime(19.0f);
    EXPECT_TRUE(text.AdvancePlaybackToNextPage());
    EXPECT_FLOAT_EQ(root->GetTime(), 20.0f);
    text.SetPlaybackController(nullptr);
}

TEST_F(TextObjectTest, OrientationChangesPlacementWithoutRebuilding) {
    SetKey("Text Alignment Horizontal", Horizontal(1));
    Text& text = AttachBuilt("Ahoy");
    Vector2 min, max;
    text.GetExtents(min, max);
    // Four letters of 10 make 40, and one line is 20 high. No world orientation is set yet, so
    // these are plain layout units.
    EXPECT_FLOAT_EQ(max.x - min.x, 40.0f);
    EXPECT_FLOAT_EQ(max.y - min.y, 20.0f);
    SetKey("Text Orientation", Orientation(2));
    EXPECT_FALSE(text.IsGeometryDirty());
    Prepare(2);
    // The frame ran but the build frame is still 1: orientation is applied when the text is placed
    // and is not baked into the mesh.
    EXPECT_EQ(text.GetLastBuildFrame(), 1);
    // In the world the extents are per world unit (100 pixels by default),
    // and the scales multiply.
    SetKey("Text Scale", 2.0f);
    SetKey("Text Scale Non-Proportional", Vector3(1.0f, 3.0f, 1.0f));
    text.GetExtents(min, max);
    // 40 units / 100 * 2 * 1 = 0.8 in width, and 20 / 100 * 2 * 3 = 1.2 in height.
    EXPECT_FLOAT_EQ(max.x - min.x, 0.8f);
    EXPECT_FLOAT_EQ(max.y - min.y, 1.2f);
    // Another text asked with the same settings; the real text is built again after.
    text.GetExtents(String("Ahoy there"), min, max);
    // Nine letters of 10 and a space of 5 make 95 units, and 95 / 100 * 2 is 1.9.
    EXPECT_FLOAT_EQ(max.x - min.x, 1.9f);
    // Measuring another string goes through the object's own layout, so the call leaves the text
    // dirty. Callers that measure often pay for a rebuild.
    EXPECT_TRUE(text.IsGeometryDirty());
    EXPECT_EQ(text.GetNumLines(String("a\nb\nc")), 3);
    // Asking about the three-line string must not change the answer for the object's own text.
    EXPECT_EQ(text.GetNumLines(), 1);
}

// An empty text of min width 2 (200 layout units): the inner rectangle by
// alignment, the extrusion margins around it.
TEST_F(TextObjectTest, BackgroundOfAnEmptyTextTakesTheMinimumSize) {
    // The horizontal flag decides which way the minimum width grows from the origin: both ways,
    // right or left. The last three rows have no horizontal flag and grow to the left, as right
    // justified text does. Top grows the height towards negative y, bottom towards positive y, and
    // middle puts half on each side: 50 becomes -25 to 25.
    const struct {
        const char* label;
        uint32_t flags;
        float minHeight;
        TextBounds inner;
    } rows[] = {
        {"centred", eTextFlag_Centered, 0.0f, {-100.0f, 0.0f, 100.0f, 0.0f}},
        {"left justified", eTextFlag_LeftJustified, 0.0f, {0.0f, 0.0f, 200.0f, 0.0f}},
        {"right justified", eTextFlag_RightJustified, 0.0f, {-200.0f, 0.0f, 0.0f, 0.0f}},
        {"top", eTextFlag_Top, 50.0f, {-200.0f, -50.0f, 0.0f, 0.0f}},
        {"bottom", eTextFlag_Bottom, 50.0f, {-200.0f, 0.0f, 0.0f, 50.0f}},
        {"middle splits the height", eTextFlag_Middle, 50.0f, {-200.0f, -25.0f, 0.0f, 25.0f}},
    };
    for (const auto& row : rows) {
        const TextBounds inner = TextMesh::GetBackgroundRect(TextBounds(), 200.0f, row.minHeight, row.flags);
        EXPECT_EQ(inner.mMinX, row.inner.mMinX) << row.label;
        EXPECT_EQ(inner.mMaxX, row.inner.mMaxX) << row.label;
        EXPECT_EQ(inner.mMinY, row.inner.mMinY) << row.label;
        EXPECT_EQ(inner.mMaxY, row.inner.mMaxY) << row.label;
    }
    // A text wider than the minimum keeps its own width.
    const TextBounds wide = TextMesh::GetBackgroundRect({-150.0f, 0.0f, 150.0f, 20.0f}, 200.0f, 0.0f, eTextFlag_Centered);
    EXPECT_EQ(wide.mMaxX - wide.mMinX, 300.0f);

    // Through the keys: no pages, but a background with a minimum size.
    SetKey("Text Background", true);
    SetKey("Text Min Width", 2.0f);
    Text& text = AttachBuilt("");
    EXPECT_EQ(text.GetNumPages(), 0);
    EXPECT_EQ(text.GetMinWidth(), 200.0f);
    EXPECT_EQ(text.GetExtrudeX(), 20.0f);
    // The built mesh has the background; the object's rectangle is the
    // inner 200 units and the extrusion on both sides.
    ASSERT_NE(text.GetMesh(), nullptr);
    EXPECT_NE(text.GetMesh()->GetBackgroundState(), nullptr);
    // 200 units from the minimum width plus an extrusion of 20 on the left and on the right.
    EXPECT_EQ(text.GetBounds().mMaxX - text.GetBounds().mMinX, 240.0f);
}

// Positions and sizes are fractions of the screen, with a margin of 0.025 at the sides. A centred
// text of width 0.2 at x 0.05 would start at -0.05, so it moves to 0.025 + 0.1 = 0.125. Left
// justified at 0.9 it would end at 1.1, so it moves to 0.975 - 0.2 = 0.775. Without a vertical
// flag the full height is kept clear at the top and at the bottom.
TEST_F(TextObjectTest, ConfinedTextStaysInsideTheScreen) {
    // A fraction of the height covers fewer pixels than the same fraction of the width. Multiplied
    // by the aspect, 0.025 becomes about 0.0444 of the height, the same distance in pixels as at
    // the sides.
    const float aspect = 16.0f / 9.0f;
    const struct {
        const char* label;
        uint32_t flags;
        Vector2 point;
        float width, height;
        Vector2 placed;
    } rows[] = {
        {"centred near the left edge is pushed right", eTextFlag_Centered, {0.05f, 0.5f}, 0.2f, 0.1f,
         {0.125f, 0.5f}},
        {"left justified at the left edge", eTextFlag_LeftJustified, {0.0f, 0.5f}, 0.2f, 0.1f, {0.025f, 0.5f}},
        {"left justified near the right edge", eTextFlag_LeftJustified, {0.9f, 0.5f}, 0.2f, 0.1f, {0.775f, 0.5f}},
        {"right justified near the left edge", eTextFlag_RightJustified, {0.1f, 0.5f}, 0.2f, 0.1f, {0.225f, 0.5f}},
        {"at the top, the margin times the aspect", eTextFlag_Centered, {0.5f, 0.0f}, 0.2f, 0.1f,
         {0.5f, 0.1f + 0.025f * aspect}},
        {"at the bottom", eTextFlag_Centered, {0.5f, 1.0f}, 0.2f, 0.1f, {0.5f, 0.9f - 0.025f * aspect}},
        {"inside stays put", eTextFlag_Centered, {0.5f, 0.5f}, 0.2f, 0.1f, {0.5f, 0.5f}},
    };
    for (const auto& row : rows) {
        const Vector2 placed = Text::ConfineToScreen(row.point, row.flags, row.width, row.height, aspect);
        EXPECT_NEAR(placed.x, row.placed.x, 1e-6f) << row.label;
        EXPECT_NEAR(placed.y, row.placed.y, 1e-6f) << row.label;
    }
}

// The reference screen of 800 x 450 (16:9) keeps its height; its width
// follows the viewport's aspect ratio.
TEST_F(TextObjectTest, ScreenPlacementUsesTheReferenceScreen) {
    // The placed width is the height times the aspect: 450 * 4 / 3 gives 600, and 16:9 gives the
    // full 800.
    const Vector2 reference(800.0f, 450.0f);
    // A box of 40 by 20 around the origin, so it reaches 20 units to each side of the placed
    // point. At x -0.03 the point is at -24 and the right edge at -4, out of sight; at -0.02 they
    // are at -16 and 4, and a strip still shows.
    const TextBounds ahoy{-20.0f, -10.0f, 20.0f, 10.0f};
    const Vector3 unit(1.0f, 1.0f, 1.0f);
    const struct {
        const char* label;
        Vector3 projected;
        float aspect;
        uint32_t flags;
        float width;
        Vector3 position;
        float scaleZ;
        bool bVisible;
    } rows[] = {
        {"centre of a 16:9 screen", {0.5f, 0.5f, 0.3f}, 16.0f / 9.0f, eTextFlag_Screen, 800.0f,
         {400.0f, 225.0f, 0.0f}, 1.0f, true},
        {"a 4:3 screen is narrower", {0.5f, 0.5f, 0.3f}, 4.0f / 3.0f, eTextFlag_Screen, 600.0f,
         {300.0f, 225.0f, 0.0f}, 1.0f, true},
        {"at the agent's depth", {0.5f, 0.5f, 0.3f}, 16.0f / 9.0f, eTextFlag_WorldZ, 800.0f,
         {400.0f, 225.0f, 0.3f}, 1.0f, true},
        {"just off the left edge", {-0.03f, 0.5f, 0.0f}, 16.0f / 9.0f, eTextFlag_Screen, 800.0f,
         {-24.0f, 225.0f, 0.0f}, 1.0f, false},
        {"half over the left edge", {-0.02f, 0.5f, 0.0f}, 16.0f / 9.0f, eTextFlag_Screen, 800.0f,
         {-16.0f, 225.0f, 0.0f}, 1.0f, true},
        {"below the screen", {0.5f, 1.05f, 0.0f}, 16.0f / 9.0f, eTextFlag_Screen, 800.0f,
         {400.0f, 472.5f, 0.0f}, 1.0f, false},
        {"confined and centred: pushed in from the left", {0.0f, 0.5f, 0.0f}, 16.0f / 9.0f,
         eTextFlag_Screen | eTextFlag_Confine | eTextFlag_Centered, 800.0f, {0.045f * 800.0f, 225.0f, 0.0f},
         1.0f, true},
    };
    for (const auto& row : rows) {
        const Text::ScreenPlacement placed =
            Text::PlaceOnScreen(row.projected, row.aspect, ahoy, unit, row.flags, reference);
        EXPECT_FLOAT_EQ(placed.mHeight, 450.0f) << row.label;
        // The width comes from an aspect ratio that a float cannot hold exactly, and the positions
        // scale with it, hence the wider tolerance than for the depth.
        EXPECT_NEAR(placed.mWidth, row.width, 1e-3f) << row.label;
        EXPECT_NEAR(placed.mPosition.x, row.position.x, 1e-3f) << row.label;
        EXPECT_NEAR(placed.mPosition.y, row.position.y, 1e-3f) << row.label;
        // With the Screen flag the depth is 0 whatever was projected. With the WorldZ flag the
        // projected 0.3 is kept.
        EXPECT_NEAR(placed.mPosition.z, row.position.z, 1e-6f) << row.label;
        EXPECT_EQ(placed.mScale.z, row.scaleZ) << row.label;
        EXPECT_EQ(placed.mbVisible, row.bVisible) << row.label;
    }
}

// Row vectors: the view moves the world 2 units along -z; the projection
// keeps x and y and puts depth z into w.
TEST_F(TextObjectTest, PointsProjectToNormalisedScreenPositions) {
    // Only the elements that differ from a default matrix are set. With row vectors the
    // translation sits in elements 12 to 14, so this one moves z.
    Matrix4 view;
    view.m[14] = -2.0f;
    Matrix4 projection;
    projection.m[11] = 1.0f;
    // Takes out the constant 1 so that w is the view depth alone. The point (1, 1, 4) gets depth
    // 2, which gives 0.5 after the division and 0.75, 0.25 on the screen. At z 2 the depth is 0
    // and there is nothing to divide by, so the projection fails.
    projection.m[15] = 0.0f;
    const struct {
        const char* label;
        Vector3 world;
        bool bProjected;
        Vector3 screen;
    } rows[] = {
        {"ahead, at the centre", {0.0f, 0.0f, 4.0f}, true, {0.5f, 0.5f, 1.0f}},
        {"up and right: y counts down", {1.0f, 1.0f, 4.0f}, true, {0.75f, 0.25f, 1.0f}},
        {"farther is nearer the centre", {1.0f, 0.0f, 6.0f}, true, {0.625f, 0.5f, 1.0f}},
        {"in the camera's plane", {1.0f, 1.0f, 2.0f}, false, {}},
    };
    for (const auto& row : rows) {
        Vector3 screen;
        EXPECT_EQ(Text::ProjectToScreen(view, projection, row.world, screen), row.bProjected) << row.label;
        // A failed projection has no position to compare, and its row holds none.
        if (!row.bProjected)
            continue;
        EXPECT_NEAR(screen.x, row.screen.x, 1e-6f) << row.label;
        EXPECT_NEAR(screen.y, row.screen.y, 1e-6f) << row.label;
        EXPECT_NEAR(screen.z, row.screen.z, 1e-6f) << row.label;
    }
}

// The same camera: a quad in the world shows unless all its corners lie
// beyond one side of the clip volume.
TEST_F(TextObjectTest, WorldQuadsOutsideTheViewAreNotDrawn) {
    // For a quad at z 4 the depth is 2, so the view reaches from -2 to 2 in x and y. One from 1 to
    // 5 overlaps it and one from 3 to 5 does not. The quad from -50 to 50 has no corner inside,
    // yet it shows because its corners do not share one outer side. At z 1 the depth is -1, behind
    // the camera.
    Matrix4 view;
    view.m[14] = -2.0f;
    Matrix4 projection;
    projection.m[11] = 1.0f;
    projection.m[15] = 0.0f;
    // The corners run around the rectangle, all at one depth, so neighbours in the array are
    // neighbours on the outline.
    const auto quad = [](float x0, float x1, float y0, float y1, float z) {
        return std::array<Vector3, 4>{Vector3(x0, y0, z), Vector3(x1, y0, z), Vector3(x1, y1, z), Vector3(x0, y1, z)};
    };
    const struct {
        const char* label;
        std::array<Vector3, 4> corners;
        bool bInView;
    } rows[] = {
        {"ahead", quad(-1.0f, 1.0f, -1.0f, 1.0f, 4.0f), true},
        {"straddling the right edge", quad(1.0f, 5.0f, -1.0f, 1.0f, 4.0f), true},
        {"wholly right", quad(3.0f, 5.0f, -1.0f, 1.0f, 4.0f), false},
        {"wholly above", quad(-1.0f, 1.0f, 3.0f, 5.0f, 4.0f), false},
        {"behind the camera", quad(-1.0f, 1.0f, -1.0f, 1.0f, 1.0f), false},
        {"larger than the view", quad(-50.0f, 50.0f, -50.0f, 50.0f, 4.0f), true},
    };
    for (const auto& row : rows) {
        // A std::array does not convert to a built-in array, so the corners are copied into one
        // for the call.
        const Vector3 corners[4] = {row.corners[0], row.corners[1], row.corners[2], row.corners[3]};
        EXPECT_EQ(Text::IsQuadInView(view, projection, corners), row.bInView) << row.label;
    }
}

TEST_F(TextObjectTest, VerticalAlignmentTakesTheSelectablesBox) {
    // The box spans y 0 to 2, and the offset in the call is 0.5. Top gives 2 + 0.5, middle 1 + 0.5
    // and bottom 0 + 0.5. The x and z extents play no part in the expected values.
    BoundingBox box;
    box.mMin = Vector3(-1.0f, 0.0f, -1.0f);
    box.mMax = Vector3(1.0f, 2.0f, 1.0f);
    const struct {
        const char* label;
        uint32_t flags;
        float y;
    } rows[] = {
        {"top: above the box by the offset", eTextFlag_Top, 2.5f},
        {"middle: the box's centre plus the offset", eTextFlag_Middle, 1.5f},
        {"bottom: at the box's foot plus the offset", eTextFlag_Bottom, 0.5f},
        {"no vertical alignment: the offset alone", eTextFlag_Centered, 0.5f},
    };
    for (const auto& row : rows)
        EXPECT_FLOAT_EQ(Text::AlignOffsetToBox(0.5f, row.flags, box), row.y) << row.label;
}

TEST_F(TextObjectTest, DrawsBlendByAlphaWithoutWritingDepth) {
    // Depth testing needs both a world orientation (2) and the depth test switched on; in the
    // other rows it is 0, even where the switch is true. The cull mode follows the double sided
    // switch alone.
    const struct {
        const char* label;
        int32_t orientation;
        bool bDepthTest, bDoubleSided;
        uint32_t cull, depth;
    } rows[] = {
        {"screen", 0, true, false, 1, 0},
        {"world with depth test", 2, true, false, 1, 1},
        {"world without depth test, double sided", 2, false, true, 0, 0},
        {"at the agent's depth ignores the depth test", 1, true, false, 1, 0},
    };
    // Attached without a font or a build, since the render state depends on the object's settings
    // and not on its mesh.
    Text& text = Attach();
    for (const auto& row : rows) {
        text.SetOrientation(Orientation(row.orientation));
        text.SetDepthTest(row.bDepthTest);
        text.SetDoubleSided(row.bDoubleSided);
        const K3RenderStateBlock state = text.MakeRenderState();
        EXPECT_EQ(state.GetValue(eRenderState_CullMode), row.cull) << row.label;
        EXPECT_EQ(state.GetValue(eRenderState_ZEnable), row.depth) << row.label;
        // The depth bias goes on and off together with the depth test, so one expected value
        // serves both.
        EXPECT_EQ(state.GetValue(eRenderState_SmallDepthBias), row.depth) << row.label;
        // This value and the two below hold for every row, whatever the orientation or the
        // switches.
        EXPECT_EQ(state.GetValue(eRenderState_ZWrite), 0u) << row.label;
        EXPECT_EQ(state.GetValue(eRenderState_ZFunc), 3u) << row.label;
        EXPECT_EQ(state.GetValue(eRenderState_ColorWrite), 7u) << row.label;
    }
}

// A view that draws text, in a window of 1280 x 720.
TEST_F(TextObjectTest, ViewsRebuildTextsBuiltBeforeTheRefreshFrameButNotTextsWithoutPages) {
    SetRenderWindowSize(1280, 720);
    RenderView view;
    // The flag that lets this view draw text; further down it is taken away to show that the text
    // is then left alone.
    view.mFlags = 0x20;
    RenderObjectFrameContext context;
    // Looks up mpText when it is called, so after the second AttachBuilt it draws the new text and
    // not the first one.
    const auto draw = [&](int32_t frame) {
        context.mFrameNumber = frame;
        mpText->RenderPerView(context, &view);
    };
    Text& empty = AttachBuilt("");
    // The refresh frame is static and so applies to all texts. One built in frame 1 is now out of
    // date, but this one has no pages and must not be rebuilt.
    Text::SetTextRefreshFrame(5);
    draw(6);
    EXPECT_EQ(empty.GetLastBuildFrame(), 1);

    Text& text = AttachBuilt("Ahoy");
    draw(6);
    // Built in frame 1, before the refresh frame 5, so the draw builds it again and records frame
    // 6. The draw in frame 7 finds 6 past the refresh frame and keeps the mesh.
    EXPECT_EQ(text.GetLastBuildFrame(), 6);
    draw(7);
    EXPECT_EQ(text.GetLastBuildFrame(), 6);
    // Not drawn: transparent without a background, or a view without text.
    Text::SetTextRefreshFrame(8);
    SetKey("Text Alpha Multiply", 0.0f);
    draw(9);
    EXPECT_EQ(text.GetLastBuildFrame(), 6);
    SetKey("Text Alpha Multiply", 1.0f);
    view.mFlags = 0;
    draw(10);
    EXPECT_EQ(text.GetLastBuildFrame(), 6);
    view.mFlags = 0x20;
    draw(11);
    // With the alpha and the view flag restored the pending rebuild happens, which shows that the
    // skipped draws left the text out of date and did not mark it as refreshed.
    EXPECT_EQ(text.GetLastBuildFrame(), 11);
    // The refresh frame and the window size outlive the fixture's object, so both are put back for
    // the tests that run after this one.
    Text::SetTextRefreshFrame(0);
    ClearRenderWindowSize();
}

} // namespace
