/*
 * Tests how property sets are linked to parent sets: the handle a set gives out for itself,
 * adding, reordering and removing parents, entries stored in the parent list by hand, and sets
 * embedded under the keys of other sets. A typical test builds a small family through the fixture,
 * changes one link, then reads both ends of it: the child's parent list in search order and the
 * parent's child list, often with the lock count of the parent's record. Key look-ups confirm the
 * same order from outside. Key callbacks are queued, so ProcessPendingCallbacks has to run before
 * a log is read.
 */
#include "PropertyTestSupport.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <new>
#include <vector>

namespace ParentsTest {

using PropertyTest::PropertyFixture;

// Appends "key=value" (an int32 value) to a log when called.
class KeyRecorder final : public FunctionBase {
public:
    // The log is borrowed, so the vector has to outlive the last call. The key text is copied into
    // the recorder.
    KeyRecorder(std::vector<std::string>* log, const char* key) : mpLog(log), mKey(key) {}
    // Identity, not content: two recorders for the same key and the same log still count as
    // different callbacks.
    bool Equals(const FunctionBase* other) const override { return other == this; }
    using FunctionBase::Call;
    // The value arrives untyped, so it is read as int32 only when it is not null and its
    // description is the int32 one. Anything else logs "key=?", which turns a wrong type into a
    // readable mismatch instead of a bad read. For key "a" and value 1 the entry is "a=1".
    void Call(void* value, MetaClassDescription* type) override {
        const bool isInt = value && type == GetMetaClassDescription<int32_t>();
        mpLog->push_back(mKey + "=" + (isInt ? std::to_string(*static_cast<const int32_t*>(value)) : "?"));
    }

private:
    std::vector<std::string>* mpLog;
    std::string mKey;
};

// Several tests share these keys. Embedded sets go under kInner and, one level further down,
// kDeep; kShared and kValue hold plain int32 values. ARefusedLoopLeavesLookupsFinite uses kShared
// as a key that no set holds.
const Symbol kShared("shared");
const Symbol kInner("inner");
const Symbol kDeep("deep");
const Symbol kValue("value");

// Adds no state to the base fixture. The helpers turn handles, parent lists and child lists into
// plain pointers and numbers, so that a test can compare them with one EXPECT_EQ.
class PropertyParents : public PropertyFixture {
protected:
    // Gives null once the set behind the handle is destroyed, so a test may only dereference the
    // result while the set lives.
    static PropertySet* SetOf(const Handle<PropertySet>& handle) { return handle.Get(); }

    // The parents of a set as sets, in search order.
    static std::vector<PropertySet*> ParentsOf(const PropertySet* set) {
        // Takes entries whether or not they are linked; a test that cares about the difference has
        // to look at mbLinked itself.
        std::vector<PropertySet*> parents;
        for (const PropertySet::ParentInfo& entry : set->GetParentList())
            parents.push_back(entry.mhParent.Get());
        return parents;
    }

    // Returns a copy, which lets a test keep the list from before a call and compare it
    // afterwards. The order is that of the child list, where the tests expect children in the
    // order they were added.
    static std::vector<PropertySet*> ChildrenOf(const PropertySet* set) {
        return {set->GetChildList().begin(), set->GetChildList().end()};
    }

    static int32_t IntOf(PropertySet* set, Symbol key) {
        // No test here stores -1, so a look-up that leaves the start value alone cannot pass for a
        // hit. The look-up goes on into the parents: tests use it to read keys the set does not
        // hold itself.
        int32_t value = -1;
        set->GetKeyValue(key, value, 1);
        return value;
    }

    // A new set under the key, as the key's owner holds it.
    static PropertySet* AddEmbeddedSet(PropertySet* owner, Symbol key) {
        // The null value with the PropertySet type makes the owner create a set of its own under
        // the key. Calling this again for the same key replaces the earlier set. The look-up
        // afterwards stays within the owner, so a set inherited under the same key cannot be
        // returned by mistake.
        owner->SetKeyValue(key, nullptr, GetMetaClassDescription<PropertySet>(), true);
        return owner->GetKeyPropertySet(key, false);
    }

    // The count belongs to the record, not to the set, so it can be read before, during and after
    // a link without touching the set.
    static int32_t LocksOf(const Handle<PropertySet>& handle) {
        return handle.GetHandleObjectInfo()->GetLockCount();
    }

    // The text the registry makes for an unnamed set: its address in
    // decimal, "." and the normalised type name.
    static String GeneratedNameText(const PropertySet* set) {
        // A set at address 4096 gives "4096.PropertySet". The text depends on the address alone,
        // so two sets built in the same place one after the other produce the same name.
        String text = String::FromUInt64(reinterpret_cast<uintptr_t>(set));
        text += ".PropertySet";
        return text;
    }

