/*
 * Checks how property sets store, find, copy and remove keys, alone, through a redirect and
 * through parents. Tests build fresh sets with the fixture, link them with Inherit or SetRedirect,
 * write through one set and then read the others back with OwnKeys and IntOf to see where the key
 * landed. The Tally types count their copies, which shows whether a write really stored something.
 * Those counters, the key record pool and the switch for unchanged writes outlive a single set, so
 * tests compare differences and turn the switch off again.
 */
#include "PropertyTestSupport.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/ValueType.h"
#include "GameEngine/properties/PropertySetInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace PropertyKeysTest {

// A value that counts its copies; with an equivalence operation or without.
template <bool kEquivalence>
struct Tally {
    // Each instantiation has its own counter, so the compared and the uncompared type do not
    // disturb each other. It is not reset between cases; read it as a difference.
    static inline int sCopies = 0;
    int32_t mValue = 0;

    Tally() = default;
    explicit Tally(int32_t value) : mValue(value) {}
    // Copy construction is the one way to duplicate a tally, since assignment is deleted. A stored
    // value therefore cannot be replaced without the counter moving.
    Tally(const Tally& other) : mValue(other.mValue) { ++sCopies; }
    Tally& operator=(const Tally&) = delete;

    // The answer goes into the record's mbEqual; the return value says only that the operation
    // ran. Both pointers are cast without a check, so the other value must be of the same
    // instantiation.
    static int32_t Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
        auto* equivalence = static_cast<MetaEquivalenceRecord*>(record);
        equivalence->mbEqual = static_cast<Tally*>(object)->mValue == static_cast<const Tally*>(equivalence->mpOther)->mValue;
        return eMetaOp_Succeed;
    }
    static void BuildMetaClassDescription(MetaClassDescription& description) {
        // The description receives a pointer to this record, so the record is static and outlives
        // the call.
        static MetaOperationDescription operation = {eMetaOpEquivalence, &Equivalence, nullptr};
        MarkValueType(description);
        // Without the operation a write has no way to see that the new value equals the stored
        // one. This is the one difference between the two tally types.
        if (kEquivalence)
            description.InstallOperation(&operation);
    }
};
using ComparedTally = Tally<true>;
using UncomparedTally = Tally<false>;

} // namespace PropertyKeysTest

ENGINE_TYPE_NAME(PropertyKeysTest::ComparedTally, "struct PropertyKeysTest::ComparedTally");
ENGINE_TYPE_NAME(PropertyKeysTest::UncomparedTally, "struct PropertyKeysTest::UncomparedTally");

namespace PropertyKeysTest {

using PropertyTest::PropertyFixture;

// Sets order their keys by symbol number and not by text, so a test must not expect alpha before
// beta before gamma in a key list.
const Symbol kAlpha("alpha");
const Symbol kBeta("beta");
const Symbol kGamma("gamma");

class PropertyKeys : public PropertyFixture {
protected:
    static Handle<PropertySet> HandleOf(PropertySet* set) { return set->GetHandle(); }
    // `child` gets `parent` as its last parent.
    static void Inherit(PropertySet* child, PropertySet* parent) {
        // A fatal assertion in a helper leaves the helper, not the test that called it. After a
        // failure here the test runs on without the parent link.
        ASSERT_TRUE(child->AddParent(parent->GetHandle(), PropertySet::eAddParent_CheckDuplicateChild));
    }

    // The names come in the order of the key map, so comparing two results also compares the
    // order.
    static std::vector<Symbol> OwnKeys(const PropertySet* set) {
        std::vector<Symbol> names;
        for (const PropertySet::KeyInfo& key : set->GetKeyMap())
            names.push_back(key.mKeyName);
        return names;
    }

