/*
 * Drives the meta operations of the built-in types and of a few small value types, and compares
 * the outcome with fixed expectations. The helpers at the top wrap a value in the record that one
 * operation expects, send it through Perform with the matching default, and hand back the result
 * code or the value left behind. RecordingStream keeps its bytes in memory and logs which
 * primitive was called, so values can be written, rewound and read back. The type descriptions sit
 * in a registry shared by the whole process; the last test empties it and registers again, so it
 * has to leave it filled for any test that runs after it.
 */
#include "GameEngine/meta/MetaIntrinsics.h"

#include "../support/ConsoleCapture.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/MetaValueTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// ---- Helpers -----------------------------------------------------------------

template <class T>
int32_t Perform(T& value, int32_t id, MetaOperation defaultFn, void* userData) {
    // The description comes from the static type T, so the operation looked up is the one T
    // installed; defaultFn runs when T has none. userData is the operation's own record, String or
    // stream, and may be null where a test wants that case.
    return PerformMetaOperation(&value, GetMetaClassDescription<T>(), nullptr, id, defaultFn, userData);
}

// Runs ToString with a default that fails, so a type without its own ToString trips the
// expectation instead of yielding a plausible text.
template <class T>
std::string ToText(T value) {
    // Filled beforehand so that an operation which reports success without writing shows up as
    // "unchanged" in the comparison.
    String out("unchanged");
    EXPECT_EQ(Perform(value, eMetaOpToString, MetaOperation_ReturnFailure, &out), eMetaOp_Succeed);
    return out.ToStdString();
}

// Pairs the result code with the value after the call, because a refused operation has to be
// checked twice: it must report failure and must leave the value as it was.
template <class T>
struct Parsed {
    int32_t result;
    T value;
};

// Callers choose an initial value that differs from the expected one, which tells a parsed value
// from an untouched one. The text arrives as a C string, so it ends at the first NUL; texts with
// embedded NULs have to call Perform themselves.
template <class T>
Parsed<T> FromText(const char* text, T initial) {
    String source(text);
    T value = initial;
    const int32_t result = Perform(value, eMetaOpFromString, MetaOperation_FromStringDefault, &source);
    return {result, value};
}

// The result code is dropped and the answer read from the record. The record starts at false, so
// an operation that never fills it in counts as "not equal". Both arguments are copies, and the
// record points at b only for the length of the call.
template <class T>
bool Equivalent(T a, T b) {
    MetaEquivalenceRecord record = {false, &b};
    Perform(a, eMetaOpEquivalence, MetaOpEquivalenceDefault, &record);
    return record.mbEqual;
}

// T is named by the caller and From is deduced, so the source's description follows from the
// argument's exact type: 5 passed as int32_t(5) arrives as an int32, not as some other integer.
// The record points at the by-value parameter, which outlives the call.
template <class T, class From>
Parsed<T> Convert(From source, T initial) {
    MetaConvertFromRecord record = {&source, GetMetaClassDescription<From>()};
    T value = initial;
    const int32_t result = Perform(value, eMetaOpConvertFrom, MetaOperation_ConvertFrom, &record);
    return {result, value};
}

// The record's CRC serves as both input and output: it begins at start and the operation folds the
// value into it. Getting start back therefore means that nothing was folded.
template <class T>
uint32_t Checksum(T value, uint32_t start) {
    MetaComputeChecksumRecord record = {start, false};
    EXPECT_EQ(Perform(value, eMetaOpComputeChecksum, MetaOperation_ComputeChecksum, &record), eMetaOp_Succeed);
    return record.mCrc;
}

// A memory stream that records which primitive each value went through.
class RecordingStream : public MetaStream {
public:
    // The mode lives in the base class; IsWriting() reads it to choose the direction of each
    // primitive below.
    explicit RecordingStream(Mode mode) { mMode = mode; }
    // Keeps mBytes, so what was written can be read back from the beginning, and clears the log so
    // that a second pass can be compared with the same list of calls.
    void Rewind(Mode mode) { mMode = mode; mPos = 0; mCalls.clear(); }

    int32_t GetStreamType() const override { return 0; }
    Symbol GetStreamName() const override { return Symbol("intrinsics.test"); }
    const MetaVersionInfo* FindVersionInfoByCrc(uint64_t) override { return nullptr; }
    void RecordVersionInfo(const MetaVersionInfo&) override {}

    uint32_t ReadData(void* buffer, uint32_t length) override {
        // Subtracting from the size relies on mPos never passing the end, or the unsigned
        // difference would wrap to a huge number. With 10 bytes stored and mPos at 8, a request
        // for 4 exceeds the 2 left: the error is set, 0 is returned, and buffer and position stay
        // as they were.
        if (length > mBytes.size() - mPos) {
            SetError();
            return 0;
        }
        std::memcpy(buffer, mBytes.data() + mPos, length);
        mPos += length;
        return length;
    }
    bool WriteData(const void* buffer, uint32_t length) override {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        // Bytes are appended at the end whatever mPos says, so position and end agree only if
        // writing begins with mBytes empty. A test that reuses a stream for writing clears mBytes
        // for this reason.
        mBytes.insert(mBytes.end(), bytes, bytes + length);
        mPos += length;
        return true;
    }
    uint64_t GetSize() override { return mBytes.size(); }
    uint64_t GetPos() override { return mPos; }
    // Clamping to the stored size keeps the rule that ReadData and serialize_String depend on:
    // mPos is at most mBytes.size().
    uint64_t SetPos(uint64_t position) override { return mPos = std::min<uint64_t>(position, mBytes.size()); }
    // Blocks add no bytes of their own, so mBytes holds just what the primitives wrote and can be
    // compared byte for byte.
    void BeginBlock() override {}
    void EndBlock() override {}
    void SkipToEndOfBlock() override {}

    // Shared body of the primitives: logs the name first, then moves sizeof(T) raw bytes in the
    // host's byte order. The name is logged even if the read then fails, so mCalls lists attempts
    // rather than successes.
    template <class T>
    void Value(const char* primitive, T* value) {
        mCalls.push_back(primitive);
        if (IsWriting())
            WriteData(value, sizeof(T));
        else
            ReadData(value, sizeof(T));
    }
    void serialize_float(float* v) override { Value("float", v); }
    void serialize_double(double* v) override { Value("double", v); }
    void serialize_int(int32_t* v) override { Value("int", v); }
    void serialize_uint(uint32_t* v) override { Value("uint", v); }
    void serialize_int8(int8_t* v) override { Value("int8", v); }
    void serialize_uint8(uint8_t* v) override { Value("uint8", v); }
    void serialize_int16(int16_t* v) override { Value("int16", v); }
    void serialize_uint16(uint16_t* v) override { Value("uint16", v); }
    void serialize_int32(int32_t* v) override { Value("int32", v); }
    void serialize_uint32(uint32_t* v) override { Value("uint32", v); }
    void serialize_int64(int64_t* v) override { Value("int64", v); }
    void serialize_uint64(uint64_t* v) override { Value("uint64", v); }
    void serialize_bool(bool* v) override { Value("bool", v); }
    // A Symbol travels as its 64-bit CRC through a local copy. When writing, SetCRC puts the same
    // number back; when reading, Value has replaced the copy with the stored one.
    void serialize_Symbol(Symbol* v) override {
        uint64_t crc = v->GetCRC();
        Value("Symbol", &crc);
        v->SetCRC(crc);
    }
    // Stored as a 4-byte length followed by the characters, without a terminator: "abc" takes 7
    // bytes. Embedded NULs survive because the length, not a terminator, ends the text.
    void serialize_String(String* v) override {
        uint32_t length = uint32_t(v->size());
        // Logs a single "String" entry for the whole value; the characters below bypass Value so
        // that they do not appear as a second call. When reading, length is replaced by the stored
        // one.
        Value("String", &length);
        if (IsWriting()) {
            // The characters follow the length directly, and an empty String adds nothing after
            // its 4 length bytes.
            WriteData(v->data(), length);
        } else if (length <= mBytes.size() - mPos) {
            // Reached only when the stored length fits in the bytes left, so assign cannot run
            // past the end of mBytes. The position is moved by hand because ReadData is not
            // involved.
            v->assign(reinterpret_cast<const char*>(mBytes.data() + mPos), length);
            mPos += length;
        } else {
            // A length larger than the remaining bytes leaves both the String and the position
            // after the length untouched.
            SetError();
        }
    }
    void serialize_bytes(void* buffer, uint32_t length) override {
        mCalls.push_back("bytes");
        if (IsWriting())
            WriteData(buffer, length);
        else
            ReadData(buffer, length);
    }

