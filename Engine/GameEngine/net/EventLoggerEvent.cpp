/*
 * Collects typed values under keys and moves them to and from a meta stream. The Add methods
 * reduce a Symbol, integer or double to 64 bits plus a type and pass it to AddValue, which finds
 * or creates the key. Serialize handles the described members first and then calls WriteValues or
 * ReadValues inside a block. Those two must keep the same field order, and GetStoredSize must
 * follow any change to it. ReadValues builds a separate list and merges it into the event only
 * after the whole read has succeeded.
 */
#include "GameEngine/net/EventLoggerEvent.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <iterator>
#include <utility>

namespace {

// A key's Symbol and value count, and a value's bytes and merge byte.
constexpr uint64_t kKeyHeaderBytes = 8 + 4;
// Type byte, 8 value bytes and merge byte. The type is stored apart from the other nine, but both
// parts count for every value.
constexpr uint64_t kValueBytes = 1 + 8 + 1;

} // namespace

// Neither getter looks at mType, so the caller must check it first; an integer read through
// GetDouble would just have its bits reinterpreted.
Symbol EventLoggerEvent::Value::GetSymbol() const {
    Symbol symbol;
    symbol.SetCRC(mBits);
    return symbol;
}

double EventLoggerEvent::Value::GetDouble() const {
    return std::bit_cast<double>(mBits);
}

void EventLoggerEvent::AddSymbolValue(Symbol key, Symbol value, int32_t severity, uint8_t merge) {
    AddValue(key, {value.GetCRC(), eValue_Symbol, merge}, severity);
}

void EventLoggerEvent::AddIntValue(Symbol key, uint64_t value, int32_t severity, uint8_t merge) {
    AddValue(key, {value, eValue_Int, merge}, severity);
}

void EventLoggerEvent::AddDoubleValue(Symbol key, double value, int32_t severity, uint8_t merge) {
    AddValue(key, {std::bit_cast<uint64_t>(value), eValue_Double, merge}, severity);
}

void EventLoggerEvent::AddValue(Symbol key, const Value& value, int32_t severity) {
    // A key that is already there gets a further value; nothing is replaced. The severity only
    // rises: 2, 5, 3 leaves 5, and a negative one does not lower the initial 0.
    FindOrAddKey(key)->mValues.push_back(value);
    mMaxSeverity = std::max(mMaxSeverity, severity);
}

// A linear search in order of insertion. The pointer it returns is good only until mKeys next
// grows.
const EventLoggerEvent::KeyValues* EventLoggerEvent::FindKey(Symbol key) const {
    const auto found = std::find_if(mKeys.begin(), mKeys.end(), [key](const KeyValues& k) { return k.mKey == key; });
    return found == mKeys.end() ? nullptr : &*found;
}

EventLoggerEvent::KeyValues* EventLoggerEvent::FindOrAddKey(Symbol key) {
    if (const KeyValues* const found = FindKey(key))
        return const_cast<KeyValues*>(found);
    mKeys.push_back({key, {}});
    return &mKeys.back();
}

// One key with two values takes 20 + 12 + 2 * 10 = 52 bytes.
uint64_t EventLoggerEvent::GetStoredSize() const {
    uint64_t bytes = kMinStoredBytes;
    for (const KeyValues& key : mKeys)
        bytes += kKeyHeaderBytes + kValueBytes * key.mValues.size();
    return bytes;
}

void EventLoggerEvent::WriteValues(MetaStream* stream) {
    uint32_t keyCount = uint32_t(mKeys.size());
    uint32_t zero = 0;
    stream->serialize_uint32(&keyCount);
    stream->serialize_uint32(&zero);
    // Types go out with the keys, ahead of all value bytes, so the reader can size and check every
    // list before it reads a value.
    for (KeyValues& key : mKeys) {
        uint64_t crc = key.mKey.GetCRC();
        uint32_t valueCount = uint32_t(key.mValues.size());
        stream->serialize_uint64(&crc);
        stream->serialize_uint32(&valueCount);
        for (Value& value : key.mValues)
            stream->serialize_uint8(&value.mType);
    }
    for (KeyValues& key : mKeys) {
        for (Value& value : key.mValues) {
            stream->serialize_uint64(&value.mBits);
            stream->serialize_uint8(&value.mMerge);
        }
    }
}

