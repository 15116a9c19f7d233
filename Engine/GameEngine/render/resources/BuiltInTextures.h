#pragma once

// The textures and the font the renderer keeps by fixed name: the static
// white and black 1 x 1 textures (registered in memory and locked, so the
// cache never unloads them), the lookup textures loaded by name on first
// use (plain handles: the cache may unload them and they load again), the
// toon ramps made per band count, and the default font. The renderer core
// reaches them through BuiltInTextureService, installed with the texture
// services. Main thread.

#include <cstdint>

class Font;
class K3Texture;
class RenderFrameContext;

constexpr const char* kStaticWhiteTextureName = "Static White Texture";
constexpr const char* kStaticBlackTextureName = "Static Black Texture";

// Null before CreateBuiltInRenderResources; marked used in the frame.
K3Texture* GetWhiteTexture(uint32_t frame);
K3Texture* GetBlackTexture(uint32_t frame);
// Band count 0 gives the white texture; otherwise the ramp of that many
// bands, "ToonTexture_<n>", made on the first request and filled by the
// context's queued work.
K3Texture* GetToonTexture(RenderFrameContext& context, int32_t bandCount);
// Null when "default.font" could not be loaded.
Font* GetDefaultFont();

void InstallBuiltInTextureService();
void RemoveBuiltInTextureService();
