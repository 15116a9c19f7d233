// The game window: how it is made, what each message it handles itself does
// (pause, Alt+Enter, Alt+F4 and close, the position kept in the
// preferences, the pointer shape), its viewport and conversions, and the
// picks it answers.

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/services/GameWindowMode.h"

#include "Platform/window/Window.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Shared by all tests in this file, so SetUp empties it before each one. MakeActiveWindow empties
// it again, which drops the pause calls that activating the window causes and leaves only those
// the test itself provokes.
std::vector<bool> sPauseCalls;

// Records every pause change the window asks for.
struct RecordingGame final : GamePauseService {
    void SetPaused(bool bPaused) override { sPauseCalls.push_back(bPaused); }
};

// A device in a mode and at sizes the test sets; records what it is told.
// Like the real device, it stores a new size as "Window Size".
struct RecordingDevice final : WindowDeviceService {
    // The size is recorded whether or not preferences are loaded, but stored only when they are.
    // In the resize case this write is what turns "Window Size" from 1024 x 576 into 640 x 360.
    void OnClientSizeChanged(int32_t width, int32_t height) override {
        mSizes.push_back({width, height});
        if (ArePreferencesLoaded())
            GetPreferences()->SetKeyValue<Vector2>(Symbol("Window Size"), Vector2(float(width), float(height)));
    }
    void OnToggleWindowed() override {
        // Flag and count are both kept because two toggles restore the flag: after Alt+Enter twice
        // mbWindowed is true again, and only mToggles == 2 shows that anything happened.
        mbWindowed = !mbWindowed;
        ++mToggles;
    }
    void OnApplicationActivate(bool bActive) override { mActivations.push_back(bActive); }
    bool IsWindowed() override { return mbWindowed; }
    // This size, the render window and the viewport size below all differ from the 1024 x 576
    // client area, so an expected result shows which of them a conversion used.
    WindowPixels GetFullscreenSize() override { return {1280, 720}; }
    WindowPixels GetRenderWindowSize() override { return mRenderWindow; }
    WindowPixels GetViewportOffset() override { return {10, 20}; }
    WindowPixels GetViewportSize() override { return {600, 300}; }

    bool mbWindowed = true;
    int32_t mToggles = 0;
    WindowPixels mRenderWindow{800, 400};
    std::vector<WindowPixels> mSizes;
    std::vector<bool> mActivations;
};

// Two stand-in agents, never dereferenced: the picks only pass them on.
char sAgentBytes[2];
// Two elements of one array have distinct, non-null addresses, so comparing pointers is enough to
// tell which pick answered. Nothing may read through them, as no Agent lives there.
Agent* const kAgentUnderPixel = reinterpret_cast<Agent*>(&sAgentBytes[0]);
Agent* const kAgentAtLogical = reinterpret_cast<Agent*>(&sAgentBytes[1]);

// Every point has its agent; cursor 0 sits at (40, 30).
struct AgentEverywhere final : GameWindowSceneService {
    // Only pixel picks are recorded. A pick at a cursor that goes through pixels therefore shows
    // up in mPicked with the cursor's position, while a logical pick leaves no trace there.
    Agent* PickAgentAtPixel(int32_t x, int32_t y, bool, const Scene*) override {
        mPicked.push_back({x, y});
        return kAgentUnderPixel;
    }
    Agent* PickAgentAtLogical(float, float, bool, const Scene*) override { return kAgentAtLogical; }
    bool IsAgentAtPixel(const Agent& agent, int32_t, int32_t) override { return &agent == kAgentUnderPixel; }
    bool IsAgentAtLogical(const Agent& agent, float, float) override { return &agent == kAgentAtLogical; }
    // On failure the output is left untouched, so a caller has to test the result before using the
    // position.
    bool GetCursorWindowPosition(int32_t cursor, WindowPixels& out) override {
        if (cursor != 0)
            return false;
        out = {40, 30};
        return true;
    }
    bool IsMultipleCursorsEnabled() override { return false; }
    void DrawCursors(RenderView&) override {}

    std::vector<WindowPixels> mPicked;
};

