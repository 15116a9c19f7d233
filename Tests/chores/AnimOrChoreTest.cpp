// Animation-or-chore references over real resource files: which handle a
// float pass goes to, what loads on demand, lock balance, and the least
// animation and chore resources in both meta streams.

#include "../handles/HandleTestSupport.h"
#include "../metastream/MetaStreamJSONTestSupport.h"

#include "GameEngine/animation/values/templates/AnimationContentWriter.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/containers/ComputedValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace HandleTest;

namespace {

// Each test starts with two resources on disk, walk.anm of length 2.5 and wave.chore of length 4,
// so a result can be traced to its source by length or name. No test here writes absent.anm,
// absent.chore or other.chore; they stand for resources that are named but cannot be found.
class AnimOrChoreTest : public HandleFixture {
protected:
    void SetUp() override {
        HandleFixture::SetUp();
        Animation walk;
        // The two lengths differ from each other and from a new chore's default of 1.0, so a
        // length read back tells which resource it came from.
        walk.mLength = 2.5f;
        WriteFile("walk.anm", WriteObject(walk));
        Chore wave;
        wave.mName = "wave";
        wave.mLength = 4.0f;
        WriteFile("wave.chore", WriteObject(wave));
    }

    // A null name leaves that handle default-constructed, with no record and an empty name. That
    // is a different case from a name without a file, where the handle has a record but nothing to
    // load.
    static AnimOrChore Make(const char* animation, const char* chore) {
        AnimOrChore value;
        if (animation)
            value.mhAnim = Handle<Animation>(Symbol(animation));
        if (chore)
            value.mhChore = Handle<Chore>(Symbol(chore));
        return value;
    }

