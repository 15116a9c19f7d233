/*
 * Checks the holder that keeps one value of a described type, and the type descriptions through
 * which holders, keys, key maps, parent entries and sets are made, copied and destroyed. The
 * helper types supply what the checks need: blocks that count their live objects, two types that
 * typed reads treat as one, and a type whose checksum fails. The description tests either build
 * copies in raw local storage and destroy them by hand, or pair New with Delete and compare the
 * pool's usage before and after. The checksum tests compare the engine's result with a CRC
 * computed here, starting from a non-zero seed.
 */
#include "PropertyTestSupport.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/ValueType.h"
#include "GameEngine/properties/PropertySetInternal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace PropertyValueTest {

// Filled with a byte pattern; counts the live objects.
template <size_t kSize>
struct Block {
    // Each instantiation has its own counter, so the 28-byte and 32-byte blocks are counted apart.
    // The tests compare it with a value taken beforehand, not with zero.
    static inline int sAlive = 0;
    unsigned char mBytes[kSize];

    // The pattern tells a constructed block from memory that was only allocated or zeroed: after
    // SetData with a null source the first byte must read 0xA5.
    Block() {
        std::memset(mBytes, 0xA5, kSize);
        ++sAlive;
    }
    // Written out because the implicit copy constructor would not count the new object, while the
    // destructor would still count it down.
    Block(const Block& other) {
        std::memcpy(mBytes, other.mBytes, kSize);
        ++sAlive;
    }
    ~Block() { --sAlive; }
};
using Inline28 = Block<28>;
using Heap32 = Block<32>;
// The two sizes stand on either side of the inline limit, so padding in either type would change
// which storage a case exercises.
static_assert(sizeof(Inline28) == 28 && sizeof(Heap32) == 32);

// Types that typed reads treat as one.
struct SharedA {
    int32_t mValue = 1;
};
// Same layout as SharedA, one int32_t, so reading a SharedA through this type stays within the
// stored bytes.
struct SharedB {
    int32_t mValue = 2;
};

// A type whose checksum fails.
struct Unsummable {
    int32_t mValue = 0;
    // Returns failure without touching the record, so the running CRC is the same after the call
    // as before it.
    static int32_t Fail(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Fail; }
    static void BuildMetaClassDescription(MetaClassDescription& description) {
        // Static, so that the address handed to InstallOperation stays valid after this function
        // returns.
        static MetaOperationDescription operation = {eMetaOpComputeChecksum, &Fail, nullptr};
        // Without the mark a key of this type would be refused, and the failing case of the
        // key-set checksum test would have no key to fail on.
        MarkValueType(description);
        description.InstallOperation(&operation);
    }
};

} // namespace PropertyValueTest

ENGINE_TYPE_NAME(PropertyValueTest::Inline28, "struct PropertyValueTest::Inline28");
ENGINE_TYPE_NAME(PropertyValueTest::Heap32, "struct PropertyValueTest::Heap32");
ENGINE_STRUCT_TYPE_NAME(PropertyValueTest::SharedA);
ENGINE_STRUCT_TYPE_NAME(PropertyValueTest::SharedB);
ENGINE_STRUCT_TYPE_NAME(PropertyValueTest::Unsummable);

// The specialisations have to stand outside the test namespace, which is closed above and opened
// again below, and they must come before the first use that would instantiate the template for
// these types.
template <>
struct MetaClassBuilder<PropertyValueTest::SharedA> {
    // Both types need this flag for a read of one as the other to succeed; TypedViewsNeverConvert
    // depends on it.
    static constexpr uint32_t kPresetFlags = MetaFlag_SharedValueType;
    static void Build(MetaClassDescription&) {}
};
template <>
struct MetaClassBuilder<PropertyValueTest::SharedB> {
    static constexpr uint32_t kPresetFlags = MetaFlag_SharedValueType;
    static void Build(MetaClassDescription&) {}
};

