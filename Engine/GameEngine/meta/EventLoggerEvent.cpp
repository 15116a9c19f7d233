/*
 * Holds the out-of-line half of the event record: converting and merging single values, filing
 * them in key groups, copying a record into another heap, and moving it through a stream. A value
 * that the inline append does not take goes to MergeValue, which finds or makes the key's group,
 * merges or appends, then raises the event's severity. Copying skips that path: it duplicates
 * groups in order and takes the severity from the source. Writing and reading share one routine
 * for payloads, so both directions keep the same layout, and GetStoredSize has to agree with it.
 * Group and value memory comes from the record's heap, so a refused allocation can leave a partly
 * filled record behind a failure answer.
 */
#include "GameEngine/meta/EventLoggerEvent.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <new>

namespace {

// A group's key and value count; a value's type byte and severity byte.
constexpr uint64_t kGroupHeaderBytes = 8 + 4;
// Also the least room one stored value can need, which lets ReadGroups test a count before
// allocating: 100 values need at least 200 bytes.
constexpr uint64_t kValueMinBytes = 1 + 1;
constexpr uint64_t kPayloadBytes = 8;

// A stored page's heap fills as it did with a linked record per value: a
// value's run of one takes what that record took.
static_assert(sizeof(EventValueGroup) == 48 && sizeof(EventLoggerEvent) == 80 &&
              sizeof(EventValueRun) + sizeof(EventValue) == 32);

// Relies on the three payload types having the lowest type numbers. A type byte read from a stream
// can be higher; such a value has a severity but no payload. SerializeValue must make the same
// distinction, or GetStoredSize goes wrong.
bool HasPayload(uint8_t type) {
    return type <= EventValue::eType_Double;
}

} // namespace

// ---- EventValue ----------------------------------------------------------

Symbol EventValue::GetSymbol() const {
    // The payload is taken as a CRC without looking at mType, so callers check the type first.
    Symbol symbol;
    symbol.SetCRC(mPayload);
    return symbol;
}

// The payload holds the double's bits, not a converted number: 1.0 is stored as
// 0x3FF0000000000000.
double EventValue::GetDouble() const {
    return std::bit_cast<double>(mPayload);
}

// Numbers become the symbol of their printed text, so the integer 42 gives the symbol of "42". %g
// keeps six significant digits: 1234567.0 prints as "1.23457e+06", and doubles that print alike
// share a symbol.
Symbol EventValue::ToSymbol() const {
    char text[64];
    switch (mType) {
    case eType_Symbol:
        return GetSymbol();
    case eType_Int64:
        std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(GetInt64()));
        return Symbol(text);
    case eType_Double:
        std::snprintf(text, sizeof(text), "%g", GetDouble());
        return Symbol(text);
    default:
        return Symbol();
    }
}

// Integers beyond 2^53 may be rounded to the nearest double; a symbol gives 0.
double EventValue::ToDouble() const {
    if (mType == eType_Int64)
        return double(GetInt64());
    return mType == eType_Double ? GetDouble() : 0.0;
}

// Doubles are cut toward zero, so 2.9 gives 2 and -2.9 gives -2; a symbol gives 0.
int64_t EventValue::ToInt64() const {
    if (mType == eType_Int64)
        return GetInt64();
    if (mType != eType_Double)
        return 0;
    // Out of range (and NaN) has no integer; those give 0 rather than an
    // undefined conversion.
    const double value = std::trunc(GetDouble());
    // The range test is negated because NaN fails both comparisons and so ends up here as well.
    // The lower bound -2^63 is itself a valid int64_t, while 2^63 is one past the largest and is
    // excluded.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        return 0;
    return int64_t(value);
}

// Types must match first, so the integer 1 does not equal the double 1.0. Doubles compare as
// numbers: 0.0 equals -0.0, and NaN does not equal itself. A value of a type without payload
// equals nothing.
bool EventValue::Equals(const EventValue& other) const {
    if (mType != other.mType)
        return false;
    if (mType == eType_Double)
        return GetDouble() == other.GetDouble();
    return HasPayload(mType) && mPayload == other.mPayload;
}

