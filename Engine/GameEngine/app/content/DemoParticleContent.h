#pragma once

// The lamp's glow, written by write_demo_content: a "particle" file with one
// animation, whose chore is stored inside it, and one texture in slot 0, a
// sprite of the same warm texels, and the class of the lighthouse agent
// whose particle emitter draws the sprite with those properties: a few
// still, pre-rolled particles at the lamp, each living one flicker, so the
// glow is lit from its first frame. With the lamp it hangs above the
// lighthouse camera's view.
//
// The lamp's sparks: one VFX group agent on the gallery under the lamp (the
// lamp itself hangs just above the lighthouse camera's view) that plays two
// emitters, east and west of it, and re-triggers them every two seconds.
// Each emitter is its own property set with the emitter module's set as
// parent, drawing a 4 x 4 sprite in a burst shorter than the re-trigger
// delay; their particles rise and die at a kill plane on the water.
//
// The embers: one emitter agent of its own over the chimney of the keeper's
// cottage, west of the lighthouse, drawing the spark sprite tinted ember
// red, smaller, at a steady rate and pre-rolled, so they glow from its
// first frame; they rise and drift west, in a particle group of their own.

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Vector.h"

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
constexpr const char* kLampGlowSprite = "lamp_glow.sprite";
constexpr const char* kLampGlowTexture = "lamp_glow.d3dtx";
constexpr int32_t kLampGlowMaxParticles = 3;
constexpr const char* kEmitterClass = "demo_lamp_glow.prop";
constexpr const char* kPropertiesKey = "Emitter - Properties";

constexpr const char* kSparkProperties = "spark.particle";
constexpr const char* kSparkSprite = "spark.sprite";
constexpr const char* kSparkTexture = "spark.d3dtx";
constexpr uint32_t kSparkTextureSide = 4;
// Pale warm white: as much green as red, so never the bounds' orange nor
// the lamp's yellow.
constexpr uint32_t kSparkInner = 0xFFFFFFE6u;
constexpr uint32_t kSparkOuter = 0xFFFFFFBEu;
// The particle group the sparks spawn into, which the kill plane acts on.
constexpr const char* kSparkGroup = "lamp_sparks";
// The VFX group agent that plays both spark emitters.
constexpr const char* kSparkGroupAgent = "lamp_sparks";
constexpr const char* kSparkGroupClass = "demo_lamp_sparks.prop";
constexpr Vector3 kSparkGroupPosition{0.0f, 15.5f, 0.0f};
// Seconds between re-triggers, and the burst each emitter spawns its
// particles over: the burst plus the shortest life outlasts the delay, so
// sparks are always in the air, while the pause after each burst shows the
// re-trigger.
constexpr float kSparkRetriggerDelay = 2.0f;
constexpr float kSparkBurstDuration = 1.5f;
constexpr float kSparkLifespanMin = 1.0f;
constexpr float kSparkLifespanMax = 1.6f;
constexpr int32_t kSparkMaxParticles = 20;
struct SparkEmitter {
    const char* mpClass;
    // From the group agent's node.
    Vector3 mLocalPosition;
    constexpr Vector3 WorldPosition() const { return kSparkGroupPosition + mLocalPosition; }
};
constexpr SparkEmitter kSparkEmitters[] = {
    {"demo_lamp_sparks_east.prop", Vector3{1.0f, 0.0f, 0.0f}},
    {"demo_lamp_sparks_west.prop", Vector3{-1.0f, 0.0f, 0.0f}},
};
constexpr const char* kEmberAgent = "chimney_embers";
constexpr const char* kEmberClass = "demo_chimney_embers.prop";
constexpr const char* kEmberGroup = "chimney_embers";
// The chimney's top: to the lighthouse camera's right of the lamp, above
// the harbour master's name in the night's picture.
constexpr Vector3 kEmberPosition{-12.0f, 12.0f, 0.0f};
// Deep orange over the sprite's pale white: red far above green, green
// above blue, and never the lamp's yellow, the name's gold or its rose.
constexpr Color kEmberTint{1.0f, 0.4f, 0.12f, 1.0f};
constexpr int32_t kEmberMaxParticles = 24;
constexpr float kEmberLifespanMin = 1.5f;
constexpr float kEmberLifespanMax = 2.5f;
// Up and west, in units a second squared.
constexpr Vector3 kEmberDrift{-0.4f, 0.8f, 0.0f};
constexpr const char* kWaterKillPlaneAgent = "water_kill_plane";
constexpr const char* kWaterKillPlaneClass = "demo_water_kill_plane.prop";

// The ARGB word of the spark's texel (x, y).
uint32_t SparkTexel(uint32_t x, uint32_t y);

// The ARGB word of the glow's texel (x, y).
uint32_t GlowTexel(uint32_t x, uint32_t y);

// The particle file, the glow's texture and sprite, the emitter module's set
// and the emitter's class into the folder; false when one could not be
// written.
bool WriteLampGlow(const std::string& folder);

// The sparks' particle file, texture and sprite, the two emitters' sets,
// the VFX group module's set with the group agent's class that lists them,
// and the affector module's set with the water's kill plane class.
bool WriteLampSparks(const std::string& folder);

// The embers' emitter class over the emitter module's set; it draws the
// sparks' sprite and properties, which WriteLampSparks writes.
bool WriteChimneyEmbers(const std::string& folder);

} // namespace DemoParticle