    // A missing key, a key without a value and a value of another type leave the output alone, and
    // the result is -1. Tests that use this must not store -1 themselves. Mode 1 searches the
    // parents too, mode 0 keeps to the set.
    static int32_t IntOf(PropertySet* set, Symbol key, int32_t mode = 1) {
        int32_t value = -1;
        set->GetKeyValue(key, value, mode);
        return value;
    }
};

TEST_F(PropertyKeys, TypedValuesReadBackOnlyAsTheirOwnType) {
    PropertySet* set = NewSet();
    set->SetKeyValue<int32_t>(kAlpha, 7);
    set->SetKeyValue<float>(kBeta, 2.5f);
    set->SetKeyValue<String>(kGamma, String("text"));
    set->SetKeyBool(Symbol("flag"), true);

    // The outputs start with values that differ from the stored ones, so a read that reports
    // success without writing fails the check after it.
    int32_t asInt = 0;
    float asFloat = 0;
    String asText;
    bool asBool = false;
    EXPECT_TRUE(set->GetKeyValue(kAlpha, asInt));
    EXPECT_EQ(asInt, 7);
    EXPECT_TRUE(set->GetKeyValue(kBeta, asFloat));
    EXPECT_EQ(asFloat, 2.5f);
    EXPECT_TRUE(set->GetKeyValue(kGamma, asText));
    EXPECT_EQ(std::string(asText.c_str()), "text");
    EXPECT_TRUE(set->GetKeyBool(Symbol("flag"), asBool));
    EXPECT_TRUE(asBool);

    // No conversion, and the output stays as it was.
    struct Case {
        const char* name;
        std::function<bool()> read;
    };
    // These starting values would show a conversion. The int32 7 would turn untouchedFloat into 7
    // and untouchedBool into true, and the float 2.5 would turn untouchedInt into 2.
    float untouchedFloat = -3.0f;
    int32_t untouchedInt = -3;
    bool untouchedBool = false;
    const Case cases[] = {
        {"int32 read as float", [&] { return set->GetKeyValue(kAlpha, untouchedFloat); }},
        {"float read as int32", [&] { return set->GetKeyValue(kBeta, untouchedInt); }},
        {"int32 read as bool", [&] { return set->GetKeyBool(kAlpha, untouchedBool); }},
        {"missing key", [&] { return set->GetKeyValue(Symbol("missing"), untouchedInt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.read());
    }
    EXPECT_EQ(untouchedFloat, -3.0f);
    EXPECT_EQ(untouchedInt, -3);
    EXPECT_FALSE(untouchedBool);
}

TEST_F(PropertyKeys, KeysAreOrderedByTheirSymbolsAsUnsignedNumbers) {
    PropertySet* set = NewSet();
    std::vector<Symbol> names;
    for (const char* text : {"zeta", "alpha", "mu", "Beta", "", "omega", "pi"})
        names.push_back(Symbol(text));
    for (const Symbol& name : names)
        set->SetKeyValue<int32_t>(name, 1);
    // As unsigned numbers 0x7FFFFFFF comes before 0x80000000; a signed comparison would put the
    // upper half of the symbols first. The test sorts the names by this rule and expects the set
    // to list them the same way.
    std::sort(names.begin(), names.end(), [](const Symbol& a, const Symbol& b) { return a.GetCRC() < b.GetCRC(); });
    EXPECT_EQ(OwnKeys(set), names);
}

TEST_F(PropertyKeys, AKeyWithoutAValueExistsButAnswersNothing) {
    PropertySet* set = NewSet();
    PropertySet::KeyInfo* key = set->AddKeyInfo(kAlpha);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(set->AddKeyInfo(kAlpha), key) << "an existing key is returned, not a second one";

    PropertySet* owner = nullptr;
    // The record is found and its owner reported although there is no value. The checks below
    // separate the two questions: ExistKey asks for the record, while the address, the type and
    // the typed read need a value.
    EXPECT_EQ(set->GetKeyInfo(kAlpha, &owner, PropertySet::eLookup_WithParents), key);
    EXPECT_EQ(owner, set);
    EXPECT_TRUE(set->ExistKey(kAlpha, true));
    EXPECT_EQ(set->GetKeyValueAddress(kAlpha, true), nullptr);
    EXPECT_EQ(set->GetKeyType(kAlpha), nullptr);
    EXPECT_EQ(set->GetKeyPropertySet(kAlpha, true), nullptr);
    int32_t out = 9;
    EXPECT_FALSE(set->GetKeyValue(kAlpha, out));
    EXPECT_EQ(out, 9);

    // The owner is set to something other than null first, so that the check below proves a failed
    // look-up clears it.
    owner = set;
    EXPECT_EQ(set->GetKeyInfo(kBeta, &owner, PropertySet::eLookup_WithParents), nullptr);
    EXPECT_EQ(owner, nullptr);

    // A write without a type leaves the key without a value.
    const int32_t number = 4;
    // The key first gets a real value, so that the write with a null type has something to take
    // away. The key itself must survive.
    set->SetKeyValue(kBeta, &number, GetMetaClassDescription<int32_t>(), true);
    set->SetKeyValue(kBeta, &number, nullptr, true);
    EXPECT_TRUE(set->ExistKey(kBeta, false));
    EXPECT_EQ(set->GetKeyType(kBeta), nullptr);
}

TEST_F(PropertyKeys, OverwriteDecidesWhetherAnExistingKeyChanges) {
    struct Case {
        const char* name;
        bool existing;
        bool overwrite;
        int32_t expected;
    };
    const Case cases[] = {
        {"existing, overwrite", true, true, 2},
        {"existing, no overwrite", true, false, 1},
        {"missing, overwrite", false, true, 2},
        {"missing, no overwrite", false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet* set = NewSet();
        if (c.existing)
            set->SetKeyValue<int32_t>(kAlpha, 1);
        // The result is true even where nothing is written: in the second case the key keeps 1 and
        // the call still succeeds. Without overwrite a missing key is created all the same.
        EXPECT_TRUE(set->SetKeyValue<int32_t>(kAlpha, 2, c.overwrite));
        EXPECT_EQ(IntOf(set, kAlpha), c.expected);
    }
}

TEST_F(PropertyKeys, CreateKeyResetsToTheTypesDefault) {
    PropertySet* set = NewSet();
    set->SetKeyValue<int32_t>(kAlpha, 5);
    set->SetKeyValue<String>(kBeta, String("abc"));

    // CreateKey resets a key that already holds the same type, so the 5 becomes 0, and it returns
    // the address of the value now stored.
    void* address = set->CreateKey(kAlpha, GetMetaClassDescription<int32_t>());
    EXPECT_EQ(address, set->GetKeyValueAddress(kAlpha, false));
    EXPECT_EQ(IntOf(set, kAlpha), 0);

    // A new type replaces the old one.
    set->CreateKey(kBeta, GetMetaClassDescription<float>());
    EXPECT_EQ(set->GetKeyType(kBeta), GetMetaClassDescription<float>());

    // The first call finds no key and creates one. The second finds the key holding 4 and must
    // leave it, where CreateKey would have reset it to 0.
    set->CreateKeyIfMissing(kGamma, GetMetaClassDescription<int32_t>());
    EXPECT_EQ(set->GetKeyType(kGamma), GetMetaClassDescription<int32_t>());
    set->SetKeyValue<int32_t>(kGamma, 4);
    set->CreateKeyIfMissing(kGamma, GetMetaClassDescription<int32_t>());
    EXPECT_EQ(IntOf(set, kGamma), 4);
}

TEST_F(PropertyKeys, EqualWritesStoreNothingOnlyForTypesWithAnEquivalence) {
    struct Case {
        const char* name;
        // Builds the tally from a number, which is not counted, so the counter shows just the
        // copies made by the write.
        std::function<void(PropertySet*, int32_t)> write;
        std::function<int()> copies;
        int expectedCopiesOfEqualWrite;
    };
    const Case cases[] = {
        {"with equivalence",
         [](PropertySet* set, int32_t value) { set->SetKeyValue(kAlpha, ComparedTally(value)); },
         [] { return ComparedTally::sCopies; }, 0},
        {"without equivalence",
         [](PropertySet* set, int32_t value) { set->SetKeyValue(kAlpha, UncomparedTally(value)); },
         [] { return UncomparedTally::sCopies; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet* set = NewSet();
        c.write(set, 3);
        // Taken after the first write, which stores in both cases. From here the equal write adds
        // 0 copies with an equivalence and 1 without, and the write of 4 adds one more, giving
        // totals of 1 and 2.
        const int before = c.copies();
        c.write(set, 3);
        EXPECT_EQ(c.copies() - before, c.expectedCopiesOfEqualWrite);
        c.write(set, 4);
        EXPECT_EQ(c.copies() - before, c.expectedCopiesOfEqualWrite + 1) << "a different value is stored";

        // With unchanged writes enabled every write stores.
        PropertySet::SetUnchangedWritesNotify(true);
        const int enabled = c.copies();
        // The key already holds 4, so this is an equal write again, yet it must copy once for both
        // types.
        c.write(set, 4);
        // The switch is static and would reach into the next case, so it is turned off before the
        // result is checked.
        PropertySet::SetUnchangedWritesNotify(false);
        EXPECT_EQ(c.copies() - enabled, 1);
    }
}

TEST_F(PropertyKeys, WritesToANamedSetMarkItsHandleDirty) {
    const Handle<PropertySet> named = NewNamedSetHandle("named.prop");
    PropertySet* set = named.Get();
    HandleObjectInfo* record = named.GetHandleObjectInfo();
    // Clears what creating the set may have left behind, so that a dirty flag seen below can come
    // only from the write.
    record->SetDirty(false);
    ASSERT_TRUE(set->HasNamedOwnHandle());

    set->SetKeyValue<int32_t>(kAlpha, 1);
    EXPECT_TRUE(record->HasFlags(eHandleFlag_Dirty));
    EXPECT_TRUE(set->HasFlags(PropertySet::eFlag_ChangedSinceSave));

    // An anonymous handle is never marked.
    PropertySet* anonymous = NewSet();
    HandleObjectInfo* anonymousRecord = anonymous->GetHandle().GetHandleObjectInfo();
    anonymousRecord->SetDirty(false);
    anonymous->SetKeyValue<int32_t>(kAlpha, 1);
    EXPECT_FALSE(anonymousRecord->HasFlags(eHandleFlag_Dirty));
    EXPECT_FALSE(anonymous->HasFlags(PropertySet::eFlag_ChangedSinceSave));
}

TEST_F(PropertyKeys, ASetValueReplacedByAnotherTypeLosesItsRegistration) {
    StartObjectCache();
    const Handle<PropertySet> owner = NewNamedSetHandle("owner.prop");
    // The set value is copied into the key of a named owner, and the copy gets a record of its
    // own. That record must point at the copy inside the owner, not at the temporary passed in
    // here.
    owner.Get()->SetKeyValue(kAlpha, PropertySet());
    PropertySet* inner = owner.Get()->GetKeyPropertySet(kAlpha, false);
    ASSERT_NE(inner, nullptr);
    HandleObjectInfo* record = inner->GetOwnHandleInfo();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->GetObject(), inner);
    ASSERT_EQ(record->GetLockCount(), 1);

    // An int32 takes the place of the embedded set, so the record has to let go of an object that
    // no longer exists and give back its lock.
    owner.Get()->SetKeyValue<int32_t>(kAlpha, 1);
    EXPECT_EQ(record->GetObject(), nullptr);
    EXPECT_EQ(record->GetLockCount(), 0);
    // Clearing the owner must not release the lock a second time, which would take the count from
    // 0 to -1.
    owner.Get()->ClearKeys(true);
    EXPECT_EQ(record->GetLockCount(), 0);
}

TEST_F(PropertyKeys, ValueTakenFromItsOwnKeyIsStoredSafely) {
    PropertySet* set = NewSet();
    set->SetKeyValue<String>(kAlpha, String("a text long enough to live on the heap of the string"));
    // This points into the set's own storage. Passing it back as the source of a write means the
    // set may change while the value is still being read.
    const String* stored = set->FindKeyValueAs<String>(kAlpha, 0);
    ASSERT_NE(stored, nullptr);
    set->SetKeyValue(kBeta, stored, GetMetaClassDescription<String>(), true);
    PropertySet::KeyInfo* key = set->GetKeyInfo(kAlpha, nullptr, PropertySet::eLookup_Local);
    key->SetValue(set, key->mValue.GetValueAddress(), GetMetaClassDescription<UncomparedTally>());
    EXPECT_EQ(set->GetKeyType(kAlpha), GetMetaClassDescription<UncomparedTally>());

    set->SetKeyValue<String>(kAlpha, String("another text long enough to live on the heap of the string"));
    // Source and destination are the same value here. Destroying the old value before copying from
    // it would lose the text, and the heap-sized string makes such a loss visible.
    key->SetValue(set, key->mValue.GetValueAddress(), key->mValue.GetType());
    String out;
    EXPECT_TRUE(set->GetKeyValue(kAlpha, out));
    EXPECT_EQ(std::string(out.c_str()), "another text long enough to live on the heap of the string");
}

TEST_F(PropertyKeys, RemoveKeyWaitsForRunningCallbacks) {
    PropertySet* set = NewSet();
    set->SetKeyValue<int32_t>(kAlpha, 1);
    set->SetKeyValue<int32_t>(kBeta, 2);

    EXPECT_TRUE(set->RemoveKey(kAlpha));
    EXPECT_FALSE(set->ExistKey(kAlpha, true));
    // The key is gone, so a second removal has nothing to do and says so.
    EXPECT_FALSE(set->RemoveKey(kAlpha));

    PropertySet::KeyInfo* running = set->GetKeyInfo(kBeta, nullptr, PropertySet::eLookup_Local);
    // The flag is set by hand to act as a callback in progress, since no callback is involved in
    // this test.
    running->mFlags.mFlags |= PropertySet::KeyInfo::eKey_CallbacksRunning;
    EXPECT_TRUE(set->RemoveKey(kBeta));
    // The very same record must still be there, because running callbacks may hold its address.
    // RemoveKey has returned true but only marked the key.
    EXPECT_EQ(set->GetKeyInfo(kBeta, nullptr, PropertySet::eLookup_Local), running);
    EXPECT_NE(running->mFlags.mFlags & PropertySet::KeyInfo::eKey_RemoveRequested, 0u);

    // With the flag cleared the postponed removal can be carried out. RemoveOwnKey takes the
    // record itself, so the pointer must not be used after this.
    running->mFlags.mFlags &= ~PropertySet::KeyInfo::eKey_CallbacksRunning;
    EXPECT_TRUE(PropertySetKeys::RemoveOwnKey(set, running));
    EXPECT_FALSE(set->ExistKey(kBeta, false));
}

TEST_F(PropertyKeys, KeyRecordsComeFromTheirPool) {
    BlockPool* pool = BlockPool::FindByName("KeyInfo");
    ASSERT_NE(pool, nullptr);
    PropertySet* set = NewSet();
    // The pool is shared with other sets, so its use is measured as a difference and not against
    // zero. Two new keys take two blocks, and clearing them brings the figure back to this one.
    const uint32_t before = pool->GetUsedBytes();
    set->SetKeyValue<int32_t>(kAlpha, 1);
    set->SetKeyValue<int32_t>(kBeta, 1);
    EXPECT_EQ(pool->GetUsedBytes() - before, 2u * uint32_t(pool->GetBlockSize()));
    set->ClearKeys(true);
    EXPECT_EQ(pool->GetUsedBytes(), before);
}

// ---- Redirect ----------------------------------------------------------------------------

TEST_F(PropertyKeys, WritesFollowTheRedirectChainToItsEnd) {
    PropertySet* front = NewSet();
    PropertySet* middle = NewSet();
    PropertySet* end = NewSet();
    middle->SetRedirect(HandleOf(end));
    front->SetRedirect(HandleOf(middle));

    front->SetKeyValue<int32_t>(kAlpha, 1);
    EXPECT_NE(front->CreateKey(kBeta, GetMetaClassDescription<float>()), nullptr);
    PropertySet* owner = nullptr;
    // The owner reported for a created key is the set that holds it, so a caller that starts at
    // the front learns where the chain ended.
    EXPECT_NE(front->GetKeyInfo(kGamma, &owner, PropertySet::eLookup_FindOrCreate), nullptr);
    EXPECT_EQ(owner, end);

    EXPECT_TRUE(OwnKeys(front).empty());
    EXPECT_TRUE(OwnKeys(middle).empty());
    // Alpha from the write, beta from CreateKey and gamma from the look-up that creates.
    EXPECT_EQ(OwnKeys(end).size(), 3u);
    EXPECT_EQ(IntOf(end, kAlpha), 1);
    // Reads do not follow the redirect.
    EXPECT_FALSE(front->ExistKey(kAlpha, true));

    // Removal follows the chain like a write, although the look-up just above does not see the key
    // from the front.
    EXPECT_TRUE(front->RemoveKey(kAlpha));
    EXPECT_FALSE(end->ExistKey(kAlpha, false));

    // Clearing the front empties the set at the end of the chain.
    front->ClearKeys(true);
    EXPECT_TRUE(OwnKeys(end).empty());
}

TEST_F(PropertyKeys, DefaultsNeverOverwriteAKeyHeldAtTheEndOfTheRedirect) {
    PropertySet* front = NewSet();
    PropertySet* end = NewSet();
    front->SetRedirect(HandleOf(end));
    // The key exists at the end of the redirect alone. A writer that looked for it in the front
    // set would find nothing, take it for missing and replace the 5 with 1, 0 or 9, depending on
    // the case.
    end->SetKeyValue<int32_t>(kAlpha, 5);
    PropertySet* source = NewSet();
    source->SetKeyValue<int32_t>(kAlpha, 9);

    struct Case {
        const char* name;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"default write", [&] { front->SetKeyValue<int32_t>(kAlpha, 1, false); }},
        {"create if missing", [&] { front->CreateKeyIfMissing(kAlpha, GetMetaClassDescription<int32_t>()); }},
        {"copy without overwrite",
         [&] { front->CopyKeysAndParentsFrom(*source, PropertySet::eCopy_MissingKeysOnly); }},
        {"merge", [&] { EXPECT_FALSE(front->MergeKeysConverting(*source)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.write();
        EXPECT_EQ(IntOf(end, kAlpha), 5);
        EXPECT_TRUE(OwnKeys(front).empty());
    }
    // The counter-check: with overwrite the same write does reach the end and replaces the 5.
    front->SetKeyValue<int32_t>(kAlpha, 1, true);
    EXPECT_EQ(IntOf(end, kAlpha), 1);
}

TEST_F(PropertyKeys, RedirectHoldsALockAndRefusesALoop) {
    PropertySet* first = NewSet();
    PropertySet* second = NewSet();
    PropertySet* third = NewSet();
    const Handle<PropertySet> firstHandle = HandleOf(first);
    const Handle<PropertySet> secondHandle = HandleOf(second);
    const Handle<PropertySet> thirdHandle = HandleOf(third);

    first->SetRedirect(secondHandle);
    EXPECT_EQ(secondHandle.GetHandleObjectInfo()->GetLockCount(), 1);
    // Moving the redirect has to release the old target as well as lock the new one; otherwise the
    // second set would keep a lock nobody gives back.
    first->SetRedirect(thirdHandle);
    EXPECT_EQ(secondHandle.GetHandleObjectInfo()->GetLockCount(), 0);
    EXPECT_EQ(thirdHandle.GetHandleObjectInfo()->GetLockCount(), 1);

    // third -> first would close first -> third -> first.
    third->SetRedirect(firstHandle);
    EXPECT_TRUE(third->GetRedirect().IsEmpty());
    // A set cannot redirect to itself either. A refused redirect leaves the earlier one standing,
    // so the first set still leads to the third.
    first->SetRedirect(firstHandle);
    EXPECT_EQ(first->GetRedirect().GetHandleObjectInfo(), thirdHandle.GetHandleObjectInfo());

    // An empty handle ends the redirect and gives back its lock.
    first->SetRedirect(Handle<PropertySet>());
    EXPECT_EQ(thirdHandle.GetHandleObjectInfo()->GetLockCount(), 0);
}

// ---- Modification tracking -------------------------------------------------------------------

TEST_F(PropertyKeys, TrackingSetsLearnOfModifiedContainerValues) {
    using Array = DCArray<int32_t>;
    PropertySet* tracking = NewSet();
    // The flag is set before the keys are written, so the array gets its callback as it is stored.
    tracking->SetFlags(PropertySet::eFlag_TrackModifications);
    PropertySet* plain = NewSet();

    for (PropertySet* set : {tracking, plain}) {
        set->SetKeyValue(kAlpha, Array());
        set->SetKeyValue<int32_t>(kBeta, 1);
    }
    // Mode 0 keeps the search to the set itself. The pointer leads to the stored array, not to a
    // copy, so changes made through it are changes to the key's value.
    Array* tracked = tracking->FindKeyValueAs<Array>(kAlpha, 0);
    Array* untracked = plain->FindKeyValueAs<Array>(kAlpha, 0);
    ASSERT_NE(tracked, nullptr);
    ASSERT_NE(untracked, nullptr);
    EXPECT_EQ(tracked->mModifiedCallbacks.Count(), 1u);
    EXPECT_EQ(untracked->mModifiedCallbacks.Count(), 0u);
    // Writing the keys marked the tracking set modified too.
    tracking->ClearModified();
    EXPECT_EQ(tracking->GetChangeState() & PropertySet::eChange_Modified, 0u);

    const int32_t element = 5;
    // The arrays are changed directly and the sets are not called. Only the callback carried by
    // the tracked array can tell its set.
    tracked->InsertElement(0, nullptr, &element, GetMetaClassDescription<int32_t>());
    untracked->InsertElement(0, nullptr, &element, GetMetaClassDescription<int32_t>());
    EXPECT_NE(tracking->GetChangeState() & PropertySet::eChange_Modified, 0u);
    EXPECT_EQ(plain->GetChangeState() & PropertySet::eChange_Modified, 0u);

    // A new container value carries one callback, not one per write.
    tracking->SetKeyValue(kAlpha, Array());
    // Fetched again after the write instead of relying on the earlier pointer still leading to the
    // stored array.
    tracked = tracking->FindKeyValueAs<Array>(kAlpha, 0);
    EXPECT_EQ(tracked->mModifiedCallbacks.Count(), 1u);

    // A copy into a set that does not track carries none.
    plain->CopyKeysAndParentsFrom(*tracking, PropertySet::eCopy_Overwrite);
    EXPECT_EQ(plain->FindKeyValueAs<Array>(kAlpha, 0)->mModifiedCallbacks.Count(), 0u);

    // The bit is only set while the set still tracks.
    tracking->ClearModified();
    tracking->ClearFlags(PropertySet::eFlag_TrackModifications);
    // Calls the array's notification by hand. A callback that did not look at the set's flag when
    // it runs would set the bit here.
    tracked->NotifyModified();
    EXPECT_EQ(tracking->GetChangeState() & PropertySet::eChange_Modified, 0u);
}

// ---- Copy and merge ------------------------------------------------------------------------

TEST_F(PropertyKeys, CopyAndAssignOverwriteEqualNamesAndKeepTheRest) {
    PropertySet* source = NewSet();
    source->SetKeyValue<int32_t>(kAlpha, 1);
    source->SetKeyValue<int32_t>(kBeta, 2);
    source->AddKeyInfo(kGamma);   // no value: not copied
    // Three flags are set and two are expected in the copy: tracking belongs to the original set
    // and is not handed on.
    source->SetFlags(PropertySet::eFlag_Embedded | PropertySet::eFlag_ImmediateCallbacks |
                     PropertySet::eFlag_TrackModifications);

    PropertySet copy(*source);
    EXPECT_EQ(copy.GetNumKeys(false), 2);
    EXPECT_EQ(IntOf(&copy, kAlpha), 1);
    EXPECT_EQ(IntOf(&copy, kBeta), 2);
    EXPECT_FALSE(copy.ExistKey(kGamma, false));
    EXPECT_EQ(copy.GetFlags(), PropertySet::eFlag_Embedded | PropertySet::eFlag_ImmediateCallbacks);

    PropertySet* target = NewSet();
    target->SetKeyValue<int32_t>(kAlpha, 10);
    target->SetKeyValue<int32_t>(kGamma, 30);
    *target = *source;
    // Assignment works key by key. Alpha goes from 10 to 1, beta is added, and gamma keeps its 30
    // because the source's gamma has no value to give.
    EXPECT_EQ(IntOf(target, kAlpha), 1);
    EXPECT_EQ(IntOf(target, kBeta), 2);
    EXPECT_EQ(IntOf(target, kGamma), 30);

    // A set that is not propagated gives no keys.
    source->SetFlags(PropertySet::eFlag_NotPropagated);
    PropertySet* blocked = NewSet();
    // The widest set of copy flags is used, so that an empty result can be put down to the
    // source's NotPropagated flag.
    blocked->CopyKeysAndParentsFrom(
        *source, PropertySet::eCopy_RecurseParents | PropertySet::eCopy_Parents | PropertySet::eCopy_Overwrite);
    EXPECT_TRUE(OwnKeys(blocked).empty());
    EXPECT_FALSE(blocked->MergeKeysConverting(*source));
    EXPECT_TRUE(OwnKeys(blocked).empty());
}

TEST_F(PropertyKeys, CopyWithAFilterTakesOnlyTheFiltersKeys) {
    PropertySet* source = NewSet();
    source->SetKeyValue<int32_t>(kAlpha, 1);
    source->SetKeyValue<int32_t>(kBeta, 2);
    PropertySet* filter = NewSet();
    // A filter is asked for its names, so a key without a value is enough.
    filter->AddKeyInfo(kBeta);

    PropertySet* target = NewSet();
    target->CopyKeysAndParentsFrom(*source, PropertySet::eCopy_Overwrite, HandleOf(filter));
    EXPECT_EQ(OwnKeys(target), std::vector<Symbol>{kBeta});
}

TEST_F(PropertyKeys, MergeConvertsTheStoredValueToTheWrittenType) {
    struct Case {
        const char* name;
        // Fills the set that is merged into; its value is the one to be preserved. The written set
        // supplies the type, and its value counts only when there is nothing to preserve or
        // nothing that converts.
        std::function<void(PropertySet*)> stored;
        std::function<void(PropertySet*)> written;
        bool changed;
        std::function<void(PropertySet*)> check;
    };
    // The values are chosen so that the two sources cannot be confused. A stored 1 merged with
    // false must become true, a stored 3 merged with 0.0 becomes 3.0, and -2.75 becomes -2 where
    // rounding down would give -3. 1e20 is far above 2147483647 and ends there. A tally has no
    // conversion to int32, so the written 4 is taken.
    const Case cases[] = {
        {"missing key takes the written value", [](PropertySet*) {},
         [](PropertySet* s) { s->SetKeyValue<int32_t>(kAlpha, 4); }, true,
         [](PropertySet* s) { EXPECT_EQ(IntOf(s, kAlpha), 4); }},
        {"same type keeps the stored value", [](PropertySet* s) { s->SetKeyValue<int32_t>(kAlpha, 9); },
         [](PropertySet* s) { s->SetKeyValue<int32_t>(kAlpha, 4); }, false,
         [](PropertySet* s) { EXPECT_EQ(IntOf(s, kAlpha), 9); }},
        {"other type converts the stored value", [](PropertySet* s) { s->SetKeyValue<int32_t>(kAlpha, 1); },
         [](PropertySet* s) { s->SetKeyBool(kAlpha, false); }, true,
         [](PropertySet* s) {
             bool value = false;
             EXPECT_TRUE(s->GetKeyBool(kAlpha, value));
             EXPECT_TRUE(value);
         }},
        {"an int32 stored where a float is written keeps its value",
         [](PropertySet* s) { s->SetKeyValue<int32_t>(kAlpha, 3); },
         [](PropertySet* s) { s->SetKeyValue<float>(kAlpha, 0.0f); }, true,
         [](PropertySet* s) {
             float value = -1.0f;
             EXPECT_TRUE(s->GetKeyValue<float>(kAlpha, value));
             EXPECT_EQ(value, 3.0f);
         }},
        {"a float stored where an int32 is written is cut toward zero",
         [](PropertySet* s) { s->SetKeyValue<float>(kAlpha, -2.75f); },
         [](PropertySet* s) { s->SetKeyValue<int32_t>(kAlpha, 0); }, true,
         [](PropertySet* s) { EXPECT_EQ(IntOf(s, kAlpha), -2); }},
        {"a float too large for an int32 is clamped",
         [](PropertySet* s) { s->SetKeyValue<float>(kAlpha, 1e20f); },
         [](PropertySet* s) { s->SetKeyValue<int32_t>(kAlpha, 0); }, true,
         [](PropertySet* s) { EXPECT_EQ(IntOf(s, kAlpha), INT32_MAX); }},
        {"a value that does not convert gives the written one",
         [](PropertySet* s) { s->SetKeyValue(kAlpha, ComparedTally(3)); },
         [](PropertySet* s) { s->SetKeyValue<int32_t>(kAlpha, 4); }, true,
         [](PropertySet* s) { EXPECT_EQ(IntOf(s, kAlpha), 4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet* stored = NewSet();
        PropertySet* written = NewSet();
        c.stored(stored);
        c.written(written);
        // The result tells whether the stored set changed, so the case with equal types gives
        // false.
        EXPECT_EQ(stored->MergeKeysConverting(*written), c.changed);
        c.check(stored);
    }
}

// ---- Enumeration ----------------------------------------------------------------------------

TEST_F(PropertyKeys, OwnKeysAreCountedAndListed) {
    PropertySet* set = NewSet();
    EXPECT_EQ(set->GetNumKeys(false), 0);
    set->SetKeyValue<int32_t>(kAlpha, 1);
    set->SetKeyValue<int32_t>(kBeta, 1);
    // A key without a value is counted and listed like the others.
    set->AddKeyInfo(kGamma);
    EXPECT_EQ(set->GetNumKeys(false), 3);
    Set<Symbol, std::less<Symbol>> names;
    set->GetKeys(names, false);
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(names.count(kGamma), 1u);
}

// Users that list a set's keys keep its key stamp: it must move with every
// change to the key list or a key's type, and only then.
TEST_F(PropertyKeys, KeyStampMovesWhenKeysComeGoOrChangeType) {
    const struct {
        // The name is shown when a case fails; bMoves says whether the stamp must differ after the
        // change.
        const char* name;
        std::function<void(PropertySet&)> change;
        bool bMoves;
    } cases[] = {
        {"new key", [](PropertySet& set) { set.SetKeyValue(kGamma, 1.0f); }, true},
        {"key without a value", [](PropertySet& set) { set.AddKeyInfo(kGamma); }, true},
        {"new value of the same type", [](PropertySet& set) { set.SetKeyValue(kAlpha, 2.0f); }, false},
        {"equal value", [](PropertySet& set) { set.SetKeyValue(kAlpha, 1.0f); }, false},
        {"value of another type", [](PropertySet& set) { set.SetKeyValue(kAlpha, true); }, true},
        {"removed key", [](PropertySet& set) { set.RemoveKey(kBeta); }, true},
        {"removing a missing key", [](PropertySet& set) { set.RemoveKey(kGamma); }, false},
        {"keys cleared", [](PropertySet& set) { set.ClearKeys(false); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet* const set = NewSet();
        // Alpha holds a float so that writing 2.0f keeps its type, writing 1.0f is an equal write
        // and writing true changes the type. Beta is there to be removed, and gamma is left
        // missing.
        set->SetKeyValue(kAlpha, 1.0f);
        set->SetKeyValue(kBeta, String("b"));
        const uint32_t before = set->GetKeyStamp();
        EXPECT_NE(before, 0u);
        c.change(*set);
        // Compared for difference only. Nothing here promises that a stamp grows, so a user should
        // test it for equality with the one it kept.
        EXPECT_EQ(set->GetKeyStamp() != before, c.bMoves);
    }
    // Two sets given the same keys never share a stamp.
    PropertySet* const first = NewSet();
    PropertySet* const second = NewSet();
    // A new set starts at 0, and its first key gives it a stamp other than 0.
    EXPECT_EQ(first->GetKeyStamp(), 0u);
    first->SetKeyValue(kAlpha, 1.0f);
    second->SetKeyValue(kAlpha, 1.0f);
    EXPECT_NE(first->GetKeyStamp(), second->GetKeyStamp());
}

TEST_F(PropertyKeys, ContainsKeysOfNeedsAValueForEveryKey) {
    PropertySet* holder = NewSet();
    holder->SetKeyValue<int32_t>(kAlpha, 1);
    holder->AddKeyInfo(kBeta);
    PropertySet* asked = NewSet();
    // The types differ on purpose: the holder has an int32 under this name and still counts as
    // having it.
    asked->SetKeyValue<float>(kAlpha, 2.0f);
    EXPECT_TRUE(holder->ContainsKeysOf(*asked));
    asked->SetKeyValue<float>(kBeta, 2.0f);
    EXPECT_FALSE(holder->ContainsKeysOf(*asked)) << "a key without a value does not count";
}

// ---- Through parents -------------------------------------------------------------------------

// child -> [first, second]; first -> [grand]; grand -> [great].
struct Family {
    PropertySet* child;
    PropertySet* first;
    PropertySet* second;
    PropertySet* grand;
    PropertySet* great;
};

class PropertyKeysThroughParents : public PropertyKeys {
protected:
    // Parents are appended, so the order of the calls is the search order. Depth first from the
    // child that is child, first, grand, great, second.
    Family MakeFamily() {
        Family f{NewSet(), NewSet(), NewSet(), NewSet(), NewSet()};
        Inherit(f.child, f.first);
        Inherit(f.child, f.second);
        Inherit(f.first, f.grand);
        Inherit(f.grand, f.great);
        return f;
    }
};

TEST_F(PropertyKeysThroughParents, LookupsSearchTheParentsInOrderDepthFirst) {
    const Family f = MakeFamily();
    const Symbol own("own"), deep("deep"), shared("shared"), onlySecond("only second");
    const Symbol emptyOwn("empty own"), emptyFirst("empty in first");
    // "own" is held by the child and its first parent, "shared" by grand and second, so the
    // look-ups show which holder comes first. The two empty names test what a key without a value
    // hides.
    f.child->SetKeyValue<int32_t>(own, 1);
    f.first->SetKeyValue<int32_t>(own, 2);
    f.great->SetKeyValue<int32_t>(deep, 4);
    f.grand->SetKeyValue<int32_t>(shared, 3);
    f.second->SetKeyValue<int32_t>(shared, 5);
    f.second->SetKeyValue<int32_t>(onlySecond, 5);
    f.child->AddKeyInfo(emptyOwn);
    f.first->SetKeyValue<int32_t>(emptyOwn, 2);
    f.first->AddKeyInfo(emptyFirst);
    f.second->SetKeyValue<int32_t>(emptyFirst, 5);

    struct Case {
        Symbol key;
        PropertySet* holder;       // the record GetKeyInfo finds with parents
        int32_t typedValue;        // GetKeyValue with parents; -1: false
        int32_t addressValue;      // value at GetKeyValueAddress with parents; -1: null
    };
    // For "shared" grand's 3 must win over second's 5: grand is further from the child, but it is
    // an ancestor of the first parent, and that whole branch is searched before the second parent.
    const Case cases[] = {
        {own, f.child, 1, 1},
        {deep, f.great, 4, 4},
        {shared, f.grand, 3, 3},
        {onlySecond, f.second, 5, 5},
        // An own key without a value answers alone.
        {emptyOwn, f.child, -1, -1},
        // A parent's key without a value ends GetKeyInfo, but the address
        // search goes on to the next parent.
        {emptyFirst, f.first, -1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.GetCRC());
        PropertySet* owner = nullptr;
        EXPECT_NE(f.child->GetKeyInfo(c.key, &owner, PropertySet::eLookup_WithParents), nullptr);
        EXPECT_EQ(owner, c.holder);
        EXPECT_EQ(IntOf(f.child, c.key), c.typedValue);
        const auto* address = static_cast<const int32_t*>(f.child->GetKeyValueAddress(c.key, true));
        // Minus one stands for a null address. No key in this test holds that number, so it cannot
        // be mistaken for a value.
        EXPECT_EQ(address ? *address : -1, c.addressValue);
        EXPECT_TRUE(f.child->ExistKey(c.key, true));
        EXPECT_EQ(f.child->ExistKey(c.key, false), c.holder == f.child);
        // Mode 0 reads this set only.
        EXPECT_EQ(IntOf(f.child, c.key, 0), c.holder == f.child ? c.typedValue : -1);
        EXPECT_EQ(f.child->GetKeyInfo(c.key, nullptr, PropertySet::eLookup_Local) != nullptr, c.holder == f.child);
    }

    // Takes away just the child's 1; the 2 held by the first parent was hidden behind it.
    EXPECT_TRUE(f.child->RemoveKey(own));
    EXPECT_EQ(IntOf(f.child, own), 2) << "the parent's value shows again";
    EXPECT_FALSE(f.child->RemoveKey(deep)) << "a parent's key is not removed through the child";
    EXPECT_EQ(IntOf(f.great, deep), 4);
}

TEST_F(PropertyKeysThroughParents, WritesNeverReachAParent) {
    const Family f = MakeFamily();
    const Symbol volume("volume");
    f.grand->SetKeyValue<float>(volume, 0.5f);

    // The write succeeds without storing. A default is meant for a name that has no value, and the
    // inherited 0.5 already answers for this one.
    EXPECT_TRUE(f.child->SetKeyValue<float>(volume, 0.9f, false));
    EXPECT_FALSE(f.child->ExistKey(volume, false)) << "a default never shadows an inherited value";
    float value = 0;
    EXPECT_TRUE(f.child->GetKeyValue(volume, value));
    EXPECT_EQ(value, 0.5f);
    const Symbol muted("muted");
    f.grand->SetKeyBool(muted, true);
    bool flag = false;
    // With mode 0 the inherited value is out of reach, and the output has to keep its false.
    EXPECT_FALSE(f.child->GetKeyBool(muted, flag, 0));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(f.child->GetKeyBool(muted, flag, 1));
    EXPECT_TRUE(flag);

    // With overwrite the child gets a key of its own that hides grand's 0.5 without changing it.
    EXPECT_TRUE(f.child->SetKeyValue<float>(volume, 0.9f, true));
    EXPECT_TRUE(f.child->GetKeyValue(volume, value));
    EXPECT_EQ(value, 0.9f);
    EXPECT_TRUE(f.grand->GetKeyValue(volume, value));
    EXPECT_EQ(value, 0.5f);

    // Creating keeps to the set too, and a key found anywhere is not created.
    const Symbol level("level");
    f.great->SetKeyValue<int32_t>(level, 7);
    // The key three levels up counts as found, so nothing is created.
    f.child->CreateKeyIfMissing(level, GetMetaClassDescription<int32_t>());
    EXPECT_FALSE(f.child->ExistKey(level, false));
    // CreateKey does not ask the parents. The child now holds a default 0 that hides great's 7.
    f.child->CreateKey(level, GetMetaClassDescription<int32_t>());
    EXPECT_EQ(IntOf(f.child, level), 0);
    EXPECT_EQ(IntOf(f.great, level), 7);
}

TEST_F(PropertyKeysThroughParents, PropertySetValuesAreFoundLikeOtherValues) {
    const Family f = MakeFamily();
    const Symbol nested("nested"), plainOwn("plain own");
    f.grand->SetKeyValue(nested, PropertySet());
    f.grand->SetKeyValue(plainOwn, PropertySet());
    f.child->SetKeyValue<int32_t>(plainOwn, 1);
    // The look-up through parents returns grand's own embedded set and not a copy, so a write
    // through this pointer would change what grand's other heirs see.
    EXPECT_EQ(f.child->GetKeyPropertySet(nested, true), f.grand->GetKeyPropertySet(nested, false));
    EXPECT_NE(f.child->GetKeyPropertySet(nested, true), nullptr);
    EXPECT_EQ(f.child->GetKeyPropertySet(nested, false), nullptr);
    // The child holds an int32 under this name. The search stops at it and gives null instead of
    // going on to grand's set.
    EXPECT_EQ(f.child->GetKeyPropertySet(plainOwn, true), nullptr) << "the own key answers alone";
    EXPECT_EQ(f.child->GetKeyType(nested), GetMetaClassDescription<PropertySet>());
}

TEST_F(PropertyKeysThroughParents, MakeKeyLocalCopiesPlainValues) {
    const Family f = MakeFamily();
    const Symbol volume("volume");
    f.grand->SetKeyValue<int32_t>(volume, 3);
    f.child->SetKeyValue<int32_t>(kAlpha, 1);

    EXPECT_EQ(f.child->MakeKeyLocal(Symbol("missing")), nullptr);
    // A key the set already holds is returned as it is; nothing is copied.
    EXPECT_EQ(f.child->MakeKeyLocal(kAlpha), f.child->GetKeyInfo(kAlpha, nullptr, PropertySet::eLookup_Local));

    // Grand's 3 is copied into a key of the child. The write of 4 below must then leave grand's
    // value alone.
    PropertySet::KeyInfo* local = f.child->MakeKeyLocal(volume);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local, f.child->GetKeyInfo(volume, nullptr, PropertySet::eLookup_Local));
    EXPECT_EQ(IntOf(f.child, volume, 0), 3);
    f.child->SetKeyValue<int32_t>(volume, 4);
    EXPECT_EQ(IntOf(f.grand, volume), 3);

    // Through the redirect the key becomes local to the target.
    PropertySet* front = NewSet();
    // The front set has no parents. The name is looked up from the redirect's target, which
    // inherits it from grand, and the copy is stored in that target.
    front->SetRedirect(HandleOf(f.first));
    ASSERT_NE(front->MakeKeyLocal(volume), nullptr);
    EXPECT_FALSE(front->ExistKey(volume, false));
    EXPECT_EQ(IntOf(f.first, volume, 0), 3);
}

TEST_F(PropertyKeysThroughParents, MakeKeyLocalOfASetInheritsFromIt) {
    const Family f = MakeFamily();
    const Symbol nested("nested");
    f.grand->SetKeyValue(nested, PropertySet());
    PropertySet* inherited = f.grand->GetKeyPropertySet(nested, false);
    ASSERT_NE(inherited, nullptr);
    inherited->SetKeyValue<int32_t>(kBeta, 6);
    // Two flags are set to see which of them the local set takes over: the one for immediate
    // callbacks is handed on, the one against saving is not.
    inherited->SetFlags(PropertySet::eFlag_ImmediateCallbacks | PropertySet::eFlag_NeverSaved);

    ASSERT_NE(f.child->MakeKeyLocal(nested), nullptr);
    PropertySet* local = f.child->GetKeyPropertySet(nested, false);
    ASSERT_NE(local, nullptr);
    // The local set is a new object with the inherited set as its parent, so later changes to the
    // inherited keys still show through it.
    EXPECT_NE(local, inherited);
    EXPECT_NE(local->GetOwnHandleInfo(), nullptr);
    EXPECT_EQ(local->GetFlags() & (PropertySet::eFlag_ImmediateCallbacks | PropertySet::eFlag_NeverSaved),
              uint32_t(PropertySet::eFlag_ImmediateCallbacks));
    EXPECT_TRUE(local->GetOwnHandleInfo() != nullptr && local->IsMyParent(inherited->GetHandle(), false));
    // Beta is not copied. The local set reaches the 6 through its parent and gets its own beta
    // only with the write of 7.
    EXPECT_FALSE(local->ExistKey(kBeta, false));
    EXPECT_EQ(IntOf(local, kBeta), 6) << "the local set starts with the inherited keys";
    local->SetKeyValue<int32_t>(kBeta, 7);
    EXPECT_EQ(IntOf(inherited, kBeta), 6);
}

TEST_F(PropertyKeysThroughParents, EveryAncestorsKeysCountOnce) {
    // child -> [left, right], both -> [base]: base's keys count once.
    PropertySet* child = NewSet();
    PropertySet* left = NewSet();
    PropertySet* right = NewSet();
    PropertySet* base = NewSet();
    Inherit(child, left);
    Inherit(child, right);
    Inherit(left, base);
    Inherit(right, base);
    child->SetKeyValue<int32_t>(kAlpha, 1);
    left->SetKeyValue<int32_t>(kAlpha, 1);   // held by two sets: counted twice
    right->SetKeyValue<int32_t>(kBeta, 1);
    base->SetKeyValue<int32_t>(kGamma, 1);
    base->AddKeyInfo(Symbol("empty"));

    EXPECT_EQ(child->GetNumKeys(false), 1);
    // Alpha in child, alpha in left, beta in right and two keys in base make 5. Counting base once
    // for each path to it would give 7.
    EXPECT_EQ(child->GetNumKeys(true), 5);
    Set<Symbol, std::less<Symbol>> names;
    child->GetKeys(names, true);
    // A set of names drops the second alpha, which leaves alpha, beta, gamma and "empty".
    EXPECT_EQ(names.size(), 4u);
    // Only right's own keys are asked for. Its parent base holds "empty", which has no value and
    // would make the answer false, as the next check shows.
    EXPECT_TRUE(child->ContainsKeysOf(*right));
    EXPECT_FALSE(child->ContainsKeysOf(*base)) << "the key without a value has none to reach";
}

TEST_F(PropertyKeysThroughParents, KeysEqualToAParentsValueAreRemoved) {
    const Family f = MakeFamily();
    f.first->SetKeyValue<int32_t>(Symbol("first's"), 1);
    f.great->SetKeyValue<int32_t>(Symbol("great's"), 2);
    f.second->SetKeyValue<int32_t>(Symbol("second's"), 3);
    f.first->SetKeyValue<int32_t>(Symbol("differs"), 4);
    f.first->SetKeyValue<int32_t>(Symbol("other type"), 1);
    f.first->SetKeyValue<String>(Symbol("text"), String("same words"));
    f.first->SetKeyValue<int32_t>(Symbol("script"), 5);
    f.first->SetKeyValue<int32_t>(Symbol("empty"), 5);
    // The first parent's nearest value decides for it; the second may still match.
    f.grand->SetKeyValue<int32_t>(Symbol("hidden"), 6);
    // The child will hold 6, the same as grand, but first's 7 lies in between. Removing the
    // child's key would change what the child reads from 6 to 7, so it has to stay.
    f.first->SetKeyValue<int32_t>(Symbol("hidden"), 7);

    struct Case {
        const char* key;
        std::function<void(PropertySet*, Symbol)> write;
        bool removed;
    };
    // Returns a writer that carries its number by value, so it can be stored in the table and run
    // later.
    const auto writeInt = [](int32_t v) { return [v](PropertySet* s, Symbol k) { s->SetKeyValue<int32_t>(k, v); }; };
    const Case cases[] = {
        {"first's", writeInt(1), true},
        {"great's", writeInt(2), true},
        {"second's", writeInt(3), true},
        {"differs", writeInt(40), false},
        {"other type", [](PropertySet* s, Symbol k) { s->SetKeyValue<uint32_t>(k, 1u); }, false},
        {"text", [](PropertySet* s, Symbol k) { s->SetKeyValue<String>(k, String("same words")); }, true},
        {"script",
         [](PropertySet* s, Symbol k) {
             // The value equals first's 5, so the flag alone is the reason this key is kept.
             s->SetKeyValue<int32_t>(k, 5);
             s->GetKeyInfo(k, nullptr, PropertySet::eLookup_Local)->mFlags.mFlags |=
                 PropertySet::KeyInfo::eKey_ScriptContainer;
         },
         false},
        {"empty", [](PropertySet* s, Symbol k) { s->AddKeyInfo(k); }, false},
        {"hidden", writeInt(6), false},
        {"own only", writeInt(8), false},
    };
    // The count is built from the table, so a new case does not need a second number kept in step
    // with it. At present four keys go: three numbers and the text.
    int32_t expectedCount = 0;
    for (const Case& c : cases) {
        c.write(f.child, Symbol(c.key));
        expectedCount += c.removed ? 1 : 0;
    }
    EXPECT_EQ(f.child->RemoveKeysMatchingParents(), expectedCount);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(f.child->ExistKey(Symbol(c.key), false), !c.removed);
    }
}

TEST_F(PropertyKeysThroughParents, CopyTakesParentsAndTheirKeysAsAsked) {
    // source -> [parent -> [grand]], plus a parent that is not propagated.
    PropertySet* source = NewSet();
    PropertySet* parent = NewSet();
    PropertySet* grand = NewSet();
    PropertySet* hidden = NewSet();
    Inherit(source, parent);
    Inherit(parent, grand);
    Inherit(source, hidden);
    // Set after the link is made: the source keeps this parent, yet neither the parent nor its key
    // may turn up in a copy.
    hidden->SetFlags(PropertySet::eFlag_NotPropagated);
    source->SetKeyValue<int32_t>(kAlpha, 1);
    parent->SetKeyValue<int32_t>(kAlpha, 10);
    parent->SetKeyValue<int32_t>(kBeta, 20);
    grand->SetKeyValue<int32_t>(kGamma, 30);
    hidden->SetKeyValue<int32_t>(Symbol("hidden"), 40);

    struct Case {
        const char* name;
        bool recurse;
        bool copyParents;
        PropertySet* filter;
        std::vector<Symbol> ownKeys;
        std::vector<PropertySet*> parents;
    };
    std::vector<Symbol> allKeys{kAlpha, kBeta, kGamma};
    // The expected names are compared in order with the key map, so they have to be sorted the
    // same way.
    std::sort(allKeys.begin(), allKeys.end());
    // With grand as the filter nothing is taken: alpha is not among its names, and the parent is
    // left out as well. With the parent itself as the filter alpha passes and the parent is added.
    // Recursion takes the ancestors' keys into the target and leaves its parent list empty.
    const Case cases[] = {
        {"keys only", false, false, nullptr, {kAlpha}, {}},
        {"parents", false, true, nullptr, {kAlpha}, {parent}},
        {"recursion", true, false, nullptr, allKeys, {}},
        {"parents through a filter", false, true, grand, {}, {}},
        {"parents, the filter is the parent", false, true, parent, {kAlpha}, {parent}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet* target = NewSet();
        const uint32_t flags = (c.recurse ? PropertySet::eCopy_RecurseParents : 0u) |
                               (c.copyParents ? PropertySet::eCopy_Parents : 0u) | PropertySet::eCopy_Overwrite;
        target->CopyKeysAndParentsFrom(*source, flags, c.filter ? HandleOf(c.filter) : Handle<PropertySet>());
        EXPECT_EQ(OwnKeys(target), c.ownKeys);
        std::vector<PropertySet*> parents;
        for (const PropertySet::ParentInfo& entry : target->GetParentList())
            parents.push_back(entry.mhParent.Get());
        EXPECT_EQ(parents, c.parents);
        if (c.recurse) {
            // The source holds 1 and its parent 10. The overwrite flag is set, so this also shows
            // that an ancestor's key does not replace one taken from nearer by.
            EXPECT_EQ(IntOf(target, kAlpha), 1) << "the source's own value wins over its ancestors'";
        }
    }

    // A parent already held is not added twice; copies and assignments take the parents.
    PropertySet* again = NewSet();
    Inherit(again, parent);
    again->CopyKeysAndParentsFrom(*source, PropertySet::eCopy_Parents | PropertySet::eCopy_Overwrite);
    EXPECT_EQ(again->GetParentList().size(), 1u);
    PropertySet copy(*source);
    ASSERT_EQ(copy.GetParentList().size(), 1u);
    EXPECT_EQ(copy.GetParentList().front().mhParent.Get(), parent);
    // The copy holds no gamma of its own and reads grand's 30 through the parent it took over.
    EXPECT_EQ(IntOf(&copy, kGamma), 30);

    // Clearing drops the parent links together with the keys, so a count that includes parents is
    // 0 too.
    copy.Clear(0);
    EXPECT_TRUE(copy.GetParentList().empty());
    EXPECT_EQ(copy.GetNumKeys(true), 0);
}

// Look-ups skip most searches of sets that cannot hold the name; a name
// that was added, removed and added again, and every name of a set far
// larger than the filter, must still be found.
TEST_F(PropertyKeys, LookUpsFindEveryKeyWhateverTheSetsHistory) {
    PropertySet* const parent = NewSet();
    PropertySet* const child = NewSet();
    ASSERT_TRUE(child->AddParent(parent->GetHandle()));
    std::vector<Symbol> names;
    for (int32_t i = 0; i < 3000; ++i)
        names.push_back(Symbol(("filtered key " + std::to_string(i)).c_str()));
    // Odd names go to the parent and even ones to the child. The steps below use the same rule, so
    // a look-up from the child tests both the set itself and the way through its parent.
    for (size_t i = 0; i < names.size(); ++i)
        (i % 2 ? parent : child)->SetKeyValue<int32_t>(names[i], int32_t(i));

    struct Step {
        const char* what;
        // Plain function pointers, so the lambdas cannot capture anything; the sets and the names
        // are passed in.
        void (*change)(PropertySet* parent, PropertySet* child, const std::vector<Symbol>& names);
        bool (*held)(size_t index);   // whether the name is held after the change
    };
    // Each step starts from what the one before it left, so the order matters and held describes
    // the state after all changes up to that step.
    const Step steps[] = {
        {"all added", [](PropertySet*, PropertySet*, const std::vector<Symbol>&) {}, [](size_t) { return true; }},
        {"first hundred removed",
         [](PropertySet* p, PropertySet* c, const std::vector<Symbol>& n) {
             // Takes fifty names from each set.
             for (size_t i = 0; i < 100; ++i)
                 (i % 2 ? p : c)->RemoveKey(n[i]);
         },
         [](size_t i) { return i >= 100; }},
        {"both cleared, then all but the first hundred added again",
         [](PropertySet* p, PropertySet* c, const std::vector<Symbol>& n) {
             p->ClearKeys(false);
             c->ClearKeys(false);
             for (size_t i = 100; i < n.size(); ++i)
                 (i % 2 ? p : c)->SetKeyValue<int32_t>(n[i], int32_t(i));
         },
         [](size_t i) { return i >= 100; }},
        // Removals scattered over the whole set, then sets shrunk to a few
        // keys and grown again: the names left must stay reachable.
        {"every third removed",
         [](PropertySet* p, PropertySet* c, const std::vector<Symbol>& n) {
             // Removes the names 100, 103, 106 and so on. Both sets are thinned out, because the
             // step of 3 moves between even and odd indices.
             for (size_t i = 100; i < n.size(); i += 3)
                 (i % 2 ? p : c)->RemoveKey(n[i]);
         },
         [](size_t i) { return i >= 100 && (i - 100) % 3 != 0; }},
        {"all but the last ten removed, then the first thousand added again",
         [](PropertySet* p, PropertySet* c, const std::vector<Symbol>& n) {
             // The last index removed is 2989. Many of these names are gone already, so removals
             // of missing keys are mixed in. Of the last ten, 2992, 2995 and 2998 fell in the step
             // before, which leaves three names in the child and four in the parent.
             for (size_t i = 0; i + 10 < n.size(); ++i)
                 (i % 2 ? p : c)->RemoveKey(n[i]);
             // This includes the first hundred, which have been missing since the second step.
             // With the seven names left over, 1007 are held at the end.
             for (size_t i = 0; i < 1000; ++i)
                 (i % 2 ? p : c)->SetKeyValue<int32_t>(n[i], int32_t(i));
         },
         [](size_t i) { return i < 1000 || (i >= 2990 && (i - 100) % 3 != 0); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(parent, child, names);
        for (size_t i = 0; i < names.size(); ++i) {
            int32_t value = -1;
            const bool held = step.held(i);
            const bool found = child->GetKeyValue<int32_t>(names[i], value);
            // Fatal on purpose: one broken look-up would otherwise be reported for thousands of
            // names. The index in the message tells by its parity which set should hold the key.
            ASSERT_EQ(found, held) << "key " << i;
            if (found) {
                ASSERT_EQ(value, int32_t(i));
            }
            ASSERT_EQ(child->ExistKey(names[i], true), held);
            // The child's own search must find the even names it holds and must not return an odd
            // one, which belongs to the parent.
            ASSERT_EQ(child->FindOwnKey(names[i]) != nullptr, held && i % 2 == 0);
        }
    }
}

} // namespace PropertyKeysTest
