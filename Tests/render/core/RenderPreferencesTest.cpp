// The device settings' change callbacks, the choice of a full-screen size and
// the render preferences: changed values act, unchanged values do nothing.

#include "RenderDeviceTestSupport.h"

#include "GameEngine/core/Color.h"
#include "GameEngine/render/core/RenderPreferenceService.h"
#include "GameEngine/render/core/Viewport.h"
#include "Platform/d3d9/Device.h"

#include <string>
#include <vector>

// Named, so that its use of the stand-in's names stays inside it.
namespace RenderPreferencesTest {

using RenderDeviceTestSupport::DeviceFixture;
using namespace d3d9;

// Writes each service call as a word with a trailing space, so one string comparison checks which
// refreshes ran, how often and in what order. Flags appear in decimal.
class PreferenceServiceLog final : public RenderPreferenceService {
public:
    void MarkRenderObjectsForUpdate(uint32_t flags) override { mEvents += "objects:" + std::to_string(flags) + " "; }
    void UpdateLights(uint32_t flags) override { mEvents += "lights:" + std::to_string(flags) + " "; }
    void RelayoutText() override { mEvents += "text "; }
    void UnloadTexturesForQuality() override { mEvents += "textures "; }
    std::string mEvents;
};

// Puts the log in place of the preference service for the length of a test, on top of the device
// fixture.
class RenderPreferences : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        mpScope = std::make_unique<ScopedService<RenderPreferenceService>>(mLog);
    }
    void TearDown() override {
        // The preferences object outlives the test, so its callbacks are taken off and its values
        // put back to their defaults while the log is still installed. Unregister does nothing
        // unless preferences are loaded, so a test that unloads them has to load them again.
        RenderDevice::GetRenderPrefs().Unregister();
        RenderDevice::GetRenderPrefs() = RenderDevice::RenderPrefs();
        mpScope.reset();
        DeviceFixture::TearDown();
    }
    // Declared before mpScope, which refers to it, so that it is destroyed after it.
    PreferenceServiceLog mLog;
    std::unique_ptr<ScopedService<RenderPreferenceService>> mpScope;
};

// A shader model 3 adapter whose mode list is replaced, possibly by an empty one.
AdapterProfile ProfileWithModes(std::vector<D3DDISPLAYMODE> modes) {
    AdapterProfile profile = AdapterProfile::ShaderModel3();
    profile.mModes = std::move(modes);
    return profile;
}

// The width decides first, then the height; the later of equals wins; an
// empty list only drops the fractions.
TEST_F(RenderPreferences, FullscreenSizeChoice) {
    // In the second case both modes are 24 wide of 1000, so height decides: 768 is 68 from 700 and
    // 600 is 100 away. In the third, 1024 is 76 from 1100 and 1280 is 180 away, so it wins
    // although the other height matches exactly. In the fourth, 760 and 776 are both 8 from 768
    // and the later is taken.
    const struct Case {
        const char* mpName;
        std::vector<D3DDISPLAYMODE> mModes;
        float mWidth;
        float mHeight;
        float mChosenWidth;
        float mChosenHeight;
    } cases[] = {
        {"exact", {{1280, 720, 60, D3DFMT_X8R8G8B8}, {1360, 768, 60, D3DFMT_X8R8G8B8}, {1366, 768, 60, D3DFMT_X8R8G8B8}},
         1366, 768, 1366, 768},
        {"width then height", {{1024, 768, 60, D3DFMT_X8R8G8B8}, {1024, 600, 60, D3DFMT_X8R8G8B8}}, 1000, 700, 1024, 768},
        {"nearest width beats nearer height", {{1280, 700, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}},
         1100, 700, 1024, 768},
        {"later of a tie", {{1024, 760, 60, D3DFMT_X8R8G8B8}, {1024, 776, 60, D3DFMT_X8R8G8B8}}, 1024, 768, 1024, 776},
        {"none listed", {}, 1000.7f, 700.2f, 1000, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // The profile has to be in place before Initialize, so every case opens and shuts down its
        // own device.
        StandIn::SetAdapterProfile(ProfileWithModes(c.mModes));
        ASSERT_TRUE(RenderDevice::Initialize(mpWindow));
        // ChooseFullscreenSize overwrites its arguments, hence the copies.
        float width = c.mWidth;
        float height = c.mHeight;
        RenderDevice::ChooseFullscreenSize(width, height);
        EXPECT_EQ(width, c.mChosenWidth);
        EXPECT_EQ(height, c.mChosenHeight);
        RenderDevice::Shutdown();
    }
}

// Several refresh rates of one size are one resolution; what the list held
// already is not added again.
TEST_F(RenderPreferences, DisplayResolutionsAreDistinct) {
    ASSERT_TRUE(RenderDevice::Initialize(mpWindow));
    // The size already in the list stays in front, and the adapter's own 1280 x 720 does not
    // appear a second time.
    std::vector<Vector2> list = {Vector2(1280.0f, 720.0f)};
    RenderDevice::GetDisplayResolutions(list);
    const std::vector<Vector2> expected = {Vector2(1280, 720), Vector2(800, 600), Vector2(1024, 768),
                                           Vector2(1280, 800), Vector2(1920, 1080)};
    // A wrong length must stop the test here, as the loop indexes both lists.
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].x, expected[i].x) << i;
        EXPECT_EQ(list[i].y, expected[i].y) << i;
    }
    EXPECT_TRUE(RenderDevice::IsResolutionSupported(1280, 800));
    // Width and height have to match as a pair: 1280 is listed with 720 and 800, but not with
    // 1024.
    EXPECT_FALSE(RenderDevice::IsResolutionSupported(1280, 1024));
}

