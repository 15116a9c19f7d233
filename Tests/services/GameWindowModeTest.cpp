// The game window's modes: the play mode turns the window's messages into
// the game's raw input events, the system-message mode blocks them, and the
// holder switches between them.

#include "GameEngine/services/GameWindow.h"
#include "GameEngine/services/GameWindowMode.h"

#include "Platform/window/Window.h"

#include <gtest/gtest.h>

#include <vector>

namespace GameWindowModeTest {

// One call of QueueRawEvent, kept field by field so that a test can compare the whole queue in
// order. Equality is exact for the positions too.
struct Event {
    int32_t code;
    int32_t event;
    float x;
    float y;
    Agent* agent;
    int32_t controller;
    bool operator==(const Event&) const = default;
};

// GoogleTest finds this through the namespace of Event and uses it in failure messages. It prints
// whether there is an agent instead of an address that differs between runs.
void PrintTo(const Event& e, std::ostream* out) {
    *out << "{" << e.code << ", " << e.event << ", " << e.x << ", " << e.y << ", " << (e.agent ? "agent" : "none")
         << ", " << e.controller << "}";
}

// The input queue as the game would get it. Keys become their code + 1000,
// so the test sees that the play mode asks for the key's code.
struct RecordingInput final : GameInputService {
    // Keeps each call, even one that repeats the current value, so that a test can see which
    // mode's entry or exit made it.
    void SetInputEnabled(bool bEnabled) override { mEnabled.push_back(bEnabled); }
    // Key 65 arrives in the events as 1065; a plain 65 there would mean the key had been queued
    // without asking for its code.
    int32_t VirtualKeyToInputCode(int32_t virtualKey) override { return virtualKey + 1000; }
    void QueueRawEvent(int32_t code, int32_t event, float x, float y, Agent* agent, int32_t controller) override {
        mEvents.push_back({code, event, x, y, agent, controller});
    }
    void OnRawInput(intptr_t handle) override { mRawInputs.push_back(handle); }
    int32_t GetRawMouseCount() override { return int32_t(mRawMice.size()); }
    // The index isn't checked here, so callers must stay below GetRawMouseCount.
    int32_t GetRawMouseCursorIndex(int32_t mouse) override { return mRawMice[size_t(mouse)].cursor; }
    void GetRawMousePosition(int32_t mouse, float& x, float& y) override {
        x = mRawMice[size_t(mouse)].x;
        y = mRawMice[size_t(mouse)].y;
    }
    void SetRawMousePosition(int32_t mouse, float x, float y) override {
        mRawMice[size_t(mouse)].x = x;
        mRawMice[size_t(mouse)].y = y;
    }
    bool AreSticksEnabled() override { return mbSticksEnabled; }
    void GetGamepadCursor(float& x, float& y) override {
        x = mGamepadX;
        y = mGamepadY;
    }
    void SetGamepadCursor(float x, float y) override {
        mGamepadX = x;
        mGamepadY = y;
    }

    // A mouse's place in the vector is not the cursor it drives: the mouse at index 1 may carry
    // cursor 3. The tests use such a pair to tell the two numbers apart.
    struct RawMouse {
        int32_t cursor;
        float x;
        float y;
    };
    std::vector<RawMouse> mRawMice;
    bool mbSticksEnabled = true;
    float mGamepadX = 640.0f;
    float mGamepadY = 480.0f;
    std::vector<bool> mEnabled;
    std::vector<Event> mEvents;
    std::vector<intptr_t> mRawInputs;
};

// Gives the agent an address of its own. The test compares the pointer and never reads through it,
// so one byte is enough.
char sAgentByte;
Agent* const kAgent = reinterpret_cast<Agent*>(&sAgentByte);

// An agent under every pixel; cursor 0 at (200, 100).
struct Scenes final : GameWindowSceneService {
    Agent* PickAgentAtPixel(int32_t, int32_t, bool bGameOnly, const Scene*) override {
        // Answers with the agent only when asked for game agents, so kAgent in an event also
        // proves that the play mode passed that flag.
        return bGameOnly ? kAgent : nullptr;
    }
    Agent* PickAgentAtLogical(float, float, bool, const Scene*) override { return nullptr; }
    bool IsAgentAtPixel(const Agent&, int32_t, int32_t) override { return false; }
    bool IsAgentAtLogical(const Agent&, float, float) override { return false; }
    bool GetCursorWindowPosition(int32_t cursor, WindowPixels& out) override {
        // Differs from the point the mouse messages carry, (256, 144), so an event shows by its
        // position which of the two was used. The position is written for any cursor, but only
        // cursor 0 reports success.
        out = {200, 100};
        return cursor == 0;
    }
    bool IsMultipleCursorsEnabled() override { return mbMultiple; }
    void DrawCursors(RenderView& view) override { mDrawnInto.push_back(&view); }

