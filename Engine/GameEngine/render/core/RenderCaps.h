#pragma once

// What the device can do, as the code that picks a geometry form asks it:
// instancing needs vertex shader model 3; vertex-texture fetch needs that
// and vertex textures of the four-byte colour, 16-bit and 32-bit float
// four-channel formats. Linear depth writes are the frame's (RenderFrame
// without kFlagNoLinearDepth).

namespace RenderCaps {

bool SupportsInstancing();
bool SupportsVertexTextureFetch();

} // namespace RenderCaps
