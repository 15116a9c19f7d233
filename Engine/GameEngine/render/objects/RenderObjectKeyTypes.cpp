/*
 * Describes small value types to the meta system: two that wrap a single 32-bit integer and six
 * that wrap an enum with named values. Each Build fills in the description it is given, using
 * records and name arrays that mostly live at file scope, one set per type. The integer types
 * share BuildSingleValue, while the enum types pair a constant name table with a wrapper builder.
 */
#include "GameEngine/render/objects/RenderObjectKeyTypes.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/ValueType.h"

#include <cstddef>

namespace {

// A record of one 32-bit member that answers operation 4.
struct SingleValueRecords {
    MetaMemberDescription mMember;
    MetaOperationDescription mFour;
};

// Marks the type as a value, adds its one member, then installs the handler for operation 4. The
// member is described as int32_t whatever the caller's type is, so the field at the offset must be
// a 32-bit integer.
void BuildSingleValue(MetaClassDescription& description, SingleValueRecords& records, const char* name,
                      uint32_t offset) {
    MarkValueType(description);
    const ContainerMeta::MemberLayout layout[] = {{name, offset, 0, GetMetaClassDescription<int32_t>()}};
    // The single record is passed as an array of one, which is why the count is 1 and must stay in
    // step with the layout's one row.
    ContainerMeta::AddMembers(description, &records.mMember, layout, 1);
    ContainerMeta::Install(description, records.mFour, eMetaOpFour, &MetaOpReturnSuccess);
}

// Each type needs its own records: with a shared one, the second Build would overwrite what the
// first had filled in. File scope keeps them in place after Build returns.
SingleValueRecords gCameraFacingRecords = {};
SingleValueRecords gZTestRecords = {};

// Each name array has one element per row of the matching kNames table: three for the mask and
// orientation types, two for tonemap and debug render. A new enum value needs a row there and a
// larger array here.
MetaEnumDescription gMaskWriteNames[3];
EnumWrapperRecords gMaskWriteRecords = {};
MetaEnumDescription gMaskTestNames[3];
EnumWrapperRecords gMaskTestRecords = {};
MetaEnumDescription gOrientationNames[3];
EnumWrapperRecords gOrientationRecords = {};
MetaEnumDescription gTonemapNames[2];
EnumWrapperRecords gTonemapRecords = {};
MetaEnumDescription gDebugRenderNames[2];
EnumWrapperRecords gDebugRenderRecords = {};

} // namespace

void MetaClassBuilder<CameraFacingTypes>::Build(MetaClassDescription& description) {
    // The offset is taken from the type itself, so moving the field needs no change here; renaming
    // it means updating the string too.
    BuildSingleValue(description, gCameraFacingRecords, "mCameraFacingType",
                     uint32_t(offsetof(CameraFacingTypes, mCameraFacingType)));
}

void MetaClassBuilder<ZTestFunction>::Build(MetaClassDescription& description) {
    BuildSingleValue(description, gZTestRecords, "mZTestType", uint32_t(offsetof(ZTestFunction, mZTestType)));
}

void MetaClassBuilder<EnumRenderMaskWrite>::Build(MetaClassDescription& description) {
    // Static storage lets the table outlive the call, so nothing that refers to its rows is left
    // dangling once Build returns.
    static constexpr MetaNamedValue kNames[] = {
        {"eRenderMaskWrite_None", EnumRenderMaskWrite::eRenderMaskWrite_None},
        {"eRenderMaskWrite_Set", EnumRenderMaskWrite::eRenderMaskWrite_Set},
        {"eRenderMaskWrite_Clear", EnumRenderMaskWrite::eRenderMaskWrite_Clear},
    };
    // The names are linked first, as an argument, and the wrapper builder then receives the result
    // along with the offset of mVal.
    BuildEnumWrapper(description, gMaskWriteRecords, uint32_t(offsetof(EnumRenderMaskWrite, mVal)),
                     LinkNamedValues(gMaskWriteNames, kNames));
}

void MetaClassBuilder<EnumRenderMaskTest>::Build(MetaClassDescription& description) {
    static constexpr MetaNamedValue kNames[] = {
        {"eRenderMaskTest_None", EnumRenderMaskTest::eRenderMaskTest_None},
        {"eRenderMaskTest_Set", EnumRenderMaskTest::eRenderMaskTest_Set},
        {"eRenderMaskTest_Clear", EnumRenderMaskTest::eRenderMaskTest_Clear},
    };
    // Uses its own name array and records although the rows mirror the mask write type, because
    // the two descriptions exist side by side.
    BuildEnumWrapper(description, gMaskTestRecords, uint32_t(offsetof(EnumRenderMaskTest, mVal)),
                     LinkNamedValues(gMaskTestNames, kNames));
}

void MetaClassBuilder<EnumTextOrientationType>::Build(MetaClassDescription& description) {
    // These strings are shorter than the enumerators, unlike in the other tables:
    // eTextOrientation_WorldZ is named "WorldZ", and that string is what the description carries.
    static constexpr MetaNamedValue kNames[] = {
        {"Screen", EnumTextOrientationType::eTextOrientation_Screen},
        {"WorldZ", EnumTextOrientationType::eTextOrientation_WorldZ},
        {"WorldXYZ", EnumTextOrientationType::eTextOrientation_WorldXYZ},
    };
    BuildEnumWrapper(description, gOrientationRecords, uint32_t(offsetof(EnumTextOrientationType, mVal)),
                     LinkNamedValues(gOrientationNames, kNames));
}

void MetaClassBuilder<EnumDepthOfFieldType>::Build(MetaClassDescription& description) {
    static constexpr MetaNamedValue kNames[] = {
        {"eDepthOfFieldType_Default", EnumDepthOfFieldType::eDepthOfFieldType_Default},
        {"eDepthOfFieldType_Brush", EnumDepthOfFieldType::eDepthOfFieldType_Brush},
    };
    // Passes only the table and the type, so this enum has no name array or records at file scope
    // to keep in step when a row is added.
    BuildEnumWrapperOf<EnumDepthOfFieldType>(description, kNames);
}

void MetaClassBuilder<EnumTonemapType>::Build(MetaClassDescription& description) {
    static constexpr MetaNamedValue kNames[] = {
        {"eTonemapType_Default", EnumTonemapType::eTonemapType_Default},
        {"eTonemapType_Filmic", EnumTonemapType::eTonemapType_Filmic},
    };
    BuildEnumWrapper(description, gTonemapRecords, uint32_t(offsetof(EnumTonemapType, mVal)),
                     LinkNamedValues(gTonemapNames, kNames));
}

void MetaClassBuilder<EnumMeshDebugRenderType>::Build(MetaClassDescription& description) {
    static constexpr MetaNamedValue kNames[] = {
        {"eMeshRender_Solid", EnumMeshDebugRenderType::eMeshRender_Solid},
        {"eMeshRender_Wirefame", EnumMeshDebugRenderType::eMeshRender_Wirefame},
    };
    // Both name rows go into gDebugRenderNames, which has room for exactly these two.
    BuildEnumWrapper(description, gDebugRenderRecords, uint32_t(offsetof(EnumMeshDebugRenderType, mVal)),
                     LinkNamedValues(gDebugRenderNames, kNames));
}