    // Captures for the whole test; its text explains failed reads, and some tests compare it with
    // the expected message.
    ConsoleCapture console;
};

// The expected outcome in the tables below; None means that neither handle qualifies.
enum class Chosen { None, Anim, Chore };

// The animation handle is taken when its record holds an object, is marked
// loaded, or has not failed and its file can be found; choosing loads nothing.
TEST_F(AnimOrChoreTest, FloatPassChoosesTheUsableHandle) {
    struct Case {
        const char* name;
        const char* animation;
        const char* chore;
        // How the animation's record is prepared before the choice is made. The chore's record is
        // left as it is in every state.
        enum { Plain, LoadedThenRemoved, MarkedFailed, MarkedLoaded } state;
        Chosen chosen;
    };
    const Case cases[] = {
        {"animation found", "walk.anm", "wave.chore", Case::Plain, Chosen::Anim},
        {"animation missing", "absent.anm", "wave.chore", Case::Plain, Chosen::Chore},
        {"animation missing, no chore", "absent.anm", nullptr, Case::Plain, Chosen::None},
        {"chore only", nullptr, "wave.chore", Case::Plain, Chosen::Chore},
        {"nothing set", nullptr, nullptr, Case::Plain, Chosen::None},
        {"animation failed before", "walk.anm", "wave.chore", Case::MarkedFailed, Chosen::Chore},
        {"missing but marked loaded", "absent.anm", "wave.chore", Case::MarkedLoaded, Chosen::Anim},
        {"object held, file gone", "walk.anm", "wave.chore", Case::LoadedThenRemoved, Chosen::Anim},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnimOrChore value = Make(c.animation, c.chore);
        // Null when the row names no animation. Such rows are all Plain, so the other states may
        // use the pointer without a check.
        HandleObjectInfo* const animInfo = value.mhAnim.GetHandleObjectInfo();
        switch (c.state) {
        case Case::Plain:
            break;
        case Case::MarkedFailed:
            animInfo->SetLoadFailed();
            break;
        case Case::MarkedLoaded:
            // The flag is set with no object behind it and no file to find, so this row passes
            // only if the flag alone is enough.
            animInfo->SetFlags(eHandleFlag_Loaded);
            break;
        case Case::LoadedThenRemoved:
            // The object is loaded first, then its file is removed and the directories are
            // refreshed, so the file can no longer qualify the handle and only the object held by
            // the record can.
            ASSERT_NE(value.mhAnim.Get(), nullptr);
            std::filesystem::remove(PathOf(c.animation));
            ResourceDirectory::RefreshAll();
            break;
        }
        // Taken after the state is prepared, so the check after the three calls below sees only
        // what choosing itself did. In the LoadedThenRemoved row it is true before and after.
        const bool animationHeld = animInfo && animInfo->GetObject();
        // The result is compared by address with the handles inside value, so an equal handle
        // stored elsewhere would not match. It stays null when neither is expected.
        const HandleBase* expected = nullptr;
        if (c.chosen == Chosen::Anim)
            expected = &value.mhAnim;
        else if (c.chosen == Chosen::Chore)
            expected = &value.mhChore;
        EXPECT_EQ(value.ChooseHandle(), expected);
        EXPECT_EQ(value.PassFloat(0.5f), expected != nullptr);
        float given = 0.5f;
        // The same decision has to come out through the meta operation, where the float travels as
        // user data and the choice shows only as success or failure.
        EXPECT_EQ(PerformMetaOperation(&value, GetMetaClassDescription<AnimOrChore>(), nullptr, eMetaOpFloatPass,
                                       &MetaOperationNotHandled, &given),
                  expected ? eMetaOp_Succeed : eMetaOp_Fail);
        EXPECT_EQ(animInfo && animInfo->GetObject(), animationHeld) << "choosing loaded the animation";
        // Null for a row without a chore. Otherwise the record must still be without an object,
        // even when the chore is the handle chosen.
        if (HandleObjectInfo* const choreInfo = value.mhChore.GetHandleObjectInfo()) {
            EXPECT_EQ(choreInfo->GetObject(), nullptr) << "choosing loaded the chore";
        }
        // Handles made from one name share a record, so the marks set for a row are taken back
        // here. The last row needs walk.anm to load after an earlier row marked it failed.
        if (c.state == Case::MarkedLoaded)
            animInfo->ClearFlags(eHandleFlag_Loaded);
        if (c.state == Case::MarkedFailed)
            animInfo->ResetLoadState();
        // The object is still in memory though its file is gone, so the file is written again from
        // it.
        if (c.state == Case::LoadedThenRemoved)
            WriteFile(c.animation, WriteObject(*value.mhAnim.Get()));
    }
}

// Unlike the choice for a float pass, GetObject does load: the animation first, and the chore only
// when the animation gives nothing. The result is an untyped pointer, so the expected source
// decides which cast is valid.
TEST_F(AnimOrChoreTest, GetObjectLoadsTheAnimationElseTheChore) {
    struct Case {
        const char* name;
        const char* animation;
        const char* chore;
        Chosen loaded;
    };
    const Case cases[] = {
        {"animation wins over the chore", "walk.anm", "wave.chore", Chosen::Anim},
        {"missing animation falls back", "absent.anm", "wave.chore", Chosen::Chore},
        {"chore only", nullptr, "wave.chore", Chosen::Chore},
        {"nothing loads", "absent.anm", "absent.chore", Chosen::None},
        {"nothing set", nullptr, nullptr, Chosen::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading works on a const reference because the object goes into the shared record, not
        // into the reference.
        const AnimOrChore value = Make(c.animation, c.chore);
        void* const object = value.GetObject();
        switch (c.loaded) {
        case Chosen::Anim:
            ASSERT_NE(object, nullptr);
            // Comparing with the record's own object shows that no copy is handed out, and that
            // the cast below matches the type.
            EXPECT_EQ(object, value.mhAnim.GetHandleObjectInfo()->GetObject());
            EXPECT_FLOAT_EQ(static_cast<Animation*>(object)->mLength, 2.5f);
            // The animation row comes first in the table, before later rows load wave.chore into
            // the record that its name shares.
            if (value.mhChore.GetHandleObjectInfo()) {
                EXPECT_EQ(value.mhChore.GetHandleObjectInfo()->GetObject(), nullptr) << "chore loaded needlessly";
            }
            break;
        case Chosen::Chore:
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object, value.mhChore.GetHandleObjectInfo()->GetObject());
            EXPECT_EQ(static_cast<Chore*>(object)->mName, String("wave"));
            break;
        case Chosen::None:
            EXPECT_EQ(object, nullptr);
            break;
        }
        // Emptiness follows what could be loaded, not what is named: the row with absent.anm and
        // absent.chore has two names and still counts as empty.
        EXPECT_EQ(value.IsEmpty(), c.loaded == Chosen::None);
    }
}

TEST_F(AnimOrChoreTest, NameIsTheAnimationsWhenSetElseTheChores) {
    EXPECT_EQ(Make("walk.anm", "wave.chore").GetName(), Symbol("walk.anm"));
    EXPECT_EQ(Make("absent.anm", "wave.chore").GetName(), Symbol("absent.anm"));
    EXPECT_EQ(Make(nullptr, "wave.chore").GetName(), Symbol("wave.chore"));
    EXPECT_EQ(Make(nullptr, nullptr).GetName(), Symbol());
}

// Every lock count taken is given back once: by Clear, by destruction, and
// by a copy of a locked reference, which holds counts of its own.
TEST_F(AnimOrChoreTest, LockCountsStayBalanced) {
    AnimOrChore value = Make("walk.anm", "wave.chore");
    HandleObjectInfo* const anim = value.mhAnim.GetHandleObjectInfo();
    HandleObjectInfo* const chore = value.mhChore.GetHandleObjectInfo();
    // Reads both records anew at each call, so the expectations below compare live counts with the
    // starting pair.
    const auto counts = [&] { return std::pair(anim->GetLockCount(), chore->GetLockCount()); };
    // Later counts are measured from here, so the test does not depend on the records starting at
    // zero.
    const auto unlocked = counts();

    value.Lock();
    // A second Lock on a locked reference adds nothing: each count is one above the start, not
    // two.
    value.Lock();
    EXPECT_EQ(counts(), std::pair(unlocked.first + 1, unlocked.second + 1));
    {
        // The copy is locked as its source is and adds one count to each record: one from value
        // and one from copy make two.
        AnimOrChore copy(value);
        EXPECT_TRUE(copy.IsLocked());
        EXPECT_EQ(counts(), std::pair(unlocked.first + 2, unlocked.second + 2));
        AnimOrChore assigned;
        assigned = copy;
        EXPECT_EQ(counts(), std::pair(unlocked.first + 3, unlocked.second + 3));
        // Assignment gives back the counts the target held, including the one on wave.chore,
        // although the new value names that same chore. Both records go from three back to two.
        assigned = Make(nullptr, "wave.chore");   // unlocked source: the old counts go
        EXPECT_FALSE(assigned.IsLocked());
        EXPECT_EQ(counts(), std::pair(unlocked.first + 2, unlocked.second + 2));
    }
    // Leaving the block destroys copy and with it one count per record. assigned was already
    // unlocked and gives nothing back, so only the count held by value remains.
    EXPECT_EQ(counts(), std::pair(unlocked.first + 1, unlocked.second + 1));

    // These keep the records alive, so their counts can be read after Clear.
    const HandleBase keepAnim = value.mhAnim, keepChore = value.mhChore;
    // One Clear undoes both Lock calls above, since together they took a single count, and it
    // empties both handles.
    value.Clear();
    EXPECT_FALSE(value.IsLocked());
    EXPECT_TRUE(value.mhAnim.IsEmpty() && value.mhChore.IsEmpty());
    EXPECT_EQ(counts(), unlocked);
}

// A computed reference starts empty, takes an initial value whole, and is
// taken into the output, lock and all, from contribution x factor = 0.5 on;
// every lock count it took goes back with it.
TEST_F(AnimOrChoreTest, ComputedValueTakesBothHandlesAndTheLockFromHalfWeight) {
    // Creation has to be installed for the type before the first CreateComputedValue call below.
    InstallComputedValueCreation<AnimOrChore>();
    AnimOrChore locked = Make("walk.anm", "wave.chore");
    locked.Lock();
    HandleObjectInfo* const anim = locked.mhAnim.GetHandleObjectInfo();
    // Includes the count that locked itself holds, so the expectations below show only what the
    // computed value adds.
    const int32_t lockedCount = anim->GetLockCount();

    // Without an initial value the result must be a default reference, with no handles and no
    // lock.
    ComputedValueBase* const empty = CreateComputedValue(GetMetaClassDescription<AnimOrChore>());
    ASSERT_NE(empty, nullptr);
    const auto& fresh = *static_cast<const ComputedValue<AnimOrChore>*>(empty->GetComputedValue());
    EXPECT_TRUE(fresh.mValue.mhAnim.IsEmpty() && fresh.mValue.mhChore.IsEmpty());
    EXPECT_FALSE(fresh.mValue.IsLocked());
    // The caller owns what CreateComputedValue returns and deletes it.
    delete empty;

    ComputedValueBase* const made = CreateComputedValue(GetMetaClassDescription<AnimOrChore>(), &locked);
    ASSERT_NE(made, nullptr);
    auto& typed = *static_cast<ComputedValue<AnimOrChore>*>(made->GetComputedValue());
    EXPECT_TRUE(typed.mValue.IsLocked());
    // The initial value is copied in, and the copy takes one lock count of its own beside that of
    // locked.
    EXPECT_EQ(anim->GetLockCount(), lockedCount + 1);

    // With a contribution of 1 the product equals the factor, so the rows probe the threshold
    // directly: 1 x 0.49 = 0.49 stays below one half, while 1 x 0.5 = 0.5 reaches it.
    typed.mContribution = 1.0f;
    const struct {
        float factor;
        bool taken;
    } cases[] = {{0.49f, false}, {0.5f, true}, {1.0f, true}, {0.0f, false}};
    for (const auto& c : cases) {
        // Each row starts from an unlocked reference with no animation and a different chore, so a
        // value that is not taken shows in all three checks. A locked output also gives its count
        // back when the row ends.
        AnimOrChore out = Make(nullptr, "other.chore");
        made->BlendInto(&out, c.factor);
        EXPECT_EQ(out.mhAnim.GetHandleObjectInfo() == anim, c.taken) << c.factor;
        EXPECT_EQ(out.IsLocked(), c.taken) << c.factor;
        EXPECT_EQ(out.mhChore.GetHandleObjectInfo() == locked.mhChore.GetHandleObjectInfo(), c.taken) << c.factor;
    }
    delete made;
    // The outputs went at the end of their rows and the computed value has just been deleted, so
    // only the count of locked is left.
    EXPECT_EQ(anim->GetLockCount(), lockedCount);
}

TEST_F(AnimOrChoreTest, DescriptionListsTheTwoHandlesWithoutItsOwnSerializer) {
    MetaClassDescription* const type = GetMetaClassDescription<AnimOrChore>();
    EXPECT_STREQ(type->mpTypeInfoName, "class AnimOrChore");
    EXPECT_TRUE(type->HasFlags(MetaFlag_BasicType));
    // The members form a linked list in declaration order. Both are checked by name and type, and
    // the null link after the second fixes the count at two.
    const MetaMemberDescription* const first = type->mpFirstMember;
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->mpName, "mhAnim");
    EXPECT_EQ(first->mpMemberDesc, GetMetaClassDescription<Handle<Animation>>());
    ASSERT_NE(first->mpNextMember, nullptr);
    EXPECT_STREQ(first->mpNextMember->mpName, "mhChore");
    EXPECT_EQ(first->mpNextMember->mpMemberDesc, GetMetaClassDescription<Handle<Chore>>());
    EXPECT_EQ(first->mpNextMember->mpNextMember, nullptr);
    // No serialize operation is registered for the type, so its stored form rests on the two
    // members listed above.
    EXPECT_EQ(type->GetOperation(eMetaOpSerialize), nullptr);
    EXPECT_STREQ(GetMetaClassDescription<Animation>()->mpExt, "anm");
    EXPECT_STREQ(GetMetaClassDescription<Chore>()->mpExt, "chore");
    EXPECT_STREQ(GetMetaClassDescription<Handle<Animation>>()->mpTypeInfoName, "class Handle<class Animation>");
}

