/*
 * Names each property key once, as an X(Name, Text) pair, and lets different macros turn the lists
 * into code: here into extern declarations, in ParticleKeys.cpp into the Symbol definitions and
 * the tables behind GetNames. One new entry therefore declares, defines and lists a key. All the
 * lists expand into the same namespace, so a Name must be unique across them; kEmitterPreRoll and
 * kEmittersPreRoll differ by a single letter. Static initialisers in other source files have no
 * fixed order against these, so they must not read a key's value, though its address is already
 * valid.
 */
#pragma once

// The particle modules' property keys: the emitter's, the affector's and the
// VFX group's, in the order their modules bind them (a VFX group's default
// set holds the emitter's "Emitter - Lighting Enable" between its
// "Emitters - Lighting Group" and "Emitters - Pre Roll", one Symbol for
// both modules), and the particle channel names, which nothing reads. Each
// constant is made by a static initialiser before main() and never changed.

#include "GameEngine/meta/Symbol.h"

#include <span>

// Each list: X(Name, Text); the constant is ParticleKeys::k<Name>.
#define PARTICLE_EMITTER_KEYS(X)                                                             \
    X(EmitterEnabled, "Emitter - Enabled")                                                   \
    X(EmitterKillParticlesOnDisable, "Emitter - Kill Particles on disable")                  \
    X(EmitterLocalSpace, "Emitter - Local Space")                                            \
    X(EmitterInheritAgentScale, "Emitter - Inherit Agent Scale")                             \
    X(EmitterEffectScale, "Emitter - Effect Scale")                                          \
    X(EmitterAlphaRef, "Emitter - Alpha Ref")                                                \
    X(EmitterRenderDepthTest, "Emitter - Render Depth Test")                                 \
    X(EmitterGlobalAlpha, "Emitter - Global Alpha")                                          \
    X(EmitterGlobalCameraAngleAlpha, "Emitter - Global Camera Angle Alpha")                  \
    X(EmitterGlobalCameraAngleAlphaFalloff, "Emitter - Global Camera Angle Alpha Falloff")   \
    X(EmitterGlobalColorCorrection, "Emitter - Global Color Correction")                     \
    X(EmitterGlobalSpeedWeight, "Emitter - Global Speed Weight")                             \
    X(EmitterGlobalTint, "Emitter - Global Tint")                                            \
    X(EmitterTargetAgent, "Emitter - Target Agent")                                          \
    X(EmitterSpawnRate, "Emitter - Spawn Rate")                                              \
    X(EmitterSpawnDelay, "Emitter - Spawn Delay")                                            \
    X(EmitterMaxParticles, "Emitter - Max Particles")                                        \
    X(EmitterSpawnBurstDuration, "Emitter - Spawn Burst Duration")                           \
    X(EmitterSpawnAngle, "Emitter - Spawn Angle")                                            \
    X(EmitterSpawnShape, "Emitter - Spawn Shape")                                            \
    X(EmitterSpawnVolumeSize, "Emitter - Spawn Volume Size")                                 \
    X(EmitterSpawnVolumeOffset, "Emitter - Spawn Volume Offset")                             \
    X(EmitterSpawnVolumeSweep, "Emitter - Spawn Volume Sweep")                               \
    X(EmitterSpawnVolumeRandomization, "Emitter - Spawn Volume Randomization")               \
    X(EmitterSpawnVolumeThickness, "Emitter - Spawn Volume Thickness")                       \
    X(EmitterSpawnDirectionFromPosition, "Emitter - Spawn Direction from Position")          \
    X(EmitterSpawnRandomizeInitial, "Emitter - Spawn Randomize Initial")                     \
    X(EmitterLocalPosition, "Emitter - Local Position")                                      \
    X(EmitterGlobalAcceleration, "Emitter - Global Acceleration")                            \
    X(EmitterPPLifespanMin, "Emitter - PP Lifespan Min")                                     \
    X(EmitterPPLifespanMax, "Emitter - PP Lifespan Max")                                     \
    X(EmitterPPSpeedMin, "Emitter - PP Speed Min")                                           \
    X(EmitterPPSpeedMax, "Emitter - PP Speed Max")                                           \
    X(EmitterRenderLayer, "Emitter - Render Layer")                                          \
    X(EmitterSprite, "Emitter - Sprite")                                                     \
    X(EmitterSpriteAnimations, "Emitter - Sprite Animations")                                \
    X(EmitterPPScaleX, "Emitter - PP ScaleX")                                                \
    X(EmitterPPScaleY, "Emitter - PP ScaleY")                                                \
    X(EmitterPPScaleMin, "Emitter - PP Scale Min")                                           \
    X(EmitterPPScaleMax, "Emitter - PP Scale Max")                                           \
    X(EmitterPPRotationMin, "Emitter - PP Rotation Min")                                     \
    X(EmitterPPRotationMax, "Emitter - PP Rotation Max")                                     \
    X(EmitterPPRotationScalar, "Emitter - PP Rotation Scalar")                               \
    X(EmitterPPRotationSpeedMin, "Emitter - PP Rotation Speed Min")                          \
    X(EmitterPPRotationSpeedMax, "Emitter - PP Rotation Speed Max")                          \
    X(EmitterPPRotationSpeedScalar, "Emitter - PP Rotation Speed Scalar")                    \
    X(EmitterPPIntensityMin, "Emitter - PP Intensity Min")                                   \
    X(EmitterPPIntensityMax, "Emitter - PP Intensity Max")                                   \
    X(EmitterPPAlphaMin, "Emitter - PP Alpha Min")                                           \
    X(EmitterPPAlphaMax, "Emitter - PP Alpha Max")                                           \
    X(EmitterPPColorType, "Emitter - PP Color Type")                                         \
    X(EmitterTriggerEnable, "Emitter - Trigger Enable")                                      \
    X(EmitterConstraintType, "Emitter - Constraint Type")                                    \
    X(EmitterConstraintLength, "Emitter - Constraint Length")                                \
    X(EmitterPPBounceMin, "Emitter - PP Bounce Min")                                         \
    X(EmitterPPBounceMax, "Emitter - PP Bounce Max")                                         \
    X(EmitterSpriteAnimationRate, "Emitter - Sprite Animation Rate")                         \
    X(EmitterAlphaMode, "Emitter - Alpha Mode")                                              \
    X(EmitterSortMode, "Emitter - Sort Mode")                                                \
    X(EmitterProperties, "Emitter - Properties")                                             \
    X(EmitterPropertyAnimations, "Emitter - Property Animations")                            \
    X(EmitterPPColor, "Emitter - PP Color")                                                  \
    X(EmitterLightingGroup, "Emitter - Lighting Group")                                      \
    X(EmitterParticleGroup, "Emitter - Particle Group")                                      \
    X(EmitterPPInheritVelocity, "Emitter - PP Inherit Velocity")                             \
    X(EmitterPPFaceDirection, "Emitter - PP Face Direction")                                 \
    X(EmitterSpriteAnimationSmooth, "Emitter - Sprite Animation Smooth")                     \
    X(EmitterLightingEnable, "Emitter - Lighting Enable")                                    \
    X(EmitterUseAgentVisibility, "Emitter - Use Agent Visibility")                           \
    X(EmitterLowResolution, "Emitter - Low Resolution")                                      \
    X(EmitterSoftDepthTest, "Emitter - Soft Depth Test")                                     \
    X(EmitterPPScaleBySpeed, "Emitter - PP Scale By Speed")                                  \
    X(EmitterSpriteAnimationType, "Emitter - Sprite Animation Type")                         \
    X(EmitterSpriteAnimationCycles, "Emitter - Sprite Animation Cycles")                     \
    X(EmitterFadeNearStart, "Emitter - Fade Near Start")                                     \
    X(EmitterFadeNearEnd, "Emitter - Fade Near End")                                         \
    X(EmitterFadeFarStart, "Emitter - Fade Far Start")                                       \
    X(EmitterFadeFarEnd, "Emitter - Fade Far End")                                           \
    X(EmitterGlobalForce, "Emitter - Global Force")                                          \
    X(EmitterGlobalDrag, "Emitter - Global Drag")                                            \
    X(EmitterGlobalAttraction, "Emitter - Global Attraction")                                \
    X(EmitterGlobalBounce, "Emitter - Global Bounce")                                        \
    X(EmitterGlobalLifeUpdate, "Emitter - Global Life Update")                               \
    X(EmitterTeleportThreshold, "Emitter - Teleport Threshold")                              \
    X(EmitterTimeScale, "Emitter - Time Scale")                                              \
    X(EmitterPreRoll, "Emitter - Pre Roll")                                                  \
    X(EmitterPPRotationRandomDir, "Emitter - PP Rotation Random Dir")                        \
    X(EmitterPPRotationUseEmitterDir, "Emitter - PP Rotation Use Emitter Dir")               \
    X(EmitterGeometryType, "Emitter - Geometry Type")                                        \
    X(EmitterGeometryPivotX, "Emitter - Geometry Pivot X")                                   \
    X(EmitterGeometryPivotY, "Emitter - Geometry Pivot Y")                                   \
    X(EmitterGeometryRotation, "Emitter - Geometry Rotation")                                \
    X(EmitterForceLinearDepthWrite, "Emitter - Force Linear Depth Write")

