/*
 * Keeps each group of keys in one macro list, from which both the enumerators here and the text
 * arrays in RenderObjectKeys.cpp are expanded, so that index, text and Symbol stay in step. A
 * caller takes a group from its accessor and indexes it with that group's enumerator:
 * MeshKeys()[eDepthTest] reads entry 7, the Symbol of "Render Depth Test". IndexOf goes the other
 * way, from a Symbol to its index. The groups are built on first use and are handed out by const
 * reference.
 */
#pragma once

// The property keys of the render objects, by the object or setting that
// uses them: each key is the Symbol of a fixed text, made once and shared by
// the key callbacks and the script functions. The texts are part of every
// stored property set, so they are kept exactly as they stand here (a Symbol
// folds case, so two texts that differ only in case name one key). Each
// group lists its keys in a fixed order; the enumerations index them. The
// value types, defaults and callbacks belong to the objects. Any thread.

#include "GameEngine/meta/Symbol.h"

#include <cstdint>

// A declaration is enough, because String appears here only as a returned reference.
class String;

// One group of keys: texts and Symbols in the group's order.
class RenderKeyGroup {
public:
    // Borrows both arrays and writes one Symbol into keys for each text. The texts and keys must
    // have at least count elements and must outlive the group.
    RenderKeyGroup(const char* const* texts, Symbol* keys, uint32_t count);
    // A copy would point at the same borrowed arrays without owning them, so copying is ruled out.
    // Callers therefore hold the result of an accessor by reference.
    RenderKeyGroup(const RenderKeyGroup&) = delete;
    RenderKeyGroup& operator=(const RenderKeyGroup&) = delete;

    // Valid indices run from 0 to one below this count, which equals the group's e...KeyCount
    // enumerator.
    uint32_t GetCount() const { return mCount; }
    // The empty Symbol and null outside the group.
    Symbol GetKey(uint32_t index) const { return index < mCount ? mpKeys[index] : Symbol(); }
    // Returns the text as written in the list, with its case, which suits display or comparison
    // with stored text better than the case-folding Symbol does.
    const char* GetText(uint32_t index) const { return index < mCount ? mpTexts[index] : nullptr; }
    // Shares GetKey's range check, so an index past the end yields the empty Symbol and does not
    // read beyond the array.
    Symbol operator[](uint32_t index) const { return GetKey(index); }
    // The key's index in the group, -1 when it has none.
    int32_t IndexOf(Symbol key) const;

private:
    // Borrowed; entry i is the text that mpKeys[i] was made from.
    const char* const* mpTexts;
    // Borrowed and read-only from here on: the constructor fills the array through its own
    // non-const parameter, and no method changes it afterwards.
    const Symbol* mpKeys;
    // The length of both arrays, and the bound that every indexed read is checked against.
    uint32_t mCount;
};

// Each list: X(name, text); the key's index in its group is e<name>.
#define RENDER_MOVIE_KEYS(X)                  \
    X(MovieName, "Movie name")                \
    X(MovieTextureName, "Movie texture name") \
    X(MovieLooping, "Movie looping")          \
    X(MoviePlaying, "Movie playing")          \
    X(MovieVolumeScale, "Movie volume scale")

