#pragma once

// The demo's compiled materials, written by write_demo_content: each a
// property set holding its K3MaterialData, its colour and texture, flagged
// to build its runtime property set on load. Every entry draws opaque in
// the main pass, the boat's paint with the unlit light model, the stairs'
// stone and the keeper's coat lit per vertex (their draws take the light
// group's diffuse and harmonics features), so the mesh asks only for the
// programs the effect pack writes for the entries' pass names and light
// models (write_effect_pack reads this list).
//
// The boat's paint: quality entry 0 reads the colour into the pre-shader
// block and into the pixel block at 0, binds the texture to slot 0, and
// runs one pre-shader program that fades the colour with time into the
// pixel block at 4:
//   colour * (1 - saturate(kFadePerSecond * time))
// Entry 1, the lower quality, has the colour and the texture but no fade.
// The material renames its visibility for the boat's agent. The stairs'
// stone and the keeper's coat have the colour and the texture in both
// entries.
//
// A paint with a texture transform (the boat's paint, the stairs' stone)
// has in both entries one transform of the texture coordinates in the pixel
// block, its matrix at kTransformMatrixOffset and its translation at
// kTransformTranslationOffset, whose 13 components ("<texture key> Move U",
// ...) the material renames to the texture's keys ("stairs - Move U", ...)
// with their defaults in the material's set: scripts scroll, scale and turn
// the texture through ShaderSetMoveU and its siblings. Its main-pass
// programs read the texture through that transform.

#include "GameEngine/core/Color.h"
#include "GameEngine/render/resources/K3MaterialTables.h"

#include <cstdint>
#include <iterator>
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
// The texture transform's floats in the pixel block of a paint with one:
// whole registers 2 and 3, after the colours.
constexpr int32_t kTransformMatrixOffset = 8;
constexpr int32_t kTransformTranslationOffset = 12;
constexpr uint32_t kTransformPixelBlockFloats = 16;

constexpr const char* kStairsStoneName = "stairs_stone.prop";
constexpr const char* kStairsTextureName = "stairs.d3dtx";
constexpr const char* kKeeperCoatName = "keeper_coat.prop";
constexpr const char* kKeeperTextureName = "keeper.d3dtx";

// Quality entries of every material.
constexpr int32_t kEntryCount = 2;

struct Paint {
    const char* mpFileName;
    const char* mpMaterialName;
    const char* mpColorKey;
    const char* mpTextureKey;
    const char* mpTextureName;
    // Null: the visibility keeps its name.
    const char* mpVisibleRuntimeKey;
    Color mColor;
    // Entry 0 fades the colour with time.
    bool mbFaded;
    // Names whose CRCs identify each entry's compiled main-pass program.
    const char* mpPassNames[kEntryCount];
    // The meshes wearing it carry texture coordinates.
    bool mbTexCoords;
    // Scripts move its texture through the texture's keys.
    bool mbTextureTransform;
    // Its "Material - Light Model".
    int32_t mLightModel;
};

constexpr Paint kPaints[] = {
    {kBoatPaintName, "boat_paint", kColorKey, kTextureKey, kBoatTextureName, kVisibleRuntimeKey, kPaintColor, true,
     {"boat_paint faded", "boat_paint plain"}, true, true, eMaterialLightModel_Unlit},
    {kStairsStoneName, "stairs_stone", "Stairs Stone Color", "Stairs Stone Texture", kStairsTextureName, nullptr,
     Color{1.0f, 1.0f, 1.0f, 1.0f}, false, {"stairs_stone high", "stairs_stone low"}, true, true,
     eMaterialLightModel_VertexDiffuse},
    {kKeeperCoatName, "keeper_coat", "Keeper Coat Color", "Keeper Coat Texture", kKeeperTextureName, nullptr,
     Color{1.0f, 1.0f, 1.0f, 1.0f}, false, {"keeper_coat high", "keeper_coat low"}, true, false,
     eMaterialLightModel_VertexDiffuse},
};

// Writes every paint of kPaints into the folder.
bool WritePaints(const std::string& folder);

} // namespace DemoMaterial
