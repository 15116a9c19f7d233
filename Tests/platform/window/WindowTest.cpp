// Headless windows: their state, what they post, destruction while messages
// are queued, and the pointer's Win32 rules.

#include "Platform/window/Window.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

using namespace ui;

// What a window procedure saw, in order.
struct Recorder {
    std::vector<Message> mSeen;
    // Static so that it fits the plain function pointer a window takes; the owner pointer brings
    // back the Recorder given at creation. The answer 1 lets a test tell a delivered message from
    // Dispatch's 0 for one that reached nobody.
    static intptr_t Procedure(void* owner, const Message& message) {
        static_cast<Recorder*>(owner)->mSeen.push_back(message);
        return 1;
    }
};

// Takes everything queued, oldest first, and leaves the queue empty, so a second call returns only
// what was posted in between.
std::vector<Message> TakeQueued() {
    std::vector<Message> taken;
    Message message;
    while (MessageQueue::Peek(message, true))
        taken.push_back(message);
    return taken;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        MessageQueue::Clear();
        Pointer::Reset();
    }
    void TearDown() override {
        // A test may have destroyed some of these already; Destroy answers false for such a window
        // and its procedure is not called again.
        for (Window* window : mWindows)
            Window::Destroy(window);
        MessageQueue::Clear();
        Pointer::Reset();
        // Checked last, when every window made through Make should be gone; a window created some
        // other way and left alive would show here.
        EXPECT_EQ(Window::GetLiveCount(), 0u);
    }
    // Outlives the windows, which hear Destroy in TearDown.
    Recorder& NewRecorder() { return mRecorders.emplace_back(); }
    // Creates the window as top-most with icon id 7, the values the first test reads back, and
    // notes it for TearDown.
    Window* Make(const Rect& rect, Recorder& recorder) {
        Window* const window = Window::Create(rect, true, 7, &Recorder::Procedure, &recorder);
        mWindows.push_back(window);
        return window;
    }

    // A deque, because adding at its end leaves references to earlier elements valid. The windows
    // hold the addresses of their recorders, and a growing vector would move them.
    std::deque<Recorder> mRecorders;
    std::vector<Window*> mWindows;
};

TEST_F(WindowTest, ANewWindowIsHiddenTopMostAndPostsCreate) {
    Recorder& recorder = NewRecorder();
    Window* const window = Make(Rect{30, 30, 1054, 606}, recorder);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->IsVisible());
    EXPECT_FALSE(window->IsActive());
    EXPECT_TRUE(window->IsTopMost());
    EXPECT_EQ(window->GetIconId(), 7);
    // The client rectangle starts at 0,0 and has the window's size: 1054 - 30 = 1024 and 606 - 30
    // = 576.
    EXPECT_EQ(window->GetClientRect(), (Rect{0, 0, 1024, 576}));
    const std::vector<Message> queued = TakeQueued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].mId, MessageId::Create);
    EXPECT_EQ(queued[0].mpWindow, window);
    // Creation only queues its message. The procedure first hears of it through Dispatch, which
    // passes back the procedure's 1.
    EXPECT_EQ(MessageQueue::Dispatch(queued[0]), 1);
    ASSERT_EQ(recorder.mSeen.size(), 1u);
    EXPECT_EQ(recorder.mSeen[0].mId, MessageId::Create);
}