// Adding an entry here gives the key an index, a text and a Symbol, but neither a callback nor a
// default. RenderObject_Mesh.cpp spells its texts itself in kBindings and BuildModuleProperties,
// so a text changed here has to be changed there too, or the two will name different keys.
#define RENDER_MESH_KEYS(X)                                                \
    X(D3DMesh, "D3D Mesh")                                                 \
    X(D3DMeshList, "D3D Mesh List")                                        \
    X(CameraFacing, "Camera Facing")                                       \
    X(CameraFacingType, "Camera Facing Type")                              \
    X(GlobalScale, "Render Global Scale")                                  \
    X(AxisScale, "Render Axis Scale")                                      \
    X(Layer, "Render Layer")                                               \
    X(DepthTest, "Render Depth Test")                                      \
    X(DepthWrite, "Render Depth Write")                                    \
    X(DepthWriteAlpha, "Render Depth Write Alpha")                         \
    X(Alpha3D, "Render 3D Alpha")                                          \
    X(VertexShader, "Render Vertex Shader")                                \
    X(TextureOverrides, "Render Texture Overrides")                        \
    X(LightingGroups, "Render Lighting Groups")                            \
    X(ShadowCastGroup, "Render Shadow Cast Group")                         \
    X(ShadowReceiveGroup, "Render Shadow Receive Group")                   \
    X(ConstantAlpha, "Render Constant Alpha")                              \
    X(ConstantAlphaMultiply, "Render Constant Alpha Multiply")             \
    X(ColorWrite, "Render Color Write")                                    \
    X(ForceAsAlpha, "Render Force As Alpha")                               \
    X(DepthTestFunction, "Render Depth Test Function")                     \
    X(ShareSkeletonWithAgent, "Render Share Skeleton With Agent")          \
    X(Cull, "Render Cull")                                                 \
    X(CastShadow, "Cast Shadow")                                           \
    X(HighQualityShadow, "High Quality Shadow")                            \
    X(ReceiveShadows, "Receive Shadows")                                   \
    X(ReceiveShadowsDecal, "Receive Shadows Decal")                        \
    X(ReceiveShadowsDoublesided, "Receive Shadows Doublesided")            \
    X(ReceiveShadowIntensity, "Receive Shadow Intensity")                  \
    X(FogOverride, "Fog Override settings")                                \
    X(FogEnabled, "Fog Mesh Enabled")                                      \
    X(FogColor, "Fog Mesh Color")                                          \
    X(FogNearPlane, "Fog Mesh Near Plane")                                 \
    X(FogFarPlane, "Fog Mesh Far Plane")                                   \
    X(SortedAlphaRef, "Render Sorted Alpha Ref")                           \
    X(FXColorEnabled, "Render FX Color Enabled")                           \
    X(MotionBlurEnabled, "Motion Blur Enabled")                            \
    X(EmissionColor, "Render Emission Color")                              \
    X(ColorCorrection, "Render Color Correction")                          \
    X(AmbientOcclusionLightmap, "Render Ambient Occlusion Lightmap")       \
    X(Static, "Render Static")                                             \
    X(MaskTest, "Render Mask Test")                                        \
    X(MaskWrite, "Render Mask Write")                                      \
    X(DisableLightBake, "Render Disable Light Bake")                       \
    X(BrushScale, "Render Brush Scale")                                    \
    X(BrushNearDetailBias, "Render Brush Near Detail Bias")                \
    X(BrushFarDetailBias, "Render Brush Far Detail Bias")                  \
    X(BrushScaleByVertex, "Render Brush Scale By Vertex")                  \
    X(BrushForceEnable, "Render Brush Force Enable")                       \
    X(RimBumpScale, "Render Rim Bump Scale")                               \
    X(LightEnvReflectionEnable, "Render LightEnv Reflection Enable")       \
    X(LightEnvEnable, "Render LightEnv Enable")                            \
    X(LightEnvNode, "Render LightEnv Node")                                \
    X(AutoFocusEnable, "Render Auto Focus Enable")                         \
    X(LightEnvIntensity, "Render LightEnv Intensity")                      \
    X(LightEnvReflectionIntensity, "Render LightEnv Reflection Intensity") \
    X(ToonOutline, "Render Toon Outline")                                  \
    X(OverrideToonOutlineColor, "Override Toon Outline Color")             \
    X(ToonOutlineColor, "Toon Outline Color")                              \
    X(ForceWriteLinearDepth, "Force Write Linear Depth")                   \
    X(AfterPostEffects, "Render After Post-Effects")                       \
    X(MaterialTime, "Render Material Time")                                \
    X(LODScale, "Render LOD Scale")                                        \
    X(MovieCaptureOptions, "Movie Capture Options")

