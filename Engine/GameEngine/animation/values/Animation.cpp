/*
 * Holds an animation's values and moves them between memory and a stream. Serialize runs the
 * member-wise operation first, because the version read there decides how the value block after it
 * is laid out; AnimationValueRead then builds the values, either one by one on the heap or packed
 * into one block with shared key data. The value list does not destroy what it points to, so
 * destruction goes through ReleaseValue, which tells the two kinds apart by address. While an
 * AnimationWalkScope is open, clearing moves the contents into another animation that is deleted
 * later. The last part registers the type's members and operations with the meta system.
 */
#include "GameEngine/animation/values/Animation.h"

#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/animation/values/AnimationWalkScope.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/playback/AnimationScratchBuffer.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace {

constexpr const char* kWhat = "Animation";
constexpr uint32_t kValueBlockAlignment = 32;
constexpr uint32_t kKeyDataAlignment = 32;
// Who owns a value is the animation's to say: a file never sets these on
// the values the animation makes (a value it believed not its own would
// leak, one its maker destroys would be destroyed twice).
constexpr uint32_t kOwnershipFlags =
    AnimationValueInterfaceBase::kFlagNotOwned | AnimationValueInterfaceBase::kFlagRuntime;
// Each value's slot in the block keeps the heap's alignment.
constexpr uint64_t kValueSlotAlignment = 16;

// A value inside the value block is destroyed where it lies.
void DestroyInPlace(void* value) { static_cast<AnimationValueInterfaceBase*>(value)->~AnimationValueInterfaceBase(); }

// Rounds the class size up to the next multiple of 16: 40 bytes take a slot of 48, while 48 stay
// 48. ReadTypeTable uses it both to size the block and to step through it, so the two always
// agree.
uint64_t SlotSize(const MetaClassDescription& type) {
    return (uint64_t(type.mClassSize) + kValueSlotAlignment - 1) & ~(kValueSlotAlignment - 1);
}

} // namespace

// Reads the values of one animation from its value block (see Animation.h).
class AnimationValueRead {
public:
    AnimationValueRead(Animation& animation, MetaStream& stream) : mAnimation(animation), mStream(stream) {}

    int32_t Read(int32_t storedCount);

private:
    // One row of the type table, kept until the whole table is read, because the value block can
    // only be allocated once the sizes of all rows are known.
    struct TypeEntry {
        MetaClassDescription* mpType;
        uint32_t mCount;
        uint32_t mTypeData;
    };

    int32_t ReadGroups();
    int32_t ReadTypeTable();
    int32_t ReadTrailers();
    // The description of a value type a file names, or null after refusing.
    MetaClassDescription* UsableType(MetaClassDescription* type, const char* name);
    // Refuses counts past the stored count.
    bool CountWithin(uint64_t more);
    // Appends the value made at `object` (the list then owns it) and reads it.
    int32_t AppendAndRead(void* object, const MetaClassDescription& type, AnimationScratchBuffer& context,
                          int32_t typeData);
    int32_t Refuse(const char* format, int32_t a, int32_t b = 0);

    Animation& mAnimation;
    MetaStream& mStream;
    int32_t mStoredCount = 0;
    // Running total of the counts the file has declared so far. It is 64 bits wide so that adding
    // up many counts cannot wrap round and slip under the stored count.
    uint64_t mCounted = 0;
};

int32_t AnimationValueRead::Refuse(const char* format, int32_t a, int32_t b) {
    return mStream.RefuseRead(kWhat, format, a, b);
}

// Called before a group's or row's values are made. With 10 values stored, a first group of 6
// passes, and a second of 5 brings the total to 11 and is refused before any of its values exist.
bool AnimationValueRead::CountWithin(uint64_t more) {
    mCounted += more;
    if (mCounted <= uint64_t(mStoredCount))
        return true;
    mStream.RefuseRead(kWhat, "its types hold more values than the %d stored", mStoredCount);
    return false;
}

