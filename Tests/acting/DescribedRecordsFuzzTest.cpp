// The described-records fuzzer's seeds and saved inputs, replayed through
// its own code: each input either fails to read or reads back the same.

#include "../fuzz/DescribedRecordsFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"

#include "GameEngine/meta/SerializedVersionInfo.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

// A tagged input's file, without its leading record byte.
MetaStreamTest::Bytes FileOf(const MetaStreamTest::Bytes& input) {
    // The input must have at least its record byte, since the range starts one past the beginning.
    return MetaStreamTest::Bytes(input.begin() + 1, input.end());
}

// Finds a saved input by its exact name and drops the record byte, leaving what ReadObject
// expects. A missing name is recorded as a failure and gives no bytes, so the caller's read then
// works on an empty file.
MetaStreamTest::Bytes SavedFile(const char* name) {
    for (const FuzzInputs::SavedInput& input : FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "described_records"))
        if (input.name == name)
            return FileOf(input.bytes);
    ADD_FAILURE() << name << " is missing";
    return {};
}

// Files written by our script from the stored layout read as it says.
TEST(DescribedRecordsFuzz, ScriptWrittenRecordsReadAsWritten) {
    // One record of each kind is read and compared with literal values, which do not depend on the
    // writer in this program.
    IdleSlotDefaults idle;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("idle_style7.rec"), idle), eMetaOp_Succeed);
    EXPECT_EQ(idle.mTransitionInDefault.mTransitionTime, 0.5f);
    EXPECT_EQ(idle.mTransitionInDefault.mTransitionStyle, 7);
    EXPECT_EQ(idle.mTransitionOutDefault.mTransitionStyle, 1);
    EXPECT_EQ(idle.mBasePriority, 42);
    EXPECT_EQ(idle.mSlotFriendlyName, Symbol("Fidgets"));

    SoundEventBankMap map;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("bankmap_harbour.rec"), map), eMetaOp_Succeed);
    EXPECT_TRUE(map.mbLoadAllBanksGlobally);
    ASSERT_EQ(map.mBankMap.size(), 2u);
    // A null answer means the name is not in the map, so it is ruled out before the array is used.
    const DCArray<String>* const harbour = map.FindBanks(String("harbour"));
    ASSERT_NE(harbour, nullptr);
    ASSERT_EQ(harbour->GetSize(), 2);
    EXPECT_EQ(std::string((*harbour)[1].c_str()), "gulls.bank");
    ASSERT_NE(map.FindBanks(String("cellar")), nullptr);
    // "cellar" is in the map with no banks. That differs from an unknown name: the array exists
    // and is empty.
    EXPECT_EQ(map.FindBanks(String("cellar"))->GetSize(), 0);

    SoundEventName<1> name;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("eventname_storm.rec"), name), eMetaOp_Succeed);
    EXPECT_EQ(name.mEventGuid, Symbol("storm-guid"));

    MathValueTest::MathHolder math;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("math_values.rec"), math), eMetaOp_Succeed);
    MathValueTest::MathHolder expected = MathValueTest::MakeHolder();
    // Compares whole objects by their written bytes, which covers every stored member at once.
    EXPECT_EQ(MetaStreamTest::WriteObject(math), MetaStreamTest::WriteObject(expected));
    // Checked as literals too, because the comparison of written bytes takes its expected side
    // from MakeHolder and not from fixed numbers.
    EXPECT_EQ(math.mTriangle[2], 65536);
    EXPECT_EQ(math.mBits.mWords[0], 0xA5A5000Fu);

    // A render object's base part: the scene stays as it was (none).
    RenderObjectPartHolder lamp;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("render_base_lamp.rec"), lamp), eMetaOp_Succeed);
    EXPECT_EQ(lamp.GetName(), Symbol("keeper_lamp"));
    EXPECT_EQ(lamp.GetRenderLayer(), -3);
    EXPECT_EQ(lamp.GetRenderDirty(), 0x41u);
    EXPECT_EQ(lamp.GetCategoryFlags(), 0x30004u);
    // The holder had no scene before the read, and the read must not give it one.
    EXPECT_EQ(lamp.GetScene(), nullptr);
}

