#pragma once

// Shared pieces of the binary meta stream tests: byte buffers as memory
// streams, little-endian builders for hand-made files, described test types
// and a console capture.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/List.h"
#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/DataStreamContainerCache.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include "../support/ConsoleCapture.h"
#include "../support/StoredSymbol.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace MetaStreamTest {
struct OneInt;
struct Counter;
struct HasCounter;
struct Bundle;
}

ENGINE_STRUCT_TYPE_NAME(MetaStreamTest::OneInt);
ENGINE_STRUCT_TYPE_NAME(MetaStreamTest::Counter);
ENGINE_STRUCT_TYPE_NAME(MetaStreamTest::HasCounter);
ENGINE_STRUCT_TYPE_NAME(MetaStreamTest::Bundle);

namespace MetaStreamTest {

using Bytes = std::vector<uint8_t>;

// A stream over the bytes, named as a file whose name is known by text, the
// way a file found in a game's folder is.
inline Ptr<DataStream> StreamOf(const Bytes& bytes, const char* name = "test.bin") {
    SymbolTexts::Remember(Symbol(name), name);
    Ptr<DataStream> stream = DataStreamMemory::Create(Symbol(name));
    if (!bytes.empty()) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(bytes.data());
        op.mSize = uint32_t(bytes.size());
        stream->Write(op);
    }
    return stream;
}

inline Bytes BytesOf(const Ptr<DataStream>& stream) {
    Bytes bytes(stream ? size_t(stream->GetSize()) : 0);
    if (!bytes.empty()) {
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = uint32_t(bytes.size());
        stream->Read(op);
        bytes.resize(op.mCompleted);
    }
    return bytes;
}

// Appends little-endian fields.
struct ByteWriter {
    Bytes bytes;

