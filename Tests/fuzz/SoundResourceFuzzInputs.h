#pragma once

// What the reverb, bus snapshot and snapshot suite fuzzers do with one
// input, shared with the test that replays their saved inputs: the bytes
// are a "reverb", "bussnapshot" or "snapshotsuite" file. A read either
// fails, or gives a record that writes and reads back to the same bytes.
//
// The seeds are written field by field from the stored layouts: a reverb
// is a bool byte ('1' or '0') and thirteen floats; a snapshot its fade
// time, then a block holding the pair count and (bus Symbol, volume) pairs;
// a suite a block holding the pair count and (name Symbol, snapshot name
// Symbol) pairs.
// Pairs are stored in ascending order of their key's CRC.

#include "StoredRecordFuzz.h"

#include "GameEngine/audio/SoundReverb.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace SoundResourceFuzz {

using StoredRecordFuzz::Bytes;
using StoredRecordFuzz::RecordWriter;
using Snapshot = SoundBusSnapshot::Snapshot;
using SnapshotSuite = SoundBusSnapshot::SnapshotSuite;

inline bool ReadReverbInput(const uint8_t* data, size_t size) {
    return StoredRecordFuzz::ReadsBackTheSame<SoundReverbDefinition>(Bytes(data, data + size));
}
inline bool ReadBusSnapshotInput(const uint8_t* data, size_t size) {
    return StoredRecordFuzz::ReadsBackTheSame<Snapshot>(Bytes(data, data + size));
}
inline bool ReadSnapshotSuiteInput(const uint8_t* data, size_t size) {
    return StoredRecordFuzz::ReadsBackTheSame<SnapshotSuite>(Bytes(data, data + size));
}

inline Bytes ReverbFile(bool enabled, const std::array<float, 13>& values) {
    RecordWriter w;
    w.U8(enabled ? '1' : '0');
    for (const float value : values)
        w.F32(value);
    return StoredRecordFuzz::StoredFile(w.bytes, {MetaStreamTest::VersionInfoOf<SoundReverbDefinition>()});
}

// The pairs of a map in stored order: ascending by the key's CRC.
template <class Value>
std::vector<std::pair<const char*, Value>> InKeyOrder(std::vector<std::pair<const char*, Value>> pairs) {
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& a, const auto& b) { return Symbol(a.first).GetCRC() < Symbol(b.first).GetCRC(); });
    return pairs;
}

inline Bytes BusSnapshotFile(float fadeTime, const std::vector<std::pair<const char*, float>>& volumes) {
    RecordWriter map;
    map.U32(uint32_t(volumes.size()));
    for (const auto& [bus, volume] : InKeyOrder(volumes))
        map.Sym(bus).F32(volume);
    RecordWriter w;
    w.F32(fadeTime).Block(map.bytes);
    return StoredRecordFuzz::StoredFile(w.bytes, {MetaStreamTest::VersionInfoOf<Snapshot>()});
}

inline Bytes SnapshotSuiteFile(const std::vector<std::pair<const char*, const char*>>& snapshots) {
    RecordWriter map;
    map.U32(uint32_t(snapshots.size()));
    for (const auto& [name, file] : InKeyOrder(snapshots))
        map.Sym(name).Sym(file);
    RecordWriter w;
    w.Block(map.bytes);
    return StoredRecordFuzz::StoredFile(w.bytes, {MetaStreamTest::VersionInfoOf<SnapshotSuite>()});
}

// The generic room, enabled; a disabled room of zeros; a room of extremes.
inline std::vector<Bytes> MakeReverbSeeds() {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    return {
        ReverbFile(true, {-10.0f, -1.0f, 0.0f, 1.49f, 0.83f, -26.02f, 0.007f, 2.0f, 0.011f, 5000.0f, 250.0f, 100.0f,
                          100.0f}),
        ReverbFile(false, {}),
        ReverbFile(true, {-kInf, kInf, std::numeric_limits<float>::quiet_NaN(), 20.0f, 2.0f, -100.0f, 0.3f, 20.0f,
                          0.1f, 20000.0f, 20.0f, 0.0f, 100.0f}),
    };
}

// No buses, one, and three.
inline std::vector<Bytes> MakeBusSnapshotSeeds() {
    return {
        BusSnapshotFile(1.0f, {}),
        BusSnapshotFile(0.0f, {{"music", 0.5f}}),
        BusSnapshotFile(2.5f, {{"music", 0.25f}, {"ambience", 1.0f}, {"voice", 0.0f}}),
    };
}

// No snapshots, one, and three.
inline std::vector<Bytes> MakeSnapshotSuiteSeeds() {
    return {
        SnapshotSuiteFile({}),
        SnapshotSuiteFile({{"calm", "calm.bussnapshot"}}),
        SnapshotSuiteFile({{"calm", "calm.bussnapshot"}, {"storm", "storm.bussnapshot"}, {"cellar", "quiet.bussnapshot"}}),
    };
}

} // namespace SoundResourceFuzz
