#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/resources/Deflate.h"

#include "TestSourceStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// zlib raw deflate of data, optionally cut into blocks by full flushes, with
// the level and strategy switched between blocks.
struct ZlibSettings {
    int level;
    int strategy;
    int memLevel = 8;
    uint32_t blockBytes = 0;  // 0: one call
};

Bytes ZlibDeflate(const Bytes& data, const ZlibSettings& settings) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, settings.level, Z_DEFLATED, -15, settings.memLevel, settings.strategy), Z_OK);
    Bytes out(deflateBound(&stream, data.size()) + 1024 + data.size() / 8);
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    stream.next_in = const_cast<Bytef*>(data.data());
    size_t done = 0;
    int turn = 0;
    while (settings.blockBytes && data.size() - done > settings.blockBytes) {
        stream.avail_in = settings.blockBytes;
        EXPECT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
        done += settings.blockBytes;
        // Alternate stored, fixed and dynamic blocks.
        static const int kLevels[] = {0, 1, 6};
        static const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_DEFAULT_STRATEGY};
        ++turn;
        EXPECT_EQ(deflateParams(&stream, kLevels[turn % 3], kStrategies[turn % 3]), Z_OK);
    }
    stream.avail_in = uInt(data.size() - done);
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

Bytes TextLike(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"the ", "inventory ", "door ", "opens ", "slowly ", "\n", ", ",
                                         "Guybrush ", "key ", "0.5 ", "true ", "scene_", "agent "};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) {
        text += kWords[random() % std::size(kWords)];
        if (random() % 6 == 0)
            text += std::to_string(random() % 1000);
    }
    return Bytes(text.begin(), text.begin() + ptrdiff_t(size));
}

// Runs of a short repeating pattern: matches at distances 1 to 8 that
// overlap what they copy.
Bytes Periodic(size_t size, uint32_t period) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (i / 300) % 2 ? uint8_t('a' + i % period) : uint8_t(i * 7 / 3);
    return bytes;
}

bool Inflates(const Bytes& compressed, uint32_t length, Bytes* out = nullptr) {
    // Exactly sized copies, so that the sanitizer sees any access outside.
    Bytes input(compressed);
    Bytes output(length);
    const bool ok = DecompressRawDeflate(output.data(), length, input.data(), uint32_t(input.size()));
    if (out)
        *out = std::move(output);
    return ok;
}

// Writes DEFLATE bits by hand, for streams zlib never produces.
class BitWriter {
public:
    void Bits(uint32_t value, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            Bit((value >> i) & 1);
    }
    // Huffman codes go most significant bit first.
    void Code(uint32_t code, uint32_t length) {
        for (uint32_t i = length; i-- > 0;)
            Bit((code >> i) & 1);
    }
    Bytes Finish() const { return mBytes; }

    void Block(bool final, uint32_t type) {
        Bits(final ? 1 : 0, 1);
        Bits(type, 2);
    }
    // A final dynamic block's counts: literal/length codes, distance codes
    // and code-length lengths that follow.
    void DynamicCounts(uint32_t litLenCount, uint32_t distCount, uint32_t codeLenCount) {
        Block(true, 2);
        Bits(litLenCount - 257, 5);
        Bits(distCount - 1, 5);
        Bits(codeLenCount - 4, 4);
    }

