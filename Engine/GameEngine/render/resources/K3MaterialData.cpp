/*
 * Reads, writes, copies and describes the compiled data of a material. Serialize drives the stream
 * work: the default member-wise operation handles the listed members, then ReadEntries or
 * WriteEntries handles the two quality entries, and last the property index tables are rebuilt.
 * These tables turn a property row into a position in the parameter or texture array, and the Find
 * methods depend on them, so they must be rebuilt whenever those arrays change. The Build
 * functions at the end give the meta system the stored members of each record, and their row order
 * is the stored order.
 */
#include "GameEngine/render/resources/K3MaterialData.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/ValueType.h"

#include <cstddef>

namespace {

// Passed with each refusal below, so that the report names the kind of data that was refused.
constexpr const char* kMaterialWhat = "material data";

// Goes through the entry's class description, so an entry is stored as the members listed in its
// Build function. The index tables are not listed there and never reach the stream.
int32_t SerializeEntry(K3MaterialCompiledData& entry, MetaStream& stream) {
    return PerformMetaOperation(&entry, GetMetaClassDescription<K3MaterialCompiledData>(), nullptr, eMetaOpSerialize,
                                MetaOperation_Serialize, &stream);
}

// Writes the count 2, then index 0 with its entry and index 1 with its entry, empty entries
// included. A failing entry ends the write at once with that entry's result. Errors from the count
// and the indices show only in the check of the stream at the end.
int32_t WriteEntries(MetaStream& stream, K3MaterialData& data) {
    uint32_t count = K3MaterialData::kQualityEntryCount;
    stream.serialize_uint32(&count);
    for (uint32_t index = 0; index < K3MaterialData::kQualityEntryCount; ++index) {
        // serialize_uint32 takes a pointer to a value it may change, since the same call fills the
        // value on a read. The copy keeps the loop counter out of its reach.
        uint32_t stored = index;
        stream.serialize_uint32(&stored);
        if (const int32_t result = SerializeEntry(data.mCompiledData[index], stream); result != eMetaOp_Succeed)
            return result;
    }
    return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

// Takes the entries in whatever order the stream names them and stops at the first failure. It
// relies on Serialize having emptied both entries: a stream with count 1 and index 1 fills entry 1
// and leaves entry 0 empty, and a count of 0 succeeds with both empty.
int32_t ReadEntries(MetaStream& stream, K3MaterialData& data) {
    uint32_t count = 0;
    stream.serialize_uint32(&count);
    // The count means nothing when reading it failed, so the stream is checked before the number
    // is judged or used as a loop bound.
    if (stream.HasError())
        return eMetaOp_Fail;
    // Each entry is stored once at most.
    if (count > K3MaterialData::kQualityEntryCount)
        return stream.RefuseRead(kMaterialWhat, "%u quality entries, a material has %u", count,
                                 K3MaterialData::kQualityEntryCount);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        stream.serialize_uint32(&index);
        if (stream.HasError())
            return eMetaOp_Fail;
        // The index becomes an array subscript just below, so it has to be tested first. Being
        // unsigned, a stored -1 arrives as 4294967295 and is refused by the same comparison.
        if (index >= K3MaterialData::kQualityEntryCount)
            return stream.RefuseRead(kMaterialWhat, "quality entry %u, entries are 0 and 1", index);
        // Arrays append on a read: an entry named twice starts again.
        K3MaterialCompiledData& entry = data.mCompiledData[index];
        // The limit on the count does not rule out repeats: two records that both name entry 0
        // pass it. Without this call the second record's parameters would follow the first's in
        // the same array.
        entry.Clear();
        if (const int32_t result = SerializeEntry(entry, stream); result != eMetaOp_Succeed)
            return result;
        // Instances lay out storage of these sizes for every mesh drawn.
        for (uint32_t stage = 0; stage < eMaterialShaderStage_Count; ++stage) {
            // Copied out before the test because Clear sets the stored size back to 0, and the
            // refusal would then report 0 floats. The pre-shader check below keeps its copy for
            // the same reason.
            const uint32_t floats = entry.mParameterBufferScalarSize[stage];
            // Stage 0 may take 256 * 4 = 1024 floats and stage 1 224 * 4 = 896. A size of 1000
            // therefore passes for stage 0 and is refused for stage 1, while a size equal to the
            // limit passes.
            if (floats > K3MaterialCompiledData::kMaxStageScalars[stage]) {
                entry.Clear();
                return stream.RefuseRead(kMaterialWhat, "quality entry %u: stage %u takes %u floats, at most %u",
                                         index, stage, floats, K3MaterialCompiledData::kMaxStageScalars[stage]);
            }
        }
        // The limit is the sum of both stages, 1024 + 896 = 1920 floats. This size is a single
        // number for the entry, not one per stage, so it is checked once after the loop.
        if (entry.mPreShaderParameterBufferScalarSize > K3MaterialCompiledData::kMaxPreShaderScalars) {
            const uint32_t floats = entry.mPreShaderParameterBufferScalarSize;
            entry.Clear();
            return stream.RefuseRead(kMaterialWhat, "quality entry %u: the pre-shader takes %u floats, at most %u",
                                     index, floats, K3MaterialCompiledData::kMaxPreShaderScalars);
        }
    }
    return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

} // namespace

// ---- K3MaterialCompiledData ---------------------------------------------------------

void K3MaterialCompiledData::Clear() {
    *this = K3MaterialCompiledData();
}

// Inverts the records: a parameter names its row, and the table then gives the parameter's
// position for that row. If parameters 2 and 5 both name row 3, slot 3 first becomes 2 and ends as
// 5. The slots hold positions and not pointers, so they stay right when an entry is copied, but
// they go stale when records are added, removed or reordered.
void K3MaterialCompiledData::BuildPropertyIndexTables() {
    // Slots are emptied first, so that a row whose parameter has gone does not keep the position
    // from an earlier build.
    for (int32_t& slot : mPropertyParameterIndex)
        slot = -1;
    for (int32_t& slot : mTexturePropertyTextureIndex)
        slot = -1;
    // Rows come from the file: one outside the table names no slot.
    for (int32_t i = 0; i < mParameters.GetSize(); ++i) {
        // The default of -1, for a parameter tied to no material property, fails the same test as
        // a bad row from the file. Without the test it would write in front of the table.
        const int32_t row = mParameters[i].mPropertyType;
        if (row >= 0 && row < eMaterialProperty_Count)
            mPropertyParameterIndex[row] = i;
    }
    for (int32_t i = 0; i < mTextures.GetSize(); ++i) {
        // Texture rows index a table of their own with its own count, so a row number here has
        // nothing to do with the same number in a parameter.
        const int32_t row = mTextures[i].mPropertyType;
        if (row >= 0 && row < eMaterialTextureProperty_Count)
            mTexturePropertyTextureIndex[row] = i;
    }
}

// Looks the row up in the table instead of searching the array, so the answer is that of the last
// BuildPropertyIndexTables. The result points into mParameters and is not a copy.
const K3MaterialParameter* K3MaterialCompiledData::FindPropertyParameter(int32_t propertyType) const {
    if (propertyType < 0 || propertyType >= eMaterialProperty_Count)
        return nullptr;
    const int32_t index = mPropertyParameterIndex[propertyType];
    // The lower bound catches a row that no parameter carries, whose slot is -1. The upper bound
    // catches a table older than the array: a slot of 4 gives null once only 3 parameters are
    // left, instead of an address past the end.
    return index >= 0 && index < mParameters.GetSize() ? &mParameters[index] : nullptr;
}

// The texture counterpart of FindPropertyParameter, with the same two tests: first the row against
// the table, then the slot against the current size of mTextures.
const K3MaterialTexture* K3MaterialCompiledData::FindPropertyTexture(int32_t texturePropertyType) const {
    if (texturePropertyType < 0 || texturePropertyType >= eMaterialTextureProperty_Count)
        return nullptr;
    const int32_t index = mTexturePropertyTextureIndex[texturePropertyType];
    return index >= 0 && index < mTextures.GetSize() ? &mTextures[index] : nullptr;
}

// ---- K3MaterialData -----------------------------------------------------------------

K3MaterialData::K3MaterialData(const K3MaterialData& other)
    : mMaterialName(other.mMaterialName),
      mRuntimePropertiesName(other.mRuntimePropertiesName),
      mLegacyRenderTextureProperty(other.mLegacyRenderTextureProperty),
      mLegacyBlendModeRuntimeProperty(other.mLegacyBlendModeRuntimeProperty),
      mRuntimeProperties(other.mRuntimeProperties),
      mFlags(other.mFlags),
      mVersion(other.mVersion),
      mCompiledData{other.mCompiledData[0], other.mCompiledData[1]} {}

// Replaces the stored members and both entries only. The owner, the runtime set, the instances and
// the listeners of the target stay as they were, so a material in use keeps its links, and nothing
// here tells its instances that the data changed.
K3MaterialData& K3MaterialData::operator=(const K3MaterialData& other) {
    // Assigning a value to itself returns before its arrays are copied onto themselves.
    if (this == &other)
        return *this;
    mMaterialName = other.mMaterialName;
    mRuntimePropertiesName = other.mRuntimePropertiesName;
    mLegacyRenderTextureProperty = other.mLegacyRenderTextureProperty;
    mLegacyBlendModeRuntimeProperty = other.mLegacyBlendModeRuntimeProperty;
    mRuntimeProperties = other.mRuntimeProperties;
    mFlags = other.mFlags;
    mVersion = other.mVersion;
    // The index tables are plain members of an entry and come along with it. Since they hold
    // positions, they fit the copied arrays without a rebuild.
    for (uint32_t i = 0; i < kQualityEntryCount; ++i)
        mCompiledData[i] = other.mCompiledData[i];
    return *this;
}

// The count is unsigned, and the cast keeps the comparison between signed numbers. Callers have to
// test the result, since a quality of -1 or 2 gives null rather than the nearest entry.
K3MaterialCompiledData* K3MaterialData::GetCompiledData(int32_t quality) {
    return quality >= 0 && quality < int32_t(kQualityEntryCount) ? &mCompiledData[quality] : nullptr;
}

const K3MaterialCompiledData* K3MaterialData::GetCompiledData(int32_t quality) const {
    return quality >= 0 && quality < int32_t(kQualityEntryCount) ? &mCompiledData[quality] : nullptr;
}

// Covers both entries whether or not they hold data; an empty entry simply ends with -1 in each
// slot.
void K3MaterialData::BuildPropertyIndexTables() {
    for (K3MaterialCompiledData& entry : mCompiledData)
        entry.BuildPropertyIndexTables();
}

// Serves both directions. The order matters: the value is prepared first, then come the listed
// members, then the entries, then the tables. The default operation skips the entries because
// their description rows carry MemberFlag_NotSerialized, which is why they are handled here by
// hand. The first failure becomes the result, but the tables are rebuilt either way.
int32_t K3MaterialData::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                  void* userData) {
    auto& data = *static_cast<K3MaterialData*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const bool bReading = stream.IsReading();
    if (bReading) {
        // Arrays append on a read; the value becomes what the stream holds.
        data.mRuntimeProperties.Truncate(0);
        // This empties each entry through its own Clear, not through K3MaterialData::Clear, so the
        // owner, the callbacks and the other run-time links are left alone by a read. An entry the
        // stream does not name would otherwise keep its former contents.
        for (K3MaterialCompiledData& entry : data.mCompiledData)
            entry.Clear();
    } else {
        // Must come before the member-wise write, which stores mVersion as one of the listed
        // members. It changes the object itself: a value that held version 0 holds 1 after it has
        // been written.
        data.mVersion = kVersion;
    }
    // The default operation is called directly, because this method is itself the one installed
    // for eMetaOpSerialize on the class.
    int32_t result = MetaOperation_Serialize(object, description, member, userData);
    // The entry count lies right behind the listed members, so after a failure there the stream is
    // not at a place where entries could be read or written.
    if (result == eMetaOp_Succeed)
        result = bReading ? ReadEntries(stream, data) : WriteEntries(stream, data);
    // Also after a failed read: the tables then describe the entries read.
    data.BuildPropertyIndexTables();
    return result;
}