// The name is used only for the message when the type is null, so callers pass the text of what
// the file held.
MetaClassDescription* AnimationValueRead::UsableType(MetaClassDescription* type, const char* name) {
    if (!type) {
        mStream.RefuseRead(kWhat, "value type %s is not known", name);
        return nullptr;
    }
    // Abstract types (the value base among them) have no New: their
    // Construct would make nothing.
    const MetaObjectOperations* const operations = type->mpObjectOperations;
    const bool bMakeable = operations && operations->mpNew && operations->mpConstruct;
    // A class size of zero is refused because it would give a slot of no bytes, and successive
    // values in the block would then share one address.
    if (!type->IsDerivedFrom(::GetMetaClassDescription<AnimationValueInterfaceBase>()) || !bMakeable ||
        type->mClassSize == 0) {
        mStream.RefuseRead(kWhat, "type %s is not an animated value type", type->mpTypeInfoName);
        return nullptr;
    }
    return type;
}

// The object arrives as its concrete type, and the base part need not lie at the same address, so
// the pointer goes through CastToBase before it is listed. The value is listed before it is read:
// if reading fails, the animation already has it and ClearValues will destroy it.
int32_t AnimationValueRead::AppendAndRead(void* object, const MetaClassDescription& type,
                                          AnimationScratchBuffer& context, int32_t typeData) {
    auto* const value = static_cast<AnimationValueInterfaceBase*>(
        type.CastToBase(object, ::GetMetaClassDescription<AnimationValueInterfaceBase>()));
    if (!mAnimation.mValues.PushBack(Ptr<AnimationValueInterfaceBase>(value))) {
        // The list did not take the value, so nothing else would destroy it. ReleaseValue handles
        // both a heap value and one lying in the block.
        mAnimation.ReleaseValue(value);
        return Animation::kOutOfMemory;
    }
    const int32_t result = value->SerializeIn(context, typeData);
    // Done whatever the result, since SerializeIn may have read the flags from the file. A value
    // left with kFlagNotOwned would be skipped by ReleaseValue even after a failed read.
    value->ClearFlagBits(kOwnershipFlags);
    // A value may report success although the stream ran into an error while it was read, so both
    // are checked.
    if (result == eMetaOp_Succeed && mStream.HasError())
        return eMetaOp_Fail;
    return result;
}

// Checks the count against the stream, makes the values by the layout of the animation's version,
// then reads what is stored after them. On failure the values made so far stay in the animation
// until it is cleared or destroyed.
int32_t AnimationValueRead::Read(int32_t storedCount) {
    mStoredCount = storedCount;
    if (storedCount < 0)
        return Refuse("a value count of %d", storedCount);
    // No values: the rest of the block (the empty layout, or nothing in
    // files of earlier engines) makes none and is skipped with it.
    if (storedCount == 0)
        return eMetaOp_Succeed;
    const int32_t version = mAnimation.mVersion;
    // From this version on, each value has a 4-byte flag word after the values, so 100 values need
    // at least 400 more bytes. A count that cannot be true is thus refused before anything is
    // allocated.
    if (version >= Animation::kFirstFlagWordVersion && !mStream.RecordsFit(uint64_t(storedCount), 4))
        return Refuse("%d values do not fit the stream", storedCount);
    // Never more room than bytes left; the list grows past that as it reads.
    const uint64_t size = mStream.GetSize(), position = mStream.GetPos();
    // A claimed count of 1,000,000 with 500 bytes left reserves room for 500 only, so a damaged
    // count cannot ask for a huge list.
    const int32_t reserve = int32_t(std::min<uint64_t>(uint64_t(storedCount), size > position ? size - position : 0));
    if (reserve > 0 && !mAnimation.mValues.Resize(reserve))
        return Animation::kOutOfMemory;

    const int32_t result = version >= Animation::kFirstTypeTableVersion ? ReadTypeTable() : ReadGroups();
    if (result != eMetaOp_Succeed)
        return result;
    // CountWithin stops only an excess, so a shortfall is caught here. The trailers hold one
    // record per stored value and would be read out of step if the counts differed.
    if (mAnimation.GetValueCount() != uint32_t(storedCount))
        return Refuse("holds %d values, not the %d stored", int32_t(mAnimation.GetValueCount()), storedCount);
    return ReadTrailers();
}