// Dispatches every queued message as the application loop does; the exit
// code of the last quit message, if one came.
std::optional<int32_t> Pump() {
    // Stays empty when no quit message came, which keeps "no quit" apart from "quit with code 0".
    // The loop goes on after a quit message, so the queue is empty on return, including whatever
    // handlers posted meanwhile.
    std::optional<int32_t> quitCode;
    ui::Message message;
    while (ui::MessageQueue::Peek(message, true)) {
        // A quit message is not dispatched: its exit code is read from mWParam, going through the
        // signed intptr_t before it is narrowed to 32 bits.
        if (message.mId == ui::MessageId::Quit)
            quitCode = static_cast<int32_t>(static_cast<intptr_t>(message.mWParam));
        else
            ui::MessageQueue::Dispatch(message);
    }
    return quitCode;
}

const Symbol kPositionKey("Game Window Position");
const Symbol kWindowSizeKey("Window Size");

// Base of all tests here. SetUp installs only the pause service; a test installs the device and
// the scenes itself when it needs them, before or after the window is made, and loads preferences
// through LoadPreferences. TearDown removes all three services whatever the test did, so Remove
// also runs for services that were never installed or are already gone.
class GameWindowTest : public ::testing::Test {
protected:
    RecordingGame mGame;
    RecordingDevice mDevice;
    AgentEverywhere mScenes;
    // Null unless LoadPreferences got as far as creating the cache; TearDown uses it to decide
    // whether there is anything of the preferences and handles to take down.
    ObjectCacheManager* mpCache = nullptr;

    void SetUp() override {
        ui::MessageQueue::Clear();
        ui::Pointer::Reset();
        sPauseCalls.clear();
        Service<GamePauseService>::Install(mGame);
    }
    void TearDown() override {
        // The window goes first, while the services and preferences it may use are still there.
        // Destroying it can post a quit message, which is why the queue is cleared after this and
        // not only in SetUp.
        GameWindow::Destroy();
        Service<GamePauseService>::Remove(mGame);
        Service<WindowDeviceService>::Remove(mDevice);
        Service<GameWindowSceneService>::Remove(mScenes);
        ui::MessageQueue::Clear();
        ui::Pointer::Reset();
        if (mpCache) {
            // Takes down what LoadPreferences built, roughly in reverse: preferences, cache, null
            // record, registry, and the handle services last.
            ReleasePreferences();
            mpCache->Shutdown();
            delete mpCache;
            HandleObjectInfoRegistry::DestroyNullRecord();
            HandleObjectInfoRegistry::Shutdown();
            RemoveHandleServices();
        }
        // Checked after each test, so a window that outlives its GameWindow fails the test that
        // leaked it and does not disturb the counts of the next.
        EXPECT_EQ(ui::Window::GetLiveCount(), 0u);
    }
    // Loaded preferences, empty.
    void LoadPreferences() {
        // The order counts: the registry is up before its null record is made, and the cache
        // exists before the preferences are created. A failed ASSERT leaves only this helper, not
        // the test that called it.
        Thread::Initialize();
        ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        // Stored in the member before the preferences are created, so TearDown still cleans up if
        // the check below fails.
        mpCache = new ObjectCacheManager();
        CreatePreferences();
        ASSERT_NE(GetPreferences(), nullptr);
        SetPreferencesLoaded(true);
    }
    // A shown, active game window with its creation messages handled.
    GameWindow* MakeActiveWindow() {
        GameWindow* const gameWindow = GameWindow::Create();
        // EXPECT with an explicit return, because the ASSERT macros return void and cannot be used
        // in a function with a result. Callers check for null themselves.
        EXPECT_NE(gameWindow, nullptr);
        if (!gameWindow)
            return nullptr;
        gameWindow->Show(1);
        // The activation is only queued here; Pump delivers it together with the creation
        // messages, so the window counts as active only after that call.
        gameWindow->GetHandle()->InjectActivation(true);
        Pump();
        sPauseCalls.clear();
        return gameWindow;
    }
};

