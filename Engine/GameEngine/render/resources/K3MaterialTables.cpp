/*
 * Holds the tables that describe material shader stages, light models, passes, channels,
 * properties and inputs, with conversions for swizzles, blend modes and value types. Tables
 * without symbols are constant and read directly. Those with symbols are completed once by
 * BuildSymbols, which their accessors and the searches reach through EnsureBuilt before touching a
 * row. Accessors that return a row use the index as given, so it must be a valid enumerator; the
 * conversions and searches answer unknown input with a value such as -1, 0 or an empty result.
 */
#include "GameEngine/render/resources/K3MaterialTables.h"

#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/core/K3RenderStateBlock.h"
#include "GameEngine/render/resources/UVTransform.h"

namespace {

// Rows are picked by enumerator value, so their order must follow the enumeration. The same holds
// for the tables below. With an explicit array size a surplus row fails to compile, but a
// forgotten one is silently filled with zeros.
constexpr K3MaterialShaderStageInfo kShaderStages[eMaterialShaderStage_Count] = {
    {"Vertex", 2, 14},
    {"Pixel", 1, 15},
};

constexpr K3MaterialLightModelInfo kLightModels[] = {
    {"Unlit", "MATERIAL_LIGHTMODEL_UNLIT", 0x3E68, 0x1F, {0x2, 0, 0}},
    {"VertexLit", "MATERIAL_LIGHTMODEL_VERTEXDIFFUSE", 0x3E7A, 0x1A, {0x12, 0, 0}},
    {"Diffuse", "MATERIAL_LIGHTMODEL_DIFFUSE", 0x3F6B, 0x1A, {0x3, 0, 0}},
    {"Phong", "MATERIAL_LIGHTMODEL_PHONG", 0x3F6F, 0x18, {0x7, 0x4, 0}},
    {"PhongGloss", "MATERIAL_LIGHTMODEL_PHONGGLOSS", 0x3FEF, 0, {0x87, 0x1, 0}},
    {"Toon", "MATERIAL_LIGHTMODEL_TOON", 0x3E6F, 0x18, {0x7, 0x4, 0x1}},
};
// The table takes its size from its rows, and Toon is 5, so six rows are required. A model added
// after Toon needs this check moved on to the new last enumerator.
static_assert(std::size(kLightModels) == eMaterialLightModel_Toon + 1);

constexpr K3MaterialPassInfo kPasses[eMaterialPass_Count] = {
    {"Main", 0, {0, 0, 0}, 0x9FF, 0x45, 1, {0, 0, 1, 1}},
    {"PreZ", 5, {0, 0, 0}, 0x840, 0, 0, {0, 1, 0, 1}},
    {"GBuffer", 9, {2, 0xC, 0}, 0x840, 0, 0, {0, 0, 0, 1}},
    {"GBufferOutline", 12, {2, 0xC, 0x420}, 0xC40, 0x38, 0, {0, 0, 0, 0}},
    {"ShadowMap", 8, {0, 0xC, 0}, 0x840, 0, 0, {0, 0, 0, 1}},
    {"Glow", 7, {0, 0, 0}, 0xA40, 0x2, 0, {0, 0, 0, 1}},
    {"Outline", 11, {0, 0, 0x400}, 0xC40, 0x38, 0, {0, 0, 0, 0}},
    {"Velocity", 13, {2, 0xC, 0}, 0x840, 0, 0, {0, 0, 0, 1}},
    {"LinearDepth", 6, {0, 0x3, 0}, 0x840, 0, 0, {0, 0, 0, 1}},
    {"MayaShader", 0, {0, 0, 0}, 0xDFF, 0x7F, 1, {0, 0, 1, 1}},
};

// AlphaTestBlend sets both of the flags that AlphaBlend and AlphaTest set singly.
constexpr K3MaterialBlendModeInfo kBlendModes[eMaterialBlendMode_Count] = {
    {"Opaque", false, false},
    {"AlphaTest", false, true},
    {"AlphaBlend", true, false},
    {"AlphaTestBlend", true, true},
};

// Symbols are filled by BuildSymbols.
K3MaterialChannelInfo gChannels[eMaterialChannel_Count] = {
    {"SurfaceNormal", "MATERIAL_CHANNEL_SURFACENORMAL", "K3_MATERIAL_SURFACENORMAL", eMaterialChannelKind_Normal, 0, 1, 2, {0, 0, 1, 0}, {}, {}},
    {"DiffuseColor", "MATERIAL_CHANNEL_DIFFUSECOLOR", "K3_MATERIAL_DIFFUSECOLOR", eMaterialChannelKind_Color, 0, 1, 2, {0, 0, 0, 0}, {}, {}},
    {"SpecularColor", "MATERIAL_CHANNEL_SPECULARCOLOR", "K3_MATERIAL_SPECULARCOLOR", eMaterialChannelKind_Color, 0, 1, 2, {0, 0, 0, 0}, {}, {}},
    {"EmissiveColor", "MATERIAL_CHANNEL_EMISSIVECOLOR", "K3_MATERIAL_EMISSIVECOLOR", eMaterialChannelKind_Color, 0, 1, 2, {0, 0, 0, 0}, {}, {}},
    {"VertexNormal", "MATERIAL_CHANNEL_VERTEXNORMAL", "K3_MATERIAL_VERTEXNORMAL", eMaterialChannelKind_Normal, 0, 0, 2, {1, 0, 0, 0}, {}, {}},
    {"ToonDetail", "MATERIAL_CHANNEL_TOONDETAIL", "K3_MATERIAL_TOONDETAIL", eMaterialChannelKind_Scalar, 0, 1, 0, {0, 0, 0, 0}, {}, {}},
    {"Alpha", "MATERIAL_CHANNEL_ALPHA", "K3_MATERIAL_ALPHA", eMaterialChannelKind_Scalar, 0, 1, 0, {1, 0, 0, 0}, {}, {}},
    {"Gloss", "MATERIAL_CHANNEL_GLOSS", "K3_MATERIAL_GLOSS", eMaterialChannelKind_Scalar, 0, 1, 0, {0, 0, 0, 0}, {}, {}},
    {"AmbientOcclusion", "MATERIAL_CHANNEL_AO", "K3_MATERIAL_AO", eMaterialChannelKind_Scalar, 0, 1, 0, {0, 0, 0, 0}, {}, {}},
    {"Glow", "MATERIAL_CHANNEL_GLOW", "K3_MATERIAL_GLOW", eMaterialChannelKind_Scalar, 0, 1, 0, {0, 0, 0, 0}, {}, {}},
    {"OutlineSize", "MATERIAL_CHANNEL_OUTLINESIZE", "K3_MATERIAL_OUTLINESIZE", eMaterialChannelKind_Scalar, 0, 0, 0, {1, 0, 0, 0}, {}, {}},
    {"VertexOffset", "MATERIAL_CHANNEL_VERTEXOFFSET", "K3_MATERIAL_VERTEXOFFSET", eMaterialChannelKind_Vector, 0, 0, 2, {0, 0, 0, 0}, {}, {}},
    {"VertexColor0", "MATERIAL_CHANNEL_VERTEXCOLOR0", "K3_MATERIAL_VERTEXCOLOR0", eMaterialChannelKind_Color, 0, 0, 3, {0, 0, 0, 1}, {}, {}},
    {"VertexColor1", "MATERIAL_CHANNEL_VERTEXCOLOR1", "K3_MATERIAL_VERTEXCOLOR1", eMaterialChannelKind_Color, 1, 0, 3, {0, 0, 0, 1}, {}, {}},
    {"TexCoord0", "MATERIAL_CHANNEL_TEXCOORD0", "K3_MATERIAL_TEXCOORD0", eMaterialChannelKind_Color, 2, 0, 3, {0, 0, 0, 0}, {}, {}},
    {"TexCoord1", "MATERIAL_CHANNEL_TEXCOORD1", "K3_MATERIAL_TEXCOORD1", eMaterialChannelKind_Color, 3, 0, 3, {0, 0, 0, 0}, {}, {}},
    {"TexCoord2", "MATERIAL_CHANNEL_TEXCOORD2", "K3_MATERIAL_TEXCOORD2", eMaterialChannelKind_Color, 4, 0, 3, {0, 0, 0, 0}, {}, {}},
    {"TexCoord3", "MATERIAL_CHANNEL_TEXCOORD3", "K3_MATERIAL_TEXCOORD3", eMaterialChannelKind_Color, 5, 0, 3, {0, 0, 0, 0}, {}, {}},
};

constexpr const char* kChannelKinds[eMaterialChannelKind_Count] = {"Color", "Normal", "Scalar", "Vector"};

constexpr const char* kTextureKinds[eMaterialTextureKind_Count] = {
    "PrimaryColor", "Color", "DetailColor", "SharpDetail", "Normal", "Misc", "Vector2D", "NormalDxDy",
};

// Not constexpr, because BuildSymbols writes each row's mKey at run time. Until then the last
// field is an empty Symbol.
K3MaterialPropertyInfo gProperties[eMaterialProperty_Count] = {
    {"GlossExponent", "MATERIAL_PROP_GLOSSEXPONENT", "Material - Gloss Exponent", 1, 0, 0, 1, eMaterialParameter_Float, {1, 0, 0, 0}, {}},
    {"GlowIntensity", "MATERIAL_PROP_GLOWINTENSITY", "Material - Glow Intensity", 1, 0, 0, 1, eMaterialParameter_Float, {0, 0, 0, 0}, {}},
    {"SpecularPower", "MATERIAL_PROP_SPECULARPOWER", "Material - Specular Power", 1, 0, 0, 1, eMaterialParameter_Float, {20, 0, 0, 0}, {}},
    {"OutlineColor", "MATERIAL_PROP_OUTLINECOLOR", "Material - Outline Color", 1, 1, 2, 1, eMaterialParameter_Color, {0, 0, 0, 0}, {}},
    {"OutlineInvertColor", "MATERIAL_PROP_OUTLINEINVERTCOLOR", "Material - Outline Invert Color", 1, 0, 2, 1, eMaterialParameter_Color, {0, 0, 0, 0}, {}},
    {"OutlineZRange", "MATERIAL_PROP_OUTLINEZRANGE", "Material - Outline Z Range", 0, 0, 1, 2, eMaterialParameter_Float2, {0, 1000, 0, 0}, {}},
    {"ToonGradientCutoff", "MATERIAL_PROP_TOONGRADIENTCUTOFF", "", 1, 0, 0, 1, eMaterialParameter_Float, {0, 0, 0, 0}, {}},
};

K3MaterialTexturePropertyInfo gTextureProperties[eMaterialTextureProperty_Count] = {
    {"Toon", "MATERIAL_TEXTUREPROP_TOON", "Material - Toon Texture", 0x40, {}},
};

K3MaterialIntPropertyInfo gIntProperties[eMaterialIntProperty_Count] = {
    {"ToonShades", "Material - Toon Shades", 3, {0x40, 1}, {}},
};

// Two parameter types share the size 4, so a size does not identify its type.
constexpr int32_t kParameterTypeSizes[eMaterialParameter_Count] = {1, 2, 3, 4, 4};

// Short names that keep the input rows readable. The -1 marks a number that does not apply, such
// as the source index of a computed input.
constexpr int32_t kNone = -1;
constexpr int32_t kComputed = eMaterialInputSource_Computed;
constexpr int32_t kChannel = eMaterialInputSource_Channel;
constexpr int32_t kParameter = eMaterialInputSource_EffectParameter;
constexpr int32_t kTexture = eMaterialInputSource_TextureParameter;

// The number after the source is an index whose meaning depends on that source. For a channel it
// is a row of gChannels: VertexColor0 has 12, the place of that channel counted from SurfaceNormal
// at 0, so inserting a channel ahead of it means renumbering here. The three ObjectToWorld inputs
// share parameter 51 and are told apart by the 0, 1 or 2 that follows.
K3MaterialInputInfo gInputs[eMaterialInput_Count] = {
    {"VertexColor0", "MATERIAL_INPUT_VERTEXCOLOR0", "K3_MATERIAL_VERTEXCOLOR0", 3, 1, 3, kChannel, 12, kNone, 0, 0, 0, {}},
    {"VertexColor1", "MATERIAL_INPUT_VERTEXCOLOR1", "K3_MATERIAL_VERTEXCOLOR1", 3, 1, 3, kChannel, 13, kNone, 0, 0, 0, {}},
    {"TexCoord0", "MATERIAL_INPUT_TEXCOORD0", "K3_MATERIAL_TEXCOORD0", 1, 2, 3, kChannel, 14, kNone, 0, 0, 0, {}},
    {"TexCoord1", "MATERIAL_INPUT_TEXCOORD1", "K3_MATERIAL_TEXCOORD1", 1, 2, 3, kChannel, 15, kNone, 0, 0, 0, {}},
    {"TexCoord2", "MATERIAL_INPUT_TEXCOORD2", "K3_MATERIAL_TEXCOORD2", 1, 2, 3, kChannel, 16, kNone, 0, 0, 0, {}},
    {"TexCoord3", "MATERIAL_INPUT_TEXCOORD3", "K3_MATERIAL_TEXCOORD3", 1, 2, 3, kChannel, 17, kNone, 0, 0, 0, {}},
    {"Position", "MATERIAL_INPUT_POSITION", "K3_MATERIAL_POSITION", 2, 2, 3, kComputed, kNone, kNone, 0, 0, 0, {}},
    {"LinearDepth", "MATERIAL_INPUT_LINEARDEPTH", "K3_MATERIAL_LINEARDEPTH", 0, 1, 3, kComputed, kNone, kNone, 0, 0, 0, {}},
    {"SmoothNormal", "MATERIAL_INPUT_SMOOTHNORMAL", "K3_MATERIAL_SMOOTHNORMAL", 2, 1, 1, kComputed, kNone, kNone, 0, 1, 0, {}},
    {"VertexNormal", "MATERIAL_INPUT_VERTEXNORMAL", "K3_MATERIAL_VERTEXNORMAL", 2, 1, 3, kComputed, kNone, kNone, 0, 1, 0, {}},
    {"VertexTangent", "MATERIAL_INPUT_VERTEXTANGENT", "K3_MATERIAL_VERTEXTANGENT", 2, 1, 3, kComputed, kNone, kNone, 0, 1, 0, {}},
    {"VertexBinormal", "MATERIAL_INPUT_VERTEXBINORMAL", "K3_MATERIAL_VERTEXBINORMAL", 2, 1, 3, kComputed, kNone, kNone, 0, 1, 0, {}},
    {"Camera", "MATERIAL_INPUT_CAMERA", "K3_MATERIAL_CAMERA", 2, 1, 3, kComputed, kNone, kNone, 0, 1, 0, {}},
    {"SurfaceNormal", "MATERIAL_INPUT_SURFACENORMAL", "K3_MATERIAL_SURFACENORMAL", 2, 1, 2, kComputed, kNone, kNone, 0, 1, 0, {}},
    {"Reflection", "MATERIAL_INPUT_REFLECTION", "K3_MATERIAL_REFLECTION", 2, 1, 2, kComputed, kNone, kNone, 0, 1, 0, {}},
    {"SharpFilter", "MATERIAL_INPUT_SHARPDETAIL", "K3_MATERIAL_SHARPDETAIL", 1, 1, 2, kComputed, kNone, kNone, 0, 0, 1, {}},
    {"DstLinearDepth", "MATERIAL_INPUT_DSTLINEARDEPTH", "K3_MATERIAL_DSTLINEARDEPTH", 0, 1, 2, kTexture, 62, kNone, 1.0f, 0, 0, {}},
    {"Time", "MATERIAL_INPUT_TIME", "K3_MATERIAL_TIME", 0, 1, 3, kParameter, 93, kNone, 0, 0, 0, {}},
    {"CameraFar", "MATERIAL_INPUT_CAMERAFAR", "K3_MATERIAL_CAMERAFAR", 0, 1, 3, kParameter, 82, kNone, 0, 0, 0, {}},
    {"ObjectToWorld0", "MATERIAL_INPUT_OBJECTTOWORLD0", nullptr, 3, 1, 3, kParameter, 51, 0, 0, 0, 1, {}},
    {"ObjectToWorld1", "MATERIAL_INPUT_OBJECTTOWORLD1", nullptr, 3, 1, 3, kParameter, 51, 1, 0, 0, 1, {}},
    {"ObjectToWorld2", "MATERIAL_INPUT_OBJECTTOWORLD2", nullptr, 3, 1, 3, kParameter, 51, 2, 0, 0, 1, {}},
    {"ObjectPosition", "MATERIAL_INPUT_OBJECTPOSITION", "K3_MATERIAL_OBJECTPOSITION", 2, 2, 1, kComputed, kNone, kNone, 0, 0, 0, {}},
};

// The defaults describe a transform that changes nothing: both scales are 1 and everything else is
// 0.
constexpr K3MaterialTransform2DParamInfo kTransform2DParams[eMaterialTransform2D_Count] = {
    {"MoveU", "Move U", 0.0f},
    {"MoveV", "Move V", 0.0f},
    {"ScaleU", "Scale U", 1.0f},
    {"ScaleV", "Scale V", 1.0f},
    {"ScaleOriginU", "Scale Origin U", 0.0f},
    {"ScaleOriginV", "Scale Origin V", 0.0f},
    {"ShearU", "Shear U", 0.0f},
    {"ShearV", "Shear V", 0.0f},
    {"ShearOriginU", "Shear Origin U", 0.0f},
    {"ShearOriginV", "Shear Origin V", 0.0f},
    {"RotateOriginU", "Rotate Origin U", 0.0f},
    {"RotateOriginV", "Rotate Origin V", 0.0f},
    {"Rotate", "Rotate", 0.0f},
};

// Writes to the shared tables without a lock of its own, so it must be reached only through
// EnsureBuilt.
void BuildSymbols() {
    for (K3MaterialChannelInfo& channel : gChannels) {
        channel.mNameSymbol = Symbol(channel.mpName);
        channel.mDefineSymbol = Symbol(channel.mpMaterialDefine);
    }
    for (K3MaterialPropertyInfo& property : gProperties)
        property.mKey = Symbol(property.mpKey);
    for (K3MaterialTexturePropertyInfo& property : gTextureProperties)
        property.mKey = Symbol(property.mpKey);
    for (K3MaterialIntPropertyInfo& property : gIntProperties)
        property.mKey = Symbol(property.mpKey);
    for (K3MaterialInputInfo& input : gInputs)
        input.mDefineSymbol = Symbol(input.mpMaterialDefine);
}

// Thread-safe once: the first caller on any thread builds, the rest wait.
void EnsureBuilt() {
    // The comma expression runs BuildSymbols for its effect and then yields true, as the static
    // needs some value to be initialised with.
    static const bool sbBuilt = (BuildSymbols(), true);
    (void)sbBuilt;
}

// Relies on X, Y, Z and W being consecutive. None lies below them, Zero and One above, so all
// three are refused.
bool IsRealComponent(int32_t component) {
    return component >= eMaterialSwizzle_X && component <= eMaterialSwizzle_W;
}

// Fills count components with consecutive enumerators: a count of 3 starting at X gives X, Y, Z.
// The rest keep the swizzle's default, and count must not exceed 4.
K3MaterialSwizzle MakeSwizzle(int32_t count, int32_t first) {
    K3MaterialSwizzle swizzle;
    for (int32_t i = 0; i < count; ++i)
        swizzle.mComponents[i] = int8_t(first + i);
    return swizzle;
}

} // namespace

