/*
 * Gives reflection tests single-value types that can be serialised, compared and checksummed
 * against an in-memory byte buffer. The macro at the end specialises MetaClassBuilder for each
 * type, and its Build installs the three shared operation templates for the wrapped value.
 * Serialising then calls back through a MetaStream primitive, which MemoryStream turns into a raw
 * copy at its current position. A test writes, calls StartReading to rewind, then reads values in
 * the order they were written; recorded versions survive the rewind, while the event log restarts.
 */
#pragma once

// Small described types for the reflection tests: value types that stand in
// for the intrinsic ones (under names of their own, so they never meet the
// engine's intrinsic descriptions in the registry), and a recording memory
// meta stream.

#include "GameEngine/core/Crc.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace MetaTest {

// Member-wise serialisation of a plain value through the stream's primitive.
template <class T, void (MetaStream::*Primitive)(T*)>
int32_t SerializeValue(void* object, MetaClassDescription*, MetaMemberDescription*, void* stream) {
    (static_cast<MetaStream*>(stream)->*Primitive)(static_cast<T*>(object));
    // Success is returned whatever the primitive did; a short read shows in the stream's error
    // state instead.
    return eMetaOp_Succeed;
}

// The answer goes into the record's mbEqual, while the return value only says that the operation
// ran. mpOther must point to the same type as object.
template <class T>
int32_t EquivalenceValue(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    auto* equivalence = static_cast<MetaEquivalenceRecord*>(record);
    equivalence->mbEqual = *static_cast<const T*>(object) == *static_cast<const T*>(equivalence->mpOther);
    return eMetaOp_Succeed;
}

// Continues from the checksum already in the record, so successive calls chain and their order
// matters.
template <class T>
int32_t ChecksumValue(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    auto* checksum = static_cast<MetaComputeChecksumRecord*>(record);
    // Text is hashed by its characters, so equal strings agree wherever their storage lies.
    if constexpr (std::is_same_v<T, String>) {
        const String& text = *static_cast<const String*>(object);
        checksum->mCrc = Crc32(checksum->mCrc, text.data(), text.size());
    } else {
        checksum->mCrc = Crc32(checksum->mCrc, object, sizeof(T));
    }
    return eMetaOp_Succeed;
}

// Installs the value operations on a memberless type; the records live in
// the builder's statics.
template <class T, void (MetaStream::*Primitive)(T*)>
void InstallValueOperations(MetaClassDescription& description) {
    // Each pairing of T and Primitive has its own three records. InstallOperation is given their
    // addresses, which static storage keeps valid after this call returns.
    static MetaOperationDescription serialize, equivalence, checksum;
    serialize = {eMetaOpSerialize, &SerializeValue<T, Primitive>, nullptr};
    equivalence = {eMetaOpEquivalence, &EquivalenceValue<T>, nullptr};
    checksum = {eMetaOpComputeChecksum, &ChecksumValue<T>, nullptr};
    description.InstallOperation(&serialize);
    description.InstallOperation(&equivalence);
    description.InstallOperation(&checksum);
}

// The installed operations cast the object pointer straight to the inner value's type, so value
// has to stay the first member in each of these structs.
struct Int32 { int32_t value = 0; bool operator==(const Int32&) const = default; };
struct Float { float value = 0; bool operator==(const Float&) const = default; };
struct Bool { bool value = false; bool operator==(const Bool&) const = default; };
struct UInt64 { uint64_t value = 0; bool operator==(const UInt64&) const = default; };
struct Text { String value; bool operator==(const Text&) const = default; };

inline void FillMember(MetaMemberDescription& member, const char* name, uint32_t offset,
                       MetaClassDescription* type, uint32_t flags = 0) {
    // Resetting first clears whatever the parameters don't cover, so a reused record carries
    // nothing over.
    member = {};
    member.mpName = name;
    member.mOffset = offset;
    member.mFlags = flags;
    member.mpMemberDesc = type;
}

// A recording memory stream with the binary stream's block form: a block is a
// 4-byte size that counts itself, then the data.
class MemoryStream : public MetaStream {
public:
    explicit MemoryStream(Mode mode) { mMode = mode; }
    // The bytes and version records are kept, so reading can find what writing recorded.
    void StartReading() { mMode = eMetaStream_Read; mPos = 0; mBlockEnds.clear(); mEvents.clear(); }

