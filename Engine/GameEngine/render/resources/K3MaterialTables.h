#pragma once

// The fixed vocabulary shared with the material compiler: shader stages,
// light models, material passes, material blend modes, channels, inputs,
// the runtime material properties, the 2D texture-transform parameters and
// swizzles. Compiled material data stores indices into these tables (pass
// rows, blend modes, channel and input bits, property rows), so the order
// of every table is part of that format and never changes.
//
// The rows are constants; the Symbols of their names and keys are made once,
// on the first query from any thread (or by BuildMaterialTables at start-up),
// and read-only afterwards. Index accessors take an index the caller has
// checked against the table's count.

#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class MetaClassDescription;
class String;
struct UVTransform;

enum EnumK3MaterialLightModelType : int32_t {
    eMaterialLightModel_Default = -1,
    eMaterialLightModel_Unlit = 0,
    eMaterialLightModel_VertexDiffuse = 1,
    eMaterialLightModel_Diffuse = 2,
    eMaterialLightModel_Phong = 3,
    eMaterialLightModel_PhongGloss = 4,
    eMaterialLightModel_Toon = 5,
};

// One component of a swizzle; None ends a swizzle.
enum EnumK3MaterialSwizzleType : int32_t {
    eMaterialSwizzle_None = 0,
    eMaterialSwizzle_X = 1,
    eMaterialSwizzle_Y = 2,
    eMaterialSwizzle_Z = 3,
    eMaterialSwizzle_W = 4,
    eMaterialSwizzle_Zero = 5,
    eMaterialSwizzle_One = 6,
};

enum EnumK3MaterialNormalSpaceType : int32_t {
    eMaterialNormalSpace_Tangent = 0,
    eMaterialNormalSpace_World = 1,
};

enum K3MaterialShaderStage : int32_t {
    eMaterialShaderStage_Vertex = 0,
    eMaterialShaderStage_Pixel = 1,
    eMaterialShaderStage_Count = 2,
};

enum K3MaterialPassType : int32_t {
    eMaterialPass_Main = 0,
    eMaterialPass_PreZ = 1,
    eMaterialPass_GBuffer = 2,
    eMaterialPass_GBufferOutline = 3,
    eMaterialPass_ShadowMap = 4,
    eMaterialPass_Glow = 5,
    eMaterialPass_Outline = 6,
    eMaterialPass_Velocity = 7,
    eMaterialPass_LinearDepth = 8,
    eMaterialPass_MayaShader = 9,
    eMaterialPass_Count = 10,
    // Rows a compiled material may carry; the last row is never drawn.
    eMaterialPass_RuntimeCount = 9,
};

enum K3MaterialBlendModeType : int32_t {
    eMaterialBlendMode_Opaque = 0,
    eMaterialBlendMode_AlphaTest = 1,
    eMaterialBlendMode_AlphaBlend = 2,
    eMaterialBlendMode_AlphaTestBlend = 3,
    eMaterialBlendMode_Count = 4,
};

enum K3MaterialChannelType : int32_t {
    eMaterialChannel_SurfaceNormal = 0,
    eMaterialChannel_DiffuseColor = 1,
    eMaterialChannel_SpecularColor = 2,
    eMaterialChannel_EmissiveColor = 3,
    eMaterialChannel_VertexNormal = 4,
    eMaterialChannel_ToonDetail = 5,
    eMaterialChannel_Alpha = 6,
    eMaterialChannel_Gloss = 7,
    eMaterialChannel_AmbientOcclusion = 8,
    eMaterialChannel_Glow = 9,
    eMaterialChannel_OutlineSize = 10,
    eMaterialChannel_VertexOffset = 11,
    eMaterialChannel_VertexColor0 = 12,
    eMaterialChannel_VertexColor1 = 13,
    eMaterialChannel_TexCoord0 = 14,
    eMaterialChannel_TexCoord1 = 15,
    eMaterialChannel_TexCoord2 = 16,
    eMaterialChannel_TexCoord3 = 17,
    eMaterialChannel_Count = 18,
};