    // The serial number in "<generated>_INVALID_<n>.prop", or 0 when the
    // record's name is not of that form.
    static uint32_t InvalidatedSerial(const HandleBase& handle, const String& generated) {
        // The record offers its name as a symbol to compare, so the serial is found by building
        // each candidate and testing it. With the generated name "4096.PropertySet" and serial 3
        // the match is "4096.PropertySet_INVALID_3.prop". Counting starts at 1, which leaves 0
        // free to mean no match.
        for (uint32_t serial = 1; serial < 100000; ++serial) {
            String text = generated;
            text += "_INVALID_";
            text += String::FromUInt64(serial);
            text += ".prop";
            if (handle.GetObjectName() == Symbol(text))
                return serial;
        }
        return 0;
    }
};

// ---- The own handle ------------------------------------------------------------------------

TEST_F(PropertyParents, GetHandleRegistersOneAnonymousRecordUnderTheGeneratedName) {
    PropertySet* const set = NewSet();
    const Handle<PropertySet> first = set->GetHandle();
    // The second request must find the record made by the first. A second record would show up
    // below as a different info pointer and as a lower reference count on the first.
    const Handle<PropertySet> second = set->GetHandle();

    ASSERT_FALSE(first.IsEmpty());
    EXPECT_EQ(first.GetHandleObjectInfo(), second.GetHandleObjectInfo());
    EXPECT_EQ(first.GetObjectName(), Symbol(GeneratedNameText(set)));
    EXPECT_TRUE(first.HasGeneratedName());
    EXPECT_EQ(SetOf(first), set);
    EXPECT_TRUE(set->HasFlags(PropertySet::eFlag_AnonymousHandle));
    EXPECT_EQ(set->GetOwnHandleInfo(), first.GetHandleObjectInfo());
    // The registry's, the set's own, and the two handles here.
    EXPECT_EQ(first.GetHandleObjectInfo()->GetRefCount(), 4);
}

// The returned handle is dropped at once, so after GetHandle just the registry and the set refer
// to the record, and destroying the set has to take it out of the registry. Counts are compared
// with the value from before, so records that already exist do not matter.
TEST_F(PropertyParents, DestroyingASetNobodyElseNamesFreesItsAnonymousRecord) {
    const uint32_t before = HandleObjectInfoRegistry::Get()->Count();
    PropertySet* const set = NewSet();
    set->GetHandle();
    EXPECT_EQ(HandleObjectInfoRegistry::Get()->Count(), before + 1);
    DestroySet(set);
    EXPECT_EQ(HandleObjectInfoRegistry::Get()->Count(), before);
}

TEST_F(PropertyParents, AHandleThatOutlivesItsSetNamesAnInvalidatedRecordForever) {
    PropertySet* const first = NewSet();
    // Built while the set is alive, because the name is made from its address. The second set is
    // created before the first is destroyed, so the two addresses, and with them the two names,
    // differ.
    const String firstName = GeneratedNameText(first);
    const Handle<PropertySet> kept = first->GetHandle();
    PropertySet* const second = NewSet();
    const String secondName = GeneratedNameText(second);
    const Handle<PropertySet> alsoKept = second->GetHandle();

    // The order matters for the serials: each destruction that leaves a held record behind takes
    // the next number, so if the first set gets 3 the second must get 4. The starting number is
    // left open and only has to be non-zero.
    DestroySet(first);
    DestroySet(second);

    const uint32_t firstSerial = InvalidatedSerial(kept, firstName);
    ASSERT_NE(firstSerial, 0u) << "name is not the generated name with _INVALID_<n>.prop";
    EXPECT_EQ(InvalidatedSerial(alsoKept, secondName), firstSerial + 1);
    for (const Handle<PropertySet>* handle : {&kept, &alsoKept}) {
        EXPECT_EQ(handle->GetHandleObjectInfo()->GetObject(), nullptr);
        EXPECT_FALSE(handle->IsLoaded());
        EXPECT_EQ(handle->Get(), nullptr);
        // Only the registry and this handle are left.
        EXPECT_EQ(handle->GetHandleObjectInfo()->GetRefCount(), 2);
    }
}

TEST_F(PropertyParents, ASetBuiltWhereADestroyedOneLivedDoesNotInheritItsHeldHandle) {
    // Placement new in one buffer guarantees that both sets have the same address and therefore
    // the same generated name. Heap allocation might or might not reuse the address, and the test
    // would then prove nothing.
    alignas(PropertySet) unsigned char storage[sizeof(PropertySet)];
    PropertySet* const old = new (storage) PropertySet();
    const Handle<PropertySet> kept = old->GetHandle();
    old->~PropertySet();

    // If the old record had kept its name, registering this set would find it, and the handle kept
    // from the destroyed set would suddenly lead to a different one. Renaming the record on
    // destruction prevents that.
    PropertySet* const reborn = new (storage) PropertySet();
    const Handle<PropertySet> fresh = reborn->GetHandle();
    EXPECT_NE(fresh.GetHandleObjectInfo(), kept.GetHandleObjectInfo());
    EXPECT_EQ(fresh.Get(), reborn);
    EXPECT_EQ(kept.Get(), nullptr);
    // The buffer is not heap memory, so the destructor is called by hand, and it has to run before
    // the storage goes out of scope.
    reborn->~PropertySet();
}

TEST_F(PropertyParents, AParentWithoutOwnHandleTakesTheRecordItWasReachedThrough) {
    PropertySet* const parent = NewSet();
    const Handle<PropertySet> named = NameSet(parent, "named.prop");
    // As when the set has let go of the record it was attached to.
    PropertySetOwnHandle::Forget(parent);
    ASSERT_EQ(parent->GetOwnHandleInfo(), nullptr);
    PropertySet* const child = NewSet();

    // The parent has no own record at this point, and linking gives it one: the record of the
    // handle passed in. It must not make an anonymous record instead, since the lock for the first
    // child belongs on the record that users of the name hold.
    EXPECT_TRUE(child->AddParent(named, PropertySet::eAddParent_CheckDuplicateChild));
    EXPECT_EQ(parent->GetOwnHandleInfo(), named.GetHandleObjectInfo());
    EXPECT_TRUE(parent->HasNamedOwnHandle());
    EXPECT_FALSE(parent->HasFlags(PropertySet::eFlag_AnonymousHandle));
    EXPECT_EQ(parent->GetHandle().GetHandleObjectInfo(), named.GetHandleObjectInfo());
    EXPECT_EQ(LocksOf(named), 1);

    // Letting go of it gives the children's lock back; asking for the handle
    // finds it again through the first child, lock and all.
    PropertySetOwnHandle::Forget(parent);
    EXPECT_EQ(LocksOf(named), 0);
    EXPECT_EQ(parent->GetHandle().GetHandleObjectInfo(), named.GetHandleObjectInfo());
    EXPECT_EQ(parent->GetOwnHandleInfo(), named.GetHandleObjectInfo());
    EXPECT_EQ(LocksOf(named), 1);
    // Removing the last child has to release the lock taken when the record was found again. A
    // count other than 0 would mean that the lock was taken twice or on another record.
    child->ClearParents(0);
    EXPECT_EQ(LocksOf(named), 0);
}

// ---- Adding parents ------------------------------------------------------------------------

// Family used by the refusal table: child -> parent -> grandparent, and an
// unrelated set.
struct Family {
    // Handles by role, so that the table below can pick a role through a member pointer before any
    // set exists.
    Handle<PropertySet> child, parent, grandparent, stranger;
};

// Each case asks one member of the family to take another as parent. The first two candidates are
// already ancestors, the third is the set itself, and the last two descend from the set, so
// linking them would close a loop. A refusal must return false and leave both ends of the link as
// they were.
TEST_F(PropertyParents, AddParentRefusesWhatWouldRepeatOrCloseALoop) {
    struct Case {
        const char* what;
        // The set that is asked and the set it is offered. {parent, child} means that the parent
        // is told to inherit from its own child.
        Handle<PropertySet> Family::*set;
        Handle<PropertySet> Family::*candidate;
    };
    const Case cases[] = {
        {"the same parent again", &Family::child, &Family::parent},
        {"a grandparent as direct parent", &Family::child, &Family::grandparent},
        {"the set itself", &Family::child, &Family::child},
        {"a child as parent", &Family::parent, &Family::child},
        {"a grandchild as parent", &Family::grandparent, &Family::child},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for every case, because the accepted stranger at the end of the loop body
        // changes the family.
        Family family{NewSetHandle(), NewSetHandle(), NewSetHandle(), NewSetHandle()};
        ASSERT_TRUE(SetOf(family.parent)->AddParent(family.grandparent, PropertySet::eAddParent_CheckDuplicateChild));
        ASSERT_TRUE(SetOf(family.child)->AddParent(family.parent, PropertySet::eAddParent_CheckDuplicateChild));
        PropertySet* const set = SetOf(family.*c.set);
        // Both lists are saved, since a refusal that came too late could leave half a link: an
        // entry in the child's parent list without its counterpart in the candidate's child list,
        // or the reverse.
        const std::vector<PropertySet*> parentsBefore = ParentsOf(set);
        const std::vector<PropertySet*> childrenBefore = ChildrenOf(SetOf(family.*c.candidate));

        EXPECT_FALSE(set->AddParent(family.*c.candidate, PropertySet::eAddParent_CheckDuplicateChild));
        EXPECT_EQ(ParentsOf(set), parentsBefore);
        EXPECT_EQ(ChildrenOf(SetOf(family.*c.candidate)), childrenBefore);
        // An unrelated set is still accepted.
        EXPECT_TRUE(set->AddParent(family.stranger, PropertySet::eAddParent_CheckDuplicateChild));
    }
}

TEST_F(PropertyParents, AnEmptyOrUnloadableParentIsAcceptedWithoutEffect) {
    PropertySet* const set = NewSet();
    // Two kinds of nothing: a handle without a name, and a named one with no set to load.
    // AddParent answers true for both, so its result alone does not prove that a link was made;
    // the parent list does.
    for (const Handle<PropertySet>& parent : {Handle<PropertySet>(), Handle<PropertySet>(Symbol("nowhere.prop"))})
        EXPECT_TRUE(
            set->AddParent(parent, PropertySet::eAddParent_NotifyKeys | PropertySet::eAddParent_CheckDuplicateChild));
    EXPECT_TRUE(set->GetParentList().empty());
}

TEST_F(PropertyParents, FrontInsertionAndMoveToFrontSetTheSearchOrder) {
    PropertySet* const set = NewSet();
    const Handle<PropertySet> a = NewSetHandle(), b = NewSetHandle(), c = NewSetHandle();
    ASSERT_TRUE(set->AddParent(a, PropertySet::eAddParent_CheckDuplicateChild));
    ASSERT_TRUE(set->AddParent(b, PropertySet::eAddParent_CheckDuplicateChild));
    // Appending a and then b gives {a, b}; adding c at the front gives {c, a, b}. All three hold
    // the shared key, so the value found, 3, shows that c is searched first.
    ASSERT_TRUE(set->AddParent(c, PropertySet::eAddParent_CheckDuplicateChild | PropertySet::eAddParent_Front));
    SetOf(a)->SetKeyValue<int32_t>(kShared, 1);
    SetOf(b)->SetKeyValue<int32_t>(kShared, 2);
    SetOf(c)->SetKeyValue<int32_t>(kShared, 3);
    EXPECT_EQ(ParentsOf(set), (std::vector<PropertySet*>{SetOf(c), SetOf(a), SetOf(b)}));
    EXPECT_EQ(IntOf(set, kShared), 3);

    // Only the moved parent changes place: {c, a, b} becomes {b, c, a}, and the look-up now finds
    // 2.
    EXPECT_TRUE(set->MoveParentToFront(b));
    EXPECT_EQ(ParentsOf(set), (std::vector<PropertySet*>{SetOf(b), SetOf(c), SetOf(a)}));
    EXPECT_EQ(IntOf(set, kShared), 2);

    // Moving keeps the link: removing the parent afterwards empties its child list.
    set->RemoveParent(b, 0, false);
    EXPECT_TRUE(SetOf(b)->GetChildList().empty());

    const Handle<PropertySet> stranger = NewSetHandle();
    // Neither a set that is no parent nor an empty handle can be moved. Both calls return false
    // and must leave {c, a} in place.
    EXPECT_FALSE(set->MoveParentToFront(stranger));
    EXPECT_FALSE(set->MoveParentToFront(Handle<PropertySet>()));
    EXPECT_EQ(ParentsOf(set), (std::vector<PropertySet*>{SetOf(c), SetOf(a)}));
}

TEST_F(PropertyParents, IsMyParentAndGetParentsFollowTheAncestry) {
    const Handle<PropertySet> child = NewSetHandle(), left = NewSetHandle(), right = NewSetHandle(),
                              top = NewSetHandle(), stranger = NewSetHandle();
    // A diamond: the child inherits from left and right, and both inherit from top, so top is
    // reached along two paths.
    ASSERT_TRUE(SetOf(child)->AddParent(left, PropertySet::eAddParent_CheckDuplicateChild));
    ASSERT_TRUE(SetOf(child)->AddParent(right, PropertySet::eAddParent_CheckDuplicateChild));
    ASSERT_TRUE(SetOf(left)->AddParent(top, PropertySet::eAddParent_CheckDuplicateChild));
    ASSERT_TRUE(SetOf(right)->AddParent(top, PropertySet::eAddParent_CheckDuplicateChild));

    struct Case {
        const Handle<PropertySet>* handle;
        bool bRecursive;
        bool expected;
    };
    // IsMyParent answers true for the set itself even without recursion, so a true result does not
    // mean a real ancestor. The top set is found only with recursion, since it is two levels up.
    const Case cases[] = {
        {&child, false, true}, // the set itself
        {&left, false, true},    {&right, false, true}, {&top, false, false},
        {&top, true, true},      {&stranger, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetOf(child)->IsMyParent(*c.handle, c.bRecursive), c.expected)
            << c.handle->GetObjectName().AsCrcText() << " recursive " << c.bRecursive;

    Set<Handle<PropertySet>, std::less<Handle<PropertySet>>> direct, all;
    SetOf(child)->GetParents(direct, false);
    // Left and right are the direct parents, which makes 2; recursion adds top, which makes 3. The
    // child itself is not in the result, unlike the answer IsMyParent gives for it.
    SetOf(child)->GetParents(all, true);
    EXPECT_EQ(direct.size(), 2u);
    EXPECT_EQ(all.size(), 3u);   // the shared grandparent counts once
    EXPECT_EQ(all.count(top), 1u);
}

TEST_F(PropertyParents, ARefusedLoopLeavesLookupsFinite) {
    // a inherits from b, b from c; c taking a would close the loop.
    const Handle<PropertySet> a = NewSetHandle(), b = NewSetHandle(), c = NewSetHandle();
    ASSERT_TRUE(SetOf(a)->AddParent(b, PropertySet::eAddParent_CheckDuplicateChild));
    ASSERT_TRUE(SetOf(b)->AddParent(c, PropertySet::eAddParent_CheckDuplicateChild));
    SetOf(c)->SetKeyValue<int32_t>(kValue, 7);

    EXPECT_FALSE(SetOf(c)->AddParent(a, PropertySet::eAddParent_CheckDuplicateChild));
    EXPECT_TRUE(SetOf(c)->GetParentList().empty());
    EXPECT_EQ(IntOf(SetOf(a), kValue), 7);
    // A key that no set holds forces each search to visit the whole ancestry. Had c accepted a,
    // the path would run a, b, c and back to a.
    for (const Handle<PropertySet>* set : {&a, &b, &c}) {
        EXPECT_FALSE(SetOf(*set)->ExistKey(kShared, true));
        EXPECT_EQ(SetOf(*set)->GetKeyValueAddress(kShared, true), nullptr);
        EXPECT_TRUE(SetOf(*set)->FindKeyOwner(kShared, true).IsEmpty());
    }
}

TEST_F(PropertyParents, OwnerAndOriginOfAKey) {
    // child -> parent -> grandparent. "g" only in the grandparent, "p" in the
    // parent and the grandparent, "c" in the child and the grandparent, "own"
    // only in the child.
    const Handle<PropertySet> child = NewSetHandle(), parent = NewSetHandle(), grandparent = NewSetHandle();
    ASSERT_TRUE(SetOf(child)->AddParent(parent, PropertySet::eAddParent_CheckDuplicateChild));
    ASSERT_TRUE(SetOf(parent)->AddParent(grandparent, PropertySet::eAddParent_CheckDuplicateChild));
    const Symbol g("g"), p("p"), c("c"), own("own"), none("none");
    for (const Symbol key : {g, p, c})
        SetOf(grandparent)->SetKeyValue<int32_t>(key, 1);
    SetOf(parent)->SetKeyValue<int32_t>(p, 2);
    SetOf(child)->SetKeyValue<int32_t>(c, 3);
    SetOf(child)->SetKeyValue<int32_t>(own, 3);

    // Stands for "no owner": its Get is null, and so must be that of the handle returned for a key
    // nobody holds.
    const Handle<PropertySet> nobody;
    struct Case {
        Symbol key;
        // The nearest holder when the search starts in the set, the nearest one when it starts in
        // the parents, and the holder farthest up. For "c" these are child, grandparent and
        // grandparent; for "p" they are parent, parent and grandparent.
        const Handle<PropertySet>* ownerWithSelf;
        const Handle<PropertySet>* ownerWithoutSelf;
        const Handle<PropertySet>* origin;
        bool inParents;
    };
    const Case cases[] = {
        {g, &grandparent, &grandparent, &grandparent, true},
        {p, &parent, &parent, &grandparent, true},
        {c, &child, &grandparent, &grandparent, true},
        {own, &child, &nobody, &child, false},
        {none, &nobody, &nobody, &nobody, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key.AsCrcText());
        EXPECT_EQ(SetOf(child)->FindKeyOwner(k.key, true).Get(), k.ownerWithSelf->Get());
        EXPECT_EQ(SetOf(child)->FindKeyOwner(k.key, false).Get(), k.ownerWithoutSelf->Get());
        EXPECT_EQ(SetOf(child)->FindKeyOrigin(k.key).Get(), k.origin->Get());
        EXPECT_EQ(SetOf(child)->ExistKeyInParents(k.key), k.inParents);
        EXPECT_EQ(SetOf(child)->IsKeyNotInParents(k.key), !k.inParents);
    }
}

TEST_F(PropertyParents, RemovingAParentInModeOneTakesTheKeysItIntroduced) {
    // The child overrides "shared" (introduced by the removed parent) and
    // "kept" (introduced by the other parent), and holds "local" alone.
    const Symbol kept("kept"), local("local");
    struct Case {
        int32_t mode;
        bool sharedStays;
    };
    // Mode 0 removes just the link. Modes 1 and 2 also delete the child's own "shared", because
    // the removed parent holds that key, while "kept" (from the other parent) and "local" (from no
    // parent) stay. These sets show no difference between modes 1 and 2.
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, false}}) {
        SCOPED_TRACE(c.mode);
        PropertySet* const child = NewSet();
        const Handle<PropertySet> removed = NewSetHandle(), other = NewSetHandle();
        ASSERT_TRUE(child->AddParent(removed, PropertySet::eAddParent_CheckDuplicateChild));
        ASSERT_TRUE(child->AddParent(other, PropertySet::eAddParent_CheckDuplicateChild));
        SetOf(removed)->SetKeyValue<int32_t>(kShared, 1);
        SetOf(other)->SetKeyValue<int32_t>(kept, 1);
        for (const Symbol key : {kShared, kept, local})
            child->SetKeyValue<int32_t>(key, 5);

        child->RemoveParent(removed, c.mode, false);

        EXPECT_EQ(ParentsOf(child), std::vector<PropertySet*>{SetOf(other)});
        EXPECT_EQ(child->ExistKey(kShared, false), c.sharedStays);
        EXPECT_TRUE(child->ExistKey(kept, false));
        EXPECT_TRUE(child->ExistKey(local, false));
        // The keys are deleted from the child alone: the removed parent still has its value 1, not
        // the child's 5.
        EXPECT_EQ(IntOf(SetOf(removed), kShared), 1);
    }
}