// The type never changes. With differing types or an unknown mode the payload stays as it was and
// only the severity can rise. Adding 3 to a held 5 gives 8; the maximum of the two leaves 5.
void EventValue::Merge(const EventValue& other, int32_t mode) {
    if (mType == other.mType && mode >= eMerge_Append && mode <= eMerge_Maximum) {
        const bool bNumberMode = mode == eMerge_Add || mode == eMerge_Maximum;
        if (mType == eType_Int64 && bNumberMode) {
            if (mode == eMerge_Add)
                mPayload += other.mPayload;   // wraps
            else if (other.GetInt64() > GetInt64())
                mPayload = other.mPayload;
        } else if (mType == eType_Double && bNumberMode) {
            // For the maximum, a NaN on either side makes the comparison false, so the held value
            // stays.
            if (mode == eMerge_Add)
                mPayload = std::bit_cast<uint64_t>(GetDouble() + other.GetDouble());
            else if (other.GetDouble() > GetDouble())
                mPayload = other.mPayload;
        } else {
            // Replacing, and also symbols in the two number modes, which have no sum or maximum.
            // An append from MergeValue arrives here with an equal symbol, so the assignment
            // changes nothing.
            mPayload = other.mPayload;
        }
    }
    // Severity only rises, even when the payload is replaced: a held 20 merged with a 5 stays 20.
    if (other.mSeverity > mSeverity)
        mSeverity = other.mSeverity;
}

// ---- EventValueGroup -----------------------------------------------------

EventValue* EventValueGroup::FindValue(const EventValue& value) const {
    // Compares raw payload bits, unlike Equals, so 0.0 and -0.0 count as different here. The scan
    // is linear in the group's values.
    for (EventValue& held : GetValues()) {
        if (held.mType == value.mType && held.mPayload == value.mPayload)
            return &held;
    }
    return nullptr;
}

// When the heap refuses a value, the copies already appended stay in this group.
bool EventValueGroup::CopyEachFrom(const EventValueGroup& source, LinearHeap& heap) {
    for (const EventValueRun* run = source.mpFirstRun; run; run = run->mpNext) {
        const EventValue* const values = run->GetValues();
        for (uint32_t i = 0, count = run->mCount; i < count; ++i) {
            if (!AppendCopy(values[i], heap))
                return false;
        }
    }
    return true;
}

// ---- EventLoggerEvent ----------------------------------------------------

EventValue* EventLoggerEvent::MergeValue(Symbol key, const EventValue& value, int32_t mode) {
    EventValueGroup* group = FindGroup(key);
    if (!group) {
        group = NewGroup(key);
        if (!group)
            return nullptr;
        // Linked before the value is stored, so if the heap then refuses the value the event keeps
        // an empty group for the key.
        mGroups.PushFront(group);
    }
    EventValue* stored = nullptr;
    if (mode == EventValue::eMerge_Append) {
        // Only symbols are searched for. Appending the number 7 twice keeps two values, while
        // appending one symbol twice keeps one with the higher severity.
        if (value.mType == EventValue::eType_Symbol)
            stored = group->FindValue(value);
    } else {
        stored = group->GetFirstValue();
    }
    if (stored)
        stored->Merge(value, mode);
    else
        stored = group->AppendCopy(value, *mpHeap, mbGrowRuns);
    // Reads the severity after the merge. The event starts at -1, so even a value of severity 0
    // raises it.
    if (stored && stored->mSeverity > mMaxSeverity)
        mMaxSeverity = stored->mSeverity;
    return stored;
}

// The severity is copied directly because AppendGroupCopy does not raise it. A record without a
// heap can only copy a source that has no groups.
bool EventLoggerEvent::CopyFrom(const EventLoggerEvent& source) {
    mMaxSeverity = source.mMaxSeverity;
    mEventID = source.mEventID;
    mValueBlockCount = source.mValueBlockCount;
    if (!mpHeap)
        return source.mGroups.GetHead() == nullptr;
    for (const EventValueGroup* group = source.mGroups.GetHead(); group; group = group->mpNext) {
        if (!AppendGroupCopy(*group))
            return false;
    }
    return true;
}

EventValueGroup* EventLoggerEvent::AppendGroupCopy(const EventValueGroup& source) {
    static_assert(sizeof(EventValueGroup) % alignof(EventValueRun) == 0 &&
                  alignof(EventValueGroup) <= alignof(EventValueRun));
    constexpr uint32_t kGroupBytes = uint32_t(sizeof(EventValueGroup));
    const uint32_t count = source.mCount;
    // The group and its values' copies from one bump when the heap's offset
    // is aligned for the copies and its page holds them all: the addresses
    // a bump each would give.
    if (mpHeap && count - 1 < EventValueGroup::kMostCopiesInOneBump) {
        // An empty group does not get here: its count of 0 minus 1 wraps to the largest uint32_t
        // and fails the test above.
        const uint32_t bytes = kGroupBytes + count * EventValueGroup::kCopyBytes;
        // An end of 0 means the page lacks room. Nothing has been taken from the heap yet, so
        // falling through to separate bumps is harmless.
        if (const uint32_t end = mpHeap->GetBumpEnd(bytes, alignof(EventValueRun))) {
            auto* const memory = static_cast<uint8_t*>(mpHeap->CommitBump(end, bytes));
            EventValueGroup* const copy = MakeGroup(memory, source.mKey);
            mGroups.PushBack(copy);
            copy->CopyInto(source, memory + kGroupBytes);
            return copy;
        }
    }
    // NewGroup also gives null when there is no heap, so the dereference of mpHeap below is not
    // reached without one.
    EventValueGroup* const copy = NewGroup(source.mKey);
    if (!copy)
        return nullptr;
    mGroups.PushBack(copy);
    return copy->CopyFrom(source, *mpHeap) ? copy : nullptr;
}