    // Canonical codes of a set of code lengths.
    static std::vector<uint32_t> Canonical(const std::vector<uint8_t>& lengths) {
        uint32_t counts[16] = {};
        for (uint8_t l : lengths)
            ++counts[l];
        counts[0] = 0;
        uint32_t next[16] = {};
        uint32_t code = 0;
        for (int l = 1; l < 16; ++l) {
            code = (code + counts[l - 1]) << 1;
            next[l] = code;
        }
        std::vector<uint32_t> codes(lengths.size());
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s])
                codes[s] = next[lengths[s]]++;
        return codes;
    }

    // A final dynamic block's header sending every length with code-length symbols
    // 0 to 15 (all of length 4 unless given).
    void DynamicHeader(const std::vector<uint8_t>& litLen, const std::vector<uint8_t>& dist,
                       std::vector<uint8_t> codeLenLengths = {}) {
        static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        if (codeLenLengths.empty()) {
            codeLenLengths.assign(19, 4);
            codeLenLengths[16] = codeLenLengths[17] = codeLenLengths[18] = 0;
        }
        DynamicCounts(uint32_t(litLen.size()), uint32_t(dist.size()), 19);
        for (uint8_t symbol : kOrder)
            Bits(codeLenLengths[symbol], 3);
        const std::vector<uint32_t> codes = Canonical(codeLenLengths);
        for (const auto* set : {&litLen, &dist})
            for (uint8_t length : *set)
                Code(codes[length], codeLenLengths[length]);
    }

private:
    void Bit(uint32_t bit) {
        if (mCount % 8 == 0)
            mBytes.push_back(0);
        mBytes.back() |= uint8_t(bit << (mCount % 8));
        ++mCount;
    }

    Bytes mBytes;
    uint32_t mCount = 0;
};

// A symbol of the fixed literal/length code.
void FixedSymbol(BitWriter& w, uint32_t symbol) {
    if (symbol < 144)
        w.Code(0x30 + symbol, 8);
    else if (symbol < 256)
        w.Code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        w.Code(symbol - 256, 7);
    else
        w.Code(0xC0 + symbol - 280, 8);
}

// A final dynamic block's header and nothing more.
Bytes DynamicHeaderOnly(const std::vector<uint8_t>& litLen, const std::vector<uint8_t>& dist,
                        const std::vector<uint8_t>& codeLenLengths = {}) {
    BitWriter w;
    w.DynamicHeader(litLen, dist, codeLenLengths);
    return w.Finish();
}

// A fixed block: 'a', then a match of the length symbol at the distance code.
Bytes FixedMatch(uint32_t lengthSymbol, uint32_t distanceCode) {
    BitWriter w;
    w.Block(true, 1);
    FixedSymbol(w, 'a');
    FixedSymbol(w, lengthSymbol);
    w.Code(distanceCode, 5);
    FixedSymbol(w, 256);
    return w.Finish();
}

// Literal/length lengths of a small dynamic code: 'a' and 'b' (2 bits),
// end of block (2 bits), length symbol 257 (2 bits).
std::vector<uint8_t> SmallLitLen() {
    std::vector<uint8_t> lengths(258, 0);
    lengths['a'] = lengths['b'] = 2;
    lengths[256] = lengths[257] = 2;
    return lengths;
}

} // namespace

TEST(Deflate, InflatesZlibOutputAtEveryLevelStrategyAndShapeExactly) {
    struct Shape {
        const char* name;
        Bytes data;
    };
    std::vector<Shape> shapes = {
        {"empty", {}},
        {"one byte", {0x5A}},
        {"short text", TextLike(37, 1)},
        {"text", TextLike(70000, 2)},
        {"random", RandomBytes(40000, 3)},
        {"long runs", Bytes(100000, 0xEE)},
        {"long matches", [] {
             Bytes b = RandomBytes(1000, 4);
             for (int i = 0; i < 6; ++i)
                 b.insert(b.end(), b.begin(), b.begin() + 1000);
             return b;
         }()},
    };
    for (uint32_t period = 1; period <= 8; ++period)
        shapes.push_back({"period", Periodic(5000 + period * 131, period)});

    const ZlibSettings settings[] = {
        {0, Z_DEFAULT_STRATEGY},        {1, Z_DEFAULT_STRATEGY, 9},   {1, Z_FIXED},
        {6, Z_DEFAULT_STRATEGY},        {9, Z_DEFAULT_STRATEGY, 9},   {6, Z_HUFFMAN_ONLY},
        {6, Z_RLE},                     {9, Z_FILTERED, 1},           {1, Z_DEFAULT_STRATEGY, 8, 4096},
        {6, Z_DEFAULT_STRATEGY, 8, 997},
    };
    for (const Shape& shape : shapes) {
        for (const ZlibSettings& s : settings) {
            SCOPED_TRACE(testing::Message() << shape.name << " size " << shape.data.size() << " level " << s.level
                                            << " strategy " << s.strategy << " blocks " << s.blockBytes);
            const Bytes compressed = ZlibDeflate(shape.data, s);
            const uint32_t size = uint32_t(shape.data.size());
            Bytes out;
            ASSERT_TRUE(Inflates(compressed, size, &out));
            EXPECT_EQ(out, shape.data);
            // Exactly the length: one byte less or more fails.
            if (size) {
                EXPECT_FALSE(Inflates(compressed, size - 1));
            }
            EXPECT_FALSE(Inflates(compressed, size + 1));
        }
    }
}

