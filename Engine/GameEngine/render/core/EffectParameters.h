#pragma once

// The shader parameter table: 16 constant buffers (ids 0 to 15) and 53
// texture samplers (ids 16 to 68), with the value types that parameter
// groups and buffer members use. Built once, immutable afterwards.

#include "GameEngine/core/String.h"

#include <cstdint>

constexpr int32_t kEffectParameterCount = 69;
constexpr int32_t kEffectBufferCount = 16;
// The room of a pointer inside a parameter group, in 32-bit words.
constexpr uint32_t kEffectPointerWords = uint32_t(sizeof(void*) / sizeof(uint32_t));

enum EffectParameterClass : int32_t {
    eEffectParameterClass_Buffer = 0,
    eEffectParameterClass_Sampler = 1,
};

// Value types; the first two are the room a buffer or a sampler takes
// inside a parameter group, the others are buffer member types.
enum EffectParameterValueType : int32_t {
    eEffectValue_BufferBinding = 0,
    eEffectValue_ObjectBinding = 1,
    eEffectValue_Float = 2,
    eEffectValue_Float2 = 3,
    eEffectValue_Float3 = 4,
    eEffectValue_Float4 = 5,
    eEffectValue_Float4x4 = 6,
    eEffectValue_Count = 7,
};

// A set of parameter ids: bit i of the three words is id i.
struct EffectParameterSet {
    uint32_t mWords[3] = {0, 0, 0};

    void Add(int32_t id) { mWords[id >> 5] |= 1u << (id & 31); }
    void Remove(int32_t id) { mWords[id >> 5] &= ~(1u << (id & 31)); }
    bool Contains(int32_t id) const { return (mWords[id >> 5] >> (id & 31)) & 1u; }
};

struct K3EffectParameterInfo {
    const char* mName;
    int32_t mClass;          // EffectParameterClass
    int32_t mAnisotropic;    // samplers: 1 when anisotropic minification may be used, else 0; buffers -1
    uint32_t mSizeInFloats;  // buffers; 0 for samplers and per-material buffers
    int32_t mId;
    const float* mpDefault;  // block of mSizeInFloats read when nothing is bound, or null
};

struct K3EffectParameterTypeInfo {
    uint32_t mSize;       // 32-bit words
    uint32_t mAlignment;  // 32-bit words
};

// A named constant inside a buffer. Offsets count floats from the buffer start.
struct K3EffectBufferMember {
    const char* mName;
    int32_t mBufferId;
    int32_t mType;         // EffectParameterValueType
    uint32_t mArrayLength; // 0 for a single value
    uint32_t mOffset;
};

// Builds the tables; later calls do nothing. Every lookup below builds them
// on first use as well.
void InitEffectParameterTables();

// Ids and types out of range are the caller's fault.
const K3EffectParameterInfo& GetEffectParameterInfo(int32_t id);
const K3EffectParameterTypeInfo& GetEffectParameterTypeInfo(int32_t type);
// The group room of a parameter: buffer binding or object binding.
int32_t GetEffectParameterGroupType(int32_t id);

int32_t GetEffectBufferMemberCount();
const K3EffectBufferMember& GetEffectBufferMember(int32_t index);
// Exact name, first in table order; -1 when absent.
int32_t FindEffectBufferMember(const char* name);

// The name after an optional "samp_", and the length of that rest up to its
// last "." (the whole rest when it has none).
const char* StripSamplerPrefix(const char* name, uint32_t& length);
// The id whose name equals the stripped shader-side name, or -1.
int32_t FindEffectParameterByShaderName(const char* name);

int32_t CountEffectParameters(const EffectParameterSet& set);
// The names of the set's parameters in id order, joined by ", ".
String DescribeEffectParameterSet(const EffectParameterSet& set);

// Bit i set for every buffer id i whose offset is not negative.
uint32_t BufferIdMaskFromOffsets(const int32_t offsets[kEffectBufferCount]);
// Lays the buffers of the 16-bit set one after another, from `start`
// rounded up to whole float4 registers, each taking its size rounded up to
// a register: offsets in floats, -1 for ids outside the set. Returns the end.
uint32_t LayoutCombinedParameterBuffer(uint32_t start, uint32_t bufferSet, int32_t offsets[kEffectBufferCount]);
