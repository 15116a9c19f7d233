#pragma once

// What the issue-record fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are the secondary section of a stream
// nested in a file (a nested stream keeps that section), read into an
// issue-record manager. A read either fails and leaves the manager as it
// was, or (but for an empty input: no section) gives one empty record per
// distinct key; a save then stores the
// count and the keys in ascending order, and reading that gives them again.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/dialog/JiraRecordManager.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace JiraRecordsFuzz {

using MetaStreamTest::Bytes;
using MetaStreamTest::ByteWriter;

// A file whose default section holds a stream with `secondary` as its
// secondary section.
inline Bytes NestedFile(const Bytes& secondary) {
    return MetaStreamTest::MakeVersion5(MetaStreamTest::MakeVersion5({}, secondary));
}

// The serialiser's answer for the stream nested in `file`; a failure when
// the file or the nested stream does not open.
inline int32_t ReadNested(const Bytes& file, JiraRecordManager& manager) {
    MetaStream_Binary stream;
    if (!stream.Open(MetaStreamTest::StreamOf(file), MetaStream::eMetaStream_Read))
        return eMetaOp_Fail;
    int32_t result = eMetaOp_Fail;
    if (stream.BeginNestedStream()) {
        result = MetaSerializeFull(&stream, &manager, GetMetaClassDescription<JiraRecordManager>());
        stream.EndNestedStream();
    }
    stream.Close();
    return result;
}

// The secondary section a save of `manager` stores; empty when it fails.
inline Bytes SavedSecondarySection(JiraRecordManager& manager) {
    return MetaStreamTest::StoredSection(MetaStreamTest::WriteObject(manager), 2);
}

// The section a save must store for these keys: the count, then each key.
inline Bytes KeysSection(const std::set<std::string>& keys) {
    ByteWriter w;
    w.U32(uint32_t(keys.size()));
    for (const std::string& key : keys)
        w.Str(key);
    return w.bytes;
}

inline std::set<std::string> KeysOf(const JiraRecordManager& manager) {
    std::set<std::string> keys;
    for (const auto& [key, record] : manager.mRecords)
        keys.emplace(key.data(), key.size());
    return keys;
}

inline bool RecordsAreEmpty(const JiraRecordManager& manager) {
    for (const auto& [key, record] : manager.mRecords) {
        if (!record || record->mNumber != 0)
            return false;
        for (const String& text : record->mTexts) {
            if (!text.empty())
                return false;
        }
    }
    return true;
}

// False when a read breaks the rules above.
inline bool ReadRecordsInput(const uint8_t* data, size_t size) {
    JiraRecordManager first;
    if (ReadNested(NestedFile(Bytes(data, data + size)), first) != eMetaOp_Succeed)
        return first.mRecords.empty() && !first.mbKeysUnread;
    // An empty input leaves the nested stream without the section.
    if (first.mbKeysUnread)
        return size == 0 && first.mRecords.empty();
    const std::set<std::string> keys = KeysOf(first);
    if (keys.size() != first.mRecords.size() || !RecordsAreEmpty(first))
        return false;
    const Bytes saved = SavedSecondarySection(first);
    if (saved != KeysSection(keys))
        return false;
    JiraRecordManager second;
    return ReadNested(NestedFile(saved), second) == eMetaOp_Succeed && KeysOf(second) == keys;
}

// Sections the manager wrote: no keys, one key, and several with an empty
// key and bytes past ASCII.
inline std::vector<Bytes> MakeSeeds() {
    const std::vector<std::vector<const char*>> keySets = {
        {},
        {"DLG-1"},
        {"DLG-12", "", "ART-7", "caf\xC3\xA9-3"},
    };
    std::vector<Bytes> seeds;
    for (const std::vector<const char*>& keys : keySets) {
        JiraRecordManager manager;
        for (const char* key : keys)
            manager.mRecords[String(key)] = Ptr<JiraRecord>(new JiraRecord());
        seeds.push_back(SavedSecondarySection(manager));
    }
    return seeds;
}

} // namespace JiraRecordsFuzz