TEST_F(GameWindowTest, CreateMakesOneHiddenTopMostTitledWindowInThePlayMode) {
    GameWindow* const gameWindow = GameWindow::Create();
    ASSERT_NE(gameWindow, nullptr);
    EXPECT_EQ(GameWindow::Get(), gameWindow);
    EXPECT_EQ(GameWindow::Create(), gameWindow) << "a second Create keeps the window";
    EXPECT_EQ(ui::Window::GetLiveCount(), 1u);

    ui::Window* const window = gameWindow->GetHandle();
    ASSERT_NE(window, nullptr);
    // ui::Rect holds edges, not a size: 30 + 1024 = 1054 and 30 + 576 = 606. The engine's own
    // Rect, used for the client area below, holds position and size.
    EXPECT_EQ(window->GetWindowRect(), (ui::Rect{30, 30, 1054, 606}));
    EXPECT_TRUE(window->IsTopMost());
    EXPECT_EQ(window->GetIconId(), 7);
    EXPECT_FALSE(gameWindow->IsVisible());
    // The title given at creation. The final one is set only while the queued messages are
    // handled, so the same getter answers differently before and after Pump.
    EXPECT_EQ(window->GetTitle(), "Game Window");
    ASSERT_NE(gameWindow->GetModes(), nullptr);
    EXPECT_EQ(gameWindow->GetModes()->GetMode(), GameWindow_GameMode::kPlayMode);
    EXPECT_EQ(gameWindow->GetShowSystemCursor(), 0) << "the play mode draws the game's pointer";
    EXPECT_EQ(Pump(), std::nullopt);
    EXPECT_EQ(window->GetTitle(), "Quobrine Games");
    EXPECT_EQ(gameWindow->GetClientRect(), (Rect{0, 0, 1024, 576}));

    gameWindow->Show(1);
    EXPECT_TRUE(gameWindow->IsVisible());
}

TEST_F(GameWindowTest, LoadedPreferencesGiveTheClientSizeAndTheTitle) {
    LoadPreferences();
    // The fractions show that sizes are cut, not rounded: 640.9 becomes 640, where rounding would
    // give 641. With the origin at (30, 30) the edges are 30 + 640 = 670 and 30 + 360 = 390.
    GetPreferences()->SetKeyValue<Vector2>(kWindowSizeKey, Vector2(640.9f, 360.2f));
    GetPreferences()->SetKeyValue<String>(Symbol("Game Window Name"), String("Gallowmarsh"));
    GameWindow* const gameWindow = GameWindow::Create();
    ASSERT_NE(gameWindow, nullptr);
    Pump();
    EXPECT_EQ(gameWindow->GetHandle()->GetWindowRect(), (ui::Rect{30, 30, 670, 390}));
    EXPECT_EQ(gameWindow->GetHandle()->GetTitle(), "Gallowmarsh");
}

// What the user or the system does to an active, windowed game window at
// (30, 30) with a 1024 x 576 client area, and what follows once the
// messages are handled.
struct WindowCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits only.
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; they work
    // only on the window they are given.
    void (*act)(GameWindow& window);
    std::vector<bool> pauseCalls;
    std::optional<int32_t> quitCode;
    bool bWindowRemains;
    int32_t toggles;
    bool bWindowed;
    // Sizes the device hears of after the window is active; those from its creation are cleared
    // before the action runs.
    std::vector<WindowPixels> deviceSizes;
    // Empty when nothing was written. A stored position carries only x and y, with zeros for the
    // size: a move to (200, 100) gives {200, 100, 0, 0}.
    std::optional<Rect> storedPosition; // the preferences' own "Game Window Position"
    Rect viewport;
    // When a user's move finds a stored size unlike the client area, the device is told the client
    // size. With 800 x 450 stored, a mere move sends 1024 x 576 to the device, which stores it;
    // with equal sizes the device hears nothing.
    Vector2 windowSizeBefore = Vector2(1024.0f, 576.0f); // "Window Size" before
    Vector2 windowSizeAfter = Vector2(1024.0f, 576.0f);
    bool bPicks = true; // a pixel pick finds the agent afterwards
};