// Lets a caller choose when the symbols are built. Calling it is optional, since the accessors
// that need them build on demand.
void BuildMaterialTables() {
    EnsureBuilt();
}

const K3MaterialShaderStageInfo& GetMaterialShaderStage(int32_t index) {
    return kShaderStages[index];
}

// eMaterialLightModel_Default is -1 and has no row, so a caller must settle on a real model before
// asking.
const K3MaterialLightModelInfo& GetMaterialLightModel(int32_t index) {
    return kLightModels[index];
}

const K3MaterialPassInfo& GetMaterialPass(int32_t index) {
    return kPasses[index];
}

const K3MaterialBlendModeInfo& GetMaterialBlendMode(int32_t index) {
    return kBlendModes[index];
}

// The build comes first because the row returned exposes its symbols, which are empty until then.
const K3MaterialChannelInfo& GetMaterialChannel(int32_t index) {
    EnsureBuilt();
    return gChannels[index];
}

const char* GetMaterialChannelKind(int32_t index) {
    return kChannelKinds[index];
}

const char* GetMaterialTextureKind(int32_t index) {
    return kTextureKinds[index];
}

const K3MaterialPropertyInfo& GetMaterialProperty(int32_t index) {
    EnsureBuilt();
    return gProperties[index];
}

const K3MaterialTexturePropertyInfo& GetMaterialTextureProperty(int32_t index) {
    EnsureBuilt();
    return gTextureProperties[index];
}