TEST_F(PropertyParents, AddingAParentWithKeyNotificationCallsBackEveryKeyItBrings) {
    // "a" in the parent, "b" in the grandparent, "c" in the parent and
    // overridden by the child, "d" only in the child.
    for (const bool bNotifyKeys : {false, true}) {
        SCOPED_TRACE(bNotifyKeys);
        PropertySet* const child = NewSet();
        const Handle<PropertySet> parent = NewSetHandle(), grandparent = NewSetHandle();
        ASSERT_TRUE(SetOf(parent)->AddParent(grandparent, PropertySet::eAddParent_CheckDuplicateChild));
        SetOf(parent)->SetKeyValue<int32_t>(Symbol("a"), 1);
        SetOf(grandparent)->SetKeyValue<int32_t>(Symbol("b"), 2);
        SetOf(parent)->SetKeyValue<int32_t>(Symbol("c"), 3);
        child->SetKeyValue<int32_t>(Symbol("c"), 30);
        child->SetKeyValue<int32_t>(Symbol("d"), 40);
        // Empties the queue before the recorders are installed, so that the log holds only what
        // AddParent causes and nothing left over from setting up the keys.
        PropertySet::ProcessPendingCallbacks();
        std::vector<std::string> log;
        for (const char* key : {"a", "b", "c", "d"})
            child->AddKeyCallback(Symbol(key), new KeyRecorder(&log, key));

        const uint32_t flags =
            (bNotifyKeys ? PropertySet::eAddParent_NotifyKeys : 0u) | PropertySet::eAddParent_CheckDuplicateChild;
        ASSERT_TRUE(child->AddParent(parent, flags));
        PropertySet::ProcessPendingCallbacks();

        // The order in which the callbacks run is not part of the check, so the log is sorted
        // before the comparison.
        std::sort(log.begin(), log.end());
        // Each callback delivers the value as the child sees it. "c" therefore logs the child's 30
        // and not the parent's 3, "b" arrives from two levels up, and "d" stays silent because the
        // parent does not bring it. Without the flag nothing is logged.
        const std::vector<std::string> expected =
            bNotifyKeys ? std::vector<std::string>{"a=1", "b=2", "c=30"} : std::vector<std::string>();
        EXPECT_EQ(log, expected);
    }
}

