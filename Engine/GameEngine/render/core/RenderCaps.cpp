/*
 * Answers geometry questions from device capability flags; vertex texture fetch is refused
 * whenever instancing is, whatever its own flag says.
 */
#include "GameEngine/render/core/RenderCaps.h"

#include "GameEngine/render/core/RenderDevice.h"

bool RenderCaps::SupportsInstancing() { return RenderDevice::HasCapability(RenderDevice::eCap_VertexShader3); }

bool RenderCaps::SupportsVertexTextureFetch() {
    return SupportsInstancing() && RenderDevice::HasCapability(RenderDevice::eCap_VertexTextures);
}