const K3MaterialIntPropertyInfo& GetMaterialIntProperty(int32_t index) {
    EnsureBuilt();
    return gIntProperties[index];
}

const K3MaterialInputInfo& GetMaterialInput(int32_t index) {
    EnsureBuilt();
    return gInputs[index];
}

const K3MaterialTransform2DParamInfo& GetMaterialTransform2DParam(int32_t index) {
    return kTransform2DParams[index];
}

// An unknown type has size 0, so a caller adding up sizes gains nothing from it.
int32_t GetMaterialParameterTypeSize(int32_t type) {
    return type >= 0 && type < eMaterialParameter_Count ? kParameterTypeSizes[type] : 0;
}

// Reduces the blend modes to the four kinds in kBlendModes. Modes that add or multiply with an
// alpha test count as AlphaTest, not as AlphaTestBlend. A mode not listed is taken as opaque, so a
// new one that blends or tests alpha needs its own case.
int32_t GetMaterialBlendModeForBlendMode(int32_t mode) {
    switch (mode) {
    case eBlendMode_Alpha:
    case eBlendMode_AlphaAdd:
    case eBlendMode_AlphaSubtract:
        return eMaterialBlendMode_AlphaBlend;
    case eBlendMode_AlphaAlphaTest:
    case eBlendMode_AlphaInverseAlphaTest:
        return eMaterialBlendMode_AlphaTestBlend;
    case eBlendMode_AlphaTest:
    case eBlendMode_InverseAlphaTest:
    case eBlendMode_AddAlphaTest:
    case eBlendMode_AddInverseAlphaTest:
    case eBlendMode_MultiplyAlphaTest:
    case eBlendMode_MultiplyInverseAlphaTest:
        return eMaterialBlendMode_AlphaTest;
    default:
        return eMaterialBlendMode_Opaque;
    }
}