// The project's render settings.
#define RENDER_PROJECT_KEYS(X)                                            \
    X(GammaCorrect, "Gamma Correct")                                      \
    X(LegacyLightLimits, "Legacy Light Limits")                           \
    X(ExtendedSpecular, "Extended Specular")                              \
    X(ForceLoadFullTextures, "Force Load Full Textures")                  \
    X(EnableBrushOutline, "Enable Brush Outline")                         \
    X(UseLegacyDOF, "Use Legacy DOF")                                     \
    X(GlobalBumpScale, "Global Bump Scale")                               \
    X(LegacyUseDefaultLightingGroup, "Legacy Use Default Lighting Group") \
    X(TextLeadingFix, "Text Leading Fix")

// The uniform scale is a key of its own beside the two axis scales: eOverlayScaleX is 1,
// eOverlayScaleY is 2 and eOverlayScale is 3. The spaces around the dash belong to the text.
#define RENDER_OVERLAY_KEYS(X)               \
    X(OverlayPosition, "Overlay - Position") \
    X(OverlayScaleX, "Overlay - ScaleX")     \
    X(OverlayScaleY, "Overlay - ScaleY")     \
    X(OverlayScale, "Overlay - Scale")       \
    X(OverlayRotation, "Overlay - Rotation") \
    X(OverlayColor, "Overlay - Color")       \
    X(OverlayAlpha, "Overlay - Alpha")       \
    X(OverlayVisible, "Overlay - Visible")

// Five entries, so eSkeletonInstance is 0 and eSkeletonKeyCount is 5.
#define RENDER_SKELETON_KEYS(X)                                                   \
    X(SkeletonInstance, "Skeleton Instance")                                      \
    X(SkeletonFile, "Skeleton File")                                              \
    X(SkeletonUseProceduralJointCorners, "Skeleton Use Procedural Joint Corners") \
    X(SkeletonArmWidth, "Skeleton Arm Width")                                     \
    X(SkeletonLegWidth, "Skeleton Leg Width")

// The names repeat the "Material" prefix of the texts because the enumerators of all groups share
// one namespace. Without it, an entry such as a plain Visible could collide with another group's.
// The list has 18 entries, with eMaterialToonShades as index 17.
#define RENDER_MATERIAL_KEYS(X)                                        \
    X(MaterialLightGroupKey, "Material - Light Group Key")             \
    X(MaterialBlendMode, "Material - Blend Mode")                      \
    X(MaterialVisible, "Material - Visible")                           \
    X(MaterialLightModel, "Material - Light Model")                    \
    X(MaterialNormalSpace, "Material - Normal Space")                  \
    X(MaterialDoubleSided, "Material - Double Sided")                  \
    X(MaterialLightRimEnable, "Material - Light Rim Enable")           \
    X(MaterialShadowCastEnable, "Material - Shadow Cast Enable")       \
    X(MaterialAlphaRef, "Material - Alpha Ref")                        \
    X(MaterialShadowReceiveEnable, "Material - Shadow Receive Enable") \
    X(MaterialGlossExponent, "Material - Gloss Exponent")              \
    X(MaterialGlowIntensity, "Material - Glow Intensity")              \
    X(MaterialSpecularPower, "Material - Specular Power")              \
    X(MaterialOutlineColor, "Material - Outline Color")                \
    X(MaterialOutlineInvertColor, "Material - Outline Invert Color")   \
    X(MaterialOutlineZRange, "Material - Outline Z Range")             \
    X(MaterialToonTexture, "Material - Toon Texture")                  \
    X(MaterialToonShades, "Material - Toon Shades")

// "LightProbe" is one word in these texts. A Symbol folds case but not spacing, so "Light Probe -
// Extents Min" would be a different key.
#define RENDER_LIGHT_PROBE_KEYS(X)                          \
    X(LightProbeExtentsMin, "LightProbe - Extents Min")     \
    X(LightProbeExtentsMax, "LightProbe - Extents Max")     \
    X(LightProbeEnableProbes, "LightProbe - Enable Probes") \
    X(LightProbeExtentsReflection, "LightProbe - Extents Reflection")