// ---- Descriptions -------------------------------------------------------------------

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

// Names of their own: the folder's files share unity batches.
namespace {

using MaterialLayout = ContainerMeta::MemberLayout;

// N is deduced from both arrays, so a layout of 9 rows with 8 member records matches no call and
// does not compile. Adding a row to a layout below therefore means raising the size of its members
// array too.
template <size_t N>
void AddMaterialMembers(MetaClassDescription& description, MetaMemberDescription (&members)[N],
                        const MaterialLayout (&layout)[N]) {
    ContainerMeta::AddMembers(description, members, layout, uint32_t(N));
}

// These helpers are functions, not constants, so a description is fetched when a Build function
// runs and not during static initialisation, whose order between source files is not fixed.
MetaClassDescription* MaterialSymbolType() { return GetMetaClassDescription<Symbol>(); }
MetaClassDescription* MaterialInt32Type() { return GetMetaClassDescription<int32_t>(); }
MetaClassDescription* MaterialUInt32Type() { return GetMetaClassDescription<uint32_t>(); }
MetaClassDescription* MaterialBitsType() { return GetMetaClassDescription<BitSetBase<1>>(); }

// Enumeration members are stored as int32 with the enumeration flag.
constexpr uint32_t kMaterialEnumMember = MemberFlag_EnumIntType;

} // namespace

