/*
 * Ties the particle enumerations to the names their values go by. Each table pairs a text with its
 * number, and one macro generates a Build function per type that passes the type's table to
 * BuildEnumWrapperOf. The types themselves, with their defaults, come from the list in
 * ParticleEnums.h, so a type added there also needs a table and a builder line here.
 */
#include "GameEngine/particles/ParticleEnums.h"

namespace {

constexpr MetaNamedValue kSpawnShapeNames[] = {
    {"eEmitterSpawn_Box", 1}, {"eEmitterSpawn_Sphere", 2}, {"eEmitterSpawn_Cylinder", 3}};
constexpr MetaNamedValue kColorTypeNames[] = {
    {"eEmitterColorType_Constant", 1}, {"eEmitterColorType_Random_Lerp", 2},
    {"eEmitterColorType_Random_Discrete", 3}, {"eEmitterColorType_BurstLife_Lerp", 4}};
constexpr MetaNamedValue kConstraintTypeNames[] = {
    {"eEmitterConstraintType_None", 1}, {"eEmitterConstraintType_0Point", 2},
    {"eEmitterConstraintType_1Point", 3}, {"eEmitterConstraintType_2Point", 4}};
constexpr MetaNamedValue kSpriteAnimationTypeNames[] = {
    {"eEmitterSpriteAnimationType_Linear", 1}, {"eEmitterSpriteAnimationType_Random", 2}};
// The last entry, 4, is also what a new EnumEmitterTriggerEnable holds; the other types start at
// 1, the first entry of their tables.
constexpr MetaNamedValue kTriggerEnableNames[] = {
    {"eEmitterTriggerEnable_None", 1}, {"eEmitterTriggerEnable_AgentVis", 2},
    {"eEmitterTriggerEnable_AgentVisInvert", 3}, {"eEmitterTriggerEnable_Default", 4}};
constexpr MetaNamedValue kEmittersEnableTypeNames[] = {
    {"eEmittersEnableType_All", 1}, {"eEmittersEnableType_Random", 2}, {"eEmittersEnableType_Sequential", 3}};
constexpr MetaNamedValue kSortModeNames[] = {
    {"eParticleSortMode_None", 1}, {"eParticleSortMode_ByDistance", 2}, {"eParticleSortMode_YoungestFirst", 3},
    {"eParticleSortMode_OldestFirst", 4}};
constexpr MetaNamedValue kGeometryTypeNames[] = {
    {"eParticleGeometry_Sprite", 1}, {"eParticleGeometry_Quad", 2}, {"eParticleGeometry_Streak", 3}};

} // namespace

// Defines a member of a specialisation the header has already declared, which is why no template<>
// stands before it. The uses must stay outside the unnamed namespace, since such a member can only
// be defined in a namespace that encloses its specialisation.
#define ENGINE_PARTICLE_ENUM_BUILDER(Type, Names)                               \
    void MetaClassBuilder<Type>::Build(MetaClassDescription& description) {     \
        BuildEnumWrapperOf<Type>(description, Names);                           \
    }
ENGINE_PARTICLE_ENUM_BUILDER(EnumEmitterSpawnShape, kSpawnShapeNames)
ENGINE_PARTICLE_ENUM_BUILDER(EnumEmitterColorType, kColorTypeNames)
ENGINE_PARTICLE_ENUM_BUILDER(EnumEmitterConstraintType, kConstraintTypeNames)
ENGINE_PARTICLE_ENUM_BUILDER(EnumEmitterSpriteAnimationType, kSpriteAnimationTypeNames)
ENGINE_PARTICLE_ENUM_BUILDER(EnumEmitterTriggerEnable, kTriggerEnableNames)
ENGINE_PARTICLE_ENUM_BUILDER(EnumEmittersEnableType, kEmittersEnableTypeNames)
ENGINE_PARTICLE_ENUM_BUILDER(EnumParticleSortMode, kSortModeNames)
ENGINE_PARTICLE_ENUM_BUILDER(EnumParticleGeometryType, kGeometryTypeNames)
#undef ENGINE_PARTICLE_ENUM_BUILDER