TEST(Deflate, EveryTruncationOfAValidStreamFails) {
    const Bytes data = TextLike(3000, 9);
    for (const ZlibSettings& s : {ZlibSettings{0, Z_DEFAULT_STRATEGY}, ZlibSettings{1, Z_FIXED},
                                  ZlibSettings{6, Z_DEFAULT_STRATEGY, 8, 1000}}) {
        const Bytes compressed = ZlibDeflate(data, s);
        for (size_t cut = 0; cut < compressed.size(); ++cut)
            EXPECT_FALSE(Inflates(Bytes(compressed.begin(), compressed.begin() + ptrdiff_t(cut)), 3000))
                << "level " << s.level << " cut at " << cut;
    }
}

TEST(Deflate, BytesAfterTheFinalBlockAreIgnored) {
    const Bytes data = TextLike(500, 5);
    Bytes compressed = ZlibDeflate(data, {1, Z_DEFAULT_STRATEGY});
    compressed.insert(compressed.end(), {0xFF, 0x00, 0x13});
    Bytes out;
    ASSERT_TRUE(Inflates(compressed, 500, &out));
    EXPECT_EQ(out, data);
}

TEST(Deflate, AcceptsHandBuiltStreamsThatZlibDoesNotWrite) {
    struct Case {
        const char* name;
        Bytes stream;
        std::string expected;
    };
    std::vector<Case> cases;
    // Two stored blocks, the first empty and not final.
    cases.push_back({"stored", {0x00, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'x', 'y', 'z'}, "xyz"});

    const std::vector<uint32_t> smallCodes = BitWriter::Canonical(SmallLitLen());
    const auto smallSymbols = [&](BitWriter& w, std::initializer_list<uint32_t> symbols) {
        for (const uint32_t symbol : symbols)
            w.Code(smallCodes[symbol], 2);
    };
    {
        // A dynamic block whose distance code has a single code of one bit.
        BitWriter w;
        w.DynamicHeader(SmallLitLen(), {1});
        smallSymbols(w, {'a', 'b', 257});  // 257: length 3
        w.Code(0, 1);                      // distance 1
        smallSymbols(w, {256});
        cases.push_back({"single distance code", w.Finish(), "abbbb"});
    }
    {
        // Literals only: no distance code at all.
        BitWriter w;
        w.DynamicHeader(SmallLitLen(), {0});
        smallSymbols(w, {'b', 'a', 256});
        cases.push_back({"no distance codes", w.Finish(), "ba"});
    }
    {
        // A literal/length code of the end-of-block code alone.
        BitWriter w;
        std::vector<uint8_t> litLen(257, 0);
        litLen[256] = 1;
        w.DynamicHeader(litLen, {0});
        w.Code(0, 1);
        cases.push_back({"end of block alone", w.Finish(), ""});
    }
    {
        // Fixed block: a match of 258 at distance 1 (symbol 285), then one of
        // length 3 at the largest distance the output allows.
        BitWriter w;
        w.Block(true, 1);
        FixedSymbol(w, 'q');
        FixedSymbol(w, 285);
        w.Code(0, 5);
        FixedSymbol(w, 257);
        w.Code(16, 5);  // distance 257 + 7 extra bits: 259
        w.Bits(2, 7);
        FixedSymbol(w, 256);
        cases.push_back({"longest match and farthest distance", w.Finish(), std::string(262, 'q')});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        ASSERT_TRUE(Inflates(c.stream, uint32_t(c.expected.size()), &out));
        EXPECT_EQ(std::string(out.begin(), out.end()), c.expected);
    }
}