// A dialog bank's wave map, written by our script, gives each wave's length
// and file name under its name; maps whose counts or lengths lie, or that
// end early, fail to read.
TEST(DescribedRecordsFuzz, BankWaveMapsReadAsWritten) {
    // Entries are looked up by the wave's name as a Symbol; the length and the file name are the
    // stored values.
    SoundBankWaveMap keeper;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("wavemap_keeper.rec"), keeper), eMetaOp_Succeed);
    const struct {
        const char* wave;
        float length;
        const char* file;
    } rows[] = {{"42.wav", 4.25f, "keeper_42"}, {"keeper_hello.wav", 1.5f, "hello"}};
    // With the sizes equal and each row found below, the map can hold nothing beyond the rows.
    ASSERT_EQ(keeper.mWaveMap.size(), std::size(rows));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.wave);
        const SoundBankWaveMapEntry* const entry = keeper.Find(Symbol(row.wave));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->fLengthSeconds, row.length);
        EXPECT_EQ(std::string(entry->strFileName.c_str()), row.file);
    }
    // A wave not in the map gives null and not an empty entry.
    EXPECT_EQ(keeper.Find(Symbol("43.wav")), nullptr);

    SoundBankWaveMap empty;
    // A map without entries is a valid file and must succeed, unlike the damaged ones below.
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("wavemap_empty.rec"), empty), eMetaOp_Succeed);
    EXPECT_TRUE(empty.mWaveMap.empty());

    for (const char* file : {"wavemap_short.rec", "wavemap_huge_count.rec", "wavemap_huge_name.rec"}) {
        SCOPED_TRACE(file);
        SoundBankWaveMap map;
        EXPECT_NE(MetaStreamTest::ReadObject(SavedFile(file), map), eMetaOp_Succeed);
    }
}

// The bus tree our script writes as "master.audiobus" reads into its
// nested buses, patterns and asset map; a copy compares equal, and so does
// a tree that differs only in its patterns. A bus with nothing set reads
// with the open low-pass cutoff and no filters. Lying counts fail.
TEST(DescribedRecordsFuzz, BusTreesReadAsWritten) {
    using SoundBusSystem::BusDescription;
    using SoundBusSystem::BusHolder;
    // Children are kept by name at each level: music and world lie under the master bus, and
    // ambient and voice under world.
    BusHolder tree;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("audiobus_master.rec"), tree), eMetaOp_Succeed);
    const BusDescription& master = tree.masterBus;
    ASSERT_EQ(master.children.size(), 2u);
    // at() throws for a missing name, so an absent bus fails the test here and is not quietly made
    // as operator[] would do.
    const BusDescription& music = master.children.at(String("music"));
    EXPECT_EQ(music.fVolumedB, -6.0f);
    EXPECT_EQ(music.fReverbWetLeveldB, -3.0f);
    EXPECT_EQ(music.fLowPassFrequencyCutoff, 8000.0f);
    EXPECT_EQ(music.fHighPassFrequencyCutoff, 40.0f);
    EXPECT_TRUE(music.bEnableLowPass);
    EXPECT_TRUE(music.bEnableHighPass);
    ASSERT_EQ(music.autoAssignPatternCollection.mIncludeMasks.GetSize(), 1);
    EXPECT_EQ(std::string(music.autoAssignPatternCollection.mIncludeMasks[0].c_str()), "music_*");
    EXPECT_EQ(std::string(music.autoAssignPatternCollection.mExcludeMasks[0].c_str()), "music_old_*");
    const BusDescription& world = master.children.at(String("world"));
    ASSERT_EQ(world.children.size(), 2u);
    const BusDescription& ambient = world.children.at(String("ambient"));
    // Ambient has one filter on and the other off, while music has both on, so flags that were
    // swapped or joined would show.
    EXPECT_TRUE(ambient.bEnableLowPass);
    EXPECT_FALSE(ambient.bEnableHighPass);
    EXPECT_EQ(ambient.fLowPassFrequencyCutoff, 5000.0f);
    const AssetCollection& voice = world.children.at(String("voice")).autoAssignPatternCollection;
    EXPECT_EQ(voice.mIncludeMasks.GetSize(), 2);
    EXPECT_EQ(std::string(voice.mPreFilter.c_str()), "dialog");
    ASSERT_EQ(tree.assetMap.size(), 2u);
    // The asset map leads from a sound's name to the name of a bus, not to the bus itself.
    EXPECT_EQ(tree.assetMap.at(Symbol("gulls.wav")), Symbol("ambient"));
    EXPECT_EQ(tree.assetMap.at(Symbol("theme.wav")), Symbol("music"));

    const BusHolder copy = tree;
    EXPECT_TRUE(copy == tree);
    // Replaces the music bus's patterns with an empty collection and leaves all else alone.
    // Comparison must pass over this difference.
    BusHolder repatterned = tree;
    repatterned.masterBus.children[String("music")].autoAssignPatternCollection = AssetCollection();
    EXPECT_TRUE(repatterned == tree) << "patterns do not count";
    BusHolder louder = tree;
    // The change is two levels below the master bus, so it is noticed only if the comparison goes
    // down through the children.
    louder.masterBus.children[String("world")].children[String("voice")].fVolumedB = 2.0f;
    EXPECT_FALSE(louder == tree);
    BusHolder remapped = tree;
    // The buses stay equal here and just one mapping differs, which shows that the asset map
    // counts as well.
    remapped.assetMap[Symbol("gulls.wav")] = Symbol("music");
    EXPECT_FALSE(remapped == tree);
    // The reflection system's equivalence answers the same.
    const auto equivalent = [&](const BusHolder& a, const BusHolder& b) {
        // The answer starts as false, so a true can only come from the operation itself.
        MetaEquivalenceRecord record{false, &b};
        // The operation takes a pointer to non-const, hence the cast. Its result tells only that
        // it ran; whether the trees are equal is in the record.
        EXPECT_EQ(PerformMetaOperation(const_cast<BusHolder*>(&a), GetMetaClassDescription<BusHolder>(), nullptr,
                                       eMetaOpEquivalence, &MetaOpEquivalenceDefault, &record),
                  eMetaOp_Succeed);
        return record.mbEqual;
    };
    EXPECT_TRUE(equivalent(repatterned, tree));
    EXPECT_FALSE(equivalent(louder, tree));
    EXPECT_FALSE(equivalent(remapped, tree));

    BusHolder unset;
    // Sets values that differ from the defaults, so that the defaults expected after the read must
    // have come from the file and not from the constructor.
    unset.masterBus.fLowPassFrequencyCutoff = 1.0f;
    unset.masterBus.bEnableLowPass = true;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("audiobus_unset.rec"), unset), eMetaOp_Succeed);
    // Equal to a new holder in everything the comparison covers; the cutoff and the switches are
    // then checked by value.
    EXPECT_TRUE(unset == BusHolder());
    EXPECT_EQ(unset.masterBus.fLowPassFrequencyCutoff, 22000.0f);
    EXPECT_FALSE(unset.masterBus.bEnableLowPass || unset.masterBus.bEnableHighPass);

    // One file is too short, and the others claim too many children, map entries or masks, so
    // counts are tested at each level of the tree.
    for (const char* file : {"audiobus_short.rec", "audiobus_huge_children.rec", "audiobus_huge_map.rec",
                             "audiobus_huge_masks.rec"}) {
        SCOPED_TRACE(file);
        BusHolder lying;
        EXPECT_NE(MetaStreamTest::ReadObject(SavedFile(file), lying), eMetaOp_Succeed);
    }
}

