#pragma once

// What the material-data fuzzer does with one input, shared with the test
// that replays its saved inputs: the bytes are a meta stream holding one
// compiled material value, read into a new value. A read that succeeds
// leaves index tables that name only records of their entry carrying that
// property, the last such record, and parameter buffers within their limits.
// The value then writes with version 1 and both entries, and the written
// stream reads back and writes the same bytes.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/render/resources/K3MaterialData.h"
#include "GameEngine/render/resources/K3MaterialTables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace MaterialDataFuzz {

using MetaStreamTest::Bytes;

template <class Record, size_t N>
bool TableNamesLastRecord(const DCArray<Record>& records, const int32_t (&table)[N]) {
    for (int32_t row = 0; row < int32_t(N); ++row) {
        int32_t last = -1;
        for (int32_t i = 0; i < records.GetSize(); ++i)
            if (records[i].mPropertyType == row)
                last = i;
        if (table[row] != last)
            return false;
    }
    return true;
}

inline bool TablesConsistent(const K3MaterialData& data) {
    for (const K3MaterialCompiledData& entry : data.mCompiledData)
        if (!TableNamesLastRecord(entry.mParameters, entry.mPropertyParameterIndex) ||
            !TableNamesLastRecord(entry.mTextures, entry.mTexturePropertyTextureIndex))
            return false;
    return true;
}

inline bool BuffersWithinLimits(const K3MaterialData& data) {
    for (const K3MaterialCompiledData& entry : data.mCompiledData)
        if (entry.mParameterBufferScalarSize[0] > K3MaterialCompiledData::kMaxStageScalars[0] ||
            entry.mParameterBufferScalarSize[1] > K3MaterialCompiledData::kMaxStageScalars[1] ||
            entry.mPreShaderParameterBufferScalarSize > K3MaterialCompiledData::kMaxPreShaderScalars)
            return false;
    return true;
}

// False when a read breaks the rules above.
inline bool ReadMaterialDataInput(const uint8_t* bytes, size_t size) {
    const Bytes file(bytes, bytes + size);
    auto data = std::make_unique<K3MaterialData>();
    if (MetaStreamTest::ReadObject(file, *data) != eMetaOp_Succeed)
        return true;
    if (!TablesConsistent(*data) || !BuffersWithinLimits(*data))
        return false;
    const Bytes written = MetaStreamTest::WriteObject(*data);
    if (written.empty() || data->mVersion != K3MaterialData::kVersion)
        return false;
    auto again = std::make_unique<K3MaterialData>();
    if (MetaStreamTest::ReadObject(written, *again) != eMetaOp_Succeed || !TablesConsistent(*again))
        return false;
    return MetaStreamTest::WriteObject(*again) == written;
}

// A compiled material written from the stored layout, without the engine:
// its four names, the renames, flags and version, then the entry count and,
// per entry, its index and members. Arrays are blocked, their records lie
// unblocked inside; bit sets, the program buffer and a nested material's
// handle are blocked too; numbers and Symbols are not.
struct StoredParameter {
    const char* mpName = "";
    int32_t mPropertyType = -1;
    int32_t mValueType = -1;
    uint32_t mFlags = 0;
    int32_t mScalarOffsets[2] = {-1, -1};   // vertex, pixel stage
    int32_t mPreShaderOffset = -1;
    int32_t mNestedIndex = -1;
};

struct StoredTexture {
    const char* mpName = "";
    const char* mpFile = "";
    const char* mpStem = "";
    int32_t mPropertyType = -1;
    uint32_t mTextureTypes = 0;
    uint32_t mFirstParam = 0;
    uint32_t mParamCount = 0;
    int32_t mTextureIndex = -1;
    int32_t mNestedIndex = -1;
};

struct StoredTransform {
    const char* mpPrefix = "";
    int32_t mOffsets[7] = {-1, -1, -1, -1, -1, -1, -1};   // in stored order
};

struct StoredPass {
    int32_t mPassType = 0;
    int32_t mBlendMode = 0;
    uint64_t mCrc = 0;
};

