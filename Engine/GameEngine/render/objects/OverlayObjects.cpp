/*
 * Draws the three kinds of overlay object: a full-screen background, animated sprites and texts.
 * Each goes through the same steps: Prepare copies its resource handle into a lock and takes raw
 * pointers from it, Draw uses those pointers, and Release clears them with the lock. Draw
 * therefore belongs between Prepare and Release. Position, colour and scale arrive already
 * animated in the draw parameters.
 */
#include "GameEngine/render/objects/OverlayObjects.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/ImmediateDraw.h"
#include "GameEngine/render/core/K3RenderStateBlock.h"
#include "GameEngine/render/objects/TextDialogService.h"
#include "GameEngine/render/resources/TextDraw.h"

namespace {

// Sprites and texts draw over everything, both faces, without depth.
void SetOverlayRenderState(DrawSettings2D& settings) {
    // With depth neither tested nor written, the order of the draw calls alone decides what covers
    // what.
    settings.mRenderState.SetValue(eRenderState_CullMode, 0);
    settings.mRenderState.SetValue(eRenderState_ZEnable, 0);
    settings.mRenderState.SetValue(eRenderState_ZWrite, 0);
    settings.mRenderState.SetValue(eRenderState_ZFunc, eRenderCompare_LessEqual);
}

} // namespace

K3OverlayObject::K3OverlayObject(int32_t kind, Symbol name) : mKind(kind), mName(name) {}

// Inherited by the derived kinds, so backgrounds, sprites and texts all come from this heap and go
// back to it.
void* K3OverlayObject::operator new(size_t size) noexcept {
    return EngineHeap::AllocTagged(eGraphicsAlloc, uint32_t(size), 16);
}

void K3OverlayObject::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

// ---- Background ----

K3OverlayObject_Background::K3OverlayObject_Background(const Handle<K3Texture>& texture)
    : K3OverlayObject(eKind_Background, Symbol("Background")), mhBackgroundTexture(texture) {}

void K3OverlayObject_Background::Prepare() {
    mhPreparedTexture = mhBackgroundTexture;
    // The raw pointer is good only while the lock above is held.
    mpTexture = mhPreparedTexture.Get();
}

void K3OverlayObject_Background::Release() {
    mpTexture = nullptr;
    mhPreparedTexture.Clear();
}

// Fills the whole screen, so position, scale and rotation are not used.
void K3OverlayObject_Background::Draw(RenderPass& pass, const OverlayDrawParams& params) {
    DrawSettings2D settings;
    settings.mpName = "Background";
    settings.SetBlendMode(eBlendMode_Normal);
    const Color& colour = params.mColor;
    // The opacity is multiplied into the colour and alpha stays 1, so a fade darkens the image:
    // (1, 0.5, 0) at opacity 0.5 becomes (0.5, 0.25, 0).
    settings.mColor = Color(colour.r * colour.a, colour.g * colour.a, colour.b * colour.a, 1.0f);
    settings.mpTexture = mpTexture;
    DrawFullScreenRect(pass, settings, false, false);
}

// ---- Sprite ----

K3OverlayObject_Sprite::K3OverlayObject_Sprite(const K3OverlayObjectData_Sprite& data)
    : K3OverlayObject(eKind_Sprite, data.mName), mParams(data.mParams) {
    // The data places a sprite in two dimensions; a bound Position value may move it later.
    mPosition = Vector3(mParams.mInitialPosition.x, mParams.mInitialPosition.y, 0.0f);
}

K3OverlayObject_Sprite* K3OverlayObject_Sprite::Create(const K3OverlayObjectData_Sprite& data) {
    // Loads the sheet now, so one that cannot load is left out when the overlay is built.
    if (data.mParams.mhSprite.IsEmpty() || !data.mParams.mhSprite.Get())
        return nullptr;
    return new K3OverlayObject_Sprite(data);
}

void K3OverlayObject_Sprite::Prepare() {
    mhPreparedSprite = mParams.mhSprite;
    mpSprite = mhPreparedSprite.Get();
    // The texture and the animation both come from the sheet, so there is nothing more to look up
    // without it.
    if (!mpSprite)
        return;
    mhTexture = mpSprite->mhTexture[0];
    mhPreparedTexture = mhTexture;
    mpTexture = mhPreparedTexture.Get();
    // A name the sheet lacks plays its first animation.
    mpAnimation = mpSprite->FindDrawableAnimation(mParams.mAnimation);
}