// A bus tree's version is its members' continued by one byte 1 (zlib's
// CRC-32 here), so its files do not pass for another type's of the same
// members.
TEST(DescribedRecordsFuzz, BusTreesCarryTheirOwnVersion) {
    // Builds the version twice: once from the members alone and once as the type gives it. The two
    // differ by one folded byte.
    MetaClassDescription* const type = GetMetaClassDescription<SoundBusSystem::BusHolder>();
    SerializedVersionInfo members;
    ASSERT_EQ(BuildVersionInfoFromMembers(nullptr, type, nullptr, &members), eMetaOp_Succeed);
    // The two stored members are the master bus and the asset map; a change in their number
    // changes every version derived from them.
    ASSERT_EQ(members.mMembers.size(), 2u);
    const Bytef one = 1;
    const SerializedVersionInfo* const own = GetSerializedVersionInfo(type);
    ASSERT_NE(own, nullptr);
    // zlib's crc32 takes the checksum so far as its first argument, so this goes on from the
    // members' value and does not start a new one.
    EXPECT_EQ(own->mVersionCrc, uint32_t(crc32(members.mVersionCrc, &one, 1)));
}

// A material swizzle's seed, written from the stored layout, reads each
// component into its own member.
TEST(DescribedRecordsFuzz, SwizzleSeedReadsAsWritten) {
    using namespace DescribedRecordsFuzz;
    // Gathers the components of every swizzle seed in the order the seeds are made, so the order
    // matters in the comparison below.
    std::vector<std::vector<int32_t>> read;
    for (const MetaStreamTest::Bytes& seed : MakeSeeds()) {
        // The first byte of a seed tells which record it holds; seeds of other kinds are passed
        // over.
        if (seed[0] != eSwizzle)
            continue;
        K3MaterialSwizzleParams swizzle;
        ASSERT_EQ(MetaStreamTest::ReadObject(FileOf(seed), swizzle), eMetaOp_Succeed);
        std::vector<int32_t> components;
        for (const MaterialSwizzleValue& component : swizzle.mSwizzle)
            components.push_back(component.mVal);
        read.push_back(components);
    }
    // The second row has zero, a negative and the largest 32-bit value, which must all be kept as
    // stored. Comparing the full list also fails if a swizzle seed is missing or added.
    const std::vector<std::vector<int32_t>> expected = {{1, 2, 3, 6}, {0, -1, 7, 0x7FFFFFFF}};
    EXPECT_EQ(read, expected);
}