// The texts have no dash after the prefix, unlike those of the overlay, material and light-probe
// groups.
#define RENDER_VIEWPORT_KEYS(X)          \
    X(ViewportOrigin, "Viewport Origin") \
    X(ViewportSize, "Viewport Size")     \
    X(ViewportCamera, "Viewport Camera") \
    X(ViewportRelative, "Viewport Relative")

namespace RenderKeys {

// Each entry becomes an enumerator followed by a comma, which lets the count enumerator stand
// directly after the list. The movie list expands to eMovieName, eMovieTextureName, eMovieLooping,
// eMoviePlaying, eMovieVolumeScale and then eMovieKeyCount, which is therefore 5. The macro's
// second argument, the text, is dropped here and used only for the arrays.
#define RENDER_KEY_ENUMERATOR(Name, Text) e##Name,
// The enumerations are unscoped, so their values convert to the uint32_t that a group's methods
// take. Their names all land in RenderKeys and must differ across groups.
enum MovieKey : uint32_t { RENDER_MOVIE_KEYS(RENDER_KEY_ENUMERATOR) eMovieKeyCount };
// An enumerator fits only its own group, and the compiler does not check the pairing: index 0 is
// "D3D Mesh" in MeshKeys() but "Movie name" in MovieKeys().
enum MeshKey : uint32_t { RENDER_MESH_KEYS(RENDER_KEY_ENUMERATOR) eMeshKeyCount };
// Inserting or moving an entry in a list renumbers the entries after it, so code should use the
// enumerators and not keep bare numbers. This list has 9 entries.
enum ProjectKey : uint32_t { RENDER_PROJECT_KEYS(RENDER_KEY_ENUMERATOR) eProjectKeyCount };
enum OverlayKey : uint32_t { RENDER_OVERLAY_KEYS(RENDER_KEY_ENUMERATOR) eOverlayKeyCount };
enum SkeletonKey : uint32_t { RENDER_SKELETON_KEYS(RENDER_KEY_ENUMERATOR) eSkeletonKeyCount };
enum MaterialKey : uint32_t { RENDER_MATERIAL_KEYS(RENDER_KEY_ENUMERATOR) eMaterialKeyCount };
enum LightProbeKey : uint32_t { RENDER_LIGHT_PROBE_KEYS(RENDER_KEY_ENUMERATOR) eLightProbeKeyCount };
enum ViewportKey : uint32_t { RENDER_VIEWPORT_KEYS(RENDER_KEY_ENUMERATOR) eViewportKeyCount };
#undef RENDER_KEY_ENUMERATOR

// The movie player of an agent.
const RenderKeyGroup& MovieKeys();
// The mesh render object.
const RenderKeyGroup& MeshKeys();
// Each accessor returns the same group on every call, so the reference may be kept. The first call
// also makes the group's Symbols; later calls only return it.
const RenderKeyGroup& ProjectKeys();
const RenderKeyGroup& OverlayKeys();
const RenderKeyGroup& SkeletonKeys();
// Holds the texts of RENDER_MATERIAL_KEYS only; the names of the material records come from the
// separate functions below.
const RenderKeyGroup& MaterialKeys();
const RenderKeyGroup& LightProbeKeys();
const RenderKeyGroup& ViewportKeys();

// The agent key "Scene Agent".
Symbol SceneAgent();
// " (empty)": the name that stands for an empty handle.
Symbol EmptyHandleName();
// The material records among a mesh's object data: "__K3MaterialData__",
// "__K3MaterialExpressionTree__", "__K3LegacyMaterialParams__".
Symbol MaterialDataName();
// Returned by value, like the other single Symbols here, from a static made on the first call.
Symbol MaterialExpressionTreeName();
Symbol LegacyMaterialParamsName();
// "module_material.prop".
const String& MaterialModuleFileName();

} // namespace RenderKeys
