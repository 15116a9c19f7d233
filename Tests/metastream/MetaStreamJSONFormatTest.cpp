// The text the JSON meta stream writes: keys, the version block, values of
// every primitive, and how each reads back.

#include "MetaStreamJSONTestSupport.h"

#include "GameEngine/core/Base64.h"
#include "../support/JoinedText.h"

#include <gtest/gtest.h>
#include <yajl/yajl_gen.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace MetaStreamTest;

namespace {

// Pins the exact text of the JSON meta stream and what reads back from it. Most tests push values
// through WriteMember, which wraps them in a member "v" and returns the finished document, then
// compare that with a literal or with text built by yajl or snprintf. ReadMember runs the opposite
// way on a document string, taking values in the order they were written. Whole objects go through
// WriteJSON and ReadJSON instead. googletest builds a fresh fixture for each test, so every test
// has its own console capture.
class MetaStreamJSONFormat : public ::testing::Test {
protected:
    ConsoleCapture console;
};

// Takes the most significant byte first, so the text does not depend on the byte order of the
// machine: 1 becomes seven zero bytes and 01, which encode as "AAAAAAAAAAE=".
std::string Base64Of64(uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(value >> (56 - 8 * i));
    // Eight bytes encode to twelve characters, the last of them '=' padding. There is no room for
    // a terminating zero, so the string below is built with an explicit length.
    char text[12];
    Base64EncodeTo(bytes, 8, text);
    return std::string(text, 12);
}

// Writes through `write` inside one member named "v"; the document.
std::string WriteMember(int32_t variant, const std::function<void(MetaStream&)>& write) {
    MetaStream_JSON stream(variant);
    Ptr<DataStream> target = DataStreamMemory::Create(Symbol("test.json"));
    // A stream that fails to open or close gives an empty string, which matches none of the
    // expected documents, so the caller's comparison reports the failure.
    if (!stream.Open(target, MetaStream::eMetaStream_Write))
        return {};
    stream.BeginObject("v", 0);
    write(stream);
    stream.EndObject("v");
    // Close has to run before the text is taken, and its result decides whether there is a
    // document to return.
    return stream.Close() ? TextOf(target) : std::string();
}

// Reads the member "v" of a document through `read`; false when the document
// does not open or the stream ends in error.
bool ReadMember(const std::string& text, const std::function<void(MetaStream&)>& read) {
    MetaStream_JSON stream(MetaStream_JSON::eVariant_Plain);
    if (!stream.Open(StreamOfText(text), MetaStream::eMetaStream_Read))
        return false;
    stream.BeginObject("v", 0);
    read(stream);
    stream.EndObject("v");
    // The error state is sampled before Close, so the result tells about the reads. A member that
    // is merely missing does not count as an error here, as the tests on missing members rely on.
    const bool ok = !stream.HasError();
    stream.Close();
    return ok;
}

// The member's text as yajl's generator writes a JSON string.
std::string YajlString(const std::string& text) {
    // Null selects yajl's default allocation functions, and no option is set, so the generator
    // neither indents nor checks the text for valid UTF-8.
    yajl_gen generator = yajl_gen_alloc(nullptr);
    yajl_gen_string(generator, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    const unsigned char* buffer = nullptr;
    size_t length = 0;
    yajl_gen_get_buf(generator, &buffer, &length);
    // The buffer belongs to the generator, so the text is copied out before the generator is
    // freed.
    std::string out(reinterpret_cast<const char*>(buffer), length);
    yajl_gen_free(generator);
    return out;
}

} // namespace

TEST_F(MetaStreamJSONFormat, OneMemberStructInBothVariants) {
    OneInt object;
    object.mValue = 5;
    // The plain variant writes no version block, and a member holding a single value has that
    // value directly after its key, with no "Stream Data" array around it.
    EXPECT_EQ(WriteJSON(object, MetaStream_JSON::eVariant_Plain), "{" + Member("mValue") + "5}");

    const MetaVersionInfo version = VersionInfoOf<OneInt>();
    // In the version block "Stream Data" holds the number of types listed, here 1, and the array
    // member has one entry per type: the 64-bit type CRC as base64, then the version CRC. The
    // latter is written as a signed decimal, so a CRC with its top bit set appears negative, which
    // is why the expected text casts it to int32_t.
    const std::string expected = "{" + Member("_metaVersionInfo") + "{\"Stream Data\":[1]," + Member("DCArray") +
                                 "[{\"Stream Data\":[\"" + Base64Of64(version.mTypeSymbolCrc) + "\"," +
                                 std::to_string(int32_t(version.mVersionCrc)) + "]}]}," + Member("mValue") + "5}";
    const std::string written = WriteJSON(object);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(RapidJsonComplaint(written), "");

    OneInt read;
    EXPECT_EQ(ReadJSON(written, read), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(read.mValue, 5);
}

// Two values in one member need the "Stream Data" array. The versioned variant writes it; the
// plain one writes an empty object and puts a warning with the number of values on the console.
TEST_F(MetaStreamJSONFormat, SeveralValuesOfOneMemberKeepOnlyInTheVersionedVariant) {
    const auto writePair = [](MetaStream& stream) {
        int32_t a = 1, b = 2;
        stream.serialize_int(&a);
        stream.serialize_int(&b);
    };
    EXPECT_EQ(WriteMember(MetaStream_JSON::eVariant_Versioned, writePair),
              "{" + Member("_metaVersionInfo") + "{\"Stream Data\":[0]," + Member("DCArray") + "[]}," + Member("v") +
                  "{\"Stream Data\":[1,2]}}");

    // Drops what the versioned write may have printed, so the warning found below comes from the
    // plain write.
    console.Clear();
    EXPECT_EQ(WriteMember(MetaStream_JSON::eVariant_Plain, writePair), "{" + Member("v") + "{}}");
    EXPECT_NE(console.Text().find("WARNING: 2 values"), std::string::npos) << console.Text();

    // Reading is not tied to the variant in this respect: ReadMember constructs a plain stream,
    // yet both array elements arrive, one per call and in order.
    int32_t a = 0, b = 0;
    EXPECT_TRUE(ReadMember("{" + Member("v") + "{\"Stream Data\":[1,2]}}", [&](MetaStream& stream) {
        stream.serialize_int(&a);
        stream.serialize_int(&b);
    }));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

// Moving the position back and writing again replaces the value written
// there, wherever it sits: alone in its member, among several, or in another
// member than the current one. (Each case ends at the end, where the version
// block's values go.)
TEST_F(MetaStreamJSONFormat, ValueWrittenAgainAtAnEarlierPositionReplacesTheOldOne) {
    // The value is a by-value parameter because serialize_int takes a pointer, and the cases pass
    // literals.
    const auto put = [](MetaStream& stream, int32_t value) { stream.serialize_int(&value); };
    struct Case {
        const char* name;
        std::function<void(MetaStream&)> write;
        std::string members;   // inside "v"
    };
    // Positions count values, not bytes. After the jump forward, 1 sits at position 0, 2 at 5 and
    // 3 at 6, so writing at 0 and 6 gives [8,2,9], and the gap leaves no trace. Writing at a
    // skipped position replaces nothing: with 1 at 0 and 2 at 3, the 4 written at 1 is added after
    // them, giving [1,2,4] in order of writing, not of position.
    const Case cases[] = {
        {"alone", [&](MetaStream& s) { put(s, 1); s.SetPos(0); put(s, 7); }, "7"},
        {"second of two", [&](MetaStream& s) { put(s, 1); put(s, 2); s.SetPos(1); put(s, 9); },
         "{\"Stream Data\":[1,9]}"},
        {"first of two", [&](MetaStream& s) { put(s, 1); put(s, 2); s.SetPos(0); put(s, 9); s.SetPos(2); },
         "{\"Stream Data\":[9,2]}"},
        {"after a jump forward",
         [&](MetaStream& s) { put(s, 1); s.SetPos(5); put(s, 2); put(s, 3); s.SetPos(0); put(s, 8); s.SetPos(6); put(s, 9); },
         "{\"Stream Data\":[8,2,9]}"},
        {"at a position skipped", [&](MetaStream& s) { put(s, 1); s.SetPos(3); put(s, 2); s.SetPos(1); put(s, 4); },
         "{\"Stream Data\":[1,2,4]}"},
        {"in another member",
         [&](MetaStream& s) {
             s.BeginObject("a", 0);
             put(s, 1);
             s.EndObject("a");
             s.BeginObject("b", 0);
             put(s, 2);
             s.EndObject("b");
             // Positions run on across members: the value in "a" has position 0 and the one in "b"
             // position 1. Both members are closed by now, yet the 5 still lands in "a".
             s.SetPos(0);
             put(s, 5);
             // Position 2 is past both values, so the 3 is new and belongs to the member open at
             // this moment, "v". Its "Stream Data" is written ahead of the nested members although
             // it came last.
             s.SetPos(2);
             put(s, 3);
         },
         "{\"Stream Data\":[3]," + Member("a") + "5," + Member("b") + "2}"},
    };
    // Bare primitives register no type, so the version block has a count of 0 and an empty array.
    const std::string versionBlock = Member("_metaVersionInfo") + "{\"Stream Data\":[0]," + Member("DCArray") + "[]},";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WriteMember(MetaStream_JSON::eVariant_Versioned, c.write), "{" + versionBlock + Member("v") + c.members + "}");
    }
}

TEST_F(MetaStreamJSONFormat, PrimitiveValuesAsWrittenAndReadBack) {
    struct Case {
        const char* name;
        std::function<void(MetaStream&)> write;
        std::string text;
        std::function<bool(MetaStream&)> readsBack;
    };
    // Each case writes one value, and checks that reading its text gives the
    // value back (the six significant digits of "%g" included).
    const auto int64Case = [](const char* name, int64_t value, std::string text) {
        // 64-bit integers are written as quoted base64 of their eight bytes, highest first, not as
        // decimals. For -2 the bytes are seven FF and one FE, hence "//////////4=".
        return Case{name, [value](MetaStream& s) { int64_t v = value; s.serialize_int64(&v); }, "\"" + text + "\"",
                    [value](MetaStream& s) { int64_t v = 0; s.serialize_int64(&v); return v == value; }};
    };
    const auto uint64Case = [](const char* name, uint64_t value, std::string text) {
        return Case{name, [value](MetaStream& s) { uint64_t v = value; s.serialize_uint64(&v); }, "\"" + text + "\"",
                    [value](MetaStream& s) { uint64_t v = 0; s.serialize_uint64(&v); return v == value; }};
    };
    const auto uint32Case = [](const char* name, uint32_t value, std::string text) {
        // A uint32 is written as the signed number with the same bits, so 4294967295 appears as
        // -1, and reading must turn it back into the unsigned value.
        return Case{name, [value](MetaStream& s) { uint32_t v = value; s.serialize_uint32(&v); }, text,
                    [value](MetaStream& s) { uint32_t v = 0; s.serialize_uint32(&v); return v == value; }};
    };
    // The value expected back is separate from the one written because six significant digits lose
    // precision: 123456789 is written as 1.23457e+08 and reads as 123457000.
    const auto doubleCase = [](const char* name, double value, std::string text, double expected) {
        return Case{name, [value](MetaStream& s) { double v = value; s.serialize_double(&v); }, text,
                    [expected](MetaStream& s) {
                        double v = 0;
                        s.serialize_double(&v);
                        // NaN compares unequal to itself, so it needs isnan. Negative zero
                        // compares equal to zero, so its sign is checked by the written text "-0"
                        // and not here.
                        return std::isnan(expected) ? std::isnan(v) : v == expected;
                    }};
    };
    const Case cases[] = {
        int64Case("int64 1", 1, "AAAAAAAAAAE="),
        int64Case("int64 -2", -2, "//////////4="),
        int64Case("int64 min", INT64_MIN, "gAAAAAAAAAA="),
        uint64Case("uint64 bytes in order", 0x0123456789ABCDEFull, "ASNFZ4mrze8="),
        uint64Case("uint64 max", UINT64_MAX, "//////////8="),
        uint32Case("uint32 max as -1", 4294967295u, "-1"),
        uint32Case("uint32 2^31 as negative", 2147483648u, "-2147483648"),
        uint32Case("uint32 small", 7, "7"),
        {"int32 min", [](MetaStream& s) { int32_t v = INT32_MIN; s.serialize_int32(&v); }, "-2147483648",
         [](MetaStream& s) { int32_t v = 0; s.serialize_int(&v); return v == INT32_MIN; }},
        {"uint16 max", [](MetaStream& s) { uint16_t v = 65535; s.serialize_uint16(&v); }, "65535",
         [](MetaStream& s) { uint16_t v = 0; s.serialize_uint16(&v); return v == 65535; }},
        {"int16 min", [](MetaStream& s) { int16_t v = -32768; s.serialize_int16(&v); }, "-32768",
         [](MetaStream& s) { int16_t v = 0; s.serialize_int16(&v); return v == -32768; }},
        {"uint8 max", [](MetaStream& s) { uint8_t v = 255; s.serialize_uint8(&v); }, "255",
         [](MetaStream& s) { uint8_t v = 0; s.serialize_uint8(&v); return v == 255; }},
        {"int8 min", [](MetaStream& s) { int8_t v = -128; s.serialize_int8(&v); }, "-128",
         [](MetaStream& s) { int8_t v = 0; s.serialize_int8(&v); return v == -128; }},
        {"float widened, six digits", [](MetaStream& s) { float v = 0.1f; s.serialize_float(&v); }, "0.1",
         [](MetaStream& s) { float v = 0; s.serialize_float(&v); return v == 0.1f; }},
        {"float NaN", [](MetaStream& s) { float v = std::numeric_limits<float>::quiet_NaN(); s.serialize_float(&v); },
         "\"NaN\"", [](MetaStream& s) { float v = 0; s.serialize_float(&v); return std::isnan(v); }},
        doubleCase("double rounded to six digits", 123456789.0, "1.23457e+08", 123457000.0),
        doubleCase("double small exponent", 0.00001, "1e-05", 0.00001),
        doubleCase("double whole", 100000.0, "100000", 100000.0),
        doubleCase("double negative zero", -0.0, "-0", -0.0),
        doubleCase("double infinity", std::numeric_limits<double>::infinity(), "\"Infinity\"",
                   std::numeric_limits<double>::infinity()),
        doubleCase("double minus infinity", -std::numeric_limits<double>::infinity(), "\"-Infinity\"",
                   -std::numeric_limits<double>::infinity()),
        {"bool", [](MetaStream& s) { bool v = true; s.serialize_bool(&v); }, "true",
         [](MetaStream& s) { bool v = false; s.serialize_bool(&v); return v; }},
        {"Symbol as its CRC", [](MetaStream& s) { Symbol v("abc"); s.serialize_Symbol(&v); },
         "\"" + Base64Of64(Symbol("abc").GetCRC()) + "\"",
         [](MetaStream& s) { Symbol v; s.serialize_Symbol(&v); return v == Symbol("abc"); }},
        {"String escaped", [](MetaStream& s) { String v("a\"b\\c/\n\x01"); s.serialize_String(&v); },
         "\"a\\\"b\\\\c/\\n\\u0001\"",
         [](MetaStream& s) { String v; s.serialize_String(&v); return v == "a\"b\\c/\n\x01"; }},
        {"raw bytes", [](MetaStream& s) { s.serialize_bytes(const_cast<char*>("Man"), 3); }, "\"TWFu\"",
         [](MetaStream& s) { char v[3] = {}; s.serialize_bytes(v, 3); return memcmp(v, "Man", 3) == 0; }},
        {"no raw bytes", [](MetaStream& s) { s.WriteData("", 0); }, "\"\"",
         [](MetaStream& s) { char v[1] = {'x'}; return s.ReadData(v, 1) == 0 && v[0] == 'x'; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The plain variant keeps the document down to the key and the value, so the whole text
        // can be compared.
        const std::string text = WriteMember(MetaStream_JSON::eVariant_Plain, c.write);
        EXPECT_EQ(text, TestText::Joined("{", Member("v"), c.text, "}"));
        EXPECT_EQ(RapidJsonComplaint(text), "");
        // Starts as false so that a document that fails to open, where the reading function is not
        // run, cannot pass.
        bool same = false;
        EXPECT_TRUE(ReadMember(text, [&](MetaStream& s) { same = c.readsBack(s); })) << console.Text();
        EXPECT_TRUE(same);
    }
}

// Doubles and widened floats of every magnitude, with short and long
// fractions, on both sides of where fixed notation ends, against the C
// library's "%g".
TEST_F(MetaStreamJSONFormat, NumbersAreWrittenAsPercentGWritesThem) {
    std::vector<double> values;
    // Steps through zero and both signs. The multiples of 0.125 are exact in binary, while the
    // products with 0.01f carry float rounding error into the double and so give long fractions
    // that must be cut to six digits.
    for (int i = -1000; i <= 1000; ++i) {
        values.push_back(i * 0.125);
        values.push_back(double(float(i) * 0.01f));
        values.push_back(i * 1.0e-6);
        values.push_back(i * 1234.5678);
    }
    // "%g" uses an exponent below 1e-4 and from 1e6 up, so these powers cross both limits. The
    // neighbours matter because rounding comes before the choice of notation: the double just
    // below 1000000 rounds up and is written as 1e+06, not 999999 or 1000000.
    for (int exponent = -6; exponent <= 7; ++exponent) {
        const double power = std::pow(10.0, exponent);
        for (double value : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300), power * 9.99999,
                             power * 9.999995, power * 1.000005, power * 0.3, -power * 4.25})
            values.push_back(value);
    }
    std::string expected;
    for (double value : values) {
        char text[32];
        // Six significant digits, a sign, a point and an exponent fit well within 32 characters.
        snprintf(text, sizeof(text), "%g", value);
        expected += TestText::Joined(expected.empty() ? "" : ",", text);
    }
    // Needs the versioned variant, since the plain one writes an empty object for a member with
    // several values.
    const std::string written = WriteMember(MetaStream_JSON::eVariant_Versioned, [&](MetaStream& s) {
        for (double value : values)
            s.serialize_double(&value);
    });
    // Compares all values as one joined list, so a failure prints just the start of the document
    // rather than thousands of numbers.
    EXPECT_NE(written.find("{\"Stream Data\":[" + expected + "]}"), std::string::npos) << written.substr(0, 400);
}

TEST_F(MetaStreamJSONFormat, StringsAreEscapedAsYajlEscapesThem) {
    std::string controls;
    // Starts at 1; the zero byte has its own case below, built with an explicit length of 13
    // because a string made from the bare literal would end at the zero.
    for (int c = 1; c < 0x20; ++c)
        controls += char(c);
    const std::string cases[] = {
        "",
        "plain text",
        controls,
        "quote \" backslash \\ solidus / delete \x7f",
        "UTF-8 \xc3\xa9\xe2\x82\xac and a stray byte \xff",
        std::string("embedded\0zero", 13),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const std::string written = WriteMember(MetaStream_JSON::eVariant_Plain, [&](MetaStream& s) {
            String value(text.data(), text.size());
            s.serialize_String(&value);
        });
        // As yajl escapes them, but for bytes that are not UTF-8, which it passes through.
        std::string expected = YajlString(text);
        for (size_t at = expected.find('\xff'); at != std::string::npos; at = expected.find('\xff'))
            expected.replace(at, 1, "\\uDBFF\\uDFFF");
        EXPECT_EQ(written, "{" + Member("v") + expected + "}");
        String read;
        EXPECT_TRUE(ReadMember(written, [&](MetaStream& s) { s.serialize_String(&read); }));
        // Compares by size and not up to a terminator, so the text after an embedded zero is
        // checked too.
        EXPECT_EQ(std::string(read.data(), read.size()), text);
    }
}

TEST_F(MetaStreamJSONFormat, NumbersReadIntoOtherTypesConvertAndStringsGiveNothing) {
    // Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2. The value 4294967295.0 does
    // not fit in an int32_t but must arrive whole in a uint32_t.
    const std::string document = "{" + Member("v") + "{\"Stream Data\":[2.9,-2.9,4294967295.0,true,\"7\",0]}}";
    // The starting values make a skipped read visible: fromString must keep its 11, and fromZero
    // starts as true so that reading 0 has to change it.
    int32_t truncated = 0, negative = 0, fromBool = 0, fromString = 11;
    uint32_t unsignedFromDouble = 0;
    bool fromZero = true;
    EXPECT_TRUE(ReadMember(document, [&](MetaStream& s) {
        s.serialize_int32(&truncated);
        s.serialize_int32(&negative);
        s.serialize_uint32(&unsignedFromDouble);
        s.serialize_int32(&fromBool);
        // The string "7" is not parsed as a number and sets no error, but it still uses up its
        // place in the array, so the next call reads the 0 and not the string again.
        s.serialize_int32(&fromString);
        s.serialize_bool(&fromZero);
    }));
    EXPECT_EQ(truncated, 2);
    EXPECT_EQ(negative, -2);
    EXPECT_EQ(unsignedFromDouble, 4294967295u);
    EXPECT_EQ(fromBool, 1);
    EXPECT_EQ(fromString, 11);
    EXPECT_FALSE(fromZero);
}

TEST_F(MetaStreamJSONFormat, VersionBlockDecidesTheVariantWhenReading) {
    OneInt object;
    object.mValue = 9;
    const std::string versioned = WriteJSON(object);
    const std::string plain = WriteJSON(object, MetaStream_JSON::eVariant_Plain);
    // Spells the key out as its plain name instead of going through Member. That is enough to
    // switch the stream to the versioned variant, but not for the block's contents to be found.
    const std::string plainKeyedBlock = "{\"_metaVersionInfo\":{\"Stream Data\":[0]}," + Member("mValue") + "9}";

    struct Case {
        const char* name;
        // A reference to one of the strings above, which must stay alive as long as the table.
        const std::string& document;
        int32_t constructed;
        int32_t variant;        // after Open
        uint32_t tableEntries;
        // With the plain variant the table is empty and the lookup still succeeds, giving the
        // current version. With the versioned variant a type absent from the table is not found,
        // so an empty table means no result.
        bool findsOneInt;       // version lookup of the written type
    } cases[] = {
        {"plain document, plain stream: current versions", plain, MetaStream_JSON::eVariant_Plain, 2, 0, true},
        {"plain document, versioned stream: nothing found", plain, MetaStream_JSON::eVariant_Versioned, 1, 0, false},
        {"versioned document switches a plain stream", versioned, MetaStream_JSON::eVariant_Plain, 1, 1, true},
        {"block under its plain name switches, lists nothing", plainKeyedBlock, MetaStream_JSON::eVariant_Plain, 1, 0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MetaStream_JSON stream(c.constructed);
        ASSERT_TRUE(stream.Open(StreamOfText(c.document), MetaStream::eMetaStream_Read)) << console.Text();
        // Open may change the variant: a version block in the document overrides the one passed to
        // the constructor, while a document without a block leaves it as it was.
        EXPECT_EQ(stream.GetVariant(), c.variant);
        EXPECT_EQ(stream.GetVersionInfoCount(), c.tableEntries);
        const MetaVersionInfo* found = stream.FindVersionInfo(GetMetaClassDescription<OneInt>());
        EXPECT_EQ(found != nullptr, c.findsOneInt);
        if (found) {
            EXPECT_EQ(found->mVersionCrc, VersionInfoOf<OneInt>().mVersionCrc);
        }
        stream.Close();
    }
    // The plainly named block is looked up by its key and reported missing.
    console.Clear();
    // Opened once more after the console was cleared, so the message comes from this document
    // alone.
    MetaStream_JSON stream(MetaStream_JSON::eVariant_Plain);
    ASSERT_TRUE(stream.Open(StreamOfText(plainKeyedBlock), MetaStream::eMetaStream_Read));
    EXPECT_NE(console.Text().find("member " + Key("_metaVersionInfo") + " is missing"), std::string::npos)
        << console.Text();
}

TEST_F(MetaStreamJSONFormat, AbsentMembersKeepTheirValuesWithOneConsoleLine) {
    HasCounter object;
    // A value other than a default, so that a reset during reading would show.
    object.mCounter.mCount = 77;
    console.Clear();
    EXPECT_EQ(ReadJSON("{}", object, MetaStream_JSON::eVariant_Plain), eMetaOp_Succeed);
    EXPECT_EQ(object.mCounter.mCount, 77u);
    size_t lines = 0;
    // Counts the occurrences in the console text, searching on from one character past the last
    // match. One line is expected for the whole absent member: what lies inside mCounter must not
    // be reported again.
    for (size_t at = console.Text().find("is missing"); at != std::string::npos;
         at = console.Text().find("is missing", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << console.Text();
}

// A member that holds only a value can still be looked into: a member
// missing inside it reads nothing, and its own value reads after that.
TEST_F(MetaStreamJSONFormat, MissingMemberInsideAValueMemberLeavesTheValue) {
    int32_t inside = 3, value = 0;
    EXPECT_TRUE(ReadMember("{" + Member("v") + "5}", [&](MetaStream& stream) {
        // The value of "v" is a number and has no members, so "x" cannot be found. The read inside
        // it leaves the 3 alone and must not consume the 5, which is still next once "x" is
        // closed.
        stream.BeginObject("x", 0);
        stream.serialize_int(&inside);
        stream.EndObject("x");
        stream.serialize_int(&value);
    }));
    EXPECT_EQ(inside, 3);
    EXPECT_EQ(value, 5);
}

TEST_F(MetaStreamJSONFormat, MembersInAnotherOrderAndUnknownMembersStillRead) {
    Bundle written;
    written.mId = 41;
    written.mName = "named";
    written.mLast = 12345;
    // Members are found by key and not by place: mLast comes before mId, and the unknown member
    // with its nested array is passed over. mLast is a 64-bit value, so 12345 (hex 3039) stands as
    // the quoted base64 "AAAAAAAAMDk=".
    const std::string document = "{" + Member("mUnknown") + "{\"x\":[1,2]}," + Member("mLast") + "\"" +
                                 Base64Of64(12345) + "\"," + Member("mName") + "\"named\"," + Member("mId") + "41}";
    Bundle read;
    EXPECT_EQ(ReadJSON(document, read, MetaStream_JSON::eVariant_Plain), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(read.mId, 41);
    EXPECT_EQ(read.mName, "named");
    EXPECT_EQ(read.mLast, 12345u);
}

TEST_F(MetaStreamJSONFormat, EmptyArrayOfAnonymousObjectsOpensNone) {
    MetaStream_JSON stream(MetaStream_JSON::eVariant_Plain);
    ASSERT_TRUE(stream.Open(StreamOfText("{" + Member("v") + "[]}"), MetaStream::eMetaStream_Read));
    stream.BeginObject("v", 0);
    // The member is declared to be an array before its elements are asked for.
    stream.SetObjectAsArrayType();
    // A null result means there is no further element, and it opens nothing, so no matching end
    // call follows and EndObject closes "v" directly. Running out of elements is not an error.
    EXPECT_EQ(stream.BeginAnonObject(nullptr), nullptr);
    stream.EndObject("v");
    EXPECT_FALSE(stream.HasError());
}
