#pragma once

// The boat's paint, written by write_demo_content as a compiled material:
// a property set holding its K3MaterialData, the paint colour and the
// boat's texture, flagged to build its runtime property set on load.
//
// Quality entry 0 reads the colour into the pre-shader block and into the
// pixel block at 0, binds the texture to slot 0, and runs one pre-shader
// program that fades the colour with time into the pixel block at 4:
//   colour * (1 - saturate(kFadePerSecond * time))
// Entry 1, the lower quality, has the colour and the texture but no fade.
// The material renames its visibility for the boat's agent.

#include "GameEngine/core/Color.h"

#include <cstdint>
#include <string>

namespace DemoMaterial {

constexpr const char* kBoatPaintName = "boat_paint.prop";
constexpr const char* kBoatTextureName = "boat.d3dtx";
// The material's keys: the colour, the texture, and the runtime name its
// visibility takes on the agent.
constexpr const char* kColorKey = "Boat Paint Color";
constexpr const char* kTextureKey = "Boat Paint Texture";
constexpr const char* kVisibleRuntimeKey = "Boat Paint Visible";
// The hull's brown.
constexpr Color kPaintColor{0.5f, 0.25f, 0.125f, 1.0f};
// Black after four seconds.
constexpr float kFadePerSecond = 0.25f;

// Floats of the blocks entry 0 uses: the pixel stage's holds the colour at
// 0 and the faded colour at 4; the pre-shader inputs the colour at 0.
constexpr uint32_t kPixelBlockFloats = 8;
constexpr uint32_t kPreShaderBlockFloats = 4;
constexpr int32_t kFadedColorOffset = 4;
constexpr int32_t kTextureSlot = 0;

// Writes kBoatPaintName into the folder.
bool WriteBoatPaint(const std::string& folder);

} // namespace DemoMaterial