// The member records are static and outlive the call, while the layout is a local table that is
// gone when Build returns. The other Build functions here follow the same pattern.
void MetaClassBuilder<K3MaterialRuntimeProperty>::Build(MetaClassDescription& description) {
    using T = K3MaterialRuntimeProperty;
    static MetaMemberDescription members[2];
    const MaterialLayout layout[] = {
        {"mName", uint32_t(offsetof(T, mName)), 0, MaterialSymbolType()},
        {"mRuntimeName", uint32_t(offsetof(T, mRuntimeName)), 0, MaterialSymbolType()},
    };
    AddMaterialMembers(description, members, layout);
}

// An array field is described element by element, each with its own offset, so the two stages of
// mScalarOffset take two rows and seven fields give eight. A further shader stage would need a row
// of its own, and stored data would change with it.
void MetaClassBuilder<K3MaterialParameter>::Build(MetaClassDescription& description) {
    using T = K3MaterialParameter;
    static MetaMemberDescription members[8];
    const MaterialLayout layout[] = {
        {"mName", uint32_t(offsetof(T, mName)), 0, MaterialSymbolType()},
        {"mPropertyType", uint32_t(offsetof(T, mPropertyType)), kMaterialEnumMember, MaterialInt32Type()},
        {"mValueType", uint32_t(offsetof(T, mValueType)), kMaterialEnumMember, MaterialInt32Type()},
        {"mFlags", uint32_t(offsetof(T, mFlags)), 0, MaterialUInt32Type()},
        {"mScalarOffset[0]", uint32_t(offsetof(T, mScalarOffset[0])), 0, MaterialInt32Type()},
        {"mScalarOffset[1]", uint32_t(offsetof(T, mScalarOffset[1])), 0, MaterialInt32Type()},
        {"mPreShaderScalarOffset", uint32_t(offsetof(T, mPreShaderScalarOffset)), 0, MaterialInt32Type()},
        {"mNestedMaterialIndex", uint32_t(offsetof(T, mNestedMaterialIndex)), 0, MaterialInt32Type()},
    };
    AddMaterialMembers(description, members, layout);
}

