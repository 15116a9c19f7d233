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

// An ".imap" file written from the stored layout, without the engine: the
// name in a block, then the mappings in a block: their count, and each
// mapping's code, event, function name (a String, so in a block of its own)
// and controller override.
struct StoredMapping {
    int32_t mCode = 0;
    int32_t mEvent = 0;
    const char* mpFunction = "";
    int32_t mOverride = -1;
};

struct StoredMapper {
    const char* mpName = "";
    std::vector<StoredMapping> mMappings;
};

inline Bytes WriteStoredMapper(const StoredMapper& m) {
    using MetaStreamTest::ByteWriter;
    ByteWriter mappings;
    mappings.I32(int32_t(m.mMappings.size()));
    for (const StoredMapping& e : m.mMappings)
        mappings.I32(e.mCode).I32(e.mEvent).Block(ByteWriter().Str(e.mpFunction).bytes).I32(e.mOverride);
    ByteWriter body;
    body.Block(ByteWriter().Str(m.mpName).bytes).Block(mappings.bytes);
    return MetaStreamTest::MakeVersion5(body.bytes);
}

// Mappers as the stored layout has them: empty, a menu's clicks and keys,
// and names with "<AGENT>", brackets and text that is not ASCII.
inline std::vector<StoredMapper> StoredMappers() {
    return {{"empty", {}},
            {"menu",
             {{816, 0, "OnClick", -1},
              {768, 0, "OnConfirm", -1},
              {13, 1, "OnReturnUp", -1},
              {1026, 0, "OnTrigger", 2}}},
            {"h\xC3\xA9ros", {{800, 0, "Over_<AGENT>", -1}, {800, 1, "", 7}, {-5, 99, "caf\xC3\xA9(1)", -1}}}};
}

inline std::vector<Bytes> MakeSeeds() {
    return MetaStreamTest::WriteEach(StoredMappers(), WriteStoredMapper);
}

} // namespace InputMapperFuzz