    ByteWriter& U8(uint8_t v) { bytes.push_back(v); return *this; }
    ByteWriter& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    ByteWriter& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    ByteWriter& I32(int32_t v) { return U32(uint32_t(v)); }
    ByteWriter& F32(float v) { return U32(std::bit_cast<uint32_t>(v)); }
    ByteWriter& U64(uint64_t v) {
        U32(uint32_t(v));
        return U32(uint32_t(v >> 32));
    }
    ByteWriter& Text(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    // A stored String: length, then the characters.
    ByteWriter& Str(const std::string& text) { return U32(uint32_t(text.size())).Text(text); }
    ByteWriter& Append(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // A size-prefixed block: the size counts itself.
    ByteWriter& Block(const Bytes& body) { return U32(uint32_t(body.size() + 4)).Append(body); }
};

// 32-bit floats, little-endian, one after another.
inline Bytes FloatBytes(std::initializer_list<float> values) {
    ByteWriter w;
    for (const float value : values)
        w.U32(std::bit_cast<uint32_t>(value));
    return w.bytes;
}

// A size-prefixed block on its own.
inline Bytes Blocked(const Bytes& body) {
    return ByteWriter().Block(body).bytes;
}

// Each stored description written by `write`, in order.
template <class Stored, class Write>
std::vector<Bytes> WriteEach(const std::vector<Stored>& stored, Write write) {
    std::vector<Bytes> files;
    for (const Stored& one : stored)
        files.push_back(write(one));
    return files;
}

// A current-format file from its parts: sections 1 to 3 plain, the given
// version table.
inline Bytes MakeVersion5(const Bytes& section1, const Bytes& section2 = {}, const Bytes& section3 = {},
                          const std::vector<MetaVersionInfo>& table = {}) {
    ByteWriter w;
    w.U32(MetaStream_Binary::kMagicVersion5)
        .U32(uint32_t(section1.size()))
        .U32(uint32_t(section2.size()))
        .U32(uint32_t(section3.size()))
        .U32(uint32_t(table.size()));
    for (const MetaVersionInfo& info : table)
        w.U64(info.mTypeSymbolCrc).U32(info.mVersionCrc);
    return w.Append(section1).Append(section2).Append(section3).bytes;
}

// The Symbols of a hand-made current-format file: each writes its 8 bytes
// where it stands and leaves its text's length, 0, in the debug section.
struct StoredSymbols {
    ByteWriter debug;

    ByteWriter& Write(ByteWriter& to, std::string_view text) {
        debug.U32(0);
        return to.U64(StoredSymbol(text));
    }
    Bytes File(const Bytes& section1) const { return MakeVersion5(section1, debug.bytes); }
};

// Section `index` (1 to 3) of a current-format file with plain sections;
// empty when the header does not fit the file.
inline Bytes StoredSection(const Bytes& file, int index) {
    if (file.size() < 20 || index < 1 || index > 3)
        return {};
    auto u32 = [&](size_t at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
    };
    size_t start = 20 + size_t(u32(16)) * 12;
    for (int i = 1; i < index; ++i)
        start += u32(4 * size_t(i));
    const size_t size = u32(4 * size_t(index));
    if (start + size > file.size())
        return {};
    return Bytes(file.begin() + std::ptrdiff_t(start), file.begin() + std::ptrdiff_t(start + size));
}

// The first section of a current-format file, where the object is.
inline Bytes FirstSection(const Bytes& file) {
    return StoredSection(file, 1);
}

// What compressed sections need: jobs, the loading heap and the chunk cache.
struct ContainerServices {
    bool ok = false;
    ContainerServices() {
        ok = JobScheduler::Initialize(2) && AsyncHeap::Initialize() && DataStreamContainerCache::Initialize();
    }
    ~ContainerServices() {
        DataStreamContainerCache::Shutdown();
        AsyncHeap::Shutdown();
        JobScheduler::Shutdown();
    }
};

template <class T>
MetaVersionInfo VersionInfoOf() {
    MetaClassDescription* const description = GetMetaClassDescription<T>();
    return {description->mHash.GetCRC(), GetMetaVersionCrc(description)};
}

// Writes one object into a new file; empty when writing failed.
template <class T>
Bytes WriteObject(T& object, bool compress = false) {
    MetaStream_Binary stream;
    MetaStreamParams params;
    params.mbCompress = compress;
    Ptr<DataStream> target = DataStreamMemory::Create(Symbol("test.bin"));
    if (!stream.Open(target, MetaStream::eMetaStream_Write, &params))
        return {};
    if (MetaSerializeFull(&stream, &object, GetMetaClassDescription<T>()) != eMetaOp_Succeed)
        return {};
    if (stream.Close() != target->GetSize())
        return {};
    return BytesOf(target);
}

// Reads one object from a file named `name`: the serializer's result, 0 when
// the file does not open.
template <class T>
int32_t ReadObject(const Bytes& bytes, T& object, const char* name = "test.bin") {
    MetaStream_Binary stream;
    if (!stream.Open(StreamOf(bytes, name), MetaStream::eMetaStream_Read))
        return 0;
    const int32_t result = MetaSerializeFull(&stream, &object, GetMetaClassDescription<T>());
    stream.Close();
    return result;
}

// Read, written, read again and written again: both writes the same.
template <class T>
bool WritesBackTheSame(T& read) {
    const Bytes written = WriteObject(read);
    T again;
    if (written.empty() || ReadObject(written, again) != eMetaOp_Succeed)
        return false;
    return WriteObject(again) == written;
}

template <class T>
bool Equivalent(T& a, T& b) {
    MetaEquivalenceRecord record = {false, &b};
    PerformMetaOperation(&a, GetMetaClassDescription<T>(), nullptr, eMetaOpEquivalence, MetaOpEquivalenceDefault,
                         &record);
    return record.mbEqual;
}

// Offset of a member, measured on a default object (the types here are not
// all standard-layout).
template <class Owner, class Member>
size_t OffsetOf(Member Owner::*member) {
    static const Owner probe;
    return size_t(reinterpret_cast<const char*>(&(probe.*member)) - reinterpret_cast<const char*>(&probe));
}

inline void AddMember(MetaClassDescription& description, MetaMemberDescription& member, const char* name,
                      size_t offset, MetaClassDescription* type, uint32_t flags = 0) {
    member = {};
    member.mpName = name;
    member.mOffset = uint32_t(offset);
    member.mFlags = flags;
    member.mpMemberDesc = type;
    description.AddMember(&member);
}

// One int32 member, written without a block.
struct OneInt {
    int32_t mValue = 0;
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaMemberDescription value;
        AddMember(d, value, "mValue", offsetof(OneInt, mValue), GetMetaClassDescription<int32_t>());
    }
};

// A described struct holding one uint32: members of this type are blocked.
struct Counter {
    uint32_t mCount = 0;
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaMemberDescription count;
        AddMember(d, count, "mCount", offsetof(Counter, mCount), GetMetaClassDescription<uint32_t>());
    }
};
// Sets of counters order them by count.
inline bool operator<(const Counter& a, const Counter& b) { return a.mCount < b.mCount; }