// A stored reference is its two handles by name; the lock flag is not kept.
TEST_F(AnimOrChoreTest, RoundTripInBothStreams) {
    // Covers each combination of set and unset handles, so a handle without a name has to survive
    // storage too.
    const struct {
        const char* animation;
        const char* chore;
    } cases[] = {{"walk.anm", nullptr}, {nullptr, "wave.chore"}, {"walk.anm", "wave.chore"}, {nullptr, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.animation ? c.animation : "-") + " " + (c.chore ? c.chore : "-"));
        AnimOrChore written = Make(c.animation, c.chore);
        // Locked before writing, because the unlocked result below proves nothing unless the
        // source had the flag set.
        written.Lock();
        AnimOrChore fromBinary, fromJson;
        ASSERT_EQ(ReadObject(WriteObject(written), fromBinary), eMetaOp_Succeed) << console.Text();
        const std::string text = MetaStreamTest::WriteJSON(written);
        ASSERT_EQ(MetaStreamTest::ReadJSON(text, fromJson), eMetaOp_Succeed) << console.Text() << text;
        for (const AnimOrChore* read : {&fromBinary, &fromJson}) {
            // A handle that was not set must come back with the empty name, not with a name left
            // over from the other handle.
            EXPECT_EQ(read->mhAnim.GetObjectName(), c.animation ? Symbol(c.animation) : Symbol());
            EXPECT_EQ(read->mhChore.GetObjectName(), c.chore ? Symbol(c.chore) : Symbol());
            EXPECT_FALSE(read->IsLocked());
        }
    }
}