// Older layout: each group's header is followed directly by its values, so a type is checked when
// its group is reached, after earlier groups have already been built. Version 0 names types by
// text, later versions by Symbol.
int32_t AnimationValueRead::ReadGroups() {
    const int32_t version = mAnimation.mVersion;
    int32_t groupCount = 0;
    mStream.serialize_int32(&groupCount);
    // A group is at least its type and its count.
    if (mStream.HasError())
        return eMetaOp_Fail;
    if (groupCount < 0 || !mStream.RecordsFit(uint64_t(groupCount), 8))
        return Refuse("%d value groups do not fit the stream", groupCount);
    for (int32_t group = 0; group < groupCount; ++group) {
        MetaClassDescription* type = nullptr;
        String name;
        if (version == 0) {
            mStream.serialize_String(&name);
            type = FindMetaClassDescriptionByStoredName(name);
        } else {
            Symbol symbol;
            mStream.serialize_Symbol(&symbol);
            type = FindMetaClassDescription(symbol);
            name = SymbolTexts::Describe(symbol).c_str();
        }
        int32_t count = 0;
        mStream.serialize_int32(&count);
        if (mStream.HasError())
            return eMetaOp_Fail;
        if (!UsableType(type, name.c_str()))
            return eMetaOp_Fail;
        if (count < 0)
            return Refuse("value group %d has %d values", group, count);
        if (!CountWithin(uint64_t(count)))
            return eMetaOp_Fail;
        // Heap values take no key data.
        AnimationScratchBuffer context(&mStream, nullptr, 0);
        for (int32_t i = 0; i < count; ++i) {
            // Each value is a heap allocation of its own. This layout allocates no value block, so
            // ReleaseValue later deletes these values one at a time.
            void* const object = type->New();
            if (!object)
                return Animation::kOutOfMemory;
            const int32_t result = AppendAndRead(object, *type, context, 0);
            if (result != eMetaOp_Succeed)
                return result;
        }
    }
    return eMetaOp_Succeed;
}

// Newer layout, read in two passes: the whole table first, to add up the slots, then the values,
// built one after another in a single allocation. Three values of 40 bytes and two of 64 need 3 *
// 48 + 2 * 64 = 272 bytes.
int32_t AnimationValueRead::ReadTypeTable() {
    int32_t keyDataSize = 0, typeCount = 0;
    mStream.serialize_int32(&keyDataSize);
    mStream.serialize_int32(&typeCount);
    if (mStream.HasError())
        return eMetaOp_Fail;
    // The key data is filled from the stream, so it cannot be larger.
    if (keyDataSize < 0 || !mStream.RecordsFit(uint64_t(keyDataSize), 1))
        return Refuse("%d bytes of key data do not fit the stream", keyDataSize);
    // A type entry is its Symbol, its count and its type data.
    if (typeCount < 0 || !mStream.RecordsFit(uint64_t(typeCount), 12))
        return Refuse("%d value types do not fit the stream", typeCount);

    std::vector<TypeEntry> entries;
    entries.reserve(size_t(typeCount));
    uint64_t blockSize = 0;
    for (int32_t i = 0; i < typeCount; ++i) {
        Symbol symbol;
        uint16_t count = 0, typeData = 0;
        mStream.serialize_Symbol(&symbol);
        mStream.serialize_uint16(&count);
        mStream.serialize_uint16(&typeData);
        if (mStream.HasError())
            return eMetaOp_Fail;
        MetaClassDescription* const type =
            UsableType(FindMetaClassDescription(symbol), SymbolTexts::Describe(symbol).c_str());
        if (!type || !CountWithin(count))
            return eMetaOp_Fail;
        entries.push_back({type, count, typeData});
        blockSize += SlotSize(*type) * count;
    }
    // The sum is kept in 64 bits so that this test sees the true total; the allocation and
    // mValueBlockSize take it as 32 bits.
    if (blockSize > UINT32_MAX)
        return Refuse("its values need more than 4 GiB", 0);

    Animation& animation = mAnimation;
    if (blockSize > 0) {
        animation.mpValueBlock = EngineHeap::Alloc(uint32_t(blockSize), kValueBlockAlignment);
        if (!animation.mpValueBlock)
            return Animation::kOutOfMemory;
        // Pointer and size are stored in the animation at once, before any value is made.
        // ReleaseValue needs both to recognise a value in the block, and ClearValues frees the
        // block if a later step fails.
        animation.mValueBlockSize = uint32_t(blockSize);
    }
    if (keyDataSize > 0) {
        animation.mpKeyData = static_cast<uint8_t*>(EngineHeap::Alloc(uint32_t(keyDataSize), kKeyDataAlignment));
        if (!animation.mpKeyData)
            return Animation::kOutOfMemory;
        animation.mKeyDataSize = uint32_t(keyDataSize);
    }

    // One context serves all the values, so each takes its keys from where the one before it
    // stopped in the shared key data.
    AnimationScratchBuffer context(&mStream, animation.mpKeyData, animation.mKeyDataSize);
    uint8_t* next = static_cast<uint8_t*>(animation.mpValueBlock);
    for (const TypeEntry& entry : entries) {
        for (uint32_t i = 0; i < entry.mCount; ++i) {
            // Each value's keys start 32-byte aligned in the key data.
            context.Align();
            void* const object = entry.mpType->Construct(next);
            // The step is the slot size and not the class size, which keeps every value 16-byte
            // aligned and ends exactly at the end of the block.
            next += SlotSize(*entry.mpType);
            const int32_t result = AppendAndRead(object, *entry.mpType, context, int32_t(entry.mTypeData));
            if (result != eMetaOp_Succeed)
                return result;
        }
    }
    return eMetaOp_Succeed;
}