// The position of an entry matters, not its prefix: "KillVolume - Extents" is fourth while
// "KillVolume - Kill Inside" is last. The table in ParticleKeys.cpp copies this order, so sorting
// or grouping the entries would change what GetNames returns for Group::eAffector. The prefix
// stays in the Name because the part after it can repeat: "Attractor - Life Drain" and "Collider -
// Life Drain" need two constants.
#define PARTICLE_AFFECTOR_KEYS(X)                         \
    X(AffectorGroups, "Affector - Groups")                \
    X(AffectorEnabled, "Affector - Enabled")              \
    X(AffectorType, "Affector - Type")                    \
    X(KillVolumeExtents, "KillVolume - Extents")          \
    X(AttractorStrength, "Attractor - Strength")          \
    X(AttractorLifeDrain, "Attractor - Life Drain")       \
    X(ColliderBounce, "Collider - Bounce")                \
    X(ColliderLifeDrain, "Collider - Life Drain")         \
    X(AttractorMaxDistance, "Attractor - Max Distance")   \
    X(ForceStrength, "Force - Strength")                  \
    X(KillVolumeKillInside, "KillVolume - Kill Inside")

// Many of these texts differ from an emitter key only in the plural "Emitters", yet they make
// different Symbols, so a value set under one is not found under the other. The emitter's lighting
// switch is left out on purpose: an entry for it here would define kEmitterLightingEnable a second
// time. ParticleKeys.cpp inserts it right after EmittersLightingGroup instead, so moving that
// entry moves the shared key with it, and an entry put directly behind it here ends up behind the
// shared key in the table.
#define PARTICLE_VFX_GROUP_KEYS(X)                                            \
    X(VFXProperties, "VFX Properties")                                        \
    X(VFXPropertiesIndex, "VFX Properties Index")                             \
    X(VFXGroupProperties, "VFX Group Properties")                             \
    X(VFXGroupPropertiesIndex, "VFX Group Properties Index")                  \
    X(EnableType, "Enable Type")                                              \
    X(EmittersTriggerEnable, "Emitters - Trigger Enable")                     \
    X(SpawnAutomatic, "Spawn - Automatic")                                    \
    X(EmittersEnabled, "Emitters - Enabled")                                  \
    X(EmittersSpawnDelay, "Emitters - Spawn Delay")                           \
    X(SpawnDelay, "Spawn - Delay")                                            \
    X(SpawnDelayRandomScale, "Spawn - Delay Random Scale")                    \
    X(EmittersSpawnVolumeOffset, "Emitters - Spawn Volume Offset")            \
    X(EmittersLocalPosition, "Emitters - Local Position")                     \
    X(EmittersLocalSpace, "Emitters - Local Space")                           \
    X(EmittersInheritAgentScale, "Emitters - Inherit Agent Scale")            \
    X(EmittersRenderDepthTest, "Emitters - Render Depth Test")                \
    X(EmittersSoftDepthTest, "Emitters - Soft Depth Test")                    \
    X(EmittersRenderLayer, "Emitters - Render Layer")                         \
    X(EmittersMaxParticles, "Emitters - Max Particles")                       \
    X(EmittersEffectScale, "Emitters - Effect Scale")                         \
    X(EmittersEffectScaleRand, "Emitters - Effect Scale Rand")                \
    X(EmittersTimeScale, "Emitters - Time Scale")                             \
    X(EmittersTeleportThreshold, "Emitters - Teleport Threshold")             \
    X(EmittersFadeNearStart, "Emitters - Fade Near Start")                    \
    X(EmittersFadeNearEnd, "Emitters - Fade Near End")                        \
    X(EmittersFadeFarStart, "Emitters - Fade Far Start")                      \
    X(EmittersFadeFarEnd, "Emitters - Fade Far End")                          \
    X(EmittersSpawnBurstDuration, "Emitters - Spawn Burst Duration")          \
    X(EmittersGlobalAlpha, "Emitters - Global Alpha")                         \
    X(EmittersGlobalSpeedWeight, "Emitters - Global Speed Weight")            \
    X(EmittersGlobalTint, "Emitters - Global Tint")                           \
    X(EmittersParticleGroup, "Emitters - Particle Group")                     \
    X(EmittersLightingGroup, "Emitters - Lighting Group")                     \
    X(EmittersPreRoll, "Emitters - Pre Roll")                                 \
    X(EmittersForceLinearDepthWrite, "Emitters - Force Linear Depth Write")