// Counts and sizes that lie fail the read; a negative map count reads as
// no entries, as every container's does.
TEST(DescribedRecordsFuzz, LyingCountsFailTheRead) {
    SoundEventBankMap negative;
    // operator[] makes the entry, with no banks, before the read.
    negative.mBankMap[String("stale")];
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("bankmap_negative_count.rec"), negative), eMetaOp_Succeed);
    // A negative count adds nothing and does not clear the map either, so the one entry made above
    // is still there.
    EXPECT_EQ(negative.mBankMap.size(), 1u) << "entries already present stay";
    EXPECT_EQ(negative.FindBanks(String("harbour")), nullptr);
    // The first file lies about the number of map entries, the second about the banks within an
    // entry; both counts must be checked against the bytes that are left.
    for (const char* file : {"bankmap_huge_count.rec", "bankmap_huge_bank_count.rec"}) {
        SCOPED_TRACE(file);
        SoundEventBankMap map;
        EXPECT_NE(MetaStreamTest::ReadObject(SavedFile(file), map), eMetaOp_Succeed);
    }
    for (const char* file : {"math_values_short.rec", "math_values_sphere_block_short.rec"}) {
        SCOPED_TRACE(file);
        MathValueTest::MathHolder math;
        EXPECT_NE(MetaStreamTest::ReadObject(SavedFile(file), math), eMetaOp_Succeed);
    }
    // One file ends early, while the other has a block whose size reaches too far, so both the end
    // of the data and the block sizes are covered.
    for (const char* file : {"idle_truncated.rec", "idle_block_too_long.rec"}) {
        SCOPED_TRACE(file);
        IdleSlotDefaults idle;
        EXPECT_NE(MetaStreamTest::ReadObject(SavedFile(file), idle), eMetaOp_Succeed);
    }
    SoundEventName<1> name;
    EXPECT_NE(MetaStreamTest::ReadObject(SavedFile("eventname_short.rec"), name), eMetaOp_Succeed);
    RenderObjectPartHolder part;
    EXPECT_NE(MetaStreamTest::ReadObject(SavedFile("render_base_short.rec"), part), eMetaOp_Succeed);
}

// Cameras and skeleton instances, from the seeds and from files our script
// wrote, read with their members; a cut camera and a node count beyond the
// file fail. The handle registry names the instance's skeleton.
TEST(DescribedRecordsFuzz, CamerasAndSkeletonInstancesReadAsWritten) {
    ConsoleCapture console;
    // The registry and the handle services are set up in this order before a record with handles
    // is read, and are taken down in the reverse order at the end.
    Thread::Initialize();
    ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
    InstallHandleServices();
    for (const DescribedRecordsFuzz::StoredCamera& stored : DescribedRecordsFuzz::StoredCameras()) {
        // The seed carries its record byte: FileOf removes it for the direct read, while
        // ReadRecordInput below takes the seed whole.
        const MetaStreamTest::Bytes seed = DescribedRecordsFuzz::WriteStoredCamera(stored);
        Camera camera;
        ASSERT_EQ(MetaStreamTest::ReadObject(FileOf(seed), camera), eMetaOp_Succeed) << console.Text();
        // The effective field of view is the product of the first two lens values, not a stored
        // number. Both sides multiply the same floats, so an exact comparison holds.
        EXPECT_EQ(camera.GetEffectiveFieldOfView(), stored.mLens[0] * stored.mLens[1]);
        EXPECT_EQ(camera.GetFarClip(), stored.mLens[3]);
        const CameraEffects& effects = camera.GetEffects();
        EXPECT_EQ(effects.mDOFNearRamp, stored.mDepthOfField[2]);
        EXPECT_EQ(effects.mbDOFEnabled, stored.mbDepthOfField);
        EXPECT_EQ(effects.mFXColor.r, stored.mColor[0]);
        EXPECT_EQ(effects.mFXLevelsWhite, stored.mLevels[1]);
        EXPECT_EQ(effects.mFXRadialBlurInnerRadius, stored.mRadialBlur[0]);
        EXPECT_EQ(effects.mFXRadialBlurScale, stored.mRadialBlurTintScale[1]);
        // Also puts the seed through the fuzzer's own check, so a seed that reads correctly but
        // breaks one of its rules is noticed here.
        EXPECT_TRUE(DescribedRecordsFuzz::ReadRecordInput(seed.data(), seed.size()));
    }
    for (const DescribedRecordsFuzz::StoredSkeletonInstance& stored :
         DescribedRecordsFuzz::StoredSkeletonInstances()) {
        const MetaStreamTest::Bytes seed = DescribedRecordsFuzz::WriteStoredSkeletonInstance(stored);
        SkeletonInstance instance;
        ASSERT_EQ(MetaStreamTest::ReadObject(FileOf(seed), instance), eMetaOp_Succeed) << console.Text();
        EXPECT_EQ(instance.GetSkeleton().GetObjectName(), Symbol(stored.mpSkeleton));
        // The counts must agree before the loop, which uses the bone's index for the stored nodes
        // as well.
        ASSERT_EQ(instance.GetBoneCount(), stored.mNodes.size());
        for (uint32_t i = 0; i < instance.GetBoneCount(); ++i) {
            const Node& node = instance.GetNodeData(i).mNode;
            EXPECT_EQ(node.GetName(), Symbol(stored.mNodes[i].mpName));
            // Item 5 of the stored local numbers is the y of the translation, so a shift among the
            // numbers before it would show.
            EXPECT_EQ(node.GetLocalTransform().mTrans.y, stored.mNodes[i].mLocal[5]);
        }
        EXPECT_TRUE(DescribedRecordsFuzz::ReadRecordInput(seed.data(), seed.size()));
    }

    Camera lit;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("camera_lit.rec"), lit), eMetaOp_Succeed);
    // Like the values after it, this is the expected number written out, so the check does not
    // rest on the seed writer used above.
    EXPECT_EQ(lit.GetEffectiveFieldOfView(), 100.0f);
    EXPECT_EQ(lit.GetNearClip(), 0.5f);
    EXPECT_EQ(lit.GetEffects().mDOFCoverageBoost, 8.0f);
    EXPECT_TRUE(lit.GetEffects().mFXRadialBlurActive);
    EXPECT_EQ(lit.GetEffects().mFXRadialBlurTint.a, 0.5f);
    EXPECT_EQ(lit.GetEffects().mFXRadialBlurTintIntensity, 1.25f);
    SkeletonInstance keeper;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("skeleton_instance_keeper.rec"), keeper), eMetaOp_Succeed);
    EXPECT_EQ(keeper.GetSkeleton().GetObjectName(), Symbol("keeper.skl"));
    // Names come in node order, which fixes node 1 as "head" for the next check and makes sure
    // that it exists.
    ASSERT_EQ(keeper.GetBoneNames(), (std::vector<Symbol>{Symbol("hip"), Symbol("head")}));
    EXPECT_EQ(keeper.GetNodeData(1).mNode.GetLocalTransform().mRot.y, 1.0f);

    Camera cut;
    EXPECT_NE(MetaStreamTest::ReadObject(SavedFile("camera_short.rec"), cut), eMetaOp_Succeed);
    SkeletonInstance lying;
    EXPECT_NE(MetaStreamTest::ReadObject(SavedFile("skeleton_instance_huge_count.rec"), lying), eMetaOp_Succeed);
    // Removed before the registry is shut down, the reverse of the order in which they were set
    // up.
    RemoveHandleServices();
    HandleObjectInfoRegistry::Shutdown();
}