// Reads two runs in value order: a flag word per value, then, if the marker allows, a name per
// value. Files from before either version lack that run, and their values keep what they got while
// being read.
int32_t AnimationValueRead::ReadTrailers() {
    const int32_t version = mAnimation.mVersion;
    const uint32_t count = mAnimation.GetValueCount();
    if (version >= Animation::kFirstFlagWordVersion) {
        constexpr uint32_t kClasses =
            AnimationValueInterfaceBase::kFlagAnimationValue | AnimationValueInterfaceBase::kFlagControlValue;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t flags = 0;
            mStream.serialize_uint32(&flags);
            // A value with neither class bit is made an animation value, and the stream is marked
            // as converted because the value now differs from what was stored.
            if ((flags & kClasses) == 0) {
                flags |= AnimationValueInterfaceBase::kFlagAnimationValue;
                mStream.SetFlags(MetaStream::eStreamFlag_Converted);
            }
            // SetFlags is given the complete word from the file, so the ownership bits have to be
            // masked out again even though AppendAndRead cleared them.
            mAnimation.GetValue(i)->SetFlags(flags & ~kOwnershipFlags);
        }
    }
    if (version >= Animation::kFirstNameMarkerVersion) {
        uint16_t marker = 0;
        mStream.serialize_uint16(&marker);
        // Only a marker of 0 means that names follow, which is what WriteValueTrailers stores;
        // with any other marker the names are left alone. The stream is tested on each round so
        // that a short file ends the loop early.
        for (uint32_t i = 0; marker == 0 && i < count && !mStream.HasError(); ++i) {
            Symbol name;
            mStream.serialize_Symbol(&name);
            mAnimation.GetValue(i)->SetName(name);
        }
    }
    return mStream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

// ---- Animation ------------------------------------------------------------------------

Animation::Animation(Animation&& other) noexcept {
    TakeContents(other);
}

Animation& Animation::operator=(Animation&& other) noexcept {
    if (this != &other)
        TakeContents(other);
    return *this;
}

// If a walk is open, ClearValues hands the contents to another animation, so they can outlive this
// one.
Animation::~Animation() {
    ClearValues();
}

MetaClassDescription* Animation::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<Animation>();
}

// The values may lie inside the value block and use the key data, so list and blocks must move
// together. The source is left with null blocks and zero sizes, so its own ClearValues cannot free
// them again.
void Animation::TakeContents(Animation& other) {
    if (this == &other)
        return;
    ClearValues();
    mName = other.mName;
    mLength = other.mLength;
    mValues = std::move(other.mValues);
    mpValueBlock = std::exchange(other.mpValueBlock, nullptr);
    mValueBlockSize = std::exchange(other.mValueBlockSize, 0);
    mpKeyData = std::exchange(other.mpKeyData, nullptr);
    mKeyDataSize = std::exchange(other.mKeyDataSize, 0);
}

