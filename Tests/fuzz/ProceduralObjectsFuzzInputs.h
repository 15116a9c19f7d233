#pragma once

// What the procedural-objects fuzzer does with one input, shared with the
// test that replays its saved inputs: the first byte picks the type ("look"
// look-at, "ik" inverse kinematics or "eyes"), the rest is a file of it,
// read through the type's description. A read either fails or gives an
// object that writes, reads back and writes the same bytes again; eyes keep
// their three values and their length whatever they read.

#include "StoredFile.h"

#include "GameEngine/animation/procedural/InverseKinematics.h"
#include "GameEngine/animation/procedural/ProceduralEyes.h"
#include "GameEngine/animation/procedural/ProceduralLookAt.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace ProceduralObjectsFuzz {

using StoredFile::Bytes;

template <class T>
bool Keeps(T&) {
    return true;
}

template <>
inline bool Keeps(ProceduralEyes& eyes) {
    return eyes.GetValueCount() == 3 && eyes.GetValue(0) == eyes.mpFirstValue &&
           eyes.GetValue(1) == eyes.mpSecondValue && eyes.GetValue(2) == eyes.mpThirdValue &&
           eyes.mpThirdValue->mpOwner == &eyes && eyes.mLength == 1.0f;
}

template <class T>
bool KeepsTheRules(const Bytes& file) {
    // On the heap: the look-at comes from the engine's heap.
    std::unique_ptr<T> object(new T());
    if (!object)
        return false;
    if (MetaStreamTest::ReadObject(file, *object) != eMetaOp_Succeed)
        return true;
    return Keeps(*object) && StoredFile::ReadsBackAsWritten(*object);
}

using Reader = bool (*)(const Bytes&);

// The types by their selector byte; types join at the end, so saved inputs
// keep theirs.
inline constexpr Reader kReaders[] = {
    &KeepsTheRules<Procedural_LookAt>,
    &KeepsTheRules<InverseKinematics>,
    &KeepsTheRules<ProceduralEyes>,
};
inline constexpr uint8_t kLook = 0;
inline constexpr uint8_t kInverseKinematics = 1;
inline constexpr uint8_t kEyes = 2;

inline bool ReadProceduralObjectInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return true;
    return kReaders[data[0] % std::size(kReaders)](Bytes(data + 1, data + size));
}

inline Bytes Selected(uint8_t selector, const Bytes& file) {
    Bytes input{selector};
    input.insert(input.end(), file.begin(), file.end());
    return input;
}

// A look-at: host and target names, no target node, an offset (three
// floats, not blocked), the private
// node, two empty axis chores (each two empty handles), the host rotation
// flag, the last angles and weights and the compute stage (an enumeration
// in a block).
inline Bytes LookFile(const char* host, const char* target, int32_t stage) {
    StoredFile::Writer w;
    const auto emptyChore = [](StoredFile::Writer& chore) {
        chore.Block([](StoredFile::Writer& pair) {
            pair.HandleMember(nullptr, nullptr).HandleMember(nullptr, nullptr);
        });
    };
    w.StringMember(host).StringMember(target).StringMember("");
    w.Float(0.0f).Float(0.1f).Float(-0.2f).Bool(true);
    emptyChore(w);
    emptyChore(w);
    w.Bool(false).Float(10.0f).Float(-5.0f).Float(0.5f).Float(0.25f);
    w.Block([stage](StoredFile::Writer& e) { e.I32(stage); });
    return StoredFile::File(w);
}

// An inverse-kinematics file: the target animation's handle alone.
inline Bytes InverseKinematicsFile(const char* target) {
    StoredFile::Writer w;
    w.HandleMember(target, "Animation");
    return StoredFile::File(w);
}

// A look-at at the camera and one at an agent's node, cut short; an "ik"
// without and with a target; eyes, which store nothing, with and without
// stray bytes.
inline std::vector<Bytes> MakeSeeds() {
    const Bytes keeper = LookFile("head", "keeper", 2);
    StoredFile::Writer stray;
    stray.U32(0xFFFFFFFFu).U32(7);
    return {
        Selected(kLook, LookFile("head", "cam", 0)),
        Selected(kLook, keeper),
        Selected(kLook, StoredFile::CutShort(keeper, 9)),
        Selected(kInverseKinematics, InverseKinematicsFile(nullptr)),
        Selected(kInverseKinematics, InverseKinematicsFile("keeper_reach.anm")),
        Selected(kEyes, StoredFile::File(StoredFile::Writer())),
        Selected(kEyes, StoredFile::File(stray)),
    };
}

} // namespace ProceduralObjectsFuzz