struct HasCounter {
    Counter mCounter;
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaMemberDescription counter;
        AddMember(d, counter, "mCounter", offsetof(HasCounter, mCounter), GetMetaClassDescription<Counter>());
    }
};

// Every kind of member the containers offer, blocked and not.
struct Bundle {
    int32_t mId = 0;
    String mName;
    Symbol mTag;
    bool mbFlag = false;
    float mScale = 0.0f;
    DCArray<int32_t> mInts;
    DCArray<String> mNames;
    List<String> mWords;
    DCArray<DCArray<int32_t>> mGrid;
    List<DCArray<String>> mGroups;
    DCArray<Symbol> mSymbols;
    DCArray<Counter> mCounters;
    uint64_t mLast = 0;

    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaMemberDescription m[13];
        int i = 0;
        AddMember(d, m[i++], "mId", OffsetOf(&Bundle::mId), GetMetaClassDescription<int32_t>());
        AddMember(d, m[i++], "mName", OffsetOf(&Bundle::mName), GetMetaClassDescription<String>());
        AddMember(d, m[i++], "mTag", OffsetOf(&Bundle::mTag), GetMetaClassDescription<Symbol>());
        AddMember(d, m[i++], "mbFlag", OffsetOf(&Bundle::mbFlag), GetMetaClassDescription<bool>());
        AddMember(d, m[i++], "mScale", OffsetOf(&Bundle::mScale), GetMetaClassDescription<float>());
        AddMember(d, m[i++], "mInts", OffsetOf(&Bundle::mInts), GetMetaClassDescription<DCArray<int32_t>>());
        AddMember(d, m[i++], "mNames", OffsetOf(&Bundle::mNames), GetMetaClassDescription<DCArray<String>>());
        AddMember(d, m[i++], "mWords", OffsetOf(&Bundle::mWords), GetMetaClassDescription<List<String>>());
        AddMember(d, m[i++], "mGrid", OffsetOf(&Bundle::mGrid), GetMetaClassDescription<DCArray<DCArray<int32_t>>>());
        AddMember(d, m[i++], "mGroups", OffsetOf(&Bundle::mGroups), GetMetaClassDescription<List<DCArray<String>>>());
        AddMember(d, m[i++], "mSymbols", OffsetOf(&Bundle::mSymbols), GetMetaClassDescription<DCArray<Symbol>>());
        AddMember(d, m[i++], "mCounters", OffsetOf(&Bundle::mCounters), GetMetaClassDescription<DCArray<Counter>>());
        AddMember(d, m[i++], "mLast", OffsetOf(&Bundle::mLast), GetMetaClassDescription<uint64_t>());
    }
};

// Fills every member of a Bundle; `scale` sets the lengths of the
// containers, `wordFormat` (one %d) the text of its strings and symbols.
inline void FillBundle(Bundle& b, int scale, const char* name, const char* wordFormat, uint32_t counterStep) {
    auto word = [wordFormat](int i) {
        char text[64];
        snprintf(text, sizeof(text), wordFormat, i);
        return String(text);
    };
    b.mId = -17;
    b.mName = name;
    b.mTag = Symbol("bundle tag");
    b.mbFlag = true;
    b.mScale = 0.25f;
    for (int i = 0; i < scale * 10; ++i)
        b.mInts.PushBack(i * 7 - 3);
    for (int i = 0; i < scale; ++i) {
        b.mNames.PushBack(word(i));
        b.mWords.push_back(word(-i));
        DCArray<int32_t> row;
        for (int j = 0; j < i % 5; ++j)
            row.PushBack(i + j);
        b.mGrid.PushBack(row);
        DCArray<String> group;
        for (int j = 0; j < i % 3; ++j)
            group.PushBack(word(j * 100));
        b.mGroups.push_back(group);
        b.mSymbols.PushBack(Symbol(word(i * 3)));
        Counter counter;
        counter.mCount = uint32_t(i) * counterStep;
        b.mCounters.PushBack(counter);
    }
    b.mLast = 0xFEDCBA9876543210ull;
}

} // namespace MetaStreamTest
