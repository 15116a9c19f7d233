/*
 * Writes objects and raw values to memory streams, reads them back and compares, with and without
 * compression. The size words in the file header show whether a section was really stored
 * compressed, which the values read back could not reveal. The remaining tests pin the size at
 * which compression begins and the reuse of one stream object.
 */
#include "MetaStreamFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace MetaStreamTest;

namespace {

class MetaStreamRoundTrip : public MetaStreamFixture {};

void Fill(Bundle& b, int scale) {
    FillBundle(b, scale, "a bundle", "word %d", 1);
}

// Word 0 of the header is the magic, so the size of section 1 is at bytes 4 to 7. The compression
// flag is still part of the value, and the file must hold at least 4 * section + 4 bytes.
uint32_t DeclaredSize(const Bytes& file, int section) {
    uint32_t v = 0;
    memcpy(&v, file.data() + 4 * section, 4);
    return v;
}

} // namespace

TEST_F(MetaStreamRoundTrip, ContainersReadBackEquivalentPlainAndCompressed) {
    // Asking for compression is not enough. At scale 12 the ints take 480 bytes and the section
    // stays plain, while at scale 2000 they alone take 80000 bytes, above the 32 KiB limit.
    const struct {
        const char* name;
        int scale;
        bool compress;
        bool compressed;   // section 1 stored compressed
    } cases[] = {
        {"empty, plain", 0, false, false},
        {"small, plain", 12, false, false},
        {"small, compress asked", 12, true, false},
        {"large, plain", 2000, false, false},
        {"large, compressed", 2000, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bundle written;
        Fill(written, c.scale);
        const Bytes file = WriteObject(written, c.compress);
        ASSERT_FALSE(file.empty()) << console.Text();
        EXPECT_EQ((DeclaredSize(file, 1) & MetaStream_Binary::kCompressedSectionFlag) != 0, c.compressed);

        Bundle read;
        ASSERT_EQ(ReadObject(file, read), eMetaOp_Succeed) << console.Text();
        EXPECT_TRUE(Equivalent(read, written));
        EXPECT_EQ(read.mWords.size(), written.mWords.size());
        EXPECT_EQ(read.mTag, written.mTag);
        // One extra empty row has to break the equality, which shows that Equivalent can tell two
        // bundles apart.
        read.mGrid.PushBack(DCArray<int32_t>());
        EXPECT_FALSE(Equivalent(read, written));
    }
}

TEST_F(MetaStreamRoundTrip, SectionsAreCompressedOnlyAbove32KiB) {
    const struct {
        uint32_t size;
        bool compressed;
    } cases[] = {{32768, false}, {32769, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes payload(c.size);
        // The multiplication comes before the shift, so index 10 gives 310 >> 4, or 19. The
        // pattern repeats every 4096 bytes, which leaves the compressor something to gain.
        for (uint32_t i = 0; i < c.size; ++i)
            payload[i] = uint8_t(i * 31 >> 4);
        MetaStream_Binary stream;
        MetaStreamParams params;
        params.mbCompress = true;
        Ptr<DataStream> target = DataStreamMemory::Create(Symbol("big.bin"));
        ASSERT_TRUE(stream.Open(target, MetaStream::eMetaStream_Write, &params));
        stream.serialize_bytes(payload.data(), c.size);
        // Goes into the async section, so reading it back shows that this section is still found
        // when the one before it is compressed.
        uint32_t late = 0xA5A5A5A5;
        ASSERT_TRUE(stream.BeginAsyncSection());
        stream.serialize_uint32(&late);
        stream.EndAsyncSection();
        const uint64_t total = stream.Close();
        const Bytes file = BytesOf(target);
        EXPECT_EQ(total, file.size());
        const uint32_t declared = DeclaredSize(file, 1);
        EXPECT_EQ((declared & MetaStream_Binary::kCompressedSectionFlag) != 0, c.compressed) << console.Text();
        if (!c.compressed) {
            EXPECT_EQ(declared, c.size);
        }

        ASSERT_TRUE(stream.Open(StreamOf(file), MetaStream::eMetaStream_Read)) << console.Text();
        // A compressed section reads back padded with zeros to whole chunks.
        EXPECT_EQ(stream.GetSize(), c.compressed ? MetaStream_Binary::kContainerChunkSize : c.size);
        Bytes read(c.size);
        stream.serialize_bytes(read.data(), c.size);
        EXPECT_EQ(read, payload);
        ASSERT_TRUE(stream.BeginAsyncSection());
        // Cleared so that the value checked next can only come from the file.
        late = 0;
        stream.serialize_uint32(&late);
        EXPECT_EQ(late, 0xA5A5A5A5u);
        EXPECT_FALSE(stream.HasError());
    }
}

TEST_F(MetaStreamRoundTrip, AStreamCanBeReopenedAfterClosing) {
    MetaStream_Binary stream;
    for (int round = 0; round < 3; ++round) {
        Ptr<DataStream> target = DataStreamMemory::Create(Symbol("again.bin"));
        ASSERT_TRUE(stream.Open(target, MetaStream::eMetaStream_Write));
        int32_t value = round;
        stream.serialize_int32(&value);
        // A 20-byte header, no version table entries and the 4 bytes of the int. Closing after the
        // read has to report the same 24.
        EXPECT_EQ(stream.Close(), 24u);
        ASSERT_TRUE(stream.Open(target, MetaStream::eMetaStream_Read));
        // No round writes -1, so a read that did nothing would be noticed.
        value = -1;
        stream.serialize_int32(&value);
        EXPECT_EQ(value, round);
        EXPECT_EQ(stream.Close(), 24u);
    }
}
