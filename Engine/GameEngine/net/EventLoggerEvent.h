#pragma once

// One logged event as the event-log pages keep and store it: an id, the
// highest severity among its values, and per key a list of typed 8-byte
// values, each with a merge byte.
//
// Stored form: "mEventID" and "mMaxSeverity" as members, then one block with
// the key count, a zero word, per key its Symbol, value count and one type
// byte per value, then per key per value the 8 value bytes and the merge
// byte. Reading into an event merges: a key it already has takes the values
// in order, keeping the larger merge byte where a value was there before.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <vector>

class MetaStream;

class EventLoggerEvent {
public:
    enum ValueType : uint8_t {
        eValue_Symbol = 0,
        eValue_Int = 1,
        eValue_Double = 2,
    };

    struct Value {
        uint64_t mBits = 0;     // the Symbol's CRC, the integer, or the double's bits
        uint8_t mType = eValue_Int;
        uint8_t mMerge = 0;

        Symbol GetSymbol() const;
        double GetDouble() const;
    };

    struct KeyValues {
        Symbol mKey;
        std::vector<Value> mValues;
    };

    // Stored bytes of the members and of an empty block.
    static constexpr uint64_t kMinStoredBytes = 4 + 4 + 4 + 4 + 4;

    uint32_t mEventID = 0;
    int32_t mMaxSeverity = 0;

    void AddSymbolValue(Symbol key, Symbol value, int32_t severity, uint8_t merge);
    void AddIntValue(Symbol key, uint64_t value, int32_t severity, uint8_t merge);
    void AddDoubleValue(Symbol key, double value, int32_t severity, uint8_t merge);

    // Null when the event has no value under the key.
    const KeyValues* FindKey(Symbol key) const;
    const std::vector<KeyValues>& GetKeys() const { return mKeys; }

    // Bytes the event takes in a binary stream.
    uint64_t GetStoredSize() const;

    // Meta operation 74.
    int32_t Serialize(MetaStream* stream, MetaClassDescription* description, MetaMemberDescription* member);

private:
    void AddValue(Symbol key, const Value& value, int32_t severity);
    KeyValues* FindOrAddKey(Symbol key);
    int32_t ReadValues(MetaStream* stream);
    void WriteValues(MetaStream* stream);

    std::vector<KeyValues> mKeys;
};

ENGINE_CLASS_TYPE_NAME(EventLoggerEvent);

// Meta operation 74 of the event-log types, through their own Serialize.
template <class T>
int32_t SerializeEventLogObject(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                void* stream) {
    if (!object || !stream)
        return eMetaOp_Fail;
    return static_cast<T*>(object)->Serialize(static_cast<MetaStream*>(stream), description, member);
}

// "mEventID", "mMaxSeverity"; its own serialize.
template <>
struct MetaClassBuilder<EventLoggerEvent> {
    static void Build(MetaClassDescription& description);
};
