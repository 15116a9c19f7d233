#include "DemoMaterialContent.h"

#include "DemoContentFiles.h"

#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/resources/K3MaterialData.h"
#include "GameEngine/render/resources/K3MaterialTables.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <cstring>
#include <iterator>
#include <vector>

namespace DemoMaterial {
namespace {

// Pre-shader opcodes the fade uses.
constexpr uint8_t kOpEnd = 1;
constexpr uint8_t kOpImmediate = 2;     // one float, held in all four lanes
constexpr uint8_t kOpInputFloat4 = 9;   // four input floats from an element
constexpr uint8_t kOpOneMinus = 11;
constexpr uint8_t kOpSaturate = 14;
constexpr uint8_t kOpMultiply = 22;
constexpr uint8_t kOpTime = 35;

constexpr const char* kMaterialName = "boat_paint";
constexpr const char* kRuntimeSetName = "boat_paint Runtime";
constexpr const char* kVisibleKey = "Material - Visible";

// colour * (1 - saturate(kFadePerSecond * time)), the colour being the
// pre-shader input at element 0.
void AppendFadeProgram(std::vector<uint8_t>& program) {
    uint8_t rate[sizeof(float)];
    std::memcpy(rate, &kFadePerSecond, sizeof(rate));
    program.insert(program.end(), {kOpInputFloat4, 0, kOpTime, kOpImmediate});
    program.insert(program.end(), std::begin(rate), std::end(rate));
    program.insert(program.end(), {kOpMultiply, kOpSaturate, kOpOneMinus, kOpMultiply, kOpEnd});
}

// The colour in the pixel block at 0 and, when faded, in the pre-shader
// block at 0; the texture in its slot; drawn opaque in the main pass.
void FillEntry(K3MaterialCompiledData& entry, bool bFaded, const char* passName) {
    K3MaterialParameter* const color = entry.mParameters.AddElement();
    color->mName = Symbol(kColorKey);
    color->mValueType = eMaterialParameter_Color;
    color->mScalarOffset[eMaterialShaderStage_Pixel] = 0;
    color->mPreShaderScalarOffset = bFaded ? 0 : -1;

    K3MaterialTexture* const texture = entry.mTextures.AddElement();
    texture->mName = Symbol(kTextureKey);
    texture->mTextureName = Symbol(kBoatTextureName);
    texture->mTextureNameWithoutExtension = Symbol("boat");
    texture->mTextureIndex = kTextureSlot;

    K3MaterialPassData* const pass = entry.mPasses.AddElement();
    pass->mPassType = eMaterialPass_Main;
    pass->mBlendMode = eMaterialBlendMode_Opaque;
    pass->mMaterialCrc = Symbol(passName).GetCRC();
    entry.mMaterialBlendModes.Set(eMaterialBlendMode_Opaque);
    entry.mMaterialPasses.Set(eMaterialPass_Main);
    entry.mMaterialChannels.Set(eMaterialChannel_DiffuseColor);
    entry.mParameterBufferScalarSize[eMaterialShaderStage_Pixel] = bFaded ? kPixelBlockFloats : 4;

    if (!bFaded)
        return;
    std::vector<uint8_t> program;
    AppendFadeProgram(program);
    entry.mPreShaderBuffer.SetData(int32_t(program.size()), program.data());
    K3MaterialPreShader* const fade = entry.mPreShaders.AddElement();
    fade->mValueType = eMaterialParameter_Color;
    fade->mPreShaderOffset = 0;
    fade->mScalarParameterOffset[eMaterialShaderStage_Pixel] = kFadedColorOffset;
    entry.mPreShaderParameterBufferScalarSize = kPreShaderBlockFloats;
}

} // namespace

bool WriteBoatPaint(const std::string& folder) {
    K3MaterialData data;
    data.mMaterialName = Symbol(kMaterialName);
    data.mRuntimePropertiesName = Symbol(kRuntimeSetName);
    K3MaterialRuntimeProperty* const rename = data.mRuntimeProperties.AddElement();
    rename->mName = Symbol(kVisibleKey);
    rename->mRuntimeName = Symbol(kVisibleRuntimeKey);
    FillEntry(data.mCompiledData[0], true, "boat_paint faded");
    FillEntry(data.mCompiledData[1], false, "boat_paint plain");

    PropertySet* const paint = new PropertySet();
    paint->SetKeyValue(Symbol(K3MaterialData::kPropertyKey), data);
    paint->SetKeyValue(Symbol(kColorKey), kPaintColor);
    paint->SetKeyValue(Symbol(kTextureKey), Handle<K3Texture>(Symbol(kBoatTextureName)));
    paint->SetKeyBool(Symbol(kVisibleKey), true);
    // The mesh asks its materials whether they blend.
    paint->SetKeyValue(Symbol(D3DMesh::kMaterialBlendModeKey), int32_t(0));
    paint->SetFlags(PropertySet::eFlag_MaterialRuntimeProperties);
    const bool bWritten = WriteObject(folder, kBoatPaintName, *paint);
    delete paint;
    return bWritten;
}

} // namespace DemoMaterial
