#pragma once

// The value types of the render objects' keys that are their own: the mesh's
// camera-facing mode, depth-test function, two stencil-mask modes and debug
// drawing mode, the text's orientation and the scene's tone-mapping curve.
// Each is one 32-bit value; all are property values.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

// How a mesh turns towards the camera (0, 1, 2).
struct CameraFacingTypes {
    int32_t mCameraFacingType = 0;
    bool operator==(const CameraFacingTypes&) const = default;
};

// A depth-test function as the render-state blocks number them.
struct ZTestFunction {
    int32_t mZTestType = 4;
    bool operator==(const ZTestFunction&) const = default;
};

class EnumRenderMaskWrite : public EnumBase {
public:
    enum : int32_t { eRenderMaskWrite_None = 1, eRenderMaskWrite_Set = 2, eRenderMaskWrite_Clear = 3 };
    int32_t mVal = eRenderMaskWrite_None;
    bool operator==(const EnumRenderMaskWrite& other) const { return mVal == other.mVal; }
};

class EnumRenderMaskTest : public EnumBase {
public:
    enum : int32_t { eRenderMaskTest_None = 1, eRenderMaskTest_Set = 2, eRenderMaskTest_Clear = 3 };
    int32_t mVal = eRenderMaskTest_None;
    bool operator==(const EnumRenderMaskTest& other) const { return mVal == other.mVal; }
};

// Where a text is placed: flat on the screen, on the screen at the agent's
// depth, or in the world.
class EnumTextOrientationType : public EnumBase {
public:
    enum : int32_t { eTextOrientation_Screen = 0, eTextOrientation_WorldZ = 1, eTextOrientation_WorldXYZ = 2 };
    int32_t mVal = eTextOrientation_Screen;
    bool operator==(const EnumTextOrientationType& other) const { return mVal == other.mVal; }
};

// The scene's tone-mapping curve ("FX Tonemap Type").
class EnumTonemapType : public EnumBase {
public:
    enum : int32_t { eTonemapType_Default = 1, eTonemapType_Filmic = 2 };
    int32_t mVal = eTonemapType_Default;
    bool operator==(const EnumTonemapType& other) const { return mVal == other.mVal; }
};

// The scene's depth-of-field kind.
class EnumDepthOfFieldType : public EnumBase {
public:
    enum : int32_t { eDepthOfFieldType_Default = 1, eDepthOfFieldType_Brush = 2 };
    int32_t mVal = eDepthOfFieldType_Default;
};

// How a mesh draws for debugging. The stored name of 2 is spelled
// "eMeshRender_Wirefame"; content relies on it.
class EnumMeshDebugRenderType : public EnumBase {
public:
    enum : int32_t { eMeshRender_Solid = 1, eMeshRender_Wirefame = 2 };
    int32_t mVal = eMeshRender_Solid;
    bool operator==(const EnumMeshDebugRenderType& other) const { return mVal == other.mVal; }
};

ENGINE_TYPE_NAME(CameraFacingTypes, "struct CameraFacingTypes");
ENGINE_TYPE_NAME(ZTestFunction, "struct ZTestFunction");
ENGINE_CLASS_TYPE_NAME(EnumRenderMaskWrite);
ENGINE_CLASS_TYPE_NAME(EnumRenderMaskTest);
ENGINE_CLASS_TYPE_NAME(EnumTextOrientationType);
ENGINE_CLASS_TYPE_NAME(EnumTonemapType);
ENGINE_CLASS_TYPE_NAME(EnumDepthOfFieldType);
ENGINE_CLASS_TYPE_NAME(EnumMeshDebugRenderType);

template <>
struct MetaClassBuilder<CameraFacingTypes> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<ZTestFunction> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<EnumRenderMaskWrite> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<EnumRenderMaskTest> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<EnumTextOrientationType> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<EnumDepthOfFieldType> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<EnumTonemapType> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<EnumMeshDebugRenderType> {
    static void Build(MetaClassDescription& description);
};