// A full-screen size the adapter does not list is replaced at creation, and
// both sizes are written back (the window size at its fallback).
TEST_F(RenderPreferences, UnlistedFullscreenSizeFallsBackAtCreation) {
    // 1000 x 700 is not a listed mode and the nearest width gives 1024 x 768. The window size of
    // 640 x 360 is written back as 800 x 450.
    SetWindowed(false);
    SetSize("Fullscreen Size", Vector2(1000.0f, 700.0f));
    SetSize("Window Size", Vector2(640.0f, 360.0f));
    ASSERT_TRUE(RenderDevice::Initialize(mpWindow));
    EXPECT_EQ(RenderDevice::GetDevice()->PresentParameters().BackBufferWidth, 1024u);
    EXPECT_EQ(RenderDevice::GetDevice()->PresentParameters().BackBufferHeight, 768u);
    EXPECT_EQ(GetSize("Fullscreen Size").x, 1024.0f);
    EXPECT_EQ(GetSize("Fullscreen Size").y, 768.0f);
    EXPECT_EQ(GetSize("Window Size").x, 800.0f);
    EXPECT_EQ(GetSize("Window Size").y, 450.0f);
}

// Registration applies the FX, colour and quality keys once, never the two
// that would reset the device; later changes act only when the value
// changes.
TEST_F(RenderPreferences, DeviceSettingCallbacksActOnlyOnChange) {
    Preferences().SetKeyValue<bool>(Symbol("FX anti-aliasing"), false);
    Preferences().SetKeyValue<int32_t>(Symbol("FX anti-aliasing Type"), 2);
    Preferences().SetKeyValue<int32_t>(Symbol("FX Brush Quality"), 1);
    Preferences().SetKeyValue<Color>(Symbol("Background Color"), Color(0.25f, 0.5f, 0.75f, 0.0f));
    Preferences().SetKeyValue<int32_t>(Symbol("Texture Quality"), 0);
    // Delivers the key changes before the device exists, so the values checked below come from
    // what Initialize applies.
    PropertySet::ProcessPendingCallbacks();
    ASSERT_TRUE(RenderDevice::Initialize(mpWindow));
    EXPECT_FALSE(RenderDevice::GetFXAntiAliasing());
    EXPECT_EQ(RenderDevice::GetFXAntiAliasingType(), 2);
    EXPECT_EQ(RenderDevice::GetFXBrushQuality(), 1);
    // The key holds alpha 0, but the background keeps its alpha of 1.
    EXPECT_EQ(GetBackgroundColor(), Color(0.25f, 0.5f, 0.75f, 1.0f)) << "alpha stays";
    EXPECT_FALSE(RenderDevice::IsResetPending());
    EXPECT_EQ(mLog.mEvents, "");

    // The steps build on one another, so their order matters. The first is 0.0005 away from the
    // 1024 x 768 in force and counts as unchanged. "Texture quality as it is" relies on the step
    // before it having stored 1, and the last step asks for a reset although the device is
    // full-screen by then.
    const struct Step {
        const char* mpName;
        void (*mRun)(PropertySet&);
        bool mbResetPending;
        const char* mpEvents;
    } steps[] = {
        {"full-screen size within 0.001",
         [](PropertySet& p) { p.SetKeyValue<Vector2>(Symbol("Fullscreen Size"), Vector2(1024.0005f, 768.0f)); },
         false, ""},
        {"full-screen size changed",
         [](PropertySet& p) { p.SetKeyValue<Vector2>(Symbol("Fullscreen Size"), Vector2(1280.0f, 720.0f)); },
         true, ""},
        {"windowed as it is", [](PropertySet&) { RenderDevice::SetWindowed(true); }, false, ""},
        {"windowed changed", [](PropertySet& p) { p.SetKeyValue<bool>(Symbol("Windowed"), false); }, true, ""},
        {"texture quality changed", [](PropertySet& p) { p.SetKeyValue<int32_t>(Symbol("Texture Quality"), 1); },
         false, "textures "},
        {"texture quality as it is", [](PropertySet&) { RenderDevice::SetTextureQuality(1); }, false, ""},
        {"window size", [](PropertySet&) { RenderDevice::SetWindowSize(Vector2(1000.0f, 500.0f)); }, true, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mpName);
        mLog.mEvents.clear();
        step.mRun(Preferences());
        PropertySet::ProcessPendingCallbacks();
        // Must be read before ResetIfPending, which clears the flag and gives the next step a
        // clean start.
        EXPECT_EQ(RenderDevice::IsResetPending(), step.mbResetPending);
        EXPECT_EQ(mLog.mEvents, step.mpEvents);
        RenderDevice::ResetIfPending();
        EXPECT_FALSE(RenderDevice::IsResetPending());
    }
    EXPECT_FALSE(RenderDevice::IsWindowed());
    // The width comes from the full-screen step. The window size set last is stored in its
    // preference but does not reach the back buffer.
    EXPECT_EQ(RenderDevice::GetDevice()->PresentParameters().BackBufferWidth, 1280u);
    EXPECT_EQ(GetSize("Window Size").x, 1000.0f);
}

