/*
 * Keeps the textures and the default font that rendering shares, and gives them out through a
 * service and free functions. All of it sits in one static object that both routes read. White and
 * black are made by CreateStaticTextures and registered in the object cache, lookup textures are
 * loaded by name when asked for, and toon ramps are made once per band count. Until
 * CreateStaticTextures has succeeded, the white and black getters return null. The font has its
 * own load and release, apart from the textures.
 */
#include "GameEngine/render/resources/BuiltInTextures.h"

#include "GameEngine/core/Color.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/render/core/BuiltInRenderResources.h"
#include "GameEngine/render/core/K3SamplerStateBlock.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <map>
#include <memory>

namespace {

// Indexed by the lookup number, so the order must follow the eBuiltInLookup values.
constexpr const char* kLookupNames[eBuiltInLookup_Count] = {
    "smaa_area_lookup.d3dtx",
    "smaa_search_lookup.d3dtx",
    "random_lookup.d3dtx",
};

// Toon ramps run from a light grey to white.
constexpr Color kToonStart(0.7f, 0.7f, 0.7f, 1.0f);
constexpr Color kToonEnd(1.0f, 1.0f, 1.0f, 1.0f);

// Ownership differs by member: white, black and the default font are held through locks, the
// lookups through plain handles, and the toon ramps are owned outright by the map. mpDefaultFont
// keeps the result of the last load, so that GetDefaultFont never starts one.
struct BuiltInTextures {
    HandleLock<K3Texture> mWhite;
    HandleLock<K3Texture> mBlack;
    Handle<K3Texture> mLookups[eBuiltInLookup_Count];
    HandleLock<Font> mDefaultFont;
    Font* mpDefaultFont = nullptr;
    std::map<int32_t, std::unique_ptr<K3Texture>> mToonTextures;
};

BuiltInTextures& Textures() {
    static BuiltInTextures textures;
    return textures;
}

// The texture behind a locked static handle, made and registered in memory
// under the address when the handle has none.
void EnsureStaticTexture(HandleLock<K3Texture>& handle, const char* name, const char* address, const Color& color) {
    // A handle that is set but has no object behind it counts as missing, and the texture is made
    // again under the same address.
    if (!handle.IsEmpty() && handle.Get())
        return;
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    // The handle is left as it was, so a later call can try again once there is a cache.
    if (!cache)
        return;
    // Made as the cache deletes it: through the type's description.
    MetaClassDescription* const type = GetMetaClassDescription<K3Texture>();
    K3Texture* const texture = static_cast<K3Texture*>(type->New());
    if (!texture)
        return;
    // Name and pixels are set before the texture is registered, so a lookup by address cannot find
    // it half made.
    texture->mName = name;
    texture->CreateSolidColor(color);
    handle.Assign(cache->AddCachedObject(ResourceAddress::ConstructFromCString(address), texture, type));
}

// The object behind the handle, loaded on demand; a load that failed before
// is tried again.
template <class T>
T* LoadRetrying(const HandleBase& handle) {
    if (handle.IsEmpty())
        return nullptr;
    // Without the reset the earlier failure would stand. The price is that a missing resource is
    // tried again at every call.
    if (handle.HasLoadFailed())
        handle.GetHandleObjectInfo()->ResetLoadState();
    // The cast is unchecked: T must be the type of the object the handle refers to.
    return static_cast<T*>(handle.GetHandleObjectPointer());
}

K3Texture* MarkedUsed(K3Texture* texture, uint32_t frame) {
    if (texture)
        texture->SetLastUsedFrame(frame);
    return texture;
}

K3Texture* GetStaticTexture(const HandleLock<K3Texture>& handle, uint32_t frame) {
    return handle.IsEmpty() ? nullptr : MarkedUsed(handle.Get(), frame);
}

// Has no data of its own; its methods work on Textures().
class BuiltInTextureResources final : public BuiltInTextureService {
public:
    void CreateStaticTextures() override {
        BuiltInTextures& textures = Textures();
        EnsureStaticTexture(textures.mWhite, kStaticWhiteTextureName, "qbcache:static_white_texture.d3dtx",
                            Color(1.0f, 1.0f, 1.0f, 1.0f));
        // Alpha is 0 as well, so this is transparent black, unlike the opaque white above.
        EnsureStaticTexture(textures.mBlack, kStaticBlackTextureName, "qbcache:static_black_texture.d3dtx",
                            Color(0.0f, 0.0f, 0.0f, 0.0f));
    }

