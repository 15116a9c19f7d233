#pragma once

// The effect pack reader: the checked form of a ".k3fxpack" index and of the
// shader blobs it points at. A pack is a container stream (plain or
// compressed); its decoded bytes are a 20-byte header, the index (shader
// table and program records, up to the data offset) and the shader blobs.
//
// Packs may come from any resource location, so nothing read is trusted:
// a fault in the header or in the layout of the index (a data offset inside
// the header or past the end, tables that run past the index, a shader
// index outside the shader table) refuses the whole pack; a program whose
// own fields are wrong (too many passes, a sampler index past the table, a
// shader of the wrong kind or whose bytes lie outside the pack) is refused
// alone and the others still load.
// The reader only parses; the effect cache registers what it gives.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/render/core/K3EffectParameterGroup.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class DataStream;

constexpr uint32_t kEffectPackMagic = 0x844FF3C8;
constexpr uint32_t kEffectPackHeaderSize = 20;
constexpr uint32_t kEffectPackShaderEntrySize = 24;
constexpr uint32_t kEffectPackProgramHeaderSize = 32;
constexpr uint32_t kEffectPackSamplerOverrideSize = 12;
constexpr uint32_t kEffectPackPassSize = 32;
// A program's creation waits on two shaders per pass in one fixed list.
constexpr uint32_t kEffectMaxPasses = 8;
// Effect types and techniques a program may name (the effect catalog's).
constexpr int32_t kEffectPackTypeCount = 64;
constexpr uint32_t kEffectPackTechniqueCount = 2;

enum K3EffectShaderKind : uint32_t { eEffectShader_Vertex = 0, eEffectShader_Pixel = 1 };

struct K3EffectPackHeader {
    uint32_t mVersion = 0;
    uint32_t mProgramCount = 0;
    uint32_t mShaderCount = 0;
    uint32_t mDataOffset = 0;
};

// A shader-table entry. Size first, then offset: the order the packs store.
struct K3EffectPackShader {
    uint32_t mKind = 0;
    uint32_t mParameterSet[3] = {};
    uint32_t mSize = 0;
    uint32_t mOffset = 0;
    const char* mpFault = nullptr;   // why its blob cannot be read; null when it can
};

struct K3EffectPackSamplerOverride {
    uint32_t mSamplerIndex = 0;
    uint32_t mValue = 0;
    uint32_t mMask = 0;
};

struct K3EffectPackPass {
    uint32_t mStateValues[3] = {};
    uint32_t mStateMask[3] = {};
    int32_t mVertexShader = -1;   // negative: none
    int32_t mPixelShader = -1;
};

struct K3EffectPackProgram {
    int32_t mEffectType = 0;
    uint64_t mFeatures = 0;   // bits 0 to 30 static, 31 and up dynamic
    uint64_t mExtraKey = 0;
    uint32_t mTechnique = 0;
    uint32_t mPassCount = 0;
    uint32_t mSamplerOverrideCount = 0;
    uint32_t mFirstPass = 0;              // into K3EffectPackIndex::mPasses
    uint32_t mFirstSamplerOverride = 0;   // into K3EffectPackIndex::mSamplerOverrides
    const char* mpFault = nullptr;        // why it is refused; null when it loads
};

struct K3EffectPackIndex {
    K3EffectPackHeader mHeader;
    std::vector<K3EffectPackShader> mShaders;
    std::vector<K3EffectPackProgram> mPrograms;
    std::vector<K3EffectPackSamplerOverride> mSamplerOverrides;
    std::vector<K3EffectPackPass> mPasses;
};

// Each answers null when the bytes are sound, else why they are refused.
// The header's bytes (20), against the pack's decoded length.
const char* ParseEffectPackHeader(const uint8_t* bytes, uint64_t packLength, K3EffectPackHeader& out);
// The index: bytes 20 to the data offset of a pack of packLength bytes.
const char* ParseEffectPackIndex(const K3EffectPackHeader& header, const uint8_t* index, size_t indexSize,
                                 uint64_t packLength, K3EffectPackIndex& out);
// A shader blob of the kind: header word, binding count B, bytecode size Y,
// the 64-bit input mask (vertex shaders), B bindings {parameter id, first
// register, register count}, then Y bytes of bytecode, all within size.
const char* CheckEffectShaderBlob(uint32_t kind, const uint8_t* blob, size_t size);

// Opens the pack's container and reads and parses its index; `container`
// gets the decoded stream the blobs are read from later. Null on success.
const char* ReadEffectPack(const Ptr<DataStream>& stream, Ptr<DataStream>& container, K3EffectPackIndex& out);
