// "anm" files of every version, written from the stored layout by
// fixtures/make_animations.py, read with their values; the files the reader
// refuses; what the engine writes (never values); copies, checksums and the
// operations of the description.

#include "../../fuzz/AnimationFuzzInputs.h"
#include "../../support/ConsoleCapture.h"
#include "../../support/HandleRegistryFixture.h"
#include "../../support/TempFolder.h"

#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, just as an empty file does, because the
// stream iterator is then at its end from the start. Fixture relies on this to report a missing
// file.
Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// EXPECT rather than ASSERT, since the function returns a value and ASSERT needs a void one. A
// missing fixture is therefore reported by name while the test goes on with no bytes.
Bytes Fixture(const std::string& name) {
    const Bytes bytes = ReadFileBytes(std::string(ANIMATION_FIXTURES) + "/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// What one read gives back. The mark has to be kept here because the stream itself is gone when
// Read returns.
struct ReadOutcome {
    int32_t mResult;
    bool mbMarked;   // the stream was marked as needing a fix-up
};

// A stream that does not open counts as eMetaOp_Fail, so callers cannot tell a refused container
// from refused contents except by the console text. The animation may already hold values when the
// result is a failure.
ReadOutcome Read(const Bytes& bytes, Animation& animation) {
    MetaStream_Binary stream;
    if (!stream.Open(MetaStreamTest::StreamOf(bytes, "test.anm"), MetaStream::eMetaStream_Read))
        return {eMetaOp_Fail, false};
    const int32_t result = MetaSerializeFull(&stream, &animation, GetMetaClassDescription<Animation>());
    // Taken while the stream is still open and after the whole animation was read, since reading
    // the values is what sets the mark.
    const bool bMarked = (stream.GetFlags() & MetaStream::eStreamFlag_Converted) != 0;
    stream.Close();
    return {result, bMarked};
}

// Gives null for a value of another type, so the static_cast runs only on an exact match of
// descriptions. The index has to be below GetValueCount, which ExpectFixtureValues checks first.
const KeyframedValue<float>* Keyframed(const Animation& animation, uint32_t index) {
    const AnimationValueInterfaceBase* const value = animation.GetValue(index);
    if (value->GetMetaClassDescription() != GetMetaClassDescription<KeyframedValue<float>>())
        return nullptr;
    return static_cast<const KeyframedValue<float>*>(value);
}

// The two values every good fixture holds: "lamp_glow" keys (0, 0.25),
// (1, 1), (2, 0.5) and "beam_turn" keys (0, 0), (4, 360).
void ExpectFixtureValues(const Animation& animation) {
    // A failed ASSERT leaves only this helper, not the test that called it. A caller that goes on
    // to index the values must check the count again.
    ASSERT_EQ(animation.GetValueCount(), 2u);
    const KeyframedValue<float>* const lamp = Keyframed(animation, 0);
    const KeyframedValue<float>* const beam = Keyframed(animation, 1);
    ASSERT_TRUE(lamp && beam);
    EXPECT_EQ(lamp->GetNumSamples(), 3);
    EXPECT_EQ(beam->GetNumSamples(), 2);
    // Times outside the keys hold the nearest end key: -1 gives 0.25 and 9 gives 0.5. Between keys
    // the values run straight: the lamp at 0.5 is halfway from 0.25 to 1, so 0.625, and at 1.5
    // halfway from 1 to 0.5, so 0.75. The beam at 2 of 4 is half of 360.
    const struct {
        const KeyframedValue<float>* value;
        float time, expected;
    } samples[] = {
        {lamp, -1.0f, 0.25f}, {lamp, 0.5f, 0.625f}, {lamp, 1.5f, 0.75f}, {lamp, 9.0f, 0.5f},
        {beam, 2.0f, 180.0f}, {beam, 4.0f, 360.0f},
    };
    for (const auto& sample : samples)
        EXPECT_FLOAT_EQ(sample.value->Evaluate(sample.time), sample.expected) << sample.time;
}

class AnimationStoredForm : public HandleRegistryFixture {
protected:
    // The base sets up first, then the types are described, so that each test body finds the
    // animation and value types known before its first Read.
    void SetUp() override {
        HandleRegistryFixture::SetUp();
        AnimationFuzz::DescribeTypes();
    }

    // Catches what the reader and writer report. Tests print it when an unexpected failure comes
    // up and search it when a failure is wanted.
    ConsoleCapture console;
};

TEST_F(AnimationStoredForm, EveryVersionReadsWithItsValues) {
    constexpr uint32_t kLampFlags = AnimationValueInterfaceBase::kFlagAnimationValue;   // stored as 0
    constexpr uint32_t kBeamFlags = AnimationValueInterfaceBase::kFlagControlValue;
    for (int32_t version = 0; version <= 5; ++version) {
        SCOPED_TRACE(version);
        Animation animation;
        const ReadOutcome read = Read(Fixture("version" + std::to_string(version) + ".anm"), animation);
        ASSERT_EQ(read.mResult, eMetaOp_Succeed) << console.Text();
        EXPECT_EQ(animation.mVersion, version);
        EXPECT_EQ(animation.mName, Symbol("keeper_wave.anm"));
        // The length is 2 although the beam's last key lies at 4, so it is the stored number and
        // is not worked out from the keys.
        EXPECT_EQ(animation.mLength, 2.0f);
        ExpectFixtureValues(animation);
        if (animation.GetValueCount() != 2)
            continue;
        // The values store their names and flags themselves; the flag words
        // of version 3 on add the value class where a value has none.
        const bool bFlagged = version >= 3;
        EXPECT_EQ(animation.GetValue(0)->GetName(), Symbol("lamp_glow"));
        EXPECT_EQ(animation.GetValue(1)->GetName(), Symbol("beam_turn"));
        EXPECT_EQ(animation.GetValue(0)->GetFlags(), bFlagged ? kLampFlags : 0u);
        EXPECT_EQ(animation.GetValue(1)->GetFlags(), kBeamFlags);
        EXPECT_EQ(read.mbMarked, bFlagged) << "a flag word without a value class marks the stream";
        // The search has to agree on name, value type and flags together, and must return the very
        // value held at index 1, not an equal one.
        EXPECT_EQ(animation.FindAnimatedValue(Symbol("beam_turn"), GetMetaClassDescription<float>(), 0, kBeamFlags),
                  animation.GetValue(1));
    }
}

TEST_F(AnimationStoredForm, NameMarkerToolPropertiesKeysInTheStreamAndRepeatedTypes) {
    Animation unnamed;
    ASSERT_EQ(Read(Fixture("unnamed_values.anm"), unnamed).mResult, eMetaOp_Succeed) << console.Text();
    ExpectFixtureValues(unnamed);
    EXPECT_EQ(unnamed.GetValue(0)->GetName(), Symbol("lamp_glow")) << "the name the value stores";

    // "1" and a property set, which is read past and dropped.
    Animation tooled;
    ASSERT_EQ(Read(Fixture("tool_properties.anm"), tooled).mResult, eMetaOp_Succeed) << console.Text();
    // The fixture does store a property set, so a false flag here shows it was dropped. The value
    // checks that follow show the reader still stopped at the right byte after it.
    EXPECT_FALSE(tooled.mToolProps.mbHasProps);
    ASSERT_EQ(tooled.GetValueCount(), 1u);
    EXPECT_EQ(tooled.GetValue(0)->GetName(), Symbol("lamp_glow"));

    // Keys the values own; one type named in two groups or two entries.
    for (const char* file : {"keys_in_stream.anm", "two_groups_v1.anm", "two_entries.anm"}) {
        // A new animation for each file, so that values from one layout cannot stand in for values
        // the next one failed to read.
        Animation animation;
        ASSERT_EQ(Read(Fixture(file), animation).mResult, eMetaOp_Succeed) << file << console.Text();
        ExpectFixtureValues(animation);
    }

    // Ownership is not the file's to give: the values are the animation's
    // (and are destroyed with it).
    Animation owning;
    ASSERT_EQ(Read(Fixture("ownership_flags.anm"), owning).mResult, eMetaOp_Succeed) << console.Text();
    ExpectFixtureValues(owning);
    // The whole flag word is compared, not just the value class bits, so an ownership bit taken
    // over from the file would fail here.
    EXPECT_EQ(owning.GetValue(0)->GetFlags(), AnimationValueInterfaceBase::kFlagAnimationValue);
    EXPECT_EQ(owning.GetValue(1)->GetFlags(), AnimationValueInterfaceBase::kFlagControlValue);

    // A count of zero is a good file and reads with success, unlike the negative count, which is
    // refused.
    Animation empty;
    ASSERT_EQ(Read(Fixture("empty.anm"), empty).mResult, eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(empty.GetValueCount(), 0u);
}

// Constant places and a turn, each one packed word (or the marker and the
// full vector), read with their names.
TEST_F(AnimationStoredForm, PackedConstantValuesReadFromTheirWords) {
    Animation animation;
    ASSERT_EQ(Read(Fixture("packed_values.anm"), animation).mResult, eMetaOp_Succeed) << console.Text();
    // Asserted before any indexing: the loop below takes values 0 to 2 as the places, and value 3
    // is the turn.
    ASSERT_EQ(animation.GetValueCount(), 4u);
    const struct {
        const char* name;
        Vector3 expected;
    } places[] = {
        {"hips_offset", Vector3(1.5f, 1.5f, 1.5f)},
        {"root_place", Vector3(10.5f, -3.0f, 1e6f)},
        {"wide_place", Vector3(-2.0f, 2.0f, -2.0f)},
    };
    for (uint32_t i = 0; i < std::size(places); ++i) {
        SCOPED_TRACE(places[i].name);
        AnimationValueInterfaceBase* const value = animation.GetValue(i);
        // The type is asserted before the static_cast below, which would otherwise read another
        // class's memory as a vector.
        ASSERT_EQ(value->GetMetaClassDescription(), GetMetaClassDescription<SingleVector3Value>());
        EXPECT_EQ(value->GetName(), Symbol(places[i].name));
        // Compared exactly, with no tolerance: the chosen numbers must come through the packed
        // word, or the full vector behind the marker, without any rounding.
        EXPECT_EQ(static_cast<SingleVector3Value*>(value)->GetValue(), places[i].expected);
    }
    AnimationValueInterfaceBase* const turn = animation.GetValue(3);
    ASSERT_EQ(turn->GetMetaClassDescription(), GetMetaClassDescription<SingleQuaternionValue>());
    EXPECT_EQ(turn->GetName(), Symbol("head_turn"));
    // The components run x, y, z, w, so this is a half turn about x: w is 0, the cosine of 90
    // degrees.
    EXPECT_EQ(static_cast<SingleQuaternionValue*>(turn)->GetValue(), Quaternion(1.0f, 0.0f, 0.0f, 0.0f));

    // The fuzzer's seed of the same values reads with them too.
    Animation seed;
    ASSERT_EQ(Read(AnimationFuzz::PackedValuesAnimation(), seed).mResult, eMetaOp_Succeed) << console.Text();
    ASSERT_EQ(seed.GetValueCount(), 4u);
    EXPECT_EQ(static_cast<SingleVector3Value*>(seed.GetValue(1))->GetValue(), Vector3(10.5f, -3.0f, 1e6f));
    EXPECT_EQ(seed.GetValue(3)->GetName(), Symbol("head"));
}

TEST_F(AnimationStoredForm, RefusesTypesCountsAndKeysItCannotTrust) {
    // Each row gives a file, part of the message it must cause, and whether the animation must
    // still be empty. The last two rows can only be refused once the values were read and counted,
    // so one value may already be there.
    const struct {
        const char* file;
        const char* message;
        bool bNothingMade;   // refused before any value was made
    } cases[] = {
        {"unknown_type.anm", "is not known", true},
        {"unknown_type_v1.anm", "is not known", true},
        {"not_a_value.anm", "class Animation is not an animated value type", true},
        {"not_a_value_v0.anm", "class Animation is not an animated value type", true},
        {"abstract_value.anm", "class AnimationValueInterfaceBase is not an animated value type", true},
        {"more_than_stored.anm", "more values than the 1 stored", true},
        {"more_than_stored_v3.anm", "more values than the 1 stored", true},
        {"key_data_beyond_stream.anm", "bytes of key data do not fit the stream", true},
        {"negative_count.anm", "a value count of -1", true},
        {"negative_key_data.anm", "-8 bytes of key data do not fit the stream", true},
        {"fewer_than_stored.anm", "holds 1 values, not the 2 stored", false},
        {"fewer_than_stored_v1.anm", "holds 1 values, not the 2 stored", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Several rows expect the same words, such as "is not known". Without clearing, the
        // message of an earlier file would satisfy a later row whose own refusal said nothing.
        console.Clear();
        Animation animation;
        EXPECT_EQ(Read(Fixture(c.file), animation).mResult, eMetaOp_Fail);
        EXPECT_NE(console.Text().find(c.message), std::string::npos) << console.Text();
        // Where the flag is false the count is left unchecked, so a caller must not take a failed
        // read to mean an empty animation.
        if (c.bNothingMade)
            EXPECT_EQ(animation.GetValueCount(), 0u);
    }
}

// What the engine writes is the layout's empty animation, which it reads back.
TEST_F(AnimationStoredForm, WritesVersionFiveAndRefusesToDropValues) {
    Animation animation;
    // An older version on purpose: the check after the write shows that it is not carried into the
    // file.
    animation.mVersion = 2;
    animation.mName = Symbol("keeper_wave.anm");
    animation.mLength = 2.0f;
    animation.mToolProps.mbHasProps = true;   // written as "0" all the same
    const Bytes written = MetaStreamTest::WriteObject(animation);
    EXPECT_EQ(MetaStreamTest::FirstSection(written), MetaStreamTest::FirstSection(Fixture("empty.anm")));
    // Writing changes the object as well as the stream: mVersion goes from 2 to the written
    // version.
    EXPECT_EQ(animation.mVersion, Animation::kWrittenVersion);
    Animation again;
    ASSERT_EQ(Read(written, again).mResult, eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(again.mLength, 2.0f);
    EXPECT_EQ(again.GetValueCount(), 0u);

    // Packed constants keep their own words and cannot be written.
    Animation posed;
    ASSERT_EQ(Read(Fixture("packed_values.anm"), posed).mResult, eMetaOp_Succeed) << console.Text();
    // A refused write gives no bytes at all, rather than a file whose values are silently missing.
    EXPECT_TRUE(MetaStreamTest::WriteObject(posed).empty());
    EXPECT_NE(console.Text().find("holds animated values of type"), std::string::npos) << console.Text();
}

// Keyframed values are written in the newer layout: one type entry per run of
// a type, the values member-wise, their flag words and names. Every layout
// of the lamp and the beam writes the same bytes, which read back the same;
// the lamp, stored without a value class, is written as an animation value.
TEST_F(AnimationStoredForm, KeyframedValuesWriteInTheNewerLayout) {
    // The fixture that supplies the expected bytes is also in the list below, so reading and
    // writing it must change nothing.
    const Bytes expected = MetaStreamTest::FirstSection(Fixture("written.anm"));
    for (const char* name : {"version0.anm", "version1.anm", "version2.anm", "version3.anm", "version4.anm",
                             "version5.anm", "two_groups_v1.anm", "keys_in_stream.anm", "two_entries.anm",
                             "written.anm"}) {
        SCOPED_TRACE(name);
        Animation animation;
        ASSERT_EQ(Read(Fixture(name), animation).mResult, eMetaOp_Succeed) << console.Text();
        const Bytes written = MetaStreamTest::WriteObject(animation);
        EXPECT_EQ(MetaStreamTest::FirstSection(written), expected);
        Animation again;
        ASSERT_EQ(Read(written, again).mResult, eMetaOp_Succeed) << console.Text();
        ExpectFixtureValues(again);
        // Here the whole output is compared, not only its first section. The second write starts
        // from an animation whose lamp already has its value class, so the result has settled
        // after one pass.
        EXPECT_EQ(MetaStreamTest::WriteObject(again), written);
    }
}

// A save that opened its target before finding out that the values cannot be written would leave a
// cut-off file. The test puts a real file in place, lets the save fail and compares the bytes on
// disk.
TEST_F(AnimationStoredForm, SavingAnAnimationWithValuesLeavesItsFileAsItWas) {
    TempFolder temp;
    const std::string folder = temp.Create("anm");
    ASSERT_FALSE(folder.empty());
    const Bytes stored = Fixture("packed_values.anm");
    {
        // The inner block closes the stream, so all bytes are on disk before the folder becomes a
        // location and the save runs.
        std::ofstream out(folder + "keeper_wave.anm", std::ios::binary);
        out.write(reinterpret_cast<const char*>(stored.data()), std::streamsize(stored.size()));
    }
    ResourceDirectory::RefreshAll();
    Ptr<ResourceConcreteLocation> location;
    ResourceConcreteLocation_Directory::Create(location, Symbol("<AnimationTest>/"), String(folder.c_str()), false);
    ASSERT_TRUE(location);

    Animation animation;
    // The same packed constants that WriteObject refuses, so the save request below has to fail
    // for its contents and not for its name or location.
    ASSERT_EQ(Read(stored, animation).mResult, eMetaOp_Succeed) << console.Text();
    ResourceSaveRequest request;
    request.mName = Symbol("keeper_wave.anm");
    request.mpLocation = location;
    EXPECT_EQ(PerformMetaOperation(&animation, GetMetaClassDescription<Animation>(), nullptr, eMetaOpSaveObject,
                                   GetDefaultMetaOperation(eMetaOpSaveObject), &request),
              eMetaOp_Fail);
    EXPECT_EQ(ReadFileBytes(folder + "keeper_wave.anm"), stored);
    location = nullptr;
}

TEST_F(AnimationStoredForm, MovesTakeTheKeyDataAndChecksumsCoverTheValues) {
    // Held by pointer so that the source can be destroyed while the moved animation is still in
    // use.
    auto original = std::make_unique<Animation>();
    ASSERT_EQ(Read(Fixture("version5.anm"), *original).mResult, eMetaOp_Succeed) << console.Text();
    const Animation moved(std::move(*original));
    EXPECT_EQ(original->GetValueCount(), 0u);
    // If the moved values still pointed into key data owned by the source, evaluating them after
    // this line would read freed memory.
    original.reset();   // the key data went with the move
    ExpectFixtureValues(moved);

    // Each call starts from a fresh record with a checksum of 0, so results do not build on one
    // another and can be compared directly.
    const auto checksum = [](Animation& animation) {
        MetaComputeChecksumRecord record = {0, false};
        EXPECT_EQ(PerformMetaOperation(&animation, GetMetaClassDescription<Animation>(), nullptr,
                                       eMetaOpComputeChecksum, MetaOperation_ComputeChecksum, &record),
                  eMetaOp_Succeed);
        return record.mCrc;
    };
    Animation named;
    ASSERT_EQ(Read(Fixture("version5.anm"), named).mResult, eMetaOp_Succeed);
    Animation again;
    ASSERT_EQ(Read(Fixture("version5.anm"), again).mResult, eMetaOp_Succeed);
    // Two separate reads of one file must agree, which they would not if an address or other state
    // of the object entered the sum.
    EXPECT_EQ(checksum(named), checksum(again));
    Animation renamed;
    ASSERT_EQ(Read(Fixture("version5.anm"), renamed).mResult, eMetaOp_Succeed);
    // Only the value's name changes; its keys, its flags and the animation's own name stay as
    // read, so a different checksum can come from nothing else.
    renamed.GetValue(0)->SetName(Symbol("lamp_dim"));
    EXPECT_NE(checksum(named), checksum(renamed)) << "the value names enter the checksum";
}

TEST_F(AnimationStoredForm, OperationsNameMeasureAttachAndInstance) {
    MetaClassDescription* const type = GetMetaClassDescription<Animation>();
    Animation animation;
    animation.mLength = 3.5f;
    String name("walk.anm");
    EXPECT_EQ(PerformMetaOperation(&animation, type, nullptr, eMetaOpSetObjectName, nullptr, &name), eMetaOp_Succeed);
    EXPECT_EQ(animation.mName, Symbol("walk.anm"));
    // Starts at 0 so that the 3.5 found afterwards must have been written by the query.
    float length = 0.0f;
    EXPECT_EQ(PerformMetaOperation(&animation, type, nullptr, eMetaOpChoreFloatQuery, nullptr, &length),
              eMetaOp_Succeed);
    EXPECT_EQ(length, 3.5f);
    EXPECT_EQ(PerformMetaOperation(&animation, type, nullptr, eMetaOpChoreValue, nullptr, nullptr), eMetaOp_Fail)
        << "instancing needs a record";

    const Handle<Animation> handle{Symbol("walk.anm")};
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    // The result is not looked at; what counts is that the animation afterwards points to the same
    // info object as the handle.
    PerformMetaOperation(&animation, type, nullptr, eMetaOpAttachToHandle, nullptr, info);
    EXPECT_EQ(animation.GetHandleObjectInfo(), info);
}

} // namespace