// ---- Children and locks --------------------------------------------------------------------

TEST_F(PropertyParents, AParentHoldsOneLockWhileItHasChildren) {
    const Handle<PropertySet> parent = NewSetHandle();
    PropertySet* const first = NewSet();
    PropertySet* const second = NewSet();
    EXPECT_EQ(LocksOf(parent), 0);

    ASSERT_TRUE(first->AddParent(parent, PropertySet::eAddParent_CheckDuplicateChild));
    EXPECT_EQ(LocksOf(parent), 1);
    ASSERT_TRUE(second->AddParent(parent, PropertySet::eAddParent_CheckDuplicateChild));
    EXPECT_EQ(LocksOf(parent), 1);
    EXPECT_EQ(ChildrenOf(SetOf(parent)), (std::vector<PropertySet*>{first, second}));

    // The lock follows the change between no child and some child, not the number of children: the
    // counts run 0, 1, 1, then 1 after the first removal and 0 after the second.
    first->RemoveParent(parent, 0, false);
    EXPECT_EQ(LocksOf(parent), 1);
    second->ClearParents(0);
    EXPECT_EQ(LocksOf(parent), 0);
    EXPECT_TRUE(SetOf(parent)->GetChildList().empty());

    // Links once more to show that destroying the last child gives the lock back just as removing
    // the parent does.
    ASSERT_TRUE(first->AddParent(parent, PropertySet::eAddParent_CheckDuplicateChild));
    DestroySet(first);
    EXPECT_EQ(LocksOf(parent), 0);
}