TEST_F(WindowTest, MovingKeepsTheSizeAndResizingKeepsTheCorner) {
    Recorder& recorder = NewRecorder();
    Window* const window = Make(Rect{30, 30, 1054, 606}, recorder);
    // Drops the Create message so that only the move and the resize are left to count.
    MessageQueue::Clear();

    window->SetPosition(100, 50);
    // The size of 1024 by 576 is added to the new corner: 100 + 1024 = 1124 and 50 + 576 = 626.
    EXPECT_EQ(window->GetWindowRect(), (Rect{100, 50, 1124, 626}));
    // Moving the window also ends its top-most state, which it had from creation.
    EXPECT_FALSE(window->IsTopMost());
    window->SetClientSize(800, 450);
    // The corner stays and the new size is added: 100 + 800 = 900 and 50 + 450 = 500.
    EXPECT_EQ(window->GetWindowRect(), (Rect{100, 50, 900, 500}));
    // The client area begins at the window's corner with no allowance for a frame, so 10,20
    // becomes 100 + 10, 50 + 20.
    EXPECT_EQ(window->ClientToScreen(Point{10, 20}), (Point{110, 70}));
    EXPECT_EQ(window->ScreenToClient(Point{110, 70}), (Point{10, 20}));

    const std::vector<Message> queued = TakeQueued();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].mId, MessageId::Move);
    EXPECT_EQ(queued[1].mId, MessageId::Size);
    // A Size message packs width and height the way a point is packed, so the point readers unpack
    // them.
    EXPECT_EQ(GetParamX(queued[1].mLParam), 800);
    EXPECT_EQ(GetParamY(queued[1].mLParam), 450);
}

TEST_F(WindowTest, DestroyHandsDestroyOverAtOnceAndDropsTheWindowsQueuedMessages) {
    Recorder& first = NewRecorder();
    Recorder& second = NewRecorder();
    Window* const doomed = Make(Rect{0, 0, 100, 100}, first);
    Window* const other = Make(Rect{0, 0, 100, 100}, second);
    doomed->InjectClose();
    other->InjectClose();
    doomed->InjectPower(kPowerSuspend);
    // Two Create, two Close and one power message: three belong to the doomed window and two to
    // the other.
    ASSERT_EQ(MessageQueue::GetCount(), 5u);

    Message stale;
    // Copies the doomed window's Create without removing it, to have a message that still names
    // the window after it is gone.
    ASSERT_TRUE(MessageQueue::Peek(stale, false));
    ASSERT_EQ(stale.mpWindow, doomed);
    EXPECT_TRUE(Window::Destroy(doomed));
    EXPECT_FALSE(Window::Destroy(doomed));
    // Destroy calls the procedure directly. Create was never dispatched, so Destroy is the only
    // message seen, and the second, refused call added nothing.
    ASSERT_EQ(first.mSeen.size(), 1u);
    EXPECT_EQ(first.mSeen[0].mId, MessageId::Destroy);
    EXPECT_EQ(Window::GetLiveCount(), 1u);

    // A message taken before the window went reaches nobody.
    EXPECT_EQ(MessageQueue::Dispatch(stale), 0);
    EXPECT_EQ(first.mSeen.size(), 1u);
    const std::vector<Message> queued = TakeQueued();
    // Of the five queued messages the doomed window's three are gone; the other window's two must
    // survive.
    ASSERT_EQ(queued.size(), 2u);
    for (const Message& message : queued)
        EXPECT_EQ(message.mpWindow, other);
}

TEST_F(WindowTest, InjectedActivationPostsActivateAppThenActivateOnChangesOnly) {
    Recorder& recorder = NewRecorder();
    Window* const window = Make(Rect{0, 0, 100, 100}, recorder);
    window->Show(1);
    // Drops whatever creation and Show have queued, so that the first step counts only its own
    // messages.
    MessageQueue::Clear();
    struct Step {
        bool bActive;
        // The length is also the number of messages expected; an empty list means that the step
        // posts nothing.
        std::vector<uintptr_t> posted; // wParam of ActivateApp then Activate
    };
    // The steps build on each other: a repeated state is no change and posts nothing, while each
    // real change posts two messages.
    const Step steps[] = {
        {true, {1, 1}},
        {true, {}},
        {false, {0, 0}},
        {false, {}},
        {true, {1, 1}},
    };
    for (const Step& step : steps) {
        window->InjectActivation(step.bActive);
        EXPECT_EQ(window->IsActive(), step.bActive);
        const std::vector<Message> queued = TakeQueued();
        ASSERT_EQ(queued.size(), step.posted.size());
        if (queued.empty())
            continue;
        EXPECT_EQ(queued[0].mId, MessageId::ActivateApp);
        EXPECT_EQ(queued[1].mId, MessageId::Activate);
        EXPECT_EQ(queued[0].mWParam, step.posted[0]);
        EXPECT_EQ(queued[1].mWParam, step.posted[1]);
    }
    window->Show(0);
    EXPECT_FALSE(window->IsActive()) << "a hidden window is not the active one";
}

