// The value templates over the resource handles of the higher folders and
// over animations-or-chores: every row described alike; a font curve in
// its stored forms (binary bytes written from the layout here, the JSON
// document's member order read by Python's json); what enters its checksum;
// and compressed handle keys, with the key data and heap they take.

#include "GameEngine/app/ValueTemplateTypes.h"

#include "../animation/values/templates/HandleValueChecks.h"
#include "../fuzz/FuzzReplay.h"
#include "../fuzz/KeyframedHandlesFuzzInputs.h"
#include "../fuzz/StoredFile.h"
#include "../metastream/MetaStreamJSONTestSupport.h"
#include "../support/HandleRegistryFixture.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/playback/AnimationScratchBuffer.h"
#include "Platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace HandleValueTemplatesTest {

using MetaStreamTest::Bytes;
using MetaStreamTest::ByteWriter;
using namespace HandleValueChecks;

// Checks that keyframed and compressed values over handles survive each stored form unchanged and
// take and give back exactly the memory they should. One known curve is built in memory, and its
// stored bytes are spelled out separately by hand. The curve then goes through the binary,
// versionless and JSON readers, and the same set of expectations is applied after each. The
// compressed half builds small key streams and reads them from a key data block of a chosen size,
// with heap failures injected on request. Its heap and reference checks compare counts taken
// before and after, so the order of the steps between two measurements matters.
class HandleValueTemplates : public HandleRegistryFixture {};

// Each row pairs a value type with a sample object name whose extension suits that type. A type
// without a line here is not covered by this test.
TEST_F(HandleValueTemplates, EveryRowIsDescribedAlike) {
    ExpectRow<AnimOrChore>("walk.anm");
    ExpectRow<Handle<D3DMesh>>("lamp.d3dmesh");
    ExpectRow<Handle<Dlg>>("harbour.dlog");
    ExpectRow<Handle<Font>>("caption.font");
    ExpectRow<Handle<PhonemeTable>>("keeper.ptable");
    ExpectRow<Handle<SoundData>>("gull.wav");
    ExpectRow<Handle<SoundEventData>>("gull.soundeventdata");
    ExpectRow<Handle<SoundEventSnapshotData>>("storm.soundeventsnapshotdata");
    ExpectRow<Handle<SoundReverbDefinition>>("cave.reverb");
    ExpectRow<Handle<SoundBusSnapshot::Snapshot>>("quiet.bussnapshot");
    ExpectRow<Handle<SoundBusSnapshot::SnapshotSuite>>("night.snapshotsuite");
    ExpectRow<Handle<SoundAmbience::AmbienceDefinition>>("shore.ambience");
    ExpectRow<Handle<K3Texture>>("sea.d3dtx");
    ExpectRow<Handle<WalkBoxes>>("pier.wbox");
    // Chores have keyframed values only.
    ExpectKeyframedDescriptions<Handle<Chore>>();
    ExpectSampleValues<Handle<Chore>>("wave.chore");
    ExpectSampleArrayReading<Handle<Chore>>("wave.chore");
}

// Only the descriptions are checked for these three instantiations; unlike the chores above, no
// sample values or array reading are tried.
TEST_F(HandleValueTemplates, SoundEventNamesFollowTheSamePattern) {
    ExpectKeyframedDescriptions<SoundEventName<0>>();
    ExpectKeyframedDescriptions<SoundEventName<1>>();
    ExpectKeyframedDescriptions<SoundEventName<2>>();
}

// ---- A font curve in its stored forms ----------------------------------------------

KeyframedValue<Handle<Font>> MakeFontCurve() {
    // FontCurveSection and ExpectFontCurve repeat these figures by hand, so a change here has to
    // be made in both. The two keys differ in time, hint, mode and font, so that members or keys
    // read in the wrong order show up.
    KeyframedValue<Handle<Font>> value(Symbol("caption"));
    value.Animated::SetFlags(0x80000);
    value.mMinVal = Handle<Font>(Symbol("small.font"));
    value.mMaxVal = Handle<Font>(Symbol("large.font"));
    KeyframedSample<Handle<Font>>* const first = value.mSamples.AddElement();
    KeyframedSample<Handle<Font>>* const second = value.mSamples.AddElement();
    *first = {0.0f, 1.0f, true, eTangentKnot, value.mMinVal};
    *second = {1.5f, 1.0f, false, eTangentStepped, value.mMaxVal};
    value.UpdateSamples();
    return value;
}

