// Binary buffers through the binary meta stream: an int32 size and the raw
// bytes, read back into a buffer whose old bytes go first; sizes the stream
// cannot hold are refused with a message and leave the buffer empty.

#include "MetaStreamJSONTestSupport.h"
#include "MetaStreamTestSupport.h"

#include "GameEngine/containers/BinaryBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace MetaStreamTest;

// Copies the contents so they can be compared as a vector. An empty buffer may have no data
// pointer, and then gives an empty vector.
Bytes BufferBytes(const BinaryBuffer& buffer) {
    const auto* const data = static_cast<const uint8_t*>(buffer.GetData());
    return data ? Bytes(data, data + buffer.GetSize()) : Bytes();
}

TEST(BinaryBufferStream, WritesTheSizeThenTheBytesAndReadsThemBack) {
    // Sizes 0, 1 and 5: the empty one has to store a size of zero with no bytes after it.
    const Bytes contents[] = {{}, {0x42}, {1, 2, 3, 4, 5}};
    for (const Bytes& content : contents) {
        SCOPED_TRACE(content.size());
        BinaryBuffer buffer;
        ASSERT_TRUE(buffer.SetData(int32_t(content.size()), content.data()));
        const Bytes file = WriteObject(buffer);
        // The type writes itself: no version record.
        EXPECT_EQ(MakeVersion5(ByteWriter().U32(uint32_t(content.size())).Append(content).bytes), file);

        BinaryBuffer back;
        // Nine bytes are more than any of the contents, so a read that kept the old size or tail
        // would fail the comparison. A null source is accepted here and only sets the size.
        ASSERT_TRUE(back.SetData(9, nullptr));
        ASSERT_EQ(eMetaOp_Succeed, ReadObject(file, back));
        EXPECT_EQ(content, BufferBytes(back)) << "the old bytes are replaced";
        // Reading a size of zero must leave a null data pointer, not just a size of 0.
        EXPECT_EQ(content.empty(), back.GetData() == nullptr);
    }
}

TEST(BinaryBufferStream, JSONDocumentsKeepTheBytes) {
    // Zero, 0xFF and 0x80 cannot stand as plain characters in JSON text, so they show that the
    // stored form restores arbitrary bytes.
    const Bytes contents[] = {{}, {0, 0xFF, 0x10, 0x80, 7}};
    for (const Bytes& content : contents) {
        SCOPED_TRACE(content.size());
        BinaryBuffer buffer;
        ASSERT_TRUE(buffer.SetData(int32_t(content.size()), content.data()));
        const std::string text = WriteJSON(buffer);
        ASSERT_FALSE(text.empty());
        BinaryBuffer back;
        // Two old bytes, so the buffer has to grow for the five-byte content and become empty for
        // the other.
        ASSERT_TRUE(back.SetData(2, nullptr));
        ASSERT_EQ(eMetaOp_Succeed, ReadJSON(text, back)) << text;
        EXPECT_EQ(content, BufferBytes(back)) << text;
    }
}

TEST(BinaryBufferStream, SizesTheStreamCannotHoldAreRefused) {
    struct RefusedCase {
        const char* mName;
        Bytes mSection;
        const char* mMessage;
    };
    // In the second case the size says 10 while only the four bytes of the second U32 follow. The
    // third uses the largest int32, 2147483647, with one byte behind it, so adding it to a
    // position in 32 bits would overflow.
    const RefusedCase cases[] = {
        {"negative", ByteWriter().U32(uint32_t(-4)).U32(0).bytes, "size -4 is negative"},
        {"past the end", ByteWriter().U32(10).U32(7).bytes, "10 bytes stored, 4 are left"},
        {"huge", ByteWriter().U32(0x7FFFFFFF).U8(1).bytes, "2147483647 bytes stored, 1 are left"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.mName);
        ConsoleCapture console;
        BinaryBuffer back;
        // Gives the buffer three bytes first, so the checks for size 0 and null data show that a
        // refused read clears it and does not leave the old contents.
        ASSERT_TRUE(back.SetData(3, nullptr));
        EXPECT_NE(eMetaOp_Succeed, ReadObject(MakeVersion5(c.mSection), back));
        // The message must name both the stored size and what is left, so the text is searched for
        // the exact numbers of the case.
        EXPECT_NE(std::string::npos, console.Text().find(c.mMessage)) << console.Text();
        EXPECT_NE(std::string::npos, console.Text().find("ERROR: binary buffer")) << console.Text();
        EXPECT_EQ(0, back.GetSize());
        EXPECT_EQ(nullptr, back.GetData());
    }
}

} // namespace