TEST_F(WindowTest, FocusActivatesOnlyAVisibleWindowAndDeactivatesThePrevious) {
    Recorder& firstRecorder = NewRecorder();
    Recorder& secondRecorder = NewRecorder();
    Window* const first = Make(Rect{0, 0, 10, 10}, firstRecorder);
    Window* const second = Make(Rect{0, 0, 10, 10}, secondRecorder);
    // The window is still hidden, so asking for the focus must leave it inactive.
    first->Focus();
    EXPECT_FALSE(first->IsActive());
    first->Show(1);
    second->Show(1);
    first->Focus();
    // Only one window is active at a time, so this takes activity away from the first one.
    second->Focus();
    EXPECT_FALSE(first->IsActive());
    EXPECT_TRUE(second->IsActive());
}

TEST(Pointer, DisplayCountFollowsWin32Counting) {
    // The pointer is static state and this test has no fixture, so it resets before and after
    // itself.
    Pointer::Reset();
    struct Step {
        bool bShow;
        int32_t count;
        bool bShown;
    };
    // Each hide lowers the count and each show raises it, and the cursor is visible from 0 upward.
    // After two hides the count is -2, so the first show, to -1, still leaves it hidden and the
    // second, to 0, brings it back.
    const Step steps[] = {
        {false, -1, false}, {false, -2, false}, {true, -1, false}, {true, 0, true},
        {true, 1, true},    {false, 0, true},   {false, -1, false},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(Pointer::ShowCursor(step.bShow), step.count);
        EXPECT_EQ(Pointer::GetDisplayCount(), step.count);
        EXPECT_EQ(Pointer::IsCursorShown(), step.bShown);
    }
    Pointer::Reset();
}

TEST(Pointer, AsyncKeyStateShowsHeldKeysAndPressesSinceTheLastQuery) {
    Pointer::Reset();
    constexpr int32_t kKey = 65;
    // The top bit of the answer says that the key is down now; the lowest bit says that it was
    // pressed since the last query. Combining them with | gives an int, hence the casts back to
    // int16_t in the table.
    constexpr int16_t kHeld = int16_t(0x8000);
    struct Step {
        std::vector<bool> injected; // presses and releases before the query
        int16_t answer;
    };
    // Key state carries over from row to row, and each query uses up the pressed bit. A held key
    // therefore answers both bits once and then only kHeld. A press and release between two
    // queries answers 1, although the key is up by then.
    const Step steps[] = {
        {{}, 0},
        {{true}, int16_t(kHeld | 1)},
        {{}, kHeld},
        {{false}, 0},
        {{true, false}, 1},
        {{}, 0},
        {{true, false, true}, int16_t(kHeld | 1)},
    };
    for (const Step& step : steps) {
        for (const bool bDown : step.injected)
            Pointer::InjectKey(kKey, bDown);
        EXPECT_EQ(Pointer::GetAsyncKeyState(kKey), step.answer);
    }
    EXPECT_EQ(Pointer::GetAsyncKeyState(kKey + 1), 0) << "keys are separate";
    // -1 and 256 lie just outside the key range 0 to 255 and must answer 0.
    EXPECT_EQ(Pointer::GetAsyncKeyState(-1), 0);
    EXPECT_EQ(Pointer::GetAsyncKeyState(256), 0);
    Pointer::Reset();
}

