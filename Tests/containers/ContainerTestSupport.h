/*
 * Lets container tests serialise without a file and count side effects that would otherwise be
 * invisible. The typed serialize methods pass through one transfer step that reads or writes
 * according to the stream's mode, so they share a position and an error flag. StartWriting
 * discards the buffer while StartReading just rewinds it, so a test can write and then read the
 * same bytes back. Tracked joins the meta system through the builder specialisation at the end,
 * which installs its serialise and text operations.
 */
#pragma once

// Shared fixtures of the container tests: an in-memory binary meta stream, a
// modification callback that records its calls, and an element type that
// counts its live instances.

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "Platform/win32/Win32.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ContainerTest {

// Makes the next engine-heap allocation fail, whatever the test does.
struct HeapFailureScope {
    // Arms a single failure. The destructor disarms it, so a failure that was not used up cannot
    // hit later allocations.
    HeapFailureScope() { Win32::InjectHeapFailures(1); }
    ~HeapFailureScope() { Win32::InjectHeapFailures(0); }
};

// Little-endian bytes in a vector. A read past the end sets the error flag
// and leaves the value alone.
class MemoryMetaStream : public MetaStream {
public:
    void StartWriting() {
        mBytes.clear();
        mPos = 0;
        mMode = eMetaStream_Write;
        mbError = false;
    }
    // Keeps the bytes, so a test can replay what it wrote or fill Bytes() by hand first.
    void StartReading() {
        mPos = 0;
        mMode = eMetaStream_Read;
        mbError = false;
    }
    std::vector<uint8_t>& Bytes() { return mBytes; }

    int32_t GetStreamType() const override { return 0; }
    Symbol GetStreamName() const override { return Symbol(); }
    const MetaVersionInfo* FindVersionInfoByCrc(uint64_t) override { return nullptr; }
    void RecordVersionInfo(const MetaVersionInfo&) override {}

    uint32_t ReadData(void* buffer, uint32_t length) override {
        // A read is all or nothing: with 10 bytes and the position at 8, a request for 4 copies
        // nothing and leaves the position at 8.
        if (mPos + length > mBytes.size()) {
            mbError = true;
            return 0;
        }
        std::memcpy(buffer, mBytes.data() + mPos, length);
        mPos += length;
        return length;
    }
    // Appends at the end whatever the position was, then moves the position there, so SetPos does
    // not allow overwriting.
    bool WriteData(const void* buffer, uint32_t length) override {
        // Grown, then copied: GCC 12 warns falsely on a range insert here.
        const size_t at = mBytes.size();
        mBytes.resize(at + length);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (length > 0)
            std::memcpy(mBytes.data() + at, buffer, length);
        mPos = mBytes.size();
        return true;
    }
    uint64_t GetSize() override { return mBytes.size(); }
    uint64_t GetPos() override { return mPos; }
    // A position past the end is clamped to the size, so the bytes left can be computed by plain
    // subtraction.
    uint64_t SetPos(uint64_t position) override { return mPos = position <= mBytes.size() ? position : mBytes.size(); }

    void BeginBlock() override {}
    void EndBlock() override {}
    void SkipToEndOfBlock() override {}

    void serialize_float(float* value) override { Transfer(value, 4); }
    void serialize_double(double* value) override { Transfer(value, 8); }
    void serialize_int(int32_t* value) override { Transfer(value, 4); }
    void serialize_uint(uint32_t* value) override { Transfer(value, 4); }
    void serialize_int8(int8_t* value) override { Transfer(value, 1); }
    void serialize_uint8(uint8_t* value) override { Transfer(value, 1); }
    void serialize_int16(int16_t* value) override { Transfer(value, 2); }
    void serialize_uint16(uint16_t* value) override { Transfer(value, 2); }
    void serialize_int32(int32_t* value) override { Transfer(value, 4); }
    void serialize_uint32(uint32_t* value) override { Transfer(value, 4); }
    void serialize_int64(int64_t* value) override { Transfer(value, 8); }
    void serialize_uint64(uint64_t* value) override { Transfer(value, 8); }
    // Stored as a four-byte length and then the bare characters, so "abc" takes 7 bytes.
    void serialize_String(String* value) override {
        uint32_t length = uint32_t(value->size());
        Transfer(&length, 4);
        if (IsWriting()) {
            WriteData(value->data(), length);
        } else if (IsReading() && !mbError) {
            // Checked before assigning, so a damaged length sets the error flag instead of causing
            // a huge allocation. The value keeps its old text.
            if (length > mBytes.size() - mPos) {
                mbError = true;
                return;
            }
            value->assign(reinterpret_cast<const char*>(mBytes.data() + mPos), length);
            mPos += length;
        }
    }
    // Just the 64-bit CRC is stored; the symbol's text does not pass through the stream.
    void serialize_Symbol(Symbol* value) override {
        uint64_t crc = value->GetCRC();
        Transfer(&crc, 8);
        if (IsReading() && !mbError)
            value->SetCRC(crc);
    }
    // Goes through a whole byte, so any nonzero byte reads as true. After a failed read the value
    // is left as it was.
    void serialize_bool(bool* value) override {
        uint8_t byte = *value ? 1 : 0;
        Transfer(&byte, 1);
        if (IsReading() && !mbError)
            *value = byte != 0;
    }
    void serialize_bytes(void* buffer, uint32_t length) override { Transfer(buffer, length); }

private:
    // The test host is little-endian, like the stored format.
    void Transfer(void* value, uint32_t length) {
        if (IsWriting())
            WriteData(value, length);
        else if (IsReading())
            ReadData(value, length);
    }