// Three outcomes: a value flagged as not owned is left alone, one inside the value block only has
// its destructor run, and any other is deleted. It must be called while mpValueBlock is still set,
// or a value in the block would be taken for a heap value.
void Animation::ReleaseValue(AnimationValueInterfaceBase* value) {
    if (!value || value->TestFlags(AnimationValueInterfaceBase::kFlagNotOwned))
        return;
    const auto* const blockStart = static_cast<const uint8_t*>(mpValueBlock);
    const auto* const at = reinterpret_cast<const uint8_t*>(value);
    // The end is exclusive: a block of 272 bytes covers offsets 0 to 271. A value in it has no
    // allocation of its own, so deleting it would corrupt the heap.
    if (blockStart && at >= blockStart && at < blockStart + mValueBlockSize)
        AnimationWalkScope::Release(&DestroyInPlace, value);
    else
        AnimationWalkScope::Delete(value);
}

void Animation::ClearValues() {
    // The test for contents also ends the recursion. TakeContents calls ClearValues on the new
    // animation, which is empty and therefore takes the direct path below instead of making yet
    // another one.
    if (AnimationWalkScope::IsOpen() && (mValues.GetSize() > 0 || mpValueBlock || mpKeyData)) {
        // A walk may stand on the values: they go, with their blocks, in an
        // animation of their own once it is over.
        auto* const doomed = new Animation();
        if (doomed) {
            doomed->TakeContents(*this);
            mName = doomed->mName;
            mLength = 0.0f;
            AnimationWalkScope::Delete(doomed);
            return;
        }
    }
    for (Ptr<AnimationValueInterfaceBase>& view : mValues)
        ReleaseValue(view.Get());
    mValues.Truncate(0);
    // The blocks go after the values, because destructors of values in the block run on that very
    // memory.
    EngineHeap::Free(mpValueBlock);
    EngineHeap::Free(mpKeyData);
    mpValueBlock = nullptr;
    mpKeyData = nullptr;
    mValueBlockSize = 0;
    mKeyDataSize = 0;
    mLength = 0.0f;
}

// Ownership passes only on success. If the list cannot grow, the unique_ptr still holds the value
// and destroys it on return, and the caller gets null.
AnimationValueInterfaceBase* Animation::AddAnimatedValue(std::unique_ptr<AnimationValueInterfaceBase> value) {
    if (!value || !mValues.PushBack(Ptr<AnimationValueInterfaceBase>(value.get())))
        return nullptr;
    return value.release();
}

// The caller's pointer is set to null when the value is found, since it may be destroyed at once.
// A value that is not in this animation is neither released nor changed, and a null pointer ends
// the loop straight away.
void Animation::RemoveAnimatedValue(AnimationValueInterfaceBase*& value) {
    for (int32_t i = 0; value && i < mValues.GetSize(); ++i) {
        if (mValues[i].Get() != value)
            continue;
        mValues.DoRemoveElement(i);
        ReleaseValue(std::exchange(value, nullptr));
        return;
    }
}

// Returns the first match in list order, or null. A null type, a kind of 0 and a mask of 0 each
// leave that test out. The mask asks for all its bits: with mask 6, a value with flags 2 is passed
// over and one with flags 7 is accepted.
AnimationValueInterfaceBase* Animation::FindAnimatedValue(Symbol name, MetaClassDescription* valueType,
                                                          int32_t kind, uint32_t flagMask) const {
    for (const Ptr<AnimationValueInterfaceBase>& view : mValues) {
        AnimationValueInterfaceBase* const value = view.Get();
        if (value->GetName() != name || (valueType && value->GetValueType() != valueType))
            continue;
        if ((kind != 0 && value->GetSignedKind() != int8_t(kind)) || (value->GetFlags() & flagMask) != flagMask)
            continue;
        return value;
    }
    return nullptr;
}

bool Animation::HasAdditiveValue() const {
    return std::any_of(mValues.begin(), mValues.end(), [](const Ptr<AnimationValueInterfaceBase>& view) {
        return AnimationValueInterfaceBase::GetBlendFlags(view.Get()) != 0;
    });
}

// Here 0 is an ordinary kind and matches only values whose kind is 0, unlike in FindAnimatedValue,
// where it accepts any.
bool Animation::HasValueOfKind(int32_t kind) const {
    return std::any_of(mValues.begin(), mValues.end(), [kind](const Ptr<AnimationValueInterfaceBase>& view) {
        return view->GetSignedKind() == int8_t(kind);
    });
}

