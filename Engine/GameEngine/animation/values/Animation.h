#pragma once

// The animation resource ("anm"): its header members and its animated
// values, which it owns.
//
// Stored form: the members (version, flags, name, length, additive mask,
// tool properties), then a block with the value count and, in a file, the
// values. Versions 0 to 3 store groups of values by type, each value made on
// the heap; versions 4 and 5 store a table of types with their counts and
// format numbers, and the values are made in one block of the animation
// (their keys may live in its key-data buffer). Version 3 and later add a
// flag word per value; version 2 and later a name marker, 0 when the names
// follow. Every type a file names must be a described value type; counts
// are checked against the stored count and the stream before anything is
// allocated.
//
// The engine writes only animations without values (version 5, the
// members, a block with the count 0): it cannot store values, and saving an
// animation that holds some fails, leaving its file as it was. Content tools
// write values through AnimationContentWriter.h. Main thread only.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <memory>

class HandleObjectInfo;
class MetaStream;

class Animation {
public:
    static constexpr const char* kExtension = "anm";
    static constexpr int32_t kWrittenVersion = 5;
    // The first versions with the newer value layout, the flag words and
    // the name marker.
    static constexpr int32_t kFirstTypeTableVersion = 4;
    static constexpr int32_t kFirstFlagWordVersion = 3;
    static constexpr int32_t kFirstNameMarkerVersion = 2;
    // Meta-operation answer when memory runs out.
    static constexpr int32_t kOutOfMemory = 3;

    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);
    // Operation 11: the length in seconds into the given float.
    static int32_t GetLength(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* outLength);

    Animation() = default;
    // A copy holds copies of the values, each owning its keys.
    Animation(const Animation& other);
    Animation& operator=(const Animation& other);
    virtual ~Animation();

    // Appends a value; the animation owns it. Answers it (null when it is
    // null or the list cannot grow).
    AnimationValueInterfaceBase* AddValue(std::unique_ptr<AnimationValueInterfaceBase> value);
    // The first value of that name that computes values of the type (any
    // type when null), is of the kind (any when 0) and carries every flag of
    // the mask; null when none.
    AnimationValueInterfaceBase* FindAnimatedValue(Symbol name, MetaClassDescription* valueType, uint32_t kind = 0,
                                                   uint32_t flagMask = 0) const;
    uint32_t GetValueCount() const { return uint32_t(mValues.GetSize()); }
    AnimationValueInterfaceBase* GetValue(uint32_t index) const { return mValues[int32_t(index)].Get(); }
    // Destroys the values and frees the value block and the key data.
    void ClearValues();
    // The record it is loaded under (operation 72), or null.
    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }

    int32_t mVersion = 0;
    Flags mFlags;
    Symbol mName;
    float mLength = 0.0f;
    float mAdditiveMask = 0.0f;
    ToolProps mToolProps;

private:
    friend struct MetaClassBuilder<Animation>;
    friend class AnimationValueRead;

    static int32_t SetName(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                           void* name);
    static int32_t ComputeChecksum(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                   void* record);
    static int32_t AttachToHandle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                  void* info);
    static int32_t Play(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* record);
    // Destroys a value in place when it lies in the value block, else deletes it.
    void ReleaseValue(AnimationValueInterfaceBase* value);

    // The values in file order; the views count nothing: a value inside the
    // value block is destroyed in place, any other is deleted.
    DCArray<Ptr<AnimationValueInterfaceBase>> mValues;
    void* mpValueBlock = nullptr;
    uint32_t mValueBlockSize = 0;
    uint8_t* mpKeyData = nullptr;
    uint32_t mKeyDataSize = 0;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
};

ENGINE_CLASS_TYPE_NAME(Animation);

template <>
struct MetaClassBuilder<Animation> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