// A size code is the component count less one: code 2 with half precision gives "half3". A code or
// precision out of range gives an empty text, not null, so the result can be used as a string
// without a check.
const char* GetMaterialComponentTypeName(int32_t sizeCode, int32_t precision) {
    // Rows by size code, columns by precision code (fixed, half, float).
    static constexpr const char* kNames[4][3] = {
        {"fixed", "half", "float"},
        {"fixed2", "half2", "float2"},
        {"fixed3", "half3", "float3"},
        {"fixed4", "half4", "float4"},
    };
    // Tested ahead of the range check, and the precision plays no part in it.
    if (sizeCode == kMaterialSizeCodeChannels)
        return "K3MaterialChannels";
    if (sizeCode < 0 || sizeCode > 3 || precision < eMaterialPrecision_Fixed || precision > eMaterialPrecision_Float)
        return "";
    return kNames[sizeCode][precision];
}

// A count of 3 gives code 2, while 0 and 5 both give -1.
int32_t GetMaterialSizeCode(int32_t count) {
    return count >= 1 && count <= 4 ? count - 1 : -1;
}

// Counts up to the first None and ignores whatever follows it. X, Y, None, None stops at 2 and
// gives code 1; a full swizzle gives 3 and an empty one -1. The bound is tested first, so a full
// swizzle is not read past its end.
int32_t GetSwizzleSizeCode(const K3MaterialSwizzle& swizzle) {
    int32_t count = 0;
    while (count < 4 && swizzle.mComponents[count] != eMaterialSwizzle_None)
        ++count;
    return count - 1;
}