TEST_F(PropertyParents, TheCacheUnloadsAParentOnlyOnceItsLastChildIsGone) {
    ObjectCacheManager* const cache = StartObjectCache();
    // A set the cache owns, as a loaded resource is.
    Handle<PropertySet> parent;
    // The set is handed to the registry's record and is not destroyed by the test; the second
    // UnloadAll is expected to free it.
    HandleObjectInfoRegistry::Get()->SetObject(parent, ResourceAddress(eResourceAddress_QbCache, Symbol("owned.prop")),
                                               new PropertySet(), GetMetaClassDescription<PropertySet>());
    ASSERT_TRUE(parent.IsLoaded());
    PropertySet* const child = NewSet();
    ASSERT_TRUE(child->AddParent(parent, PropertySet::eAddParent_CheckDuplicateChild));

    // The counter is advanced before both unload attempts, so the only difference between them is
    // the child link. The first attempt must fail because of the lock that the link holds.
    AdvanceRenderUseCounter();
    cache->UnloadAll();
    EXPECT_TRUE(parent.IsLoaded());

    child->RemoveParent(parent, 0, false);
    AdvanceRenderUseCounter();
    cache->UnloadAll();
    EXPECT_FALSE(parent.IsLoaded());
    EXPECT_EQ(parent.GetHandleObjectInfo()->GetObject(), nullptr);
}

TEST_F(PropertyParents, RemovingAParentThatIsNotDirectChangesNothing) {
    const Handle<PropertySet> child = NewSetHandle(), parent = NewSetHandle(), grandparent = NewSetHandle();
    ASSERT_TRUE(SetOf(child)->AddParent(parent, PropertySet::eAddParent_CheckDuplicateChild));
    ASSERT_TRUE(SetOf(parent)->AddParent(grandparent, PropertySet::eAddParent_CheckDuplicateChild));

    // The grandparent is an ancestor but not in the child's own list, so the call must neither cut
    // the link above the parent nor touch the parent. The second call passes a name with no set
    // behind it.
    SetOf(child)->RemoveParent(grandparent, 0, false);
    SetOf(child)->RemoveParent(Handle<PropertySet>(Symbol("nowhere.prop")), 1, false);
    EXPECT_EQ(ParentsOf(SetOf(child)), std::vector<PropertySet*>{SetOf(parent)});
    EXPECT_EQ(ChildrenOf(SetOf(grandparent)), std::vector<PropertySet*>{SetOf(parent)});
}

TEST_F(PropertyParents, DestroyingAParentFirstLeavesItsChildrenWithoutIt) {
    const Handle<PropertySet> parent = NewSetHandle(), other = NewSetHandle();
    PropertySet* const child = NewSet();
    PropertySet* const sibling = NewSet();
    ASSERT_TRUE(child->AddParent(parent, PropertySet::eAddParent_CheckDuplicateChild));
    ASSERT_TRUE(child->AddParent(other, PropertySet::eAddParent_CheckDuplicateChild));
    ASSERT_TRUE(sibling->AddParent(parent, PropertySet::eAddParent_CheckDuplicateChild));

    // The child and the sibling both point to this set, so its destructor has to remove it from
    // their lists while it still exists. The child's other parent must survive that.
    DestroySet(SetOf(parent));

    EXPECT_EQ(ParentsOf(child), std::vector<PropertySet*>{SetOf(other)});
    EXPECT_TRUE(sibling->GetParentList().empty());
    // The children are destroyed later (by the fixture) without touching the
    // freed parent; the handle kept here names the invalidated record.
    EXPECT_EQ(parent.Get(), nullptr);
    // The invalidated record has no object, so the handle now acts like an unloadable one: it
    // matches no ancestor, and adding it returns true without making a second entry.
    EXPECT_FALSE(child->IsMyParent(parent, true));
    EXPECT_TRUE(child->AddParent(parent, PropertySet::eAddParent_CheckDuplicateChild));
    EXPECT_EQ(child->GetParentList().size(), 1u);
}

