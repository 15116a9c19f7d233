#pragma once

// What the described-records fuzzer does with one input, shared with the
// test that replays its saved inputs. The first byte picks the record (idle
// slot defaults, a sound event bank map, a sound event name, a record of
// math values, the base part of a render object, a camera, a skeleton
// instance, a rectangle, a five-word bit set, an idle transition, a phoneme
// key, an int array, a three-word fixed array, a style guide override
// map, a language-resource proxy, a sound ambience, a material swizzle, a
// dialog bank's wave map, a bus tree),
// the rest is its stored
// file. A read either fails, or gives a record that writes and reads back
// to the same bytes.

#include "../metastream/MathValueTestTypes.h"
#include "../metastream/MetaStreamTestSupport.h"
#include "../render/objects/RenderObjectPartHolder.h"
#include "StoredRecordFuzz.h"

#include "GameEngine/acting/IdleSlotDefaults.h"
#include "GameEngine/acting/StyleGuideMapper.h"
#include "GameEngine/audio/SoundAmbience.h"
#include "GameEngine/audio/SoundBankWaveMap.h"
#include "GameEngine/audio/SoundBusSystem.h"
#include "GameEngine/audio/SoundEventBankMap.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/containers/BitSetBase.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/language/LanguageResourceProxy.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/render/resources/K3MaterialSwizzleParams.h"
#include "GameEngine/scene/Camera.h"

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
    eCamera = 5,
    eSkeletonInstance = 6,
    eRect = 7,
    eBitSet5 = 8,
    eIdleTransition = 9,
    ePhonemeKey = 10,
    eIntArray = 11,
    eWordTriple = 12,
    eStyleGuideMap = 13,
    eLanguageProxy = 14,
    eAmbience = 15,
    eSwizzle = 16,
    eBankWaveMap = 17,
    eBusTree = 18,
    eRecordCount = 19,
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
    case eCamera:
        return ReadsBackTheSame<Camera>(file);
    case eSkeletonInstance:
        return ReadsBackTheSame<SkeletonInstance>(file);
    case eRect:
        return ReadsBackTheSame<Rect>(file);
    case eBitSet5:
        return ReadsBackTheSame<BitSetBase<5>>(file);
    case eIdleTransition:
        return ReadsBackTheSame<IdleTransitionSettings>(file);
    case ePhonemeKey:
        return ReadsBackTheSame<PhonemeKey>(file);
    case eIntArray:
        return ReadsBackTheSame<DCArray<int32_t>>(file);
    case eWordTriple:
        return ReadsBackTheSame<SArray<uint32_t, 3>>(file);
    case eStyleGuideMap:
        return ReadsBackTheSame<StyleGuideMapper>(file);
    case eLanguageProxy:
        return ReadsBackTheSame<LanguageResourceProxy>(file);
    case eAmbience:
        return ReadsBackTheSame<SoundAmbience::AmbienceDefinition>(file);
    case eSwizzle:
        return ReadsBackTheSame<K3MaterialSwizzleParams>(file);
    case eBankWaveMap:
        return ReadsBackTheSame<SoundBankWaveMap>(file);
    case eBusTree:
        return ReadsBackTheSame<SoundBusSystem::BusHolder>(file);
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

