#pragma once

// What the dialog-records fuzzer does with one input, shared with the test
// that replays its saved inputs. The first byte picks the record (the
// older actor-to-agent mapper of an "aam" file, or a dialog's set of
// language resource ids), the rest is its stored file. A read either fails,
// or gives a record that writes and reads back to the same bytes; a mapper
// then answers for each actor it holds.

#include "StoredRecordFuzz.h"

#include "GameEngine/dialog/ActorAgentMapper.h"
#include "GameEngine/dialog/LanguageLookupMap.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace DialogRecordsFuzz {

using MetaStreamTest::Bytes;

enum Record : uint8_t {
    eActorAgentMapper = 0,
    eDlgIDSet = 1,
    eRecordCount = 2,
};

inline bool MapperAnswers(const Bytes& file) {
    ActorAgentMapper mapper;
    if (MetaStreamTest::ReadObject(file, mapper) != eMetaOp_Succeed)
        return true;
    for (const String& actor : mapper.mActionActors) {
        mapper.HasActor(actor);
        mapper.FindAgent(actor);
    }
    return StoredRecordFuzz::ReadsBackTheSame<ActorAgentMapper>(file);
}

// False when a read breaks the rule above.
inline bool ReadDialogRecordInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return true;
    const Bytes file(data + 1, data + size);
    switch (data[0] % eRecordCount) {
    case eActorAgentMapper:
        return MapperAnswers(file);
    default:
        return StoredRecordFuzz::ReadsBackTheSame<LanguageLookupMap::DlgIDSet>(file);
    }
}

inline Bytes Tagged(Record record, Bytes file) {
    file.insert(file.begin(), uint8_t(record));
    return file;
}

// Records as the engine writes them: an empty and a filled mapper, an
// empty and a filled id set.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    ActorAgentMapper mapper;
    seeds.push_back(Tagged(eActorAgentMapper, MetaStreamTest::WriteObject(mapper)));
    mapper.mActorAgentMap.SetKeyValue(Symbol("HARBOURMASTER"), String("Harbour Master"));
    mapper.mActorAgentMap.SetKeyValue(Symbol("SILENT"), 3);
    mapper.mActionActors.insert(String("HARBOURMASTER"));
    mapper.mActionActors.insert(String("GULL"));
    seeds.push_back(Tagged(eActorAgentMapper, MetaStreamTest::WriteObject(mapper)));
    LanguageLookupMap::DlgIDSet ids;
    seeds.push_back(Tagged(eDlgIDSet, MetaStreamTest::WriteObject(ids)));
    ids.mIDRange = {3, 40};
    ids.mAdditionalIDs.insert(7);
    ids.mAdditionalIDs.insert(0xFFFFFFFFu);
    seeds.push_back(Tagged(eDlgIDSet, MetaStreamTest::WriteObject(ids)));
    return seeds;
}

} // namespace DialogRecordsFuzz