// Tells how many components the source must have, as an index from 0. Zero and One read nothing
// from the source, so they are skipped without ending the scan: X, One, Z, None gives 2. A swizzle
// made only of constants gives -1.
int32_t GetSwizzleHighestComponent(const K3MaterialSwizzle& swizzle) {
    int32_t highest = -1;
    for (const int8_t component : swizzle.mComponents) {
        if (component == eMaterialSwizzle_None)
            break;
        if (IsRealComponent(component) && component - eMaterialSwizzle_X > highest)
            highest = component - eMaterialSwizzle_X;
    }
    return highest;
}

// Tells whether a source of this size code can supply the component: Z needs code 2, which is
// three components. X and the two constants pass for any code, even -1, while None fails. W asks
// for exactly 3, so a larger code admits Y and Z but not W.
bool IsSwizzleComponentValid(int32_t component, int32_t sizeCode) {
    switch (component) {
    case eMaterialSwizzle_X:
        return true;
    case eMaterialSwizzle_Y:
        return sizeCode >= 1;
    case eMaterialSwizzle_Z:
        return sizeCode >= 2;
    case eMaterialSwizzle_W:
        return sizeCode == 3;
    case eMaterialSwizzle_Zero:
    case eMaterialSwizzle_One:
        return true;
    default:
        return false;
    }
}