// A camera: its 27 stored members one after another, none in a block:
// floats, bools as the characters "0" and "1", colours as r, g, b, a.
struct StoredCamera {
    float mLens[4] = {-1.0f, 1.0f, -1.0f, -1.0f};                      // field of view, scale, clips
    float mDepthOfField[8] = {2.0f, 4.0f, 1.0f, 4.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    bool mbDepthOfField = false;
    bool mbColor = false;
    float mColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float mColorOpacity = 0.0f;
    bool mbLevels = false;
    float mLevels[3] = {};                                               // black, white, intensity
    bool mbRadialBlur = false;
    float mRadialBlur[3] = {0.0f, 1.0f, 0.0f};                           // inner, outer, intensity
    float mRadialBlurTint[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float mRadialBlurTintScale[2] = {};                                  // tint intensity, scale
};

inline Bytes WriteStoredCamera(const StoredCamera& c) {
    MetaStreamTest::ByteWriter body;
    auto floats = [&body](const float* values, size_t count) {
        for (size_t i = 0; i < count; ++i)
            body.F32(values[i]);
    };
    auto flag = [&body](bool value) { body.Text(value ? "1" : "0"); };
    floats(c.mLens, 4);
    floats(c.mDepthOfField, 8);
    flag(c.mbDepthOfField);
    flag(c.mbColor);
    floats(c.mColor, 4);
    body.F32(c.mColorOpacity);
    flag(c.mbLevels);
    floats(c.mLevels, 3);
    flag(c.mbRadialBlur);
    floats(c.mRadialBlur, 3);
    floats(c.mRadialBlurTint, 4);
    floats(c.mRadialBlurTintScale, 2);
    return Tagged(eCamera, MetaStreamTest::StoredSymbols(), body);
}

// A skeleton instance: the skeleton handle in a block (the name, then the
// type's Symbol), then the node records in a block (the count, then per
// record its node in a block: name, flags, and the local and global
// transforms in blocks of their own, rotation x, y, z, w then translation).
struct StoredNode {
    const char* mpName = "";
    uint32_t mFlags = 0;
    float mLocal[7] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
};

struct StoredSkeletonInstance {
    const char* mpSkeleton = "";   // empty: no skeleton
    std::vector<StoredNode> mNodes;
};

inline Bytes WriteStoredSkeletonInstance(const StoredSkeletonInstance& instance) {
    MetaStreamTest::StoredSymbols symbols;
    MetaStreamTest::ByteWriter handle;
    symbols.Write(handle, instance.mpSkeleton);
    if (*instance.mpSkeleton)
        handle.U64(StoredSymbol("Skeleton"));
    MetaStreamTest::ByteWriter nodes;
    nodes.I32(int32_t(instance.mNodes.size()));
    for (const StoredNode& n : instance.mNodes) {
        MetaStreamTest::ByteWriter node;
        symbols.Write(node, n.mpName).U32(n.mFlags);
        const float identity[7] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
        for (const float* xform : {n.mLocal, identity}) {
            MetaStreamTest::ByteWriter transform;
            for (int i = 0; i < 7; ++i)
                transform.F32(xform[i]);
            node.Block(transform.bytes);
        }
        nodes.Block(node.bytes);
    }
    MetaStreamTest::ByteWriter body;
    body.Block(handle.bytes).Block(nodes.bytes);
    return Tagged(eSkeletonInstance, symbols, body);
}

// A new camera and one with every effect on; an instance without a
// skeleton and one with two posed nodes.
inline std::vector<StoredCamera> StoredCameras() {
    StoredCamera lit;
    lit.mLens[0] = 60.0f;
    lit.mLens[2] = 0.25f;
    lit.mLens[3] = 500.0f;
    lit.mbDepthOfField = lit.mbColor = lit.mbLevels = lit.mbRadialBlur = true;
    lit.mColor[0] = 0.5f;
    lit.mColorOpacity = 0.75f;
    lit.mLevels[1] = 1.0f;
    lit.mRadialBlur[0] = 0.25f;
    lit.mRadialBlurTintScale[1] = 2.0f;
    return {StoredCamera(), lit};
}

inline std::vector<StoredSkeletonInstance> StoredSkeletonInstances() {
    StoredNode hip{"hip", 0, {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f}};
    StoredNode head{"head", 1, {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f}};
    return {StoredSkeletonInstance(), {"keeper.skl", {hip, head}}};
}

// Small records, none in a block: a rectangle as left, right, top, bottom;
// a bit set as its five words; a transition as its time and style; a
// phoneme key as its name and four floats.
inline Bytes WriteStoredRect(int32_t left, int32_t right, int32_t top, int32_t bottom) {
    MetaStreamTest::ByteWriter body;
    body.I32(left).I32(right).I32(top).I32(bottom);
    return Tagged(eRect, MetaStreamTest::StoredSymbols(), body);
}

inline Bytes WriteStoredBitSet5(const uint32_t (&words)[5]) {
    MetaStreamTest::ByteWriter body;
    for (const uint32_t word : words)
        body.U32(word);
    return Tagged(eBitSet5, MetaStreamTest::StoredSymbols(), body);
}

inline Bytes WriteStoredTransition(float time, int32_t style) {
    MetaStreamTest::ByteWriter body;
    body.F32(time).I32(style);
    return Tagged(eIdleTransition, MetaStreamTest::StoredSymbols(), body);
}

inline Bytes WriteStoredPhonemeKey(const char* phoneme, float fadeIn, float hold, float fadeOut, float contribution) {
    MetaStreamTest::StoredSymbols symbols;
    MetaStreamTest::ByteWriter body;
    symbols.Write(body, phoneme).F32(fadeIn).F32(hold).F32(fadeOut).F32(contribution);
    return Tagged(ePhonemeKey, symbols, body);
}

// An int array as its count and its ints; three words as themselves.
inline Bytes WriteStoredIntArray(const std::vector<int32_t>& values) {
    MetaStreamTest::ByteWriter body;
    body.I32(int32_t(values.size()));
    for (const int32_t value : values)
        body.I32(value);
    return Tagged(eIntArray, MetaStreamTest::StoredSymbols(), body);
}

inline Bytes WriteStoredWordTriple(uint32_t a, uint32_t b, uint32_t c) {
    MetaStreamTest::ByteWriter body;
    body.U32(a).U32(b).U32(c);
    return Tagged(eWordTriple, MetaStreamTest::StoredSymbols(), body);
}

// A language-resource proxy: its id alone.
inline Bytes WriteStoredLanguageProxy(int32_t id) {
    MetaStreamTest::ByteWriter body;
    body.I32(id);
    return Tagged(eLanguageProxy, MetaStreamTest::StoredSymbols(), body);
}

// A material swizzle: four components, each an enumeration in a block.
inline Bytes WriteStoredSwizzle(const int32_t (&components)[4]) {
    MetaStreamTest::ByteWriter body;
    for (const int32_t component : components)
        body.Block(MetaStreamTest::ByteWriter().I32(component).bytes);
    return Tagged(eSwizzle, MetaStreamTest::StoredSymbols(), body);
}

// A dialog bank's wave map: the map in a block (the count, then per wave
// its name, its length and its file name in a block of its own, the entry
// itself not in one).
struct StoredWave {
    const char* mpName;
    float mLength;
    const char* mpFile;
};

inline Bytes WriteStoredWaveMap(const std::vector<StoredWave>& waves) {
    MetaStreamTest::StoredSymbols symbols;
    MetaStreamTest::ByteWriter map;
    map.I32(int32_t(waves.size()));
    for (const StoredWave& wave : waves)
        symbols.Write(map, wave.mpName).F32(wave.mLength).Block(MetaStreamTest::ByteWriter().Str(wave.mpFile).bytes);
    MetaStreamTest::ByteWriter body;
    body.Block(map.bytes);
    return Tagged(eBankWaveMap, symbols, body);
}

inline std::vector<std::vector<StoredWave>> StoredWaveMaps() {
    return {{}, {{"7.wav", 0.75f, "lamp_7"}, {"keeper_bye.wav", 2.5f, ""}}};
}

inline std::vector<Bytes> SmallRecordSeeds() {
    const uint32_t words[5] = {1, 0x80000000u, 0, 0xFFFFFFFFu, 5};
    return {WriteStoredRect(1, 3, 2, 4), WriteStoredBitSet5(words), WriteStoredTransition(0.5f, 7),
            WriteStoredPhonemeKey("AA", 0.1f, 0.0f, 0.0f, 1.0f), WriteStoredIntArray({7, -2, 0x01020304}),
            WriteStoredWordTriple(1, 0x80000000u, 0xDEADBEEFu),
            WriteStoredLanguageProxy(7),
            WriteStoredLanguageProxy(-1),
            WriteStoredSwizzle({1, 2, 3, 6}),
            WriteStoredSwizzle({0, -1, 7, 0x7FFFFFFF})};
}

inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds = MetaStreamTest::WriteEach(StoredSlotDefaultsList(), WriteStoredSlotDefaults);
    for (const Bytes& seed : MetaStreamTest::WriteEach(StoredBankMaps(), WriteStoredBankMap))
        seeds.push_back(seed);
    for (const Bytes& seed : MetaStreamTest::WriteEach(StoredEventNames(), WriteStoredEventName))
        seeds.push_back(seed);
    for (const Bytes& seed : MetaStreamTest::WriteEach(StoredRenderObjectBases(), WriteStoredRenderObjectBase))
        seeds.push_back(seed);
    for (const Bytes& seed : MetaStreamTest::WriteEach(StoredCameras(), WriteStoredCamera))
        seeds.push_back(seed);
    for (const Bytes& seed : MetaStreamTest::WriteEach(StoredSkeletonInstances(), WriteStoredSkeletonInstance))
        seeds.push_back(seed);
    for (const Bytes& seed : SmallRecordSeeds())
        seeds.push_back(seed);
    for (const Bytes& seed : MetaStreamTest::WriteEach(StoredWaveMaps(), WriteStoredWaveMap))
        seeds.push_back(seed);
    // The math values last.
    MetaStreamTest::ByteWriter math;
    seeds.push_back(Tagged(eMathValues, MetaStreamTest::StoredSymbols(), math.Append(MathValueTest::HolderBytes())));
    return seeds;
}

} // namespace DescribedRecordsFuzz