// Style guide override maps from files our script wrote: the entries by
// the guides' names, an empty replacement kept as empty; a count beyond the
// file and a cut file fail. The handle registry names the guides.
TEST(DescribedRecordsFuzz, StyleGuideMapsReadAsWritten) {
    ConsoleCapture console;
    Thread::Initialize();
    ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
    InstallHandleServices();
    {
        // The inner block ends the life of the maps, and of the handles they hold, before the
        // handle services are removed below.
        StyleGuideMapper mapper;
        ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("guide_map_two.rec"), mapper), eMetaOp_Succeed)
            << console.Text();
        ASSERT_EQ(mapper.mStyleGuideMap.size(), 2u);
        // The map is keyed by handles. A new handle made from the same name must find the entry,
        // so keys compare by the object they name and not by the handle itself.
        const auto house = mapper.mStyleGuideMap.find(Handle<StyleGuide>(Symbol("house.style")));
        ASSERT_NE(house, mapper.mStyleGuideMap.end());
        EXPECT_EQ(house->second.GetObjectName(), Symbol("harbour.style"));
        const auto fog = mapper.mStyleGuideMap.find(Handle<StyleGuide>(Symbol("fog.style")));
        ASSERT_NE(fog, mapper.mStyleGuideMap.end());
        // The entry for "fog.style" exists but its replacement has the empty name. This must stay
        // apart from having no entry, so the find is checked first.
        EXPECT_EQ(fog->second.GetObjectName(), Symbol());

        StyleGuideMapper empty;
        ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("guide_map_empty.rec"), empty), eMetaOp_Succeed);
        EXPECT_TRUE(empty.mStyleGuideMap.empty());
        for (const char* file : {"guide_map_huge_count.rec", "guide_map_short.rec"}) {
            SCOPED_TRACE(file);
            StyleGuideMapper lying;
            // Only the failure is checked; what the map holds after it is left open.
            EXPECT_NE(MetaStreamTest::ReadObject(SavedFile(file), lying), eMetaOp_Succeed);
        }
        EXPECT_STREQ(GetMetaClassDescription<StyleGuideMapper>()->mpExt, "sgm");
    }
    RemoveHandleServices();
    HandleObjectInfoRegistry::Shutdown();
}