namespace PropertyValueTest {

using PropertyTest::PropertyFixture;
using KeyInfo = PropertySet::KeyInfo;
using KeyMap = PropertySet::KeyMap;

// CRC-32 (reflected, 0xEDB88320), inverted before and after each call.
uint32_t ReferenceCrc(uint32_t crc, const void* bytes, size_t count) {
    // Undoes the inversion made on return, so calls can be chained: passing the result for 4 bytes
    // into a call with 2 more gives the same CRC as one call over all 6.
    crc = ~crc;
    const auto* data = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        crc ^= data[i];
        // Subtracting the low bit from zero makes a mask: a bit of 1 gives 0xFFFFFFFF and applies
        // the polynomial, a bit of 0 gives 0 and leaves only the shift.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The end is excluded, so an address just past the holder counts as outside.
bool InsideHolder(const PropertyValue& holder, const void* address) {
    const auto* start = reinterpret_cast<const unsigned char*>(&holder);
    const auto* probe = static_cast<const unsigned char*>(address);
    return probe >= start && probe < start + sizeof(PropertyValue);
}

// The crc argument is the seed on entry and the result on return. It is written back whatever the
// operation returns, which lets the tests check that an empty key leaves it alone and that a
// failing one adds nothing.
int32_t Checksum(void* object, MetaClassDescription* type, uint32_t& crc) {
    MetaComputeChecksumRecord record = {crc, false};
    const int32_t result = PerformMetaOperation(object, type, nullptr, eMetaOpComputeChecksum,
                                                &MetaOperation_ComputeChecksum, &record);
    crc = record.mCrc;
    return result;
}

class PropertyValues : public PropertyFixture {};

// Three answers have to agree for each type: where the value's address lies, what IsInline says of
// the type, and what the table expects. The two blocks pin the limit between 28 and 32 bytes.
TEST_F(PropertyValues, SmallValuesLiveInTheHolderAndLargeOnesOnTheHeap) {
    struct Case {
        const char* name;
        MetaClassDescription* type;
        bool inlined;
    };
    // The String row takes its expectation from sizeof(String), so the test holds whatever that
    // size is.
    const Case cases[] = {
        {"int32", GetMetaClassDescription<int32_t>(), true},
        {"Color", GetMetaClassDescription<Color>(), true},
        {"28 bytes", GetMetaClassDescription<Inline28>(), true},
        {"32 bytes", GetMetaClassDescription<Heap32>(), false},
        {"String", GetMetaClassDescription<String>(), sizeof(String) <= PropertyValue::kInlineSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertyValue value;
        // A null source asks for a default-constructed value, so the table needs no sample object
        // for each type.
        EXPECT_TRUE(value.SetData(nullptr, c.type));
        void* address = value.GetValueAddress();
        ASSERT_NE(address, nullptr);
        EXPECT_EQ(InsideHolder(value, address), c.inlined);
        EXPECT_EQ(PropertyValue::IsInline(c.type), c.inlined);
        if (!c.inlined) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(address) % PropertyValue::kHeapAlignment, 0u);
        }
        // A read under the stored type must give the address of the value itself, not of a copy.
        EXPECT_EQ(value.GetValueAs(c.type), address);
    }
}

// Takes an inline and a heap block through the same life: default construction, copying the
// holder, replacing the value, clearing, and end of scope. The live count is checked after each
// step, so a missed destructor and a repeated one both show as a wrong number.
TEST_F(PropertyValues, ValuesAreBuiltAndDestroyedThroughTheirType) {
    // GetValue and sAlive need the type at compile time; wrapping them in functions lets one loop
    // body serve both blocks.
    struct Case {
        const char* name;
        std::function<void(PropertyValue&, const void*)> set;
        std::function<int()> alive;
        std::function<const unsigned char*(const PropertyValue&)> bytes;
    };
    const Case cases[] = {
        {"inline", [](PropertyValue& v, const void* s) { v.SetData(s, GetMetaClassDescription<Inline28>()); },
         [] { return Inline28::sAlive; }, [](const PropertyValue& v) { return v.GetValue<Inline28>()->mBytes; }},
        {"heap", [](PropertyValue& v, const void* s) { v.SetData(s, GetMetaClassDescription<Heap32>()); },
         [] { return Heap32::sAlive; }, [](const PropertyValue& v) { return v.GetValue<Heap32>()->mBytes; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = c.alive();
        {
            // The inner scope ends before the last count is taken. By then copy is already empty
            // but value still holds a block, so it is the holder's destructor that must bring the
            // count back to the baseline.
            PropertyValue value;
            c.set(value, nullptr);
            EXPECT_EQ(c.bytes(value)[0], 0xA5) << "default-constructed";
            EXPECT_EQ(c.alive(), before + 1);

            // Copying a holder has to build a second object. If a heap block were shared instead,
            // the addresses would be equal and the count would stay at before + 1.
            PropertyValue copy(value);
            c.bytes(copy);
            EXPECT_NE(copy.GetValueAddress(), value.GetValueAddress());
            // The accessor returns a const view, so the cast is needed to write. The new byte
            // shows that the two are independent and also marks the copy as the source for the
            // next step.
            const_cast<unsigned char*>(c.bytes(copy))[0] = 0x11;
            EXPECT_EQ(c.bytes(value)[0], 0xA5) << "copies are independent";
            EXPECT_EQ(c.alive(), before + 2);

            // The old block is destroyed and a new one built from the copy's bytes, so the count
            // stays at before + 2; a skipped destructor would make it before + 3.
            c.set(value, c.bytes(copy));
            EXPECT_EQ(c.bytes(value)[0], 0x11) << "copy-constructed from the source";
            EXPECT_EQ(c.alive(), before + 2);

            copy.Clear();
            EXPECT_TRUE(copy.IsEmpty());
            EXPECT_EQ(copy.GetValueAddress(), nullptr);
            EXPECT_EQ(c.alive(), before + 1);
        }
        EXPECT_EQ(c.alive(), before);
    }
}

// A typed read gives either the stored value's own address or null. The two shared types can be
// read as each other, but sharing does not reach int32_t, although it has the same size, in either
// direction.
TEST_F(PropertyValues, TypedViewsNeverConvert) {
    PropertyValue shared;
    shared.SetData(nullptr, GetMetaClassDescription<SharedA>());
    PropertyValue plain;
    plain.SetData(nullptr, GetMetaClassDescription<int32_t>());
    PropertyValue empty;

    struct Case {
        const char* name;
        const void* got;
        const void* expected;
    };
    // The rows keep raw pointers into the three holders, so the holders must stay unchanged until
    // the loop has run.
    const Case cases[] = {
        {"own type", plain.GetValue<int32_t>(), plain.GetValueAddress()},
        {"int32 as float", plain.GetValue<float>(), nullptr},
        {"int32 as bool", plain.TryGetBool(), nullptr},
        {"shared as another shared type", shared.GetValue<SharedB>(), shared.GetValueAddress()},
        {"shared as int32", shared.GetValue<int32_t>(), nullptr},
        {"int32 as a shared type", plain.GetValue<SharedA>(), nullptr},
        {"empty as String", empty.GetValue<String>(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
}

// Handles a holder through its own description, like any other described object. Each
// CopyConstruct builds in raw memory and needs a matching Destroy before that storage is used
// again.
TEST_F(PropertyValues, ValueDescriptionCopiesTheHeldValue) {
    MetaClassDescription* type = GetMetaClassDescription<PropertyValue>();
    PropertyValue source;
    const Color red{1.0f, 0.0f, 0.0f, 1.0f};
    source.SetData(&red, GetMetaClassDescription<Color>());

    // An array of unsigned char has an alignment of 1 by itself, so the alignment of the type
    // built in it must be asked for.
    alignas(PropertyValue) unsigned char storage[sizeof(PropertyValue)];
    type->CopyConstruct(storage, &source);
    auto* copy = reinterpret_cast<PropertyValue*>(storage);
    ASSERT_NE(copy->GetValue<Color>(), nullptr);
    // Green goes from 0 to 1 in the copy only; if the two holders shared one Color, the source
    // would read 1 as well.
    copy->GetValue<Color>()->g = 1.0f;
    EXPECT_EQ(source.GetValue<Color>()->g, 0.0f);
    type->Destroy(copy);

    const PropertyValue empty;
    type->CopyConstruct(storage, &empty);
    EXPECT_TRUE(copy->IsEmpty());
    type->Destroy(copy);

    void* made = type->New();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(static_cast<PropertyValue*>(made)->IsEmpty());
    type->Delete(made);
}

// ---- Descriptions of keys, key sets and sets -------------------------------------------------

TEST_F(PropertyValues, KeyDescriptionListsNameFlagsAndValue) {
    // Walks the linked list of described members in order and compares each with a real KeyInfo.
    MetaClassDescription* type = GetMetaClassDescription<KeyInfo>();
    struct Member {
        const char* name;
        uint32_t flags;
        MetaClassDescription* type;
    };
    // The flags are described but marked as not serialized, while the name and the value carry no
    // member flags.
    const Member expected[] = {
        {"mKeyName", 0, GetMetaClassDescription<Symbol>()},
        {"mFlags", MemberFlag_NotSerialized, GetMetaClassDescription<Flags>()},
        {"mValue", 0, GetMetaClassDescription<PropertyValue>()},
    };
    KeyInfo probe;
    const void* addresses[] = {&probe.mKeyName, &probe.mFlags, &probe.mValue};
    MetaMemberDescription* member = type->mpFirstMember;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, expected[i].name);
        EXPECT_EQ(member->mFlags, expected[i].flags);
        EXPECT_EQ(member->mpMemberDesc, expected[i].type);
        // The described offset added to the start of the probe must land on the real field, so a
        // field cannot move without its description following.
        EXPECT_EQ(reinterpret_cast<const char*>(&probe) + member->mOffset, addresses[i]);
        member = member->mpNextMember;
    }
    // The loop looks at three members only; this makes a fourth one fail the test too.
    EXPECT_EQ(member, nullptr);
    EXPECT_NE(type->GetOperation(eMetaOpComputeChecksum), nullptr);
    EXPECT_TRUE(GetMetaClassDescription<KeyMap>()->HasFlags(MetaFlag_NotSerialized));
}

TEST_F(PropertyValues, KeyObjectOperationsUseThePoolAndNeverCopyARecord) {
    MetaClassDescription* type = GetMetaClassDescription<KeyInfo>();
    BlockPool* pool = BlockPool::FindByName("KeyInfo");
    ASSERT_NE(pool, nullptr);
    const uint32_t before = pool->GetUsedBytes();
    auto* made = static_cast<KeyInfo*>(type->New());
    ASSERT_NE(made, nullptr);
    // One New takes exactly one block. The growth is compared with the pool's block size, which
    // need not equal sizeof(KeyInfo).
    EXPECT_EQ(pool->GetUsedBytes() - before, uint32_t(pool->GetBlockSize()));
    EXPECT_FALSE(made->is_linked());
    EXPECT_EQ(made->mFlags.mFlags, 0u);
    EXPECT_EQ(made->mKeyName, Symbol());
    EXPECT_TRUE(made->mValue.IsEmpty());

    // The copy of a linked record with a value is a new, empty, unlinked one.
    PropertySet* set = NewSet();
    set->SetKeyValue<int32_t>(Symbol("alpha"), 3);
    KeyInfo* source = set->GetKeyInfo(Symbol("alpha"), nullptr, PropertySet::eLookup_Local);
    alignas(KeyInfo) unsigned char storage[sizeof(KeyInfo)];
    type->CopyConstruct(storage, source);
    auto* copy = reinterpret_cast<KeyInfo*>(storage);
    EXPECT_FALSE(copy->is_linked());
    EXPECT_TRUE(copy->mValue.IsEmpty());
    EXPECT_EQ(copy->mKeyName, Symbol());
    type->Destroy(copy);
    // A copy that had taken over the source's links would have pulled "alpha" out of the set when
    // it was destroyed.
    EXPECT_EQ(set->GetNumKeys(false), 1);

    type->Delete(made);
    // The fixture keeps the set until TearDown, so its key is cleared here before the pool is
    // compared with the baseline.
    set->ClearKeys(true);
    EXPECT_EQ(pool->GetUsedBytes(), before);
}

TEST_F(PropertyValues, KeySetOperationsUnlinkWithoutFreeing) {
    MetaClassDescription* type = GetMetaClassDescription<KeyMap>();
    // These records are local variables, not pool blocks, so a key map that freed its records
    // would free memory it does not own.
    KeyInfo first(Symbol("one"));
    KeyInfo second(Symbol("two"));
    first.mValue.SetData(nullptr, GetMetaClassDescription<int32_t>());

    auto* keys = static_cast<KeyMap*>(type->New());
    ASSERT_NE(keys, nullptr);
    keys->insert(first);
    keys->insert(second);

    alignas(KeyMap) unsigned char storage[sizeof(KeyMap)];
    type->CopyConstruct(storage, keys);
    auto* copy = reinterpret_cast<KeyMap*>(storage);
    // A record carries its own link and cannot sit in two maps through it, so the copy of a filled
    // map starts empty.
    EXPECT_TRUE(copy->empty());
    EXPECT_EQ(keys->Find(Symbol("two")), &second) << "the source is not read";
    type->Destroy(copy);

    // Both records are still linked at this point. They must be unlinked before the map's memory
    // goes, or they would keep pointing into it.
    type->Delete(keys);
    EXPECT_FALSE(first.is_linked());
    EXPECT_FALSE(second.is_linked());
    EXPECT_FALSE(first.mValue.IsEmpty()) << "records survive their set";
}

TEST_F(PropertyValues, SetObjectOperationsUseThePoolAndCopyKeys) {
    MetaClassDescription* type = GetMetaClassDescription<PropertySet>();
    BlockPool* pool = BlockPool::FindByName("PropertySet");
    ASSERT_NE(pool, nullptr);
    const uint32_t before = pool->GetUsedBytes();
    // This set is not in the fixture's list, so TearDown will not destroy it; the Delete at the
    // end of the test has to.
    auto* made = static_cast<PropertySet*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(pool->GetUsedBytes() - before, uint32_t(pool->GetBlockSize()));
    made->SetKeyValue<int32_t>(Symbol("alpha"), 8);
    made->SetFlags(PropertySet::eFlag_ImmediateCallbacks | PropertySet::eFlag_NeverSaved);

    alignas(PropertySet) unsigned char storage[sizeof(PropertySet)];
    type->CopyConstruct(storage, made);
    auto* copy = reinterpret_cast<PropertySet*>(storage);
    int32_t value = 0;
    EXPECT_TRUE(copy->GetKeyValue(Symbol("alpha"), value));
    EXPECT_EQ(value, 8);
    // Two flags were set on the source and one arrives: immediate callbacks are copied along with
    // the keys, the never-saved flag is not.
    EXPECT_EQ(copy->GetFlags(), uint32_t(PropertySet::eFlag_ImmediateCallbacks));
    type->Destroy(copy);

    type->Delete(made);
    EXPECT_EQ(pool->GetUsedBytes(), before);
}

TEST_F(PropertyValues, ParentEntryCopiesNameTheParentWithoutBeingLinked) {
    MetaClassDescription* type = GetMetaClassDescription<PropertySet::ParentInfo>();
    PropertySet* child = NewSet();
    PropertySet* parent = NewSet();
    ASSERT_TRUE(child->AddParent(parent->GetHandle(), PropertySet::eAddParent_CheckDuplicateChild));
    // A reference into the child's own list, so the list must not change while it is in use.
    const PropertySet::ParentInfo& linked = child->GetParentList().front();
    ASSERT_TRUE(linked.mbLinked);

    alignas(PropertySet::ParentInfo) unsigned char storage[sizeof(PropertySet::ParentInfo)];
    type->CopyConstruct(storage, &linked);
    auto* copy = reinterpret_cast<PropertySet::ParentInfo*>(storage);
    EXPECT_EQ(copy->mhParent.Get(), parent);
    EXPECT_FALSE(copy->mbLinked);
    type->Destroy(copy);
    // Counted after the copy is gone: a copy that had registered itself and stayed would give 2,
    // and one that had removed the real link on destruction would give 0.
    EXPECT_EQ(PropertySetAccess::Children(*parent).size(), 1u);
}

// ---- Checksums ---------------------------------------------------------------------------------

TEST_F(PropertyValues, KeyChecksumIsTheValuesAlone) {
    // A non-zero seed shows that the operation continues a running CRC instead of starting afresh.
    const uint32_t start = 0x12345678;
    KeyInfo empty(Symbol("empty"));
    uint32_t crc = start;
    // A key without a value reports eMetaOp_Invalid, which is neither success nor eMetaOp_Fail,
    // and leaves the seed as it was.
    EXPECT_EQ(Checksum(&empty, GetMetaClassDescription<KeyInfo>(), crc), eMetaOp_Invalid);
    EXPECT_EQ(crc, start);

    // Four different bytes, so taking them in another order would change the result.
    const int32_t number = 0x04030201;
    KeyInfo first(Symbol("first"));
    KeyInfo other(Symbol("other name"));
    first.mValue.SetData(&number, GetMetaClassDescription<int32_t>());
    other.mValue.SetData(&number, GetMetaClassDescription<int32_t>());
    // Name and flags now differ between the two keys and only the values agree, so equal checksums
    // show that neither name nor flags take part.
    other.mFlags.mFlags = 0x10;
    uint32_t crcFirst = start;
    uint32_t crcOther = start;
    EXPECT_EQ(Checksum(&first, GetMetaClassDescription<KeyInfo>(), crcFirst), eMetaOp_Succeed);
    EXPECT_EQ(Checksum(&other, GetMetaClassDescription<KeyInfo>(), crcOther), eMetaOp_Succeed);
    EXPECT_EQ(crcFirst, ReferenceCrc(start, &number, 4));
    EXPECT_EQ(crcOther, crcFirst);
}

TEST_F(PropertyValues, KeySetChecksumFoldsTheValuesInKeyOrder) {
    // Two pairs of names, each pair in key order.
    auto ordered = [](Symbol a, Symbol b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); };
    // The map follows the order of Symbol, which need not be alphabetical, so the lower name of
    // each pair is found by comparison instead of being written down.
    const std::pair<Symbol, Symbol> pairA = ordered(Symbol("north"), Symbol("south"));
    const std::pair<Symbol, Symbol> pairB = ordered(Symbol("east"), Symbol("west"));
    const Symbol lowA = pairA.first, highA = pairA.second;
    const Symbol lowB = pairB.first, highB = pairB.second;
    const int32_t number = 0x0A0B0C0D;
    // The expected CRC covers exactly these two characters, with no length and no terminator.
    const String text("ab");

    struct Case {
        const char* name;
        std::function<void(PropertySet*)> fill;
        // The walk gives 1 when no key failed, which includes an empty map and keys without
        // values, and 0 once a key has failed.
        int32_t result;
        std::function<uint32_t(uint32_t)> expected;
    };
    const Case cases[] = {
        {"no keys", [](PropertySet*) {}, 1, [](uint32_t crc) { return crc; }},
        {"keys without values",
         [&](PropertySet* s) {
             s->AddKeyInfo(lowA);
             s->AddKeyInfo(highA);
         },
         1, [](uint32_t crc) { return crc; }},
        {"values in key order",
         [&](PropertySet* s) {
             s->SetKeyValue<int32_t>(lowA, number);
             s->SetKeyValue<String>(highA, text);
         },
         1, [&](uint32_t crc) { return ReferenceCrc(ReferenceCrc(crc, &number, 4), "ab", 2); }},
        {"same values under other names",
         [&](PropertySet* s) {
             // The values keep their order under the other pair of names, so the expected CRC is
             // that of the case above.
             s->SetKeyValue<int32_t>(lowB, number);
             s->SetKeyValue<String>(highB, text);
         },
         1, [&](uint32_t crc) { return ReferenceCrc(ReferenceCrc(crc, &number, 4), "ab", 2); }},
        {"a failing key does not stop the walk",
         [&](PropertySet* s) {
             // The failing value goes under the lower key so that it is visited first; under the
             // higher key the case could not show that the walk continues.
             s->SetKeyValue(lowA, Unsummable());
             s->SetKeyValue<int32_t>(highA, number);
         },
         0, [&](uint32_t crc) { return ReferenceCrc(crc, &number, 4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet* set = NewSet();
        c.fill(set);
        uint32_t crc = 0x9E3779B9;
        EXPECT_EQ(Checksum(&set->GetKeyMap(), GetMetaClassDescription<KeyMap>(), crc), c.result);
        EXPECT_EQ(crc, c.expected(0x9E3779B9));
    }
}

} // namespace PropertyValueTest