enum K3MaterialChannelKind : int32_t {
    eMaterialChannelKind_Color = 0,
    eMaterialChannelKind_Normal = 1,
    eMaterialChannelKind_Scalar = 2,
    eMaterialChannelKind_Vector = 3,
    eMaterialChannelKind_Count = 4,
};

enum K3MaterialTextureKind : int32_t {
    eMaterialTextureKind_PrimaryColor = 0,
    eMaterialTextureKind_Color = 1,
    eMaterialTextureKind_DetailColor = 2,
    eMaterialTextureKind_SharpDetail = 3,
    eMaterialTextureKind_Normal = 4,
    eMaterialTextureKind_Misc = 5,
    eMaterialTextureKind_Vector2D = 6,
    eMaterialTextureKind_NormalDxDy = 7,
    eMaterialTextureKind_Count = 8,
};

// Rows of the runtime material-property table.
enum K3MaterialPropertyType : int32_t {
    eMaterialProperty_GlossExponent = 0,
    eMaterialProperty_GlowIntensity = 1,
    eMaterialProperty_SpecularPower = 2,
    eMaterialProperty_OutlineColor = 3,
    eMaterialProperty_OutlineInvertColor = 4,
    eMaterialProperty_OutlineZRange = 5,
    eMaterialProperty_ToonGradientCutoff = 6,
    eMaterialProperty_Count = 7,
};

enum K3MaterialTexturePropertyType : int32_t {
    eMaterialTextureProperty_Toon = 0,
    eMaterialTextureProperty_Count = 1,
};

enum K3MaterialIntPropertyType : int32_t {
    eMaterialIntProperty_ToonShades = 0,
    eMaterialIntProperty_Count = 1,
};

// Parameter value types: the float count a parameter of the type occupies.
enum K3MaterialParameterType : int32_t {
    eMaterialParameter_Float = 0,
    eMaterialParameter_Float2 = 1,
    eMaterialParameter_Float3 = 2,
    eMaterialParameter_Float4 = 3,
    eMaterialParameter_Color = 4,
    eMaterialParameter_Count = 5,
};

enum K3MaterialInputType : int32_t {
    eMaterialInput_VertexColor0 = 0,
    eMaterialInput_VertexColor1 = 1,
    eMaterialInput_TexCoord0 = 2,
    eMaterialInput_TexCoord1 = 3,
    eMaterialInput_TexCoord2 = 4,
    eMaterialInput_TexCoord3 = 5,
    eMaterialInput_Position = 6,
    eMaterialInput_LinearDepth = 7,
    eMaterialInput_SmoothNormal = 8,
    eMaterialInput_VertexNormal = 9,
    eMaterialInput_VertexTangent = 10,
    eMaterialInput_VertexBinormal = 11,
    eMaterialInput_Camera = 12,
    eMaterialInput_SurfaceNormal = 13,
    eMaterialInput_Reflection = 14,
    eMaterialInput_SharpFilter = 15,
    eMaterialInput_DstLinearDepth = 16,
    eMaterialInput_Time = 17,
    eMaterialInput_CameraFar = 18,
    eMaterialInput_ObjectToWorld0 = 19,
    eMaterialInput_ObjectToWorld1 = 20,
    eMaterialInput_ObjectToWorld2 = 21,
    eMaterialInput_ObjectPosition = 22,
    eMaterialInput_Count = 23,
};

// The 2D transform parameters in the order K3MaterialTransform2D stores them.
enum K3MaterialTransform2DParam : int32_t {
    eMaterialTransform2D_MoveU = 0,
    eMaterialTransform2D_MoveV = 1,
    eMaterialTransform2D_ScaleU = 2,
    eMaterialTransform2D_ScaleV = 3,
    eMaterialTransform2D_ScaleOriginU = 4,
    eMaterialTransform2D_ScaleOriginV = 5,
    eMaterialTransform2D_ShearU = 6,
    eMaterialTransform2D_ShearV = 7,
    eMaterialTransform2D_ShearOriginU = 8,
    eMaterialTransform2D_ShearOriginV = 9,
    eMaterialTransform2D_RotateOriginU = 10,
    eMaterialTransform2D_RotateOriginV = 11,
    eMaterialTransform2D_Rotate = 12,
    eMaterialTransform2D_Count = 13,
};