TEST_F(WindowTest, ClippingKeepsThePointerInsideTheRectangleUntilFreed) {
    const Rect clip{100, 100, 200, 150};
    // Starts outside the rectangle, so that ClipCursor itself has to move the pointer.
    Pointer::SetCursorPosition(Point{10, 10});
    Pointer::ClipCursor(&clip);
    EXPECT_EQ(Pointer::GetCursorPosition(), (Point{100, 100})) << "clipping moves the pointer inside";
    Pointer::SetCursorPosition(Point{500, 500});
    // Right and bottom are exclusive, so the furthest point inside a rectangle ending at 200,150
    // is 199,149.
    EXPECT_EQ(Pointer::GetCursorPosition(), (Point{199, 149}));
    Rect out;
    ASSERT_TRUE(Pointer::GetClipRect(out));
    EXPECT_EQ(out, clip);
    Pointer::ClipCursor(nullptr);
    // Without a clip there is no rectangle to report, and the call answers false.
    EXPECT_FALSE(Pointer::GetClipRect(out));
    Pointer::SetCursorPosition(Point{500, 500});
    EXPECT_EQ(Pointer::GetCursorPosition(), (Point{500, 500}));
}

TEST_F(WindowTest, MovesGoToTheWindowUnderThePointerOrTheCapturingOne) {
    Recorder& underRecorder = NewRecorder();
    Recorder& captureRecorder = NewRecorder();
    Window* const under = Make(Rect{100, 100, 300, 300}, underRecorder);
    Window* const capturer = Make(Rect{400, 0, 500, 100}, captureRecorder);
    under->Show(1);
    capturer->Show(1);
    MessageQueue::Clear();

    Pointer::InjectMove(Point{150, 120});
    Pointer::InjectMove(Point{350, 350}); // over no window
    Pointer::SetCapture(capturer);
    EXPECT_EQ(Pointer::GetCapture(), capturer);
    // The same point as the first move, still over the other window: capture decides who hears it,
    // not position.
    Pointer::InjectMove(Point{150, 120});
    std::vector<Message> queued = TakeQueued();
    // Three moves but two messages, because the one over no window posts nothing.
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].mpWindow, under);
    EXPECT_EQ(GetParamX(queued[0].mLParam), 50);
    EXPECT_EQ(GetParamY(queued[0].mLParam), 20);
    EXPECT_EQ(queued[1].mpWindow, capturer);
    // The capturing window starts at x 400, so 150 - 400 = -250. Negative coordinates are normal
    // under capture and must keep their sign.
    EXPECT_EQ(GetParamX(queued[1].mLParam), -250) << "client coordinates of the capturing window";

    Window::Destroy(capturer);
    // The pointer must not go on sending moves to a window that no longer exists.
    EXPECT_EQ(Pointer::GetCapture(), nullptr) << "capture ends with its window";
}

TEST_F(WindowTest, ATrackedWindowHearsOnceThatThePointerLeftIt) {
    Recorder& recorder = NewRecorder();
    Window* const window = Make(Rect{0, 0, 100, 100}, recorder);
    window->Show(1);
    // Brings the pointer over the window before leaving is tracked, so that there is something to
    // leave.
    Pointer::InjectMove(Point{50, 50});
    Pointer::TrackMouseLeave(window);
    MessageQueue::Clear();

    Pointer::InjectMove(Point{60, 60});
    // This move crosses the right edge at 100 and posts the leave message. The request is used up
    // by it, so the next move outside posts nothing.
    Pointer::InjectMove(Point{150, 60});
    Pointer::InjectMove(Point{160, 60});
    const std::vector<Message> queued = TakeQueued();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].mId, MessageId::MouseMove);
    EXPECT_EQ(queued[1].mId, MessageId::MouseLeave);
    EXPECT_EQ(queued[1].mpWindow, window);
}

} // namespace