TEST_F(AnimOrChoreTest, AnimationAndChoreRoundTrip) {
    Animation animation;
    // An older version on purpose: writing replaces it in the source object itself, which the
    // check after the first write observes.
    animation.mVersion = 2;
    animation.mFlags.mFlags = 0x30;
    animation.mName = Symbol("walk");
    animation.mLength = 1.75f;
    animation.mAdditiveMask = 0.5f;
    Chore chore;
    // The defaults are checked before the members change. The values set next differ from them, so
    // a member skipped by a stream would show up as 4 or 1.0 on reading.
    EXPECT_EQ(chore.mFlags.mFlags, 4u);
    EXPECT_FLOAT_EQ(chore.mLength, 1.0f);
    chore.mName = "greet";
    chore.mFlags.mFlags = 0x9;
    chore.mLength = 3.25f;

    Animation fromBinary, fromJson;
    ASSERT_EQ(ReadObject(WriteObject(animation), fromBinary), eMetaOp_Succeed) << console.Text();
    // Checked between the two writes, since the binary write has already changed the object. The
    // JSON write therefore starts from the current version.
    EXPECT_EQ(animation.mVersion, Animation::kWrittenVersion) << "writing stores the current version";
    ASSERT_EQ(MetaStreamTest::ReadJSON(MetaStreamTest::WriteJSON(animation), fromJson), eMetaOp_Succeed)
        << console.Text();
    for (const Animation* read : {&fromBinary, &fromJson}) {
        // The literal pins the number itself: with the check against kWrittenVersion above,
        // raising the constant makes this line fail until it is updated as well.
        EXPECT_EQ(read->mVersion, 5);
        EXPECT_EQ(read->mFlags.mFlags, 0x30u);
        EXPECT_EQ(read->mName, Symbol("walk"));
        EXPECT_FLOAT_EQ(read->mLength, 1.75f);
        EXPECT_FLOAT_EQ(read->mAdditiveMask, 0.5f);
    }

    Chore choreBinary, choreJson;
    ASSERT_EQ(ReadObject(WriteObject(chore), choreBinary), eMetaOp_Succeed) << console.Text();
    ASSERT_EQ(MetaStreamTest::ReadJSON(MetaStreamTest::WriteJSON(chore), choreJson), eMetaOp_Succeed)
        << console.Text();
    for (const Chore* read : {&choreBinary, &choreJson}) {
        EXPECT_EQ(read->mName, String("greet"));
        EXPECT_EQ(read->mFlags.mFlags, 0x9u);
        EXPECT_FLOAT_EQ(read->mLength, 3.25f);
    }
}