    std::vector<uint8_t> mBytes;
    size_t mPos = 0;
    std::vector<std::string> mCalls;
};

// ---- Descriptions ------------------------------------------------------------

TEST(IntrinsicTypes, DescriptionsCarryPlainNamesSizesAndPresetFlags) {
    // The flags column lists only the bits that differ between types; the two bits common to all
    // rows are added in the comparison.
    struct Case { MetaClassDescription* description; const char* name; uint32_t size; uint32_t flags; };
    const Case cases[] = {
        {GetMetaClassDescription<bool>(), "bool", 1, 0x6},
        {GetMetaClassDescription<int8_t>(), "int8", 1, 0x2},
        {GetMetaClassDescription<uint8_t>(), "uint8", 1, 0x2},
        {GetMetaClassDescription<int16_t>(), "int16", 2, 0x2},
        {GetMetaClassDescription<uint16_t>(), "uint16", 2, 0x2},
        {GetMetaClassDescription<int32_t>(), "int32", 4, 0x6},
        {GetMetaClassDescription<uint32_t>(), "uint32", 4, 0x2},
        {GetMetaClassDescription<int64_t>(), "int64", 8, 0x2},
        {GetMetaClassDescription<uint64_t>(), "uint64", 8, 0x2},
        {GetMetaClassDescription<float>(), "float", 4, 0x6},
        {GetMetaClassDescription<double>(), "double", 8, 0x2},
        {GetMetaClassDescription<String>(), "String", uint32_t(sizeof(String)), 0x4},
        {GetMetaClassDescription<Symbol>(), "Symbol", 8, 0x400002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An assertion rather than an expectation, since the lines after it dereference the
        // pointer.
        ASSERT_NE(c.description, nullptr);
        String name;
        c.description->GetTypeName(name);
        EXPECT_EQ(name, c.name);
        // The hash is that of the plain name, not of the run-time class name: String is hashed
        // from "String" although its mpTypeInfoName reads "class String".
        EXPECT_EQ(c.description->mHash, Symbol(c.name));
        EXPECT_EQ(c.description->mClassSize, c.size);
        // Beside the preset flags, every intrinsic type is marked a value.
        EXPECT_EQ(c.description->mFlags, c.flags | MetaFlag_Initialized | MetaFlag_ValueType);
        // Looking the name up must give the very same object, not an equal copy, because code
        // elsewhere in these tests compares descriptions by address.
        EXPECT_EQ(FindMetaClassDescription(Symbol(c.name)), c.description);
        EXPECT_NE(c.description->mpObjectOperations, nullptr);
    }
    // String and Symbol are named from their run-time class names.
    EXPECT_STREQ(GetMetaClassDescription<String>()->mpTypeInfoName, "class String");
    // The "class " prefix has to be stripped by GetTypeName, since the table above expects the
    // plain "Symbol" from it.
    EXPECT_STREQ(GetMetaClassDescription<Symbol>()->mpTypeInfoName, "class Symbol");
}

// A null from GetOperation means that the type left the slot empty and the caller's default will
// run. The three flags record which slots are filled, so a type that gains or loses its own
// operation fails here even if its results stay the same.
TEST(IntrinsicTypes, OperationsInstalledAsTheTypesDeclareThem) {
    // int64 compares and checksums through the generic defaults; bool and
    // double convert through the generic conversion.
    struct Case { MetaClassDescription* description; bool equivalence; bool checksum; bool convert; };
    const Case cases[] = {
        {GetMetaClassDescription<bool>(), true, true, false},
        {GetMetaClassDescription<int8_t>(), true, true, true},
        {GetMetaClassDescription<int32_t>(), true, true, true},
        {GetMetaClassDescription<int64_t>(), false, false, true},
        {GetMetaClassDescription<uint64_t>(), false, true, true},
        {GetMetaClassDescription<float>(), true, true, true},
        {GetMetaClassDescription<double>(), true, true, false},
        {GetMetaClassDescription<String>(), true, true, true},
        {GetMetaClassDescription<Symbol>(), true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description->mpTypeInfoName);
        // Serialize and the two text operations have no column in the table because each listed
        // type must install all three.
        EXPECT_NE(c.description->GetOperation(eMetaOpSerialize), nullptr);
        EXPECT_NE(c.description->GetOperation(eMetaOpToString), nullptr);
        EXPECT_NE(c.description->GetOperation(eMetaOpFromString), nullptr);
        EXPECT_EQ(c.description->GetOperation(eMetaOpEquivalence) != nullptr, c.equivalence);
        EXPECT_EQ(c.description->GetOperation(eMetaOpComputeChecksum) != nullptr, c.checksum);
        EXPECT_EQ(c.description->GetOperation(eMetaOpConvertFrom) != nullptr, c.convert);
    }
}

// Describing the CRC as a plain uint64 lets generic code that walks members reach it. The type's
// size is 8, so this one member at offset 0 covers the whole Symbol.
TEST(IntrinsicTypes, SymbolHasOneUInt64MemberAtItsStart) {
    const MetaClassDescription* description = GetMetaClassDescription<Symbol>();
    const MetaMemberDescription* member = description->mpFirstMember;
    ASSERT_NE(member, nullptr);
    EXPECT_STREQ(member->mpName, "mCrc64");
    EXPECT_EQ(member->mOffset, 0u);
    EXPECT_EQ(member->mpMemberDesc, GetMetaClassDescription<uint64_t>());
    // The member points back to the description that owns it, and a null mpNextMember ends the
    // list.
    EXPECT_EQ(member->mpHostClass, description);
    EXPECT_EQ(member->mpNextMember, nullptr);
}

// ---- Object operations ---------------------------------------------------------

TEST(IntrinsicTypes, ScalarObjectOperationsZeroAndCopyTheValue) {
    // String is absent: it owns storage, so comparing its raw bytes with zero or with a source
    // would prove nothing. It has a test of its own below.
    MetaClassDescription* const descriptions[] = {
        GetMetaClassDescription<bool>(),   GetMetaClassDescription<int8_t>(),   GetMetaClassDescription<uint8_t>(),
        GetMetaClassDescription<int16_t>(), GetMetaClassDescription<uint16_t>(), GetMetaClassDescription<int32_t>(),
        GetMetaClassDescription<uint32_t>(), GetMetaClassDescription<int64_t>(), GetMetaClassDescription<uint64_t>(),
        GetMetaClassDescription<float>(),  GetMetaClassDescription<double>(),  GetMetaClassDescription<Symbol>(),
    };
    const uint8_t zero[8] = {};
    // The bytes all differ, so a copy that is too short or misplaced shows up. A 2-byte type takes
    // 01 23, a 4-byte type 01 23 45 67. Read as a little-endian double the whole pattern is
    // 0x3FCDAB8967452301, a finite number.
    const uint8_t pattern[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0x3F};
    for (MetaClassDescription* description : descriptions) {
        SCOPED_TRACE(description->mpTypeInfoName);
        const uint32_t size = description->mClassSize;
        // The buffers here hold 8 bytes; a larger type would make memcmp read past them, so the
        // test stops first.
        ASSERT_LE(size, 8u);
        void* created = description->New();
        ASSERT_NE(created, nullptr);
        // New has to hand out storage aligned to 16 bytes even for a type of one byte.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(created) % 16, 0u);
        EXPECT_EQ(std::memcmp(created, zero, size), 0);
        // bool holds only 0 or 1.
        uint8_t source[8];
        std::memcpy(source, pattern, sizeof(source));
        if (description == GetMetaClassDescription<bool>())
            source[0] = 1;
        // Overwrites the object made by New without destroying it first, which is fine for scalars
        // because they own nothing. The String test must call Destroy before this step.
        description->CopyConstruct(created, source);
        EXPECT_EQ(std::memcmp(created, source, size), 0);
        description->Destroy(created);
        // The storage still holds the pattern at this point, so the zeros checked next can only
        // come from Construct. It returns the address it was given.
        EXPECT_EQ(description->Construct(created), created);
        EXPECT_EQ(std::memcmp(created, zero, size), 0);
        description->Delete(created);
    }
}

// Destroy and the construct calls work on existing storage, while New and Delete also obtain and
// release it. The order matters: the storage holds a live String after New, after CopyConstruct
// and after Construct, so each new construction is preceded by Destroy, or the old text's buffer
// would be lost.
TEST(IntrinsicTypes, StringObjectOperationsManageEngineStrings) {
    MetaClassDescription* description = GetMetaClassDescription<String>();
    auto* created = static_cast<String*>(description->New());
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->empty());
    const String source("a text long enough to leave the small-string buffer");
    description->Destroy(created);
    description->CopyConstruct(created, &source);
    EXPECT_EQ(*created, source);
    description->Destroy(created);
    // Construct must build a new empty String here, not bring back the destroyed text; Delete then
    // has a live object to destroy.
    description->Construct(created);
    EXPECT_TRUE(created->empty());
    description->Delete(created);
}

