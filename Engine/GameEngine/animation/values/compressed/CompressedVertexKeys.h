#pragma once

// Compressed vertex animation: a track of whole vertex arrays (positions or
// normals, one per vertex). Key 0 is coded on its own and every later key as
// differences from the key before (see VertexKeyDecoders.h). The value holds
// the two decoded keys around the current time, A (key n) and B (key n + 1),
// and blends them linearly; moving forward decodes one key per key passed,
// moving back restarts from key 0. A track of one key holds that key; keys
// that lie past the end of the value stream repeat the last key it holds.
//
// Its record in an "anm" file: the value stream's length (16 bits), its
// bytes, the key count K and the vertex count V (16 bits each), then the
// time stream (its length in one byte, 255 and then 16 bits). Both streams
// live in the animation's key data block. Main thread only.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/animation/values/K3VertexBufferSample.h"
#include "GameEngine/animation/values/compressed/BitBuffer.h"
#include "GameEngine/animation/values/compressed/CompressedKeyTimes.h"

#include <cstdint>

// The layout both tracks share; S is the sample type they compute.
template <class S>
class CompressedVertexKeys : public AnimationValueInterfaceBase {
public:
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<S>(); }
    int32_t SerializeIn(AnimationScratchBuffer& context, int32_t typeData) override;
    // The result's value becomes vertices of its own: A blended towards B by
    // the time's fraction between their keys, or B after the last key; the
    // contribution is the one passed. Without keys: no vertices and
    // contribution 0. Vertex tracks have no additive form.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;

    // Decodes keys 0 and 1 into A and B afresh; false when the arrays could
    // not be had (the track then computes nothing).
    bool Reset();

    uint32_t GetKeyCount() const { return mKeyCount; }
    uint32_t GetVertexCount() const { return mVertexCount; }

protected:
    CompressedVertexKeys() = default;
    CompressedVertexKeys(const CompressedVertexKeys&) = default;

    virtual void DecodeAbsolute(uint8_t* out) = 0;
    virtual void DecodeDeltas(uint8_t* out, const uint8_t* source) = 0;

    BitBuffer mValues;

private:
    // Makes the sample's data its own at V vertices.
    bool PrepareKey(S& sample);
    // Decodes key `n` + 2 into B as differences from A.
    bool DecodeNextKey();

    CompressedKeyTimes mTimes;
    S mA;
    S mB;
    uint16_t mKeyCount = 0;
    uint16_t mVertexCount = 0;
    uint16_t mKeyIndex = 0;   // the key held in A
    bool mbDecoded = false;
};

class CompressedVertexPositionKeys final : public CompressedVertexKeys<K3PositionSample> {
public:
    CompressedVertexPositionKeys() = default;
    CompressedVertexPositionKeys(const CompressedVertexPositionKeys&) = default;
    CompressedVertexPositionKeys& operator=(const CompressedVertexPositionKeys&) = delete;

    MetaClassDescription* GetMetaClassDescription() const override;

private:
    void DecodeAbsolute(uint8_t* out) override;
    void DecodeDeltas(uint8_t* out, const uint8_t* source) override;
};

class CompressedVertexNormalKeys final : public CompressedVertexKeys<K3NormalSample> {
public:
    CompressedVertexNormalKeys() = default;
    CompressedVertexNormalKeys(const CompressedVertexNormalKeys&) = default;
    CompressedVertexNormalKeys& operator=(const CompressedVertexNormalKeys&) = delete;

    MetaClassDescription* GetMetaClassDescription() const override;

private:
    void DecodeAbsolute(uint8_t* out) override;
    void DecodeDeltas(uint8_t* out, const uint8_t* source) override;
};

extern template class CompressedVertexKeys<K3PositionSample>;
extern template class CompressedVertexKeys<K3NormalSample>;

ENGINE_CLASS_TYPE_NAME(CompressedVertexPositionKeys);
ENGINE_CLASS_TYPE_NAME(CompressedVertexNormalKeys);

// One member each, "Baseclass_AnimationValueInterfaceBase".
template <>
struct MetaClassBuilder<CompressedVertexPositionKeys> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
template <>
struct MetaClassBuilder<CompressedVertexNormalKeys> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