class GameWindowCases : public GameWindowTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(GameWindowCases, HaveTheirEffect) {
    const WindowCase& c = GetParam();
    // Preferences and services come before the window, so the window finds them from its creation
    // on.
    LoadPreferences();
    Service<WindowDeviceService>::Install(mDevice);
    Service<GameWindowSceneService>::Install(mScenes);
    GameWindow* const gameWindow = MakeActiveWindow();
    ASSERT_NE(gameWindow, nullptr);
    // Written only now, so that nothing stored while the window was made and activated can replace
    // the case's starting value.
    GetPreferences()->SetKeyValue<Vector2>(kWindowSizeKey, c.windowSizeBefore);
    mDevice.mSizes.clear();

    c.act(*gameWindow);
    // The action mostly just queues messages; their effects exist only after this Pump, so every
    // check has to follow it.
    EXPECT_EQ(Pump(), c.quitCode);

    EXPECT_EQ(sPauseCalls, c.pauseCalls);
    EXPECT_EQ(GameWindow::Get() != nullptr, c.bWindowRemains);
    EXPECT_EQ(ui::Window::GetLiveCount(), c.bWindowRemains ? 1u : 0u);
    EXPECT_EQ(mDevice.mToggles, c.toggles);
    EXPECT_EQ(mDevice.mbWindowed, c.bWindowed);
    EXPECT_EQ(mDevice.mSizes, c.deviceSizes);
    Rect stored;
    const bool bStored = GetPreferences()->GetKeyValue<Rect>(kPositionKey, stored, 0);
    // Folds "no such key" and the stored value into one comparison, so a case that expects no
    // write fails if any position was stored, even one of zeros.
    EXPECT_EQ(bStored ? std::optional<Rect>(stored) : std::nullopt, c.storedPosition);
    Vector2 size;
    EXPECT_TRUE(GetPreferences()->GetKeyValue<Vector2>(kWindowSizeKey, size, 0));
    EXPECT_EQ(size, c.windowSizeAfter);
    // After a close there is no window to ask, and Get would answer null.
    if (c.bWindowRemains) {
        EXPECT_EQ(GameWindow::Get()->GetViewportRect(), c.viewport);
    }
    // The pick is static and may be called without a window. It finds nothing after a deactivation
    // or a close, though the scene service would still return an agent.
    EXPECT_EQ(GameWindow::PickAgentAtPixel(5, 5, true) != nullptr, c.bPicks);
}

const Rect kClient{0, 0, 1024, 576};
const Rect kFullscreen{0, 0, 1280, 720};