// Pointers go before the locks, as the animation belongs to the sheet and must not outlast it
// here.
void K3OverlayObject_Sprite::Release() {
    mpAnimation = nullptr;
    mpTexture = nullptr;
    mpSprite = nullptr;
    mhPreparedTexture.Clear();
    mhPreparedSprite.Clear();
}

int32_t K3OverlayObject_Sprite::GetCellAt(float time) const {
    const bool bLoop = (mParams.mFlags.mFlags & K3OverlaySpriteParams::eOverlaySprite_AnimationLoop) != 0;
    return ParticleSprite::GetCellAt(*mpAnimation, mParams.mAnimationSpeed * time, bLoop);
}

// Width and height each scale with their own window side, so the proportions follow the window.
// Scale 1, size 0.5 and sheet size 0.25 in a 1920 wide window give 240 pixels.
Vector2 K3OverlayObject_Sprite::GetPixelSize(const Vector2& scale, int32_t windowWidth, int32_t windowHeight) const {
    return Vector2(scale.x * mParams.mSize.x * mpSprite->mSpriteSize.x * float(windowWidth),
                   scale.y * mParams.mSize.y * mpSprite->mSpriteSize.y * float(windowHeight));
}

void K3OverlayObject_Sprite::Draw(RenderPass& pass, const OverlayDrawParams& params) {
    // Covers the sheet pointer as well, since Prepare looks up an animation only after the sheet
    // has loaded.
    if (!mpAnimation)
        return;
    const TRect<float> cell = mpSprite->GetCellRect(GetCellAt(params.mTime));
    DrawSettings2D settings;
    settings.mpName = "Overlay Sprite";
    settings.mTargetWidth = params.mWindowWidth;
    settings.mTargetHeight = params.mWindowHeight;
    settings.SetBlendMode(mpSprite->mBlendMode.mVal);
    SetOverlayRenderState(settings);
    settings.mColor = params.mColor;
    settings.mpTexture = mpTexture;
    settings.mTextureMin = Vector2(cell.left, cell.top);
    settings.mTextureMax = Vector2(cell.right, cell.bottom);
    DrawBillboard(pass, settings, params.mPosition,
                  GetPixelSize(params.mScale, params.mWindowWidth, params.mWindowHeight), params.mRotation);
}

// ---- Text ----

K3OverlayObject_Text::K3OverlayObject_Text(const K3OverlayObjectData_Text& data)
    : K3OverlayObject(eKind_Text, data.mName), mParams(data.mParams) {
    mPosition = Vector3(mParams.mInitialPosition.x, mParams.mInitialPosition.y, 0.0f);
}

K3OverlayObject_Text* K3OverlayObject_Text::Create(const K3OverlayObjectData_Text& data) {
    // A text without a loadable font is left out, in the same way as a sprite without its sheet.
    if (data.mParams.mhFont.IsEmpty() || !data.mParams.mhFont.Get())
        return nullptr;
    return new K3OverlayObject_Text(data);
}

void K3OverlayObject_Text::Prepare() {
    mhPreparedFont = mParams.mhFont;
    mpFont = mhPreparedFont.Get();
    // The object's own text wins; the dialog node is asked only when that text is empty.
    if (!mParams.mText.empty()) {
        mDisplayText = mParams.mText;
        return;
    }
    if (mParams.mDlgNodeName.IsEmpty())
        return;
    // Looked up again at each Prepare, so a rebuilt overlay follows the language.
    if (TextDialogService* const dialogs = Service<TextDialogService>::Get())
        dialogs->GetTextNodeText(mParams.mhDlg, mParams.mDlgNodeName, mDisplayText);
}

// The display text is kept; the next Prepare replaces it when it finds a text.
void K3OverlayObject_Text::Release() {
    mpFont = nullptr;
    mhPreparedFont.Clear();
}

void K3OverlayObject_Text::Draw(RenderPass& pass, const OverlayDrawParams& params) {
    if (mDisplayText.empty())
        return;
    DrawSettings2D settings;
    settings.mpName = "Overlay Text";
    settings.mTargetWidth = params.mWindowWidth;
    settings.mTargetHeight = params.mWindowHeight;
    settings.SetBlendMode(eBlendMode_Alpha);
    SetOverlayRenderState(settings);
    settings.mpFont = mpFont;
    settings.mColor = params.mColor;
    // Only the position and colour reach the string, so an animated scale or rotation does not
    // change a text.
    DrawString(pass, settings, params.mPosition, mDisplayText);
}