// mFirstParamIndex and mParamCount name a run in the entry's mTextureParams: with 4 and 2 the
// texture owns records 4 and 5.
void MetaClassBuilder<K3MaterialTexture>::Build(MetaClassDescription& description) {
    using T = K3MaterialTexture;
    static MetaMemberDescription members[9];
    const MaterialLayout layout[] = {
        {"mName", uint32_t(offsetof(T, mName)), 0, MaterialSymbolType()},
        {"mTextureName", uint32_t(offsetof(T, mTextureName)), 0, MaterialSymbolType()},
        {"mTextureNameWithoutExtension", uint32_t(offsetof(T, mTextureNameWithoutExtension)), 0, MaterialSymbolType()},
        {"mPropertyType", uint32_t(offsetof(T, mPropertyType)), kMaterialEnumMember, MaterialInt32Type()},
        {"mTextureTypes", uint32_t(offsetof(T, mTextureTypes)), 0, MaterialBitsType()},
        {"mFirstParamIndex", uint32_t(offsetof(T, mFirstParamIndex)), 0, MaterialUInt32Type()},
        {"mParamCount", uint32_t(offsetof(T, mParamCount)), 0, MaterialUInt32Type()},
        {"mTextureIndex", uint32_t(offsetof(T, mTextureIndex)), 0, MaterialInt32Type()},
        {"mNestedMaterialIndex", uint32_t(offsetof(T, mNestedMaterialIndex)), 0, MaterialInt32Type()},
    };
    AddMaterialMembers(description, members, layout);
}

