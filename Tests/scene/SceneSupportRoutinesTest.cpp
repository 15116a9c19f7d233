// The small routines the scene code relies on, one row each: node
// invalidation, weak pointer slots, attached object data, the bool and
// LocationInfo key lookups with their parent rules, load-request limits, a
// load handed to the main thread that cannot be posted, and the order of
// nodes by distance.

#include "SceneTestSupport.h"

#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/LocationInfo.h"
#include "Platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace SupportRoutinesTest {

// An attached object that notes its visits and its deletion.
struct NotedObject {
    // Shared by all objects of the type, so a row clears it before it starts. The sign tells the
    // two kinds of event apart, which works only for ids other than 0.
    static inline std::vector<int> sEvents;   // +id visited, -id deleted
    int mId = 0;
    ~NotedObject() { sEvents.push_back(-mId); }

    // Answers failure on purpose: a walk over several objects is expected to go on to the next one
    // all the same, as the row with A and B shows by finding both 1 and 2.
    static int32_t Visit(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        sEvents.push_back(static_cast<NotedObject*>(object)->mId);
        return eMetaOp_Fail;
    }
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        // Static because the operation is installed by address and has to outlive this call.
        static MetaOperationDescription visit = {eMetaOpEight, &Visit, nullptr};
        d.InstallOperation(&visit);
    }
};

} // namespace SupportRoutinesTest

ENGINE_STRUCT_TYPE_NAME(SupportRoutinesTest::NotedObject);

namespace SupportRoutinesTest {
namespace {

class CountingListener : public NodeListener {
public:
    void NodeInvalidated() override { ++mCalls; }
    int mCalls = 0;
};

class WeakTarget : public WeakPointerID {};

// Created through the type's description, the same one later passed to AddObjData, and returned as
// a bare pointer. The owner it is given to deletes it, so a caller must not.
NotedObject* MakeNoted(int id) {
    auto* const object = static_cast<NotedObject*>(GetMetaClassDescription<NotedObject>()->New());
    object->mId = id;
    return object;
}

// The holder keeps the node alive; the returned pointer is good only as long as the holder still
// refers to it.
Node* PlacedAt(Ptr<Node>& holder, const Vector3& at) {
    holder = Node::Create();
    holder->SetLocalPosition(at);
    return holder.Get();
}

const Symbol kFlagKey("Test Flag");
const Symbol kPlaceKey("Test Place");

// The helpers are public because the rows are lambdas outside the class. They reach the protected
// folder and file functions of the base fixture only through these members.
class SupportRoutines : public SceneTest::SceneFixture {
public:
    // A property file of the test's folder, loaded and held.
    PropertySet& Parent(const char* name, const std::function<void(PropertySet&)>& fill = {}) {
        const Handle<PropertySet> handle = MakePropFile(name, fill);
        // Keeping the handle lets the returned reference outlast this function, so a row can go on
        // using the set.
        mKept.push_back(handle);
        return *handle.Get();
    }