    K3Texture* GetLookupTexture(int32_t lookup, uint32_t frame) override {
        if (lookup < 0 || lookup >= eBuiltInLookup_Count)
            return nullptr;
        Handle<K3Texture>& handle = Textures().mLookups[lookup];
        // The address is set at the first request, and again after ReleaseTextures has emptied the
        // handle.
        if (handle.IsEmpty())
            handle.SetObject(ResourceAddress::ConstructFromSymbol(Symbol(kLookupNames[lookup])));
        return MarkedUsed(LoadRetrying<K3Texture>(handle), frame);
    }

    void LoadDefaultFont() override {
        BuiltInTextures& textures = Textures();
        textures.mDefaultFont.Assign(Handle<Font>(Symbol("default.font")));
        // Null when the load fails, and it stays null until LoadDefaultFont is called again.
        textures.mpDefaultFont = LoadRetrying<Font>(textures.mDefaultFont);
    }

    Font* GetDefaultFont() override { return Textures().mpDefaultFont; }

    void ReleaseDefaultFont() override {
        BuiltInTextures& textures = Textures();
        textures.mDefaultFont.Clear();
        // Cleared together with the lock, since the bare pointer does not keep the font alive.
        textures.mpDefaultFont = nullptr;
    }

    void ReleaseTextures() override {
        BuiltInTextures& textures = Textures();
        // Destroys the ramps, so pointers handed out by GetToonTexture, and those given to
        // QueueToonTexture, must no longer be in use.
        textures.mToonTextures.clear();
        textures.mWhite.Clear();
        textures.mBlack.Clear();
        for (Handle<K3Texture>& lookup : textures.mLookups)
            lookup.Clear();
    }
};

BuiltInTextureResources gBuiltInTextures;

} // namespace

K3Texture* GetWhiteTexture(uint32_t frame) {
    return GetStaticTexture(Textures().mWhite, frame);
}

K3Texture* GetBlackTexture(uint32_t frame) {
    return GetStaticTexture(Textures().mBlack, frame);
}

K3Texture* GetToonTexture(RenderFrameContext& context, int32_t bandCount) {
    const uint32_t frame = uint32_t(context.GetFrameNumber());
    // No bands means plain white, so 0 never becomes a key of the map; the result is null if the
    // white texture has not been made.
    if (bandCount == 0)
        return GetWhiteTexture(frame);
    auto& toons = Textures().mToonTextures;
    if (const auto found = toons.find(bandCount); found != toons.end())
        return MarkedUsed(found->second.get(), frame);
    auto texture = std::make_unique<K3Texture>();
    // Ramps are clamped at both ends.
    texture->mSamplerState.SetValue(eSamplerState_AddressU, 0);
    texture->mSamplerState.SetValue(eSamplerState_AddressV, 0);
    texture->mName = "ToonTexture_";
    texture->mName += std::to_string(bandCount);
    // The context gets a bare pointer. It stays good after the move into the map, because only the
    // ownership moves, not the texture.
    context.QueueToonTexture(texture.get(), kToonStart, kToonEnd, bandCount);
    // Taken before the move, which leaves texture null.
    K3Texture* const made = texture.get();
    toons.emplace(bandCount, std::move(texture));
    return made;
}

void InstallBuiltInTextureService() {
    Service<BuiltInTextureService>::Install(gBuiltInTextures);
}

void RemoveBuiltInTextureService() {
    Service<BuiltInTextureService>::Remove(gBuiltInTextures);
}
