// Compressed keys over the value types: streams written by
// fixtures/make_compressed_keys.py from the stored layout read back for
// every type, into a key data block sized by the layout; evaluation by the
// interval rules; the value's lifetime (empty before a read, a second read,
// heap failure, copies) and handle references balanced.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/CompressedPathBlockingValue.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/templates/CompressedKeys.h"
#include "GameEngine/animation/values/templates/KeyframedValueTypeHooks.h"

#include "../../../containers/ContainerTestSupport.h"
#include "../../../metastream/MetaStreamTestSupport.h"
#include "../../../support/HandleRegistryFixture.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/AnimationScratchBuffer.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/D3DMesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using MetaStreamTest::Bytes;

// A missing file gives empty bytes without a failure here. ReadsBack checks for that itself; other
// callers find out when the read fails.
Bytes ReadFixture(const std::string& name) {
    std::ifstream in(std::string(COMPRESSED_KEYS_FIXTURES) + "/" + name + ".keys", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Rounds up to a multiple of four: 5 becomes 8, 8 stays 8 and 0 stays 0.
uint32_t Round4(uint32_t n) { return (n + 3) & ~3u; }

// The key data a read of `count` keys takes, by the stored layout.
template <class T>
uint32_t KeyDataFor(uint32_t count, bool bInBlock) {
    // Values, times and tangent modes are rounded separately. Five floats take 20 + 20 + 4 = 44
    // bytes, the 2 mode bytes padded to 4. Five bools take 8 + 20 + 4 = 32. Values kept outside
    // the block leave just 24.
    return (bInBlock ? Round4(count * uint32_t(sizeof(T))) : 0) + 4 * count + Round4((count + 3) / 4);
}

// A stored file opened for reading, with a key data block of its own.
class StoredKeys {
public:
    // The context is set after the stream is open and refers to both the stream and the key data
    // of this object. Values read through it can point into the key data, so declare them after
    // the StoredKeys, which destroys them first.
    StoredKeys(const Bytes& file, uint32_t keyDataSize) : mKeyData(keyDataSize) {
        EXPECT_TRUE(mStream.Open(MetaStreamTest::StreamOf(file, "keys.anm"), MetaStream::eMetaStream_Read));
        mContext = AnimationScratchBuffer(&mStream, mKeyData.data(), keyDataSize);
    }
    ~StoredKeys() { mStream.Close(); }

    int32_t Read(AnimationValueInterfaceBase& value) { return value.SerializeIn(mContext, 0); }
    AnimationScratchBuffer& Context() { return mContext; }
    // A half-open range: the address just past the last byte does not count as inside.
    bool Owns(const void* p) const {
        auto* const at = static_cast<const uint8_t*>(p);
        return at >= mKeyData.data() && at < mKeyData.data() + mKeyData.size();
    }

private:
    // Sized once in the constructor and not resized afterwards, because the context and the values
    // read hold raw pointers into it.
    std::vector<uint8_t> mKeyData;
    MetaStream_Binary mStream;
    AnimationScratchBuffer mContext;
};

// The body of a stored value: base block, count, keys, tangent bytes.
struct KeySpec {
    float time;
    // One of the four eTangent values, 1 to 4. KeysFile stores it less one, in two bits.
    int32_t mode;
};
template <class Put>
Bytes KeysFile(uint32_t flags, const std::vector<KeySpec>& keys, Put putValue) {
    MetaStreamTest::ByteWriter w;
    // The base block's size counts itself: 4 bytes of size, 8 of zero name and 4 of flags make 16.
    // The key count follows in 16 bits, so more than 65535 keys would not fit.
    w.U32(16).U64(0).U32(flags).U16(uint16_t(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
        // Value and time alternate in the stream, while the loaded keys keep them in separate
        // arrays. The callback must write exactly one stored value, or every field after it
        // shifts.
        putValue(w, i);
        w.F32(keys[i].time);
    }
    // One byte for up to four keys, none for no keys. The file holds these bytes without padding;
    // the rounding to four applies to the key data alone.
    std::vector<uint8_t> modes((keys.size() + 3) / 4);
    // Two bits a key, lowest bits first. For key 5 with mode 3, the code 2 goes to byte 1, shifted
    // left by 2, giving 0x08.
    for (size_t i = 0; i < keys.size(); ++i)
        modes[i / 4] |= uint8_t((keys[i].mode - 1) << (2 * (i % 4)));
    for (const uint8_t m : modes)
        w.U8(m);
    return MetaStreamTest::MakeVersion5(w.bytes);
}

bool SameKey(const String& a, const String& b) { return a == b; }
bool SameKey(const Symbol& a, const Symbol& b) { return a == b; }
bool SameKey(const PhonemeKey& a, const PhonemeKey& b) { return a == b; }
// Handles are compared by the name of the object they refer to, so no object has to be loaded.
bool SameKey(const HandleBase& a, const HandleBase& b) { return a.GetObjectName() == b.GetObjectName(); }
bool SameKey(const AnimOrChore& a, const AnimOrChore& b) {
    // The handle template further down is not declared yet, so both calls take the HandleBase
    // overload.
    return SameKey(a.mhAnim, b.mhAnim) && SameKey(a.mhChore, b.mhChore);
}
template <class X>
bool SameKey(const Handle<X>& a, const Handle<X>& b) {
    // Needed beside the HandleBase overload: for a Handle<X> the general template at the end would
    // match more closely than a conversion to the base, and would then compare bytes.
    return a.GetObjectName() == b.GetObjectName();
}
bool SameKey(const SoundEventName<1>& a, const SoundEventName<1>& b) { return a == b; }
using PathKey = CompressedPathBlockingValue::CompressedPathInfoKey;
bool SameKey(const PathKey& a, const PathKey& b) {
    // The offset is compared by its bits, so 0.0 and -0.0 differ there, while the damping factor
    // uses the ordinary float comparison.
    return a.mFocusAgentName == b.mFocusAgentName && a.mFocusAgentBoneName == b.mFocusAgentBoneName &&
           std::memcmp(&a.mFocusAgentOffset, &b.mFocusAgentOffset, sizeof(Vector3)) == 0 &&
           a.mfDampingFactor == b.mfDampingFactor;
}
PathKey MakePathKey(const char* agent, const char* bone, Vector3 offset, float damping) {
    PathKey key;
    // An empty text leaves the name as a default Symbol instead of hashing the text.
    key.mFocusAgentName = *agent ? Symbol(agent) : Symbol();
    key.mFocusAgentBoneName = *bone ? Symbol(bone) : Symbol();
    key.mFocusAgentOffset = offset;
    key.mfDampingFactor = damping;
    return key;
}
template <class T>
bool SameKey(const T& a, const T& b) {
    // Keeps types that own memory out of the byte comparison below; such a type needs an overload
    // of its own. Comparing bytes also makes 0.0 and -0.0 different keys, which is stricter than
    // operator==.
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

Transform MakeTransform(Quaternion r, Vector3 t) { return Transform{r, t}; }
PhonemeKey MakePhoneme(const char* name, float a, float b, float c, float d) {
    return PhonemeKey(Symbol(name), a, b, c, d);
}
AnimOrChore MakeAnimOrChore(const char* anim, const char* chore) {
    // Both handles start at their default, and an empty name leaves that one untouched. The
    // expected keys set one of the two and leave the other empty.
    AnimOrChore value;
    if (*anim)
        value.mhAnim = Handle<Animation>(Symbol(anim));
    if (*chore)
        value.mhChore = Handle<Chore>(Symbol(chore));
    return value;
}

class CompressedKeysFile : public HandleRegistryFixture {
protected:
    // Reads the fixture `name` as CompressedKeys<T> and checks it against
    // the five values the script wrote, the times 0 to 4 and the modes
    // knot, knot, stepped, flat, smooth; then the same file with a key
    // block one word short is refused and leaves no keys.
    template <class T>
    void ReadsBack(const char* name, const std::vector<T>& expected, bool bInBlock) {
        SCOPED_TRACE(name);
        const Bytes file = ReadFixture(name);
        ASSERT_FALSE(file.empty());
        // The exact size the five keys need. The read must succeed with it and use it up, and must
        // fail with four bytes less, so together the two reads pin the layout from both sides.
        const uint32_t size = KeyDataFor<T>(5, bInBlock);
        {
            // Declared before the value, so that the value is destroyed while the key data it
            // points into still exists.
            StoredKeys stored(file, size);
            CompressedKeys<T> value;
            ASSERT_EQ(stored.Read(value), eMetaOp_Succeed);
            EXPECT_EQ(value.GetName(), Symbol((std::string("value_") + name).c_str()));
            EXPECT_EQ(value.GetFlags(), 0x80000u);
            ASSERT_EQ(value.GetKeyCount(), 5u);
            EXPECT_EQ(stored.Context().GetUsed(), size);
            // Where the values live decides who frees them. Inside the block, the value owns
            // nothing and its ownership is 0; outside, it has an array of its own, marked
            // kOwnsValues. The bInBlock argument states which of the two the type must use.
            EXPECT_EQ(stored.Owns(value.GetKeyValues()), bInBlock);
            EXPECT_EQ(value.GetOwnership(), bInBlock ? 0 : CompressedKeys<T>::kOwnsValues);
            const int32_t modes[] = {eTangentKnot, eTangentKnot, eTangentStepped, eTangentFlat, eTangentSmooth};
            for (uint32_t i = 0; i < 5; ++i) {
                EXPECT_TRUE(SameKey(value.GetKeyValues()[i], expected[i])) << "key " << i;
                // Exact comparison holds because 0 to 4 are stored without rounding in a float.
                EXPECT_EQ(value.GetKeyTimes()[i], float(i));
                EXPECT_EQ(value.GetTangentMode(i), modes[i]);
            }
            // Before the first key, on a stepped key, and at and after the last.
            EXPECT_TRUE(SameKey(value.Evaluate(-1.0f), expected[0]));
            // Key 2 is stepped, so its value holds up to the next key at 3.0, however near the
            // time comes.
            EXPECT_TRUE(SameKey(value.Evaluate(2.7f), expected[2]));
            EXPECT_TRUE(SameKey(value.Evaluate(4.0f), expected[4]));
            EXPECT_TRUE(SameKey(value.Evaluate(40.0f), expected[4]));
            EXPECT_EQ(value.GetValueType(), GetMetaClassDescription<T>());
        }
        // The same file with a block too small by one word. A failed read must not leave a count
        // that refers to keys which were not stored.
        StoredKeys shorter(file, size - 4);
        CompressedKeys<T> value;
        EXPECT_EQ(shorter.Read(value), eMetaOp_Fail);
        EXPECT_EQ(value.GetKeyCount(), 0u);
    }
};

TEST_F(CompressedKeysFile, EveryValueTypeReadsBackFromItsStoredLayout) {
    // The last argument is a fact about each type, not a choice: it says whether the values share
    // the key data with the times. A type moved from one side to the other changes both the block
    // size expected and the ownership.
    ReadsBack<float>("float", {0.0f, 1.0f, 5.0f, -2.0f, 8.5f}, true);
    ReadsBack<int32_t>("int", {0, 10, -7, 100, 3}, true);
    ReadsBack<bool>("bool", {false, true, true, false, true}, true);
    // 64-bit integers stay outside the block, so their five keys use 24 bytes of it and not 64.
    // The values 2^40 and UINT64_MAX would show a read cut to 32 bits.
    ReadsBack<uint64_t>("uint64", {0, uint64_t(1) << 40, 7, UINT64_MAX, 12345}, false);
    ReadsBack<Symbol>("symbol", {Symbol("alpha"), Symbol("beta"), Symbol("gamma"), Symbol("delta"), Symbol("epsilon")},
                      false);
    ReadsBack<String>("string", {String(""), String("one"), String("two words"), String("three"), String("four")},
                      false);
    ReadsBack<Color>("color", {Color(0, 0, 0, 1), Color(1, 0.5f, 0.25f, 1), Color(0.2f, 0.4f, 0.6f, 0.8f),
                               Color(1, 1, 1, 0), Color(0, 1, 0, 1)},
                     true);
    ReadsBack<Vector3>("vector3", {Vector3(0, 0, 0), Vector3(2, 4, 6), Vector3(-1, -2, -3), Vector3(10, 0, -10),
                                   Vector3(1, 1, 1)},
                       true);
    std::vector<Polar> polars(5);
    const float polar[5][3] = {{1, 6, 0}, {2, 0.2f, 1}, {3, 1, 2}, {4, 2, 3}, {5, 3, 4}};
    for (int i = 0; i < 5; ++i)
        polars[i] = Polar{polar[i][0], polar[i][1], polar[i][2]};
    ReadsBack<Polar>("polar", polars, true);
    ReadsBack<Quaternion>("quaternion", {Quaternion(0, 0, 0, 1), Quaternion(0, 0.70710677f, 0, 0.70710677f),
                                         Quaternion(1, 0, 0, 0), Quaternion(0, 0, 1, 0),
                                         Quaternion(0.5f, 0.5f, 0.5f, 0.5f)},
                          true);
    ReadsBack<Transform>("transform", {MakeTransform({0, 0, 0, 1}, {0, 0, 0}), MakeTransform({0, 0, 0, 1}, {2, 4, 6}),
                                       MakeTransform({1, 0, 0, 0}, {1, 1, 1}), MakeTransform({0, 1, 0, 0}, {0, 0, 5}),
                                       MakeTransform({0, 0, 0, 1}, {-3, 0, 0})},
                         false);
    ReadsBack<PhonemeKey>("phoneme", {MakePhoneme("Neutral", 0, 0, 0, 1), MakePhoneme("AA", 0.1f, 0.2f, 0.3f, 1),
                                      MakePhoneme("EE", 0, 1, 0, 0.5f), MakePhoneme("OO", 1, 1, 1, 1),
                                      MakePhoneme("MM", 0.5f, 0, 0.5f, 0.25f)},
                          false);
    // One fixture serves both handle types below, since a stored handle key is just the name of
    // its object and says nothing about the resource type.
    const char* const props[] = {"first.prop", "second.prop", "third.prop", "fourth.prop", "fifth.prop"};
    std::vector<Handle<PropertySet>> propertySets;
    std::vector<Handle<D3DMesh>> meshes;
    for (const char* prop : props) {
        propertySets.emplace_back(Symbol(prop));
        meshes.emplace_back(Symbol(prop));
    }
    ReadsBack<Handle<PropertySet>>("handle", propertySets, false);
    ReadsBack<Handle<D3DMesh>>("handle", meshes, false);
    // Each key names either an animation or a chore. The comparison covers both handles, so a name
    // read into the wrong one fails twice.
    ReadsBack<AnimOrChore>("anim_or_chore",
                           {MakeAnimOrChore("a.anm", ""), MakeAnimOrChore("", "b.chore"),
                            MakeAnimOrChore("c.anm", ""), MakeAnimOrChore("d.anm", ""),
                            MakeAnimOrChore("", "e.chore")},
                           false);
    ReadsBack<SoundEventName<1>>("sound_event",
                                 {SoundEventName<1>(Symbol("{guid-1}")), SoundEventName<1>(Symbol("{guid-2}")),
                                  SoundEventName<1>(Symbol("{guid-3}")), SoundEventName<1>(Symbol("{guid-4}")),
                                  SoundEventName<1>(Symbol("{guid-5}"))},
                           false);
    ReadsBack<PathKey>("path_key",
                       {MakePathKey("keeper", "head", {0, 1, 0}, 12.5f), MakePathKey("", "", {0, 0, 0}, 1),
                        MakePathKey("guard", "", {1, 2, 3}, 4), MakePathKey("keeper", "hand", {-1, 0, 1}, 0.5f),
                        MakePathKey("cat", "tail", {5, 5, 5}, 25)},
                       false);
}

// An animation holding compressed float keys reads them through the
// value's SerializeIn: the name and flags, then the keys into its key data.
TEST_F(CompressedKeysFile, AnAnimationReadsItsCompressedKeys) {
    // Called for its effect: the type must have a description before the stream is read, since the
    // animation finds the type of its values through the file.
    GetMetaClassDescription<CompressedKeys<float>>();
    std::ifstream in(std::string(COMPRESSED_KEYS_FIXTURES) + "/compressed_float.anm", std::ios::binary);
    const Bytes bytes(std::istreambuf_iterator<char>(in), {});
    MetaStream_Binary stream;
    ASSERT_TRUE(stream.Open(MetaStreamTest::StreamOf(bytes, "keys.anm"), MetaStream::eMetaStream_Read));
    Animation animation;
    ASSERT_EQ(MetaSerializeFull(&stream, &animation, GetMetaClassDescription<Animation>()), eMetaOp_Succeed);
    stream.Close();
    ASSERT_EQ(animation.GetValueCount(), 1u);
    AnimationValueInterfaceBase* const value = animation.GetValue(0);
    // This check is what makes the static_cast below valid: the value is known here just by its
    // interface.
    ASSERT_EQ(value->GetMetaClassDescription(), GetMetaClassDescription<CompressedKeys<float>>());
    auto* const keys = static_cast<CompressedKeys<float>*>(value);
    EXPECT_EQ(keys->GetName(), Symbol("value_float"));
    ASSERT_EQ(keys->GetKeyCount(), 5u);
    // The keys are 0, 1, 5, -2 and 8.5 at times 0 to 4. Halfway between the first two knots the
    // line gives 0.5; 2.5 falls on the stepped third key, which holds 5; 9.0 lies past the last
    // key, which gives 8.5.
    EXPECT_EQ(keys->Evaluate(0.5f), 0.5f);
    EXPECT_EQ(keys->Evaluate(2.5f), 5.0f);
    EXPECT_EQ(keys->Evaluate(9.0f), 8.5f);
}

TEST_F(CompressedKeysFile, NoKeysTakeNothingAndEvaluateEmpty) {
    // There is room for keys in the block, so a use of 0 shows that an empty value takes no space,
    // not even for padding.
    StoredKeys stored(ReadFixture("no_keys"), 64);
    CompressedKeys<Color> value;
    ASSERT_EQ(stored.Read(value), eMetaOp_Succeed);
    EXPECT_EQ(value.GetKeyCount(), 0u);
    EXPECT_EQ(stored.Context().GetUsed(), 0u);
    ComputedValue<Color> out;
    // A value other than zero, to prove that the evaluation writes 0 and does not merely leave the
    // field alone. The contribution passed in is a full 1.0, yet without keys nothing is
    // contributed.
    out.mContribution = 7.0f;
    const float full = 1.0f;
    value.ComputeValue(&out, nullptr, 1.0f, &full);
    EXPECT_TRUE(out.mValue == Color(0, 0, 0, 0));
    EXPECT_EQ(out.mContribution, 0.0f);
    // Without keys the smallest time lies above the largest, so the pair does not describe a
    // usable range.
    EXPECT_EQ(value.GetMinTime(), 10000.0f);
    EXPECT_EQ(value.GetMaxTime(), 0.0f);
    // IsEmpty does not report missing keys: it is false here with a key count of 0. Use
    // GetKeyCount to ask for that.
    EXPECT_FALSE(value.IsEmpty());
}

TEST_F(CompressedKeysFile, IntegerKeysTruncateTheirBlend) {
    StoredKeys stored(ReadFixture("int_knots"), 64);
    CompressedKeys<int32_t> value;
    ASSERT_EQ(stored.Read(value), eMetaOp_Succeed);
    // The fraction is dropped, not rounded: a blend of 5.5 gives 5, and one of 9.9 gives 9.
    EXPECT_EQ(value.Evaluate(0.55f), 5);
    EXPECT_EQ(value.Evaluate(0.99f), 9);

    // The widest step saturates in float and the sum wraps.
    const std::vector<KeySpec> knots = {{0, eTangentKnot}, {1, eTangentKnot}};
    StoredKeys widest(KeysFile(0, knots, [](auto& w, size_t i) { w.I32(i == 0 ? INT32_MIN : INT32_MAX); }), 64);
    CompressedKeys<int32_t> wide;
    ASSERT_EQ(widest.Read(wide), eMetaOp_Succeed);
    // The full step is about 2^32 as a float, and half of it, 2^31, is one more than an int32 can
    // hold. Capped at 2147483647 and added to INT32_MIN, it gives -1.
    EXPECT_EQ(wide.Evaluate(0.5f), -1);
    EXPECT_EQ(wide.Evaluate(0.0f), INT32_MIN);
}

// ---- Evaluation by the interval rules -------------------------------------------

// Rows of fixtures/uint64_compressed_curves.txt, computed exactly with Python fractions.
TEST(CompressedKeys, UnsignedKeysFollowTheExactRule) {
    std::ifstream rows(std::string(COMPRESSED_KEYS_FIXTURES) + "/uint64_compressed_curves.txt");
    std::string mode;
    uint64_t v[4] = {};
    float u = 0.0f;
    uint64_t expected = 0;
    int count = 0;
    // Stops at the first row that does not parse, which a damaged or missing file would also
    // cause. The count after the loop turns that into a failure.
    while (rows >> mode >> v[0] >> v[1] >> v[2] >> v[3] >> u >> expected) {
        SCOPED_TRACE(mode + " at " + std::to_string(u));
        const int32_t m = mode == "knot" ? eTangentKnot : eTangentSmooth;
        // All four keys share the row's mode. The time 1 + u falls between the middle two, so the
        // outer keys are there as neighbours on both sides for the smooth curve.
        const std::vector<KeySpec> keys = {{0, m}, {1, m}, {2, m}, {3, m}};
        StoredKeys stored(KeysFile(0, keys, [&](auto& w, size_t i) { w.U64(v[i]); }), 64);
        CompressedKeys<uint64_t> value;
        ASSERT_EQ(stored.Read(value), eMetaOp_Succeed);
        EXPECT_EQ(value.Evaluate(1.0f + u), expected);
        ++count;
    }
    EXPECT_EQ(count, 8);
}

struct FloatCase {
    const char* what;
    std::vector<KeySpec> keys;
    // One value for each key, in the same order; the stored file is built by indexing both lists
    // together.
    std::vector<float> values;
    float time;
    float expected;
};

TEST(CompressedKeys, FloatKeysFollowTheirTangentModes) {
    // Flat keys ease as 3u^2 - 2u^3: at 0.25 that is 0.1875 - 0.03125 = 0.15625. With three keys
    // at 0, 1 and 1, time 1 gives the last, 9. The interval of 0.00005 is too short to blend: a
    // straight line would give 7.2 at 0.00004, but the lower key's 4 holds. The reflected knot at
    // 0.5 gives -0.0625 + 0.125 + 0.5 = 0.5625.
    const FloatCase cases[] = {
        {"one key at every time", {{1.0f, eTangentSmooth}}, {3.0f}, -5.0f, 3.0f},
        {"one key after it", {{1.0f, eTangentSmooth}}, {3.0f}, 5.0f, 3.0f},
        {"flat keys meet halfway", {{0, eTangentFlat}, {1, eTangentFlat}}, {0, 1}, 0.5f, 0.5f},
        {"flat keys start level", {{0, eTangentFlat}, {1, eTangentFlat}}, {0, 1}, 0.25f, 0.15625f},
        {"knots are straight", {{0, eTangentKnot}, {1, eTangentKnot}}, {0, 1}, 0.25f, 0.25f},
        {"stepped holds", {{0, eTangentStepped}, {1, eTangentKnot}}, {2, 6}, 0.999f, 2.0f},
        {"stepped holds before a flat key", {{0, eTangentStepped}, {1, eTangentFlat}}, {2, 6}, 0.5f, 2.0f},
        {"at the last key", {{0, eTangentKnot}, {1, eTangentKnot}}, {2, 6}, 1.0f, 6.0f},
        {"equal times give the last", {{0, eTangentKnot}, {1, eTangentKnot}, {1, eTangentKnot}}, {0, 1, 9}, 1.0f,
         9.0f},
        {"a tiny interval holds the lower key", {{0, eTangentKnot}, {0.00005f, eTangentKnot}}, {4, 8}, 0.00004f,
         4.0f},
        // p0 = -1 (the knot reflected), p3 = 1: c3 = -0.5, c2 = 0.5, c1 = 1.
        {"a knot reflects into a curve", {{0, eTangentKnot}, {1, eTangentSmooth}}, {0, 1}, 0.5f, 0.5625f},
        {"smooth neighbours", {{0, eTangentSmooth}, {1, eTangentSmooth}, {2, eTangentSmooth}, {3, eTangentSmooth}},
         {0, 0, 1, 1}, 1.5f, 0.5f},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = KeysFile(0, c.keys, [&](MetaStreamTest::ByteWriter& w, size_t i) { w.F32(c.values[i]); });
        StoredKeys stored(file, 256);
        CompressedKeys<float> value;
        ASSERT_EQ(stored.Read(value), eMetaOp_Succeed);
        // Compared within a few units in the last place, since the curve's terms are rounded on
        // the way.
        EXPECT_FLOAT_EQ(value.Evaluate(c.time), c.expected);
    }
}

class CompressedKeysHandles : public HandleRegistryFixture {};

// Which key a switching type yields inside [key 1, key 2] of three keys.
TEST_F(CompressedKeysHandles, SwitchingTypesPickTheirKeyByMode) {
    struct Case {
        const char* what;
        int32_t lowerMode, upperMode;
        float u;
        // The types follow different rules for the same modes. Text goes by nearness, key 1 at
        // 0.25 and key 2 from 0.5 on. A handle between knots is already on key 2 at 0.25, where a
        // symbol still holds key 1. Below a smooth key with a flat one above, a symbol even takes
        // key 0. A stepped lower key holds for all three.
        int symbolKey, handleKey, stringKey;   // -1: the default
    };
    const Case cases[] = {
        {"knots, early", eTangentKnot, eTangentKnot, 0.25f, 1, 2, 1},
        {"knots, halfway", eTangentKnot, eTangentKnot, 0.5f, 2, 2, 2},
        {"flat below", eTangentFlat, eTangentSmooth, 0.25f, 2, 2, 1},
        {"smooth below, flat above", eTangentSmooth, eTangentFlat, 0.75f, 0, 1, 2},
        {"knot below, smooth above", eTangentKnot, eTangentSmooth, 0.25f, 1, 2, 1},
        {"stepped below", eTangentStepped, eTangentKnot, 0.9f, 1, 1, 1},
    };
    const char* const names[] = {"zero", "one", "two"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Key 0 lies before the tested interval and serves as its outer neighbour; key 2 is the
        // last, so the interval has no neighbour above. The varied modes belong to keys 1 and 2,
        // one time unit apart, which lets u be added straight to 1.
        const std::vector<KeySpec> keys = {{0, eTangentSmooth}, {1, c.lowerMode}, {2, c.upperMode}};
        const float t = 1.0f + c.u;
        {
            // A symbol is stored as its 64-bit CRC, not as text. The handles further down use the
            // same stored form.
            StoredKeys stored(KeysFile(0, keys, [&](auto& w, size_t i) { w.U64(Symbol(names[i]).GetCRC()); }), 256);
            CompressedKeys<Symbol> value;
            ASSERT_EQ(stored.Read(value), eMetaOp_Succeed);
            EXPECT_EQ(value.Evaluate(t), Symbol(names[c.symbolKey]));
        }
        {
            auto putText = [&](auto& w, size_t i) {
                // Text is stored as a 32-bit length and then its characters, with no terminator.
                w.U32(uint32_t(std::strlen(names[i])));
                for (const char* p = names[i]; *p; ++p)
                    w.U8(uint8_t(*p));
            };
            StoredKeys stored(KeysFile(0, keys, putText), 256);
            CompressedKeys<String> value;
            ASSERT_EQ(stored.Read(value), eMetaOp_Succeed);
            EXPECT_EQ(value.Evaluate(t), String(names[c.stringKey]));
        }
        {
            StoredKeys stored(KeysFile(0, keys, [&](auto& w, size_t i) { w.U64(Symbol(names[i]).GetCRC()); }), 256);
            CompressedKeys<Handle<PropertySet>> value;
            ASSERT_EQ(stored.Read(value), eMetaOp_Succeed);
            EXPECT_EQ(value.Evaluate(t).GetObjectName(), Symbol(names[c.handleKey]));
        }
    }
}

TEST(CompressedKeys, PhonemeAndTruthKeys) {
    const std::vector<KeySpec> smooth = {{0, eTangentSmooth}, {1, eTangentSmooth}};
    auto putPhoneme = [](auto& w, size_t i) {
        // A stored phoneme key is the 64-bit CRC of its name followed by four floats.
        w.U64(Symbol(i == 0 ? "AA" : "EE").GetCRC()).F32(0).F32(0).F32(0).F32(1);
    };
    StoredKeys phonemes(KeysFile(0, smooth, putPhoneme), 256);
    CompressedKeys<PhonemeKey> phoneme;
    ASSERT_EQ(phonemes.Read(phoneme), eMetaOp_Succeed);
    EXPECT_EQ(phoneme.Evaluate(-1.0f).mPhoneme, Symbol("AA"));
    // Midway the result is neither key's phoneme but Neutral: two names cannot be mixed, so the
    // blend passes through the resting one.
    EXPECT_EQ(phoneme.Evaluate(0.5f).mPhoneme, Symbol("Neutral"));
    EXPECT_EQ(phoneme.Evaluate(1.0f).mPhoneme, Symbol("EE"));

    const std::vector<KeySpec> knots = {{0, eTangentKnot}, {1, eTangentKnot}};
    StoredKeys truths(KeysFile(0, knots, [](auto& w, size_t i) { w.U8(i == 0 ? 0 : 1); }), 256);
    CompressedKeys<bool> truth;
    ASSERT_EQ(truths.Read(truth), eMetaOp_Succeed);
    // A truth value between knots switches at the halfway point, with 0.5 itself belonging to the
    // upper key.
    EXPECT_FALSE(truth.Evaluate(0.49f));
    EXPECT_TRUE(truth.Evaluate(0.5f));
}

TEST(CompressedKeys, AdditiveResultsScaleOnlyForArithmeticTypes) {
    const std::vector<KeySpec> one = {{0, eTangentKnot}};
    constexpr uint32_t kAdditive = AnimationValueInterfaceBase::kFlagAdditive;
    StoredKeys floats(KeysFile(kAdditive, one, [](auto& w, size_t) { w.F32(4.0f); }), 64);
    CompressedKeys<float> number;
    ASSERT_EQ(floats.Read(number), eMetaOp_Succeed);
    for (const float contribution : {0.5f, 1.0f}) {
        // A new record for each round, so that a result left from the first cannot satisfy the
        // second. Contributions of 0.5 and 1.0 turn the key's 4 into 2 and 4.
        ComputedValue<float> out;
        number.ComputeValue(&out, nullptr, 0.0f, &contribution);
        EXPECT_EQ(out.mAdditiveValue, 4.0f * contribution);
        // An additive value puts its result in mAdditiveValue and leaves the contribution at 0, so
        // it takes no share in the ordinary blend.
        EXPECT_EQ(out.mContribution, 0.0f);
    }
    StoredKeys colors(KeysFile(kAdditive, one, [](auto& w, size_t) { w.F32(1).F32(0.5f).F32(0.25f).F32(1); }), 64);
    CompressedKeys<Color> color;
    ASSERT_EQ(colors.Read(color), eMetaOp_Succeed);
    ComputedValue<Color> out;
    const float half = 0.5f;
    color.ComputeValue(&out, nullptr, 0.0f, &half);
    // With a contribution of one half the colour still comes out whole. Whoever uses additive
    // colours has to apply the weight after this call.
    EXPECT_TRUE(out.mAdditiveValue == Color(1, 0.5f, 0.25f, 1));
    // The derivative leaves the record as it was.
    out.mContribution = 3.0f;
    color.ComputeDerivative(&out, nullptr, 0.0f, &half);
    EXPECT_EQ(out.mContribution, 3.0f);
}

TEST(CompressedKeys, FiveKeysTakeTwoTangentBytes) {
    const std::vector<KeySpec> keys = {
        {0, eTangentFlat}, {1, eTangentStepped}, {2, eTangentSmooth}, {3, eTangentKnot}, {4, eTangentSmooth}};
    const Bytes file = KeysFile(0, keys, [](auto& w, size_t i) { w.F32(float(i)); });
    // Codes 3, 0, 2, 1 in the first byte, lowest bits first; 2 in the second.
    ASSERT_EQ(file[file.size() - 2], 0x63);
    ASSERT_EQ(file[file.size() - 1], 0x02);
    StoredKeys stored(file, 64);
    CompressedKeys<float> value;
    ASSERT_EQ(stored.Read(value), eMetaOp_Succeed);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(value.GetTangentMode(i), keys[i].mode);
    // Five float values, five times, and the two tangent bytes rounded up to four.
    EXPECT_EQ(stored.Context().GetUsed(), 20u + 20u + 4u);
}

// ---- Lifetime --------------------------------------------------------------------------

Bytes StringKeys(std::vector<const char*> texts) {
    std::vector<KeySpec> keys;
    // The keys are knots one time unit apart, so evaluating at time i gives text i exactly.
    for (size_t i = 0; i < texts.size(); ++i)
        keys.push_back({float(i), eTangentKnot});
    return KeysFile(0, keys, [&](auto& w, size_t i) {
        w.U32(uint32_t(std::strlen(texts[i])));
        for (const char* p = texts[i]; *p; ++p)
            w.U8(uint8_t(*p));
    });
}

// Heap bytes in use after `scenario` less before it; run once first, so
// that descriptions and caches built on first use do not count.
template <class Scenario>
int64_t HeapGrowth(Scenario scenario) {
    scenario();
    const uint64_t before = EngineHeap::GetBytesInUse();
    scenario();
    // Both counts become signed before the subtraction, so that a scenario which frees more than
    // it takes shows as a negative number, not a huge one.
    return int64_t(EngineHeap::GetBytesInUse()) - int64_t(before);
}

TEST(CompressedKeys, ReadingTwiceFreesTheFirstKeys) {
    const int64_t growth = HeapGrowth([] {
        // A short text might be kept without an allocation of its own, and losing it would then
        // not show in the byte count.
        const char* const longText = "a text long enough to live on the heap of its own";
        StoredKeys first(StringKeys({longText, longText, longText}), 256);
        StoredKeys second(StringKeys({"x"}), 256);
        // Made with new and deleted inside the scenario, so the value's own memory and its
        // destructor are part of what is measured.
        auto* const value = new CompressedKeys<String>();
        EXPECT_EQ(value->GetKeyCount(), 0u);
        ASSERT_EQ(first.Read(*value), eMetaOp_Succeed);
        // The same object is read again without being cleared. The second read has to free the
        // three long texts and their array before it stores one short key, or the growth at the
        // end is above zero.
        ASSERT_EQ(second.Read(*value), eMetaOp_Succeed);
        EXPECT_EQ(value->GetKeyCount(), 1u);
        EXPECT_EQ(value->Evaluate(0.0f), String("x"));
        delete value;
    });
    EXPECT_EQ(growth, 0);
}

TEST(CompressedKeys, HeapFailureReportsOutOfMemory) {
    StoredKeys stored(StringKeys({"one", "two"}), 256);
    CompressedKeys<String> value;
    // Fetched before the heap is made to fail, so that building the description on first use does
    // not need memory at that point.
    MetaClassDescription* const description = value.GetMetaClassDescription();
    ASSERT_NE(description, nullptr);
    // The base part is read on its own first, through the qualified name, which moves the stream
    // to the key count. What then runs with a failing heap is the reading of the keys alone.
    ASSERT_EQ(value.AnimationValueInterfaceBase::SerializeIn(stored.Context(), 0), eMetaOp_Succeed);
    int32_t result = 0;
    {
        // The scope covers a single call. The checks come after it, because they may need the heap
        // themselves.
        ContainerTest::HeapFailureScope failure;
        result = value.ReadCompressedKeys(stored.Context(), 0);
    }
    // A failed allocation has a result of its own, distinct from the eMetaOp_Fail that a block too
    // small gives.
    EXPECT_EQ(result, CompressedKeys<String>::kOutOfMemory);
    EXPECT_EQ(value.GetKeyCount(), 0u);

    // A copy the heap refuses has no keys, and the source keeps its own.
    StoredKeys again(StringKeys({"one", "two"}), 256);
    ASSERT_EQ(again.Read(value), eMetaOp_Succeed);
    // The copy is built in storage on the stack, so that the failing heap meets the allocation
    // inside the copy constructor and not the one for the object.
    alignas(CompressedKeys<String>) unsigned char storage[sizeof(CompressedKeys<String>)];
    CompressedKeys<String>* copy = nullptr;
    {
        ContainerTest::HeapFailureScope failure;
        copy = new (static_cast<void*>(storage)) CompressedKeys<String>(value);
    }
    // A constructor has no result to return, so an empty value is how a failed copy shows. Code
    // that copies keys has to compare the counts to notice.
    EXPECT_EQ(copy->GetKeyCount(), 0u);
    EXPECT_EQ(copy->GetKeyValues(), nullptr);
    // An object built in place has to be destroyed by hand; nothing else would run its destructor.
    copy->~CompressedKeys();
    EXPECT_EQ(value.Evaluate(1.0f), String("two"));
}

TEST(CompressedKeys, CopiesOwnTheirValues) {
    const int64_t growth = HeapGrowth([] {
        StoredKeys stored(StringKeys({"first text of some length here", "second text of some length"}), 256);
        auto* const value = new CompressedKeys<String>();
        ASSERT_EQ(stored.Read(*value), eMetaOp_Succeed);
        auto* const copy = new CompressedKeys<String>(*value);
        EXPECT_NE(copy->GetKeyValues(), value->GetKeyValues());
        // A copy duplicates the values but shares the times, which stay in the key data. That
        // block must therefore outlive every copy, not just the value that was read into it.
        EXPECT_EQ(copy->GetKeyTimes(), value->GetKeyTimes());
        EXPECT_EQ(copy->GetOwnership(), CompressedKeys<String>::kOwnsValues);
        // The source goes first, so the copy's text must be its own to be read afterwards.
        // Deleting both also shows that no text is freed twice or left behind.
        delete value;
        EXPECT_EQ(copy->Evaluate(1.0f), String("second text of some length"));
        delete copy;
    });
    EXPECT_EQ(growth, 0);
}

TEST_F(CompressedKeysHandles, ReferencesBalance) {
    const char* const names[] = {"one.prop", "two.prop", "three.prop"};
    std::vector<Handle<PropertySet>> held;
    std::vector<int32_t> counts;
    for (const char* name : names) {
        held.emplace_back(Symbol(name));
        // The baseline is taken with the test's own handle already counted. Holding these handles
        // to the end keeps the handle information alive after the keys are gone, so the counts can
        // still be read.
        counts.push_back(held.back().GetHandleObjectInfo()->GetRefCount());
    }
    // The argument is the number of references expected beyond the baseline, the same for the
    // three names since each is used by one key.
    auto countsNow = [&](int32_t extra) {
        for (size_t i = 0; i < held.size(); ++i)
            EXPECT_EQ(held[i].GetHandleObjectInfo()->GetRefCount(), counts[i] + extra) << names[i];
    };
    const std::vector<KeySpec> keys = {{0, eTangentKnot}, {1, eTangentKnot}, {2, eTangentKnot}};
    {
        StoredKeys stored(KeysFile(0, keys, [&](auto& w, size_t i) { w.U64(Symbol(names[i]).GetCRC()); }), 256);
        auto* const value = new CompressedKeys<Handle<PropertySet>>();
        ASSERT_EQ(stored.Read(*value), eMetaOp_Succeed);
        countsNow(1);
        // Clone gives null for these keys and must not leave a reference behind; duplicating them
        // goes through the copy constructor, which adds one reference for each key.
        EXPECT_EQ(value->Clone(), nullptr);
        countsNow(1);
        auto* const copy = new CompressedKeys<Handle<PropertySet>>(*value);
        countsNow(2);
        delete copy;
        countsNow(1);
        // Evaluation makes and drops its own copies.
        EXPECT_EQ(value->Evaluate(0.5f).GetObjectName(), Symbol("two.prop"));
        // The handle that Evaluate returned was a temporary and has already been released at the
        // end of the statement above.
        countsNow(1);
        delete value;
        countsNow(0);
    }
}

TEST(CompressedKeysDescription, NamesTheTemplateOverTheDeclaredType) {
    MetaClassDescription* const ints = GetMetaClassDescription<CompressedKeys<int32_t>>();
    // The template's name is built from the spelling int, while the value type's own description
    // is called int32. The two names must not be swapped, as lookups go by the hashed text.
    EXPECT_EQ(ints->GetTypeSymbol(), Symbol("CompressedKeys<int>"));
    CompressedKeys<int32_t> value;
    EXPECT_EQ(value.GetMetaClassDescription(), ints);
    EXPECT_EQ(value.GetValueType()->GetTypeSymbol(), Symbol("int32"));
    EXPECT_EQ(GetMetaClassDescription<CompressedKeys<uint64_t>>()->GetTypeSymbol(),
              Symbol("CompressedKeys<unsigned__int64>"));
    EXPECT_EQ(GetMetaClassDescription<CompressedKeys<Handle<PropertySet>>>()->GetTypeSymbol(),
              Symbol("CompressedKeys<Handle<PropertySet>>"));
    const MetaMemberDescription* const member = ints->mpFirstMember;
    ASSERT_NE(member, nullptr);
    EXPECT_STREQ(member->mpName, "Baseclass_AnimationValueInterfaceBase");
    EXPECT_EQ(member->mFlags, uint32_t(MemberFlag_BaseClass));
    EXPECT_EQ(member->mpNextMember, nullptr);
    const MetaObjectOperations* const ops = ints->mpObjectOperations;
    ASSERT_NE(ops, nullptr);
    void* object = ops->mpNew();
    ASSERT_NE(object, nullptr);
    MetaClassDescription* concrete = nullptr;
    // The operation works through a void pointer, so the object must first be converted to its
    // base type: the address handed over has to be that of the interface part. It returns the
    // concrete type's description through the second argument.
    void* base = static_cast<AnimationValueInterfaceBase*>(static_cast<CompressedKeys<int32_t>*>(object));
    ops->mpCastToConcreteObject(&base, &concrete);
    EXPECT_EQ(concrete, ints);
    EXPECT_EQ(static_cast<CompressedKeys<int32_t>*>(object)->GetKeyCount(), 0u);
    // Freed through the description's own operation, to match the mpNew that made it.
    ops->mpDelete(object);
}

} // namespace