// Presets 0 to 3 pick a single component and 4 to 6 take the leading two to four. Preset 2 gives
// Z; preset 5 becomes a count of 3 and gives X, Y, Z. Other values give a default swizzle.
K3MaterialSwizzle SwizzleFromPreset(int32_t preset) {
    if (preset >= 0 && preset <= 3)
        return MakeSwizzle(1, eMaterialSwizzle_X + preset);
    if (preset >= 4 && preset <= 6)
        return MakeSwizzle(preset - 2, eMaterialSwizzle_X);
    return {};
}

// Code 1 gives X, Y. The range test keeps MakeSwizzle within its four components.
K3MaterialSwizzle IdentitySwizzle(int32_t sizeCode) {
    if (sizeCode < 0 || sizeCode > 3)
        return {};
    return MakeSwizzle(sizeCode + 1, eMaterialSwizzle_X);
}

// Evaluates a swizzle made only of Zero and One and returns its size code, or -1 once a real
// component turns up. One, Zero, One, None writes 1, 0, 1 and returns 2. Entries past the count
// are not written, and on -1 the ones before the real component may already have been.
int32_t ConstantFromSwizzle(const K3MaterialSwizzle& swizzle, float (&out)[4]) {
    int32_t count = 0;
    for (; count < 4; ++count) {
        const int8_t component = swizzle.mComponents[count];
        if (component == eMaterialSwizzle_None)
            break;
        if (component != eMaterialSwizzle_Zero && component != eMaterialSwizzle_One)
            return -1;
        out[count] = component == eMaterialSwizzle_One ? 1.0f : 0.0f;
    }
    // An empty swizzle counts as the single constant 0. It returns code 0, because -1 is taken for
    // swizzles that are not constant.
    if (count == 0) {
        out[0] = 0.0f;
        return 0;
    }
    return count - 1;
}