// Value-size codes: 0 scalar, 1..3 two to four components; 4 names the
// whole channel record in shader type names.
constexpr int32_t kMaterialSizeCodeChannels = 4;

// Precision codes.
enum K3MaterialPrecision : int32_t {
    eMaterialPrecision_Fixed = 0,
    eMaterialPrecision_Half = 1,
    eMaterialPrecision_Float = 2,
};

struct K3MaterialShaderStageInfo {
    const char* mpName;
    int32_t mStageCode;
    // The effect parameter that receives the stage's material parameter block.
    int32_t mBufferParameter;
};

struct K3MaterialLightModelInfo {
    const char* mpName;
    const char* mpDefine;
    uint32_t mChannelMask;     // bit i: channel row i may be used
    uint32_t mLightingOffMask; // lighting features the model switches off
    uint32_t mCompilerMasks[3];
};

struct K3MaterialPassInfo {
    const char* mpName;
    int32_t mEffectType; // the renderer's effect kind for the pass
    uint32_t mCompilerWords[3];
    uint32_t mChannelMask;
    uint32_t mPropertyMask;        // bit i: material-property row i
    uint32_t mTexturePropertyMask; // bit i: texture-property row i
    uint8_t mCompilerFlags[4];
};

struct K3MaterialBlendModeInfo {
    const char* mpName;
    bool mbAlphaBlend;
    bool mbAlphaTest;
};

struct K3MaterialChannelInfo {
    const char* mpName;
    const char* mpChannelDefine;  // MATERIAL_CHANNEL_...
    const char* mpMaterialDefine; // K3_MATERIAL_...
    int32_t mKind;                // K3MaterialChannelKind
    int32_t mInput;               // the input row that feeds a vertex channel
    int32_t mStage;               // K3MaterialShaderStage
    int32_t mSizeCode;
    float mDefault[4];
    Symbol mNameSymbol;
    Symbol mDefineSymbol; // of mpMaterialDefine
};

struct K3MaterialPropertyInfo {
    const char* mpName;
    const char* mpDefine;
    const char* mpKey; // "" for a property without a key
    int32_t mCode;
    uint8_t mFlag;
    int32_t mSizeCode;
    int32_t mStageCode;
    int32_t mValueType; // K3MaterialParameterType: float, Vector2 or Color
    float mDefault[4];
    Symbol mKey; // empty for a property without a key
};

struct K3MaterialTexturePropertyInfo {
    const char* mpName;
    const char* mpDefine;
    const char* mpKey;
    uint32_t mFlags;
    Symbol mKey;
};

struct K3MaterialIntPropertyInfo {
    const char* mpName;
    const char* mpKey;
    int32_t mDefault;
    uint32_t mCompilerFlags[2];
    Symbol mKey;
};

enum K3MaterialInputSource : int32_t {
    eMaterialInputSource_Computed = 0,
    eMaterialInputSource_Channel = 1,
    eMaterialInputSource_EffectParameter = 2,
    eMaterialInputSource_TextureParameter = 3,
};

struct K3MaterialInputInfo {
    const char* mpName;
    const char* mpInputDefine;    // MATERIAL_INPUT_...
    const char* mpMaterialDefine; // K3_MATERIAL_...; null for the object-to-world rows
    int32_t mSizeCode;
    int32_t mPrecision;
    int32_t mStageCode;
    int32_t mSource;      // K3MaterialInputSource
    int32_t mSourceIndex; // channel row or parameter id; -1 when computed
    int32_t mSourceRow;   // matrix row of an effect parameter; -1 otherwise
    float mDefault;       // of a texture-parameter source
    uint8_t mFlagA;
    uint8_t mFlagB;
    Symbol mDefineSymbol; // of mpMaterialDefine; empty when there is none
};

struct K3MaterialTransform2DParamInfo {
    const char* mpName;
    const char* mpDisplayName;
    float mDefault;
};

