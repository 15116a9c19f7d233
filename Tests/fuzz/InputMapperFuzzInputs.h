#pragma once

// What the input-mapper fuzzer does with one input, shared with the test
// that replays its saved inputs: the bytes are read as an ".imap" file into
// a fresh mapper. Whatever the read gives, the mapper is inactive and on no
// list; a clean read is written back and read again, and the second file
// must equal the first.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/input/InputMapper.h"
#include "GameEngine/metastream/MetaStreamBinary.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace InputMapperFuzz {

using MetaStreamTest::Bytes;

inline void DescribeTypes() { GetMetaClassDescription<InputMapper>(); }

// Reads the bytes into `mapper`; true when the read was clean.
inline bool ReadMapper(const Bytes& bytes, InputMapper& mapper) {
    MetaStream_Binary stream;
    if (!stream.Open(MetaStreamTest::StreamOf(bytes), MetaStream::eMetaStream_Read))
        return false;
    const int32_t result = MetaSerializeFull(&stream, &mapper, GetMetaClassDescription<InputMapper>());
    const bool clean = result == eMetaOp_Succeed && !stream.HasError();
    stream.Close();
    return clean;
}

// False when a read breaks the rules above.
inline bool ReadMapperInput(const uint8_t* data, size_t size) {
    InputMapper first;
    const bool clean = ReadMapper(Bytes(data, data + size), first);
    if (first.IsActive() || first.GetNextListed() || first.GetMappingCount() < 0)
        return false;
    if (!clean)
        return true;
    const Bytes written = MetaStreamTest::WriteObject(first);
    InputMapper second;
    return !written.empty() && ReadMapper(written, second) && MetaStreamTest::WriteObject(second) == written;
}

// Mappers written by the engine: empty, a menu's clicks and keys, and names
// with "<AGENT>", brackets and text that is not ASCII.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    {
        InputMapper empty;
        empty.SetName("empty");
        seeds.push_back(MetaStreamTest::WriteObject(empty));
    }
    {
        InputMapper menu;
        menu.SetName("menu");
        menu.AddEvent(816, 0, "OnClick", -1);
        menu.AddEvent(768, 0, "OnConfirm", -1);
        menu.AddEvent(13, 1, "OnReturnUp", -1);
        menu.AddEvent(1026, 0, "OnTrigger", 2);
        seeds.push_back(MetaStreamTest::WriteObject(menu));
    }
    {
        InputMapper named;
        named.SetName("h\xC3\xA9ros");
        named.AddEvent(800, 0, "Over_<AGENT>", -1);
        named.AddEvent(800, 1, "", 7);
        named.AddEvent(-5, 99, "caf\xC3\xA9(1)", -1);
        seeds.push_back(MetaStreamTest::WriteObject(named));
    }
    return seeds;
}

} // namespace InputMapperFuzz
