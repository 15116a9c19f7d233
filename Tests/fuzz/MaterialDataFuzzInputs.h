#pragma once

// What the material-data fuzzer does with one input, shared with the test
// that replays its saved inputs: the bytes are a meta stream holding one
// compiled material value, read into a new value. A read that succeeds
// leaves index tables that name only records of their entry carrying that
// property, the last such record. The value then writes with version 1 and
// both entries, and the written stream reads back and writes the same bytes.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/render/resources/K3MaterialData.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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

// False when a read breaks the rules above.
inline bool ReadMaterialDataInput(const uint8_t* bytes, size_t size) {
    const Bytes file(bytes, bytes + size);
    auto data = std::make_unique<K3MaterialData>();
    if (MetaStreamTest::ReadObject(file, *data) != eMetaOp_Succeed)
        return true;
    if (!TablesConsistent(*data))
        return false;
    const Bytes written = MetaStreamTest::WriteObject(*data);
    if (written.empty() || data->mVersion != K3MaterialData::kVersion)
        return false;
    auto again = std::make_unique<K3MaterialData>();
    if (MetaStreamTest::ReadObject(written, *again) != eMetaOp_Succeed || !TablesConsistent(*again))
        return false;
    return MetaStreamTest::WriteObject(*again) == written;
}

// Values the engine writes: an empty one, and one with a record of every
// kind in the first entry and a parameter and a pass in the second.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    auto empty = std::make_unique<K3MaterialData>();
    seeds.push_back(MetaStreamTest::WriteObject(*empty));

    auto full = std::make_unique<K3MaterialData>();
    full->mMaterialName = Symbol("seed");
    full->mRuntimePropertiesName = Symbol("seed Runtime");
    full->mRuntimeProperties.PushBack({Symbol("Material - Blend Mode"), Symbol("Seed Blend")});
    K3MaterialCompiledData& high = full->mCompiledData[0];
    K3MaterialParameter parameter;
    parameter.mName = Symbol("Shine");
    parameter.mPropertyType = eMaterialProperty_SpecularPower;
    parameter.mValueType = eMaterialParameter_Float;
    parameter.mScalarOffset[1] = 0;
    high.mParameters.PushBack(parameter);
    K3MaterialTexture texture;
    texture.mName = Symbol("Ramp");
    texture.mTextureName = Symbol("ramp.d3dtx");
    texture.mPropertyType = eMaterialTextureProperty_Toon;
    texture.mTextureIndex = 0;
    high.mTextures.PushBack(texture);
    high.mTransforms.PushBack(K3MaterialTransform2D());
    high.mNestedMaterials.PushBack(K3MaterialNestedMaterial());
    high.mPreShaders.PushBack({eMaterialParameter_Float4, 0, {-1, 4}});
    high.mStaticParameters.PushBack({Symbol("Detail"), -1});
    high.mTextureParams.PushBack({1, 1, {-1, 8}});
    high.mPasses.PushBack({eMaterialPass_Main, eMaterialBlendMode_Opaque, 0x0123456789ABCDEFull});
    const uint8_t program[] = {1, 2, 3, 4, 5, 6, 7, 8};
    high.mPreShaderBuffer.SetData(int32_t(sizeof(program)), program);
    high.mParameterBufferScalarSize[1] = 12;
    high.mPreShaderParameterBufferScalarSize = 4;
    K3MaterialCompiledData& low = full->mCompiledData[1];
    low.mParameters.PushBack(parameter);
    low.mPasses.PushBack({eMaterialPass_Main, eMaterialBlendMode_AlphaTest, 7});
    seeds.push_back(MetaStreamTest::WriteObject(*full));
    return seeds;
}

} // namespace MaterialDataFuzz
