#pragma once

// Which shader input semantic and index belongs to each of the 32 vertex
// attribute slots, and the FNV-1 word hash that tells vertex layouts apart.

#include <cstdint>

enum VertexSemantic : int32_t {
    eVertexSemantic_None = -1,
    eVertexSemantic_Position = 0,
    eVertexSemantic_Normal = 1,
    eVertexSemantic_Tangent = 2,
    eVertexSemantic_BlendWeight = 3,
    eVertexSemantic_BlendIndices = 4,
    eVertexSemantic_Color = 5,
    eVertexSemantic_TexCoord = 6,
};

class VertexAttributeTable {
public:
    static constexpr int32_t kSlotCount = 32;

    struct Entry {
        int32_t mKind = eVertexSemantic_None;
        int32_t mIndex = 0;
    };

    // Writes the slot rows and the masks; until then no slot has a semantic.
    static void Initialize();
    // The row of a slot; a slot outside 0..31 answers an empty row.
    static Entry GetEntry(int32_t slot);
    // The first slot holding that kind and index, or -1.
    static int32_t Find(int32_t kind, int32_t index);
    static uint32_t GetColorMask();
    static uint32_t GetTexCoordMask();
};

// FNV-1 over `count` records of three words each, in order.
uint32_t HashVertexLayout(const uint32_t (*records)[3], int32_t count);
