#include "GameEngine/render/objects/OverlayInstance.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/ImmediateDraw.h"
#include "GameEngine/render/core/OverlayInstanceService.h"

#include <algorithm>

void* OverlayInstance::operator new(size_t size) noexcept {
    return EngineHeap::AllocTagged(eGraphicsAlloc, uint32_t(size), 16);
}

void OverlayInstance::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

OverlayInstance::OverlayInstance(const Handle<K3OverlayData>& overlay, const K3OverlayData& data)
    : mhOverlay(overlay),
      mhBackgroundTexture(data.mParams.mhBackgroundTexture),
      mMinDisplayTime(data.mParams.mMinDisplayTime),
      mFadeTime(data.mParams.mFadeTime) {
    // A background texture that does not load gives no background.
    mbHasBackground = !mhBackgroundTexture.IsEmpty() && mhBackgroundTexture.Get() != nullptr;
}

OverlayInstance* OverlayInstance::Create(const Handle<K3OverlayData>& overlay) {
    const K3OverlayData* const data = overlay.Get();
    return data ? new OverlayInstance(overlay, *data) : nullptr;
}

OverlayInstance* OverlayInstance::Recreate(const OverlayInstance& old) {
    OverlayInstance* const fresh = Create(old.mhOverlay);
    if (fresh) {
        fresh->mRemaining = old.mRemaining;
        fresh->mElapsed = old.mElapsed;
        fresh->mbVisible = old.mbVisible;
    }
    return fresh;
}

void OverlayInstance::RaiseToMinimumIfIdle() {
    if (!IsActive())
        mRemaining = std::max(mRemaining, mMinDisplayTime);
}

void OverlayInstance::Bump(float seconds) {
    RaiseToMinimumIfIdle();
    mRemaining = std::max(mRemaining, seconds);
}

void OverlayInstance::SetVisible(bool bVisible) {
    if (bVisible)
        RaiseToMinimumIfIdle();
    mbVisible = bVisible;
}

void OverlayInstance::Reset() {
    mRemaining = 0.0f;
    mbVisible = false;
}

void OverlayInstance::Prepare() {
    if (mbPrepared)
        return;
    if (mbHasBackground) {
        mhPreparedBackground = mhBackgroundTexture;
        mpBackgroundTexture = mhBackgroundTexture.Get();
    }
    mbPrepared = true;
}

void OverlayInstance::Unload() {
    if (!mbPrepared)
        return;
    mpBackgroundTexture = nullptr;
    mhPreparedBackground.Clear();
    mbPrepared = false;
}

void OverlayInstance::Draw(RenderPass& pass, RenderTargetUsage&, const OverlayDrawParams& params) {
    mRemaining = std::max(0.0f, mRemaining - params.mFrameTime);
    if (mRemaining <= 0.0f && !mbVisible)
        return;
    mElapsed += params.mFrameTime;
    if (mbHasBackground && params.mBackgroundFactor > kMinimumOpacity)
        DrawBackground(pass, params.mBackgroundFactor);
}

// Opaque: a fading background darkens towards black.
void OverlayInstance::DrawBackground(RenderPass& pass, float opacity) const {
    DrawSettings2D settings;
    settings.mpName = "Background";
    settings.SetBlendMode(eBlendMode_Normal);
    settings.mColor = Color(opacity, opacity, opacity, 1.0f);
    settings.mpTexture = mpBackgroundTexture;
    DrawFullScreenRect(pass, settings, false, false);
}

namespace {

class OverlayInstances final : public OverlayInstanceService {
public:
    OverlayInstance* Create(const HandleBase& overlay) override {
        return OverlayInstance::Create(Handle<K3OverlayData>(overlay));
    }
    OverlayInstance* Recreate(const OverlayInstance& old) override { return OverlayInstance::Recreate(old); }
    void Destroy(OverlayInstance* instance) override { delete instance; }
    void Prepare(OverlayInstance& instance) override { instance.Prepare(); }
    void Unload(OverlayInstance& instance) override { instance.Unload(); }
    void Bump(OverlayInstance& instance, float seconds) override { instance.Bump(seconds); }
    void SetVisible(OverlayInstance& instance, bool bVisible) override { instance.SetVisible(bVisible); }
    bool IsVisible(const OverlayInstance& instance) const override { return instance.IsVisible(); }
    bool IsActive(const OverlayInstance& instance) const override { return instance.IsActive(); }
    void Reset(OverlayInstance& instance) override { instance.Reset(); }
    bool UsesScreenFade(const OverlayInstance& instance) const override { return instance.UsesScreenFade(); }
    float GetFadeTime(const OverlayInstance& instance) const override { return instance.GetFadeTime(); }
    void Draw(OverlayInstance& instance, RenderPass& pass, RenderTargetUsage& usage,
              const OverlayDrawParams& params) override {
        instance.Draw(pass, usage, params);
    }
};

OverlayInstances gOverlayInstances;

} // namespace

void InstallOverlayInstances() {
    Service<OverlayInstanceService>::Install(gOverlayInstances);
}

void RemoveOverlayInstances() {
    Service<OverlayInstanceService>::Remove(gOverlayInstances);
}