// The object section by the member order: the animated part's block holding
// the base's block (name, flags), the range, then the samples' block (count,
// each key's time, interpolation hint, mode and value); the sample-access
// part is not stored, nor is a key's reciprocal interval.
Bytes FontCurveSection() {
    // The bytes are put together without serialising a KeyframedValue, so the comparison in the
    // round trip test can catch a changed member order. Comparing the engine's output with itself
    // could not.
    StoredFile::Writer w;
    w.Block([](StoredFile::Writer& animated) {
        animated.Block([](StoredFile::Writer& base) { base.Sym("caption").U32(0x80000); });
    });
    // Each handle sits in a block of its own that holds just the object's name as a symbol, both
    // for the range here and for the keys' values below.
    w.Block([](StoredFile::Writer& v) { v.Sym("small.font"); });
    w.Block([](StoredFile::Writer& v) { v.Sym("large.font"); });
    w.Block([](StoredFile::Writer& samples) {
        samples.I32(2);
        samples.Float(0.0f).Bool(true).I32(eTangentKnot);
        samples.Block([](StoredFile::Writer& v) { v.Sym("small.font"); });
        samples.Float(1.5f).Bool(false).I32(eTangentStepped);
        samples.Block([](StoredFile::Writer& v) { v.Sym("large.font"); });
    });
    return w.bytes;
}

void ExpectFontCurve(const KeyframedValue<Handle<Font>>& value) {
    EXPECT_EQ(value.Animated::GetName(), Symbol("caption"));
    EXPECT_EQ(value.Animated::GetFlags(), 0x80000u);
    EXPECT_EQ(value.mMinVal.GetObjectName(), Symbol("small.font"));
    EXPECT_EQ(value.mMaxVal.GetObjectName(), Symbol("large.font"));
    // An assertion rather than an expectation, because the lines below index both samples. It
    // leaves this function only; the calling test carries on.
    ASSERT_EQ(value.mSamples.mSize, 2);
    EXPECT_EQ(value.mSamples[0].mTime, 0.0f);
    EXPECT_TRUE(value.mSamples[0].mbInterpolateToNextKey);
    EXPECT_EQ(value.mSamples[0].mTangentMode, eTangentKnot);
    EXPECT_EQ(value.mSamples[0].mValue.GetObjectName(), Symbol("small.font"));
    // The file holds no reciprocal, so the reader has to work it out from the key times: 1 / (1.5
    // - 0.0), about 0.667. The 1.0 that MakeFontCurve first puts there would fail.
    EXPECT_NEAR(value.mSamples[0].mRecipTimeToNextSample, 1.0f / 1.5f, 1e-6f);
    EXPECT_EQ(value.mSamples[1].mTime, 1.5f);
    EXPECT_FALSE(value.mSamples[1].mbInterpolateToNextKey);
    EXPECT_EQ(value.mSamples[1].mTangentMode, eTangentStepped);
    EXPECT_EQ(value.mSamples[1].mValue.GetObjectName(), Symbol("large.font"));
    // The fonts are named, not loaded.
    EXPECT_FALSE(value.mSamples[1].mValue.IsLoaded());
}

TEST_F(HandleValueTemplates, AFontCurveRoundTripsInItsMemberOrder) {
    KeyframedValue<Handle<Font>> value = MakeFontCurve();
    const Bytes written = MetaStreamTest::WriteObject(value);
    // Reading back alone would also succeed if writer and reader shared the same wrong order;
    // comparing the raw section pins the layout itself.
    EXPECT_EQ(MetaStreamTest::FirstSection(written), FontCurveSection());
    KeyframedValue<Handle<Font>> again;
    ASSERT_EQ(MetaStreamTest::ReadObject(written, again), eMetaOp_Succeed);
    ExpectFontCurve(again);
    // The same bytes without the version table go member by member.
    KeyframedValue<Handle<Font>> walked;
    ASSERT_EQ(MetaStreamTest::ReadObject(MetaStreamTest::MakeVersion5(FontCurveSection()), walked), eMetaOp_Succeed);
    ExpectFontCurve(walked);
}