// Rectangles, bit sets, idle transitions and phoneme keys from files our
// script wrote: members in list order, none in a block; cut files fail.
TEST(DescribedRecordsFuzz, SmallRecordsReadAsWritten) {
    Rect rect;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("rect_1324.rec"), rect), eMetaOp_Succeed);
    // All four values differ, so any two sides read in each other's place would show.
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.top, 2);
    EXPECT_EQ(rect.right, 3);
    EXPECT_EQ(rect.bottom, 4);
    // Writing the rectangle again must give the stored bytes. Only the first section is compared,
    // which leaves the files' headers out of it.
    EXPECT_EQ(MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(rect)),
              MetaStreamTest::FirstSection(SavedFile("rect_1324.rec")));

    BitSetBase<5> bits;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("bitset5_words.rec"), bits), eMetaOp_Succeed);
    // Includes a word with only the top bit set and one with all bits set, which would come out
    // wrong if a word were cut or changed on the way.
    const uint32_t words[5] = {1, 0x80000000u, 0, 0xFFFFFFFFu, 5};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(bits.mWords[i], words[i]) << i;
    EXPECT_EQ(MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(bits)),
              MetaStreamTest::FirstSection(SavedFile("bitset5_words.rec")));

    IdleTransitionSettings transition;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("transition_style7.rec"), transition), eMetaOp_Succeed);
    EXPECT_EQ(transition.mTransitionTime, 0.5f);
    EXPECT_EQ(transition.mTransitionStyle, 7);
    // The style is found in both members after the read, and the two must agree.
    EXPECT_EQ(transition.mTransitionStyleDummy, 7);

    PhonemeKey key;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("phoneme_key_aa.rec"), key), eMetaOp_Succeed);
    EXPECT_EQ(key.mPhoneme, Symbol("AA"));
    EXPECT_EQ(key.mFadeInTime, 0.1f);
    EXPECT_EQ(key.mHoldTime, 0.0f);
    EXPECT_EQ(key.mTargetContribution, 1.0f);

    // The objects read above are used again for the cut files. Only the results count here, as the
    // values are not looked at afterwards.
    EXPECT_NE(MetaStreamTest::ReadObject(SavedFile("rect_short.rec"), rect), eMetaOp_Succeed);
    EXPECT_NE(MetaStreamTest::ReadObject(SavedFile("bitset5_four_words.rec"), bits), eMetaOp_Succeed);
    EXPECT_NE(MetaStreamTest::ReadObject(SavedFile("transition_short.rec"), transition), eMetaOp_Succeed);
    EXPECT_NE(MetaStreamTest::ReadObject(SavedFile("phoneme_key_short.rec"), key), eMetaOp_Succeed);

    for (const MetaStreamTest::Bytes& seed : DescribedRecordsFuzz::SmallRecordSeeds())
        EXPECT_TRUE(DescribedRecordsFuzz::ReadRecordInput(seed.data(), seed.size()));
}

// Int arrays and three-word arrays from files our script wrote: the count
// and the ints; the words alone. A count past the bytes fails, a negative
// one reads as none, and a cut triple fails.
TEST(DescribedRecordsFuzz, ArraysReadAsWritten) {
    DCArray<int32_t> ints;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("int_array_three.rec"), ints), eMetaOp_Succeed);
    // The size is asserted first, because the checks that follow index the array.
    ASSERT_EQ(ints.GetSize(), 3);
    EXPECT_EQ(ints[0], 7);
    EXPECT_EQ(ints[1], -2);
    // Four different bytes, so a wrong byte order would show; the -2 before it shows that the sign
    // is kept.
    EXPECT_EQ(ints[2], 0x01020304);
    EXPECT_EQ(MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(ints)),
              MetaStreamTest::FirstSection(SavedFile("int_array_three.rec")));
    DCArray<int32_t> none;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("int_array_negative_count.rec"), none), eMetaOp_Succeed);
    // A negative count is a successful read of nothing, while the huge count below is an error.
    EXPECT_EQ(none.GetSize(), 0);
    DCArray<int32_t> lying;
    EXPECT_NE(MetaStreamTest::ReadObject(SavedFile("int_array_huge_count.rec"), lying), eMetaOp_Succeed);

    // The size is part of the type, so the file has no count before the words and a short one can
    // be noticed only by running out of bytes.
    SArray<uint32_t, 3> words;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("word_triple.rec"), words), eMetaOp_Succeed);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 0x80000000u);
    EXPECT_EQ(words[2], 0xDEADBEEFu);
    SArray<uint32_t, 3> cut;
    EXPECT_NE(MetaStreamTest::ReadObject(SavedFile("word_triple_short.rec"), cut), eMetaOp_Succeed);
}

// A language-resource proxy stores its id alone; with no current language
// database its cache stays empty.
TEST(DescribedRecordsFuzz, LanguageProxiesReadTheirIds) {
    const struct {
        const char* mpFile;
        int32_t mId;
    } cases[] = {{"language_proxy_7.rec", 7}, {"language_proxy_none.rec", -1}};
    for (const auto& c : cases) {
        LanguageResourceProxy proxy;
        // Preset to a number that neither file holds. The -1 expected from the second file must
        // therefore have been read and cannot be a leftover.
        proxy.mLangID = 12;
        ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile(c.mpFile), proxy), eMetaOp_Succeed) << c.mpFile;
        EXPECT_EQ(proxy.mLangID, c.mId);
        // An id alone gives no text; that would have to come from a language database.
        EXPECT_TRUE(proxy.GetText(false).empty());
    }
    LanguageResourceProxy cut;
    EXPECT_NE(MetaStreamTest::ReadObject(SavedFile("language_proxy_short.rec"), cut), eMetaOp_Succeed);
}