// The render preferences: registered once, applied at once; an unchanged
// value does nothing; a changed one refreshes what it affects, lights
// before objects.
TEST_F(RenderPreferences, RenderPrefsActOnlyOnChange) {
    RenderDevice::RenderPrefs& prefs = RenderDevice::GetRenderPrefs();
    // Black has to come through the switch to gamma correction unchanged, which the check after
    // the steps confirms.
    SetBackgroundColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
    // Set and delivered before Register, so that registration itself is what has to pick the value
    // up.
    Preferences().SetKeyValue<bool>(Symbol("Use Legacy DOF"), true);
    PropertySet::ProcessPendingCallbacks();
    prefs.Register();
    // A second registration is accepted, and a single Unregister later still clears the flag.
    prefs.Register();
    EXPECT_TRUE(prefs.mbRegistered);
    EXPECT_TRUE(prefs.mbUseLegacyDOF) << "applied at registration";
    mLog.mEvents.clear();

    // Each value persists into the following rows. The first "Gamma Correct" and "Legacy Light
    // Limits" rows repeat the values in force at the start, so they log nothing. Flags are sums of
    // bits: 72 is 64 + 8 and 1023 is the ten lowest bits. The brush outline changes its value
    // without asking for a refresh.
    const struct Step {
        const char* mpKey;
        bool mbValue;
        const char* mpEvents;
    } steps[] = {
        {"Gamma Correct", false, ""},
        {"Gamma Correct", true, "lights:3 objects:1023 "},
        {"Legacy Light Limits", true, ""},
        {"Legacy Light Limits", false, "objects:72 "},
        {"Extended Specular", true, "objects:72 "},
        {"Legacy Use Default Lighting Group", false, "lights:3 "},
        {"Text Leading Fix", true, "text "},
        {"Text Leading Fix", true, ""},
        {"Enable Brush Outline", true, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.mpKey) + (step.mbValue ? " on" : " off"));
        mLog.mEvents.clear();
        // Called directly too: the key only calls back when its value changes.
        Preferences().SetKeyValue<bool>(Symbol(step.mpKey), step.mbValue);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(mLog.mEvents, step.mpEvents);
    }
    EXPECT_TRUE(prefs.mbGammaCorrect);
    EXPECT_TRUE(prefs.mbEnableBrushOutline);
    EXPECT_EQ(GetBackgroundColor(), Color(0.0f, 0.0f, 0.0f, 1.0f));

    // Without loaded preferences the callbacks stay.
    SetPreferencesLoaded(false);
    prefs.Unregister();
    EXPECT_TRUE(prefs.mbRegistered);
    SetPreferencesLoaded(true);
    // Now that preferences count as loaded, the callbacks come off. The key then goes to false,
    // but mbGammaCorrect keeps true and nothing is logged.
    prefs.Unregister();
    EXPECT_FALSE(prefs.mbRegistered);
    mLog.mEvents.clear();
    Preferences().SetKeyValue<bool>(Symbol("Gamma Correct"), false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(mLog.mEvents, "");
    EXPECT_TRUE(prefs.mbGammaCorrect);
}

} // namespace RenderPreferencesTest
