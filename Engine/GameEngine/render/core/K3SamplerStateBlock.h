#pragma once

// A texture's sampling as one packed word of five fields: the two address
// modes, filtering and two further fields. A program may override fields of
// a texture's word: (word AND NOT mask) OR (value AND mask).

#include <cstdint>

struct K3SamplerStateBlock {
    enum Field : int32_t {
        eField_AddressU = 0,
        eField_AddressV = 1,
        eField_Filter = 2,
        eField_Mip = 3,
        eField_Extra = 4,
        eField_Count = 5,
    };
    struct FieldInfo {
        uint32_t mShift;
        uint32_t mMask;
    };
    static constexpr FieldInfo kFields[eField_Count] = {
        {0, 0xF}, {4, 0xF0}, {8, 0x100}, {9, 0x1E00}, {13, 0x2000},
    };
    // Address modes 1 (wrap) and linear filtering.
    static constexpr uint32_t kDefault = 0x111;

    uint32_t mData = kDefault;

    // The value is cut to the field's width.
    void SetValue(int32_t field, uint32_t value) {
        const FieldInfo& info = kFields[field];
        mData = (mData & ~info.mMask) | ((value << info.mShift) & info.mMask);
    }
    uint32_t GetValue(int32_t field) const { return (mData & kFields[field].mMask) >> kFields[field].mShift; }

    static uint32_t Merge(uint32_t state, uint32_t value, uint32_t mask) { return (state & ~mask) | (value & mask); }
};