// A swizzle: four EnumK3MaterialSwizzleType components, None ending it.
struct K3MaterialSwizzle {
    int8_t mComponents[4] = {eMaterialSwizzle_None, eMaterialSwizzle_None, eMaterialSwizzle_None,
                             eMaterialSwizzle_None};
};

// Makes the Symbols of every table; queries do it themselves when needed.
void BuildMaterialTables();

const K3MaterialShaderStageInfo& GetMaterialShaderStage(int32_t index);
const K3MaterialLightModelInfo& GetMaterialLightModel(int32_t index);
const K3MaterialPassInfo& GetMaterialPass(int32_t index);
const K3MaterialBlendModeInfo& GetMaterialBlendMode(int32_t index);
const K3MaterialChannelInfo& GetMaterialChannel(int32_t index);
const char* GetMaterialChannelKind(int32_t index);
const char* GetMaterialTextureKind(int32_t index);
const K3MaterialPropertyInfo& GetMaterialProperty(int32_t index);
const K3MaterialTexturePropertyInfo& GetMaterialTextureProperty(int32_t index);
const K3MaterialIntPropertyInfo& GetMaterialIntProperty(int32_t index);
const K3MaterialInputInfo& GetMaterialInput(int32_t index);
const K3MaterialTransform2DParamInfo& GetMaterialTransform2DParam(int32_t index);

// The float count of a parameter value type; 0 outside the table.
int32_t GetMaterialParameterTypeSize(int32_t type);

// The material blend mode (K3MaterialBlendModeType) a BlendMode value draws
// with; Opaque for every mode that neither blends nor tests.
int32_t GetMaterialBlendModeForBlendMode(int32_t mode);

// Shader type name of a size code at a precision ("half3"); size code 4 is
// "K3MaterialChannels" at any precision; "" for anything else.
const char* GetMaterialComponentTypeName(int32_t sizeCode, int32_t precision);
// 1..4 components give size codes 0..3; -1 otherwise.
int32_t GetMaterialSizeCode(int32_t count);

// Leading non-None components minus one (-1 for an empty swizzle).
int32_t GetSwizzleSizeCode(const K3MaterialSwizzle& swizzle);
// The size code a value needs for the swizzle to read it; -1 when it reads
// nothing (only Zero and One, or empty).
int32_t GetSwizzleHighestComponent(const K3MaterialSwizzle& swizzle);
bool IsSwizzleComponentValid(int32_t component, int32_t sizeCode);
// Presets 0..6: .x .y .z .w .xy .xyz .xyzw; an empty swizzle otherwise.
K3MaterialSwizzle SwizzleFromPreset(int32_t preset);
// .x .xy .xyz .xyzw for size codes 0..3; an empty swizzle otherwise.
K3MaterialSwizzle IdentitySwizzle(int32_t sizeCode);
// For a swizzle of only Zero and One: writes 0 or 1 per component into out
// and answers the size code (0 with out[0] = 0 when empty). -1 at the first
// component that reads the value.
int32_t ConstantFromSwizzle(const K3MaterialSwizzle& swizzle, float (&out)[4]);

// Tangent space: 2 under flag 0x4, else 0; world space: 3 under flag 0x8,
// else 1; other spaces unchanged.
int32_t GetNormalSpaceMode(int32_t space, uint32_t flags);

// First row whose name (or K3_MATERIAL_ define) has the text's Symbol, so
// case does not matter; -1 when none, and for null.
int32_t FindMaterialChannelByName(const char* name);
int32_t FindMaterialChannelByDefine(const char* define);
int32_t FindMaterialInputByDefine(const char* define);

// The 13 transform parameters in table order as a texture-coordinate
// transform.
void BuildMaterialTransform2D(UVTransform& out, const float (&params)[eMaterialTransform2D_Count]);

// 0 float, 1 Vector2, 2 Vector3, 3 Vector4 or Color, -1 for any other type.
int32_t GetMaterialValueTypeIndex(const MetaClassDescription* description);

// out = prefix + " " + the parameter's display name ("Base Move U").
void AppendTransform2DParamName(String& out, const String& prefix, int32_t param);
// The Symbol of that name built from the prefix's Symbol.
Symbol MakeTransform2DParamKey(const Symbol& prefix, int32_t param);
