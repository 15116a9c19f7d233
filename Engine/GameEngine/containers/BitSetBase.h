#pragma once

// A fixed run of 32-bit words read as bits: bit k is bit k % 32 of word k / 32.
// Stored as its words in order; as a member it is wrapped in a block.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstdint>

template <uint32_t WordCount>
class BitSetBase {
public:
    static constexpr uint32_t kBitCount = WordCount * 32;

    bool Test(uint32_t bit) const { return bit < kBitCount && (mWords[bit / 32] >> (bit % 32) & 1u) != 0; }
    void Set(uint32_t bit, bool bOn = true) {
        if (bit >= kBitCount)
            return;
        const uint32_t mask = 1u << (bit % 32);
        mWords[bit / 32] = bOn ? (mWords[bit / 32] | mask) : (mWords[bit / 32] & ~mask);
    }
    bool operator==(const BitSetBase& other) const {
        for (uint32_t i = 0; i < WordCount; ++i)
            if (mWords[i] != other.mWords[i])
                return false;
        return true;
    }

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
        auto* const bits = static_cast<BitSetBase*>(object);
        auto& stream = *static_cast<MetaStream*>(userData);
        for (uint32_t& word : bits->mWords)
            stream.serialize_uint32(&word);
        return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }
    static void BuildMetaClassDescription(MetaClassDescription& description) {
        static MetaOperationDescription serialize{};
        serialize = {eMetaOpSerialize, &MetaOperation_Serialize, nullptr};
        description.InstallOperation(&serialize);
    }

    uint32_t mWords[WordCount] = {};
};

ENGINE_TYPE_NAME(BitSetBase<1>, "class BitSetBase<1>");