struct StoredEntry {
    uint32_t mIndex = 0;                                   // stored entry index
    std::vector<StoredParameter> mParameters;
    std::vector<StoredTexture> mTextures;
    std::vector<StoredTransform> mTransforms;
    std::vector<const char*> mNestedMaterials;
    std::vector<std::array<int32_t, 4>> mPreShaders;
    std::vector<std::pair<const char*, int32_t>> mStaticParameters;
    std::vector<std::array<int32_t, 4>> mTextureParams;
    std::vector<StoredPass> mPasses;
    uint32_t mBits[5] = {};   // blend modes, passes, channels, shader inputs, optional properties
    std::vector<uint8_t> mProgram;
    uint32_t mFlags = 0;
    uint32_t mSizes[3] = {};  // vertex and pixel parameter buffers, pre-shader buffer
};

struct StoredMaterial {
    const char* mpName = "";
    const char* mpRuntimeName = "";
    const char* mpLegacyTexture = "";
    const char* mpLegacyBlend = "";
    std::vector<std::pair<const char*, const char*>> mRenames;   // in stored order
    uint32_t mFlags = 0;
    int32_t mVersion = 1;
    std::vector<StoredEntry> mEntries;
};

// An array member: in its block, the count, then each record.
template <class Record, class WriteRecord>
void WriteStoredArray(MetaStreamTest::ByteWriter& out, const std::vector<Record>& records, WriteRecord write) {
    MetaStreamTest::ByteWriter body;
    body.I32(int32_t(records.size()));
    for (const Record& record : records)
        write(body, record);
    out.Block(body.bytes);
}

inline void WriteStoredEntry(MetaStreamTest::StoredSymbols& symbols, MetaStreamTest::ByteWriter& out,
                             const StoredEntry& e) {
    using MetaStreamTest::ByteWriter;
    const auto fourNumbers = [](ByteWriter& to, const std::array<int32_t, 4>& r) {
        to.I32(r[0]).I32(r[1]).I32(r[2]).I32(r[3]);
    };
    WriteStoredArray(out, e.mParameters, [&](ByteWriter& to, const StoredParameter& p) {
        symbols.Write(to, p.mpName).I32(p.mPropertyType).I32(p.mValueType).U32(p.mFlags);
        to.I32(p.mScalarOffsets[0]).I32(p.mScalarOffsets[1]).I32(p.mPreShaderOffset).I32(p.mNestedIndex);
    });
    WriteStoredArray(out, e.mTextures, [&](ByteWriter& to, const StoredTexture& t) {
        for (const char* name : {t.mpName, t.mpFile, t.mpStem})
            symbols.Write(to, name);
        to.I32(t.mPropertyType).Block(ByteWriter().U32(t.mTextureTypes).bytes);
        to.U32(t.mFirstParam).U32(t.mParamCount).I32(t.mTextureIndex).I32(t.mNestedIndex);
    });
    WriteStoredArray(out, e.mTransforms, [&](ByteWriter& to, const StoredTransform& t) {
        symbols.Write(to, t.mpPrefix);
        for (const int32_t v : t.mOffsets)
            to.I32(v);
    });
    WriteStoredArray(out, e.mNestedMaterials, [&](ByteWriter& to, const char* name) {
        ByteWriter handle;
        to.Block(symbols.Write(handle, name).bytes);
    });
    WriteStoredArray(out, e.mPreShaders, fourNumbers);
    WriteStoredArray(out, e.mStaticParameters, [&](ByteWriter& to, const std::pair<const char*, int32_t>& p) {
        symbols.Write(to, p.first).I32(p.second);
    });
    WriteStoredArray(out, e.mTextureParams, fourNumbers);
    WriteStoredArray(out, e.mPasses, [](ByteWriter& to, const StoredPass& p) {
        to.I32(p.mPassType).I32(p.mBlendMode).U64(p.mCrc);
    });
    for (const uint32_t word : e.mBits)
        out.Block(ByteWriter().U32(word).bytes);
    out.Block(ByteWriter().I32(int32_t(e.mProgram.size())).Append(e.mProgram).bytes);
    out.U32(e.mFlags).U32(e.mSizes[0]).U32(e.mSizes[1]).U32(e.mSizes[2]);
}