// The stored order differs from the order of declaration: both rows of stage 0 come before those
// of stage 1. Stored offsets 8, 12, 16, 20 load as mScalarOffset0 = {8, 16} and mScalarOffset1 =
// {12, 20}. Sorting the rows by declaration would swap the two middle numbers for existing data.
void MetaClassBuilder<K3MaterialTransform2D>::Build(MetaClassDescription& description) {
    using T = K3MaterialTransform2D;
    static MetaMemberDescription members[8];
    // The rows of the two stages interleave in the stored order.
    const MaterialLayout layout[] = {
        {"mParameterPrefix", uint32_t(offsetof(T, mParameterPrefix)), 0, MaterialSymbolType()},
        {"mScalarOffset0[0]", uint32_t(offsetof(T, mScalarOffset0[0])), 0, MaterialInt32Type()},
        {"mScalarOffset1[0]", uint32_t(offsetof(T, mScalarOffset1[0])), 0, MaterialInt32Type()},
        {"mScalarOffset0[1]", uint32_t(offsetof(T, mScalarOffset0[1])), 0, MaterialInt32Type()},
        {"mScalarOffset1[1]", uint32_t(offsetof(T, mScalarOffset1[1])), 0, MaterialInt32Type()},
        {"mPreShaderScalarOffset0", uint32_t(offsetof(T, mPreShaderScalarOffset0)), 0, MaterialInt32Type()},
        {"mPreShaderScalarOffset1", uint32_t(offsetof(T, mPreShaderScalarOffset1)), 0, MaterialInt32Type()},
        {"mNestedMaterialIndex", uint32_t(offsetof(T, mNestedMaterialIndex)), 0, MaterialInt32Type()},
    };
    AddMaterialMembers(description, members, layout);
}

// An entry refers to a nested material by handle and does not embed that material's data. Other
// records point into this array through mNestedMaterialIndex, so the order of its elements has to
// be kept.
void MetaClassBuilder<K3MaterialNestedMaterial>::Build(MetaClassDescription& description) {
    using T = K3MaterialNestedMaterial;
    static MetaMemberDescription members[1];
    const MaterialLayout layout[] = {
        {"mhMaterial", uint32_t(offsetof(T, mhMaterial)), 0, GetMetaClassDescription<Handle<PropertySet>>()},
    };
    AddMaterialMembers(description, members, layout);
}

// The parameter offset has one row per shader stage, since the same computed value may sit at a
// different place in each stage's buffer.
void MetaClassBuilder<K3MaterialPreShader>::Build(MetaClassDescription& description) {
    using T = K3MaterialPreShader;
    static MetaMemberDescription members[4];
    const MaterialLayout layout[] = {
        {"mValueType", uint32_t(offsetof(T, mValueType)), kMaterialEnumMember, MaterialInt32Type()},
        {"mPreShaderOffset", uint32_t(offsetof(T, mPreShaderOffset)), 0, MaterialInt32Type()},
        {"mScalarParameterOffset[0]", uint32_t(offsetof(T, mScalarParameterOffset[0])), 0, MaterialInt32Type()},
        {"mScalarParameterOffset[1]", uint32_t(offsetof(T, mScalarParameterOffset[1])), 0, MaterialInt32Type()},
    };
    AddMaterialMembers(description, members, layout);
}

