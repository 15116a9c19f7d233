#pragma once

// The lamp's glow, written by write_demo_content: a "particle" file with one
// animation, whose chore is stored inside it, and one texture in slot 0, and
// the class of the lighthouse agent whose particle emitter names it. The
// emitter draws nothing yet.

#include <cstdint>
#include <string>

namespace DemoParticle {

constexpr const char* kLampGlowName = "lamp_glow.particle";
constexpr const char* kLampGlowAnimation = "flicker";
constexpr float kFlickerLength = 0.75f;
// 4 x 4 warm texels, brightest in the middle.
constexpr uint32_t kGlowTextureSide = 4;
constexpr uint32_t kGlowInner = 0xFFFFE080u;
constexpr uint32_t kGlowOuter = 0x80FF9020u;
constexpr const char* kEmitterClass = "demo_lamp_glow.prop";
constexpr const char* kPropertiesKey = "Emitter - Properties";

// The ARGB word of the glow's texel (x, y).
uint32_t GlowTexel(uint32_t x, uint32_t y);

// The particle file, the emitter module's set and the emitter's class into
// the folder; false when one could not be written.
bool WriteLampGlow(const std::string& folder);

} // namespace DemoParticle
