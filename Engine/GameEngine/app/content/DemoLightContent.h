#pragma once

// The lighthouse's light, written by write_demo_content: the lamp's class,
// a point light of the light module, the beam's, a shadow-casting light
// beside it, and the baked probes the lighthouse
// scene names for its light environment.
//
// The probes are five points around the keeper forming two tetrahedra that
// share a face. Tetrahedron 1 is a right corner of side kProbeSide: corners
// 0, 1 and 2 lie kProbeSide along x, y and z from corner 3, so a point d
// from corner 3 has weights (d.x, d.y, d.z) / kProbeSide and the rest on
// corner 3. Tetrahedron 0 is the shared face with a far corner beyond it.
// Each probe holds only its constant (first) coefficient, a colour.

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Vector.h"

#include <cstdint>
#include <string>

class PropertySet;

namespace DemoLight {

constexpr const char* kLampClass = "demo_lamp.prop";
// The beam: a shadow-casting point light below the lamp in the lamp's
// group. A shadow light is never a key light, so the lamp keeps slot 0.
constexpr const char* kBeamClass = "demo_lamp_beam.prop";
constexpr Vector3 kBeamPosition{0.0f, 18.0f, 0.0f};
constexpr Color kBeamColor{1.0f, 0.95f, 0.8f, 1.0f};
constexpr float kBeamIntensity = 1.0f;
// The selection colour of the lamp and its beam. The lamp hangs above the
// lighthouse camera's view; the beam, two units lower, is at its top edge,
// so the picture shows the lamp's yellow on the beam's box.
constexpr Color kLampSelectionColor{1.0f, 0.8f, 0.1f, 1.0f};
constexpr const char* kProbeDataName = "lighthouse.probe";

// The lamp's place in the lighthouse and its light keys.
constexpr Vector3 kLampPosition{0.0f, 20.0f, 0.0f};
constexpr const char* kLampGroup = "default";
constexpr Color kLampColor{1.0f, 0.85f, 0.5f, 1.0f};
constexpr float kLampIntensity = 3.0f;
constexpr float kLampMaxDistance = 30.0f;

// Where the keeper stands, and the corner the probes are laid from: the
// keeper sits (2, 1, 1) from it, so at weights (0.25, 0.125, 0.125, 0.5)
// of tetrahedron 1.
constexpr float kProbeSide = 8.0f;
constexpr Vector3 kKeeperPosition{1.0f, 0.0f, 1.0f};
constexpr Vector3 kProbeCorner{-1.0f, -1.0f, 0.0f};
constexpr int32_t kProbeCount = 5;
// The probes' colours, in point order: the points along x, y and z from
// the corner, the corner, the far point.
constexpr Color kProbeColors[kProbeCount] = {
    {0.8f, 0.7f, 0.4f, 1.0f}, {1.6f, 1.2f, 0.6f, 1.0f}, {0.4f, 0.4f, 0.5f, 1.0f},
    {0.2f, 0.2f, 0.3f, 1.0f}, {2.0f, 1.7f, 1.0f, 1.0f}};

// The lighthouse's light environment: the probes at full strength and
// saturation, untinted, so a sample reaches the light block as it is.
constexpr float kLightEnvIntensity = 1.0f;
constexpr float kLightEnvSaturation = 1.0f;
constexpr Color kLightEnvTint{1.0f, 1.0f, 1.0f, 1.0f};

// The scene keys that turn the light environment on over the named probes.
void SetSceneLightEnvironment(PropertySet& sceneKeys, const char* probeData);
// The mesh key that lets the keeper sample it.
void SetKeeperLightEnvironment(PropertySet& keeperClass);

// Writes kLampClass, which inherits `agentClass` and the light module.
bool WriteLampClass(const std::string& folder, const char* agentClass);
// Writes kBeamClass, which inherits `agentClass` and the light module.
bool WriteBeamClass(const std::string& folder, const char* agentClass);
// Writes kProbeDataName.
bool WriteProbes(const std::string& folder);

} // namespace DemoLight