// Rows leave out trailing fields that keep their defaults; those that spell out both window sizes
// unchanged do so only to reach bPicks. Note the two ways to quit: Alt+F4 gives code 1 and leaves
// the window, while closing gives code 0 and destroys it. A resize also saves the position, yet
// the device is told once, as it has by then stored the new size itself.
INSTANTIATE_TEST_SUITE_P(
    GameWindow, GameWindowCases,
    ::testing::Values(
        WindowCase{"DeactivatedPausesAndPicksNothing",
                   [](GameWindow& w) { w.GetHandle()->InjectActivation(false); },
                   {true},
                   {},
                   true,
                   0,
                   true,
                   {},
                   {},
                   kClient,
                   Vector2(1024.0f, 576.0f),
                   Vector2(1024.0f, 576.0f),
                   false},
        WindowCase{"DeactivatedAndActivated",
                   [](GameWindow& w) {
                       // Both changes wait in the queue and are handled by one Pump, in order: the
                       // first pauses, the second resumes, giving {true, false}.
                       w.GetHandle()->InjectActivation(false);
                       w.GetHandle()->InjectActivation(true);
                   },
                   {true, false}, {}, true, 0, true, {}, {}, kClient},
        WindowCase{"SuspendAndResume",
                   [](GameWindow& w) {
                       // Only suspend and resume change the pause; the case after this sends
                       // another power event and expects no pause call.
                       w.GetHandle()->InjectPower(ui::kPowerSuspend);
                       w.GetHandle()->InjectPower(ui::kPowerResume);
                   },
                   {true, false}, {}, true, 0, true, {}, {}, kClient},
        WindowCase{"OtherPowerEvent", [](GameWindow& w) { w.GetHandle()->InjectPower(10); }, {}, {}, true, 0, true,
                   {}, {}, kClient},
        WindowCase{"AltEnterGoesFullScreen", [](GameWindow& w) { w.GetHandle()->InjectAltKey(13); }, {}, {}, true, 1,
                   false, {}, {}, kFullscreen},
        WindowCase{"AltEnterTwiceReturns",
                   [](GameWindow& w) {
                       // Each key press toggles once: mbWindowed goes from true to false and back
                       // to true, and the viewport ends as the client area again.
                       w.GetHandle()->InjectAltKey(13);
                       w.GetHandle()->InjectAltKey(13);
                   },
                   {}, {}, true, 2, true, {}, {}, kClient},
        WindowCase{"AltF4QuitsWithCodeOne", [](GameWindow& w) { w.GetHandle()->InjectAltKey(115); }, {}, 1, true, 0,
                   true, {}, {}, kClient},
        WindowCase{"OtherAltKey", [](GameWindow& w) { w.GetHandle()->InjectAltKey(65); }, {}, {}, true, 0, true, {},
                   {}, kClient},
        WindowCase{"CloseQuitsAndDestroys",
                   [](GameWindow& w) { w.GetHandle()->InjectClose(); },
                   {},
                   0,
                   false,
                   0,
                   true,
                   {},
                   {},
                   kClient,
                   Vector2(1024.0f, 576.0f),
                   Vector2(1024.0f, 576.0f),
                   false},
        WindowCase{"MoveWritesOnlyThePosition", [](GameWindow& w) { w.GetHandle()->InjectUserMove(200, 100); }, {},
                   {}, true, 0, true, {}, Rect{200, 100, 0, 0}, kClient},
        WindowCase{"ResizeSizesTheDeviceOnce",
                   [](GameWindow& w) { w.GetHandle()->InjectUserResize(640, 360); },
                   {},
                   {},
                   true,
                   0,
                   true,
                   {{640, 360}},
                   Rect{30, 30, 0, 0},
                   Rect{0, 0, 640, 360},
                   Vector2(1024.0f, 576.0f),
                   Vector2(640.0f, 360.0f)},
        WindowCase{"MoveWithAStaleWindowSizeStoresTheClientSize",
                   [](GameWindow& w) { w.GetHandle()->InjectUserMove(200, 100); },
                   {},
                   {},
                   true,
                   0,
                   true,
                   {{1024, 576}},
                   Rect{200, 100, 0, 0},
                   kClient,
                   Vector2(800.0f, 450.0f),
                   Vector2(1024.0f, 576.0f)},
        WindowCase{"ProgramMoveWritesNothing", [](GameWindow& w) { w.SetWindowPosition(200, 100); }, {}, {}, true, 0,
                   true, {}, {}, kClient}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

// Every activation message pauses or resumes the game; the device hears
// only of changes of the application's active state.
TEST_F(GameWindowTest, TheDeviceHearsOnlyChangesOfTheActiveState) {
    Service<WindowDeviceService>::Install(mDevice);
    GameWindow* const gameWindow = MakeActiveWindow();
    ASSERT_NE(gameWindow, nullptr);
    mDevice.mActivations.clear();
    // The window starts out active, so the first 1 and the second 0 change nothing and the device
    // hears only {false, true}. The pause service gets the opposite of each of the four values:
    // false, true, true, false.
    for (const uintptr_t bActive : {1u, 0u, 0u, 1u}) {
        const ui::Message message{gameWindow->GetHandle(), ui::MessageId::ActivateApp, bActive, 0};
        // Dispatched directly instead of posted, because Pump would drop the result, and the
        // answer of 1 is part of what is checked.
        EXPECT_EQ(ui::MessageQueue::Dispatch(message), 1);
    }
    EXPECT_EQ(mDevice.mActivations, (std::vector<bool>{false, true}));
    EXPECT_EQ(sPauseCalls, (std::vector<bool>{false, true, true, false}));
    EXPECT_TRUE(GameWindow::IsApplicationActive());
}

// Without a game window, whatever services are installed, the conversions
// answer zeros and the picks no agent.
TEST_F(GameWindowTest, WithoutAWindowConversionsAndPicksAnswerNothing) {
    Service<WindowDeviceService>::Install(mDevice);
    Service<GameWindowSceneService>::Install(mScenes);
    ASSERT_EQ(GameWindow::Get(), nullptr);
    EXPECT_EQ(GameWindow::GetRenderWindowSize(), (GameWindow::MousePoint{}));
    EXPECT_EQ(GameWindow::ToNormalized(400.0f, 200.0f), Vector2(0.0f, 0.0f));
    EXPECT_EQ(GameWindow::NormalizedToPixels(Vector2(0.5f, 0.5f)), (GameWindow::MousePoint{}));
    EXPECT_EQ(GameWindow::NormalizedToViewportPixels(Vector2(0.5f, 0.5f)), (GameWindow::MousePoint{}));
    EXPECT_EQ(GameWindow::GetNormalizedMousePosition(0), Vector2(0.0f, 0.0f));
    EXPECT_EQ(GameWindow::PickAgentAtPixel(1, 2, true), nullptr);
    EXPECT_EQ(GameWindow::PickAgentAtLogicalPosition(0.5f, 0.5f, true), nullptr);
    EXPECT_EQ(GameWindow::PickAgentAtCursor(0, true), nullptr);
    // The same agents that the scene service would accept, so false can come only from the missing
    // window.
    EXPECT_FALSE(GameWindow::IsAgentAtPixel(kAgentUnderPixel, 1, 2));
    EXPECT_FALSE(GameWindow::IsAgentAtLogicalPosition(kAgentAtLogical, 0.5f, 0.5f));
    EXPECT_FALSE(GameWindow::IsAgentUnderCursor(kAgentUnderPixel, 0));
    EXPECT_TRUE(mScenes.mPicked.empty()) << "the scenes were never asked";
}

TEST_F(GameWindowTest, WithoutLoadedPreferencesAMoveSavesNothing) {
    Service<WindowDeviceService>::Install(mDevice);
    GameWindow* const gameWindow = MakeActiveWindow();
    ASSERT_NE(gameWindow, nullptr);
    // Forgets the sizes reported while the window was made, so the next check sees only what the
    // move causes.
    mDevice.mSizes.clear();
    gameWindow->GetHandle()->InjectUserMove(200, 100);
    Pump();
    EXPECT_TRUE(mDevice.mSizes.empty()) << "no stored size to compare with";
    // A resize reaches the device even without preferences, since its size message does not depend
    // on a stored value; only the saving does.
    gameWindow->GetHandle()->InjectUserResize(640, 360);
    Pump();
    EXPECT_EQ(mDevice.mSizes, (std::vector<WindowPixels>{{640, 360}})) << "the size message only";
    EXPECT_EQ(gameWindow->GetClientRect(), (Rect{0, 0, 640, 360}));
}

TEST_F(GameWindowTest, RestoreMovesToTheStoredPositionAndDropsTopMost) {
    LoadPreferences();
    GameWindow* const gameWindow = MakeActiveWindow();
    ASSERT_NE(gameWindow, nullptr);
    gameWindow->RestoreWindowPosition();
    EXPECT_EQ(gameWindow->GetHandle()->GetWindowRect(), (ui::Rect{30, 30, 1054, 606})) << "nothing stored";
    EXPECT_TRUE(gameWindow->GetHandle()->IsTopMost());
    // Only x and y of the stored value count. The window keeps its own size, so the edges become
    // 20 + 1024 = 1044 and 124 + 576 = 700, and the 800 x 450 is ignored.
    GetPreferences()->SetKeyValue<Rect>(kPositionKey, Rect{20, 124, 800, 450});
    gameWindow->RestoreWindowPosition();
    EXPECT_EQ(gameWindow->GetHandle()->GetWindowRect(), (ui::Rect{20, 124, 1044, 700}));
    EXPECT_FALSE(gameWindow->GetHandle()->IsTopMost());
}

TEST_F(GameWindowTest, TheSystemPointerHasNoShapeInFullScreen) {
    Service<WindowDeviceService>::Install(mDevice);
    GameWindow* const gameWindow = MakeActiveWindow();
    ASSERT_NE(gameWindow, nullptr);
    ui::Message setCursor{gameWindow->GetHandle(), ui::MessageId::SetCursor, 0, 0};
    ui::MessageQueue::Post(setCursor);
    Pump();
    EXPECT_TRUE(ui::Pointer::HasCursorShape());
    // Set directly, without a toggle: the mode is asked for at each SetCursor message, so the next
    // one already takes the shape away.
    mDevice.mbWindowed = false;
    ui::MessageQueue::Post(setCursor);
    Pump();
    EXPECT_FALSE(ui::Pointer::HasCursorShape());
}

TEST_F(GameWindowTest, ConversionsDivideByTheRenderWindowAndTheViewport) {
    EXPECT_EQ(GameWindow::ToNormalized(400.0f, 200.0f), Vector2(0.0f, 0.0f)) << "no game window";
    Service<WindowDeviceService>::Install(mDevice);
    GameWindow* const gameWindow = MakeActiveWindow();
    ASSERT_NE(gameWindow, nullptr);
    // Divides by the device's render window of 800 x 400, not by the client area: 400 / 800 and
    // 200 / 400.
    EXPECT_EQ(GameWindow::ToNormalized(400.0f, 200.0f), Vector2(0.5f, 0.5f));
    // Pixels are cut, not rounded: 0.999 * 400 = 399.6 gives 399, which keeps the result inside
    // the window.
    EXPECT_EQ(GameWindow::NormalizedToPixels(Vector2(0.25f, 0.999f)), (GameWindow::MousePoint{200, 399}));
    // Uses the viewport of the current mode: half of the 1024 x 576 client area while windowed,
    // half of 1280 x 720 once full screen. The device's viewport offset and size play no part
    // here.
    EXPECT_EQ(GameWindow::NormalizedToViewportPixels(Vector2(0.5f, 0.5f)), (GameWindow::MousePoint{512, 288}));
    mDevice.mbWindowed = false;
    EXPECT_EQ(GameWindow::NormalizedToViewportPixels(Vector2(0.5f, 0.5f)), (GameWindow::MousePoint{640, 360}));
    // Without a device the client area is the render window.
    Service<WindowDeviceService>::Remove(mDevice);
    // Now 512 / 1024 = 0.5 and 144 / 576 = 0.25.
    EXPECT_EQ(GameWindow::ToNormalized(512.0f, 144.0f), Vector2(0.5f, 0.25f));

    // Screen coordinates: the window's origin of (30, 30) is taken off first, leaving 256 / 1024 =
    // 0.25 and 288 / 576 = 0.5.
    ui::Pointer::SetCursorPosition(ui::Point{30 + 256, 30 + 288});
    EXPECT_EQ(GameWindow::GetNormalizedMousePosition(0), Vector2(0.25f, 0.5f));
    EXPECT_EQ(GameWindow::GetNormalizedMousePosition(1), Vector2(0.0f, 0.0f)) << "only mouse 0 exists";
    EXPECT_EQ(gameWindow->FindMouseIndex(0), 0);
    EXPECT_EQ(gameWindow->FindMouseIndex(3), -1);
    gameWindow->SetMousePosition(3, 1, 1);
    EXPECT_EQ(ui::Pointer::GetCursorPosition(), (ui::Point{286, 318})) << "no mouse drives cursor 3";
    // The position is relative to the window, so (1, 2) lands at (31, 32) on the screen.
    gameWindow->SetMousePosition(0, 1, 2);
    EXPECT_EQ(ui::Pointer::GetCursorPosition(), (ui::Point{31, 32}));
}

TEST_F(GameWindowTest, ConfiningKeepsThePointerInsideTheViewportOnTheScreen) {
    Service<WindowDeviceService>::Install(mDevice);
    GameWindow* const gameWindow = MakeActiveWindow();
    ASSERT_NE(gameWindow, nullptr);
    gameWindow->ConfineCursorToWindow(true);
    ui::Rect clip;
    ASSERT_TRUE(ui::Pointer::GetClipRect(clip));
    // The device's viewport moved to the screen: the left and top edges are 30 + 10 = 40 and 30 +
    // 20 = 50, the right and bottom ones 40 + 600 = 640 and 50 + 300 = 350.
    EXPECT_EQ(clip, (ui::Rect{40, 50, 640, 350}));
    gameWindow->ConfineCursorToWindow(false);
    EXPECT_FALSE(ui::Pointer::GetClipRect(clip));
}

TEST_F(GameWindowTest, PicksNeedTheWindowAndPixelPicksItsActivation) {
    Service<GameWindowSceneService>::Install(mScenes);
    EXPECT_EQ(GameWindow::PickAgentAtPixel(1, 2, true), nullptr) << "no game window";
    GameWindow* const gameWindow = MakeActiveWindow();
    ASSERT_NE(gameWindow, nullptr);
    EXPECT_EQ(GameWindow::PickAgentAtPixel(1, 2, true), kAgentUnderPixel);
    EXPECT_EQ(GameWindow::PickAgentAtCursor(0, true), kAgentUnderPixel);
    EXPECT_EQ(GameWindow::PickAgentAtCursor(1, true), nullptr) << "no cursor 1";
    EXPECT_EQ(GameWindow::PickAgentAtLogicalPosition(0.5f, 0.5f, true), kAgentAtLogical);
    EXPECT_TRUE(GameWindow::IsAgentUnderCursor(kAgentUnderPixel, 0));
    EXPECT_FALSE(GameWindow::IsAgentUnderCursor(kAgentUnderPixel, 1));
    EXPECT_TRUE(GameWindow::IsAgentAtLogicalPosition(kAgentAtLogical, 0.1f, 0.1f));
    EXPECT_FALSE(GameWindow::IsAgentAtPixel(nullptr, 1, 2));
    // The cursor pick is a pixel pick at the cursor's position, hence {40, 30}. The pick made
    // before the window existed and the one for the missing cursor 1 never reached the scenes.
    EXPECT_EQ(mScenes.mPicked, (std::vector<WindowPixels>{{1, 2}, {40, 30}}));

    // From here on the window still exists but is inactive, which alone is enough to stop pixel
    // and cursor picks.
    gameWindow->GetHandle()->InjectActivation(false);
    Pump();
    EXPECT_EQ(GameWindow::PickAgentAtPixel(1, 2, true), nullptr) << "another application is active";
    EXPECT_EQ(GameWindow::PickAgentAtCursor(0, true), nullptr);
}

TEST_F(GameWindowTest, DestroyForgetsTheWindowAndQuitsWithCodeZero) {
    GameWindow* const gameWindow = GameWindow::Create();
    ASSERT_NE(gameWindow, nullptr);
    gameWindow->GetHandle()->InjectClose(); // queued for a window about to go
    GameWindow::Destroy();
    EXPECT_EQ(GameWindow::Get(), nullptr);
    EXPECT_EQ(ui::Window::GetLiveCount(), 0u);
    // The close message still in the queue must do no harm now that its window is gone; the one
    // outcome is the quit with code 0.
    EXPECT_EQ(Pump(), 0);
    EXPECT_EQ(ui::MessageQueue::GetCount(), 0u);

    GameWindow* const again = GameWindow::Create();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GameWindow::Get(), again);
}

TEST_F(GameWindowTest, ReleasingTheModesForgetsTheGameWindowButCreateReplacesIt) {
    GameWindow* const gameWindow = GameWindow::Create();
    ASSERT_NE(gameWindow, nullptr);
    // The static pointer is cleared but the object lives on, so gameWindow may still be asked for
    // its modes.
    gameWindow->ReleaseModes();
    EXPECT_EQ(GameWindow::Get(), nullptr);
    EXPECT_EQ(gameWindow->GetModes(), nullptr);
    // Create destroys the forgotten object along with its window, so gameWindow dangles from here
    // on and only Get may be used.
    ASSERT_NE(GameWindow::Create(), nullptr);
    EXPECT_EQ(ui::Window::GetLiveCount(), 1u) << "the forgotten window went with its object";
    ASSERT_NE(GameWindow::Get()->GetModes(), nullptr);
}

} // namespace
