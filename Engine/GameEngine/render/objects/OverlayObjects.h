#pragma once

// The objects an overlay draws: a background stretched over the window,
// sprites playing one animation of a sprite sheet, and texts in a font
// (literal, or the line of a dialog's text node). Each is built from the
// overlay resource when its instance is made, resolves and locks what it
// draws in Prepare and drops it in Release (main thread), and draws itself
// from the values the overlay computes each frame (render thread, between
// Prepare and Release). The fields the overlay's chore animates live in the
// base class; the overlay owns its objects and keeps them in its list.

#include "GameEngine/core/Color.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/render/objects/K3OverlayData.h"

#include <cstddef>
#include <cstdint>

class AnimationValueInterfaceBase;
struct RenderPass;

// What an object draws with in one frame.
struct OverlayDrawParams {
    float mTime = 0.0f;                        // the overlay's elapsed time
    Vector2 mPosition;                         // fractions of the window
    Vector2 mScale = Vector2(1.0f, 1.0f);
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};      // alpha: the final opacity
    float mRotation = 0.0f;                    // radians
    int32_t mWindowWidth = 0;                  // pixels
    int32_t mWindowHeight = 0;
};

class K3OverlayObject : public ListNode<K3OverlayObject, 0> {
public:
    enum Kind : int32_t {
        eKind_Sprite = 0,
        eKind_Text = 1,
        eKind_Background = 2,
    };
    // Position, ScaleX, ScaleY, Scale, Rotation, Color, Alpha, Visible.
    static constexpr int32_t kAnimatedPropertyCount = 8;

    K3OverlayObject(int32_t kind, Symbol name);
    virtual ~K3OverlayObject() = default;
    K3OverlayObject(const K3OverlayObject&) = delete;
    K3OverlayObject& operator=(const K3OverlayObject&) = delete;

    virtual void Prepare() = 0;
    virtual void Release() = 0;
    virtual void Draw(RenderPass& pass, const OverlayDrawParams& params) = 0;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    const int32_t mKind;
    const Symbol mName;   // the chore agent that animates it
    // Owned by the chore's animations; bound while the overlay is prepared.
    AnimationValueInterfaceBase* mAnimatedValues[kAnimatedPropertyCount] = {};
    Vector3 mPosition;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mRotation = 0.0f;   // degrees
    float mScaleX = 1.0f;
    float mScaleY = 1.0f;
    float mScale = 1.0f;
    float mAlpha = 1.0f;
    bool mbVisible = true;
};

// Over the whole window, opaque: a fading background darkens to black.
class K3OverlayObject_Background final : public K3OverlayObject {
public:
    // The overlay makes it only for a texture that loaded.
    explicit K3OverlayObject_Background(const Handle<K3Texture>& texture);

    void Prepare() override;
    void Release() override;
    void Draw(RenderPass& pass, const OverlayDrawParams& params) override;

private:
    Handle<K3Texture> mhBackgroundTexture;
    HandleLock<K3Texture> mhPreparedTexture;
    K3Texture* mpTexture = nullptr;
};

class K3OverlayObject_Sprite final : public K3OverlayObject {
public:
    // Null when the sheet does not load.
    static K3OverlayObject_Sprite* Create(const K3OverlayObjectData_Sprite& data);

    // Besides the sheet and its texture, finds the animation to play; a sheet
    // that cannot be drawn with it (no animations, no frames, no cells)
    // leaves the sprite undrawn.
    void Prepare() override;
    void Release() override;
    void Draw(RenderPass& pass, const OverlayDrawParams& params) override;

    // The cell shown at the overlay time; the animation must be drawable.
    int32_t GetCellAt(float time) const;
    // The size in pixels at that scale on a window of that size.
    Vector2 GetPixelSize(const Vector2& scale, int32_t windowWidth, int32_t windowHeight) const;

private:
    explicit K3OverlayObject_Sprite(const K3OverlayObjectData_Sprite& data);

    K3OverlaySpriteParams mParams;
    Handle<K3Texture> mhTexture;                 // the sheet's texture, from the first Prepare
    HandleLock<ParticleSprite> mhPreparedSprite;
    HandleLock<K3Texture> mhPreparedTexture;
    ParticleSprite* mpSprite = nullptr;          // while prepared
    K3Texture* mpTexture = nullptr;              // while prepared
    const ParticleSprite::Animation* mpAnimation = nullptr;   // while prepared and drawable
};

class K3OverlayObject_Text final : public K3OverlayObject {
public:
    // Null when the font does not load.
    static K3OverlayObject_Text* Create(const K3OverlayObjectData_Text& data);

    // Locks the font and resolves the text: the literal text, else the
    // dialog node's line in the current language, else the text kept from
    // before (empty at first).
    void Prepare() override;
    void Release() override;
    void Draw(RenderPass& pass, const OverlayDrawParams& params) override;

    const String& GetDisplayText() const { return mDisplayText; }

private:
    explicit K3OverlayObject_Text(const K3OverlayObjectData_Text& data);

    K3OverlayTextParams mParams;
    HandleLock<Font> mhPreparedFont;
    Font* mpFont = nullptr;   // while prepared
    String mDisplayText;
};