// The ambiences our script wrote read each event with its name, chance and
// ranges; a negative count reads as no events, as every container's does;
// files cut inside their events or whose count runs past them fail.
TEST(DescribedRecordsFuzz, AmbiencesReadTheirEvents) {
    struct Event {
        const char* mpGuid;
        float mChance;
        // One row for each range, in the same order as the list of pointers in the loop below; the
        // two must be changed together.
        float mRanges[4][2];   // silent, play, volume, fade: min, max
    };
    const struct {
        // A file with no expected events must still read successfully, which holds for the empty
        // one and for the one with a negative count.
        const char* mpFile;
        std::vector<Event> mEvents;
    } files[] = {
        {"ambience_empty.rec", {}},
        {"ambience_harbour.rec",
         {{"{gulls}", 40.0f, {{5.0f, 20.0f}, {1.0f, 2.0f}, {-12.0f, -3.0f}, {0.5f, 1.0f}}},
          {"{bell}", 100.0f, {{10.0f, 15.0f}, {10.0f, 15.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}}}}},
        {"ambience_negative_count.rec", {}},
    };
    ConsoleCapture console;
    for (const auto& file : files) {
        SCOPED_TRACE(file.mpFile);
        SoundAmbience::AmbienceDefinition ambience;
        ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile(file.mpFile), ambience), eMetaOp_Succeed) << console.Text();
        // Stops before the loop when the counts differ, since the loop uses the same index for the
        // expected events.
        ASSERT_EQ(ambience.mEvents.GetSize(), int32_t(file.mEvents.size()));
        for (int32_t i = 0; i < ambience.mEvents.GetSize(); ++i) {
            const SoundAmbience::EventContext& event = ambience.mEvents[i];
            const Event& expected = file.mEvents[size_t(i)];
            EXPECT_EQ(event.mEventname.mEventGuid, Symbol(expected.mpGuid)) << i;
            EXPECT_EQ(event.mPlayChance, expected.mChance) << i;
            // Puts the four members in the order of the expected rows, so that one loop can
            // compare the low and high end of each.
            const TRange<float>* const ranges[] = {&event.mSilentTimeRange, &event.mPlayTimeRange,
                                                   &event.mVolumeRangedB, &event.mVolumeFadeTimeRange};
            for (size_t r = 0; r < std::size(ranges); ++r) {
                EXPECT_EQ(ranges[r]->min, expected.mRanges[r][0]) << i << " " << r;
                EXPECT_EQ(ranges[r]->max, expected.mRanges[r][1]) << i << " " << r;
            }
        }
    }
    // Each of these must fail as a whole, even where some events could be read before the data
    // ends.
    for (const char* file : {"ambience_short.rec", "ambience_huge_count.rec"}) {
        SoundAmbience::AmbienceDefinition lying;
        EXPECT_NE(MetaStreamTest::ReadObject(SavedFile(file), lying), eMetaOp_Succeed) << file;
    }
}

// A bus tree held by Ptr outlives the drop of one of its references (the
// sanitizer sees a holder freed early); a copy of a held tree has the tree
// and the map of its source. A new holder has the default master bus and no
// map.
TEST(DescribedRecordsFuzz, HeldBusTreesLiveUntilTheirLastReference) {
    using SoundBusSystem::BusHolder;
    // Checks the starting state first: what the later parts find in a tree must then come from the
    // file or from its source.
    const BusHolder fresh;
    EXPECT_TRUE(fresh.masterBus == SoundBusSystem::DefaultBusDescription());
    EXPECT_TRUE(fresh.assetMap.empty());
    Ptr<BusHolder> first(new BusHolder());
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("audiobus_master.rec"), *first), eMetaOp_Succeed);
    // A second reference to the same tree, not a second tree.
    Ptr<BusHolder> second = first;
    // The copy is an object of its own, so it must live by its own references and not by those of
    // its source.
    Ptr<BusHolder> copy(new BusHolder(*first));
    first = nullptr;
    // The tree is still used through the second pointer after the first has let go, so dropping
    // one of two references must not destroy it.
    ASSERT_TRUE(*copy == *second);
    second = nullptr;
    // Both references to the source are gone by now, so the copy can answer only from a tree and
    // map that belong to it.
    EXPECT_EQ(copy->assetMap.at(Symbol("theme.wav")), Symbol("music"));
    EXPECT_EQ(copy->masterBus.children.size(), 2u);
}