// The member keys of every object of the document, in document order, as
// Python's json module reads them: one line per object, keys by spaces.
std::vector<std::string> JsonObjectKeys(const std::string& document) {
    const std::string path = testing::TempDir() + "font_curve.json";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the script opens it.
    std::ofstream(path) << document;
    const std::string command = "python3 '" TEMPLATE_FIXTURES "/json_member_order.py' '" + path + "'";
    // If the pipe cannot be opened, the text stays empty and so does the returned list, which the
    // caller's check for an empty list reports.
    FILE* const pipe = popen(command.c_str(), "r");
    std::string text;
    if (pipe) {
        char buffer[4096];
        for (size_t read; (read = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
            text.append(buffer, read);
        // A script that fails makes this expectation fail, and whatever it had printed to its
        // standard output is shown with it.
        EXPECT_EQ(pclose(pipe), 0) << text;
    }
    // Only after pclose, which waits for the script to end; removed earlier, the file might be
    // gone before it was read.
    std::remove(path.c_str());
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Joins the names with single spaces and none at either end, because the result is compared with
// whole lines of the script's output.
std::string Keys(std::initializer_list<const char*> names) {
    std::string line;
    for (const char* name : names)
        line += (line.empty() ? "" : " ") + MetaStreamTest::Key(name);
    return line;
}

TEST_F(HandleValueTemplates, TheJsonDocumentKeepsTheMemberOrder) {
    KeyframedValue<Handle<Font>> value = MakeFontCurve();
    const std::string document = MetaStreamTest::WriteJSON(value);
    ASSERT_FALSE(document.empty());
    const std::vector<std::string> objects = JsonObjectKeys(document);
    // The document's own first key (its version records) leads the value's.
    const std::string curve = Keys({"Baseclass_AnimatedValueInterface<T>", "mMinVal", "mMaxVal", "mSamples"});
    const std::string key = Keys({"mTime", "mbInterpolateToNextKey", "mTangentMode", "mValue"});
    const std::string base = Keys({"mName", "mFlags"});
    auto count = [&](const std::string& line) { return std::count(objects.begin(), objects.end(), line); };
    ASSERT_FALSE(objects.empty());
    // The last line is taken as the outermost object, the one that holds the curve's own members.
    const std::string& top = objects.back();
    // Compares only the end of the line, since another key comes before the curve's. The min keeps
    // the subtraction from wrapping: with a line of 30 characters and a curve of 80 it gives 30 -
    // 30 = 0, so the whole line is compared and the test fails with a message instead of substr
    // throwing.
    EXPECT_EQ(top.substr(top.size() - std::min(top.size(), curve.size())), curve) << document;
    // One object for each of the two samples; a member added, dropped or moved would bring the
    // count to 0.
    EXPECT_EQ(count(key), 2) << document;
    EXPECT_GE(count(base), 1) << document;
    KeyframedValue<Handle<Font>> again;
    ASSERT_EQ(MetaStreamTest::ReadJSON(document, again), eMetaOp_Succeed);
    ExpectFontCurve(again);
}

uint32_t Checksum(KeyframedValue<Handle<Font>>& value) {
    // Every call starts from the same record, so two results can differ only through the contents
    // of the value.
    MetaComputeChecksumRecord record{0, false};
    PerformMetaOperation(&value, GetMetaClassDescription<KeyframedValue<Handle<Font>>>(), nullptr,
                         eMetaOpComputeChecksum, &MetaOperation_ComputeChecksum, &record);
    return record.mCrc;
}

TEST_F(HandleValueTemplates, TheChecksumCoversTimeModeAndValue) {
    using Sample = KeyframedSample<Handle<Font>>;
    // Each case alters one member of one key. The interpolation hint is stored in the file and yet
    // is expected to leave the checksum alone, so equal checksums do not prove equal files.
    const struct {
        const char* what;
        void (*change)(Sample&);
        bool bChanges;
    } cases[] = {
        {"interpolation hint", [](Sample& s) { s.mbInterpolateToNextKey = !s.mbInterpolateToNextKey; }, false},
        {"reciprocal interval", [](Sample& s) { s.mRecipTimeToNextSample = 7.0f; }, false},
        {"time", [](Sample& s) { s.mTime = 0.25f; }, true},
        {"tangent mode", [](Sample& s) { s.mTangentMode = eTangentSmooth; }, true},
        {"font", [](Sample& s) { s.mValue = Handle<Font>(Symbol("other.font")); }, true},
        {"no font", [](Sample& s) { s.mValue = Handle<Font>(); }, true},
    };
    KeyframedValue<Handle<Font>> original = MakeFontCurve();
    const uint32_t checksum = Checksum(original);
    for (const auto& c : cases) {
        // A fresh curve for every case, so that changes do not pile up and each result belongs to
        // one member.
        KeyframedValue<Handle<Font>> changed = MakeFontCurve();
        c.change(changed.mSamples[0]);
        // Comparing two booleans tests both directions: a member that should count must alter the
        // checksum, and one that should not must leave it the same.
        EXPECT_EQ(Checksum(changed) != checksum, c.bChanges) << c.what << " " << checksum;
    }
}

// ---- Compressed handle keys ------------------------------------------------------------

// The compact key stream of `names`: the count, each key's form and time,
// then the tangent bytes (every key knot).
template <class V>
Bytes KeyStream(const std::vector<std::string>& names) {
    ByteWriter w;
    w.U16(uint16_t(names.size()));
    // Key i stands at time i, which ExpectKeyFigures relies on when it checks the times.
    for (size_t i = 0; i < names.size(); ++i)
        w.Append(KeyForm<V>(names[i].c_str())).F32(float(i));
    // Each byte carries four keys at two bits each, rounded up: 4 keys take (4 + 3) / 4 = 1 byte,
    // 5 take 2 and none take 0. 0x55 is 01 01 01 01 in binary, the same mode four times; the
    // unused places of a last byte are filled too.
    for (size_t i = 0; i < (names.size() + 3) / 4; ++i)
        w.U8(0x55);
    return MetaStreamTest::MakeVersion5(w.bytes);
}

// Gives key0, key1 and so on with the extension. The names must differ, because references are
// counted for each key's object separately.
std::vector<std::string> KeyNames(size_t count, const char* extension) {
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i)
        names.push_back("key" + std::to_string(i) + extension);
    return names;
}

// Whoever looks at the value's key times must keep this result alive as long, since it owns the
// memory they lie in.
struct KeyRead {
    int32_t result = 0;
    uint32_t used = 0;
    uint64_t left = 0;   // stream bytes not read
    std::vector<uint8_t> block;   // the key data, which the times point into
};

// Reads the keys into `value` from a key data block of `blockSize` bytes.
template <class V>
KeyRead ReadKeys(CompressedKeys<V>& value, const Bytes& file, uint32_t blockSize, uint32_t heapFailures = 0) {
    KeyRead read;
    MetaStream_Binary stream;
    EXPECT_TRUE(stream.Open(MetaStreamTest::StreamOf(file, "keys.anm"), MetaStream::eMetaStream_Read));
    // The extra byte gives data() real storage even for a size of 0; the context is still told
    // only blockSize, so the limit under test does not move.
    read.block.resize(blockSize + 1);
    AnimationScratchBuffer context(&stream, read.block.data(), blockSize);
    // Armed only around the read, so that opening the stream cannot use up a failure, and cleared
    // afterwards because a read that never asks the heap would leave it waiting for a later
    // allocation.
    Win32::InjectHeapFailures(heapFailures);
    read.result = value.ReadCompressedKeys(context, 0);
    Win32::InjectHeapFailures(0);
    read.used = context.GetUsed();
    read.left = stream.GetSize() - stream.GetPos();
    stream.Close();
    // Whether the result is moved or built in place, the vector keeps its buffer, so the pointers
    // held by the value stay good in the caller.
    return read;
}

template <class V>
void ExpectKeyFigures(const char* extension) {
    // With 5 keys the times take 5 x 4 = 20 bytes and the 2 tangent bytes round up to 4, giving
    // 24. With 4 keys it is 16 and a single tangent byte, also rounded to 4, giving 20.
    const struct {
        size_t count;
        uint32_t used;   // times, then tangent bytes, each rounded to 4
    } cases[] = {{0, 0}, {1, 4 + 4}, {4, 16 + 4}, {5, 20 + 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " keys");
        const std::vector<std::string> names = KeyNames(c.count, extension);
        const Bytes file = KeyStream<V>(names);
        // The keys held here too, so that their records outlive the value.
        std::vector<V> held;
        for (const std::string& name : names)
            held.push_back(MakeKey<V>(name.c_str()));
        std::vector<int32_t> references;
        for (const V& key : held)
            references.push_back(References(NamedPart(key)));
        {
            // One read before measuring, so that anything a first read allocates and keeps is
            // already part of the baseline.
            CompressedKeys<V> warm;
            ReadKeys(warm, file, 64);
        }
        const uint64_t heapBefore = EngineHeap::GetBytesInUse();
        // Raw storage lets the value be destroyed by hand in the middle of the scope, so that what
        // its destructor gives back can be measured while the names, held keys and key data still
        // exist.
        alignas(CompressedKeys<V>) unsigned char storage[sizeof(CompressedKeys<V>)];
        auto* const value = new (static_cast<void*>(storage)) CompressedKeys<V>();
        const KeyRead read = ReadKeys(*value, file, 64);
        ASSERT_EQ(read.result, eMetaOp_Succeed);
        EXPECT_EQ(read.used, c.used);
        EXPECT_EQ(read.left, 0u) << "every tangent byte read, none when there are no keys";
        ASSERT_EQ(value->GetKeyCount(), c.count);
        EXPECT_EQ(value->GetOwnership(), c.count ? CompressedKeys<V>::kOwnsValues : 0);
        // The vector in the read result is alive at this point, so the case without keys holds
        // only as long as its memory is not part of the engine heap's count.
        EXPECT_EQ(EngineHeap::GetBytesInUse() > heapBefore, c.count > 0) << "one block for the values";
        for (size_t i = 0; i < c.count; ++i) {
            const HandleBase& key = NamedPart(value->GetKeyValues()[i]);
            EXPECT_EQ(key.GetObjectName(), Symbol(names[i].c_str()));
            EXPECT_FALSE(key.IsLoaded()) << "named, not loaded";
            // The value holds exactly one reference of its own to each object, on top of those
            // counted before the read.
            EXPECT_EQ(References(key), references[i] + 1);
            EXPECT_EQ(value->GetKeyTimes()[i], float(i));
            EXPECT_EQ(value->GetTangentMode(uint32_t(i)), eTangentKnot);
        }
        // From here on the references must be back at their earlier counts and the heap at its
        // earlier size.
        value->~CompressedKeys();
        for (size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(References(NamedPart(held[i])), references[i]) << names[i];
        EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBefore) << "the value array freed";
    }
}

TEST_F(HandleValueTemplates, CompressedKeysTakeTheirFiguresOfKeyData) {
    ExpectKeyFigures<Handle<Font>>(".font");
    ExpectKeyFigures<AnimOrChore>(".anm");
}

template <class V>
void ExpectRefusals(const char* extension) {
    const Bytes five = KeyStream<V>(KeyNames(5, extension));
    {
        SCOPED_TRACE("key data one word short");
        CompressedKeys<V> value;
        // Once unmeasured: the first report of a process may set up the
        // console's own buffers on the heap.
        ReadKeys(value, five, 20);
        const uint64_t heapBefore = EngineHeap::GetBytesInUse();
        // Five keys need 24 bytes: the 20 given hold the times exactly but leave nothing for the
        // tangent bytes. The same value is read into again, so a refusal must also leave it empty
        // after an earlier one.
        const KeyRead read = ReadKeys(value, five, 20);
        EXPECT_EQ(read.result, eMetaOp_Fail);
        EXPECT_EQ(read.used, 0u);
        EXPECT_EQ(value.GetKeyCount(), 0u);
        EXPECT_EQ(value.GetKeyValues(), nullptr);
        EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBefore);
        // A heap that would refuse is never asked.
        EXPECT_EQ(ReadKeys(value, five, 20, 1).result, eMetaOp_Fail);
    }
    {
        SCOPED_TRACE("the heap refuses the values");
        CompressedKeys<V> value;
        // 64 bytes are ample for the 24 needed, so the refused allocation is the only cause of
        // failure. No key data may count as used afterwards, although there was room for it.
        const KeyRead read = ReadKeys(value, five, 64, 1);
        EXPECT_EQ(read.result, 3);
        EXPECT_EQ(read.used, 0u);
        EXPECT_EQ(value.GetKeyCount(), 0u);
        EXPECT_EQ(value.GetKeyValues(), nullptr);
        EXPECT_EQ(value.GetOwnership(), 0);
    }
}

TEST_F(HandleValueTemplates, CompressedKeysRefuseWhatDoesNotFit) {
    ExpectRefusals<Handle<Font>>(".font");
    ExpectRefusals<AnimOrChore>(".anm");
}

TEST_F(HandleValueTemplates, SavedFuzzInputsKeepTheRules) {
    // The test has no checks of its own; the rules lie behind this call and the functions handed
    // to it.
    FuzzReplay::ExpectInputsKeepTheRules(
        ENGINE_FUZZ_INPUTS, {"keyframed_handles", &KeyframedHandlesFuzz::MakeSeeds,
                             &KeyframedHandlesFuzz::ReadKeyframedHandlesInput});
}

} // namespace HandleValueTemplatesTest