    int32_t GetStreamType() const override { return 0; }
    Symbol GetStreamName() const override { return Symbol("test.stream"); }

    // The result points into mVersions, so a later RecordVersionInfo that appends may invalidate
    // it.
    const MetaVersionInfo* FindVersionInfoByCrc(uint64_t symbol) override {
        for (const MetaVersionInfo& info : mVersions)
            if (info.mTypeSymbolCrc == symbol)
                return &info;
        return nullptr;
    }
    // The first record for a type symbol wins; later ones with the same symbol are ignored.
    void RecordVersionInfo(const MetaVersionInfo& info) override {
        if (!FindVersionInfoByCrc(info.mTypeSymbolCrc))
            mVersions.push_back(info);
    }

    // Needs mPos to be at most the buffer size, or the subtraction wraps. A short read delivers
    // what is left and flags an error: with 10 bytes, position 8 and length 4, it copies 2, stops
    // at 10 and returns 2.
    uint32_t ReadData(void* buffer, uint32_t length) override {
        const uint32_t available = uint32_t(mBytes.size() - mPos);
        const uint32_t count = length < available ? length : available;
        memcpy(buffer, mBytes.data() + mPos, count);
        mPos += count;
        if (count < length)
            SetError();
        return count;
    }
    bool WriteData(const void* buffer, uint32_t length) override {
        // Grows only past the end, so writing after a seek back overwrites in place and keeps the
        // bytes that follow.
        if (mPos + length > mBytes.size())
            mBytes.resize(mPos + length);
        memcpy(mBytes.data() + mPos, buffer, length);
        mPos += length;
        return true;
    }
    uint64_t GetSize() override { return mBytes.size(); }
    uint64_t GetPos() override { return mPos; }
    uint64_t SetPos(uint64_t position) override {
        // Reading clamps to the end, which keeps ReadData's subtraction valid; in other modes the
        // gap is filled with zero bytes.
        if (IsReading() && position > mBytes.size())
            position = mBytes.size();
        if (position > mBytes.size())
            mBytes.resize(position);
        mPos = size_t(position);
        return mPos;
    }

    void BeginBlock() override {
        mEvents.push_back("[");
        if (IsWriting()) {
            // Writing stacks the position of the size field, to be patched in EndBlock; reading
            // stacks the block's absolute end.
            mBlockEnds.push_back(uint32_t(mPos));
            uint32_t placeholder = 0;
            WriteData(&placeholder, 4);
        } else {
            // Taken before ReadData moves mPos, because the size counts from its own first byte: a
            // block at 10 with 6 data bytes stores 10 and ends at 20.
            const uint32_t start = uint32_t(mPos);
            uint32_t size = 0;
            ReadData(&size, 4);
            mBlockEnds.push_back(start + size);
        }
    }
    void EndBlock() override {
        mEvents.push_back("]");
        if (mBlockEnds.empty())
            return;
        const uint32_t mark = mBlockEnds.back();
        mBlockEnds.pop_back();
        if (IsWriting()) {
            // Patched directly in the buffer so mPos stays after the data. A block begun at 10 and
            // finished at 20 stores 10.
            const uint32_t size = uint32_t(mPos) - mark;
            memcpy(mBytes.data() + mark, &size, 4);
        } else if (mPos != mark) {
            // Puts the reader at the block's end even if it consumed fewer or more bytes than the
            // block holds.
            SetPos(mark);
        }
    }
    void SkipToEndOfBlock() override {
        mEvents.push_back("skip");
        // The entry stays on the stack, so the matching EndBlock is still needed. The top is an
        // end position only while reading.
        if (!mBlockEnds.empty())
            SetPos(mBlockEnds.back());
    }

    void BeginObject(const char* name, int32_t) override { mEvents.push_back(std::string("<") + name); }
    void EndObject(const char* name) override { mEvents.push_back(std::string(">") + name); }