TEST_F(PropertyParents, DestroyingAChildFirstTakesItOutOfItsParents) {
    const Handle<PropertySet> parent = NewSetHandle();
    PropertySet* const child = NewSet();
    PropertySet* const sibling = NewSet();
    ASSERT_TRUE(child->AddParent(parent, PropertySet::eAddParent_CheckDuplicateChild));
    ASSERT_TRUE(sibling->AddParent(parent, PropertySet::eAddParent_CheckDuplicateChild));

    // The parent's child list holds plain pointers, so a destroyed child must leave it at once.
    // The lock stays at 1 because the sibling is still linked.
    DestroySet(child);
    EXPECT_EQ(ChildrenOf(SetOf(parent)), std::vector<PropertySet*>{sibling});
    EXPECT_EQ(LocksOf(parent), 1);
}

// ---- Stored parents --------------------------------------------------------------------------

TEST_F(PropertyParents, LinkToParentsLinksLoadableEntriesAndKeepsTheOthers) {
    PropertySet* const set = NewSet();
    const Handle<PropertySet> loadable = NewSetHandle();
    const Handle<PropertySet> missing(Symbol("missing.prop"));
    // The entries are pushed straight into the list, which gives the state before linking: the
    // names are there, but the parents do not know their child. The missing one comes first, so a
    // pass that stopped at the first failure would leave the loadable one unlinked.
    for (const Handle<PropertySet>* handle : {&missing, &loadable}) {
        PropertySet::ParentInfo entry;
        entry.mhParent = *handle;
        set->GetParentList().push_back(entry);
    }

    set->LinkToParents();
    set->LinkToParents();   // a second run links nothing twice

    ASSERT_EQ(set->GetParentList().size(), 2u);
    // An entry that cannot be loaded is kept in its place with mbLinked false, so the stored name
    // is not lost. After two passes the loadable parent still has one child and one lock.
    EXPECT_FALSE(set->GetParentList().front().mbLinked);
    EXPECT_TRUE(set->GetParentList().back().mbLinked);
    EXPECT_EQ(ChildrenOf(SetOf(loadable)), std::vector<PropertySet*>{set});
    EXPECT_EQ(LocksOf(loadable), 1);
    // The unloadable entry is skipped by searches and stays.
    EXPECT_TRUE(set->IsMyParent(loadable, true));
    Set<Handle<PropertySet>, std::less<Handle<PropertySet>>> parents;
    set->GetParents(parents, true);
    EXPECT_EQ(parents.size(), 1u);

    set->RemoveParent(loadable, 0, false);
    EXPECT_TRUE(SetOf(loadable)->GetChildList().empty());
    EXPECT_EQ(LocksOf(loadable), 0);
}

TEST_F(PropertyParents, LinkToParentsDropsAStoredParentThatDescendsFromTheSet) {
    const Handle<PropertySet> top = NewSetHandle(), middle = NewSetHandle();
    ASSERT_TRUE(SetOf(middle)->AddParent(top, PropertySet::eAddParent_CheckDuplicateChild));
    PropertySet::ParentInfo stored;
    stored.mhParent = middle;
    // Written directly into the list, because AddParent would refuse middle as a parent of the set
    // it already inherits from. The ancestry now runs middle, top, middle.
    SetOf(top)->GetParentList().push_back(stored);

    // Until it is linked, the stored entry closes a loop that ancestry
    // checks still get through.
    PropertySet* const outsider = NewSet();
    EXPECT_TRUE(outsider->AddParent(middle, PropertySet::eAddParent_CheckDuplicateChild));
    // A fresh set is nobody's ancestor, so the search cannot stop early with a match and has to
    // come to an end inside the loop.
    EXPECT_FALSE(outsider->IsMyParent(Handle<PropertySet>(NewSetHandle()), true));
    // Takes the outsider out of middle's child list, so that the check for an empty list at the
    // end speaks only about the dropped entry.
    outsider->ClearParents(0);

    // Of the two links that form the loop, the stored and still unlinked one gives way. The
    // established link from middle to top has to remain.
    SetOf(top)->LinkToParents();

    EXPECT_TRUE(SetOf(top)->GetParentList().empty());
    EXPECT_EQ(ChildrenOf(SetOf(top)), std::vector<PropertySet*>{SetOf(middle)});
    EXPECT_TRUE(SetOf(middle)->GetChildList().empty());
}

// ---- Embedded sets --------------------------------------------------------------------------

// The registered name of the set under `key` of the set named `owner`.
Symbol EmbeddedName(const char* owner, Symbol key) {
    // With CRCs 12 for the owner and 34 for the key the text is "12-34 Embedded Properties". It
    // must match the registered name exactly, since RegisteredRecord looks the record up by the
    // symbol made from it.
    String text = std::to_string(Symbol(owner).GetCRC()).c_str();
    text += "-";
    text += std::to_string(key.GetCRC()).c_str();
    text += " Embedded Properties";
    return Symbol(text);
}

// The record registered under the name, or null.
HandleObjectInfo* RegisteredRecord(Symbol name) {
    // An unknown name leaves the handle on the shared null record, which is turned into a null
    // pointer here. The result carries no reference of its own, because the local handle is
    // released on return.
    HandleBase found;
    HandleObjectInfoRegistry::Get()->Find(found, ResourceAddress(eResourceAddress_QbCache, name));
    HandleObjectInfo* const info = found.GetHandleObjectInfo();
    return info == HandleObjectInfoRegistry::GetNullRecord() ? nullptr : info;
}

