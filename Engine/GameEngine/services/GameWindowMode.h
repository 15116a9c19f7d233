#pragma once

// The game window's input modes. The window hands every message it does not
// handle itself to its current mode, which decides whether the game gets
// input at all and turns messages into the game's raw input events. The
// window owns one GameWindow_GameMode, which holds the modes and forwards to
// the current one: the play mode from the window's creation on, and the
// system-message mode, which blocks game input while a system message has
// the player's attention. Main thread only.

#include <cstdint>

class GameWindow;
struct RenderView;

namespace ui {
struct Message;
}

class GameWindowMode {
public:
    virtual ~GameWindowMode() = default;
    // The mode becomes current, or stops being current.
    virtual void Enter() {}
    virtual void Exit() {}
    // Once per frame while the renderer builds it, into the window's view.
    virtual void Draw(RenderView& /*view*/) {}
    // True when the mode handled the message, with the window's answer in
    // `result`; false leaves it to the default processing.
    virtual bool HandleMessage(GameWindow& window, const ui::Message& message, intptr_t& result);
};

// The play mode: game input on while current; keys, buttons, the wheel and
// the pointer become raw input events.
class GameWindow_PlayMode final : public GameWindowMode {
public:
    void Enter() override;
    void Exit() override;
    // The game's pointers.
    void Draw(RenderView& view) override;
    bool HandleMessage(GameWindow& window, const ui::Message& message, intptr_t& result) override;
};

// The system-message mode: game input off while current and no game
// pointers drawn; key releases are swallowed, everything else goes to the
// default processing.
class GameWindow_SystemMessageMode final : public GameWindowMode {
public:
    void Enter() override;
    void Exit() override;
    bool HandleMessage(GameWindow& window, const ui::Message& message, intptr_t& result) override;
};

// The window's mode: the holder of the modes, forwarding to the current one
// (nothing happens, and nothing is handled, for the empty slot 0).
class GameWindow_GameMode final : public GameWindowMode {
public:
    static constexpr int32_t kNoMode = 0;
    static constexpr int32_t kPlayMode = 1;
    static constexpr int32_t kSystemMessageMode = 2;

    // Starts in the play mode, not yet entered (the window enters it).
    GameWindow_GameMode();
    ~GameWindow_GameMode() override;
    GameWindow_GameMode(const GameWindow_GameMode&) = delete;
    GameWindow_GameMode& operator=(const GameWindow_GameMode&) = delete;

    // Nothing for the current index or one outside the slots; otherwise Exit
    // of the current mode, then Enter of the new one.
    void SetMode(int32_t index);
    int32_t GetMode() const { return mCurrent; }

    void Enter() override;
    void Exit() override;
    void Draw(RenderView& view) override;
    bool HandleMessage(GameWindow& window, const ui::Message& message, intptr_t& result) override;

private:
    static constexpr int32_t kSlotCount = 3;

    GameWindowMode* Current() const { return mpSlots[mCurrent]; }

    int32_t mCurrent = kPlayMode;
    GameWindowMode* mpSlots[kSlotCount] = {};
};