// A value baked into the shader has no place in a constant buffer, so no offsets are described,
// unlike for K3MaterialParameter.
void MetaClassBuilder<K3MaterialStaticParameter>::Build(MetaClassDescription& description) {
    using T = K3MaterialStaticParameter;
    static MetaMemberDescription members[2];
    const MaterialLayout layout[] = {
        {"mName", uint32_t(offsetof(T, mName)), 0, MaterialSymbolType()},
        {"mNestedMaterialIndex", uint32_t(offsetof(T, mNestedMaterialIndex)), 0, MaterialInt32Type()},
    };
    AddMaterialMembers(description, members, layout);
}

// A record does not say which texture it belongs to. That follows from its position and the run
// its texture names, so moving records within the array would give them to the wrong texture.
void MetaClassBuilder<K3MaterialTextureParam>::Build(MetaClassDescription& description) {
    using T = K3MaterialTextureParam;
    static MetaMemberDescription members[4];
    const MaterialLayout layout[] = {
        {"mParamType", uint32_t(offsetof(T, mParamType)), kMaterialEnumMember, MaterialInt32Type()},
        {"mValueType", uint32_t(offsetof(T, mValueType)), kMaterialEnumMember, MaterialInt32Type()},
        {"mScalarOffset[0]", uint32_t(offsetof(T, mScalarOffset[0])), 0, MaterialInt32Type()},
        {"mScalarOffset[1]", uint32_t(offsetof(T, mScalarOffset[1])), 0, MaterialInt32Type()},
    };
    AddMaterialMembers(description, members, layout);
}

// The checksum is 64 bits wide and needs the uint64_t description; the 32-bit one used for its
// neighbours would cover half of it.
void MetaClassBuilder<K3MaterialPassData>::Build(MetaClassDescription& description) {
    using T = K3MaterialPassData;
    static MetaMemberDescription members[3];
    const MaterialLayout layout[] = {
        {"mPassType", uint32_t(offsetof(T, mPassType)), kMaterialEnumMember, MaterialInt32Type()},
        {"mBlendMode", uint32_t(offsetof(T, mBlendMode)), kMaterialEnumMember, MaterialInt32Type()},
        {"mMaterialCrc", uint32_t(offsetof(T, mMaterialCrc)), 0, GetMetaClassDescription<uint64_t>()},
    };
    AddMaterialMembers(description, members, layout);
}

// The two property index tables are left out on purpose of the format: they are derived from
// mParameters and mTextures after each read. The buffer sizes are the last rows, so ReadEntries
// can test them only once the whole entry has been read.
void MetaClassBuilder<K3MaterialCompiledData>::Build(MetaClassDescription& description) {
    using T = K3MaterialCompiledData;
    static MetaMemberDescription members[18];
    const MaterialLayout layout[] = {
        {"mParameters", uint32_t(offsetof(T, mParameters)), 0, GetMetaClassDescription<DCArray<K3MaterialParameter>>()},
        {"mTextures", uint32_t(offsetof(T, mTextures)), 0, GetMetaClassDescription<DCArray<K3MaterialTexture>>()},
        {"mTransforms", uint32_t(offsetof(T, mTransforms)), 0,
         GetMetaClassDescription<DCArray<K3MaterialTransform2D>>()},
        {"mNestedMaterials", uint32_t(offsetof(T, mNestedMaterials)), 0,
         GetMetaClassDescription<DCArray<K3MaterialNestedMaterial>>()},
        {"mPreShaders", uint32_t(offsetof(T, mPreShaders)), 0, GetMetaClassDescription<DCArray<K3MaterialPreShader>>()},
        {"mStaticParameters", uint32_t(offsetof(T, mStaticParameters)), 0,
         GetMetaClassDescription<DCArray<K3MaterialStaticParameter>>()},
        {"mTextureParams", uint32_t(offsetof(T, mTextureParams)), 0,
         GetMetaClassDescription<DCArray<K3MaterialTextureParam>>()},
        {"mPasses", uint32_t(offsetof(T, mPasses)), 0, GetMetaClassDescription<DCArray<K3MaterialPassData>>()},
        {"mMaterialBlendModes", uint32_t(offsetof(T, mMaterialBlendModes)), 0, MaterialBitsType()},
        {"mMaterialPasses", uint32_t(offsetof(T, mMaterialPasses)), 0, MaterialBitsType()},
        {"mMaterialChannels", uint32_t(offsetof(T, mMaterialChannels)), 0, MaterialBitsType()},
        {"mShaderInputs", uint32_t(offsetof(T, mShaderInputs)), 0, MaterialBitsType()},
        {"mOptionalPropertyTypes", uint32_t(offsetof(T, mOptionalPropertyTypes)), 0, MaterialBitsType()},
        {"mPreShaderBuffer", uint32_t(offsetof(T, mPreShaderBuffer)), 0, GetMetaClassDescription<BinaryBuffer>()},
        {"mFlags", uint32_t(offsetof(T, mFlags)), 0, GetMetaClassDescription<Flags>()},
        {"mParameterBufferScalarSize[0]", uint32_t(offsetof(T, mParameterBufferScalarSize[0])), 0,
         MaterialUInt32Type()},
        {"mParameterBufferScalarSize[1]", uint32_t(offsetof(T, mParameterBufferScalarSize[1])), 0,
         MaterialUInt32Type()},
        {"mPreShaderParameterBufferScalarSize", uint32_t(offsetof(T, mPreShaderParameterBufferScalarSize)), 0,
         MaterialUInt32Type()},
    };
    AddMaterialMembers(description, members, layout);
}