TEST(Deflate, CorruptStreamsFailCleanly) {
    struct Case {
        const char* name;
        Bytes stream;
        uint32_t length;
    };
    std::vector<Case> cases;
    cases.push_back({"empty input", {}, 0});
    cases.push_back({"block type 3", {0x07, 0x00}, 0});
    cases.push_back({"stored length check wrong", {0x01, 0x03, 0x00, 0xFC, 0xFE, 'x', 'y', 'z'}, 3});
    cases.push_back({"stored longer than input", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'x', 'y'}, 5});
    cases.push_back({"stored longer than output", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'x', 'y', 'z'}, 2});
    cases.push_back({"no final block", {0x00, 0x00, 0x00, 0xFF, 0xFF}, 0});
    // Fixed blocks of 'a' and one match.
    cases.push_back({"distance beyond the output start", FixedMatch(257, 1), 4});
    cases.push_back({"distance symbol 30", FixedMatch(257, 30), 4});
    cases.push_back({"length symbol 286", FixedMatch(286, 0), 4});
    cases.push_back({"match past the output end", FixedMatch(258, 0), 3});
    // Dynamic block headers.
    const std::vector<uint8_t> oneDistance(1, 1);
    std::vector<uint8_t> litLen = SmallLitLen();
    litLen['c'] = 2;  // five codes of two bits
    cases.push_back({"over-subscribed literal/length code", DynamicHeaderOnly(litLen, oneDistance), 1});
    litLen = SmallLitLen();
    litLen['b'] = 0;  // three codes of two bits leave a quarter unused
    cases.push_back({"incomplete literal/length code", DynamicHeaderOnly(litLen, oneDistance), 1});
    litLen = SmallLitLen();
    litLen[256] = 0;
    litLen['c'] = 2;
    cases.push_back({"no end-of-block code", DynamicHeaderOnly(litLen, oneDistance), 1});
    cases.push_back({"over-subscribed distance code", DynamicHeaderOnly(SmallLitLen(), {1, 1, 1}), 1});
    cases.push_back({"incomplete distance code of several codes", DynamicHeaderOnly(SmallLitLen(), {2, 2, 2}), 1});
    std::vector<uint8_t> codeLen(19, 4);
    codeLen[16] = codeLen[17] = codeLen[18] = 0;
    codeLen[15] = 0;  // leaves the code-length code incomplete
    cases.push_back({"incomplete code-length code", DynamicHeaderOnly(SmallLitLen(), oneDistance, codeLen), 1});
    codeLen.assign(19, 5);
    codeLen[0] = codeLen[1] = 1;  // two one-bit codes fill the space alone
    cases.push_back({"over-subscribed code-length code", DynamicHeaderOnly(SmallLitLen(), oneDistance, codeLen), 1});
    {
        BitWriter w;
        w.DynamicCounts(287, 1, 19);
        w.Bits(0, 32);
        w.Bits(0, 32);
        cases.push_back({"too many literal/length codes", w.Finish(), 1});
    }
    {
        // Code-length symbols 16, 17, 18 and 0 only, two bits each: 0 is
        // code 0, 16 code 1, 17 code 2, 18 code 3.
        const auto repeatsOnly = [] {
            BitWriter w;
            w.DynamicCounts(257, 1, 4);
            for (int i = 0; i < 4; ++i)
                w.Bits(2, 3);
            return w;
        };
        BitWriter first = repeatsOnly();
        first.Code(1, 2);  // symbol 16 with nothing to repeat
        first.Bits(0, 32);
        cases.push_back({"repeat with no previous length", first.Finish(), 1});
        BitWriter past = repeatsOnly();
        for (int i = 0; i < 3; ++i) {
            past.Code(3, 2);  // symbol 18: 138 zeros, three times over 258 lengths
            past.Bits(127, 7);
        }
        past.Bits(0, 32);
        cases.push_back({"repeat past the last length", past.Finish(), 1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Inflates(c.stream, c.length));
    }
}