    // Copies the value's in-memory bytes, so the layout follows the machine's byte order.
    template <class T>
    void Value(T* value) {
        if (IsWriting())
            WriteData(value, sizeof(T));
        else if (IsReading())
            ReadData(value, sizeof(T));
    }
    void serialize_float(float* v) override { Value(v); }
    void serialize_double(double* v) override { Value(v); }
    void serialize_int(int32_t* v) override { Value(v); }
    void serialize_uint(uint32_t* v) override { Value(v); }
    void serialize_int8(int8_t* v) override { Value(v); }
    void serialize_uint8(uint8_t* v) override { Value(v); }
    void serialize_int16(int16_t* v) override { Value(v); }
    void serialize_uint16(uint16_t* v) override { Value(v); }
    void serialize_int32(int32_t* v) override { Value(v); }
    void serialize_uint32(uint32_t* v) override { Value(v); }
    void serialize_int64(int64_t* v) override { Value(v); }
    void serialize_uint64(uint64_t* v) override { Value(v); }
    // Stored as a 4-byte length and then the characters without a terminator, so "abc" takes 7
    // bytes.
    void serialize_String(String* v) override {
        uint32_t length = uint32_t(v->size());
        Value(&length);
        if (IsWriting()) {
            WriteData(v->data(), length);
        } else if (IsReading()) {
            // Checked before assign, which reads straight from the buffer; on failure the string
            // keeps its old value.
            if (length > mBytes.size() - mPos) {
                SetError();
                return;
            }
            v->assign(reinterpret_cast<const char*>(mBytes.data() + mPos), length);
            // ReadData was bypassed, so the position has to be advanced here.
            mPos += length;
        }
    }
    void serialize_Symbol(Symbol* v) override {
        // Only the 8-byte CRC travels, not the name. When writing, SetCRC just puts the same value
        // back.
        uint64_t crc = v->GetCRC();
        Value(&crc);
        v->SetCRC(crc);
    }
    void serialize_bool(bool* v) override {
        // A bool is stored as the character '1' or '0', and any byte other than '1' reads as
        // false. Starting from the current value leaves it unchanged if no byte can be read.
        uint8_t byte = *v ? '1' : '0';
        Value(&byte);
        *v = byte == '1';
    }
    void serialize_bytes(void* buffer, uint32_t length) override {
        if (IsWriting())
            WriteData(buffer, length);
        else if (IsReading())
            ReadData(buffer, length);
    }

    std::vector<uint8_t> mBytes;
    size_t mPos = 0;
    // Innermost block last; what an entry means depends on the mode, so blocks must be closed in
    // the mode they were opened in.
    std::vector<uint32_t> mBlockEnds;
    std::vector<MetaVersionInfo> mVersions;
    // Block and object calls in order, such as "[", "<name", ">name", "]" and "skip", for tests to
    // compare.
    std::vector<std::string> mEvents;
};

}

ENGINE_STRUCT_TYPE_NAME(MetaTest::Int32);
ENGINE_STRUCT_TYPE_NAME(MetaTest::Float);
ENGINE_STRUCT_TYPE_NAME(MetaTest::Bool);
ENGINE_STRUCT_TYPE_NAME(MetaTest::UInt64);
ENGINE_STRUCT_TYPE_NAME(MetaTest::Text);

// Type is the wrapper being described, while Value is the type inside it and must match the
// argument of Primitive. Each specialisation has to be declared before anything instantiates
// MetaClassBuilder for that type.
#define META_TEST_VALUE_BUILDER(Type, Value, Primitive, Flags)                                     \
    template <>                                                                                  \
    struct MetaClassBuilder<Type> {                                                              \
        static constexpr uint32_t kPresetFlags = Flags;                                          \
        static void Build(MetaClassDescription& d) { MetaTest::InstallValueOperations<Value, Primitive>(d); } \
    }

META_TEST_VALUE_BUILDER(MetaTest::Int32, int32_t, &MetaStream::serialize_int32, MetaFlag_NoBlock);
META_TEST_VALUE_BUILDER(MetaTest::Float, float, &MetaStream::serialize_float, MetaFlag_NoBlock);
META_TEST_VALUE_BUILDER(MetaTest::Bool, bool, &MetaStream::serialize_bool, MetaFlag_NoBlock);
META_TEST_VALUE_BUILDER(MetaTest::UInt64, uint64_t, &MetaStream::serialize_uint64, MetaFlag_NoBlock);
// Text alone leaves MetaFlag_NoBlock unset; it is also the one type here whose serialised length
// varies with its value.
META_TEST_VALUE_BUILDER(MetaTest::Text, String, &MetaStream::serialize_String, 0u);

#undef META_TEST_VALUE_BUILDER