// Seven of the nine rows are stored by the default operation; the two entries are described but
// flagged, and reach the stream through WriteEntries. Dropping the flag would store each entry
// twice, once among the members and once behind the count.
void MetaClassBuilder<K3MaterialData>::Build(MetaClassDescription& description) {
    using T = K3MaterialData;
    static MetaMemberDescription members[9];
    static MetaOperationDescription serialize{};
    static MetaOperationDescription attach{};
    const MaterialLayout layout[] = {
        {"mMaterialName", uint32_t(offsetof(T, mMaterialName)), 0, MaterialSymbolType()},
        {"mRuntimePropertiesName", uint32_t(offsetof(T, mRuntimePropertiesName)), 0, MaterialSymbolType()},
        {"mLegacyRenderTextureProperty", uint32_t(offsetof(T, mLegacyRenderTextureProperty)), 0, MaterialSymbolType()},
        {"mLegacyBlendModeRuntimeProperty", uint32_t(offsetof(T, mLegacyBlendModeRuntimeProperty)), 0,
         MaterialSymbolType()},
        {"mRuntimeProperties", uint32_t(offsetof(T, mRuntimeProperties)), 0,
         GetMetaClassDescription<DCArray<K3MaterialRuntimeProperty>>()},
        {"mFlags", uint32_t(offsetof(T, mFlags)), 0, GetMetaClassDescription<Flags>()},
        {"mVersion", uint32_t(offsetof(T, mVersion)), 0, MaterialInt32Type()},
        // Stored by the value's own serialise; described so that equivalence
        // and checksums see them.
        {"mCompiledData[0]", uint32_t(offsetof(T, mCompiledData[0])), MemberFlag_NotSerialized,
         GetMetaClassDescription<K3MaterialCompiledData>()},
        {"mCompiledData[1]", uint32_t(offsetof(T, mCompiledData[1])), MemberFlag_NotSerialized,
         GetMetaClassDescription<K3MaterialCompiledData>()},
    };
    description.mFlags |= MetaFlag_EnumBase;   // 0x20, carried
    // Property sets hold this type as a value, under kPropertyKey.
    MarkValueType(description);
    AddMaterialMembers(description, members, layout);
    // Without this handler the default operation alone would run: it would store the seven plain
    // members and silently leave out both quality entries and their count.
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &K3MaterialData::Serialize);
    // Serialize does not touch mpOwner or the runtime property set. They are set up by this
    // separate operation, once the owning set has been loaded and its keys can be read.
    ContainerMeta::Install(description, attach, eMetaOpPropertyValueHook79, &K3MaterialData::MetaOperation_Attach);
}

#pragma GCC diagnostic pop
