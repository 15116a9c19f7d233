#pragma once

// Stored files written byte by byte from their layout, never by the
// engine's writer, for the seeds of the resource fuzzers: a current-format
// meta stream whose first section holds one object, each member in its own
// stored form. Members of a described type sit in a block (a size that
// counts its own four bytes, then the member) unless the type is written
// without one: int32, float, bool, the other scalars, Flags and Symbol.
// Strings, handles, containers and records are blocked; container elements
// are not.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace StoredFile {

using MetaStreamTest::Bytes;

struct Writer {
    Bytes bytes;

    Writer& U8(uint8_t v) { bytes.push_back(v); return *this; }
    Writer& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Writer& U64(uint64_t v) { return U32(uint32_t(v)).U32(uint32_t(v >> 32)); }
    Writer& Append(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // A string's own form: the length, then the characters.
    Writer& Str(const std::string& text) {
        U32(uint32_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    Writer& I32(int32_t v) { U32(uint32_t(v)); return *this; }
    Writer& Float(float v) {
        uint32_t word = 0;
        std::memcpy(&word, &v, 4);
        U32(word);
        return *this;
    }
    Writer& Bool(bool v) { U8(v ? '1' : '0'); return *this; }
    Writer& Sym(const char* name) { U64(name ? Symbol(name).GetCRC() : 0); return *this; }
    // What `body` writes, after a size that counts itself.
    Writer& Block(const std::function<void(Writer&)>& body) {
        const size_t start = bytes.size();
        U32(0);
        body(*this);
        const uint32_t size = uint32_t(bytes.size() - start);
        for (int i = 0; i < 4; ++i)
            bytes[start + size_t(i)] = uint8_t(size >> (8 * i));
        return *this;
    }
    // A String member: blocked.
    Writer& StringMember(const std::string& text) {
        return Block([&](Writer& w) { w.Str(text); });
    }
    // A handle member: blocked; the name's symbol, then, when named, the
    // symbol of its type's name.
    Writer& HandleMember(const char* name, const char* typeName) {
        return Block([&](Writer& w) {
            w.Sym(name);
            if (name)
                w.Sym(typeName);
        });
    }
    // A set or array of strings, blocked: the count, then each unblocked.
    Writer& StringsMember(const std::vector<std::string>& texts) {
        return Block([&](Writer& w) {
            w.I32(int32_t(texts.size()));
            for (const std::string& text : texts)
                w.Str(text);
        });
    }
};

// A current-format file holding the object in its first section, with an
// empty version table: the stored layouts are the running ones.
inline Bytes File(const Writer& object) {
    return MetaStreamTest::MakeVersion5(object.bytes);
}

// The file with its last `cut` bytes gone: a reader meets the end inside
// the object.
inline Bytes CutShort(Bytes file, size_t cut) {
    file.resize(file.size() > cut ? file.size() - cut : 0);
    return file;
}

// A read that succeeds gives an object that writes, reads back and writes
// the same bytes again.
template <class T>
bool ReadsBackAsWritten(T& object) {
    const Bytes written = MetaStreamTest::WriteObject(object);
    T again;
    if (written.empty() || MetaStreamTest::ReadObject(written, again) != eMetaOp_Succeed)
        return false;
    return MetaStreamTest::WriteObject(again) == written;
}

} // namespace StoredFile