namespace {

// The style record as the device's style switch uses it: read, change bits,
// write. Each row is one write and what the record then holds.
TEST_F(WindowTest, StyleRecordCountsEveryWriteAndFollowsTopMost) {
    Recorder& recorder = NewRecorder();
    Window* const window = Make(Rect{0, 0, 640, 360}, recorder);
    // A new window starts with the windowed styles; the top-most bit in the extended style comes
    // from the flag Make passes.
    EXPECT_EQ(window->GetWindowLong(GWL_STYLE), WS_BORDER | WS_CAPTION | WS_MINIMIZEBOX);
    EXPECT_EQ(window->GetWindowLong(GWL_EXSTYLE), WS_EX_APPWINDOW | WS_EX_WINDOWEDGE | WS_EX_TOPMOST);
    struct Row {
        const char* name;
        WindowLong which;
        uint32_t value;
        uint32_t previous;
        // Running totals since the window was made, not writes per row.
        uint32_t styleWrites, exStyleWrites;
        bool bTopMost;
    };
    const uint32_t windowed = WS_BORDER | WS_CAPTION | WS_MINIMIZEBOX;
    // The order matters: each previous value is what the row before left in that record. Writing
    // an unchanged value still counts.
    const Row rows[] = {
        {"full-screen style", GWL_STYLE, WS_POPUP, windowed, 1, 0, true},
        {"the same again, still counted", GWL_STYLE, WS_POPUP, WS_POPUP, 2, 0, true},
        {"full-screen extended style", GWL_EXSTYLE, WS_EX_TOPMOST, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE | WS_EX_TOPMOST,
         2, 1, true},
        {"windowed extended style", GWL_EXSTYLE, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, WS_EX_TOPMOST, 2, 2, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(window->SetWindowLong(row.which, row.value), row.previous) << row.name;
        EXPECT_EQ(window->GetWindowLong(row.which), row.value) << row.name;
        // Both counters are read after each write, so a write to one style that also counted for
        // the other would show.
        EXPECT_EQ(window->GetStyleWriteCount(GWL_STYLE), row.styleWrites) << row.name;
        EXPECT_EQ(window->GetStyleWriteCount(GWL_EXSTYLE), row.exStyleWrites) << row.name;
        // Writing the normal style leaves top-most alone; writing the extended style sets it from
        // the WS_EX_TOPMOST bit.
        EXPECT_EQ(window->IsTopMost(), row.bTopMost) << row.name;
    }
    // The third extended write. It holds the top-most bit alone, so losing that bit in the move
    // must leave 0.
    window->SetWindowLong(GWL_EXSTYLE, WS_EX_TOPMOST);
    window->SetPosition(10, 10);
    EXPECT_EQ(window->GetWindowLong(GWL_EXSTYLE), 0u) << "moving drops top-most from the record";
    EXPECT_EQ(window->GetStyleWriteCount(GWL_EXSTYLE), 3u) << "the move is not a write";
}

TEST_F(WindowTest, ForegroundRequestsActivateVisibleWindows) {
    Recorder& recorder = NewRecorder();
    Window* const window = Make(Rect{0, 0, 64, 64}, recorder);
    window->SetForeground();
    // A request is counted even when it has no effect, as here on a hidden window.
    EXPECT_EQ(window->GetForegroundRequestCount(), 1u);
    EXPECT_FALSE(window->IsActive()) << "a hidden window cannot come forward";
    window->Show(1);
    window->SetForeground();
    EXPECT_EQ(window->GetForegroundRequestCount(), 2u);
    EXPECT_TRUE(window->IsActive());
}

// What the user does to the window, as the messages the window then hears.
struct InjectionCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; they act only
    // on the window passed in.
    void (*inject)(Window& window);
    std::vector<Message> expected; // window pointers filled in by the test
    Rect rectAfter;
};

class WindowInjections : public WindowTest, public ::testing::WithParamInterface<InjectionCase> {};

TEST_P(WindowInjections, PostTheSystemsMessages) {
    const InjectionCase& c = GetParam();
    Recorder& recorder = NewRecorder();
    Window* const window = Make(Rect{30, 30, 1054, 606}, recorder);
    // Discards the Create message so that index 0 is the first injected one.
    TakeQueued();
    c.inject(*window);
    const std::vector<Message> queued = TakeQueued();
    // ASSERT, because the loop uses the same index in both lists.
    ASSERT_EQ(queued.size(), c.expected.size());
    for (size_t i = 0; i < queued.size(); ++i) {
        // Adds the message's index to a failure, since the checks below look alike for each
        // message.
        SCOPED_TRACE(i);
        EXPECT_EQ(queued[i].mpWindow, window);
        EXPECT_EQ(queued[i].mId, c.expected[i].mId);
        EXPECT_EQ(queued[i].mWParam, c.expected[i].mWParam);
        EXPECT_EQ(queued[i].mLParam, c.expected[i].mLParam);
    }
    EXPECT_EQ(window->GetWindowRect(), c.rectAfter);
}

// Must match the rectangle the test creates its window with; rows that do not move or resize the
// window expect it unchanged.
constexpr Rect kStartRect{30, 30, 1054, 606};

// The wheel row expects the signed delta in the high word: -120 is 0xFF88 in 16 bits, giving
// 0xFF880000. A key release ignores the repeat flag it is given. A user move to 100,200 keeps 1024
// by 576 and so ends at 1124,776; a resize to 640 by 360 keeps the corner 30,30 and ends at
// 670,390. Both finish with ExitSizeMove, after the message that carries the new position or size.
INSTANTIATE_TEST_SUITE_P(
    Window, WindowInjections,
    ::testing::Values(
        InjectionCase{"KeyDown", [](Window& w) { w.InjectKey(65, true); }, {{nullptr, MessageId::KeyDown, 65, 0}},
                      kStartRect},
        InjectionCase{"RepeatedKeyDownCarriesBit30",
                      [](Window& w) { w.InjectKey(65, true, true); },
                      {{nullptr, MessageId::KeyDown, 65, kKeyRepeatBit}},
                      kStartRect},
        InjectionCase{"KeyUpNeverRepeats",
                      [](Window& w) { w.InjectKey(65, false, true); },
                      {{nullptr, MessageId::KeyUp, 65, 0}},
                      kStartRect},
        InjectionCase{"AltEnter",
                      [](Window& w) { w.InjectAltKey(13); },
                      {{nullptr, MessageId::SystemKeyDown, 13, kAltContextBit},
                       {nullptr, MessageId::SystemKeyUp, 13, kAltContextBit}},
                      kStartRect},
        InjectionCase{"AltF4",
                      [](Window& w) { w.InjectAltKey(115); },
                      {{nullptr, MessageId::SystemKeyDown, 115, kAltContextBit},
                       {nullptr, MessageId::SystemKeyUp, 115, kAltContextBit}},
                      kStartRect},
        InjectionCase{"WheelTowardTheUserInTheHighWord",
                      [](Window& w) { w.InjectMouse(MessageId::MouseWheel, Point{5, 6}, MakeWheelParam(-120)); },
                      {{nullptr, MessageId::MouseWheel, 0xFF880000u, MakePointParam(5, 6)}},
                      kStartRect},
        InjectionCase{"DoubleClick",
                      [](Window& w) { w.InjectMouse(MessageId::LeftButtonDoubleClick, Point{7, 8}); },
                      {{nullptr, MessageId::LeftButtonDoubleClick, 0, MakePointParam(7, 8)}},
                      kStartRect},
        InjectionCase{"UserMoveKeepsTheSize",
                      [](Window& w) { w.InjectUserMove(100, 200); },
                      {{nullptr, MessageId::Move, 0, MakePointParam(100, 200)},
                       {nullptr, MessageId::ExitSizeMove, 0, 0}},
                      Rect{100, 200, 1124, 776}},
        InjectionCase{"UserResizeKeepsTheCorner",
                      [](Window& w) { w.InjectUserResize(640, 360); },
                      {{nullptr, MessageId::Size, 0, MakePointParam(640, 360)},
                       {nullptr, MessageId::ExitSizeMove, 0, 0}},
                      Rect{30, 30, 670, 390}},
        InjectionCase{"RawInputCarriesItsHandle",
                      [](Window& w) { w.InjectRawInput(0x5150); },
                      {{nullptr, MessageId::RawInput, 0, 0x5150}},
                      kStartRect}),
    [](const ::testing::TestParamInfo<InjectionCase>& info) { return info.param.name; });

TEST(Pointer, ShapeIsTheArrowUntilRemoved) {
    Pointer::Reset();
    EXPECT_TRUE(Pointer::HasCursorShape());
    Pointer::SetCursorShape(false);
    EXPECT_FALSE(Pointer::HasCursorShape());
    // Reset must bring the shape back, or a test that removed it would change what later tests
    // see.
    Pointer::Reset();
    EXPECT_TRUE(Pointer::HasCursorShape());
}

} // namespace