// All bits of the mask must be set on one and the same value; bits spread over several values do
// not count. A mask of 0 is true as soon as there is any value.
bool Animation::HasValueWithFlags(uint32_t mask) const {
    return std::any_of(mValues.begin(), mValues.end(), [mask](const Ptr<AnimationValueInterfaceBase>& view) {
        return (view->GetFlags() & mask) == mask;
    });
}

// An animation without values counts as constant, and by the same rule as empty, since all_of is
// true for an empty list.
bool Animation::IsConstant() const {
    return std::all_of(mValues.begin(), mValues.end(),
                       [](const Ptr<AnimationValueInterfaceBase>& view) { return view->IsConstant(); });
}

bool Animation::IsEmpty() const {
    return std::all_of(mValues.begin(), mValues.end(),
                       [](const Ptr<AnimationValueInterfaceBase>& view) { return view->IsEmpty(); });
}

namespace {

// Values that keep nothing in the key data store themselves member-wise and
// can be written: the keyframed ones.
bool IsWritableValue(AnimationValueInterfaceBase& value) {
    MetaClassDescription* const type = value.GetMetaClassDescription();
    return type && type->CastToBase(value.GetObjectPointer(), ::GetMetaClassDescription<KeyframedValueInterface>());
}

// The newer layout: no key data; one type entry per run of values of one
// type (at most 65535 each), the values, their flag words, and the name
// marker followed by their names.
int32_t WriteValues(Animation& animation, MetaStream& stream) {
    int32_t keyDataSize = 0;
    stream.serialize_int32(&keyDataSize);
    animation.WriteTypeTable(stream);
    AnimationScratchBuffer context(&stream, nullptr, 0);
    for (uint32_t i = 0; i < animation.GetValueCount(); ++i) {
        // A value of no class is an animation value, as reading it back
        // would make it.
        AnimationValueInterfaceBase* const value = animation.GetValue(i);
        if (!(value->GetFlags() & AnimationValueInterfaceBase::kFlagValueClassMask))
            value->SetFlagBits(AnimationValueInterfaceBase::kFlagAnimationValue);
        // SerializeIn serves both directions, following the stream in the context. The type data
        // of 0 matches what WriteTypeTable stores for each run.
        const int32_t result = value->SerializeIn(context, 0);
        if (result != eMetaOp_Succeed)
            return result;
    }
    animation.WriteValueTrailers(stream);
    return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

} // namespace

// Writes or reads the described members first and the values after them in a block of their own.
// Streams that are writing get the newest layout, whatever version the animation was loaded from.
int32_t Animation::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData) {
    auto* const animation = static_cast<Animation*>(object);
    auto* const stream = static_cast<MetaStream*>(userData);
    if (!stream)
        return eMetaOp_Fail;
    if (stream->IsWriting()) {
        // Values kept in the key data cannot be stored: writing without them
        // would lose them.
        for (uint32_t i = 0; i < animation->GetValueCount(); ++i) {
            // All values are checked before the first byte is written, so a refusal does not leave
            // half an animation in the stream.
            AnimationValueInterfaceBase* const value = animation->GetValue(i);
            if (IsWritableValue(*value))
                continue;
            ConsolePrintf("Animation \"%s\" holds animated values of type %s, which cannot be saved\n",
                          SymbolTexts::Describe(animation->mName).c_str(),
                          value->GetMetaClassDescription()->mpTypeInfoName);
            return eMetaOp_Fail;
        }
        // Set before the members are written, because mVersion is one of them and tells the reader
        // which layout follows.
        animation->mVersion = kWrittenVersion;
    }
    // Has to come before the members are read: ClearValues sets mLength to 0 and would otherwise
    // wipe out the length just loaded.
    if (stream->IsReading())
        animation->ClearValues();
    const int32_t result = MetaOperation_Serialize(object, description, member, userData);
    if (result != eMetaOp_Succeed)
        return result;

    int32_t valueCount = stream->IsWriting() ? int32_t(animation->GetValueCount()) : 0;
    stream->BeginBlock();
    stream->serialize_int32(&valueCount);
    int32_t read = eMetaOp_Succeed;
    if (stream->IsReading() && !stream->HasError())
        read = AnimationValueRead(*animation, *stream).Read(valueCount);
    if (stream->IsWriting())
        read = WriteValues(*animation, *stream);
    // The block is closed even when the values were refused, so BeginBlock and EndBlock stay
    // paired; the result is examined only afterwards.
    stream->EndBlock();
    if (read != eMetaOp_Succeed)
        return read;
    return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

// Groups neighbouring values of one type into runs. Types A, A, B, A give the rows A 2, B 1, A 1.
// The last A is not merged with the first, because the values are stored in list order and the
// reader assigns types by counting through the rows.
void Animation::WriteTypeTable(MetaStream& stream) const {
    const uint32_t count = GetValueCount();
    struct Run {
        MetaClassDescription* mpType;
        uint16_t mCount;
    };
    std::vector<Run> runs;
    for (uint32_t i = 0; i < count; ++i) {
        MetaClassDescription* const type = GetValue(i)->GetMetaClassDescription();
        // The stored count is 16 bits, so a full run starts another row of the same type: 70,000
        // equal values become rows of 65,535 and 4,465.
        if (runs.empty() || runs.back().mpType != type || runs.back().mCount == UINT16_MAX)
            runs.push_back({type, 0});
        ++runs.back().mCount;
    }
    int32_t typeCount = int32_t(runs.size());
    stream.serialize_int32(&typeCount);
    for (Run& run : runs) {
        Symbol symbol = run.mpType->mHash;
        uint16_t typeData = 0;
        stream.serialize_Symbol(&symbol);
        stream.serialize_uint16(&run.mCount);
        stream.serialize_uint16(&typeData);
    }
}

// Ownership bits are left out because they describe this instance in memory and not the stored
// animation. The names marker is written even when there are no values.
void Animation::WriteValueTrailers(MetaStream& stream) const {
    const uint32_t count = GetValueCount();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t flags = GetValue(i)->GetFlags() & ~kOwnershipFlags;
        stream.serialize_uint32(&flags);
    }
    uint16_t namesFollow = 0;
    stream.serialize_uint16(&namesFollow);
    for (uint32_t i = 0; i < count; ++i) {
        Symbol name = GetValue(i)->GetName();
        stream.serialize_Symbol(&name);
    }
}