    std::vector<uint8_t> mBytes;
    size_t mPos = 0;
};

// Counts its calls and remembers the container each call passed.
class RecordingCallback : public FunctionBase {
public:
    struct Log {
        int calls = 0;
        ContainerInterface* lastContainer = nullptr;
        MetaClassDescription* lastType = nullptr;
        bool deleted = false;
    };

    explicit RecordingCallback(Log* log) : mpLog(log) {}
    // Writes to the log, so the log must still exist when the callback is deleted.
    ~RecordingCallback() override { mpLog->deleted = true; }

    bool Equals(const FunctionBase* other) const override { return other == this; }
    void Call(void* value, MetaClassDescription* type) override {
        ++mpLog->calls;
        // The value is the address of a container pointer, hence the double pointer in the cast.
        mpLog->lastContainer = *static_cast<ContainerInterface**>(value);
        mpLog->lastType = type;
    }

private:
    Log* mpLog;
};

// An element that counts how many of it are alive.
struct Tracked {
    // Shared by all instances and not reset between tests, so compare it with a value taken
    // earlier or with a known zero.
    static inline int sLive = 0;
    int32_t value = -1;

    Tracked() { ++sLive; }
    Tracked(int32_t v) : value(v) { ++sLive; }
    // Declaring the copy constructor suppresses the implicit move constructor, so moving a Tracked
    // also runs this one and counts another instance.
    Tracked(const Tracked& other) : value(other.value) { ++sLive; }
    // Assignment changes a value but creates no instance, so the count must not move.
    Tracked& operator=(const Tracked& other) = default;
    ~Tracked() { --sLive; }
};

} // namespace ContainerTest

ENGINE_STRUCT_TYPE_NAME(ContainerTest::Tracked);

// Tracked values serialise as an int32 and fail for negative values; their
// text form accepts decimal digits only.
template <>
struct MetaClassBuilder<ContainerTest::Tracked> {
    // The value is transferred before its sign is tested. A negative value is therefore written or
    // stored even though the result is 0, which makes an element fail while the stream itself has
    // no error.
    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* stream) {
        auto* tracked = static_cast<ContainerTest::Tracked*>(object);
        static_cast<MetaStream*>(stream)->serialize_int32(&tracked->value);
        return tracked->value >= 0 ? 1 : 0;
    }
    // Assigns after the whole text has passed, so "12x" returns 0 and leaves the object alone.
    // "42" builds up as 4, then 4 * 10 + 2.
    static int32_t FromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* source) {
        const String& text = *static_cast<const String*>(source);
        if (text.empty())
            return 0;
        int32_t value = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                return 0;
            value = value * 10 + (c - '0');
        }
        static_cast<ContainerTest::Tracked*>(object)->value = value;
        return 1;
    }
    // Static because InstallOperation is given their addresses, which must stay valid after Build
    // returns.
    static inline MetaOperationDescription sSerialize{};
    static inline MetaOperationDescription sFromString{};
    static void Build(MetaClassDescription& description) {
        sSerialize = {eMetaOpSerialize, &Serialize, nullptr};
        sFromString = {eMetaOpFromString, &FromString, nullptr};
        description.InstallOperation(&sSerialize);
        description.InstallOperation(&sFromString);
    }
};