inline Bytes WriteStoredMaterial(const StoredMaterial& m) {
    using MetaStreamTest::ByteWriter;
    MetaStreamTest::StoredSymbols symbols;
    ByteWriter body;
    for (const char* name : {m.mpName, m.mpRuntimeName, m.mpLegacyTexture, m.mpLegacyBlend})
        symbols.Write(body, name);
    WriteStoredArray(body, m.mRenames, [&](ByteWriter& to, const std::pair<const char*, const char*>& r) {
        symbols.Write(to, r.first);
        symbols.Write(to, r.second);
    });
    body.U32(m.mFlags).I32(m.mVersion).U32(uint32_t(m.mEntries.size()));
    for (const StoredEntry& e : m.mEntries)
        WriteStoredEntry(symbols, body.U32(e.mIndex), e);
    return symbols.File(body.bytes);
}

// Materials as the stored layout has them: an empty value with its two
// entries, one with a record of every kind in entry 0 and a parameter and a
// pass in entry 1, and one that stores only entry 1, written by an
// older writer (version 0), where two parameters carry one property.
inline std::vector<StoredMaterial> StoredMaterials() {
    StoredMaterial empty;
    empty.mEntries = {StoredEntry{}, StoredEntry{}};
    empty.mEntries[1].mIndex = 1;

    StoredMaterial full;
    full.mpName = "seed";
    full.mpRuntimeName = "seed Runtime";
    full.mRenames = {{"Material - Blend Mode", "Seed Blend"}};
    full.mFlags = 0x10;
    StoredEntry high;
    StoredParameter shine;
    shine.mpName = "Shine";
    shine.mPropertyType = eMaterialProperty_SpecularPower;
    shine.mValueType = eMaterialParameter_Float;
    shine.mScalarOffsets[1] = 0;
    high.mParameters = {shine};
    StoredTexture ramp;
    ramp.mpName = "Ramp";
    ramp.mpFile = "ramp.d3dtx";
    ramp.mpStem = "ramp";
    ramp.mPropertyType = eMaterialTextureProperty_Toon;
    ramp.mTextureTypes = 0x20;
    ramp.mParamCount = 1;
    ramp.mTextureIndex = 0;
    high.mTextures = {ramp};
    high.mTransforms = {{"Ramp UV", {-1, -1, 12, 16, 4, 8, -1}}};
    high.mNestedMaterials = {"trim.prop"};
    high.mPreShaders = {{eMaterialParameter_Float4, 0, -1, 4}};
    high.mStaticParameters = {{"Detail", -1}};
    high.mTextureParams = {{1, 1, -1, 8}};
    high.mPasses = {{eMaterialPass_Main, eMaterialBlendMode_Opaque, 0x0123456789ABCDEFull},
                    {eMaterialPass_ShadowMap, eMaterialBlendMode_Opaque, 0xFEDCBA9876543210ull}};
    high.mBits[0] = 0x1;
    high.mBits[1] = 0x11;
    high.mBits[2] = 0x4A;
    high.mBits[3] = 0x20004;
    high.mBits[4] = 0x1;
    high.mProgram = {1, 2, 3, 4, 5, 6, 7, 8};
    high.mFlags = 0x3;
    high.mSizes[1] = 12;
    high.mSizes[2] = 4;
    StoredEntry low;
    low.mIndex = 1;
    low.mParameters = {shine};
    low.mPasses = {{eMaterialPass_Main, eMaterialBlendMode_AlphaTest, 7}};
    low.mSizes[1] = 4;
    full.mEntries = {high, low};

    StoredMaterial older;
    older.mpName = "older";
    older.mVersion = 0;
    StoredParameter first = shine;
    first.mpName = "First";
    StoredParameter later = shine;
    later.mpName = "Later";
    StoredEntry only;
    only.mIndex = 1;
    only.mParameters = {first, later};
    older.mEntries = {only};
    return {empty, full, older};
}

inline std::vector<Bytes> MakeSeeds() {
    return MetaStreamTest::WriteEach(StoredMaterials(), WriteStoredMaterial);
}

} // namespace MaterialDataFuzz