int32_t EventLoggerEvent::ReadValues(MetaStream* stream) {
    const char* const what = "event";
    uint32_t keyCount = 0;
    uint32_t zero = 0;
    stream->serialize_uint32(&keyCount);
    // Read to keep the position in step; its value is not checked.
    stream->serialize_uint32(&zero);
    if (stream->HasError())
        return eMetaOp_Fail;
    // Checked before the vector is allocated, so a damaged count cannot ask for a huge one:
    // 1,000,000 keys would need at least 12,000,000 more bytes.
    if (!stream->RecordsFit(keyCount, kKeyHeaderBytes))
        return stream->RefuseRead(what, "%u keys do not fit what is left", keyCount);
    // Every key and type first, then the values they announce.
    std::vector<KeyValues> read(keyCount);
    for (KeyValues& key : read) {
        uint64_t crc = 0;
        uint32_t valueCount = 0;
        stream->serialize_uint64(&crc);
        stream->serialize_uint32(&valueCount);
        if (stream->HasError())
            return eMetaOp_Fail;
        if (!stream->RecordsFit(valueCount, kValueBytes))
            return stream->RefuseRead(what, "%u values of one key do not fit what is left", valueCount);
        key.mKey.SetCRC(crc);
        key.mValues.resize(valueCount);
        for (Value& value : key.mValues) {
            stream->serialize_uint8(&value.mType);
            // After a stream error the byte means nothing, so the type is not judged then; the
            // error itself is caught by a later HasError check.
            if (value.mType > eValue_Double && !stream->HasError())
                return stream->RefuseRead(what, "value type %u is unknown", value.mType);
        }
    }
    for (KeyValues& key : read) {
        for (Value& value : key.mValues) {
            stream->serialize_uint64(&value.mBits);
            stream->serialize_uint8(&value.mMerge);
        }
    }
    // Last check before mKeys is touched: a read that fails up to here leaves the event's keys as
    // they were.
    if (stream->HasError())
        return eMetaOp_Fail;

    // Held values with merge bytes 1, 4 and read values with 3, 2, 0 give 3, 4, 0: the first two
    // take the read bits and type, the third is appended. Held values beyond the read list stay. A
    // key that occurs twice in the stream merges with its own first occurrence, which is in mKeys
    // by then.
    for (KeyValues& key : read) {
        const KeyValues* const held = FindKey(key.mKey);
        if (!held) {
            mKeys.push_back(std::move(key));
            continue;
        }
        std::vector<Value>& values = const_cast<KeyValues*>(held)->mValues;
        for (size_t i = 0; i < key.mValues.size(); ++i) {
            if (i < values.size()) {
                const uint8_t merge = std::max(values[i].mMerge, key.mValues[i].mMerge);
                values[i] = key.mValues[i];
                values[i].mMerge = merge;
            } else {
                values.push_back(key.mValues[i]);
            }
        }
    }
    return eMetaOp_Succeed;
}

int32_t EventLoggerEvent::Serialize(MetaStream* stream, MetaClassDescription* description,
                                    MetaMemberDescription* member) {
    const int32_t members = MetaOperation_Serialize(this, description, member, stream);
    if (members != eMetaOp_Succeed)
        return members;
    stream->BeginBlock();
    int32_t values = eMetaOp_Succeed;
    if (stream->IsWriting())
        WriteValues(stream);
    else if (stream->IsReading())
        values = ReadValues(stream);
    // Reached after a failed read too, so that every BeginBlock has its EndBlock.
    stream->EndBlock();
    return values == eMetaOp_Succeed && stream->HasError() ? eMetaOp_Fail : values;
}

void MetaClassBuilder<EventLoggerEvent>::Build(MetaClassDescription& description) {
    using E = EventLoggerEvent;
    static MetaOperationDescription serialize{};
    // mKeys is not described here; Serialize stores it in the block after these members.
    static MetaMemberDescription members[2];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const ContainerMeta::MemberLayout layout[] = {
        {"mEventID", uint32_t(offsetof(E, mEventID)), 0, GetMetaClassDescription<uint32_t>()},
        {"mMaxSeverity", uint32_t(offsetof(E, mMaxSeverity)), 0, GetMetaClassDescription<int32_t>()},
    };
#pragma GCC diagnostic pop
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &SerializeEventLogObject<EventLoggerEvent>);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