// Each space looks at its own flag only: tangent gives 2 with 0x4 and 0 without, world gives 3
// with 0x8 and 1 without. World with just 0x4 set is therefore still 1. A space that is neither is
// returned unchanged.
int32_t GetNormalSpaceMode(int32_t space, uint32_t flags) {
    if (space == eMaterialNormalSpace_Tangent)
        return (flags & 0x4) ? 2 : 0;
    if (space == eMaterialNormalSpace_World)
        return (flags & 0x8) ? 3 : 1;
    return space;
}

// Compares symbols, not text, and returns the row of the first match. A null or unknown name gives
// -1.
int32_t FindMaterialChannelByName(const char* name) {
    if (!name)
        return -1;
    EnsureBuilt();
    const Symbol key(name);
    for (int32_t i = 0; i < eMaterialChannel_Count; ++i)
        if (gChannels[i].mNameSymbol == key)
            return i;
    return -1;
}

// Searches the symbols made from mpMaterialDefine. They must be built first, or each row would
// still hold an empty one.
int32_t FindMaterialChannelByDefine(const char* define) {
    if (!define)
        return -1;
    EnsureBuilt();
    const Symbol key(define);
    for (int32_t i = 0; i < eMaterialChannel_Count; ++i)
        if (gChannels[i].mDefineSymbol == key)
            return i;
    return -1;
}