TEST(Deflate, RandomlyDamagedStreamsNeverTouchMemoryOutsideTheBuffers) {
    Bytes data = TextLike(20000, 11);
    const Bytes tail = Periodic(6000, 3);
    data.insert(data.end(), tail.begin(), tail.end());
    const Bytes streams[] = {ZlibDeflate(data, {6, Z_DEFAULT_STRATEGY, 8, 7000}),
                             ZlibDeflate(data, {1, Z_FIXED}), ZlibDeflate(data, {9, Z_DEFAULT_STRATEGY})};
    std::mt19937 random(20240531);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        Bytes damaged = streams[iteration % 3];
        const uint32_t flips = 1 + random() % 4;
        for (uint32_t f = 0; f < flips; ++f) {
            // Mostly in the header area, where the code tables are.
            const size_t limit = random() % 2 ? std::min<size_t>(damaged.size(), 80) : damaged.size();
            damaged[random() % limit] ^= uint8_t(1u << (random() % 8));
        }
        if (random() % 4 == 0)
            damaged.resize(random() % damaged.size());
        const uint32_t length = random() % 8 == 0 ? uint32_t(random() % (data.size() * 2)) : uint32_t(data.size());
        // Any answer will do; the sanitizers watch the accesses.
        Inflates(damaged, length);
    }
}

TEST(Deflate, CompressRawDeflateMatchesZlibLevelOneWithMemoryLevelNine) {
    const Bytes data = TextLike(50000, 21);
    Bytes out(60000);
    uint32_t length = uint32_t(out.size());
    ASSERT_TRUE(CompressRawDeflate(out.data(), length, data.data(), uint32_t(data.size())));
    out.resize(length);
    EXPECT_EQ(out, ZlibDeflate(data, {1, Z_DEFAULT_STRATEGY, 9}));
    Bytes back;
    ASSERT_TRUE(Inflates(out, uint32_t(data.size()), &back));
    EXPECT_EQ(back, data);
}

TEST(Deflate, CompressRawDeflateThatCannotFitLeavesTheLengthAlone) {
    const Bytes data = RandomBytes(4096, 22);
    Bytes out(4096);
    uint32_t length = 4096;
    EXPECT_FALSE(CompressRawDeflate(out.data(), length, data.data(), 4096));
    EXPECT_EQ(length, 4096u);
    length = 0;
    EXPECT_FALSE(CompressRawDeflate(out.data(), length, data.data(), 4096));
    EXPECT_EQ(length, 0u);
}

TEST(Deflate, CompressRawDeflateGivesBackAllItsMemory) {
    const Bytes data = TextLike(30000, 23);
    Bytes out(40000);
    const bool madeScratch = !ThreadTempHeap::HasBlock();
    if (madeScratch)
        ThreadTempHeap::Create(1u << 20);
    ASSERT_TRUE(ThreadTempHeap::HasBlock());
    // On the scratch heap, then with the scratch heap unavailable.
    for (const bool scratchTaken : {false, true}) {
        SCOPED_TRACE(scratchTaken ? "engine heap" : "scratch heap");
        if (scratchTaken) {
            ASSERT_NE(ThreadTempHeap::Take(), nullptr);
        }
        const uint32_t mark = ThreadTempHeap::GetMark();
        const uint64_t heapBytes = EngineHeap::GetBytesInUse();
        uint32_t length = uint32_t(out.size());
        EXPECT_TRUE(CompressRawDeflate(out.data(), length, data.data(), uint32_t(data.size())));
        EXPECT_EQ(ThreadTempHeap::GetMark(), mark);
        EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBytes);
        if (scratchTaken)
            ThreadTempHeap::Release();
    }
    if (madeScratch)
        ThreadTempHeap::Destroy();
}

