/*
 * Checks helpers that store a text as a 32-bit length followed by its bytes, and others that store
 * two to four bare words. Texts are written through one cursor and read back through a second one
 * on the same stream, once into a String and once into a fixed buffer. Hand-made bytes then show
 * where each reader stops when the length or the data is bad.
 */
#include "MetaStreamTestSupport.h"

#include "GameEngine/metastream/LengthPrefixedFields.h"

#include <gtest/gtest.h>

using namespace MetaStreamTest;

TEST(LengthPrefixedFields, StringsWrittenAndReadBack) {
    // 65536 is the longest length the readers accept; the next test shows 65537 being refused.
    for (const std::string& text : {std::string(), std::string("hello"), std::string(65536, 'x')}) {
        SCOPED_TRACE(text.size());
        Ptr<DataStream> stream = DataStreamMemory::Create(Symbol("fields.bin"));
        DataStreamCursor writer(stream);
        ASSERT_TRUE(WriteLengthPrefixedString(writer, String(text.data(), text.size())));
        ASSERT_TRUE(WriteLengthPrefixedString(writer, String("next")));
        // Four bytes of length and the text, then four and four for "next": 17 for "hello".
        EXPECT_EQ(writer.GetOffset(), 4 + text.size() + 8);

        DataStreamCursor reader(stream);
        String read;
        ASSERT_TRUE(ReadLengthPrefixedString(reader, read));
        EXPECT_EQ(std::string(read.data(), read.size()), text);
        char buffer[16];
        // Goes in as the size of the buffer and comes back as the bytes used, terminator included,
        // which makes 5 for "next".
        uint32_t capacity = sizeof(buffer);
        ASSERT_TRUE(ReadLengthPrefixedText(reader, buffer, &capacity));
        EXPECT_STREQ(buffer, "next");
        EXPECT_EQ(capacity, 5u);
    }
}

TEST(LengthPrefixedFields, ReadersStopAtBadLengthsAndShortData) {
    const struct Case {
        const char* name;
        Bytes bytes;
        // Size the text reader is told the buffer has, kept below the real 32 bytes.
        uint32_t capacity;
        bool textOk;
        bool stringOk;
        uint64_t textOffset;   // where the text reader's cursor ends
        std::string text;      // what the text reader leaves in the buffer
    } cases[] = {
        {"fits", ByteWriter().U32(3).Text("abc").bytes, 8, true, true, 7, "abc"},
        {"length over the limit", ByteWriter().U32(65537).Text("abc").bytes, 8, false, false, 4, "?"},
        {"shorter than its length", ByteWriter().U32(6).Text("abc").bytes, 16, false, false, 7, "abc"},
        {"no length", ByteWriter().U8(3).bytes, 8, false, false, 1, "?"},
        {"longer than the buffer: first part, rest unread", ByteWriter().U32(20).Text(std::string(20, 'z')).bytes,
         8, false, true, 11, "zzzzzzz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[32];
        // Together with the terminator at index 1 this makes an untouched buffer read as "?", so
        // the cases can tell no write from a short one.
        memset(buffer, '?', sizeof(buffer));
        buffer[1] = '\0';
        uint32_t capacity = c.capacity;
        DataStreamCursor textReader(StreamOf(c.bytes));
        // With a length of 20 and a capacity of 8, seven characters and a terminator fit. The
        // reader stops at 4 + 7 = 11 and returns false, while the String reader below takes all
        // 20.
        EXPECT_EQ(ReadLengthPrefixedText(textReader, buffer, &capacity), c.textOk);
        EXPECT_EQ(textReader.GetOffset(), c.textOffset);
        EXPECT_EQ(std::string(buffer), c.text);

        String read("unchanged");
        DataStreamCursor stringReader(StreamOf(c.bytes));
        EXPECT_EQ(ReadLengthPrefixedString(stringReader, read), c.stringOk);
        if (!c.stringOk) {
            // A failed read must not touch the caller's string.
            EXPECT_EQ(read, "unchanged");
        }
    }
}

TEST(LengthPrefixedFields, WordsOfARecord) {
    const uint32_t words[4] = {1, 0x80000000u, 0xDEADBEEF, 7};
    Ptr<DataStream> stream = DataStreamMemory::Create(Symbol("words.bin"));
    DataStreamCursor writer(stream);
    ASSERT_TRUE(WriteWords2(writer, words));
    ASSERT_TRUE(WriteWords3(writer, words));
    ASSERT_TRUE(WriteWords4(writer, words));
    // The words lie back to back with no count ahead of them: 2 + 3 + 4 words, 36 bytes.
    EXPECT_EQ(BytesOf(stream), ByteWriter()
                                   .U32(1).U32(0x80000000u)
                                   .U32(1).U32(0x80000000u).U32(0xDEADBEEF)
                                   .U32(1).U32(0x80000000u).U32(0xDEADBEEF).U32(7)
                                   .bytes);
    // A cursor with no stream behind it reports failure.
    DataStreamCursor nowhere;
    EXPECT_FALSE(WriteWords2(nowhere, words));
}