// ---- ToString --------------------------------------------------------------------

TEST(IntrinsicTypes, ToStringFormatsEveryType) {
    EXPECT_EQ(ToText(true), "True");
    EXPECT_EQ(ToText(false), "False");
    // int8 prints the byte as a character.
    EXPECT_EQ(ToText(int8_t(65)), "A");
    // The byte 0xFF becomes a one-character text, not "-1". This is why int8 is left out of the
    // round-trip test: its FromString reads decimal digits, not a character.
    EXPECT_EQ(ToText(int8_t(-1)), "\xFF");
    // The unsigned byte prints as a number, so the same 65 gives "65" here and "A" as an int8.
    EXPECT_EQ(ToText(uint8_t(65)), "65");
    EXPECT_EQ(ToText(uint8_t(255)), "255");
    EXPECT_EQ(ToText(int16_t(INT16_MIN)), "-32768");
    EXPECT_EQ(ToText(int16_t(INT16_MAX)), "32767");
    EXPECT_EQ(ToText(uint16_t(UINT16_MAX)), "65535");
    EXPECT_EQ(ToText(int32_t(INT32_MIN)), "-2147483648");
    EXPECT_EQ(ToText(int32_t(INT32_MAX)), "2147483647");
    EXPECT_EQ(ToText(uint32_t(UINT32_MAX)), "4294967295");
    EXPECT_EQ(ToText(int64_t(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(ToText(int64_t(INT64_MAX)), "9223372036854775807");
    EXPECT_EQ(ToText(uint64_t(UINT64_MAX)), "18446744073709551615");
    EXPECT_EQ(ToText(0.5f), "0.500000");
    // The sign of a negative zero is kept even though the digits are all zero.
    EXPECT_EQ(ToText(-0.0f), "-0.000000");
    // Six decimals are fixed, so 0.0000001 rounds away to zero. Text is therefore not a lossless
    // form for small fractions.
    EXPECT_EQ(ToText(1e-7f), "0.000000");
    // All 39 integer digits are printed without an exponent. The float parsing test reads this
    // same text back and expects FLT_MAX.
    EXPECT_EQ(ToText(FLT_MAX), "340282346638528859811704183484516925440.000000");
    EXPECT_EQ(ToText(std::numeric_limits<float>::infinity()), "inf");
    EXPECT_EQ(ToText(-std::numeric_limits<float>::infinity()), "-inf");
    EXPECT_EQ(ToText(std::numeric_limits<float>::quiet_NaN()), "nan");
    EXPECT_EQ(ToText(0.1), "0.100000");
    EXPECT_EQ(ToText(-std::numeric_limits<double>::infinity()), "-inf");
    // The largest double has 309 integer digits: it must not be cut.
    const std::string largest = ToText(DBL_MAX);
    // 309 integer digits plus the 7 characters of ".000000" make 316, so a formatting buffer has
    // to hold more than that.
    EXPECT_EQ(largest.size(), 309u + 7u);
    EXPECT_EQ(largest.substr(0, 6), "179769");
    EXPECT_EQ(largest.substr(largest.size() - 7), ".000000");
    EXPECT_EQ(ToText(String("copied as is")), "copied as is");
}

// Prints a value, parses the text again and expects the same value. The extremes matter most
// because a parser that negates after reading positive digits could go wrong at the minimum, whose
// magnitude has no positive counterpart in the signed type.
TEST(IntrinsicTypes, IntegerExtremesSurviveToStringAndBack) {
    auto roundTrip = [](auto value) {
        using T = decltype(value);
        const std::string text = ToText(value);
        // The starting value 1 is not among the values tried, so a parser that succeeds without
        // storing anything is noticed.
        const Parsed<T> parsed = FromText<T>(text.c_str(), T(1));
        EXPECT_EQ(parsed.result, eMetaOp_Succeed) << text;
        EXPECT_EQ(parsed.value, value) << text;
    };
    roundTrip(uint8_t(0)); roundTrip(uint8_t(UINT8_MAX));
    roundTrip(int16_t(INT16_MIN)); roundTrip(int16_t(INT16_MAX));
    roundTrip(uint16_t(UINT16_MAX));
    roundTrip(int32_t(INT32_MIN)); roundTrip(int32_t(INT32_MAX));
    roundTrip(uint32_t(UINT32_MAX));
    roundTrip(int64_t(INT64_MIN)); roundTrip(int64_t(INT64_MAX));
    roundTrip(uint64_t(0)); roundTrip(uint64_t(UINT64_MAX));
    // Both numbers are exact in binary and need at most two decimals, so printing six loses
    // nothing.
    roundTrip(0.25f); roundTrip(-1024.5);
}

// ---- FromString --------------------------------------------------------------------

TEST(IntrinsicTypes, BoolFromStringAcceptsOnlyTheListedTexts) {
    // Starting from false means that the true has to be written by the parser.
    for (const char* text : {"true", "1", "True", "TRUE", "t", "T"}) {
        const Parsed<bool> parsed = FromText(text, false);
        EXPECT_EQ(parsed.result, eMetaOp_Succeed) << text;
        EXPECT_TRUE(parsed.value) << text;
    }
    // Any other text still succeeds and stores false, which is why the value starts at true. The
    // match is on the whole text: "tRUE" has the wrong case, and "TRUE " and " true" carry a
    // space.
    for (const char* text : {"yes", "tRUE", "TRUE ", " true", "", "0", "false", "2"}) {
        const Parsed<bool> parsed = FromText(text, true);
        EXPECT_EQ(parsed.result, eMetaOp_Succeed) << text;
        EXPECT_FALSE(parsed.value) << text;
    }
}

// These types skip leading white space, take an optional sign and stop at the first character that
// is not a digit. The number is parsed as a 32-bit signed or unsigned value according to the
// target's signedness and then cut to the target's width. A text with no number gives 0, and the
// result is success in each row.
TEST(IntrinsicTypes, NarrowIntegersParseLeadingDecimalAndTruncate) {
    // One column per target type, since the same text can give six different values. They are held
    // as int64_t so that both -5 and 4294967291 fit.
    struct Case { const char* text; int64_t int8, uint8, int16, uint16, int32, uint32; };
    // 300 is 0x12C, whose low byte 0x2C is 44. 70000 is 0x11170, so 8 bits keep 0x70 and 16 bits
    // keep 0x1170, which is 4464. 2147483648 saturates to 0x7FFFFFFF for signed targets, giving -1
    // in int8, while the unsigned parse holds 0x80000000 and gives 0 in uint8. -2147483649 is
    // negated modulo 2^32 for unsigned targets, giving 2147483647, but a magnitude beyond 32 bits
    // saturates to 4294967295 without being negated.
    const Case cases[] = {
        {"300", 44, 44, 300, 300, 300, 300},
        {"  -5", -5, 251, -5, 65531, -5, 4294967291},
        {"\t\n+7", 7, 7, 7, 7, 7, 7},
        {"12abc", 12, 12, 12, 12, 12, 12},
        {"abc", 0, 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0},
        {"- 4", 0, 0, 0, 0, 0, 0},
        {"70000", 0x70, 0x70, 4464, 4464, 70000, 70000},
        {"-1", -1, 255, -1, 65535, -1, 4294967295},
        {"2147483647", -1, 255, -1, 65535, INT32_MAX, 2147483647},
        {"-2147483648", 0, 0, 0, 0, INT32_MIN, 2147483648},
        {"4294967295", -1, 255, -1, 65535, INT32_MAX, 4294967295},
        // Out of the 32-bit range: saturates like the C library.
        {"2147483648", -1, 0, -1, 0, INT32_MAX, 2147483648},
        {"-2147483649", 0, 255, 0, 65535, INT32_MIN, 2147483647},
        {"4294967296", -1, 255, -1, 65535, INT32_MAX, 4294967295},
        {"99999999999999999999999", -1, 255, -1, 65535, INT32_MAX, 4294967295},
        {"-99999999999999999999999", 0, 255, 0, 65535, INT32_MIN, 4294967295},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // 99 appears nowhere in the table, so a value left untouched cannot pass for a parsed one.
        const Parsed<int8_t> i8 = FromText<int8_t>(c.text, 99);
        const Parsed<uint8_t> u8 = FromText<uint8_t>(c.text, 99);
        const Parsed<int16_t> i16 = FromText<int16_t>(c.text, 99);
        const Parsed<uint16_t> u16 = FromText<uint16_t>(c.text, 99);
        const Parsed<int32_t> i32 = FromText<int32_t>(c.text, 99);
        const Parsed<uint32_t> u32 = FromText<uint32_t>(c.text, 99);
        for (int32_t result : {i8.result, u8.result, i16.result, u16.result, i32.result, u32.result})
            EXPECT_EQ(result, eMetaOp_Succeed);
        EXPECT_EQ(i8.value, int8_t(c.int8));
        EXPECT_EQ(u8.value, uint8_t(c.uint8));
        EXPECT_EQ(i16.value, int16_t(c.int16));
        EXPECT_EQ(u16.value, uint16_t(c.uint16));
        EXPECT_EQ(i32.value, int32_t(c.int32));
        EXPECT_EQ(u32.value, uint32_t(c.uint32));
    }
}

// A row for ExpectParsed. The result is written as a bare number in the tables: 1 equals
// eMetaOp_Succeed and 0 equals eMetaOp_Fail.
template <class T>
struct ParseCase {
    const char* text;
    int32_t result;
    T value;
};

// Taking the array by reference lets N be deduced, so rows can be added without keeping a count.
// Rows that expect failure must name the same initial value that is passed here.
template <class T, size_t N>
void ExpectParsed(const ParseCase<T> (&cases)[N], T initial) {
    for (const ParseCase<T>& c : cases) {
        const Parsed<T> parsed = FromText<T>(c.text, initial);
        EXPECT_EQ(parsed.result, c.result) << c.text;
        EXPECT_EQ(parsed.value, c.value) << c.text;
    }
}

// The 64-bit parsers are strict where the narrower ones are lenient: "12abc" gives 12 to an int32,
// but "12a" fails here and keeps the old value. White space and '+' are refused, and one leading
// '-' is taken by the signed type alone. No digits at all, as in "" or "-", still succeeds with 0.
TEST(IntrinsicTypes, SixtyFourBitIntegersAcceptOnlyDigits) {
    constexpr int64_t kOld = 77;
    // Overflow wraps instead of saturating: 9223372036854775808 is 2^63, whose bit pattern is
    // INT64_MIN.
    const ParseCase<int64_t> signedCases[] = {
        {"-42", 1, -42},
        {"", 1, 0},
        {"-", 1, 0},
        {"9223372036854775807", 1, INT64_MAX},
        {"-9223372036854775808", 1, INT64_MIN},
        {"9223372036854775808", 1, INT64_MIN},   // digits wrap at 64 bits
        {"12a", 0, kOld},
        {" 5", 0, kOld},
        {"+5", 0, kOld},
        {"--5", 0, kOld},
    };
    ExpectParsed(signedCases, kOld);
    // 18446744073709551616 is 2^64, so nothing but 0 is left in 64 bits. Leading zeros are plain
    // decimal digits, not an octal mark: "007" is 7.
    const ParseCase<uint64_t> unsignedCases[] = {
        {"18446744073709551615", 1, UINT64_MAX},
        {"", 1, 0},
        {"007", 1, 7},
        {"18446744073709551616", 1, 0},   // digits wrap at 64 bits
        {"-1", 0, kOld},
        {"+1", 0, kOld},
        {"1 ", 0, kOld},
        {"0x10", 0, kOld},
    };
    // The cast makes T the same for the table and the initial value; otherwise deduction would
    // find int64_t in one and uint64_t in the other.
    ExpectParsed(unsignedCases, uint64_t(kOld));
}

// Parsing takes the longest leading decimal number and succeeds even when there is none, giving 0.
// The last check uses a text just above 1 + 2^-24, the midpoint between 1 and the next float.
// Going through a double would lose the final digit, land on the midpoint and round to 1; reading
// straight into a float rounds up.
TEST(IntrinsicTypes, FloatingPointParsesTheLeadingDecimalNumber) {
    const float kInf = std::numeric_limits<float>::infinity();
    struct Case { const char* text; float value; };
    // An exponent without digits is dropped, so "1e" and "1e+" are 1. "0x10" stops after its
    // leading 0. 1e39 lies above FLT_MAX, about 3.4e38, and becomes infinity with the sign kept.
    const Case cases[] = {
        {"0.5", 0.5f},
        {"  -1.25e2xyz", -125.0f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"1e", 1.0f},
        {"1e+", 1.0f},
        {"+3E-1", 0.3f},
        {"abc", 0.0f},
        {"", 0.0f},
        {".", 0.0f},
        {"-", 0.0f},
        // Only decimal numbers: no names of infinities or NaNs, no hexadecimal.
        {"inf", 0.0f},
        {"nan", 0.0f},
        {"0x10", 0.0f},
        {"1e39", kInf},
        {"-1e39", -kInf},
        {"340282346638528859811704183484516925440.000000", FLT_MAX},
    };
    for (const Case& c : cases) {
        const Parsed<float> parsed = FromText(c.text, 9.0f);
        EXPECT_EQ(parsed.result, eMetaOp_Succeed) << c.text;
        EXPECT_EQ(parsed.value, c.value) << c.text;
    }
    // The signbit check is needed because -0.0f == 0.0f is true, so the table's comparison could
    // not tell them apart.
    const Parsed<float> negativeZero = FromText("-0.0", 1.0f);
    EXPECT_TRUE(negativeZero.value == 0.0f && std::signbit(negativeZero.value));

    EXPECT_EQ(FromText("0.1", 9.0).value, 0.1);
    EXPECT_EQ(FromText("1e308", 9.0).value, 1e308);
    // The largest double is about 1.8e308, so 1e308 is still finite and 1e309 overflows to
    // infinity instead of failing.
    EXPECT_EQ(FromText("1e309", 9.0).value, std::numeric_limits<double>::infinity());
    // DBL_MIN is the smallest normal double; the text has to round to it exactly and not slip into
    // the denormal range.
    EXPECT_EQ(FromText("2.2250738585072014e-308", 9.0).value, DBL_MIN);
    EXPECT_EQ(FromText("x1", 9.0).value, 0.0);
    // A float reads the text directly, not through a double.
    EXPECT_EQ(FromText("1.00000005960464477539062500001", 9.0f).value, std::nextafter(1.0f, 2.0f));
}

// Strings are copied without trimming, unlike the numbers, whose parsers skip or refuse spaces.
TEST(IntrinsicTypes, StringFromStringCopiesTheText) {
    const Parsed<String> parsed = FromText<String>("  any text, kept as is ", String("old"));
    EXPECT_EQ(parsed.result, eMetaOp_Succeed);
    EXPECT_EQ(parsed.value, "  any text, kept as is ");
    // Embedded NULs are part of the String.
    String source("a\0b", 3);
    String value;
    // Called without FromText, which builds its source from a C string and would stop at the NUL.
    EXPECT_EQ(Perform(value, eMetaOpFromString, MetaOperation_FromStringDefault, &source), eMetaOp_Succeed);
    EXPECT_EQ(value.size(), 3u);
    // Calls the library's ToString helper, which takes the object first and the output String
    // second; the NUL has to survive this direction as well.
    EXPECT_EQ(MetaToString(&source, &value), eMetaOp_Succeed);
    EXPECT_EQ(value, source);
}

// int32 installs all six operations, and no default is passed, so the failures come from its own
// functions meeting a null record. They must check for null before touching the value.
TEST(IntrinsicTypes, OperationsWithoutTheirRecordFail) {
    int32_t value = 5;
    for (int32_t id : {int32_t(eMetaOpToString), int32_t(eMetaOpFromString), int32_t(eMetaOpEquivalence),
                       int32_t(eMetaOpComputeChecksum), int32_t(eMetaOpConvertFrom), int32_t(eMetaOpSerialize)})
        EXPECT_EQ(Perform(value, id, nullptr, nullptr), eMetaOp_Fail) << id;
    // Checked after the loop, so it covers all six calls at once.
    EXPECT_EQ(value, 5);
}

// ---- Equivalence ----------------------------------------------------------------

TEST(IntrinsicTypes, EquivalenceComparesStoredBytes) {
    // Equality is by bits, not by ==. 0.0f is 0x00000000 and -0.0f is 0x80000000, so they differ,
    // while a NaN equals itself because its bits are the same.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(Equivalent(0.0f, 0.0f));
    EXPECT_FALSE(Equivalent(0.0f, -0.0f));
    EXPECT_TRUE(Equivalent(nan, nan));
    EXPECT_FALSE(Equivalent(nan, -nan));
    EXPECT_FALSE(Equivalent(0.0, -0.0));
    EXPECT_TRUE(Equivalent(1.5, 1.5));
    EXPECT_TRUE(Equivalent(true, true));
    EXPECT_FALSE(Equivalent(true, false));
    EXPECT_TRUE(Equivalent(int8_t(-3), int8_t(-3)));
    EXPECT_FALSE(Equivalent(uint8_t(1), uint8_t(2)));
    // The low bytes of 0x100 and 0x200 are both zero, so a comparison of only the first byte would
    // call them equal.
    EXPECT_FALSE(Equivalent(int16_t(0x100), int16_t(0x200)));
    EXPECT_TRUE(Equivalent(uint16_t(0xFFFF), uint16_t(0xFFFF)));
    // 1 and 1 << 24 set the lowest bit of the first and of the last byte, which needs all four
    // bytes to be compared as they stand.
    EXPECT_FALSE(Equivalent(int32_t(1), int32_t(1 << 24)));
    EXPECT_TRUE(Equivalent(uint32_t(7), uint32_t(7)));
    // 64-bit integers go through the generic byte comparison.
    EXPECT_TRUE(Equivalent(int64_t(INT64_MIN), int64_t(INT64_MIN)));
    EXPECT_FALSE(Equivalent(uint64_t(1), uint64_t(1) << 63));
    EXPECT_TRUE(Equivalent(String("abc"), String("abc")));
    EXPECT_FALSE(Equivalent(String("abc"), String("ab")));
    // The difference lies behind the NUL, so the full length has to be compared and not the C
    // string.
    EXPECT_FALSE(Equivalent(String("ab\0c", 4), String("ab\0d", 4)));
    EXPECT_TRUE(Equivalent(String(), String("")));
}

// ---- ComputeChecksum ------------------------------------------------------------

TEST(IntrinsicTypes, ChecksumFoldsTheValueBytes) {
    // Starting from a value other than 0 shows that the operation continues the CRC in the record
    // instead of starting afresh.
    constexpr uint32_t kStart = 0x1234;
    // Gives the reference result: the engine's Crc32 over the raw bytes with the same starting
    // value.
    auto crcOf = [](const void* bytes, size_t count) { return Crc32(kStart, bytes, count); };
    const bool flag = true;
    const int8_t i8 = -2;
    const uint16_t u16 = 0xBEEF;
    const int32_t i32 = -123456;
    const uint32_t u32 = 0xDEADBEEF;
    const uint64_t u64 = 0x0102030405060708ull;
    const float f = 3.25f;
    const double d = -7.5;
    EXPECT_EQ(Checksum(flag, kStart), crcOf(&flag, 1));
    EXPECT_EQ(Checksum(i8, kStart), crcOf(&i8, 1));
    EXPECT_EQ(Checksum(u16, kStart), crcOf(&u16, 2));
    EXPECT_EQ(Checksum(i32, kStart), crcOf(&i32, 4));
    EXPECT_EQ(Checksum(u32, kStart), crcOf(&u32, 4));
    EXPECT_EQ(Checksum(u64, kStart), crcOf(&u64, 8));
    EXPECT_EQ(Checksum(f, kStart), crcOf(&f, 4));
    EXPECT_EQ(Checksum(d, kStart), crcOf(&d, 8));
    // Only the 5 characters are folded, neither the length nor the terminating NUL.
    EXPECT_EQ(Checksum(String("chars"), kStart), crcOf("chars", 5));
    // With no characters to fold, the CRC comes back as it went in.
    EXPECT_EQ(Checksum(String(), kStart), kStart);
    // int64 has no checksum of its own, and the generic default folds nothing.
    EXPECT_EQ(Checksum(int64_t(-1), kStart), kStart);
}

// ---- ConvertFrom ----------------------------------------------------------------

// Stand-ins for value types described elsewhere, found by their names.
struct FlagsValue { uint32_t mFlags; };
// The field order fixes the offsets 0, 4, 8 and 12 that ColorHDRDescription states by hand;
// changing one means changing the other.
struct ColorHDRValue { float r, g, b, intensity; };

// Sets a description up on the first call and returns it unchanged later. A null mpTypeInfoName
// marks one that has not been set up, so the caller must pass zero-initialised storage. Without
// the test, later calls would add the same members again.
MetaClassDescription& LocalDescription(MetaClassDescription& description, const char* name, uint32_t size,
                                       std::initializer_list<MetaMemberDescription*> members) {
    if (!description.mpTypeInfoName) {
        description.Initialize(name);
        description.mClassSize = size;
        for (MetaMemberDescription* member : members)
            description.AddMember(member);
    }
    return description;
}

MetaClassDescription& FlagsDescription() {
    // Static storage, because the description and its member are linked by pointers and must
    // outlive each call. The empty braces give the null name that LocalDescription tests for.
    static MetaClassDescription description{};
    // The word is described as a signed int32 at offset 0, matching the engine's own Flags
    // description, although FlagsValue holds it as unsigned.
    static MetaMemberDescription word = {"mFlags", 0, 0, nullptr, nullptr, nullptr, GetMetaClassDescription<int32_t>()};
    return LocalDescription(description, "Flags", 4, {&word});
}

MetaClassDescription& ColorHDRDescription() {
    static MetaClassDescription description{};
    // The second number in each entry is the byte offset of that float, in steps of 4, which adds
    // up to the size of 16 given below.
    static MetaMemberDescription members[4] = {
        {"r", 0, 0, nullptr, nullptr, nullptr, GetMetaClassDescription<float>()},
        {"g", 4, 0, nullptr, nullptr, nullptr, GetMetaClassDescription<float>()},
        {"b", 8, 0, nullptr, nullptr, nullptr, GetMetaClassDescription<float>()},
        {"intensity", 12, 0, nullptr, nullptr, nullptr, GetMetaClassDescription<float>()},
    };
    return LocalDescription(description, "ColorHDR", 16, {&members[0], &members[1], &members[2], &members[3]});
}

// Like Convert, but with the source's description given at run time, which suits the local structs
// that have no description of their own type. The source must match sourceType, since the pointer
// carries no type.
template <class T>
Parsed<T> ConvertWith(const void* source, MetaClassDescription* sourceType, T initial) {
    MetaConvertFromRecord record = {source, sourceType};
    T value = initial;
    const int32_t result = Perform(value, eMetaOpConvertFrom, MetaOperation_ConvertFrom, &record);
    return {result, value};
}

TEST(IntrinsicTypes, ThirtyTwoBitIntegersConvertFromBoolAndFlagsOnly) {
    // The starting 7 is neither 0 nor 1, so both results must have been written.
    EXPECT_EQ((Convert<int32_t>(true, 7).value), 1);
    EXPECT_EQ((Convert<int32_t>(false, 7).value), 0);
    EXPECT_EQ((Convert<uint32_t>(true, 7u).value), 1u);
    // The top bit is set so that a conversion that clamps or goes through a narrower or signed
    // range would change the number; all 32 bits have to come through.
    const FlagsValue flags = {0x80000005u};
    const Parsed<int32_t> fromFlags = ConvertWith<int32_t>(&flags, &FlagsDescription(), 0);
    EXPECT_EQ(fromFlags.result, eMetaOp_Succeed);
    EXPECT_EQ(uint32_t(fromFlags.value), 0x80000005u);
    EXPECT_EQ(ConvertWith<uint32_t>(&flags, &FlagsDescription(), 0u).value, 0x80000005u);
    // Any other source leaves the value alone, even the same type.
    const Parsed<int32_t> fromInt32 = Convert<int32_t>(int32_t(5), 7);
    EXPECT_EQ(fromInt32.result, eMetaOp_Fail);
    EXPECT_EQ(fromInt32.value, 7);
    // The low 32 bits of 0x100000002 are 2, so a silent truncation would show as 2 instead of the
    // untouched 7.
    const Parsed<uint32_t> fromUInt64 = Convert<uint32_t>(uint64_t(0x100000002ull), 7u);
    EXPECT_EQ(fromUInt64.result, eMetaOp_Fail);
    EXPECT_EQ(fromUInt64.value, 7u);
}

// These types install a conversion of their own that declines, which keeps the generic conversion
// from running for them. String refuses even another String.
TEST(IntrinsicTypes, OtherIntegersAndStringRefuseConversion) {
    auto refuses = [](auto initial) {
        using T = decltype(initial);
        // None of the sources 5, true, "5" or 2.0f would turn into 9 or "nine", so any conversion
        // that did take place would change the value.
        for (const Parsed<T>& parsed : {Convert<T>(int32_t(5), initial), Convert<T>(true, initial),
                                        Convert<T>(String("5"), initial), Convert<T>(2.0f, initial)}) {
            EXPECT_EQ(parsed.result, eMetaOp_Fail);
            EXPECT_EQ(parsed.value, initial);
        }
    };
    refuses(int8_t(9)); refuses(uint8_t(9)); refuses(int16_t(9)); refuses(uint16_t(9));
    refuses(int64_t(9)); refuses(uint64_t(9)); refuses(String("nine"));
}

TEST(IntrinsicTypes, FloatConvertsOnlyFromColorHDRIntensity) {
    // Four different channel values show which one was read: 4.5 is the float at offset 12.
    const ColorHDRValue color = {0.1f, 0.2f, 0.3f, 4.5f};
    const Parsed<float> fromColor = ConvertWith<float>(&color, &ColorHDRDescription(), 0.0f);
    EXPECT_EQ(fromColor.result, eMetaOp_Succeed);
    EXPECT_EQ(fromColor.value, 4.5f);
    const Parsed<float> fromInt = Convert<float>(int32_t(3), 1.0f);
    EXPECT_EQ(fromInt.result, eMetaOp_Fail);
    EXPECT_EQ(fromInt.value, 1.0f);
    // A Flags source is not a ColorHDR even though both are memberful values.
    const FlagsValue flags = {1};
    // The source is recognised by its type and not by having members or a first word that could be
    // read as a float.
    EXPECT_EQ(ConvertWith<float>(&flags, &FlagsDescription(), 1.0f).result, eMetaOp_Fail);
}

TEST(IntrinsicTypes, BoolAndDoubleUseTheGenericConversion) {
    const Parsed<bool> nonZero = Convert<bool>(int32_t(-5), false);
    EXPECT_EQ(nonZero.result, eMetaOp_Succeed);
    EXPECT_TRUE(nonZero.value);
    EXPECT_FALSE((Convert<bool>(int32_t(0), true).value));
    const Parsed<double> fromInt = Convert<double>(int32_t(3), 1.0);
    EXPECT_EQ(fromInt.result, eMetaOp_Fail);
    EXPECT_EQ(fromInt.value, 1.0);
}

// ---- Serialize --------------------------------------------------------------------

TEST(IntrinsicTypes, SerializeGoesThroughEachTypesPrimitive) {
    // Values near the limits of each type, such as 60000, which does not fit an int16, so that
    // going through a primitive of the wrong sign or width is likely to show. -0.0f has a sign bit
    // that plain comparison overlooks.
    struct Values {
        bool b = true;
        int8_t i8 = -8;
        uint8_t u8 = 200;
        int16_t i16 = -16000;
        uint16_t u16 = 60000;
        int32_t i32 = INT32_MIN;
        uint32_t u32 = UINT32_MAX;
        int64_t i64 = INT64_MIN + 1;
        uint64_t u64 = UINT64_MAX - 1;
        float f = -0.0f;
        double d = 1e300;
        String s{"serialised text"};
        Symbol sym{"Scene"};
    };
    // Runs the same calls for writing and reading, because the bytes carry no field names and are
    // matched by order alone. A braced list is evaluated from left to right, so the values reach
    // the stream in the order written.
    auto run = [](Values& v, RecordingStream& stream) {
        const int32_t results[] = {
            Perform(v.b, eMetaOpSerialize, MetaOperation_Serialize, &stream),
            Perform(v.i8, eMetaOpSerialize, MetaOperation_Serialize, &stream),
            Perform(v.u8, eMetaOpSerialize, MetaOperation_Serialize, &stream),
            Perform(v.i16, eMetaOpSerialize, MetaOperation_Serialize, &stream),
            Perform(v.u16, eMetaOpSerialize, MetaOperation_Serialize, &stream),
            Perform(v.i32, eMetaOpSerialize, MetaOperation_Serialize, &stream),
            Perform(v.u32, eMetaOpSerialize, MetaOperation_Serialize, &stream),
            Perform(v.i64, eMetaOpSerialize, MetaOperation_Serialize, &stream),
            Perform(v.u64, eMetaOpSerialize, MetaOperation_Serialize, &stream),
            Perform(v.f, eMetaOpSerialize, MetaOperation_Serialize, &stream),
            Perform(v.d, eMetaOpSerialize, MetaOperation_Serialize, &stream),
            Perform(v.s, eMetaOpSerialize, MetaOperation_Serialize, &stream),
            Perform(v.sym, eMetaOpSerialize, MetaOperation_Serialize, &stream),
        };
        for (int32_t result : results)
            EXPECT_EQ(result, eMetaOp_Succeed);
    };
    // The order of run's list. A type that fell back on another primitive, such as uint32 for
    // int32, would produce the same bytes but a different name here.
    const std::vector<std::string> expectedCalls = {"bool", "int8", "uint8", "int16", "uint16", "int32", "uint32",
                                                    "int64", "uint64", "float", "double", "String", "Symbol"};
    Values written;
    RecordingStream stream(MetaStream::eMetaStream_Write);
    run(written, stream);
    EXPECT_EQ(stream.mCalls, expectedCalls);

    Values read;
    // Each field starts out different from the written one, so a primitive that reads nothing back
    // cannot pass.
    read = {false, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f, 0.0, String(), Symbol()};
    stream.Rewind(MetaStream::eMetaStream_Read);
    run(read, stream);
    EXPECT_EQ(stream.mCalls, expectedCalls);
    EXPECT_FALSE(stream.HasError());
    EXPECT_EQ(read.b, written.b);
    EXPECT_EQ(read.i8, written.i8);
    EXPECT_EQ(read.u8, written.u8);
    EXPECT_EQ(read.i16, written.i16);
    EXPECT_EQ(read.u16, written.u16);
    EXPECT_EQ(read.i32, written.i32);
    EXPECT_EQ(read.u32, written.u32);
    EXPECT_EQ(read.i64, written.i64);
    EXPECT_EQ(read.u64, written.u64);
    // Compared as bits because -0.0f == 0.0f would hide a lost sign.
    EXPECT_EQ(std::bit_cast<uint32_t>(read.f), std::bit_cast<uint32_t>(written.f));
    EXPECT_EQ(read.d, written.d);
    EXPECT_EQ(read.s, written.s);
    EXPECT_EQ(read.sym, written.sym);
    // Reading must use up exactly what was written. The numbers take 43 bytes, the String 4 + 15
    // and the Symbol 8, which makes 70.
    EXPECT_EQ(stream.mPos, stream.mBytes.size());
}

// The default is supplied here, so a missing stream has to be refused even when there is a
// function to fall back on.
TEST(IntrinsicTypes, SerializeWithoutAStreamFails) {
    float value = 1.0f;
    EXPECT_EQ(Perform(value, eMetaOpSerialize, MetaOperation_Serialize, nullptr), eMetaOp_Fail);
}

// ---- Symbol ------------------------------------------------------------------------

TEST(IntrinsicTypes, SymbolToStringGivesTheEmptyText) {
    Symbol symbol("prefs.prop");
    // Filled beforehand to show that the operation clears the output. It reports success with an
    // empty text, so callers cannot get a Symbol's name back this way.
    String out("not empty");
    EXPECT_EQ(Perform(symbol, eMetaOpToString, MetaOperation_ReturnFailure, &out), eMetaOp_Succeed);
    EXPECT_TRUE(out.empty());
}

TEST(IntrinsicTypes, SymbolFromStringHashesTheText) {
    // The hash ignores case: "SCENE" and "scene" give the same Symbol.
    const Parsed<Symbol> parsed = FromText("SCENE", Symbol("old"));
    EXPECT_EQ(parsed.result, eMetaOp_Succeed);
    EXPECT_EQ(parsed.value, Symbol("scene"));
    EXPECT_EQ(FromText("", Symbol("old")).value, Symbol());
    // Without a String the Symbol becomes empty.
    Symbol symbol("old");
    // Differs from the numeric types, which fail on a null record: here null succeeds and counts
    // as no text, so the old value is lost.
    EXPECT_EQ(Perform(symbol, eMetaOpFromString, MetaOperation_FromStringDefault, nullptr), eMetaOp_Succeed);
    EXPECT_TRUE(symbol.IsEmpty());
}

TEST(IntrinsicTypes, SymbolConvertsFromStringOnly) {
    // "123456789" is the customary check input for CRCs, and the expected number is the published
    // check value of CRC-64/ECMA-182. Having no letters, it does not depend on case folding.
    const Parsed<Symbol> fromString = Convert<Symbol>(String("123456789"), Symbol());
    EXPECT_EQ(fromString.result, eMetaOp_Succeed);
    EXPECT_EQ(fromString.value.GetCRC(), 0x6C40DF5F0B497347ull);
    // An embedded NUL ends the hashed text.
    EXPECT_EQ((Convert<Symbol>(String("ab\0cd", 5), Symbol()).value), Symbol("ab"));
    // An int32 is neither taken as a CRC nor hashed as text; the conversion fails and the old
    // Symbol stays.
    const Parsed<Symbol> fromInt = Convert<Symbol>(int32_t(5), Symbol("kept"));
    EXPECT_EQ(fromInt.result, eMetaOp_Fail);
    EXPECT_EQ(fromInt.value, Symbol("kept"));
}

TEST(IntrinsicTypes, SymbolEquivalenceComparesBothWords) {
    EXPECT_TRUE(Equivalent(Symbol("Scene"), Symbol("scene")));
    // The first pair differs only in the upper 32 bits and the second only in the lowest, so a
    // comparison of just one half would miss one of them.
    EXPECT_FALSE(Equivalent(Symbol::FromCrc(0x1'00000000ull), Symbol::FromCrc(0x0'00000000ull)));
    EXPECT_FALSE(Equivalent(Symbol::FromCrc(1), Symbol::FromCrc(0)));
    EXPECT_TRUE(Equivalent(Symbol(), Symbol("")));
}

// ---- Small value types ------------------------------------------------------------------

std::vector<std::pair<std::string, int32_t>> NamedValuesOf(const MetaMemberDescription* member) {
    // Collects the member's named values in list order, so the comparisons below check the order
    // as well as the contents. A member without named values gives an empty vector.
    std::vector<std::pair<std::string, int32_t>> values;
    for (const MetaEnumDescription* value = member->GetEnumDescriptions(); value; value = value->mpNext)
        values.emplace_back(value->mpEnumName, value->mEnumIntValue);
    return values;
}

TEST(ValueTypes, DescriptionsCarryTheirMembersAndFlags) {
    // A null firstMember stands for a type that must have no members at all.
    struct Case { MetaClassDescription* description; const char* name; uint32_t size; uint32_t flags; const char* firstMember; };
    const Case cases[] = {
        {GetMetaClassDescription<Flags>(), "Flags", 4, 0x2 | MetaFlag_ValueType, "mFlags"},
        {GetMetaClassDescription<DebugString>(), "DebugString", uint32_t(sizeof(String)), MetaFlag_ValueType, nullptr},
        {GetMetaClassDescription<TextAlignmentType>(), "TextAlignmentType", 4, MetaFlag_ValueType, "mAlignmentType"},
        {GetMetaClassDescription<EnumHTextAlignmentType>(), "EnumHTextAlignmentType", 4, 0x8008, "mVal"},
        {GetMetaClassDescription<EnumVTextAlignmentType>(), "EnumVTextAlignmentType", 4, 0x8008, "mVal"},
        // Never stored: an enumeration member is a block holding its value alone.
        {GetMetaClassDescription<EnumBase>(), "EnumBase", uint32_t(sizeof(EnumBase)), 0x21, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindMetaClassDescription(Symbol(c.name)), c.description);
        EXPECT_EQ(c.description->mClassSize, c.size);
        EXPECT_EQ(c.description->mFlags, c.flags | MetaFlag_Initialized);
        const MetaMemberDescription* first = c.description->mpFirstMember;
        if (!c.firstMember) {
            EXPECT_EQ(first, nullptr);
            // The remaining checks dereference the first member, so rows without one stop here.
            continue;
        }
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(first->mpName, c.firstMember);
        EXPECT_EQ(first->mOffset, 0u);
        // The single stored word is described as int32 in each of these types, including Flags,
        // whose field compares as unsigned elsewhere.
        EXPECT_EQ(first->mpMemberDesc, GetMetaClassDescription<int32_t>());
    }
    // The base class is entered as a second member and shares offset 0 with mVal. With the size at
    // 4, the base adds no storage; IsDerivedFrom finds the relation through the description.
    const MetaMemberDescription* base = GetMetaClassDescription<EnumHTextAlignmentType>()->mpFirstMember->mpNextMember;
    ASSERT_NE(base, nullptr);
    EXPECT_STREQ(base->mpName, "Baseclass_EnumBase");
    EXPECT_EQ(base->mFlags, uint32_t(MemberFlag_BaseClass));
    EXPECT_EQ(base->mOffset, 0u);
    EXPECT_TRUE(GetMetaClassDescription<EnumVTextAlignmentType>()->IsDerivedFrom(GetMetaClassDescription<EnumBase>()));
    // Named values are walked last-declared first.
    using Names = std::vector<std::pair<std::string, int32_t>>;
    // These values are separate bits, 1 to 32, whereas the two Enum types number their names from
    // 0 to 3. The same name can thus mean different numbers: "Right Justified" is 4 here and 3 in
    // the horizontal type.
    EXPECT_EQ(NamedValuesOf(GetMetaClassDescription<TextAlignmentType>()->mpFirstMember),
              (Names{{"Bottom", 32}, {"Middle", 16}, {"Top", 8}, {"Right Justified", 4}, {"Centered", 2},
                     {"Left Justified", 1}, {"None", 0}}));
    EXPECT_EQ(NamedValuesOf(GetMetaClassDescription<EnumHTextAlignmentType>()->mpFirstMember),
              (Names{{"Right Justified", 3}, {"Centered", 2}, {"Left Justified", 1}, {"None", 0}}));
    EXPECT_EQ(NamedValuesOf(GetMetaClassDescription<EnumVTextAlignmentType>()->mpFirstMember),
              (Names{{"Bottom", 3}, {"Middle", 2}, {"Top", 1}, {"None", 0}}));
}

TEST(ValueTypes, FlagsConvertOnlyFromInt32AndIntegersFromFlags) {
    // All bits are copied, so -1 becomes 0xFFFFFFFF rather than being refused as negative.
    const Parsed<Flags> fromInt = Convert<Flags>(int32_t(-1), Flags{3});
    EXPECT_EQ(fromInt.result, eMetaOp_Succeed);
    EXPECT_EQ(fromInt.value.mFlags, 0xFFFFFFFFu);
    const Parsed<Flags> fromFloat = Convert<Flags>(1.0f, Flags{3});
    EXPECT_EQ(fromFloat.result, eMetaOp_Fail);
    EXPECT_EQ(fromFloat.value.mFlags, 3u);
    // The integers accept the engine's own Flags description here and the locally built one in the
    // earlier test, which are different objects with the same name.
    EXPECT_EQ((Convert<int32_t>(Flags{0x40000}, 0).value), 0x40000);
    EXPECT_EQ((Convert<uint32_t>(Flags{9}, 0u).value), 9u);
    Flags flags;
    // No default is passed, so the success must come from an operation that the type itself
    // installs.
    EXPECT_EQ(Perform(flags, eMetaOpFour, nullptr, nullptr), eMetaOp_Succeed);
    TextAlignmentType alignment;
    EXPECT_EQ(Perform(alignment, eMetaOpFour, nullptr, nullptr), eMetaOp_Succeed);
}

TEST(ValueTypes, DebugStringIsNeverStored) {
    DebugString text("kept in memory only");
    RecordingStream stream(MetaStream::eMetaStream_Write);
    EXPECT_EQ(Perform(text, eMetaOpSerialize, MetaOperation_Serialize, &stream), eMetaOp_Succeed);
    // A stored DebugString is a String of length 0: four zero bytes and no characters. The value
    // in memory is unaffected by the write.
    EXPECT_EQ(stream.mBytes, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(text, "kept in memory only");

    // Reading consumes the stored text and leaves the value alone.
    String stored("stored text");
    // Clearing the bytes as well as rewinding puts position and end both at 0, which writing to
    // this stream requires.
    stream.Rewind(MetaStream::eMetaStream_Write);
    stream.mBytes.clear();
    stream.serialize_String(&stored);
    stream.Rewind(MetaStream::eMetaStream_Read);
    EXPECT_EQ(Perform(text, eMetaOpSerialize, MetaOperation_Serialize, &stream), eMetaOp_Succeed);
    EXPECT_EQ(text, "kept in memory only");
    // The whole stored text is consumed though it is thrown away; otherwise whatever follows it in
    // a stream would be read from the wrong place.
    EXPECT_EQ(stream.mPos, stream.mBytes.size());

    RecordingStream closed(MetaStream::eMetaStream_Closed);
    EXPECT_EQ(Perform(text, eMetaOpSerialize, MetaOperation_Serialize, &closed), eMetaOp_Succeed);
    // In a closed stream the operation succeeds without calling any primitive, so no name is
    // logged.
    EXPECT_TRUE(closed.mCalls.empty());
}

TEST(ValueTypes, DebugStringCopiesTextAndConvertsFromString) {
    EXPECT_EQ(ToText(DebugString("shown")), "shown");
    EXPECT_EQ(FromText<DebugString>("typed", DebugString("old")).value, "typed");
    const Parsed<DebugString> fromString = Convert<DebugString>(String("converted"), DebugString());
    EXPECT_EQ(fromString.result, eMetaOp_Succeed);
    EXPECT_EQ(fromString.value, "converted");
    // A source that is not a String leaves the old text in place.
    EXPECT_EQ(Convert<DebugString>(int32_t(1), DebugString("kept")).value, "kept");
    // Folds the characters alone, as String does, starting here from 0.
    EXPECT_EQ(Checksum(DebugString("abc"), 0), Crc32(0, "abc", 3));
}

TEST(ValueTypes, EnumWrappersConvertBetweenNamesAndValues) {
    EnumHTextAlignmentType horizontal;
    horizontal.mVal = 3;
    // The text comes from the member's list of named values, found by mVal.
    EXPECT_EQ(ToText(horizontal), "Right Justified");
    EnumVTextAlignmentType vertical;
    vertical.mVal = 1;
    EXPECT_EQ(ToText(vertical), "Top");
    // A value without a name gives no text.
    horizontal.mVal = 7;
    String out("unchanged");
    // Uses Perform directly because ToText expects success. The output must stay untouched on
    // failure.
    EXPECT_EQ(Perform(horizontal, eMetaOpToString, MetaOperation_ReturnFailure, &out), eMetaOp_Fail);
    EXPECT_EQ(out, "unchanged");

    const Parsed<EnumHTextAlignmentType> centered = FromText("Centered", EnumHTextAlignmentType());
    EXPECT_EQ(centered.result, eMetaOp_Succeed);
    EXPECT_EQ(centered.value.mVal, 2);
    // 2 is a valid value but not one that any of the texts below could give, so it shows that a
    // failed parse writes nothing.
    EnumVTextAlignmentType initial;
    initial.mVal = 2;
    // Wrong case, a trailing space, no text and a number are all refused; unlike
    // TextAlignmentType, this type reports the mismatch as a failure.
    for (const char* text : {"centered", "Bottom ", "", "3"}) {
        const Parsed<EnumVTextAlignmentType> parsed = FromText(text, initial);
        EXPECT_EQ(parsed.result, eMetaOp_Fail) << text;
        EXPECT_EQ(parsed.value.mVal, 2) << text;
    }
    EXPECT_EQ(FromText("Bottom", initial).value.mVal, 3);

    EnumHTextAlignmentType a, b;
    a.mVal = b.mVal = 2;
    EXPECT_TRUE(Equivalent(a, b));
    b.mVal = 1;
    EXPECT_FALSE(Equivalent(a, b));
}

// Names are matched whole and with their case; a text naming none keeps the
// value, goes to the console, and still succeeds.
TEST(ValueTypes, TextAlignmentTakesOnlyExactNames) {
    // 5 marks the rows in which the starting value is kept. It is none of the named values, so it
    // cannot be confused with a match.
    const struct {
        const char* text;
        int32_t value;
    } rows[] = {
        {"Centered", 2}, {"Left Justified", 1}, {"Right Justified", 4}, {"Top", 8}, {"Middle", 16},
        {"Bottom", 32},  {"None", 0},          {"centered", 5},        {"Top ", 5}, {"Cent", 5},
        {"", 5},
    };
    for (const auto& row : rows) {
        // Made anew for each row, so a message from an earlier row cannot satisfy the check of a
        // later one.
        ConsoleCapture console;
        TextAlignmentType initial;
        initial.mAlignmentType = 5;
        const Parsed<TextAlignmentType> parsed = FromText(row.text, initial);
        EXPECT_EQ(parsed.result, eMetaOp_Succeed) << row.text;
        EXPECT_EQ(parsed.value.mAlignmentType, row.value) << row.text;
        // A name that matches must not put its text on the console, and one that does not match
        // must be quoted there.
        EXPECT_EQ(console.Text().find(row.text) != std::string::npos, row.value == 5) << row.text;
    }
}

TEST(ValueTypes, EnumWrappersConvertFromInt32AndAlignmentBits) {
    EXPECT_EQ((Convert<EnumHTextAlignmentType>(int32_t(2), EnumHTextAlignmentType()).value.mVal), 2);
    struct Case { int32_t bits; int32_t horizontal; int32_t vertical; };
    // Each type picks out its own bits and renumbers them: 4 becomes horizontal 3, and 8 becomes
    // vertical 1. Bits of the other direction give 0. The combination 5, which is 1 | 4, also
    // gives 0, so the horizontal value is matched as a whole and not by testing single bits.
    const Case cases[] = {{1, 1, 0}, {2, 2, 0}, {4, 3, 0}, {8, 0, 1}, {16, 0, 2}, {32, 0, 3}, {5, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        TextAlignmentType bits;
        bits.mAlignmentType = c.bits;
        EnumHTextAlignmentType h;
        // 9 is not a possible outcome, so the zeros in the table have to be written by the
        // conversion.
        h.mVal = 9;
        EnumVTextAlignmentType v;
        v.mVal = 9;
        EXPECT_EQ((Convert<EnumHTextAlignmentType>(bits, h).value.mVal), c.horizontal) << c.bits;
        EXPECT_EQ((Convert<EnumVTextAlignmentType>(bits, v).value.mVal), c.vertical) << c.bits;
    }
    const Parsed<EnumHTextAlignmentType> fromFloat = Convert<EnumHTextAlignmentType>(1.0f, EnumHTextAlignmentType());
    EXPECT_EQ(fromFloat.result, eMetaOp_Fail);
}

// ---- Registry restart ---------------------------------------------------------------

TEST(IntrinsicTypes, RegisteringAgainAfterShutdownRestoresDescriptionsAndOperations) {
    // Empties the registry for the whole process, not just for this test. Nothing may look a type
    // up by name until the registration below has run.
    ShutdownMetaClassRegistry();
    EXPECT_EQ(FindMetaClassDescription(Symbol("int32")), nullptr);
    RegisterIntrinsicMetaClassDescriptions();
    MetaClassDescription* int32Type = FindMetaClassDescription(Symbol("int32"));
    // The description's address does not change across the restart, so pointers held from before
    // still refer to the rebuilt object.
    ASSERT_EQ(int32Type, GetMetaClassDescription<int32_t>());
    // The flags must come out the same as on first registration, neither lost nor added to.
    EXPECT_EQ(int32Type->mFlags, 0x6u | MetaFlag_Initialized | MetaFlag_ValueType);
    EXPECT_EQ(ToText(int32_t(-12)), "-12");
    // Failure shows that uint64's own strict parser is installed again; the narrower integers' way
    // of reading would accept "-1".
    EXPECT_EQ(FromText<uint64_t>("-1", 3).result, eMetaOp_Fail);
    ASSERT_NE(GetMetaClassDescription<Symbol>()->mpFirstMember, nullptr);
    // The member list is rebuilt too, and it points at the uint64 description that is registered
    // now.
    EXPECT_EQ(GetMetaClassDescription<Symbol>()->mpFirstMember->mpMemberDesc, GetMetaClassDescription<uint64_t>());
    EXPECT_EQ(FindMetaClassDescription(Symbol("Symbol")), GetMetaClassDescription<Symbol>());
    // Named values are filled again by the rebuilt description.
    EXPECT_NE(FindMetaClassDescription(Symbol("EnumVTextAlignmentType")), nullptr);
    EnumVTextAlignmentType vertical;
    vertical.mVal = 2;
    EXPECT_EQ(ToText(vertical), "Middle");
}

} // namespace