// ---- Against streams Python's zlib made (deflate/make_deflate_fixtures.py) ----

static Bytes DeflateFixture(const char* name) {
    std::ifstream file(std::string(ENGINE_DEFLATE_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Level 1 with memory level 9 is what the engine asks of zlib: its output is
// Python's, byte for byte, so Python's zlib.decompress(c, -15) reads it. The
// empty input gives the short empty stream.
TEST(Deflate, CompressRawDeflateWritesWhatPythonsZlibWrites) {
    const struct {
        const char* plain;   // null: no bytes
        const char* stream;
    } cases[] = {{"plain.txt", "plain.level1mem9.deflate"}, {nullptr, "empty.level1mem9.deflate"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.stream);
        const Bytes plain = row.plain ? DeflateFixture(row.plain) : Bytes();
        const Bytes expected = DeflateFixture(row.stream);
        ASSERT_FALSE(expected.empty());
        Bytes out(plain.size() + 64);
        uint32_t length = uint32_t(out.size());
        ASSERT_TRUE(CompressRawDeflate(out.data(), length, plain.data(), uint32_t(plain.size())));
        out.resize(length);
        EXPECT_EQ(out, expected);
    }
}

// Python's level-1 stream (its default memory level) inflates with exactly
// its length and with no other.
TEST(Deflate, DecompressRawDeflateTakesPythonsStreamAtItsExactLengthOnly) {
    const Bytes plain = DeflateFixture("plain.txt");
    const Bytes stream = DeflateFixture("plain.level1.deflate");
    ASSERT_FALSE(plain.empty());
    const struct {
        int32_t delta;
        bool ok;
    } cases[] = {{0, true}, {1, false}, {-1, false}, {-int32_t(plain.size()), false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.delta);
        const uint32_t expected = uint32_t(int64_t(plain.size()) + row.delta);
        Bytes out(expected);
        EXPECT_EQ(DecompressRawDeflate(out.data(), expected, stream.data(), uint32_t(stream.size())), row.ok);
        if (row.ok)
            EXPECT_EQ(out, plain);
    }
    const Bytes empty = DeflateFixture("empty.level1mem9.deflate");
    EXPECT_TRUE(DecompressRawDeflate(nullptr, 0, empty.data(), uint32_t(empty.size())));
}

// Ten thousand compressions, half of them into a destination too small,
// leave the scratch mark and the engine heap as they found them.
TEST(Deflate, CompressRawDeflateLeavesNoHeapBlockAfterManyCalls) {
    const Bytes plain = DeflateFixture("plain.txt");
    Bytes out(plain.size());
    const bool madeScratch = !ThreadTempHeap::HasBlock();
    if (madeScratch)
        ThreadTempHeap::Create(1u << 20);
    const uint32_t mark = ThreadTempHeap::GetMark();
    const uint64_t heapBytes = EngineHeap::GetBytesInUse();
    for (int call = 0; call < 10000; ++call) {
        const bool bFits = call % 2 == 0;
        uint32_t length = bFits ? uint32_t(out.size()) : 100u;
        ASSERT_EQ(CompressRawDeflate(out.data(), length, plain.data(), 2000), bFits) << call;
        if (!bFits)
            ASSERT_EQ(length, 100u);
    }
    EXPECT_EQ(ThreadTempHeap::GetMark(), mark);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBytes);
    if (madeScratch)
        ThreadTempHeap::Destroy();
}
