#pragma once

// What the described-records fuzzer does with one input, shared with the
// test that replays its saved inputs. The first byte picks the record (idle
// slot defaults, a sound event bank map, a sound event name, a record of
// math values, the base part of a render object), the rest is
// its stored file. A read either fails, or gives a record that writes and
// reads back to the same bytes.

#include "../metastream/MathValueTestTypes.h"
#include "../metastream/MetaStreamTestSupport.h"
#include "../render/objects/RenderObjectPartHolder.h"
#include "StoredRecordFuzz.h"

#include "GameEngine/acting/IdleSlotDefaults.h"
#include "GameEngine/audio/SoundEventBankMap.h"
#include "GameEngine/audio/SoundEventName.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace DescribedRecordsFuzz {

using StoredRecordFuzz::ReadsBackTheSame;

using MetaStreamTest::Bytes;

enum Record : uint8_t {
    eIdleSlotDefaults = 0,
    eSoundEventBankMap = 1,
    eSoundEventName = 2,
    eMathValues = 3,
    eRenderObjectBase = 4,
    eRecordCount = 5,
};

// False when a read breaks the rule above.
inline bool ReadRecordInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return true;
    const Bytes file(data + 1, data + size);
    switch (data[0] % eRecordCount) {
    case eIdleSlotDefaults:
        return ReadsBackTheSame<IdleSlotDefaults>(file);
    case eSoundEventBankMap:
        return ReadsBackTheSame<SoundEventBankMap>(file);
    case eSoundEventName:
        return ReadsBackTheSame<SoundEventName<1>>(file);
    case eRenderObjectBase:
        return ReadsBackTheSame<RenderObjectPartHolder>(file);
    default:
        return ReadsBackTheSame<MathValueTest::MathHolder>(file);
    }
}

// Records written from the stored layout, without the engine, each led by
// the byte that names it. Slot defaults: the three transitions in a block
// each (time, then style), the priority and the name. A bank map: the map
// in a block (its count, then per entry the name and the bank list's count
// and strings), then the flag as one character. An event name: its base
// in a block, holding the identifier.
struct StoredTransition {
    float mTime = 0.25f;
    int32_t mStyle = 4;
};

struct StoredSlotDefaults {
    StoredTransition mTransitions[3];   // in, between, out
    int32_t mPriority = 100;
    const char* mpName = "";
};

struct StoredBankMap {
    std::vector<std::pair<const char*, std::vector<const char*>>> mEntries;   // in name order
    bool mbLoadAll = false;
};

inline Bytes Tagged(Record record, const MetaStreamTest::StoredSymbols& symbols,
                    const MetaStreamTest::ByteWriter& body) {
    Bytes bytes = symbols.File(body.bytes);
    bytes.insert(bytes.begin(), uint8_t(record));
    return bytes;
}

inline Bytes WriteStoredSlotDefaults(const StoredSlotDefaults& d) {
    MetaStreamTest::StoredSymbols symbols;
    MetaStreamTest::ByteWriter body;
    for (const StoredTransition& t : d.mTransitions)
        body.Block(MetaStreamTest::ByteWriter().F32(t.mTime).I32(t.mStyle).bytes);
    symbols.Write(body.I32(d.mPriority), d.mpName);
    return Tagged(eIdleSlotDefaults, symbols, body);
}

inline Bytes WriteStoredBankMap(const StoredBankMap& m) {
    MetaStreamTest::ByteWriter map;
    map.I32(int32_t(m.mEntries.size()));
    for (const auto& [name, banks] : m.mEntries) {
        map.Str(name).I32(int32_t(banks.size()));
        for (const char* bank : banks)
            map.Str(bank);
    }
    MetaStreamTest::ByteWriter body;
    body.Block(map.bytes).Text(m.mbLoadAll ? "1" : "0");
    return Tagged(eSoundEventBankMap, MetaStreamTest::StoredSymbols(), body);
}

inline Bytes WriteStoredEventName(const char* guid) {
    MetaStreamTest::StoredSymbols symbols;
    MetaStreamTest::ByteWriter base;
    MetaStreamTest::ByteWriter body;
    body.Block(symbols.Write(base, guid).bytes);
    return Tagged(eSoundEventName, symbols, body);
}

// A render object's base part: one block holding the name, the layer, the
// dirty bits and the category (the scene is never stored).
struct StoredRenderObjectBase {
    const char* mpName = "";
    int32_t mLayer = 0;
    uint32_t mDirty = 0x3FF;
    uint32_t mCategory = 0x10001;
};

inline Bytes WriteStoredRenderObjectBase(const StoredRenderObjectBase& b) {
    MetaStreamTest::StoredSymbols symbols;
    MetaStreamTest::ByteWriter part;
    symbols.Write(part, b.mpName).I32(b.mLayer).U32(b.mDirty).U32(b.mCategory);
    MetaStreamTest::ByteWriter body;
    body.Block(part.bytes);
    return Tagged(eRenderObjectBase, symbols, body);
}

inline std::vector<StoredRenderObjectBase> StoredRenderObjectBases() {
    return {StoredRenderObjectBase(), {"keeper_lamp", -3, 0x41, 0x30004}};
}

// Default and unset slot defaults, an empty and a filled bank map, a
// snapshot name, and math values.
inline std::vector<StoredSlotDefaults> StoredSlotDefaultsList() {
    StoredSlotDefaults unset{{{-1.0f, 1}, {0.5f, 7}, {-1.0f, 1}}, -99999, "Fidgets"};
    return {StoredSlotDefaults(), unset};
}

inline std::vector<StoredBankMap> StoredBankMaps() {
    return {StoredBankMap(), {{{"cellar", {}}, {"harbour", {"sea", "gulls"}}}, true}};
}

inline std::vector<const char*> StoredEventNames() {
    return {"{6f1c2a40-0d5e-4b7a-9c3e-2a1b0c9d8e7f}"};
}

inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds = MetaStreamTest::WriteEach(StoredSlotDefaultsList(), WriteStoredSlotDefaults);
    for (const Bytes& seed : MetaStreamTest::WriteEach(StoredBankMaps(), WriteStoredBankMap))
        seeds.push_back(seed);
    for (const Bytes& seed : MetaStreamTest::WriteEach(StoredEventNames(), WriteStoredEventName))
        seeds.push_back(seed);
    for (const Bytes& seed : MetaStreamTest::WriteEach(StoredRenderObjectBases(), WriteStoredRenderObjectBase))
        seeds.push_back(seed);
    // The math values last.
    MetaStreamTest::ByteWriter math;
    seeds.push_back(Tagged(eMathValues, MetaStreamTest::StoredSymbols(), math.Append(MathValueTest::HolderBytes())));
    return seeds;
}

} // namespace DescribedRecordsFuzz
