#pragma once

// What the described-records fuzzer does with one input, shared with the
// test that replays its saved inputs. The first byte picks the record (idle
// slot defaults, a sound event bank map, a sound event name, a record of
// math values), the rest is
// its stored file. A read either fails, or gives a record that writes and
// reads back to the same bytes.

#include "../metastream/MathValueTestTypes.h"
#include "../metastream/MetaStreamTestSupport.h"
#include "StoredRecordFuzz.h"

#include "GameEngine/acting/IdleSlotDefaults.h"
#include "GameEngine/audio/SoundEventBankMap.h"
#include "GameEngine/audio/SoundEventName.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace DescribedRecordsFuzz {

using StoredRecordFuzz::ReadsBackTheSame;

using MetaStreamTest::Bytes;

enum Record : uint8_t {
    eIdleSlotDefaults = 0,
    eSoundEventBankMap = 1,
    eSoundEventName = 2,
    eMathValues = 3,
    eRecordCount = 4,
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
    default:
        return ReadsBackTheSame<MathValueTest::MathHolder>(file);
    }
}

template <class T>
Bytes Tagged(Record record, T& object) {
    Bytes bytes = MetaStreamTest::WriteObject(object);
    bytes.insert(bytes.begin(), uint8_t(record));
    return bytes;
}

// Records as the engine stores them: default and unset slot defaults, an
// empty and a filled bank map, a snapshot name, default and set math values.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    IdleSlotDefaults defaults;
    seeds.push_back(Tagged(eIdleSlotDefaults, defaults));
    defaults.SetUnset();
    defaults.mTransitionDefault.mTransitionStyle = 7;
    defaults.mSlotFriendlyName = Symbol("Fidgets");
    seeds.push_back(Tagged(eIdleSlotDefaults, defaults));

    SoundEventBankMap map;
    seeds.push_back(Tagged(eSoundEventBankMap, map));
    map.mBankMap[String("harbour")].PushBack(String("sea.bank"));
    map.mBankMap[String("harbour")].PushBack(String("gulls.bank"));
    map.mBankMap[String("cellar")];
    map.mbLoadAllBanksGlobally = true;
    seeds.push_back(Tagged(eSoundEventBankMap, map));

    SoundEventName<1> name(Symbol("snapshot:/storm"));
    seeds.push_back(Tagged(eSoundEventName, name));

    MathValueTest::MathHolder math;
    seeds.push_back(Tagged(eMathValues, math));
    math = MathValueTest::MakeHolder();
    seeds.push_back(Tagged(eMathValues, math));
    return seeds;
}

} // namespace DescribedRecordsFuzz