    // A property file of the test's folder, not loaded.
    void WriteOnly(const char* name) { ASSERT_TRUE(SceneTest::WritePropFile(Folder(), name, {})); }

private:
    std::vector<Handle<PropertySet>> mKept;
};

// A row gets the fixture as an argument, since its lambda captures none; rows that need no files
// ignore it.
struct Row {
    const char* what;
    std::function<void(SupportRoutines&)> check;
};

// All rows run in order in one fixture and share its folder and handle registry, so each uses its
// own file names. An ASSERT inside a row leaves only that row's lambda, and the rows after it
// still run.
TEST_F(SupportRoutines, EachRoutineDoesWhatItsCallersRelyOn) {
    const Row rows[] = {
        {"a node whose global transform is already invalid notifies nobody",
         [](SupportRoutines&) {
             Ptr<Node> node = Node::Create();
             CountingListener listener;
             node->AddListener(&listener);
             // A new node has not worked out its global transform yet. The first change therefore
             // finds it already invalid and the count stays 0.
             ASSERT_FALSE(node->IsGlobalValid());
             node->SetLocalTransform(Transform(Quaternion(), {1, 2, 3}));
             EXPECT_EQ(listener.mCalls, 0);
             // Called for its effect, not its result: it makes the global transform valid, so that
             // the next change has something to invalidate and the count goes to 1.
             node->GetGlobalTransform();
             node->SetLocalTransform(Transform(Quaternion(), {4, 5, 6}));
             EXPECT_EQ(listener.mCalls, 1) << "a valid one does";
         }},
        {"two weak pointers to one object share a slot of count 2; none gives an empty one",
         [](SupportRoutines&) {
             WeakTarget target;
             const WeakPtr<WeakTarget> first(&target);
             const WeakPtr<WeakTarget> second(&target);
             ASSERT_NE(first.GetSlot(), nullptr);
             EXPECT_EQ(first.GetSlot(), second.GetSlot());
             EXPECT_EQ(first.GetSlot()->count, 2u);
             const WeakPtr<WeakTarget> empty(nullptr);
             EXPECT_EQ(empty.GetSlot(), nullptr);
         }},
        {"a meta operation over an owner with no object data answers 2",
         [](SupportRoutines&) {
             ObjOwner owner;
             EXPECT_EQ(owner.ApplyMetaOperation(eMetaOpEight, nullptr), 2);
         }},
        {"object data A then B: walked A before B, deleted B before A",
         [](SupportRoutines&) {
             NotedObject::sEvents.clear();
             {
                 // The inner block ends the owner's life before the comparison, so the deletions
                 // are in the list too. The walk adds 1 and 2, then the owner's destructor adds -2
                 // and -1.
                 ObjOwner owner;
                 owner.AddObjData(MakeNoted(1), Symbol("a"), GetMetaClassDescription<NotedObject>());
                 owner.AddObjData(MakeNoted(2), Symbol("b"), GetMetaClassDescription<NotedObject>());
                 owner.ApplyMetaOperation(eMetaOpEight, nullptr);
             }
             EXPECT_EQ(NotedObject::sEvents, (std::vector<int>{1, 2, -2, -1}));
         }},
        {"a record that cannot be had attaches nothing",
         [](SupportRoutines&) {
             NotedObject::sEvents.clear();
             ObjOwner owner;
             MetaClassDescription* const type = GetMetaClassDescription<NotedObject>();
             owner.AddObjData(MakeNoted(1), Symbol("a"), type);
             // The type and both objects are obtained before the failure is armed, so that it
             // strikes the allocation inside AddObjData and not one made here.
             NotedObject* const refused = MakeNoted(2);
             Win32::InjectHeapFailures(1);
             // The owner takes the object even when it cannot attach it: it is deleted during this
             // call, so refused must not be used afterwards.
             owner.AddObjData(refused, Symbol("b"), type);
             Win32::InjectHeapFailures(0);
             EXPECT_EQ(owner.GetObjDataCount(), 1u);
             EXPECT_EQ(owner.GetObjData(Symbol("b"), type), nullptr);
             owner.ApplyMetaOperation(eMetaOpEight, nullptr);
             // The -2 comes first because the refused object was deleted before the walk, which
             // then visits only object 1. There is no -1, as the owner is still alive here.
             EXPECT_EQ(NotedObject::sEvents, (std::vector<int>{-2, 1})) << "the refused object is not kept";
         }},
        {"a bool key of another type in the set hides the parent's bool",
         [](SupportRoutines& self) {
             PropertySet& parent = self.Parent("flag_parent.prop", [](PropertySet& p) { p.SetKeyBool(kFlagKey, true); });
             PropertySet child;
             ASSERT_TRUE(child.AddParent(parent.GetHandle()));
             ASSERT_NE(child.FindBoolValue(kFlagKey, true), nullptr);
             EXPECT_TRUE(*child.FindBoolValue(kFlagKey, true)) << "inherited";
             EXPECT_EQ(child.FindBoolValue(kFlagKey, false), nullptr) << "not searched in the parents";
             // The child now has its own key of this name, holding an int. The lookup stops there:
             // it neither converts the 1 nor goes on to the parent's true, and answers null.
             child.SetKeyValue<int32_t>(kFlagKey, 1);
             EXPECT_EQ(child.FindBoolValue(kFlagKey, true), nullptr);
             // Writing a bool under the key puts an end to the int. The answer is a pointer, so a
             // stored false can be told from no bool at all, which is null.
             child.SetKeyBool(kFlagKey, false);
             ASSERT_NE(child.FindBoolValue(kFlagKey, true), nullptr);
             EXPECT_FALSE(*child.FindBoolValue(kFlagKey, true));
             // The child lives only in this row while the parent is held by the fixture, so the
             // link is cut before the child is destroyed.
             child.ClearParents(0);
         }},
        {"a LocationInfo key: own, inherited when asked, refused when of another type",
         [](SupportRoutines& self) {
             const LocationInfo inherited(String("Boat"), Symbol("mast"), Transform(Quaternion(), {1, 2, 3}));
             // The value passes through a written file and is read back, so the fields checked
             // below have also been through storage.
             PropertySet& parent =
                 self.Parent("place_parent.prop", [&](PropertySet& p) { p.SetKeyValue<LocationInfo>(kPlaceKey, inherited); });
             PropertySet child;
             ASSERT_TRUE(child.AddParent(parent.GetHandle()));
             // The marker text shows whether a lookup that finds nothing leaves the output alone.
             LocationInfo out(String("untouched"), Symbol(), Transform());
             EXPECT_FALSE(GetKeyLocationInfo(child, kPlaceKey, out, false));
             EXPECT_STREQ(out.mAttachmentAgent.c_str(), "untouched");
             EXPECT_TRUE(GetKeyLocationInfo(child, kPlaceKey, out, true));
             EXPECT_STREQ(out.mAttachmentAgent.c_str(), "Boat");
             EXPECT_EQ(out.mAttachmentNode, Symbol("mast"));
             EXPECT_EQ(out.mInitialLocalTransform.mTrans, Vector3(1, 2, 3));
             // The same rule as for bools: a key of another type in the set itself hides the
             // parent's LocationInfo, even when parents are searched.
             child.SetKeyValue<String>(kPlaceKey, String("Ship"));
             EXPECT_FALSE(GetKeyLocationInfo(child, kPlaceKey, out, true));
             child.ClearParents(0);
         }},
        {"load-request time limits: 0 keeps, 2 over 5 stores 2, 5 over 2 keeps 2",
         [](SupportRoutines&) {
             // No file of this name is written. The row needs only the handle's record, on which
             // the limits are kept.
             const Handle<PropertySet> handle(Symbol("limits.prop"));
             HandleObjectInfo* const info = handle.GetHandleObjectInfo();
             ASSERT_NE(info, nullptr);
             const struct {
                 float stored, given, expected;
             } limits[] = {{5.0f, 0.0f, 5.0f}, {0.0f, 3.0f, 3.0f}, {5.0f, 2.0f, 2.0f}, {2.0f, 5.0f, 2.0f}};
             // A given 0 means no limit and changes nothing, and a stored 0 means none is set yet,
             // so 3 over 0 stores 3. Between two real limits the smaller stays: 5 then 2 gives 2,
             // and 2 then 5 gives 2 as well. The keep-until time of 0.5 is stored in each case.
             for (const auto& l : limits) {
                 info->mPreloadDueTime = l.stored;
                 info->UpdateLoadRequest(0, l.given, 0.5f, WeakPtr<WeakPointerID>());
                 EXPECT_EQ(info->mPreloadDueTime, l.expected) << l.stored << " then " << l.given;
                 EXPECT_EQ(info->mPreloadKeepUntil, 0.5f);
             }
         }},
        {"a load for another thread whose action cannot be had fails at once",
         [](SupportRoutines& self) {
             self.WriteOnly("far.prop");
             const Handle<PropertySet> handle(Symbol("far.prop"));
             HandleObjectInfo* const info = handle.GetHandleObjectInfo();
             ASSERT_NE(info, nullptr);
             // The object must not be loaded yet, or there would be no load to hand over and
             // nothing to fail.
             ASSERT_EQ(info->GetObject(), nullptr);
             // Starts as true, so the false expected below can only have come from the worker's
             // call.
             bool bLoaded = true;
             std::thread worker([&] {
                 // Armed inside the worker, right before the call, so that nothing done to start
                 // the thread uses up the one failure.
                 Win32::InjectHeapFailures(1);
                 bLoaded = info->EnsureIsLoaded();
                 Win32::InjectHeapFailures(0);
             });
             worker.join();   // no main-thread queue is run: a posted action would wait forever
             // The worker writes this variable through a reference; the join puts that write
             // before this read.
             EXPECT_FALSE(bLoaded);
             EXPECT_EQ(info->GetObject(), nullptr);
         }},
        {"nodes ordered by their distance from a reference node",
         [](SupportRoutines&) {
             // The holders are declared ahead of the vector, which keeps only bare pointers to
             // their nodes.
             Ptr<Node> reference, near, middle, far;
             Node* const eye = PlacedAt(reference, {1, 0, 0});
             // Measured from (1, 0, 0), far is 9 away, near about 1.41 and middle 3. They are
             // listed out of order, so the sort has to move them.
             std::vector<Node*> nodes = {PlacedAt(far, {1, 0, -9}), PlacedAt(near, {0, 1, 0}),
                                         PlacedAt(middle, {4, 0, 0})};
             std::sort(nodes.begin(), nodes.end(), [&](Node* a, Node* b) { return NodeDistanceLess(*eye, *a, *b); });
             EXPECT_EQ(nodes, (std::vector<Node*>{near.Get(), middle.Get(), far.Get()}));
             // A node is not nearer than itself. std::sort requires this of its comparison;
             // answering true for equal distances would make its behaviour undefined.
             EXPECT_FALSE(NodeDistanceLess(*eye, *near, *near));
         }},
    };
    for (const Row& row : rows) {
        // The trace adds the row's sentence to any failure inside it, as the checks themselves do
        // not name their row.
        SCOPED_TRACE(row.what);
        row.check(*this);
    }
}

} // namespace
} // namespace SupportRoutinesTest
