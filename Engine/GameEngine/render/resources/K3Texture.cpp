#include "GameEngine/render/resources/K3Texture.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/render/core/EffectTextureService.h"

#include <atomic>
#include <cstddef>

template class DCArray<K3Texture>;
template struct DCArrayMeta<K3Texture>;
template struct SArrayMeta<Handle<K3Texture>, 1>;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<K3Texture>::Build(MetaClassDescription& description) {
    static MetaMemberDescription name{};
    description.mpExt = K3Texture::kExtension;
    ContainerMeta::SetMember(name, "mName", uint32_t(offsetof(K3Texture, mName)), 0, GetMetaClassDescription<String>());
    description.AddMember(&name);
}
#pragma GCC diagnostic pop

void K3Texture::SetLastUsedFrame(uint32_t frame) {
    std::atomic_ref<uint32_t> lastUsed(mLastUsedFrame);
    uint32_t current = lastUsed.load(std::memory_order_relaxed);
    while (current < frame && !lastUsed.compare_exchange_weak(current, frame, std::memory_order_acq_rel)) {
    }
}

uint32_t K3Texture::GetLastUsedFrame() const {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(mLastUsedFrame)).load(std::memory_order_acquire);
}

namespace {

// The device texture arrives with the texture loader; until then textures
// bind as none.
class TextureBindingService final : public EffectTextureService {
public:
    d3d9::IDirect3DTexture9* GetDeviceTexture(const K3Texture&) override { return nullptr; }
    uint32_t GetSamplerState(const K3Texture& texture) override { return texture.mSamplerState.mData; }
    void MarkUsed(K3Texture& texture, uint32_t frame) override { texture.SetLastUsedFrame(frame); }
};

TextureBindingService gTextureBindingService;

} // namespace

void InstallTextureServices() { Service<EffectTextureService>::Install(gTextureBindingService); }

void RemoveTextureServices() { Service<EffectTextureService>::Remove(gTextureBindingService); }