// The value count closes the stored animation; one whose count claims values
// its block does not hold fails instead of loading without them.
TEST_F(AnimOrChoreTest, StoredAnimationWithValuesFailsToRead) {
    Animation animation;
    animation.mAdditiveMask = 1.0f;   // marks the end of the members
    MetaStreamTest::Bytes bytes = WriteObject(animation);
    // The bytes of 1.0f in little-endian order. The search stops at the first match, so no member
    // stored before the mask may hold the same four bytes.
    const uint8_t mask[4] = {0x00, 0x00, 0x80, 0x3f};
    const auto end = std::search(bytes.begin(), bytes.end(), std::begin(mask), std::end(mask));
    ASSERT_NE(end, bytes.end());
    // The tool properties ("0") and the block follow: its size (18), then the
    // value count, the key data size, the type count and the name marker.
    const size_t count = size_t(end - bytes.begin()) + 4 + 1 + 4;
    // The offset passes the mask (4 bytes), the tool properties (1) and the block size (4): a mask
    // found at 40 puts the count at 49. The bound comes first because the comparison below reads
    // from count - 4 up to count + 4.
    ASSERT_LE(count + 4, bytes.size());
    // The size 18 followed by a value count of zero. If the layout changes, this comparison fails
    // before a wrong byte is patched.
    const uint8_t header[8] = {18, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(std::memcmp(bytes.data() + count - 4, header, 8), 0);
    Animation read;
    // The unchanged bytes must read first, so the failure further down can only come from the
    // patched count.
    ASSERT_EQ(ReadObject(bytes, read), eMetaOp_Succeed) << console.Text();

    // The lowest byte of the little-endian count, which turns 0 into 3 while the block keeps its
    // size of 18.
    bytes[count] = 3;
    WriteFile("valued.anm", bytes);
    EXPECT_NE(ReadObject(bytes, read), eMetaOp_Succeed);
    // The same bytes, now loaded as a file through a handle, must leave it without an object
    // rather than with an animation lacking its values.
    EXPECT_EQ(Handle<Animation>(Symbol("valued.anm")).Get(), nullptr);
    EXPECT_NE(console.Text().find("3 values do not fit the stream"), std::string::npos) << console.Text();
}

// An animation a content tool wrote with a keyframed value loads through its
// handle with the value, as a game's resource functions load it.
TEST_F(AnimOrChoreTest, ContentWrittenAnimationLoadsWithItsValue) {
    // The returned description is not used here; the call makes sure it exists before the
    // animation is read.
    GetMetaClassDescription<KeyframedValue<float>>();
    Animation keeper;
    keeper.mLength = 2.0f;
    auto glow = std::make_unique<KeyframedValue<float>>(Symbol("lamp_glow"));
    glow->AddSample(0.0f, 0.0f, eTangentKnot);
    glow->AddSample(2.0f, 1.0f, eTangentKnot);
    // The animation takes ownership, so glow is null from here on.
    keeper.AddAnimatedValue(std::move(glow));
    const Ptr<DataStream> file = WriteAnimationWithValues(keeper, Symbol("keeper.anm"));
    ASSERT_TRUE(file);
    WriteFile("keeper.anm", MetaStreamTest::BytesOf(file));
    const Handle<Animation> handle{Symbol("keeper.anm")};
    // Get loads the file, and the handle is dereferenced below only once an object is there.
    ASSERT_NE(handle.Get(), nullptr) << console.Text();
    ASSERT_EQ(handle->GetValueCount(), 1u);
    const AnimationValueInterfaceBase* const value = handle->GetValue(0);
    EXPECT_EQ(value->GetName(), Symbol("lamp_glow"));
    // The stored type is compared first, because the cast that follows is valid only for this
    // exact value type.
    ASSERT_EQ(value->GetMetaClassDescription(), GetMetaClassDescription<KeyframedValue<float>>());
    // Halfway between the samples (0, 0) and (2, 1): time 1 of 2 gives 0.5.
    EXPECT_FLOAT_EQ(static_cast<const KeyframedValue<float>*>(value)->Evaluate(1.0f), 0.5f);
}

} // namespace

