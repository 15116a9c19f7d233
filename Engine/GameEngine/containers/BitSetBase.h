#pragma once

// A fixed run of 32-bit words read as bits: bit k is bit k % 32 of word k / 32.
// Stored as its words in order, without a block.

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <cstdio>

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

    uint32_t mWords[WordCount] = {};
};

template <uint32_t WordCount>
struct TypeName<BitSetBase<WordCount>> {
    static const char* Get() {
        struct Text {
            char mText[32];
        };
        static const Text name = [] {
            Text text{};
            snprintf(text.mText, sizeof(text.mText), "class BitSetBase<%u>", WordCount);
            return text;
        }();
        return name.mText;
    }
};

template <uint32_t WordCount>
struct MetaClassBuilder<BitSetBase<WordCount>> {
    using Set = BitSetBase<WordCount>;

    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* const stream = static_cast<MetaStream*>(userData);
        for (uint32_t& word : static_cast<Set*>(object)->mWords)
            stream->serialize_uint32(&word);
        return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }

    static inline MetaMemberDescription sWords{};
    static inline MetaOperationDescription sSerialize{};

    static void Build(MetaClassDescription& description) {
        MarkValueType(description);
        description.mFlags |= MetaFlag_NoBlock;
        // Described as its first word; the stream operation writes them all.
        ContainerMeta::SetMember(sWords, "mWords", uint32_t(offsetof(Set, mWords)), 0, GetMetaClassDescription<uint32_t>());
        description.AddMember(&sWords);
        ContainerMeta::Install(description, sSerialize, eMetaOpSerialize, &Serialize);
    }
};
