#pragma once

// What the locomotion-database fuzzer does with one input, shared with the
// test that replays its saved inputs: the bytes are an "ldb" file, read
// into a database. A read either fails or gives a database whose arrays are
// still empty and which writes and reads back to the same bytes.

#include "StoredFile.h"

#include "GameEngine/animation/values/LocomotionDB.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace LocomotionFuzz {

using StoredFile::Bytes;

inline bool ReadLocomotionInput(const uint8_t* data, size_t size) {
    LocomotionDB database;
    if (MetaStreamTest::ReadObject(Bytes(data, data + size), database) != eMetaOp_Succeed)
        return true;
    for (const LocomotionDB::AnimInfoArray& array : database.maArrays)
        if (array.GetSize() != 0)
            return false;
    return StoredFile::ReadsBackAsWritten(database);
}

struct Record {
    std::string name;
    int32_t category;
    float duration, startSpeed, endSpeed, turnAngle, moveDistance;
    bool moveStart, moveStop, move, turnLeft, turnRight, turn;
};

// One record, a map element and so not blocked itself: the time stamp,
// the name, the category, five floats and six flags, in member order.
inline void WriteRecord(StoredFile::Writer& w, const Record& r) {
    w.U64(0x5EED).StringMember(r.name).I32(r.category);
    w.Float(r.duration).Float(r.startSpeed).Float(r.endSpeed).Float(r.turnAngle).Float(r.moveDistance);
    w.Bool(r.moveStart).Bool(r.moveStop).Bool(r.move).Bool(r.turnLeft).Bool(r.turnRight).Bool(r.turn);
}

// The map member: the count, then each name and its record.
inline Bytes DatabaseFile(const std::vector<Record>& records) {
    StoredFile::Writer w;
    w.Block([&](StoredFile::Writer& map) {
        map.I32(int32_t(records.size()));
        for (const Record& record : records) {
            map.Str(record.name);
            WriteRecord(map, record);
        }
    });
    return StoredFile::File(w);
}

// No records; an idle, a walk start and a left turn; a category past the
// last; and the walk cut short.
inline std::vector<Bytes> MakeSeeds() {
    const Record idle{"idle", 0, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, false, false, false, false, false};
    const Record start{"walk_start", 1, 0.5f, 0.0f, 1.2f, 0.0f, 0.4f, true, false, true, false, false, false};
    const Record turn{"turn_left", 4, 0.8f, 0.0f, 0.0f, 90.0f, 0.0f, false, false, false, true, false, true};
    const Record odd{"odd", 42, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, true, true, true, true, true, true};
    const Bytes three = DatabaseFile({idle, start, turn});
    return {DatabaseFile({}), three, DatabaseFile({odd}), StoredFile::CutShort(three, 9)};
}

} // namespace LocomotionFuzz
