/*
 * Turns each row of kPaints into a property set file that holds a compiled material description
 * together with the values it refers to. WritePaint first completes the K3MaterialData, with its
 * renames in sorted order and one FillEntry call per quality entry, and only then puts it into the
 * set. The description holds key names and block offsets while the set holds the colour, texture
 * and transform values under those same keys, so both sides must be built from the same Paint
 * fields. A faded paint also carries a small postfix program that computes its colour from the
 * time.
 */
#include "DemoMaterialContent.h"

#include "DemoContentFiles.h"

#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/resources/K3MaterialData.h"
#include "GameEngine/render/resources/K3MaterialEnumValues.h"
#include "GameEngine/render/resources/K3MaterialTables.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace DemoMaterial {
namespace {

// Pre-shader opcodes the fade uses.
constexpr uint8_t kOpEnd = 1;
// The float's four bytes follow the opcode in the program.
constexpr uint8_t kOpImmediate = 2;     // one float, held in all four lanes
// One byte follows, the index of the element to read.
constexpr uint8_t kOpInputFloat4 = 9;   // four input floats from an element
constexpr uint8_t kOpOneMinus = 11;
constexpr uint8_t kOpSaturate = 14;
constexpr uint8_t kOpMultiply = 22;
constexpr uint8_t kOpTime = 35;

// The entry's draws bind its pixel-stage block.
constexpr uint32_t kEntryFlagPixelBlock = 0x2;

constexpr const char* kVisibleKey = "Material - Visible";
constexpr const char* kLightModelKey = "Material - Light Model";

// colour * (1 - saturate(kFadePerSecond * time)), the colour being the
// pre-shader input at element 0.
void AppendFadeProgram(std::vector<uint8_t>& program) {
    uint8_t rate[sizeof(float)];
    std::memcpy(rate, &kFadePerSecond, sizeof(rate));
    // Operands come before their operator. The colour waits at the bottom while time * rate is
    // multiplied, saturated and taken from one, and the last multiply applies the result to it. At
    // one second the factor is 1 - 0.25 = 0.75, so a red of 0.5 becomes 0.375.
    program.insert(program.end(), {kOpInputFloat4, 0, kOpTime, kOpImmediate});
    program.insert(program.end(), std::begin(rate), std::end(rate));
    program.insert(program.end(), {kOpMultiply, kOpSaturate, kOpOneMinus, kOpMultiply, kOpEnd});
}

// The colour in the pixel block at 0 and, when faded, in the pre-shader
// block at 0; the texture in its slot; drawn opaque in the main pass.
void FillEntry(K3MaterialCompiledData& entry, const Paint& paint, bool bFaded, const char* passName) {
    K3MaterialParameter* const color = entry.mParameters.AddElement();
    color->mName = Symbol(paint.mpColorKey);
    color->mValueType = eMaterialParameter_Color;
    color->mScalarOffset[eMaterialShaderStage_Pixel] = 0;
    // Offset 0 is a valid place, so -1 stands for not being in the pre-shader block.
    color->mPreShaderScalarOffset = bFaded ? 0 : -1;

    const std::string textureName = paint.mpTextureName;
    K3MaterialTexture* const texture = entry.mTextures.AddElement();
    texture->mName = Symbol(paint.mpTextureKey);
    texture->mTextureName = Symbol(paint.mpTextureName);
    texture->mTextureNameWithoutExtension = Symbol(textureName.substr(0, textureName.rfind('.')).c_str());
    texture->mTextureIndex = kTextureSlot;

    K3MaterialPassData* const pass = entry.mPasses.AddElement();
    pass->mPassType = eMaterialPass_Main;
    pass->mBlendMode = eMaterialBlendMode_Opaque;
    pass->mMaterialCrc = Symbol(passName).GetCRC();
    // These three sets sum up what the entry contains and have to be kept in step with the pass
    // and texture added above.
    entry.mMaterialBlendModes.Set(eMaterialBlendMode_Opaque);
    entry.mMaterialPasses.Set(eMaterialPass_Main);
    entry.mMaterialChannels.Set(eMaterialChannel_DiffuseColor);
    // A faded entry needs floats 0 to 3 for the plain colour and 4 to 7 for the faded one;
    // otherwise four are enough.
    entry.mParameterBufferScalarSize[eMaterialShaderStage_Pixel] = bFaded ? kPixelBlockFloats : 4;
    if (paint.mbTextureTransform) {
        K3MaterialTransform2D* const transform = entry.mTransforms.AddElement();
        transform->mParameterPrefix = Symbol(paint.mpTextureKey);
        transform->mScalarOffset0[eMaterialShaderStage_Pixel] = kTransformMatrixOffset;
        transform->mScalarOffset1[eMaterialShaderStage_Pixel] = kTransformTranslationOffset;
        // Replaces the size set above, so it must come after it. The transform starts at float 8
        // in both quality entries, so an entry without the fade simply leaves 4 to 7 as a gap.
        entry.mParameterBufferScalarSize[eMaterialShaderStage_Pixel] = kTransformPixelBlockFloats;
        entry.mFlags.mFlags |= kEntryFlagPixelBlock;
    }

    if (!bFaded)
        return;
    std::vector<uint8_t> program;
    AppendFadeProgram(program);
    entry.mPreShaderBuffer.SetData(int32_t(program.size()), program.data());
    K3MaterialPreShader* const fade = entry.mPreShaders.AddElement();
    fade->mValueType = eMaterialParameter_Color;
    // The buffer holds this one program, so it starts at 0.
    fade->mPreShaderOffset = 0;
    // The result lands behind the plain colour and does not overwrite it.
    fade->mScalarParameterOffset[eMaterialShaderStage_Pixel] = kFadedColorOffset;
    entry.mPreShaderParameterBufferScalarSize = kPreShaderBlockFloats;
}

// The texture's name without its extension: what its keys are named after.
std::string TextureKeyBase(const Paint& paint) {
    const std::string name = paint.mpTextureName;
    // "boat.d3dtx" gives "boat"; a name without a dot comes back whole, because rfind then returns
    // npos.
    return name.substr(0, name.rfind('.'));
}

// The transform's components under the texture's keys, kept in name order
// as the material's lookups need.
void AddTransformRenames(K3MaterialData& data, const Paint& paint) {
    const std::string base = TextureKeyBase(paint);
    for (int32_t k = 0; k < eMaterialTransform2D_Count; ++k) {
        // Maps a component's key in the material to the name scripts use, such as "Boat Paint
        // Texture Move U" to "boat - Move U".
        K3MaterialRuntimeProperty* const rename = data.mRuntimeProperties.AddElement();
        rename->mName = MakeTransform2DParamKey(Symbol(paint.mpTextureKey), k);
        rename->mRuntimeName = Symbol((base + " - " + GetMaterialTransform2DParam(k).mpDisplayName).c_str());
    }
}

void SortRenames(K3MaterialData& data) {
    const int32_t count = data.mRuntimeProperties.GetSize();
    // Also keeps an empty array from being indexed at 0. The order is that of Symbol's operator <
    // on the material's own key, not on the runtime name.
    if (count > 1)
        std::sort(&data.mRuntimeProperties[0], &data.mRuntimeProperties[0] + count,
                  [](const K3MaterialRuntimeProperty& a, const K3MaterialRuntimeProperty& b) { return a.mName < b.mName; });
}

bool WritePaint(const std::string& folder, const Paint& paint) {
    K3MaterialData data;
    data.mMaterialName = Symbol(paint.mpMaterialName);
    data.mRuntimePropertiesName = Symbol((std::string(paint.mpMaterialName) + " Runtime").c_str());
    if (paint.mpVisibleRuntimeKey) {
        K3MaterialRuntimeProperty* const rename = data.mRuntimeProperties.AddElement();
        rename->mName = Symbol(kVisibleKey);
        rename->mRuntimeName = Symbol(paint.mpVisibleRuntimeKey);
    }
    if (paint.mbTextureTransform)
        AddTransformRenames(data, paint);
    // Runs once all renames are in; one added after this would break the order.
    SortRenames(data);
    // Only entry 0 can fade, so a faded paint still gets a plain entry 1.
    for (int32_t q = 0; q < kEntryCount; ++q)
        FillEntry(data.mCompiledData[q], paint, paint.mbFaded && q == 0, paint.mpPassNames[q]);

    PropertySet* const set = new PropertySet();
    set->SetKeyValue(Symbol(K3MaterialData::kPropertyKey), data);
    set->SetKeyValue(Symbol(paint.mpColorKey), paint.mColor);
    set->SetKeyValue(Symbol(paint.mpTextureKey), Handle<K3Texture>(Symbol(paint.mpTextureName)));
    set->SetKeyBool(Symbol(kVisibleKey), true);
    set->SetKeyValue(Symbol(kLightModelKey), MaterialLightModelValue(paint.mLightModel));
    // The mesh asks its materials whether they blend.
    set->SetKeyValue(Symbol(D3DMesh::kMaterialBlendModeKey), int32_t(0));
    // The defaults go under the material's own keys, the left side of the renames. Without a
    // transform the loop does not run at all.
    for (int32_t k = 0; paint.mbTextureTransform && k < eMaterialTransform2D_Count; ++k)
        set->SetKeyValue(MakeTransform2DParamKey(Symbol(paint.mpTextureKey), k), GetMaterialTransform2DParam(k).mDefault);
    set->SetFlags(PropertySet::eFlag_MaterialRuntimeProperties);
    const bool bWritten = WriteObject(folder, paint.mpFileName, *set);
    delete set;
    return bWritten;
}

} // namespace

bool WritePaints(const std::string& folder) {
    bool bWritten = true;
    for (const Paint& paint : kPaints)
        bWritten = WritePaint(folder, paint) && bWritten;
    return bWritten;
}

} // namespace DemoMaterial