TEST_F(PropertyParents, EmbeddedSetsInheritFromTheNewParentsSetsUnderTheSameKey) {
    PropertySet* const child = NewSet();
    const Handle<PropertySet> parent = NewSetHandle(), grandparent = NewSetHandle();
    PropertySet* const childInner = AddEmbeddedSet(child, kInner);
    PropertySet* const childDeep = AddEmbeddedSet(childInner, kDeep);
    // The parent has no set under "inner" itself; its parent has.
    ASSERT_TRUE(SetOf(parent)->AddParent(grandparent, PropertySet::eAddParent_CheckDuplicateChild));
    PropertySet* const inherited = AddEmbeddedSet(SetOf(grandparent), kInner);
    PropertySet* const inheritedDeep = AddEmbeddedSet(inherited, kDeep);
    inherited->SetKeyValue<int32_t>(kValue, 4);
    inheritedDeep->SetKeyValue<int32_t>(kShared, 9);
    ASSERT_NE(childDeep, nullptr);

    // For "inner" the search starts at the parent, which has no such set, and goes on to the
    // grandparent, so childInner inherits from that one. The same step then repeats inside the
    // pair, which links childDeep to inheritedDeep. The values 4 and 9 are read through those two
    // links.
    ASSERT_TRUE(child->AddParent(
        parent, PropertySet::eAddParent_CheckDuplicateChild | PropertySet::eAddParent_Embedded));

    EXPECT_EQ(ParentsOf(childInner), std::vector<PropertySet*>{inherited});
    EXPECT_EQ(ParentsOf(childDeep), std::vector<PropertySet*>{inheritedDeep});
    EXPECT_EQ(IntOf(childInner, kValue), 4);
    EXPECT_EQ(IntOf(childDeep, kShared), 9);

    // Adding again through another route links nothing twice.
    PropertySet* const other = NewSet();
    ASSERT_TRUE(other->AddParent(
        grandparent, PropertySet::eAddParent_CheckDuplicateChild | PropertySet::eAddParent_Embedded));
    EXPECT_EQ(ParentsOf(childInner).size(), 1u);

    // The last argument extends the removal to the embedded sets. Their links must go at both
    // levels, although the removed parent never held a set under "inner" itself.
    child->RemoveParent(parent, 0, true);
    EXPECT_TRUE(childInner->GetParentList().empty());
    EXPECT_TRUE(childDeep->GetParentList().empty());
    EXPECT_TRUE(inherited->GetChildList().empty());
}

TEST_F(PropertyParents, WithoutTheEmbeddedFlagNestedSetsStayAlone) {
    PropertySet* const child = NewSet();
    const Handle<PropertySet> parent = NewSetHandle();
    PropertySet* const childInner = AddEmbeddedSet(child, kInner);
    AddEmbeddedSet(SetOf(parent), kInner);

    // Both sides hold a set under "inner", so the absent flag is the only thing that keeps the two
    // apart.
    ASSERT_TRUE(child->AddParent(parent, PropertySet::eAddParent_CheckDuplicateChild));
    EXPECT_TRUE(childInner->GetParentList().empty());
}

TEST_F(PropertyParents, ASetUnderANamedOwnerIsRegisteredUnderItsDerivedName) {
    StartObjectCache();
    const Handle<PropertySet> owner = NewNamedSetHandle("owner.prop");
    PropertySet* const inner = AddEmbeddedSet(SetOf(owner), kInner);
    const Symbol name = EmbeddedName("owner.prop", kInner);

    HandleObjectInfo* const record = RegisteredRecord(name);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetObject(), inner);
    EXPECT_EQ(inner->GetOwnHandleInfo(), record);
    EXPECT_TRUE(inner->HasFlags(PropertySet::eFlag_Embedded));
    EXPECT_TRUE(record->HasFlags(eHandleFlag_Dirty));
    // The registration itself holds one lock, before the embedded set has any children.
    EXPECT_EQ(record->GetLockCount(), 1);

    // A replacing set takes the registration over.
    PropertySet* const replacement = AddEmbeddedSet(SetOf(owner), kInner);
    // The record stays the same and only its object changes, so whoever holds the name reaches the
    // new set. A lock count still at 1 shows that the old set's lock was not left behind when the
    // new one was taken.
    EXPECT_EQ(record->GetObject(), replacement);
    EXPECT_EQ(replacement->GetOwnHandleInfo(), record);
    EXPECT_EQ(record->GetLockCount(), 1);

    // Removing the key drops it.
    EXPECT_TRUE(SetOf(owner)->RemoveKey(kInner));
    // The record is emptied rather than replaced: the object, the lock and the dirty flag are all
    // gone, and the pointer fetched earlier is still used to check that.
    EXPECT_EQ(record->GetObject(), nullptr);
    EXPECT_EQ(record->GetLockCount(), 0);
    EXPECT_FALSE(record->HasFlags(eHandleFlag_Dirty));
    EXPECT_FALSE(record->IsLoaded());
}

TEST_F(PropertyParents, OnlyANamedOwnerRegistersItsEmbeddedSets) {
    StartObjectCache();
    // Keys set before the set had a name are registered when it gets one.
    PropertySet* const owner = NewSet();
    PropertySet* const inner = AddEmbeddedSet(owner, kInner);
    const Handle<PropertySet> anonymous = owner->GetHandle();
    // The record passed in has a generated name, which gives the embedded set no lasting name to
    // derive, so the call must leave it without a record.
    owner->RegisterEmbeddedSets(anonymous.GetHandleObjectInfo());
    EXPECT_EQ(inner->GetOwnHandleInfo(), nullptr);

    const Handle<PropertySet> named = NameSet(owner, "late.prop");
    // The same call with the named record registers the set that existed before the name did. The
    // derived name uses "late.prop".
    owner->RegisterEmbeddedSets(named.GetHandleObjectInfo());
    HandleObjectInfo* const record = RegisteredRecord(EmbeddedName("late.prop", kInner));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetObject(), inner);
    EXPECT_EQ(inner->GetOwnHandleInfo(), record);
}

TEST_F(PropertyParents, DetachingEmbeddedSetsDropsEveryRegistrationDownTheTree) {
    StartObjectCache();
    const Handle<PropertySet> owner = NewNamedSetHandle("owner.prop");
    PropertySet* const inner = AddEmbeddedSet(SetOf(owner), kInner);
    PropertySet* const deep = AddEmbeddedSet(inner, kDeep);
    PropertySet* const follower = NewSet();
    // The follower reaches the embedded set through its registered record, so its link adds a
    // second lock to the one held by the registration.
    ASSERT_TRUE(follower->AddParent(inner->GetHandle(), PropertySet::eAddParent_CheckDuplicateChild));
    HandleObjectInfo* const innerRecord = RegisteredRecord(EmbeddedName("owner.prop", kInner));
    ASSERT_NE(innerRecord, nullptr);
    ASSERT_NE(deep->GetOwnHandleInfo(), nullptr);
    EXPECT_EQ(innerRecord->GetLockCount(), 2);   // registration and child

    // Both locks have to be returned, and the follower must lose its parent, since the record it
    // was linked through no longer has an object. The embedded sets themselves live on under their
    // keys, which is why inner and deep can still be asked afterwards.
    SetOf(owner)->DetachEmbeddedSets();

    EXPECT_EQ(inner->GetOwnHandleInfo(), nullptr);
    EXPECT_EQ(deep->GetOwnHandleInfo(), nullptr);
    EXPECT_EQ(innerRecord->GetObject(), nullptr);
    EXPECT_EQ(innerRecord->GetLockCount(), 0);
    EXPECT_TRUE(follower->GetParentList().empty());
    EXPECT_TRUE(inner->GetChildList().empty());
}

