/*
 * Keeps flags in a fixed array of words and tells the meta system how to store and convert them.
 * The word count is part of the type name, and conversion relies on that: it reads the source's
 * length back out of the name, so the name format and the pattern that parses it must change
 * together.
 */
#pragma once

// A fixed run of 32-bit words read as bits: bit k is bit k % 32 of word k / 32.
// Stored as its words in order; as a member it is wrapped in a block.
// Converting from another bit set copies the words both have and clears the
// rest; other sources go to the general conversion.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstdint>
#include <cstdio>
#include <string>

template <uint32_t WordCount>
class BitSetBase {
public:
    static constexpr uint32_t kBitCount = WordCount * 32;

    // Bit 40 is bit 8 of word 1. A bit past the end reads as clear, and the range test comes first
    // so that no word outside the array is touched.
    bool Test(uint32_t bit) const { return bit < kBitCount && (mWords[bit / 32] >> (bit % 32) & 1u) != 0; }
    void Set(uint32_t bit, bool bOn = true) {
        // Setting a bit past the end is silently ignored.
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
        // No word count is stored, so reader and writer must agree on WordCount.
        for (uint32_t& word : bits->mWords)
            stream.serialize_uint32(&word);
        return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }
    static int32_t MetaOperation_ConvertFrom(void* object, MetaClassDescription* description,
                                             MetaMemberDescription* member, void* userData) {
        const auto* const record = static_cast<const MetaConvertFromRecord*>(userData);
        if (record && record->mpFromObject && record->mpFromObjDescription) {
            String name;
            record->mpFromObjDescription->GetTypeName(name);
            unsigned sourceWords = 0;
            // A source named "BitSetBase<2>" gives 2; a name of another form fails the match and
            // falls through to the general conversion.
            if (std::sscanf(name.c_str(), "BitSetBase<%u>", &sourceWords) == 1) {
                auto* const bits = static_cast<BitSetBase*>(object);
                const auto* const source = static_cast<const uint32_t*>(record->mpFromObject);
                // From 2 words into 3, words 0 and 1 are copied and word 2 becomes 0. From 4 into
                // 3, the source's last word is dropped.
                for (uint32_t i = 0; i < WordCount; ++i)
                    bits->mWords[i] = i < sourceWords ? source[i] : 0u;
                return eMetaOp_Succeed;
            }
        }
        return ::MetaOperation_ConvertFrom(object, description, member, userData);
    }
    static void BuildMetaClassDescription(MetaClassDescription& description) {
        // InstallOperation takes the addresses of these records, hence static; each WordCount has
        // its own pair, bound to its own functions.
        static MetaOperationDescription serialize{};
        static MetaOperationDescription convert{};
        serialize = {eMetaOpSerialize, &MetaOperation_Serialize, nullptr};
        convert = {eMetaOpConvertFrom, &MetaOperation_ConvertFrom, nullptr};
        description.InstallOperation(&serialize);
        description.InstallOperation(&convert);
    }

    uint32_t mWords[WordCount] = {};
};

template <uint32_t WordCount>
struct TypeName<BitSetBase<WordCount>> {
    static const char* Get() {
        // Composed once per WordCount, on the first call. The longest text, with a ten-digit
        // count, takes 29 characters with its terminator and so fits the 32.
        static const char* const name = [] {
            char text[32];
            std::snprintf(text, sizeof(text), "class BitSetBase<%u>", unsigned(WordCount));
            return TypeNameDetail::ComposeSuffix(text, "");
        }();
        return name;
    }
};