int32_t Animation::GetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* outLength) {
    *static_cast<float*>(outLength) = static_cast<const Animation*>(object)->mLength;
    return eMetaOp_Succeed;
}

// The name arrives as a String and is kept only as its Symbol.
int32_t Animation::SetName(void* object, MetaClassDescription*, MetaMemberDescription*, void* name) {
    if (!name)
        return eMetaOp_Fail;
    static_cast<Animation*>(object)->mName = Symbol(*static_cast<const String*>(name));
    return eMetaOp_Succeed;
}

// The values are described as not serialized, so their checksums are added here, into the same
// record as the members'. A failure is remembered but does not stop the loop, so the remaining
// values are still covered.
int32_t Animation::ComputeChecksum(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                   void* record) {
    bool ok = MetaOperation_ComputeChecksum(object, description, member, record) != eMetaOp_Fail;
    for (const Ptr<AnimationValueInterfaceBase>& view : static_cast<Animation*>(object)->mValues) {
        AnimationValueInterfaceBase* const value = view.Get();
        if (PerformMetaOperation(value->GetObjectPointer(), value->GetMetaClassDescription(), nullptr,
                                 eMetaOpComputeChecksum, MetaOperation_ComputeChecksum, record) == eMetaOp_Fail)
            ok = false;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Replaces the default operation, so it calls that one first, if there is one, and then remembers
// the handle's info. The info is stored whatever the default operation returned.
int32_t Animation::AttachToHandle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                  void* info) {
    const MetaOperation attach = GetDefaultMetaOperation(eMetaOpAttachToHandle);
    const int32_t result = attach ? attach(object, description, member, info) : eMetaOp_Succeed;
    static_cast<Animation*>(object)->mpHandleObjectInfo = static_cast<HandleObjectInfo*>(info);
    return result;
}

int32_t Animation::Instance(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    if (!object || !record)
        return eMetaOp_Fail;
    return InstanceAnimation(*static_cast<Animation*>(object), *static_cast<const AnimationInstancing*>(record));
}

// ---- Description ----------------------------------------------------------------------

namespace {

// Replaces a pointer known only as an Animation with the object's own address and type, as
// reported by the object itself. The description may be null, in which case only the address is
// updated.
void CastAnimationToConcrete(void** object, MetaClassDescription** description) {
    if (!object || !*object)
        return;
    auto* const animation = static_cast<Animation*>(*object);
    if (description)
        *description = animation->GetMetaClassDescription();
    *object = animation->GetObjectPointer();
}

// The description's copy moves (the source is left empty); nothing that
// copies values generically may reach it.
void MoveConstructAnimation(void* address, const void* source) {
    // The operation's signature promises a const source, but the move takes its values and blocks
    // away. The source must therefore be an object that may really be changed.
    if (address)
        new (address) Animation(std::move(*static_cast<Animation*>(const_cast<void*>(source))));
}

// Takes the table by value, so replacing one entry leaves the shared table it was copied from as
// it was.
constexpr MetaObjectOperations WithMovingCopy(MetaObjectOperations operations) {
    operations.mpCopyConstruct = &MoveConstructAnimation;
    return operations;
}

constexpr MetaObjectOperations kAnimationOperations =
    WithMovingCopy(WithConcreteCast(MetaDetail::ObjectOps<Animation>::kTable, &CastAnimationToConcrete));

} // namespace

const MetaObjectOperations* MetaClassBuilder<Animation>::GetObjectOperations() {
    return &kAnimationOperations;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Describes the members for generic serialization and installs the type's own operations. The
// operation and member records are static so that they outlive this call, as the description goes
// on being used after it.
void MetaClassBuilder<Animation>::Build(MetaClassDescription& description) {
    static MetaOperationDescription instance{}, length{}, checksum{}, name{}, attach{}, serialize{}, finish{};
    static MetaMemberDescription members[7];
    // mValues is listed so that it can be found by description, but is kept out of the member-wise
    // pass, because Serialize stores the values itself. Writing it in both places would put the
    // values in the stream twice.
    const ContainerMeta::MemberLayout layout[] = {
        {"mVersion", META_MEMBER_OFFSET(Animation, mVersion), 0, ::GetMetaClassDescription<int32_t>()},
        {"mFlags", META_MEMBER_OFFSET(Animation, mFlags), 0, ::GetMetaClassDescription<Flags>()},
        {"mName", META_MEMBER_OFFSET(Animation, mName), 0, ::GetMetaClassDescription<Symbol>()},
        {"mLength", META_MEMBER_OFFSET(Animation, mLength), 0, ::GetMetaClassDescription<float>()},
        {"mAdditiveMask", META_MEMBER_OFFSET(Animation, mAdditiveMask), 0, ::GetMetaClassDescription<float>()},
        {"mValues", META_MEMBER_OFFSET(Animation, mValues), MemberFlag_NotSerialized,
         ::GetMetaClassDescription<DCArray<Ptr<AnimationValueInterfaceBase>>>()},
        {"mToolProps", META_MEMBER_OFFSET(Animation, mToolProps), MemberFlag_NoBlock | MemberFlag_Tagged,
         ::GetMetaClassDescription<ToolProps>()},
    };
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = Animation::kExtension;
    ContainerMeta::Install(description, instance, eMetaOpChoreValue, &Animation::Instance);
    ContainerMeta::Install(description, length, eMetaOpChoreFloatQuery, &Animation::GetLength);
    ContainerMeta::Install(description, checksum, eMetaOpComputeChecksum, &Animation::ComputeChecksum);
    ContainerMeta::Install(description, name, eMetaOpSetObjectName, &Animation::SetName);
    ContainerMeta::Install(description, attach, eMetaOpAttachToHandle, &Animation::AttachToHandle);
    // Animation::Serialize calls MetaOperation_Serialize directly for the members, not the
    // operation installed here, which would lead back to itself.
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &Animation::Serialize);
    ContainerMeta::Install(description, finish, eMetaOpSerializeFinish, &MetaOperation_SerializeFinish);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop

// The module has no keys of its own, so an empty set is enough to have it present under its name.
void Animation::CreateModuleProperties(ResourceConcreteLocation& location) {
    PropertySet empty;
    LoadPropertySetFromLocation(location, String(kModuleSetName), empty, 0);
}