// These go through the same expansions as the property keys and so become constants and a table of
// their own. A Name has to be a valid identifier, so it drops the spaces and the hyphen of its
// text: "Particle - Rotation 3D" becomes kParticleRotation3D. The overall scale and the two
// per-axis scales are three separate Symbols, as are the two rotations.
#define PARTICLE_CHANNEL_NAMES(X)                     \
    X(ParticlePosition, "Particle - Position")        \
    X(ParticleColor, "Particle - Color")              \
    X(ParticleAlpha, "Particle - Alpha")              \
    X(ParticleScale, "Particle - Scale")              \
    X(ParticleScaleX, "Particle - ScaleX")            \
    X(ParticleScaleY, "Particle - ScaleY")            \
    X(ParticleShearX, "Particle - ShearX")            \
    X(ParticleShearY, "Particle - ShearY")            \
    X(ParticleRotation, "Particle - Rotation")        \
    X(ParticleRotation3D, "Particle - Rotation 3D")

namespace ParticleKeys {

// The ## joins k and the Name into one identifier, so PreRoll-style names never appear without the
// prefix; Text is not used in this expansion. The extern is needed because a const object at
// namespace scope is otherwise private to its source file. ParticleKeys.cpp includes this header
// before it defines the constants, and that earlier declaration is what gives its definitions
// external linkage, so every user shares one object per key.
#define PARTICLE_KEY_DECLARE(Name, Text) extern const Symbol k##Name;
// The lists are declared in the same order as ParticleKeys.cpp defines them. Within that one
// source file the constants are initialised in order of definition, so the emitter's come first
// and the channel names last. A Name used twice would still pass here, as an extern declaration
// may be repeated, but its second definition in ParticleKeys.cpp would not compile.
PARTICLE_EMITTER_KEYS(PARTICLE_KEY_DECLARE)
PARTICLE_AFFECTOR_KEYS(PARTICLE_KEY_DECLARE)
PARTICLE_VFX_GROUP_KEYS(PARTICLE_KEY_DECLARE)
PARTICLE_CHANNEL_NAMES(PARTICLE_KEY_DECLARE)
#undef PARTICLE_KEY_DECLARE

// One key of a list: its text and its constant.
struct Name {
    // Points to a string literal, which lasts as long as the program, so nothing has to free it.
    // It can be read even before the Symbol beside it has been made.
    const char* mpText;
    // The address of the shared constant, not a copy, so entries can be compared by pointer: the
    // VFX group's table finds its insertion point that way. Reading the Symbol through it has to
    // wait until the static initialisers of ParticleKeys.cpp have run.
    const Symbol* mpKey;
};

// Each value selects one table in GetNames. A further group needs more than a value here: a list,
// its declaration, definition and table expansions, and a case in the switch, without which
// GetNames would return an empty span for it.
enum class Group {
    eEmitter,   // binding order
    eAffector,  // default set order
    eVfxGroup,  // default set order, the shared lighting key in its place
    eChannels,
};
// Returns a view of a static table, so the caller owns nothing and may keep the span as long as it
// likes. Entries come in list order. The emitter's lighting key is in both the emitter's and the
// VFX group's names with the same mpKey, so code that joins the two groups meets it twice. A value
// outside the enumeration gives an empty span.
std::span<const Name> GetNames(Group group);

} // namespace ParticleKeys
