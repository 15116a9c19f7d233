#pragma once

// The game's cursors. Each takes its look (texture, size, colour, offset)
// from a property set of cursor keys, its position from the game window, and
// changes its look while it rolls over an agent that carries a Rollover.
// Cursor i sits at index i of a process-wide list; start-up makes cursor 0
// and shutdown destroys them all. Main thread only.
//
// Positions are kept in window client pixels, the space of the pointer, of
// its confinement and of input events; the viewport position takes away the
// letterboxed viewport's offset, for drawing and for the scene's camera.

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <cstddef>
#include <cstdint>

class Agent;
class PropertySet;
class ResourceConcreteLocation;
struct RenderView;

struct CursorPoint {
    int32_t mX = 0;
    int32_t mY = 0;
    bool operator==(const CursorPoint&) const = default;
};

class Cursor {
public:
    static constexpr float kConstructedSize = 24.0f;
    static constexpr float kConstructedOffset = 1.0f;
    static constexpr const char* kSettingsFileName = "module_cursor.prop";

    // The settings keys, read from the current properties and their parents.
    static Symbol SizeKey();
    static Symbol OffsetXKey();
    static Symbol OffsetYKey();
    static Symbol ColorKey();
    static Symbol TextureKey();

    // ---- The list ----
    static int32_t GetCount();
    // Null outside 0 <= index < count.
    static Cursor* GetByIndex(int32_t index);
    // (0, 0) for a missing cursor.
    static CursorPoint GetViewportPositionByIndex(int32_t index);
    static Vector2 GetNormalizedPositionByIndex(int32_t index);
    // Nothing for a missing cursor.
    static void SetPositionByIndex(int32_t index, int32_t x, int32_t y);
    // Appends a cursor whose index is the old count; null when the heap failed.
    static Cursor* Create();
    // Makes cursor 0 when the list is empty.
    static void EnsureDefault();
    static void DestroyAll();
    // Empties every cursor's handles (before the device releases textures).
    static void ClearAllHandles();
    // Forgets every cursor's rollover agent without any callback.
    static void ReleaseAllRolloverAgents();
    // Empties every cursor's callback names (script teardown).
    static void ClearAllRolloverCallbacks();
    // The multiple-cursors flag (false at start).
    static void SetMultipleEnabled(bool bEnabled);
    static bool IsMultipleEnabled();
    // Each mouse of the game window moves the enabled cursor it names.
    static void UpdateFromGameWindow();
    // Saves "module_cursor.prop" with the five keys at their default values.
    static void WriteDefaultSettings(const Ptr<ResourceConcreteLocation>& location);

    // ---- Look ----
    // Default and current properties become the set, then it is applied.
    void SetProperties(const Handle<PropertySet>& properties);
    // Reads the settings keys from the current properties when they load.
    void ApplySettings();
    const Handle<PropertySet>& GetDefaultProperties() const { return mhDefaultProperties; }
    const Handle<PropertySet>& GetCurrentProperties() const { return mhCurrentProperties; }
    void SetTexture(const Handle<K3Texture>& texture) { mhTexture = texture; }
    const Handle<K3Texture>& GetTexture() const { return mhTexture; }
    void ClearHandles();
    float GetSize() const { return mSize; }
    void SetSize(float size) { mSize = size; }
    const Color& GetColor() const { return mColor; }
    void SetColor(const Color& color) { mColor = color; }
    Vector2 GetOffset() const { return Vector2(mOffsetX, mOffsetY); }
    void SetOffset(float x, float y) {
        mOffsetX = x;
        mOffsetY = y;
    }
    bool IsVisible() const { return mbVisible; }
    void SetVisible(bool bVisible) { mbVisible = bVisible; }
    bool IsEnabled() const { return mbEnabled; }
    void SetEnabled(bool bEnabled) { mbEnabled = bEnabled; }

    // ---- Position ----
    int32_t GetIndex() const { return mIndex; }
    CursorPoint GetWindowPosition() const { return mPosition; }
    // x, y in window client pixels. A move to the stored place does nothing;
    // otherwise the position is stored and the window's mouse follows.
    void SetPosition(int32_t x, int32_t y);
    CursorPoint GetViewportPosition() const;
    // The window position over the render window's size; (0, 0) without a
    // game window.
    Vector2 GetNormalizedPosition() const;

    // ---- Rollover ----
    void RollOn(Agent* agent);
    void RollOff();
    // Rolls off the agent it left and onto the game-selectable one under
    // its window position (the game window's pick, none without a game
    // window); nothing while the same agent stays under it.
    void UpdateRollover();
    // The agent rolled over while it lives, else null.
    Agent* GetRolloverAgent() const;
    void SetRolledOnCallback(const String& name) { mRolledOnCallback = name; }
    void SetRolledOffCallback(const String& name) { mRolledOffCallback = name; }
    const String& GetRolledOnCallback() const { return mRolledOnCallback; }
    const String& GetRolledOffCallback() const { return mRolledOffCallback; }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    explicit Cursor(int32_t index);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    void CallRolloverScript(const String& function, Agent* agent) const;

    int32_t mIndex;
    CursorPoint mPosition;
    bool mbVisible = false;
    bool mbEnabled = true;
    Handle<PropertySet> mhDefaultProperties;
    Handle<PropertySet> mhCurrentProperties;
    Handle<K3Texture> mhTexture;
    WeakPtr<Agent> mRolloverAgent;
    String mRolledOnCallback;
    String mRolledOffCallback;
    float mSize = kConstructedSize;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mOffsetX = kConstructedOffset;
    float mOffsetY = kConstructedOffset;
};

// The window's cursors, once per drawn frame: each visible cursor's
// rollover follows the agent under it, then the cursor is drawn with its
// texture (the first cursor's when it has none), colour, size and offset
// into the view's last "Main_Alpha" pass. Positions are clamped to the
// letterboxed picture. Main thread, while the frame is built.
void DrawCursors(RenderView& view);

// What an agent that inherits "module_rollover.prop" carries in its object
// data under the empty Symbol: the agent and a locked handle that follows
// the agent's key "Rollover Cursor Props", the cursor settings to use while
// a cursor is over the agent.
class Rollover {
public:
    static constexpr const char* kModuleFileName = "module_rollover.prop";
    static Symbol CursorPropsKey();
    static Symbol TextKey();
    static Symbol TextColorKey();
    static Symbol TextBackgroundColorKey();
    static Symbol MeshKey();

    Rollover() = default;
    // A copy holds the same agent and set (one more lock) but follows no key.
    Rollover(const Rollover& other) : mpAgent(other.mpAgent), mhCursorProperties(other.mhCursorProperties) {}
    Rollover& operator=(const Rollover&) = delete;
    ~Rollover();

    // Binds the object to the agent: a key callback keeps the handle equal to
    // the agent's "Rollover Cursor Props", and runs once now.
    void Attach(Agent* agent);
    Agent* GetAgent() const { return mpAgent; }
    Handle<PropertySet> GetCursorProperties() const { return Handle<PropertySet>(mhCursorProperties); }

    // The module's attach operation: a Rollover for an agent whose set has
    // the module among its parents at any depth.
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);

private:
    class KeyFollower;
    void SetCursorProperties(const HandleBase& properties);

    Agent* mpAgent = nullptr;
    HandleLock<PropertySet> mhCursorProperties;
};

ENGINE_CLASS_TYPE_NAME(Rollover);
