// write_effect_pack <file>: writes the demo's effect pack. Every shader is
// a record of the d3d9 stand-in's simple form (the stand-in cannot run
// bytecode): vertex shaders transform by the camera's view-projection rows
// (the simple scene effects first place by the object's world rows),
// pixel shaders take a constant colour, the vertex colour, or a texture
// times the vertex colour. Each program is written for both techniques.
// Text draws its glyphs (plain, shadow and distance-field) with vertex
// colours and its background with the simple colour, all blended by
// "Alpha".
// Meshes draw with the programs of their materials' compiled passes: for
// every demo material (DemoMaterialContent) and quality entry, its main
// pass's effect type, keyed by the entry's pass name CRC, placed by the
// object's world rows and textured by the material's first texture (read
// through the material's texture transform where the paint has one), lit
// by the draw's lights block where its light model lets the diffuse light
// feature through.
// Particles draw with both particle effects at every feature set a bucket
// asks for: camera-facing quads turned by the camera block's right and up,
// coloured by the sprite's texture times the particle's colour.

#include "EffectPackWriter.h"

#include "GameEngine/app/content/DemoMaterialContent.h"
#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/K3EffectPack.h"
#include "GameEngine/render/core/K3RenderStateBlock.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "GameEngine/render/resources/K3MaterialTables.h"
#include "GameEngine/resources/DataStreamContainer.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "Platform/d3d9/ShaderRecord.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <tuple>