TEST_F(PropertyParents, RemovingAnEmbeddedSetHandsItsEmbeddedChildrenToTheInheritedOne) {
    StartObjectCache();
    // child -> parent -> grandparent, each holding a set under "inner" that
    // inherits from the next one up.
    const Handle<PropertySet> grandparent = NewNamedSetHandle("grandparent.prop");
    const Handle<PropertySet> parent = NewNamedSetHandle("parent.prop");
    const Handle<PropertySet> child = NewNamedSetHandle("child.prop");
    PropertySet* const top = AddEmbeddedSet(SetOf(grandparent), kInner);
    PropertySet* const middle = AddEmbeddedSet(SetOf(parent), kInner);
    PropertySet* const bottom = AddEmbeddedSet(SetOf(child), kInner);
    top->SetKeyValue<int32_t>(kValue, 8);
    ASSERT_TRUE(SetOf(parent)->AddParent(
        grandparent, PropertySet::eAddParent_CheckDuplicateChild | PropertySet::eAddParent_Embedded));
    ASSERT_TRUE(SetOf(child)->AddParent(
        parent, PropertySet::eAddParent_CheckDuplicateChild | PropertySet::eAddParent_Embedded));
    // Fixes the starting chain, bottom to middle to top, so that the result below can only come
    // from removing the key.
    ASSERT_EQ(ParentsOf(bottom), std::vector<PropertySet*>{middle});
    ASSERT_EQ(ParentsOf(middle), std::vector<PropertySet*>{top});

    // Destroys the middle set. Its child must be handed to the set the middle one inherited from;
    // otherwise bottom would end up without a parent and the value read below would be -1 instead
    // of 8.
    EXPECT_TRUE(SetOf(parent)->RemoveKey(kInner));

    EXPECT_EQ(ParentsOf(bottom), std::vector<PropertySet*>{top});
    EXPECT_EQ(ChildrenOf(top), std::vector<PropertySet*>{bottom});
    EXPECT_EQ(IntOf(bottom, kValue), 8);
}

TEST_F(PropertyParents, AnEmbeddedSetFreedWithItsKeysLeavesNoObjectInItsRecord) {
    StartObjectCache();
    const Handle<PropertySet> owner = NewNamedSetHandle("owner.prop");
    AddEmbeddedSet(SetOf(owner), kInner);
    // Fetched before the keys are cleared, because the embedded set that leads to it is gone
    // afterwards.
    HandleObjectInfo* const record = RegisteredRecord(EmbeddedName("owner.prop", kInner));
    ASSERT_NE(record, nullptr);

    // Here the set is freed along with all the keys of its owner instead of through RemoveKey. The
    // record must still let go of it, or it would keep a pointer to freed memory.
    SetOf(owner)->ClearKeys(true);

    EXPECT_EQ(record->GetObject(), nullptr);
    EXPECT_EQ(record->GetLockCount(), 0);
    EXPECT_FALSE(record->IsLoaded());
}

TEST_F(PropertyParents, DetachingFromAnotherRecordKeepsTheChildren) {
    PropertySet* const parent = NewSet();
    const Handle<PropertySet> own = parent->GetHandle();
    ASSERT_TRUE(own.GetHandleObjectInfo()->HasFlags(eHandleFlag_CacheAddress));
    PropertySet* const child = NewSet();
    ASSERT_TRUE(child->AddParent(own));
    const Handle<PropertySet> other = NameSet(parent, "other name.prop");
    MetaClassDescription* const type = GetMetaClassDescription<PropertySet>();

    // The last argument names the record that is leaving. The parent is now known under two
    // records, and its children are linked through the first, so the departure of the second must
    // not cut them off.
    PerformMetaOperation(parent, type, nullptr, eMetaOpDetachFromHandle, nullptr, other.GetHandleObjectInfo());
    EXPECT_EQ(parent->GetChildList().size(), 1u) << "another record leaving the set keeps its children";

    // This time the set's own record leaves, and the links go with it at both ends.
    PerformMetaOperation(parent, type, nullptr, eMetaOpDetachFromHandle, nullptr, own.GetHandleObjectInfo());
    EXPECT_TRUE(parent->GetChildList().empty());
    EXPECT_TRUE(child->GetParentList().empty());
}

TEST_F(PropertyParents, MapValuesAreFoundInTheSetThenItsParents) {
    const Symbol kRemap("Chore- Agent Name Remap");
    const Handle<PropertySet> child = NewSetHandle(), parent = NewSetHandle();
    ASSERT_TRUE(SetOf(child)->AddParent(parent, PropertySet::eAddParent_CheckDuplicateChild));
    Map<String, String> inherited;
    inherited[String("guard")] = String("keeper");
    SetOf(parent)->SetKeyValue(kRemap, inherited);

    // With the second argument true the search goes on into the parents; with false, as below, it
    // stops at the set itself and finds nothing.
    const Map<String, String>* found = SetOf(child)->GetMapValue(kRemap, true);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->at(String("guard")), String("keeper"));
    EXPECT_EQ(SetOf(child)->GetMapValue(kRemap, false), nullptr) << "not in the set itself";

    Map<String, String> own;
    own[String("guard")] = String("thief");
    SetOf(child)->SetKeyValue(kRemap, own);
    found = SetOf(child)->GetMapValue(kRemap, false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->at(String("guard")), String("thief")) << "the set's own key first";

    // A key of another type answers nothing, and hides the parent's map.
    SetOf(child)->SetKeyValue<int32_t>(kRemap, 3);
    // The int32 has replaced the child's own map, and the search ends at the first set that holds
    // the key, whatever its type. The parent's map is therefore not reached, and the answer is
    // null rather than a misread value.
    EXPECT_EQ(SetOf(child)->GetMapValue(kRemap, true), nullptr);
    EXPECT_EQ(SetOf(child)->GetMapValue(Symbol("missing"), true), nullptr);
}

} // namespace ParentsTest