    bool mbMultiple = false;
    // Holds addresses only; nothing is read from the views.
    std::vector<const RenderView*> mDrawnInto;
};

void PumpMessages() {
    ui::Message message;
    // Passing true takes the message off the queue, without which the loop would never end.
    // Messages posted while dispatching are handled in the same run.
    while (ui::MessageQueue::Peek(message, true))
        ui::MessageQueue::Dispatch(message);
}

class GameWindowModes : public ::testing::Test {
protected:
    RecordingInput mInput;
    Scenes mScenes;
    GameWindow* mpWindow = nullptr;

    void SetUp() override {
        // The queue and the pointer are shared by the whole process, so they are emptied here and
        // again in TearDown.
        ui::MessageQueue::Clear();
        ui::Pointer::Reset();
        // The services must be installed before the window is created, because creation enters the
        // play mode and that already calls the input service.
        Service<GameInputService>::Install(mInput);
        Service<GameWindowSceneService>::Install(mScenes);
        mpWindow = GameWindow::Create();
        ASSERT_NE(mpWindow, nullptr);
        // 1024 x 576 at (30, 30), active, the system pointer at (256, 144) in it.
        mpWindow->Show(1);
        mpWindow->GetHandle()->InjectActivation(true);
        // Screen coordinates: the window's corner at (30, 30) plus the point wanted inside it.
        ui::Pointer::SetCursorPosition(ui::Point{30 + 256, 30 + 144});
        // Works off the messages of showing, activating and moving, so that a test starts with an
        // empty queue.
        PumpMessages();
    }
    void TearDown() override {
        // Goes before the services are removed, since the window's modes call them.
        GameWindow::Destroy();
        Service<GameInputService>::Remove(mInput);
        Service<GameWindowSceneService>::Remove(mScenes);
        ui::MessageQueue::Clear();
        ui::Pointer::Reset();
    }
    ui::Window& Window() { return *mpWindow->GetHandle(); }
};

TEST_F(GameWindowModes, ThePlayModeIsEnteredAtCreationAndEnablesInput) {
    // Compares the whole list, so input was enabled once and never disabled during creation.
    EXPECT_EQ(mInput.mEnabled, std::vector<bool>{true});
    EXPECT_EQ(mpWindow->GetModes()->GetMode(), GameWindow_GameMode::kPlayMode);
    EXPECT_EQ(mpWindow->GetShowSystemCursor(), 0);
}

// One thing the player does, and the events the game gets.
struct PlayCase {
    const char* name;
    // A plain function pointer, so the actions below can't capture anything and get the window as
    // their argument.
    void (*act)(ui::Window& window);
    // In the order they are queued. An empty list means that the game must hear nothing.
    std::vector<Event> events;
    bool bCaptured; // the window holds the mouse afterwards
    uint8_t showSystemCursor;
};

class PlayModeCases : public GameWindowModes, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(PlayModeCases, QueueTheirEvents) {
    const PlayCase& c = GetParam();
    // Drops what SetUp caused, such as events from placing the pointer.
    mInput.mEvents.clear();
    c.act(Window());
    // Injecting only queues the messages; the mode sees them here.
    PumpMessages();
    EXPECT_EQ(mInput.mEvents, c.events);
    EXPECT_EQ(ui::Pointer::GetCapture() == &Window(), c.bCaptured);
    EXPECT_EQ(mpWindow->GetShowSystemCursor(), c.showSystemCursor);
}

using ui::MessageId;
using ui::Point;
// The pointer at (256, 144) of a 1024 x 576 render window.
constexpr float kPointerX = 0.25f;
// 144 / 576, as 256 / 1024 gives the other one. Both are exact in binary, so the events can be
// compared without a tolerance.
constexpr float kPointerY = 0.25f;

// Positions are fractions of the window's size. A left press is reported at cursor 0, (200, 100),
// while releases, double clicks, the other buttons and the wheel use the message's own point. The
// second number of a button event is 0 for a press and 1 for a release. Moves, leaving and keys
// carry no agent.
INSTANTIATE_TEST_SUITE_P(
    GameWindow, PlayModeCases,
    ::testing::Values(
        PlayCase{"KeyDown", [](ui::Window& w) { w.InjectKey(65, true); }, {{1065, 0, 0, 0, nullptr, -1}}, false, 0},
        PlayCase{"RepeatedKeyDownQueuesNothing", [](ui::Window& w) { w.InjectKey(65, true, true); }, {}, false, 0},
        PlayCase{"KeyUp", [](ui::Window& w) { w.InjectKey(65, false); }, {{1065, 1, 0, 0, nullptr, -1}}, false, 0},
        PlayCase{"LeftButtonDownAtTheFirstCursorCaptures",
                 [](ui::Window& w) { w.InjectMouse(MessageId::LeftButtonDown, Point{256, 144}); },
                 {{0x1080, 0, 200.0f / 1024.0f, 100.0f / 576.0f, kAgent, -1}}, true, 0},
        PlayCase{"LeftClickReleasesTheCapture",
                 [](ui::Window& w) {
                     // The press takes the mouse capture and the release below gives it back, so
                     // the case ends without one.
                     w.InjectMouse(MessageId::LeftButtonDown, Point{256, 144});
                     w.InjectMouse(MessageId::LeftButtonUp, Point{256, 144});
                 },
                 {{0x1080, 0, 200.0f / 1024.0f, 100.0f / 576.0f, kAgent, -1},
                  {0x1080, 1, kPointerX, kPointerY, kAgent, -1}},
                 false, 0},
        PlayCase{"DoubleClickCaptures",
                 [](ui::Window& w) { w.InjectMouse(MessageId::LeftButtonDoubleClick, Point{256, 144}); },
                 {{772, 1, kPointerX, kPointerY, kAgent, -1}}, true, 0},
        PlayCase{"RightButton",
                 [](ui::Window& w) {
                     // Unlike the left button, this one takes no capture, and its press is
                     // reported at the message's point.
                     w.InjectMouse(MessageId::RightButtonDown, Point{256, 144});
                     w.InjectMouse(MessageId::RightButtonUp, Point{256, 144});
                 },
                 {{0x1081, 0, kPointerX, kPointerY, kAgent, -1}, {0x1081, 1, kPointerX, kPointerY, kAgent, -1}}, false,
                 0},
        PlayCase{"MiddleButton",
                 [](ui::Window& w) {
                     w.InjectMouse(MessageId::MiddleButtonDown, Point{256, 144});
                     w.InjectMouse(MessageId::MiddleButtonUp, Point{256, 144});
                 },
                 {{770, 0, kPointerX, kPointerY, kAgent, -1}, {770, 1, kPointerX, kPointerY, kAgent, -1}}, false, 0},
        PlayCase{"WheelAwayFromTheUserIsUp",
                 [](ui::Window& w) { w.InjectMouse(MessageId::MouseWheel, Point{256, 144}, ui::MakeWheelParam(120)); },
                 {{801, 1, kPointerX, kPointerY, kAgent, -1}}, false, 0},
        PlayCase{"WheelTowardTheUserIsDown",
                 [](ui::Window& w) { w.InjectMouse(MessageId::MouseWheel, Point{256, 144}, ui::MakeWheelParam(-120)); },
                 {{802, 1, kPointerX, kPointerY, kAgent, -1}}, false, 0},
        PlayCase{"MoveWhileActive", [](ui::Window& w) { w.InjectMouse(MessageId::MouseMove, Point{512, 288}); },
                 {{784, 0, 0.5f, 0.5f, nullptr, -1}}, false, 0},
        PlayCase{"MoveWhileAnotherApplicationIsActive",
                 [](ui::Window& w) {
                     // The window has been active since SetUp, so it must be deactivated first for
                     // the move to be ignored.
                     w.InjectActivation(false);
                     w.InjectMouse(MessageId::MouseMove, Point{512, 288});
                 },
                 {}, false, 0},
        PlayCase{"LeaveShowsTheSystemPointer",
                 [](ui::Window& w) { w.InjectMouse(MessageId::MouseLeave, Point{}); },
                 {{784, 1, 0, 0, nullptr, -1}}, false, 1},
        PlayCase{"MovingOutOfTheWindowLeavesIt",
                 [](ui::Window&) {
                     // In screen coordinates: less the window's corner at (30, 30) this is (70,
                     // 70), hence 70 / 1024 and 70 / 576 in the event.
                     ui::Pointer::InjectMove(Point{100, 100});
                     PumpMessages(); // the window asks to hear of the leave
                     // The window ends at 30 + 1024 = 1054, so this lies outside it. The leave is
                     // reported only if the request made after the first move has been worked off
                     // before.
                     ui::Pointer::InjectMove(Point{2000, 100});
                 },
                 {{784, 0, 70.0f / 1024.0f, 70.0f / 576.0f, nullptr, -1}, {784, 1, 0, 0, nullptr, -1}}, false, 1},
        PlayCase{"ActivationHidesTheSystemPointer",
                 [](ui::Window& w) {
                     // Leaving turns the system pointer on, so that the final 0 is the work of the
                     // activation. The window is deactivated in between to make the activation a
                     // real change.
                     w.InjectMouse(MessageId::MouseLeave, Point{});
                     w.InjectActivation(false);
                     w.InjectActivation(true);
                 },
                 {{784, 1, 0, 0, nullptr, -1}}, false, 0}),
    [](const ::testing::TestParamInfo<PlayCase>& info) { return info.param.name; });

TEST_F(GameWindowModes, WithSeveralCursorsRawInputReportsTheMiceAndKeysStillCount) {
    mScenes.mbMultiple = true;
    mInput.mEvents.clear();
    // With several cursors on, ordinary mouse messages queue nothing and take no capture; the mice
    // are heard through raw input instead.
    Window().InjectMouse(MessageId::LeftButtonDown, Point{256, 144});
    Window().InjectMouse(MessageId::MouseMove, Point{256, 144});
    Window().InjectRawInput(0x77);
    Window().InjectKey(65, true);
    PumpMessages();
    EXPECT_EQ(mInput.mEvents, (std::vector<Event>{{1065, 0, 0, 0, nullptr, -1}}));
    EXPECT_EQ(mInput.mRawInputs, std::vector<intptr_t>{0x77});
    EXPECT_EQ(ui::Pointer::GetCapture(), nullptr);

    mScenes.mbMultiple = false;
    // The list still holds just the first handle afterwards, so raw input passes only while
    // several cursors are on.
    Window().InjectRawInput(0x78);
    PumpMessages();
    EXPECT_EQ(mInput.mRawInputs, std::vector<intptr_t>{0x77}) << "one system mouse: raw input is ignored";
}

// Which mice drive which cursors: the system pointer, the controller's
// cursor while its sticks are off, raw mice while several cursors are on.
TEST_F(GameWindowModes, MiceAreTheSystemPointerTheControllersCursorOrRawMice) {
    const GameWindow& window = *mpWindow;
    using Point = GameWindow::MousePoint;
    EXPECT_EQ(window.GetMouseCount(), 1);
    EXPECT_EQ(window.GetMouseCursorIndex(0), 0);
    // A single mouse drives cursor 0, and an index past the last mouse gives -1.
    EXPECT_EQ(window.GetMouseCursorIndex(1), -1);
    EXPECT_EQ(window.GetMousePosition(0), (Point{256, 144}));
    // The position is relative to the window, so (10, 20) puts the system pointer at (40, 50) on
    // the screen.
    mpWindow->SetMousePosition(0, 10, 20);
    EXPECT_EQ(ui::Pointer::GetCursorPosition(), (ui::Point{40, 50}));
    EXPECT_EQ(mInput.mGamepadX, 10.0f) << "the controller's cursor follows mouse 0";

    mInput.mbSticksEnabled = false;
    // With the sticks off, mouse 0 is read from the controller's cursor instead of the system
    // pointer. Fractions are cut off: 640.7 becomes 640.
    mInput.mGamepadX = 640.7f;
    mInput.mGamepadY = 480.2f;
    EXPECT_EQ(window.GetMousePosition(0), (Point{640, 480}));

    mInput.mbSticksEnabled = true;
    mScenes.mbMultiple = true;
    // The second mouse has index 1 but drives cursor 3, so a mix-up of mouse and cursor numbers
    // would show in the checks below.
    mInput.mRawMice = {{0, 100.9f, 50.0f}, {3, 7.5f, 8.5f}};
    EXPECT_EQ(window.GetMouseCount(), 2);
    EXPECT_EQ(window.GetMouseCursorIndex(1), 3);
    EXPECT_EQ(window.GetMousePosition(1), (Point{7, 8}));
    EXPECT_EQ(window.FindMouseIndex(3), 1);
    EXPECT_EQ(window.FindMouseIndex(7), -1);
    // The first argument is a cursor, not a mouse index: cursor 3 leads to the mouse at index 1.
    mpWindow->SetMousePosition(3, 5, 6);
    EXPECT_EQ(mInput.mRawMice[1].x, 5.0f);
    EXPECT_EQ(mInput.mRawMice[1].y, 6.0f);
    mpWindow->SetMousePosition(7, 1, 1);
    // Still where the first SetMousePosition left it; a cursor without a mouse doesn't fall back
    // to the system pointer.
    EXPECT_EQ(ui::Pointer::GetCursorPosition(), (ui::Point{40, 50})) << "no mouse drives cursor 7";
    mScenes.mbMultiple = false;
}

TEST_F(GameWindowModes, TheSystemMessageModeBlocksInputUntilItIsLeft) {
    GameWindow_GameMode& modes = *mpWindow->GetModes();
    // Forgets the call made when the play mode was entered at creation.
    mInput.mEnabled.clear();
    // The play mode's exit, then the system-message mode's entry.
    modes.SetMode(GameWindow_GameMode::kSystemMessageMode);
    EXPECT_EQ(mInput.mEnabled, (std::vector<bool>{false, false}));
    EXPECT_EQ(mpWindow->GetShowSystemCursor(), 1) << "the player needs the system pointer";
    modes.SetMode(GameWindow_GameMode::kSystemMessageMode);
    EXPECT_EQ(mInput.mEnabled, (std::vector<bool>{false, false})) << "the same mode again changes nothing";

    // Key releases are swallowed, everything else goes to the default
    // processing; none of it reaches the game.
    mInput.mEvents.clear();
    const struct {
        MessageId id;
        intptr_t result;
    } messages[] = {{MessageId::KeyUp, 1}, {MessageId::KeyDown, 0}, {MessageId::LeftButtonDown, 0},
                    {MessageId::MouseMove, 0}};
    for (const auto& m : messages) {
        // Dispatched directly instead of being queued, because the value the window returns is
        // part of the check. 65 is the key of the key messages and has no part in the mouse ones.
        const ui::Message message{&Window(), m.id, 65, 0};
        EXPECT_EQ(ui::MessageQueue::Dispatch(message), m.result) << int(m.id);
    }
    EXPECT_TRUE(mInput.mEvents.empty());

    modes.SetMode(GameWindow_GameMode::kPlayMode);
    // Two more entries: the system-message mode enables input on its exit and the play mode again
    // on its entry.
    EXPECT_EQ(mInput.mEnabled, (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(mpWindow->GetShowSystemCursor(), 0);
    Window().InjectKey(65, true);
    PumpMessages();
    EXPECT_EQ(mInput.mEvents, (std::vector<Event>{{1065, 0, 0, 0, nullptr, -1}}));

    // A number without a mode is ignored as a whole: the current mode isn't even left.
    modes.SetMode(7);
    EXPECT_EQ(modes.GetMode(), GameWindow_GameMode::kPlayMode) << "no such mode";
    modes.SetMode(GameWindow_GameMode::kNoMode);
    // A single entry is added, from the play mode's exit, as the empty slot has no entry step of
    // its own.
    EXPECT_EQ(mInput.mEnabled, (std::vector<bool>{false, false, true, true, false}));
    const ui::Message keyUp{&Window(), MessageId::KeyUp, 65, 0};
    // The system-message mode answered the same key release with 1.
    EXPECT_EQ(ui::MessageQueue::Dispatch(keyUp), 0) << "the empty slot handles nothing";
}

// Each frame the current mode draws into the window's view: the play mode
// the game's pointers, every other mode nothing.
TEST_F(GameWindowModes, OnlyThePlayModeDrawsTheGamesPointers) {
    // The view is only passed on, never read.
    alignas(16) static char viewBytes[16];
    // Serves only as an address that can be recognised in the list of views drawn into.
    RenderView& view = *reinterpret_cast<RenderView*>(viewBytes);
    const std::vector<const RenderView*> drawn{&view};
    const std::vector<const RenderView*> none;
    const struct {
        const char* name;
        int32_t mode;
        // Refers to one of the two vectors above, which outlive the table.
        const std::vector<const RenderView*>& drawnInto;
    } cases[] = {
        {"play", GameWindow_GameMode::kPlayMode, drawn},
        {"system message", GameWindow_GameMode::kSystemMessageMode, none},
        {"empty slot", GameWindow_GameMode::kNoMode, none},
        {"play again", GameWindow_GameMode::kPlayMode, drawn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the previous case's drawing, so that an entry can only come from the mode set
        // below.
        mScenes.mDrawnInto.clear();
        mpWindow->GetModes()->SetMode(c.mode);
        mpWindow->DrawMode(view);
        EXPECT_EQ(mScenes.mDrawnInto, c.drawnInto);
    }

    // The window itself stays, so DrawMode can still be called and has to cope with having no
    // modes.
    mpWindow->ReleaseModes();
    mScenes.mDrawnInto.clear();
    mpWindow->DrawMode(view);
    EXPECT_TRUE(mScenes.mDrawnInto.empty()) << "no modes, nothing drawn";
}

TEST_F(GameWindowModes, AfterTheWindowIsGoneMessagesReachNoMode) {
    // Releases the modes but leaves the window's handle in place, so a message can still be sent
    // to it. It must be answered with 0 and leave no event.
    mpWindow->ReleaseModes();
    mInput.mEvents.clear();
    const ui::Message keyDown{&Window(), MessageId::KeyDown, 65, 0};
    EXPECT_EQ(ui::MessageQueue::Dispatch(keyDown), 0);
    EXPECT_TRUE(mInput.mEvents.empty());
}

} // namespace GameWindowModeTest