namespace {

// Parameter ids of the effect parameter table.
constexpr uint32_t kBufferCamera = 0;
constexpr uint32_t kBufferCameraRegisters = 27;
constexpr uint32_t kBufferObject = 3;
constexpr uint32_t kBufferObjectRegisters = 9;
constexpr uint32_t kBufferSimple = 10;
// The material's pixel block: the paint's texture transform lies in it.
constexpr uint32_t kBufferMaterialPixel = 15;
constexpr uint32_t kBufferMaterialPixelRegisters = DemoMaterial::kTransformPixelBlockFloats / 4;
// The lights block of lit draws, in the pixel registers after the material's block.
constexpr uint32_t kBufferLights = 5;
constexpr uint32_t kLitLightsRegister = kBufferMaterialPixelRegisters;
constexpr uint32_t kDiffuseMap = 16;
// The camera's right and up: the first rows of the inverse view in the camera block.
constexpr uint32_t kCameraAxesRegister = 18;
constexpr uint32_t kRenderTargetMap = 24;
// The first material sampler: a material's texture slot 0.
constexpr uint32_t kMaterialSampler0 = 47;
// Vertex shader inputs: bit (attribute kind + 8 x attribute index).
constexpr uint64_t kPositionInput = uint64_t(1) << eVertexSemantic_Position;
constexpr uint64_t kTexCoordInput = uint64_t(1) << eVertexSemantic_TexCoord;
constexpr uint64_t kColorInput = uint64_t(1) << eVertexSemantic_Color;
// A particle's record: centre, corner matrix, animation and colour words,
// velocity and orientation, and the corner.
constexpr uint64_t kParticleInputs =
    kPositionInput | kColorInput | kTexCoordInput | uint64_t(1) << eVertexSemantic_Tangent |
    uint64_t(1) << (eVertexSemantic_Color + 8) | uint64_t(1) << eVertexSemantic_Normal |
    uint64_t(1) << (eVertexSemantic_Normal + 8);

// With bWorld, sWorldMatrix, the first rows of the object buffer placed
// after the camera's, comes before the transform.
std::vector<uint8_t> VertexRecord(bool bWorld) {
    d3d9::ShaderRecord record;
    record.mStage = d3d9::ShaderStage::Vertex;
    record.mTransformRegister = 0;   // sViewProjectionMatrix, the first rows of the camera buffer
    if (bWorld)
        record.mWorldRegister = kBufferCameraRegisters;
    return d3d9::WriteShaderRecord(record);
}

std::vector<uint8_t> PixelRecord(d3d9::ColourSource source, uint32_t colourRegister = 0,
                                 uint32_t textureTransformRegister = d3d9::kNoTextureTransformRegister,
                                 uint32_t lightsRegister = d3d9::kNoLightsRegister) {
    d3d9::ShaderRecord record;
    record.mStage = d3d9::ShaderStage::Pixel;
    record.mColourSource = source;
    record.mColourRegister = colourRegister;
    record.mTextureTransformRegister = textureTransformRegister;
    record.mLightsRegister = lightsRegister;
    return d3d9::WriteShaderRecord(record);
}

struct DemoProgram {
    const char* mpEffect;
    int32_t mPixelShader;
    bool mbPlaced = false;   // placed by the object's world rows
    // Textured 2D draws (the cursors): read texture coordinates, and are
    // also made for draws alpha-blended over the picture.
    bool mbTextured2D = false;
    // Text draws: the glyphs read texture coordinates and vertex colours.
    enum TextUse { eNoText, eTextGlyphs, eTextBackground } mTextUse = eNoText;
};

// The static masks a demo batch asks with: its usage bits (none), or the
// bits derived from them and its texture indices (a first texture only).
constexpr uint32_t kMeshBatchStaticMasks[] = {0, StaticFeatureBit(eEffectFeature_LightTexture)};

// Lighting features only a light group's feature word brings; a paint's
// light model masks those it switches off out of every draw's flags. The
// rest may come from the view (reflection, fog, colour correction, brush),
// the shadow stencil or the light word, so every combination of them gets a
// program.
constexpr uint32_t kLightGroupFeatures = DynamicFeatureBit(eEffectFeature_DiffuseLight) |
                                         DynamicFeatureBit(eEffectFeature_SpecularLight) |
                                         DynamicFeatureBit(eEffectFeature_SH) |
                                         DynamicFeatureBit(eEffectFeature_RimLight);

// Every dynamic mask a draw of the type may resolve to under the technique,
// from any request within what the type allows less switchedOff.
std::set<uint32_t> DynamicMasks(int32_t type, uint32_t staticMask, int32_t technique, uint32_t switchedOff) {
    const uint32_t requestable = GetEffectDescription(type)->mAllowedDynamic[technique] & ~switchedOff;
    std::set<uint32_t> masks;
    // Every subset of requestable, the empty one last.
    for (uint32_t subset = requestable;; subset = (subset - 1) & requestable) {
        masks.insert(ResolveDynamicFeatures(type, staticMask, subset, technique, kEffectPlatformPC));
        if (subset == 0)
            break;
    }
    return masks;
}

// The same for a mesh draw, less the light group's features the paint's
// light model switches off.
std::set<uint32_t> MeshDynamicMasks(int32_t type, uint32_t staticMask, int32_t technique, int32_t lightModel) {
    return DynamicMasks(type, staticMask, technique,
                        GetMaterialLightModel(lightModel).mLightingOffMask & kLightGroupFeatures);
}

// The static features a particle bucket asks its effects for: smooth
// animation, the geometry's (facing, streak, quad and quad with a rotation
// texture), vertex textures, and on the colour pass soft depth.
std::set<uint32_t> ParticleStaticRequests(bool bColourPass) {
    const uint32_t smooth = StaticFeatureBit(eEffectFeature_ParticleSmoothAnimation);
    const uint32_t facing = StaticFeatureBit(eEffectFeature_ParticleFacing);
    const uint32_t rotation = StaticFeatureBit(eEffectFeature_ParticleRotation3D);
    const uint32_t geometries[] = {0, facing, facing | StaticFeatureBit(eEffectFeature_ParticleFacing3D), rotation,
                                   rotation | StaticFeatureBit(eEffectFeature_ParticleRotation3DTexture)};
    std::set<uint32_t> requests;
    for (const uint32_t geometry : geometries)
        for (const uint32_t animation : {0u, smooth})
            for (const uint32_t texture : {0u, StaticFeatureBit(eEffectFeature_ParticleVertexTexture)})
                for (const uint32_t soft : {0u, bColourPass ? StaticFeatureBit(eEffectFeature_SoftDepthTest) : 0u})
                    requests.insert(geometry | animation | texture | soft);
    return requests;
}

void AddParticlePrograms(EffectPackWriter& writer, int32_t vertexShader, int32_t pixelShader) {
    EffectPackPassDesc pass;
    pass.mVertexShader = vertexShader;
    pass.mPixelShader = pixelShader;
    for (const int32_t type : {int32_t(eEffectKind_Particle), int32_t(eEffectKind_ParticleNoFog)}) {
        for (int32_t technique = 0; technique < int32_t(kEffectPackTechniqueCount); ++technique) {
            std::set<uint64_t> written;
            for (const uint32_t requested : ParticleStaticRequests(type == eEffectKind_Particle)) {
                const uint32_t staticMask = ResolveStaticFeatures(type, requested, technique);
                for (const uint32_t dynamicMask : DynamicMasks(type, staticMask, technique, 0)) {
                    const uint64_t features =
                        FromStaticFeatureBits(staticMask) | FromDynamicFeatureBits(dynamicMask);
                    if (written.insert(features).second)
                        writer.AddProgram(type, features, uint32_t(technique), {pass});
                }
            }
        }
    }
}

// The pixel shaders of the mesh programs: the material's texture as it is,
// or read through the paint's texture transform; each unlit, or lit by the
// lights block where the draw has the diffuse light feature.
struct MaterialPixelShaders {
    int32_t mTexture;
    int32_t mTransformedTexture;
    int32_t mLitTexture;
    int32_t mLitTransformedTexture;
};

void AddMeshPrograms(EffectPackWriter& writer, int32_t placed, int32_t placedTextured,
                     const MaterialPixelShaders& pixelShaders) {
    std::set<std::tuple<int32_t, uint64_t, uint64_t, int32_t>> written;
    for (const DemoMaterial::Paint& paint : DemoMaterial::kPaints) {
        EffectPackPassDesc pass;
        pass.mVertexShader = paint.mbTexCoords ? placedTextured : placed;
        EffectPackPassDesc litPass = pass;
        pass.mPixelShader = paint.mbTextureTransform ? pixelShaders.mTransformedTexture : pixelShaders.mTexture;
        litPass.mPixelShader =
            paint.mbTextureTransform ? pixelShaders.mLitTransformedTexture : pixelShaders.mLitTexture;
        for (const char* passName : paint.mpPassNames) {
            const uint64_t crc = Symbol(passName).GetCRC();
            const int32_t type = GetMaterialPass(eMaterialPass_Main).mEffectType;
            for (int32_t technique = 0; technique < int32_t(kEffectPackTechniqueCount); ++technique) {
                for (const uint32_t requested : kMeshBatchStaticMasks) {
                    const uint32_t staticMask = ResolveStaticFeatures(type, requested, technique);
                    for (const uint32_t dynamicMask :
                         MeshDynamicMasks(type, staticMask, technique, paint.mLightModel)) {
                        const uint64_t features =
                            FromStaticFeatureBits(staticMask) | FromDynamicFeatureBits(dynamicMask);
                        const bool bLit = dynamicMask & DynamicFeatureBit(eEffectFeature_DiffuseLight);
                        if (written.emplace(type, features, crc, technique).second)
                            writer.AddProgram(type, features, uint32_t(technique), {bLit ? litPass : pass}, crc);
                    }
                }
            }
        }
    }
}

std::vector<uint8_t> BuildDemoPack() {
    EffectPackWriter writer;
    const int32_t vertex = writer.AddShader(eEffectShader_Vertex, {{kBufferCamera, 0, kBufferCameraRegisters}},
                                            VertexRecord(false));
    const int32_t placed = writer.AddShader(
        eEffectShader_Vertex,
        {{kBufferCamera, 0, kBufferCameraRegisters}, {kBufferObject, kBufferCameraRegisters, kBufferObjectRegisters}},
        VertexRecord(true));
    // The same, reading the texture coordinates too: the declaration then
    // carries them to the picture.
    const int32_t placedTextured = writer.AddShader(
        eEffectShader_Vertex,
        {{kBufferCamera, 0, kBufferCameraRegisters}, {kBufferObject, kBufferCameraRegisters, kBufferObjectRegisters}},
        VertexRecord(true), kPositionInput | kTexCoordInput);
    // Glyph quads: texture coordinates and a colour per vertex.
    const int32_t placedGlyphs = writer.AddShader(
        eEffectShader_Vertex,
        {{kBufferCamera, 0, kBufferCameraRegisters}, {kBufferObject, kBufferCameraRegisters, kBufferObjectRegisters}},
        VertexRecord(true), kPositionInput | kTexCoordInput | kColorInput);
    const int32_t constant = writer.AddShader(eEffectShader_Pixel, {{kBufferSimple, 0, 4}},
                                              PixelRecord(d3d9::ColourSource::Constant, 0));
    const int32_t vertexColour =
        writer.AddShader(eEffectShader_Pixel, {}, PixelRecord(d3d9::ColourSource::VertexColour));
    // The simple effects' texture tinted by the draw's colour, as every
    // draw of them fills it (white where the vertices carry the colour).
    const int32_t diffuse = writer.AddShader(eEffectShader_Pixel, {{kDiffuseMap, 0, 1}, {kBufferSimple, 0, 4}},
                                             PixelRecord(d3d9::ColourSource::TintedTexture, 0));
    const int32_t target = writer.AddShader(eEffectShader_Pixel, {{kRenderTargetMap, 0, 1}},
                                            PixelRecord(d3d9::ColourSource::TextureTimesVertexColour));
    const int32_t materialTexture = writer.AddShader(eEffectShader_Pixel, {{kMaterialSampler0, 0, 1}},
                                                     PixelRecord(d3d9::ColourSource::TextureTimesVertexColour));
    // The pixel block in c0 on: the transform's matrix and translation are
    // whole registers of it.
    static_assert(DemoMaterial::kTransformMatrixOffset % 4 == 0 &&
                  DemoMaterial::kTransformTranslationOffset == DemoMaterial::kTransformMatrixOffset + 4);
    const int32_t transformedTexture = writer.AddShader(
        eEffectShader_Pixel,
        {{kMaterialSampler0, 0, 1}, {kBufferMaterialPixel, 0, kBufferMaterialPixelRegisters}},
        PixelRecord(d3d9::ColourSource::TextureTimesVertexColour, 0,
                    uint32_t(DemoMaterial::kTransformMatrixOffset / 4)));
    const DemoProgram programs[] = {
        {"SceneSimple", constant, true, false, DemoProgram::eTextBackground},
        {"SceneSimple_Texture", diffuse, true, true, DemoProgram::eTextGlyphs},
        {"SceneText", diffuse, false, false, DemoProgram::eTextGlyphs},
        {"SceneSimple_Texture_AlphaOnly", diffuse, false, false, DemoProgram::eTextGlyphs},
        {"FX_Copy", target},
        {"FX_Null", vertexColour},
    };
    uint32_t alphaBlended = 0;
    AddBlendModeFlags(eBlendMode_Alpha, alphaBlended);
    const uint64_t alpha = FromDynamicFeatureBits(alphaBlended);
    const uint64_t vertexColourAlpha = FromStaticFeatureBits(StaticFeatureBit(eEffectFeature_VertexColor)) | alpha;
    for (const DemoProgram& program : programs) {
        const int32_t type = FindEffectKindByName(program.mpEffect);
        if (type < 0 || std::strcmp(GetEffectName(type), program.mpEffect) != 0) {
            std::fprintf(stderr, "write_effect_pack: no effect type \"%s\"\n", program.mpEffect);
            return {};
        }
        EffectPackPassDesc pass;
        pass.mVertexShader = program.mbTextured2D ? placedTextured : program.mbPlaced ? placed : vertex;
        pass.mPixelShader = program.mPixelShader;
        EffectPackPassDesc glyphPass = pass;
        glyphPass.mVertexShader = placedGlyphs;
        EffectPackPassDesc backgroundPass = pass;
        backgroundPass.mVertexShader = placed;
        for (uint32_t technique = 0; technique < kEffectPackTechniqueCount; ++technique) {
            writer.AddProgram(type, 0, technique, {pass});
            if (program.mbTextured2D)
                writer.AddProgram(type, alpha, technique, {pass});
            if (program.mTextUse == DemoProgram::eTextGlyphs)
                writer.AddProgram(type, vertexColourAlpha, technique, {glyphPass});
            else if (program.mTextUse == DemoProgram::eTextBackground)
                writer.AddProgram(type, alpha, technique, {backgroundPass});
        }
    }
    // Lit: the lights block after the material's pixel block.
    const int32_t litTexture = writer.AddShader(
        eEffectShader_Pixel, {{kMaterialSampler0, 0, 1}, {kBufferLights, kLitLightsRegister, d3d9::kLightsRegisters}},
        PixelRecord(d3d9::ColourSource::TextureTimesVertexColour, 0, d3d9::kNoTextureTransformRegister,
                    kLitLightsRegister));
    const int32_t litTransformedTexture = writer.AddShader(
        eEffectShader_Pixel,
        {{kMaterialSampler0, 0, 1},
         {kBufferMaterialPixel, 0, kBufferMaterialPixelRegisters},
         {kBufferLights, kLitLightsRegister, d3d9::kLightsRegisters}},
        PixelRecord(d3d9::ColourSource::TextureTimesVertexColour, 0,
                    uint32_t(DemoMaterial::kTransformMatrixOffset / 4), kLitLightsRegister));
    d3d9::ShaderRecord particleRecord;
    particleRecord.mStage = d3d9::ShaderStage::Vertex;
    particleRecord.mWorldRegister = kBufferCameraRegisters;
    particleRecord.mCameraAxesRegister = kCameraAxesRegister;
    const int32_t particleQuads = writer.AddShader(
        eEffectShader_Vertex,
        {{kBufferCamera, 0, kBufferCameraRegisters}, {kBufferObject, kBufferCameraRegisters, kBufferObjectRegisters}},
        d3d9::WriteShaderRecord(particleRecord), kParticleInputs);
    const int32_t spriteTexture = writer.AddShader(eEffectShader_Pixel, {{kDiffuseMap, 0, 1}},
                                                   PixelRecord(d3d9::ColourSource::TextureTimesVertexColour));
    AddParticlePrograms(writer, particleQuads, spriteTexture);
    AddMeshPrograms(writer, placed, placedTextured,
                    {materialTexture, transformedTexture, litTexture, litTransformedTexture});
    return writer.Build();
}

// The pack as a compressed container, read back from memory.
std::vector<uint8_t> Contain(const std::vector<uint8_t>& pack) {
    ContainerWriteRequest request;
    request.mpSrc = DataStreamMemory::Create(Symbol("effect-pack"));
    request.mpDest = DataStreamMemory::Create(Symbol("effect-pack-container"));
    if (!request.mpSrc || !request.mpDest ||
        !DataStreamCursor(request.mpSrc, 0).WriteExact(pack.data(), uint32_t(pack.size())))
        return {};
    request.mChunkSize = 0x4000;
    const uint64_t length = WriteContainer(request);
    std::vector<uint8_t> bytes(size_t(length), 0);
    if (!length || !DataStreamCursor(request.mpDest, 0).ReadExact(bytes.data(), uint32_t(length)))
        return {};
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: write_effect_pack <file>\n");
        return 2;
    }
    if (!AsyncHeap::Initialize() || !JobScheduler::Initialize(2)) {
        std::fprintf(stderr, "write_effect_pack: the job scheduler could not start\n");
        return 1;
    }
    InitEffectCatalog();
    const std::vector<uint8_t> bytes = Contain(BuildDemoPack());
    JobScheduler::Shutdown();
    AsyncHeap::Shutdown();
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (bytes.empty() || !file) {
        std::fprintf(stderr, "write_effect_pack: %s could not be written\n", argv[1]);
        return 1;
    }
    return 0;
}
