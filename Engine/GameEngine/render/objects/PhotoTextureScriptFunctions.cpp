// The Photo and Texture script functions. Whether a texture has mip levels
// and whether it is sampled filtered are read and set on the texture; there
// is no photo support, no pixel read-back and no collision test behind the
// rest, which answer fixed results whatever they are given.

#include "GameEngine/core/Color.h"
#include "GameEngine/render/core/K3SamplerStateBlock.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/script/ScriptFunctions.h"

namespace PhotoTextureScript {

// The texture of the argument, loaded; null when it names none or cannot load.
K3Texture* LoadTexture(const ScriptCall& call, int arg) {
    const Handle<K3Texture> handle = call.GetHandleOf<K3Texture>(arg);
    return handle.IsEmpty() ? nullptr : handle.Get();
}

} // namespace PhotoTextureScript

// TextureGetMipMapping(texture) -> whether it has more than one mip level;
// nil when it names no loadable texture.
SCRIPT_FUNCTION(TextureGetMipMapping) {
    const K3Texture* const texture = PhotoTextureScript::LoadTexture(call, 1);
    return texture ? call.ReturnBool(texture->mNumMipLevels > 1) : call.ReturnNil();
}

// TextureSetFiltering(texture, filtered): the filter field of its sampler
// word; the renderer takes it the next time it binds the texture.
SCRIPT_FUNCTION(TextureSetFiltering) {
    K3Texture* const texture = PhotoTextureScript::LoadTexture(call, 1);
    const bool bFiltered = call.ToBool(2);
    if (texture)
        texture->SetSamplerValue(eSamplerState_Filtered, bFiltered ? 1u : 0u);
    return call.Return();
}

// TextureGetPixel(texture, x, y) -> opaque black.
SCRIPT_FUNCTION(TextureGetPixel) { return call.ReturnColor(Color(0.0f, 0.0f, 0.0f, 1.0f)); }
SCRIPT_FUNCTION(TextureTestCollision) { return call.ReturnInteger(0); }
SCRIPT_FUNCTION(TextureTestCollision2) { return call.ReturnInteger(0); }

SCRIPT_FUNCTION(Photo_IsSlotUsed) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(Photo_CapturePhoto) { return call.Return(); }
SCRIPT_FUNCTION(Photo_IsPhotoReady) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(Photo_SavePhotos) { return call.Return(); }
SCRIPT_FUNCTION(Photo_LoadPhotos) { return call.Return(); }
SCRIPT_FUNCTION(Photo_GetPhotoTexture) { return call.ReturnNil(); }

SCRIPT_COLLECTION(PhotoTexture,
    SCRIPT_ENTRY(Photo_IsSlotUsed),
    SCRIPT_ENTRY(Photo_CapturePhoto),
    SCRIPT_ENTRY(Photo_IsPhotoReady),
    SCRIPT_ENTRY(Photo_SavePhotos),
    SCRIPT_ENTRY(Photo_LoadPhotos),
    SCRIPT_ENTRY(Photo_GetPhotoTexture),
    SCRIPT_ENTRY(TextureGetMipMapping),
    SCRIPT_ENTRY(TextureSetFiltering),
    SCRIPT_ENTRY(TextureGetPixel),
    SCRIPT_ENTRY(TextureTestCollision),
    SCRIPT_ENTRY(TextureTestCollision2))
