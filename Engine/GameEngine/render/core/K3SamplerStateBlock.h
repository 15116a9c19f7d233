#pragma once

// A texture's sampling as one packed word of five fields: the two address
// modes, filtering, the border colour and a reserved bit that is carried and
// merged but applied to nothing. Plain value; a binding may override fields
// of a texture's word with Merge. sRGB reading is not part of the word: the
// device layer takes it from the texture.

#include <cstdint>

enum K3SamplerStateField : int32_t {
    eSamplerState_AddressU = 0,      // 0 clamp, 1 wrap, 2 border (clamp without border addressing)
    eSamplerState_AddressV = 1,
    eSamplerState_Filtered = 2,      // 1 linear (or anisotropic), 0 point sampling throughout
    eSamplerState_BorderColor = 3,   // 0 transparent black, 1 opaque white
    eSamplerState_Reserved = 4,
    eSamplerState_Count = 5,
};

struct K3SamplerStateBlock {
    struct FieldInfo {
        uint32_t mShift;
        uint32_t mMask;
    };
    static constexpr FieldInfo kFields[eSamplerState_Count] = {
        {0, 0xF}, {4, 0xF0}, {8, 0x100}, {9, 0x1E00}, {13, 0x2000},
    };
    // Wrap in both directions, filtered, black border.
    static constexpr uint32_t kDefault = 0x111;

    uint32_t mData = kDefault;

    // Field numbers outside the table change nothing and read 0; a value
    // wider than its field is cut to the field's bits.
    constexpr void SetValue(int32_t field, uint32_t value) {
        if (IsField(field))
            mData = (mData & ~kFields[field].mMask) | ((value << kFields[field].mShift) & kFields[field].mMask);
    }
    constexpr uint32_t GetValue(int32_t field) const {
        return IsField(field) ? (mData & kFields[field].mMask) >> kFields[field].mShift : 0;
    }
    // Sets every bit of the field: override masks are built this way.
    constexpr void SetFieldMask(int32_t field) {
        if (IsField(field))
            mData |= kFields[field].mMask;
    }

    // The override's bits where the mask has bits, the base's elsewhere.
    static constexpr uint32_t Merge(uint32_t base, uint32_t override, uint32_t mask) {
        return (base & ~mask) | (override & mask);
    }

    bool operator==(const K3SamplerStateBlock&) const = default;

private:
    static constexpr bool IsField(int32_t field) { return field >= 0 && field < eSamplerState_Count; }
};