// Returns a row of gInputs, which is not the channel's number even where names agree:
// "K3_MATERIAL_VERTEXCOLOR0" gives 0 here, while that channel is row 12.
int32_t FindMaterialInputByDefine(const char* define) {
    if (!define)
        return -1;
    EnsureBuilt();
    const Symbol key(define);
    // The object-to-world rows have no define: their empty Symbol must not
    // match an empty text.
    for (int32_t i = 0; i < eMaterialInput_Count; ++i)
        if (gInputs[i].mpMaterialDefine && gInputs[i].mDefineSymbol == key)
            return i;
    return -1;
}

// Reads all thirteen entries, so a caller must fill in the defaults from kTransform2DParams for
// those it has no value for. Each is assigned by enumerator, which keeps this independent of the
// field order in UVTransformParams.
void BuildMaterialTransform2D(UVTransform& out, const float (&params)[eMaterialTransform2D_Count]) {
    UVTransformParams p;
    p.mMoveU = params[eMaterialTransform2D_MoveU];
    p.mMoveV = params[eMaterialTransform2D_MoveV];
    p.mScaleU = params[eMaterialTransform2D_ScaleU];
    p.mScaleV = params[eMaterialTransform2D_ScaleV];
    p.mScaleOriginU = params[eMaterialTransform2D_ScaleOriginU];
    p.mScaleOriginV = params[eMaterialTransform2D_ScaleOriginV];
    p.mShearU = params[eMaterialTransform2D_ShearU];
    p.mShearV = params[eMaterialTransform2D_ShearV];
    p.mShearOriginU = params[eMaterialTransform2D_ShearOriginU];
    p.mShearOriginV = params[eMaterialTransform2D_ShearOriginV];
    p.mRotate = params[eMaterialTransform2D_Rotate];
    p.mRotateOriginU = params[eMaterialTransform2D_RotateOriginU];
    p.mRotateOriginV = params[eMaterialTransform2D_RotateOriginV];
    // The material has no parameter for a final scale, so it is held at 1.
    p.mFinalScaleU = 1.0f;
    p.mFinalScaleV = 1.0f;
    ComputeUVTransform(out, p);
}

// The result is the component count less one, as with size codes: float gives 0, and Vector4 and
// Color both give 3. Types are matched by the address of their description, so another type of the
// same size gives -1.
int32_t GetMaterialValueTypeIndex(const MetaClassDescription* description) {
    if (!description)
        return -1;
    if (description == GetMetaClassDescription<float>())
        return 0;
    if (description == GetMetaClassDescription<Vector2>())
        return 1;
    if (description == GetMetaClassDescription<Vector3>())
        return 2;
    if (description == GetMetaClassDescription<Vector4>() || description == GetMetaClassDescription<Color>())
        return 3;
    return -1;
}

// Replaces what out held. The prefix "Detail" with eMaterialTransform2D_RotateOriginU gives
// "Detail Rotate Origin U". The param must be a valid row.
void AppendTransform2DParamName(String& out, const String& prefix, int32_t param) {
    out = prefix;
    out += ' ';
    out += kTransform2DParams[param].mpDisplayName;
}

// Joins the same three pieces as AppendTransform2DParamName. The two must change together, or keys
// made here stop matching names made there.
Symbol MakeTransform2DParamKey(const Symbol& prefix, int32_t param) {
    Symbol key = Symbol::Concat(prefix, " ");
    return key.Concat(kTransform2DParams[param].mpDisplayName);
}