// Must follow WriteGroups and SerializeValue byte for byte. One key holding an integer and a
// symbol takes 20 + 12 + 2 * (2 + 8) = 52 bytes.
uint64_t EventLoggerEvent::GetStoredSize() const {
    uint64_t bytes = kMinStoredBytes;
    for (const EventValueGroup* group = mGroups.GetHead(); group; group = group->mpNext) {
        bytes += kGroupHeaderBytes;
        for (const EventValueRun* run = group->mpFirstRun; run; run = run->mpNext) {
            const EventValue* const values = run->GetValues();
            for (uint32_t i = 0, count = run->mCount; i < count; ++i)
                bytes += kValueMinBytes + (HasPayload(values[i].mType) ? kPayloadBytes : 0);
        }
    }
    return bytes;
}

namespace {

// The payload by the value's type (nothing for another type), then the
// severity, each as an anonymous object.
void SerializeValue(MetaStream* stream, EventValue& value) {
    // Serves both directions: the payload goes out through a typed local and back in afterwards,
    // which on writing restores the same bits. On reading, mType must already be set, since it
    // selects the call.
    void* token = stream->BeginAnonObject(nullptr);
    if (value.mType == EventValue::eType_Symbol) {
        Symbol symbol = value.ToSymbol();
        stream->serialize_Symbol(&symbol);
        value.mPayload = symbol.GetCRC();
    } else if (value.mType == EventValue::eType_Int64) {
        int64_t number = value.GetInt64();
        stream->serialize_int64(&number);
        value.mPayload = uint64_t(number);
    } else if (value.mType == EventValue::eType_Double) {
        double number = value.GetDouble();
        stream->serialize_double(&number);
        value.mPayload = std::bit_cast<uint64_t>(number);
    }
    stream->EndAnonObject(token);
    token = stream->BeginAnonObject(nullptr);
    stream->serialize_int8(&value.mSeverity);
    stream->EndAnonObject(token);
}

void SerializeGroupValues(MetaStream* stream, EventValueGroup* first) {
    for (EventValueGroup* group = first; group; group = group->mpNext) {
        stream->BeginObjectSymbol(group->mKey, 0);
        stream->SetObjectAsArrayType();
        for (EventValueRun* run = group->mpFirstRun; run; run = run->mpNext) {
            EventValue* value = run->GetValues();
            // Relies on a run holding at least one value, so the first needs no bound test. A
            // group without values has no run and skips this loop.
            SerializeValue(stream, *value);
            for (EventValue* const end = value + run->mCount; ++value < end;)
                SerializeValue(stream, *value);
        }
        stream->EndObjectSymbol(group->mKey);
    }
}

} // namespace

// All keys, counts and type bytes precede the first payload, so a reader can build every value
// with its type before SerializeValue needs it.
void EventLoggerEvent::WriteGroups(MetaStream* stream) {
    uint32_t groupCount = mGroups.GetCount();
    uint32_t reserved = 0;
    stream->serialize_uint32(&groupCount);
    stream->serialize_uint32(&reserved);
    for (EventValueGroup* group = mGroups.GetHead(); group; group = group->mpNext) {
        Symbol key = group->mKey;
        uint32_t valueCount = uint32_t(group->GetValueCount());
        stream->serialize_Symbol(&key);
        stream->serialize_uint32(&valueCount);
        for (EventValueRun* run = group->mpFirstRun; run; run = run->mpNext) {
            EventValue* value = run->GetValues();
            stream->serialize_uint8(&value->mType);
            for (EventValue* const end = value + run->mCount; ++value < end;)
                stream->serialize_uint8(&value->mType);
        }
    }
    SerializeGroupValues(stream, mGroups.GetHead());
}

