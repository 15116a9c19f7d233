// A tiny scene drawn the whole way: a debug box and a rectangle recorded into
// a scene's view, the frame prepared (its camera block filled), executed on
// the stand-in device through the effects of a pack shaped like the demo's,
// presented, and the presented frame read back from its PNG. The pixels are
// worked out by hand below.

#include "PictureDrawFixture.h"

#include "GameEngine/render/core/DebugDraw.h"

namespace {

class ScenePictureTest : public PictureDrawTest {
protected:
    // A scene (not an overlay group) seen through the default camera, with
    // one "Main_Alpha" pass onto the back buffer cleared to the window's
    // background colour.
    RenderView* AddSceneView() {
        RenderView* const view = mpFrame->CreateView(mpFrame->CreateScene(RenderSceneDesc()), RenderViewDesc());
        RenderPassDesc desc;
        desc.mPassType = ePassType_MainAlpha;
        desc.mbBackBuffer = true;
        desc.mbClearColor = desc.mbClearDepth = true;
        view->CreateAndAddPass(desc, mPictureUsage);
        return view;
    }
};

// The box, seen through the default camera (the orthographic unit square):
// world x 0..1 spans the 32 pixels (screen x = 32 x), world y 1..0 the 18
// rows top to bottom (screen y = 18 (1 - y)), depth z as it is. Pixel
// centres sit on whole screen coordinates; a centre on a left or top edge
// belongs to the shape, one on a right or bottom edge does not.
//
// It runs from (0.25, 0.25, 0.25) to (0.5, 0.75, 0.75): its front and back
// faces both cover screen x 8..16 and y 4.5..13.5, the other faces are
// edge-on. So columns 8..15 and rows 5..13 take its colour, (1, 0.2, 0.6)
// as bytes (255, 51, 153).
//
// The rectangle, a billboard in pixel space: its top-left corner at the
// fraction (0.5, 0.5) of the 32 x 18 target, pixel (16, 9), 8 wide and 4
// high, so screen x 16..24 and y 9..13: columns 16..23 and rows 9..12 in
// (0.2, 1, 0.4), bytes (51, 255, 102). Column 16 is the rectangle's left
// edge and the box's right one: the rectangle's.
//
// Everything else keeps the background, (0, 0.2, 0.4), bytes (0, 51, 102).
TEST_F(ScenePictureTest, BoxAndRectangleCoverTheWorkedOutPixels) {
    RenderView* const view = AddSceneView();
    DrawSettings3D boxSettings;
    boxSettings.SetBlendMode(eBlendMode_Normal);
    boxSettings.mColor = Color(1.0f, 0.2f, 0.6f, 1.0f);
    DrawBox(*view, boxSettings, kDebugDrawFilled, Vector3(0.25f, 0.25f, 0.25f), Vector3(0.5f, 0.75f, 0.75f));
    DrawSettings2D rectangleSettings;
    rectangleSettings.SetBlendMode(eBlendMode_Normal);
    rectangleSettings.mColor = Color(0.2f, 1.0f, 0.4f, 1.0f);
    rectangleSettings.mTargetWidth = int32_t(kPictureWidth);
    rectangleSettings.mTargetHeight = int32_t(kPictureHeight);
    DrawBillboard(*view, rectangleSettings, Vector2(0.5f, 0.5f), Vector2(8.0f, 4.0f), 0.0f);

    ExpectPicture(PresentAndRead("scene_picture.png"), {
        {"box", 8, 5, 15, 13, {255, 51, 153, 255}},
        {"rectangle", 16, 9, 23, 12, {51, 255, 102, 255}},
    });
}

} // namespace
