#pragma once

// The animation resource ("anm"): its header members and its animated
// values, which it owns: a value flagged kFlagNotOwned is never destroyed
// by it, one inside its value block is destroyed in place, any other is
// deleted.
//
// Stored form: the members (version, flags, name, length, additive mask,
// tool properties), then a block with the value count and the values.
// Versions 0 to 3 store groups of values by type, each value made on the
// heap; versions 4 and 5 store the key-data size and a table of types with
// their counts and type data, and the values are made in one block of the
// animation (their keys may live in its key-data block, which the reading
// context hands out in bounded pieces). Version 3 and later add a flag word
// per value; version 2 and later a name marker, 0 when the names follow.
// Every type a file names must be a described value type; the types' counts
// must add up to the stored count, and counts are checked against the
// stream before anything is allocated.
//
// The engine writes only animations without values, in the version-5
// layout (the members, then a block with the count 0, no key data, no
// types and the name marker), which reads back as written: it cannot store
// values, and saving an animation that holds some fails, leaving its file
// as it was. Content tools write values through AnimationContentWriter.h.
//
// Copies move: the description's copy and the move constructor take the
// values and blocks and leave the source empty, so nothing copies an
// animation by value (it is no property value type, and C++ copies are
// deleted). Main thread only.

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
class ResourceConcreteLocation;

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
    // The animation agent module's property set; it holds no keys.
    static constexpr const char* kModuleSetName = "module_animation.prop";

    // Makes the module's set, empty, in the location unless it is there.
    static void CreateModuleProperties(ResourceConcreteLocation& location);

    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);
    // Operation 11: the length in seconds into the given float.
    static int32_t GetLength(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* outLength);

    // The parts of the newer value layout around the values themselves, for
    // every writer of it. The type table: its length, then per run of values
    // of one class (at most 65535 a run) the type, the count and format 0.
    void WriteTypeTable(MetaStream& stream) const;
    // A flag word per value (less the ownership flags, which a file never
    // sets), the name marker 0 and the value names.
    void WriteValueTrailers(MetaStream& stream) const;

    Animation() = default;
    // Takes the other's values, blocks, name and length (TakeContents).
    Animation(Animation&& other) noexcept;
    Animation& operator=(Animation&& other) noexcept;
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;
    virtual ~Animation();

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObjectPointer() { return this; }

    // Clears this animation's values, then takes the other's values, value
    // block, key data, name and length and leaves it with none; the flags,
    // version, additive mask and tool properties stay where they are.
    void TakeContents(Animation& other);

    // Appends a value; the animation owns it by the rule above. Answers it
    // (null when it is null or the list cannot grow).
    AnimationValueInterfaceBase* AddAnimatedValue(std::unique_ptr<AnimationValueInterfaceBase> value);
    // Takes the value out of the list, keeping the others' order, clears the
    // caller's pointer and destroys the value by the rule above; a value not
    // listed is left alone.
    void RemoveAnimatedValue(AnimationValueInterfaceBase*& value);
    // The first value of that name that computes values of the type (any
    // type when null), is of the kind (any when 0; compared as a signed
    // byte) and carries every flag of the mask; null when none. A mask of a
    // value class keeps the lookup within that class.
    AnimationValueInterfaceBase* FindAnimatedValue(Symbol name, MetaClassDescription* valueType, int32_t kind = 0,
                                                   uint32_t flagMask = 0) const;
    uint32_t GetValueCount() const { return uint32_t(mValues.GetSize()); }
    AnimationValueInterfaceBase* GetValue(uint32_t index) const { return mValues[int32_t(index)].Get(); }

    // Whether any value is additive by its blend flags.
    bool HasAdditiveValue() const;
    bool HasValueOfKind(int32_t kind) const;
    // Whether any value carries every flag of the mask.
    bool HasValueWithFlags(uint32_t mask) const;
    // Whether every value is constant, or empty (true without values).
    bool IsConstant() const;
    bool IsEmpty() const;

    // Destroys the values, frees the value block and the key data and sets
    // the length to 0. While a walk over animated values is open the values
    // leave at once and are destroyed when it closes (AnimationWalkScope).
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
    // Operation 3: InstanceAnimation with the AnimationInstancing record.
    static int32_t Instance(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* record);
    // Destroys a value by the ownership rule.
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