namespace {

// The name's extension picks the handle; any other type leaves the
// reference empty, and a previous value is gone in every case.
TEST_F(AnimOrChoreTest, SetFromStringGoesByTheExtension) {
    struct Case {
        const char* name;
        Chosen set;
    };
    const Case cases[] = {
        {"wave.chore", Chosen::Chore},
        {"walk.anm", Chosen::Anim},
        {"harbour.d3dtx", Chosen::None},
        {"no_extension", Chosen::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both handles start set and locked, so whatever SetFromString fails to drop shows in the
        // checks below.
        AnimOrChore value = Make("walk.anm", "wave.chore");
        value.Lock();
        HandleObjectInfo* const before = value.mhAnim.GetHandleObjectInfo();
        const int32_t locks = before->GetLockCount();
        value.SetFromString(String(c.name));
        // Exactly one count goes back, even in the row that sets walk.anm again: the new reference
        // names the same record but starts unlocked.
        EXPECT_EQ(before->GetLockCount(), locks - 1);
        EXPECT_FALSE(value.IsLocked());
        EXPECT_EQ(value.mhAnim.GetObjectName(), c.set == Chosen::Anim ? Symbol(c.name) : Symbol());
        EXPECT_EQ(value.mhChore.GetObjectName(), c.set == Chosen::Chore ? Symbol(c.name) : Symbol());
    }
}

// A reference from a string and one converted from a chore handle are equal
// (the member-wise comparison: both handles are the same records).
TEST_F(AnimOrChoreTest, EqualAcrossStringAndHandle) {
    MetaClassDescription* const type = GetMetaClassDescription<AnimOrChore>();
    AnimOrChore fromText;
    String text("wave.chore");
    ASSERT_EQ(PerformMetaOperation(&fromText, type, nullptr, eMetaOpFromString, &MetaOperation_FromStringDefault,
                                   &text),
              eMetaOp_Succeed);
    // Starts out naming an animation, so the conversion has to clear that handle as well as set
    // the chore.
    AnimOrChore converted = Make("walk.anm", nullptr);
    const Handle<Chore> chore(Symbol("wave.chore"));
    // The source travels as a pointer with the description of its type, so chore has to outlive
    // the call.
    MetaConvertFromRecord from{&chore, GetMetaClassDescription<Handle<Chore>>()};
    ASSERT_EQ(PerformMetaOperation(&converted, type, nullptr, eMetaOpConvertFrom, &MetaOperation_ConvertFrom, &from),
              eMetaOp_Succeed);
    EXPECT_TRUE(converted.mhAnim.IsEmpty());
    EXPECT_TRUE(MetaStreamTest::Equivalent(fromText, converted));
    const AnimOrChore other = Make(nullptr, "other.chore");
    EXPECT_FALSE(MetaStreamTest::Equivalent(fromText, const_cast<AnimOrChore&>(other)));
}

// A missing animation falls back to the chore's length, unlike GetName, which stays with the
// missing name. With nothing set the length is zero.
TEST_F(AnimOrChoreTest, LengthOfTheAnimationElseTheChore) {
    EXPECT_FLOAT_EQ(Make("walk.anm", "wave.chore").GetLength(), 2.5f);
    EXPECT_FLOAT_EQ(Make("absent.anm", "wave.chore").GetLength(), 4.0f);
    EXPECT_FLOAT_EQ(Make(nullptr, nullptr).GetLength(), 0.0f);
}

// The readers load the animation first and fall back to the chore.
TEST_F(AnimOrChoreTest, ReadersFallBackFromTheAnimationToTheChore) {
    const struct {
        const char* animation;
        const char* chore;
        Chosen loads;
    } cases[] = {
        {"walk.anm", "wave.chore", Chosen::Anim},
        {"absent.anm", "wave.chore", Chosen::Chore},
        {nullptr, "wave.chore", Chosen::Chore},
        {"absent.anm", "absent.chore", Chosen::None},
        {nullptr, nullptr, Chosen::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.animation ? c.animation : "-") + " " + (c.chore ? c.chore : "-"));
        const AnimOrChore value = Make(c.animation, c.chore);
        // Asked before EnsureLoaded, so the answer cannot depend on that call having loaded
        // something for this reference.
        EXPECT_EQ(value.IsNull(), c.loads == Chosen::None);
        EXPECT_EQ(value.EnsureLoaded(), c.loads != Chosen::None);
        // The chore is the fallback even when nothing loads: an empty reference still reports the
        // chore type, and the record below is that of the chore handle, which may be null.
        EXPECT_EQ(value.GetType(), c.loads == Chosen::Anim ? GetMetaClassDescription<Animation>()
                                                           : GetMetaClassDescription<Chore>());
        HandleObjectInfo* const info = value.GetHandleObjectInfo();
        EXPECT_EQ(info, c.loads == Chosen::Anim ? value.mhAnim.GetHandleObjectInfo()
                                                : value.mhChore.GetHandleObjectInfo());
    }
}

// Load takes the usable handle; with none it reports false.
TEST_F(AnimOrChoreTest, LoadTakesTheUsableHandle) {
    EXPECT_TRUE(Make("walk.anm", nullptr).Load());
    EXPECT_TRUE(Make("absent.anm", "wave.chore").Load());
    EXPECT_FALSE(Make(nullptr, "absent.chore").Load());
    EXPECT_FALSE(Make(nullptr, nullptr).Load());
    // Being valid takes a name, not a file: the same absent.chore that fails to load two lines
    // above still counts as valid.
    EXPECT_TRUE(Make(nullptr, "absent.chore").IsValid(0.0f));
    EXPECT_FALSE(Make(nullptr, nullptr).IsValid(0.0f));
}

// Equal when the chosen handles name the same resource; which handle holds
// it does not matter.
TEST_F(AnimOrChoreTest, EqualityComparesTheChosenAddresses) {
    const struct {
        AnimOrChore a, b;
        bool equal;
    } cases[] = {
        {Make(nullptr, "wave.chore"), Make(nullptr, "wave.chore"), true},
        {Make("walk.anm", nullptr), Make("walk.anm", "wave.chore"), true},
        {Make("walk.anm", nullptr), Make(nullptr, "wave.chore"), false},
        {Make(nullptr, nullptr), Make(nullptr, nullptr), true},
        {Make(nullptr, nullptr), Make(nullptr, "wave.chore"), false},
        {Make(nullptr, "absent.chore"), Make(nullptr, "other.chore"), false},   // neither located
        {Make(nullptr, "absent.chore"), Make(nullptr, "absent.chore"), true},
    };
    for (const auto& c : cases) {
        // The record starts with the opposite of the expected answer, so an operation that leaves
        // it untouched fails in every row.
        MetaEquivalenceRecord record{!c.equal, &c.b};
        EXPECT_EQ(PerformMetaOperation(const_cast<AnimOrChore*>(&c.a), GetMetaClassDescription<AnimOrChore>(),
                                       nullptr, eMetaOpEquivalence, &MetaOpEquivalenceDefault, &record),
                  eMetaOp_Succeed);
        EXPECT_EQ(record.mbEqual, c.equal) << c.a.GetName().AsCrcText() << " " << c.b.GetName().AsCrcText();
    }
}

// Dependents of the animation when it names one, else of the chore; a
// failure names the resource.
TEST_F(AnimOrChoreTest, LoadDependentsReportsTheFailingResource) {
    // There is no fallback here: absent.anm fails although wave.chore could be loaded. A reference
    // with nothing set succeeds, as there is nothing to load.
    const struct {
        const char* animation;
        const char* chore;
        int32_t result;
        const char* failing;
    } cases[] = {
        {nullptr, "wave.chore", eMetaOp_Succeed, nullptr},
        {nullptr, nullptr, eMetaOp_Succeed, nullptr},
        {"absent.anm", "wave.chore", eMetaOp_Fail, "absent.anm"},
        {nullptr, "absent.chore", eMetaOp_Fail, "absent.chore"},
    };
    for (const auto& c : cases) {
        // The whole console text is compared below, so messages from the previous row must be
        // gone.
        console.Clear();
        AnimOrChore value = Make(c.animation, c.chore);
        EXPECT_EQ(PerformMetaOperation(&value, GetMetaClassDescription<AnimOrChore>(), nullptr,
                                       eMetaOpLoadDependentResources, &MetaOpSkip, nullptr),
                  c.result);
        // The message gives the resource by the CRC text of its symbol, so the expected string is
        // built the same way. Rows that succeed must print nothing.
        const std::string message = c.failing ? std::string("\"") + Symbol(c.failing).AsCrcText() +
                                                    "\": Failed to load all dependant resources.\n"
                                              : std::string();
        EXPECT_EQ(console.Text(), message);
    }
}

} // namespace
