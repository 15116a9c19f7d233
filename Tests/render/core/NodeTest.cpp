#include "GameEngine/render/core/Node.h"

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kHalfRoot2 = 0.70710678f;
// +90 degrees about +Y: (x, y, z) -> (z, y, -x).
constexpr Quaternion kTurnY90{0.0f, kHalfRoot2, 0.0f, kHalfRoot2};
// +90 degrees about +Z: (x, y, z) -> (-y, x, z).
constexpr Quaternion kTurnZ90{0.0f, 0.0f, kHalfRoot2, kHalfRoot2};

void ExpectNear(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// Same rotation, either sign.
void ExpectSameRotation(const Quaternion& actual, const Quaternion& expected) {
    EXPECT_NEAR(std::fabs(actual.Dot(expected)), 1.0f, 1e-5f)
        << actual.x << " " << actual.y << " " << actual.z << " " << actual.w;
}

Ptr<Node> MakeNode(const char* name, const Transform& local = Transform()) {
    Ptr<Node> node = Node::Create();
    node->SetName(Symbol(name));
    node->SetLocalTransform(local);
    return node;
}

TEST(Node, GlobalTransformComposesParentFirst) {
    struct Case {
        const char* what;
        Transform parent;
        Transform child;
        Vector3 world;
        Quaternion worldRotation;
    };
    const Case cases[] = {
        {"translations add", {Quaternion(), {1, 2, 3}}, {Quaternion(), {10, 0, 0}}, {11, 2, 3}, Quaternion()},
        {"parent turn moves the child's offset", {kTurnY90, {1, 0, 0}}, {Quaternion(), {0, 0, 2}}, {3, 0, 0}, kTurnY90},
        {"child turn leaves its position", {Quaternion(), {0, 5, 0}}, {kTurnZ90, {1, 0, 0}}, {1, 5, 0}, kTurnZ90},
        {"two turns", {kTurnZ90, {0, 0, 0}}, {kTurnY90, {1, 0, 0}}, {0, 1, 0}, kTurnZ90 * kTurnY90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ptr<Node> parent = MakeNode("parent", c.parent);
        Ptr<Node> child = MakeNode("child", c.child);
        AttachNode(child, parent, false);
        const Transform& world = child->GetGlobalTransform();
        ExpectNear(world.mTrans, c.world);
        ExpectSameRotation(world.mRot, c.worldRotation);
    }
}

TEST(Node, AttachAndDetachKeepWorldOnlyWhenAsked) {
    struct Case {
        const char* what;
        bool bKeepWorld;
        Vector3 childLocal;
        Vector3 childWorld;
        Quaternion childLocalRotation;
    };
    // Child at world (5, 0, 0); parent at (1, 0, 0) turned +90 about Y.
    const Case cases[] = {
        {"keep world: the offset is taken into the parent's frame", true, {0, 0, 4}, {5, 0, 0}, kTurnY90.Conjugate()},
        {"without: the local transform stays and the world moves", false, {5, 0, 0}, {1, 0, -5}, Quaternion()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ptr<Node> parent = MakeNode("parent", {kTurnY90, {1, 0, 0}});
        Ptr<Node> child = MakeNode("child", {Quaternion(), {5, 0, 0}});
        ExpectNear(child->GetGlobalTransform().mTrans, {5, 0, 0});
        AttachNode(child, parent, c.bKeepWorld);
        EXPECT_EQ(child->GetParent(), parent.Get());
        ExpectNear(child->GetLocalTransform().mTrans, c.childLocal);
        ExpectSameRotation(child->GetLocalTransform().mRot, c.childLocalRotation);
        ExpectNear(child->GetGlobalTransform().mTrans, c.childWorld);

        const Vector3 worldBefore = child->GetGlobalTransform().mTrans;
        DetachNode(child, c.bKeepWorld);
        EXPECT_EQ(child->GetParent(), nullptr);
        EXPECT_EQ(parent->GetFirstChild(), nullptr);
        ExpectNear(child->GetGlobalTransform().mTrans, c.bKeepWorld ? worldBefore : c.childLocal);
    }
}

TEST(Node, MovingAParentInvalidatesEveryDescendant) {
    Ptr<Node> root = MakeNode("root");
    Ptr<Node> middle = MakeNode("middle", {Quaternion(), {0, 1, 0}});
    Ptr<Node> leaf = MakeNode("leaf", {Quaternion(), {0, 0, 1}});
    AttachNode(middle, root, false);
    AttachNode(leaf, middle, false);
    ExpectNear(leaf->GetGlobalTransform().mTrans, {0, 1, 1});
    EXPECT_TRUE(leaf->IsGlobalValid());

    root->SetLocalTransform({kTurnZ90, {10, 0, 0}});
    EXPECT_FALSE(middle->IsGlobalValid());
    EXPECT_FALSE(leaf->IsGlobalValid());
    ExpectNear(leaf->GetGlobalTransform().mTrans, {9, 0, 1});

    // Re-parenting without keeping the world also refreshes the subtree.
    Ptr<Node> other = MakeNode("other", {Quaternion(), {0, 0, 100}});
    AttachNode(middle, other, false);
    ExpectNear(leaf->GetGlobalTransform().mTrans, {0, 1, 101});
}

TEST(Node, RefusesToGoBelowItself) {
    Ptr<Node> a = MakeNode("a");
    Ptr<Node> b = MakeNode("b");
    AttachNode(b, a, false);
    AttachNode(a, b, false);
    AttachNode(a, a, false);
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(b->GetParent(), a.Get());
}

TEST(Node, FindByNameSearchesDepthFirstThenSiblings) {
    //   root
    //   +- a
    //   |  +- target (deep)
    //   +- target (shallow)
    //   +- b
    Ptr<Node> root = MakeNode("root");
    Ptr<Node> a = MakeNode("a");
    Ptr<Node> deep = MakeNode("target");
    Ptr<Node> shallow = MakeNode("target");
    Ptr<Node> b = MakeNode("b");
    AttachNode(a, root, false);
    AttachNode(deep, a, false);
    AttachNode(shallow, root, false);
    AttachNode(b, root, false);

    struct Case {
        Node* from;
        const char* name;
        Node* expected;
    };
    const Case cases[] = {
        {root.Get(), "root", root.Get()},
        {root.Get(), "target", deep.Get()},
        {root.Get(), "b", b.Get()},
        {root.Get(), "missing", nullptr},
        // The search goes on through the start node's following siblings.
        {a.Get(), "b", b.Get()},
        {shallow.Get(), "a", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.from->FindByName(Symbol(c.name)), c.expected) << c.name;
}

TEST(Node, LastReferenceDeletesTheNodeAndFreesItsChildrenInPlace) {
    Ptr<Node> child = MakeNode("child", {Quaternion(), {0, 0, 3}});
    {
        Ptr<Node> parent = MakeNode("parent", {kTurnY90, {1, 0, 0}});
        AttachNode(child, parent, false);
        EXPECT_EQ(parent->GetRefCount(), 1);
    }
    EXPECT_EQ(child->GetParent(), nullptr);
    ExpectNear(child->GetGlobalTransform().mTrans, {4, 0, 0});
}

// ---- Attached objects ------------------------------------------------------------------

struct Attachment {
    static inline std::vector<int> sDeleted;
    static inline int sVisited = 0;
    int mId = 0;
    bool mbAnswerDone = false;

    ~Attachment() { sDeleted.push_back(mId); }

    static int32_t Visit(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        ++sVisited;
        return static_cast<Attachment*>(object)->mbAnswerDone ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaOperationDescription visit = {eMetaOpEight, &Visit, nullptr};
        d.InstallOperation(&visit);
    }
};

struct OtherAttachment {
    int mUnused = 0;
};

}  // namespace

ENGINE_STRUCT_TYPE_NAME(Attachment);
ENGINE_STRUCT_TYPE_NAME(OtherAttachment);

namespace {

// Made through the description, as the owner deletes through it.
Attachment* MakeAttachment(int id, bool answerDone) {
    auto* const attachment = static_cast<Attachment*>(GetMetaClassDescription<Attachment>()->New());
    attachment->mId = id;
    attachment->mbAnswerDone = answerDone;
    return attachment;
}

TEST(ObjOwner, FindsAndRemovesByTypeAndNameAndDeletesThroughTheType) {
    Attachment::sDeleted.clear();
    MetaClassDescription* const type = GetMetaClassDescription<Attachment>();
    {
        ObjOwner owner;
        owner.AddObjData(type->New(), Symbol(), type);
        owner.AddObjData(MakeAttachment(1, false), Symbol("camera"), type);
        owner.AddObjData(MakeAttachment(2, false), Symbol("camera"), type);
        auto* other = static_cast<OtherAttachment*>(GetMetaClassDescription<OtherAttachment>()->New());
        owner.AddObjData(other, Symbol("camera"), GetMetaClassDescription<OtherAttachment>());

        EXPECT_EQ(owner.GetObjData<Attachment>(Symbol("camera"))->mId, 1);
        EXPECT_EQ(owner.GetObjData<Attachment>()->mId, 0);
        EXPECT_EQ(owner.GetObjData<OtherAttachment>(Symbol("camera")), other);
        EXPECT_EQ(owner.GetObjData<OtherAttachment>(), nullptr);

        EXPECT_TRUE(owner.RemoveObjData(Symbol("camera"), type));
        EXPECT_EQ(Attachment::sDeleted, std::vector<int>{1});
        EXPECT_EQ(owner.GetObjData<Attachment>(Symbol("camera"))->mId, 2);
        EXPECT_FALSE(owner.RemoveObjData(Symbol("light"), type));
        EXPECT_EQ(owner.GetObjDataCount(), 3u);
    }
    EXPECT_EQ(Attachment::sDeleted, (std::vector<int>{1, 0, 2}));
}

TEST(ObjOwner, MetaOperationAnswersDoneWhenAnyObjectDid) {
    MetaClassDescription* const type = GetMetaClassDescription<Attachment>();
    struct Case {
        std::vector<bool> answers;
        int32_t expected;
    };
    const Case cases[] = {
        {{}, eMetaOp_Invalid},
        {{false, false}, eMetaOp_Invalid},
        {{false, true, false}, eMetaOp_Succeed},
    };
    for (const Case& c : cases) {
        ObjOwner owner;
        for (bool answer : c.answers)
            owner.AddObjData(MakeAttachment(0, answer), Symbol(), type);
        Attachment::sVisited = 0;
        EXPECT_EQ(owner.ApplyMetaOperation(eMetaOpEight, nullptr), c.expected);
        EXPECT_EQ(Attachment::sVisited, int(c.answers.size()));
    }
}

TEST(ObjOwner, NodeDeletesItsObjectsWithItself) {
    Attachment::sDeleted.clear();
    {
        Ptr<Node> node = Node::Create();
        node->AddObjData(MakeAttachment(7, false), Symbol(), GetMetaClassDescription<Attachment>());
    }
    EXPECT_EQ(Attachment::sDeleted, std::vector<int>{7});
}

}  // namespace