// The fuzzer's seeds, written from the stored layout, all read with their
// values; they and the saved inputs replay through the fuzzer's own code.
TEST(DescribedRecordsFuzz, SeedsAndSavedInputsReadConsistently) {
    ConsoleCapture console;
    for (const DescribedRecordsFuzz::StoredSlotDefaults& stored : DescribedRecordsFuzz::StoredSlotDefaultsList()) {
        const MetaStreamTest::Bytes seed = DescribedRecordsFuzz::WriteStoredSlotDefaults(stored);
        IdleSlotDefaults idle;
        // Clears the defaults beforehand, so that the values compared below come from the seed.
        idle.SetUnset();
        ASSERT_EQ(MetaStreamTest::ReadObject(FileOf(seed), idle), eMetaOp_Succeed) << console.Text();
        // In the order of the stored transitions: in, default, out. The index in the loop links
        // the two, so the order has to match.
        const IdleTransitionSettings* const read[] = {&idle.mTransitionInDefault, &idle.mTransitionDefault,
                                                      &idle.mTransitionOutDefault};
        for (size_t i = 0; i < std::size(read); ++i) {
            EXPECT_EQ(read[i]->mTransitionTime, stored.mTransitions[i].mTime) << i;
            EXPECT_EQ(read[i]->mTransitionStyle, stored.mTransitions[i].mStyle) << i;
        }
        EXPECT_EQ(idle.mBasePriority, stored.mPriority);
        EXPECT_EQ(idle.mSlotFriendlyName, Symbol(stored.mpName));
        EXPECT_TRUE(DescribedRecordsFuzz::ReadRecordInput(seed.data(), seed.size()));
    }
    for (const DescribedRecordsFuzz::StoredBankMap& stored : DescribedRecordsFuzz::StoredBankMaps()) {
        const MetaStreamTest::Bytes seed = DescribedRecordsFuzz::WriteStoredBankMap(stored);
        SoundEventBankMap map;
        // Every list must have the stored names in the stored order, as banks are compared by
        // position.
        ASSERT_EQ(MetaStreamTest::ReadObject(FileOf(seed), map), eMetaOp_Succeed) << console.Text();
        EXPECT_EQ(map.mbLoadAllBanksGlobally, stored.mbLoadAll);
        ASSERT_EQ(map.mBankMap.size(), stored.mEntries.size());
        for (const auto& [name, banks] : stored.mEntries) {
            const DCArray<String>* const read = map.FindBanks(String(name));
            // Asserted because the list is used right after; an entry that has no banks still
            // gives a list and not null.
            ASSERT_NE(read, nullptr) << name;
            ASSERT_EQ(read->GetSize(), int32_t(banks.size())) << name;
            for (size_t i = 0; i < banks.size(); ++i)
                EXPECT_EQ(std::string((*read)[int32_t(i)].c_str()), banks[i]) << name;
        }
        EXPECT_TRUE(DescribedRecordsFuzz::ReadRecordInput(seed.data(), seed.size()));
    }
    for (const char* guid : DescribedRecordsFuzz::StoredEventNames()) {
        const MetaStreamTest::Bytes seed = DescribedRecordsFuzz::WriteStoredEventName(guid);
        // The name is read as a Symbol, so the comparison is with the Symbol of the stored text.
        SoundEventName<1> name;
        ASSERT_EQ(MetaStreamTest::ReadObject(FileOf(seed), name), eMetaOp_Succeed) << console.Text();
        EXPECT_EQ(name.mEventGuid, Symbol(guid));
        EXPECT_TRUE(DescribedRecordsFuzz::ReadRecordInput(seed.data(), seed.size()));
    }
    for (const DescribedRecordsFuzz::StoredRenderObjectBase& stored : DescribedRecordsFuzz::StoredRenderObjectBases()) {
        const MetaStreamTest::Bytes seed = DescribedRecordsFuzz::WriteStoredRenderObjectBase(stored);
        RenderObjectPartHolder part;
        ASSERT_EQ(MetaStreamTest::ReadObject(FileOf(seed), part), eMetaOp_Succeed) << console.Text();
        EXPECT_EQ(part.GetName(), Symbol(stored.mpName));
        EXPECT_EQ(part.GetRenderLayer(), stored.mLayer);
        EXPECT_EQ(part.GetRenderDirty(), stored.mDirty);
        EXPECT_EQ(part.GetCategoryFlags(), stored.mCategory);
        EXPECT_TRUE(DescribedRecordsFuzz::ReadRecordInput(seed.data(), seed.size()));
    }
    // Relies on the math record being the last seed. If one of another kind were added after it,
    // this would read the wrong record.
    const MetaStreamTest::Bytes math = DescribedRecordsFuzz::MakeSeeds().back();
    MathValueTest::MathHolder holder;
    ASSERT_EQ(MetaStreamTest::ReadObject(FileOf(math), holder), eMetaOp_Succeed) << console.Text();
    // Looks at one member as a sample; the whole record is compared in the test of the files
    // written by the script.
    EXPECT_EQ(holder.mPos, MathValueTest::MakeHolder().mPos);
    EXPECT_TRUE(DescribedRecordsFuzz::ReadRecordInput(math.data(), math.size()));
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "described_records");
    // Without this an empty or missing folder would pass, because the loop would have nothing to
    // replay.
    EXPECT_FALSE(inputs.empty());
    // Damaged files are replayed as well. They count as passing when they fail to read, so true
    // here does not mean that the input was read.
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(DescribedRecordsFuzz::ReadRecordInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace
