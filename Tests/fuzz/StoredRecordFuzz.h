#pragma once

// Pieces the fuzzers of stored records share: the read-back rule, and a
// file built field by field from a record's stored layout.

#include "../metastream/MetaStreamTestSupport.h"

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace StoredRecordFuzz {

using MetaStreamTest::Bytes;

// True when the file does not read, or reads into a record that writes and
// reads back to the same bytes.
template <class T>
bool ReadsBackTheSame(const Bytes& file) {
    T record;
    if (MetaStreamTest::ReadObject(file, record) != eMetaOp_Succeed)
        return true;
    const Bytes written = MetaStreamTest::WriteObject(record);
    T again;
    if (written.empty() || MetaStreamTest::ReadObject(written, again) != eMetaOp_Succeed)
        return false;
    return MetaStreamTest::WriteObject(again) == written;
}

// Field writers for hand-made records.
struct RecordWriter : MetaStreamTest::ByteWriter {
    RecordWriter& F32(float v) {
        U32(std::bit_cast<uint32_t>(v));
        return *this;
    }
    // A stored Symbol: its 64-bit CRC.
    RecordWriter& Sym(const char* name) {
        U64(Symbol(name).GetCRC());
        return *this;
    }
    // A block: its size, which counts its own four bytes, then the body.
    RecordWriter& Block(const Bytes& body) {
        U32(uint32_t(body.size() + 4));
        Append(body);
        return *this;
    }
};

// A file holding `body` as its object, with the version records of `types`.
inline Bytes StoredFile(const Bytes& body, std::initializer_list<MetaVersionInfo> types) {
    return MetaStreamTest::MakeVersion5(body, {}, {}, std::vector<MetaVersionInfo>(types));
}

} // namespace StoredRecordFuzz