int32_t EventLoggerEvent::ReadGroups(MetaStream* stream) {
    const char* const what = "event";
    uint32_t groupCount = 0;
    uint32_t reserved = 0;
    stream->serialize_uint32(&groupCount);
    stream->serialize_uint32(&reserved);
    if (stream->HasError())
        return eMetaOp_Fail;
    // Checked before any allocation, so a damaged count cannot drain the heap: 1000 groups need at
    // least 12000 bytes left.
    if (!stream->RecordsFit(groupCount, kGroupHeaderBytes))
        return stream->RefuseRead(what, "%u groups do not fit what is left", groupCount);
    if (!mpHeap && groupCount > 0)
        return stream->RefuseRead(what, "the record has no heap for its %u groups", groupCount);
    // Keys and types first; the groups read go after any the record holds.
    EventValueGroup* readFrom = nullptr;
    for (uint32_t g = 0; g < groupCount; ++g) {
        EventValueGroup* const group = NewGroup(Symbol());
        if (!group)
            return stream->RefuseRead(what, "the heap refused a group");
        uint32_t valueCount = 0;
        stream->serialize_Symbol(&group->mKey);
        stream->serialize_uint32(&valueCount);
        if (stream->HasError())
            return eMetaOp_Fail;
        if (!stream->RecordsFit(valueCount, kValueMinBytes))
            return stream->RefuseRead(what, "%u values of one group do not fit what is left", valueCount);
        for (uint32_t v = 0; v < valueCount; ++v) {
            EventValue value;
            stream->serialize_uint8(&value.mType);
            if (stream->HasError())
                return eMetaOp_Fail;
            // Only the type is known at this point; the payload and severity are filled in by
            // SerializeGroupValues once all groups exist.
            if (!group->AppendCopy(value, *mpHeap))
                return stream->RefuseRead(what, "the heap refused a value");
        }
        // Linked only when its values are complete. After a failure the groups read earlier stay
        // in the record, and the unfinished one is just unused heap memory.
        mGroups.PushBack(group);
        if (!readFrom)
            readFrom = group;
    }
    // Starting at the first group read leaves earlier groups untouched; with no groups read it is
    // null and nothing happens.
    SerializeGroupValues(stream, readFrom);
    return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

int32_t EventLoggerEvent::Serialize(MetaStream* stream, MetaClassDescription* description,
                                    MetaMemberDescription* member) {
    const int32_t members = MetaOperation_Serialize(this, description, member, stream);
    if (members != eMetaOp_Succeed)
        return members;
    stream->BeginBlock();
    int32_t groups = eMetaOp_Succeed;
    if (stream->IsWriting())
        WriteGroups(stream);
    else if (stream->IsReading())
        groups = ReadGroups(stream);
    // Reached even when ReadGroups refused, so each BeginBlock has its EndBlock.
    stream->EndBlock();
    // WriteGroups returns nothing, so its failures show only in the stream's error state.
    return groups == eMetaOp_Succeed && stream->HasError() ? eMetaOp_Fail : groups;
}

// ---- Type description ----------------------------------------------------

namespace {

// An event's constructor needs a heap, which a call without arguments cannot supply.
void* RefuseNewEvent() {
    return nullptr;
}

// Records go with their heap; only the parent reference is dropped.
void DropEventParent(void* object) {
    if (object)
        static_cast<EventLoggerEvent*>(object)->SetParent(nullptr);
}

void* KeepEventAsIs(void* address) {
    return address;
}

// Assignment through the description does nothing; CopyFrom is the way to copy, into a fresh
// record that has its own heap.
void CopyNothing(void*, const void*) {}

// DropEventParent fills two slots. Running it twice on one record is harmless, as the second call
// finds no parent left to release.
constexpr MetaObjectOperations kEventObjectOperations = {
    &RefuseNewEvent, &DropEventParent, &KeepEventAsIs, &CopyNothing, &DropEventParent, nullptr,
};

// Static storage keeps the addresses that Build hands to the class description valid for the whole
// run.
MetaOperationDescription gEventSerialize = {};
MetaMemberDescription gEventMembers[2] = {};

void SetEventMember(MetaMemberDescription& member, const char* name, uint32_t offset, MetaClassDescription* type) {
    member = {};
    member.mpName = name;
    member.mOffset = offset;
    member.mpMemberDesc = type;
}

} // namespace

const MetaObjectOperations* MetaClassBuilder<EventLoggerEvent>::GetObjectOperations() {
    return &kEventObjectOperations;
}

void MetaClassBuilder<EventLoggerEvent>::Build(MetaClassDescription& description) {
    using E = EventLoggerEvent;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    SetEventMember(gEventMembers[0], "mEventID", uint32_t(offsetof(E, mEventID)), GetMetaClassDescription<uint32_t>());
    SetEventMember(gEventMembers[1], "mMaxSeverity", uint32_t(offsetof(E, mMaxSeverity)),
                   GetMetaClassDescription<int32_t>());
#pragma GCC diagnostic pop
    // The event needs its own serialize function because its groups are not described as members;
    // the generic one covers only the two fields above.
    gEventSerialize = {eMetaOpSerialize, &SerializeEventLogObject<EventLoggerEvent>, nullptr};
    description.InstallOperation(&gEventSerialize);
    for (MetaMemberDescription& member : gEventMembers)
        description.AddMember(&member);
}
