/*
 * Checks nodes one behaviour at a time against values worked out by hand: composed transforms,
 * child lists, searches, world setters, listeners and attached objects. Writing or moving a node
 * marks its global transform invalid together with those below it, and reading one computes it and
 * marks it valid. Listeners hear only the change from valid to invalid, so the listener tests read
 * a node before they write it. Tables of cases feed small helpers: a forest that prints itself as
 * text, a recorder that logs its calls, and an attachment that notes its deletion.
 */
#include "GameEngine/render/core/Node.h"

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A quaternion holds the sine and cosine of half the angle, so a quarter turn uses those of 45
// degrees, which are equal.
constexpr float kHalfRoot2 = 0.70710678f;
// +90 degrees about +Y: (x, y, z) -> (z, y, -x).
constexpr Quaternion kTurnY90{0.0f, kHalfRoot2, 0.0f, kHalfRoot2};
// +90 degrees about +Z: (x, y, z) -> (-y, x, z).
constexpr Quaternion kTurnZ90{0.0f, 0.0f, kHalfRoot2, kHalfRoot2};

// The tolerance is absolute. At 101, the largest coordinate in these tests, neighbouring floats
// lie about 7.6e-6 apart, so larger positions would need a wider one.
void ExpectNear(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// Same rotation, either sign.
void ExpectSameRotation(const Quaternion& actual, const Quaternion& expected) {
    // The dot product of two unit quaternions is 1 or -1 when they mean the same rotation.
    EXPECT_NEAR(std::fabs(actual.Dot(expected)), 1.0f, 1e-5f)
        << actual.x << " " << actual.y << " " << actual.z << " " << actual.w;
}

Ptr<Node> MakeNode(const char* name, const Transform& local = Transform()) {
    Ptr<Node> node = Node::Create();
    node->SetName(Symbol(name));
    node->SetLocalTransform(local);
    return node;
}

TEST(Node, ANewNodeIsAnIdentityRootWhoseGlobalTransformIsNotYetValid) {
    Ptr<Node> node = Node::Create();
    EXPECT_EQ(node->GetRefCount(), 1);
    EXPECT_FALSE(node->IsGlobalValid());
    EXPECT_EQ(node->GetLocalTransform().mRot, Quaternion());
    ExpectNear(node->GetLocalTransform().mTrans, {0, 0, 0});

    node->SetLocalTransform({kTurnY90, {1, 2, 3}});
    const Transform& global = node->GetGlobalTransform();
    EXPECT_TRUE(node->IsGlobalValid());
    // Compared exactly: a root has no parent to compose with, so its rotation must come back
    // without rounding.
    EXPECT_EQ(global.mRot, kTurnY90);
    ExpectNear(global.mTrans, {1, 2, 3});
}

TEST(Node, AMemberNodeHeldByItsOwnerOutlivesItsPtrHolders) {
    struct Bone {
        Node mNode;
        // The owner's own reference keeps the count above zero when a Ptr lets go. Without it, the
        // release of holder below would bring the count to 0 and destroy a node that lives inside
        // another object.
        Bone() { mNode.ModifyRefCount(1); }
    };
    Bone bone;
    Ptr<Node> child = MakeNode("child");
    AttachNode(child, &bone.mNode, false);
    {
        Ptr<Node> holder(&bone.mNode);
        EXPECT_EQ(bone.mNode.GetRefCount(), 2);
    }
    EXPECT_EQ(bone.mNode.GetRefCount(), 1);
    EXPECT_EQ(child->GetParent(), &bone.mNode);
}

TEST(Node, GlobalTransformComposesParentFirst) {
    struct Case {
        const char* what;
        Transform parent;
        Transform child;
        Vector3 world;
        Quaternion worldRotation;
    };
    // In the second case the offset (0, 0, 2) turns to (2, 0, 0), and the parent's (1, 0, 0) makes
    // it (3, 0, 0). In the last, the parent's turn about Z takes (1, 0, 0) to (0, 1, 0); the
    // child's own turn does not move it.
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
        // Keeping the world, the offset (5, 0, 0) - (1, 0, 0) = (4, 0, 0) goes through the
        // parent's inverse turn to (0, 0, 4). Without it, the local (5, 0, 0) is turned to (0, 0,
        // -5) and lands at (1, 0, -5).
        ExpectNear(child->GetLocalTransform().mTrans, c.childLocal);
        ExpectSameRotation(child->GetLocalTransform().mRot, c.childLocalRotation);
        ExpectNear(child->GetGlobalTransform().mTrans, c.childWorld);

        const Vector3 worldBefore = child->GetGlobalTransform().mTrans;
        DetachNode(child, c.bKeepWorld);
        EXPECT_EQ(child->GetParent(), nullptr);
        EXPECT_EQ(parent->GetFirstChild(), nullptr);
        // Without keeping the world, the local transform becomes the world one, so the child jumps
        // to its local position.
        ExpectNear(child->GetGlobalTransform().mTrans, c.bKeepWorld ? worldBefore : c.childLocal);
    }
}

TEST(Node, MovingAParentInvalidatesEveryDescendant) {
    Ptr<Node> root = MakeNode("root");
    Ptr<Node> middle = MakeNode("middle", {Quaternion(), {0, 1, 0}});
    Ptr<Node> leaf = MakeNode("leaf", {Quaternion(), {0, 0, 1}});
    AttachNode(middle, root, false);
    AttachNode(leaf, middle, false);
    // This read makes the leaf and the nodes above it valid; without it, the checks for invalid
    // nodes below would prove nothing.
    ExpectNear(leaf->GetGlobalTransform().mTrans, {0, 1, 1});
    EXPECT_TRUE(leaf->IsGlobalValid());

    root->SetLocalTransform({kTurnZ90, {10, 0, 0}});
    EXPECT_FALSE(middle->IsGlobalValid());
    EXPECT_FALSE(leaf->IsGlobalValid());
    // Under the root the leaf sits at (0, 1, 1). The turn about Z makes that (-1, 0, 1), and the
    // root's new position adds 10 along X.
    ExpectNear(leaf->GetGlobalTransform().mTrans, {9, 0, 1});

    // Re-parenting without keeping the world also refreshes the subtree.
    Ptr<Node> other = MakeNode("other", {Quaternion(), {0, 0, 100}});
    AttachNode(middle, other, false);
    ExpectNear(leaf->GetGlobalTransform().mTrans, {0, 1, 101});
}

// ---- Hierarchy ---------------------------------------------------------------------------

// Nodes named by one letter, described as "a(b(c) d) e": the roots in the
// order the nodes were made, each with its children in list order. Describing
// also checks that every child's parent link agrees.
class Forest {
public:
    // A letter's place in the string is also its node's index, so the letters must differ.
    explicit Forest(const std::string& names) : mNames(names) {
        for (const char name : names)
            mNodes.push_back(MakeNode(std::string(1, name).c_str()));
    }
    // Returns null for a letter outside the forest and for a dropped node.
    Node* operator[](char name) const {
        const size_t index = mNames.find(name);
        return index == std::string::npos ? nullptr : mNodes[index].Get();
    }
    // "ab bc": b under a, then c under b, each attached without keeping the world.
    void Link(const std::string& pairs) const {
        // A pair takes two letters and a space, hence the step of 3, with the parent first.
        // Attaching puts a node at the front, so "ab ac" describes as a(c b).
        for (size_t i = 0; i + 1 < pairs.size(); i += 3)
            AttachNode((*this)[pairs[i + 1]], (*this)[pairs[i]], false);
    }
    // Lets go of the node: it is destroyed.
    void Drop(char name) { mNodes[mNames.find(name)] = nullptr; }
    std::string Describe() const {
        std::string text;
        // Only roots start a description. Nodes caught in a cycle have no root, so their letters
        // would be missing from the text.
        for (const Ptr<Node>& node : mNodes)
            if (node && !node->GetParent()) {
                text += text.empty() ? "" : " ";
                Describe(node.Get(), text);
            }
        return text;
    }

private:
    void Describe(const Node* node, std::string& text) const {
        text += NameOf(node);
        if (!node->GetFirstChild())
            return;
        text += "(";
        for (const Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
            EXPECT_EQ(child->GetParent(), node) << NameOf(child);
            text += child == node->GetFirstChild() ? "" : " ";
            Describe(child, text);
        }
        text += ")";
    }
    char NameOf(const Node* node) const {
        for (size_t i = 0; i < mNodes.size(); ++i)
            if (mNodes[i].Get() == node)
                return mNames[i];
        // A link to a node the forest no longer holds shows up as a question mark in the text.
        return '?';
    }

    std::string mNames;
    std::vector<Ptr<Node>> mNodes;
};

TEST(Node, HierarchyChangesAsTheParentAndChildListsSay) {
    struct Case {
        const char* what;
        const char* links;
        // Returns the answer of Attach where that is the operation; operations without an answer
        // return true, which is the default for bAnswer.
        std::function<bool(Forest&)> change;
        const char* expected;
        bool bAnswer = true;
    };
    const Case cases[] = {
        {"attach puts the node first among the children", "ab ac", [](Forest& f) { return f['d']->Attach(f['a'], false); },
         "a(d c b) e"},
        {"attach to the current parent keeps the place", "ab ac ad", [](Forest& f) { return f['c']->Attach(f['a'], true); },
         "a(d c b) e"},
        {"attach moves the node with its subtree", "ab bc ad", [](Forest& f) { return f['b']->Attach(f['d'], false); },
         "a(d(b(c))) e"},
        {"a null parent detaches", "ab ac", [](Forest& f) { return f['b']->Attach(nullptr, false); }, "a(c) b d e"},
        {"detach unlinks a middle child", "ab ac ad", [](Forest& f) { f['c']->Detach(false); return true; },
         "a(d b) c e"},
        {"detach of a root does nothing", "ab", [](Forest& f) { f['a']->Detach(true); return true; }, "a(b) c d e"},
        // Refused attachments: the node has already left its parent.
        {"under itself: left detached", "ab bc", [](Forest& f) { return f['b']->Attach(f['b'], false); },
         "a b(c) d e", false},
        {"under its child: left detached, the child's tree unchanged", "ab bc cd",
         [](Forest& f) { return f['b']->Attach(f['c'], true); }, "a b(c(d)) e", false},
        {"under a deeper descendant", "ab bc cd", [](Forest& f) { return f['a']->Attach(f['d'], false); },
         "a(b(c(d))) e", false},
        {"the free functions do the same", "ab bc", [](Forest& f) { return AttachNode(f['b'], f['c'], false); },
         "a b(c) d e", false},
        // Interposing: the former children go under the new one in reverse
        // order, ahead of its own.
        {"interpose a loose node", "ab ac de", [](Forest& f) { f['a']->InterposeChild(f['d']); return true; },
         "a(d(b c e))"},
        {"interpose one of the children", "ab ac ad", [](Forest& f) { f['a']->InterposeChild(f['c']); return true; },
         "a(c(b d)) e"},
        {"interpose a grandchild: its parent stays loose", "ab ac cd",
         [](Forest& f) { f['a']->InterposeChild(f['d']); return true; }, "a(d(b)) c e"},
        {"interpose the parent: it takes the children, the node keeps its place", "ab bc bd",
         [](Forest& f) { f['b']->InterposeChild(f['a']); return true; }, "a(c d b) e"},
        {"interpose the node itself does nothing", "ab ac", [](Forest& f) { f['a']->InterposeChild(f['a']); return true; },
         "a(c b) d e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Forest forest("abcde");
        forest.Link(c.links);
        // With "ab ac de", interposing d at a moves c first and then b to the front of d, ahead of
        // e. That leaves b c e under d, and d under a.
        EXPECT_EQ(c.change(forest), c.bAnswer);
        EXPECT_EQ(forest.Describe(), c.expected);
    }
}

TEST(Node, RefusedAttachLeavesTheNodeDetachedWhereItsFlagSays) {
    // b 10 along +X under a at (1, 0, 0) turned +90 about Y: at world
    // (1, 0, -10), and c with it.
    struct Case {
        bool bKeepWorld;
        Vector3 world;
    };
    const Case cases[] = {{true, {1, 0, -10}}, {false, {10, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bKeepWorld);
        Forest forest("abc");
        forest['a']->SetLocalTransform({kTurnY90, {1, 0, 0}});
        forest['b']->SetLocalPosition({10, 0, 0});
        forest.Link("ab bc");
        // b leaves a before c is refused as its parent. Keeping the world, its position becomes
        // (1, 0, -10); otherwise the local (10, 0, 0) stays and now counts from the world's
        // origin.
        EXPECT_FALSE(forest['b']->Attach(forest['c'], c.bKeepWorld));
        ExpectNear(forest['b']->GetGlobalTransform().mTrans, c.world);
        // c has no offset of its own, so sharing b's position shows that it still hangs under b.
        ExpectNear(forest['c']->GetGlobalTransform().mTrans, c.world);
    }
}

TEST(Node, DestroyingANodeFreesItsChildrenAsRootsWithTheirLocalTransforms) {
    Forest forest("abcd");
    forest.Link("ab bc bd");
    forest['a']->SetLocalPosition({1, 0, 0});
    forest['c']->SetLocalTransform({kTurnY90, {0, 0, 3}});
    // The read makes c valid, so the check after the drop can see it become invalid. The sum is
    // a's (1, 0, 0) and c's (0, 0, 3), since b has no offset.
    ExpectNear(forest['c']->GetGlobalTransform().mTrans, {1, 0, 3});
    NodeListener onB, onC;
    forest['b']->AddListener(&onB);
    forest['c']->AddListener(&onC);

    // The forest holds the Ptr to b, so letting it go destroys the node and c and d become roots.
    forest.Drop('b');
    EXPECT_EQ(forest.Describe(), "a c d");
    EXPECT_EQ(onB.GetNode(), nullptr);
    EXPECT_EQ(onC.GetNode(), forest['c']);
    EXPECT_FALSE(forest['c']->IsGlobalValid());
    const Transform& c = forest['c']->GetGlobalTransform();
    // Only c's local offset is left once a's position no longer reaches it.
    ExpectNear(c.mTrans, {0, 0, 3});
    ExpectSameRotation(c.mRot, kTurnY90);
}

TEST(Node, FindNodeSearchesDepthFirstThenLaterSiblings) {
    //   root
    //   +- b
    //   +- shallow "target"
    //   +- a
    //      +- deep "target"
    Ptr<Node> root = MakeNode("root");
    Ptr<Node> a = MakeNode("a");
    Ptr<Node> deep = MakeNode("target");
    Ptr<Node> shallow = MakeNode("target");
    Ptr<Node> b = MakeNode("b");
    // Each attached node goes to the front, so attaching a, shallow and b in this order lists them
    // as b, shallow, a. A search from root for "target" therefore meets shallow before it goes
    // down to deep.
    AttachNode(a, root, false);
    AttachNode(deep, a, false);
    AttachNode(shallow, root, false);
    AttachNode(b, root, false);
    Ptr<Node> loose = MakeNode("loose");

    struct Case {
        Node* from;
        const char* name;
        Node* expected;
    };
    const Case cases[] = {
        {root.Get(), "root", root.Get()},
        {root.Get(), "target", shallow.Get()},
        {a.Get(), "target", deep.Get()},
        {root.Get(), "a", a.Get()},
        {root.Get(), "missing", nullptr},
        // The search goes on through the start node's later siblings, not
        // its earlier ones or its parent.
        {b.Get(), "a", a.Get()},
        {shallow.Get(), "target", shallow.Get()},
        {a.Get(), "b", nullptr},
        {a.Get(), "root", nullptr},
        {root.Get(), "loose", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.from->FindNode(Symbol(c.name)), c.expected);
        // The same order finds a node by identity.
        EXPECT_EQ(c.expected && c.from->ContainsNode(c.expected), c.expected != nullptr);
    }
    // The search from b goes on to its later sibling a and down to deep, while a is last in the
    // list and cannot reach b.
    EXPECT_TRUE(b->ContainsNode(deep));
    EXPECT_FALSE(a->ContainsNode(b));
    EXPECT_FALSE(root->ContainsNode(loose));
}

TEST(Node, FindInSubtreeNeverLeavesTheStartsSubtree) {
    //   parent
    //   +- left
    //   |  +- "arm"
    //   |     +- "grip"
    //   +- "hand"              (a later sibling of left)
    //      +- "grip"
    Ptr<Node> parent = MakeNode("parent");
    Ptr<Node> left = MakeNode("left");
    Ptr<Node> arm = MakeNode("arm");
    Ptr<Node> grip = MakeNode("grip");
    Ptr<Node> hand = MakeNode("hand");
    Ptr<Node> handGrip = MakeNode("grip");
    // hand is attached to the parent before left, which puts left in front and makes hand its
    // later sibling.
    AttachNode(handGrip, hand, false);
    AttachNode(hand, parent, false);
    AttachNode(grip, arm, false);
    AttachNode(arm, left, false);
    AttachNode(left, parent, false);
    // The test depends on this order: if hand came first, a search from left could not run on into
    // it, and the null rows would show nothing.
    ASSERT_EQ(left->GetNextSibling(), hand.Get());

    const struct {
        Node* from;
        const char* name;
        Node* expected;
    } cases[] = {
        {left.Get(), "left", left.Get()},
        {left.Get(), "arm", arm.Get()},
        {left.Get(), "grip", grip.Get()},
        {arm.Get(), "grip", grip.Get()},
        {grip.Get(), "arm", nullptr},
        {left.Get(), "parent", nullptr},
        {left.Get(), "hand", nullptr},
        {parent.Get(), "hand", hand.Get()},
        {parent.Get(), "grip", grip.Get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.from->FindInSubtree(Symbol(c.name)), c.expected);
    }
    // From the same start the other search does reach hand, so the two differ exactly in following
    // the start's siblings.
    EXPECT_EQ(left->FindNode(Symbol("hand")), hand.Get()) << "the sibling walk FindNode keeps";
}

// ---- World setters and LookAt -------------------------------------------------------------

TEST(Node, WorldSettersStoreTheValueInTheParentsFrame) {
    // Parent at (1, 0, 0) turned +90 about Y; the inverse turn maps
    // (x, y, z) -> (-z, y, x).
    struct Case {
        const char* what;
        bool bParent;
        std::function<void(Node&)> set;
        Transform local;
    };
    // The start differs from the values the setters write, so the half a setter must leave alone
    // can be seen: a new rotation keeps (7, 8, 9), and a new position keeps the turn about Z.
    const Transform start{kTurnZ90, {7, 8, 9}};
    const Case cases[] = {
        {"position", true, [](Node& n) { n.SetWorldPosition({5, 2, 0}); }, {kTurnZ90, {0, 2, 4}}},
        {"rotation", true, [](Node& n) { n.SetWorldRotation(kTurnY90); }, {Quaternion(), {7, 8, 9}}},
        {"transform", true, [](Node& n) { n.SetWorldTransform({Quaternion(), {1, 0, 3}}); },
         {kTurnY90.Conjugate(), {-3, 0, 0}}},
        {"a root stores the world value", false, [](Node& n) { n.SetWorldTransform({kTurnY90, {5, 2, 0}}); },
         {kTurnY90, {5, 2, 0}}},
        {"a root's position", false, [](Node& n) { n.SetWorldPosition({5, 2, 0}); }, {kTurnZ90, {5, 2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ptr<Node> parent = MakeNode("parent", {kTurnY90, {1, 0, 0}});
        Ptr<Node> node = MakeNode("node", start);
        if (c.bParent)
            AttachNode(node, parent, false);
        // For the position, (5, 2, 0) less the parent's (1, 0, 0) is (4, 2, 0), which the inverse
        // turn maps to (0, 2, 4). For the transform, (0, 0, 3) maps to (-3, 0, 0).
        c.set(*node);
        ExpectNear(node->GetLocalTransform().mTrans, c.local.mTrans);
        ExpectSameRotation(node->GetLocalTransform().mRot, c.local.mRot);
    }
}

TEST(Node, LookAtTurnsLocalPlusZTowardThePoint) {
    struct Case {
        const char* what;
        Transform parent;
        Vector3 position;
        Vector3 point;
        Vector3 worldForward;
        Quaternion local;
    };
    // From (1, 1, 1) the point (1, 1, -3) lies at (0, 0, -4), straight behind, so the result is a
    // half turn about Y, (0, 1, 0, 0). A point at the node's own position gives no direction and
    // yields identity.
    const Case cases[] = {
        {"along +Z already", {}, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}, Quaternion()},
        {"the own position gives identity", {}, {2, 3, 4}, {2, 3, 4}, {0, 0, 1}, Quaternion()},
        {"+X is a yaw of 90 degrees", {}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, kTurnY90},
        {"straight up is a pitch with no yaw", {}, {0, 0, 0}, {0, 5, 0}, {0, 1, 0}, {-kHalfRoot2, 0, 0, kHalfRoot2}},
        {"from an offset position", {}, {1, 1, 1}, {1, 1, -3}, {0, 0, -1}, {0, 1, 0, 0}},
        // Parent at (1, 0, 0) turned +90 about Y: the world point (1, 0, 5)
        // is at (-5, 0, 0) in its frame, a local yaw of -90 degrees.
        {"under a turned parent", {kTurnY90, {1, 0, 0}}, {0, 0, 0}, {1, 0, 5}, {0, 0, 1}, kTurnY90.Conjugate()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ptr<Node> parent = MakeNode("parent", c.parent);
        // The node starts turned about Z, so the rows that expect identity show that LookAt
        // replaced the rotation and did not leave or add to it.
        Ptr<Node> node = MakeNode("node", {kTurnZ90, c.position});
        AttachNode(node, parent, false);
        node->LookAt(c.point);
        ExpectSameRotation(node->GetLocalTransform().mRot, c.local);
        ExpectNear(node->GetGlobalTransform().mRot.Rotate({0, 0, 1}), c.worldForward);
    }
}

// ---- Listeners ----------------------------------------------------------------------------

// Writes its name to a shared log when told, and runs a one-time action then.
class Recorder : public NodeListener {
public:
    // The log is held by reference, so it must outlive the recorder; the test structures declare
    // it first for that.
    Recorder(const char* name, std::string& log) : mpName(name), mLog(log) {}
    void NodeInvalidated() override {
        EXPECT_TRUE(GetNode() && !GetNode()->IsGlobalValid()) << mpName << " is told on its node, bit cleared";
        mLog += mLog.empty() ? "" : " ";
        mLog += mpName;
        // The action is taken out of mOnce before it runs, so a notification it causes on this
        // same recorder cannot run it again.
        if (mOnce)
            std::exchange(mOnce, nullptr)();
    }
    std::function<void()> mOnce;

private:
    const char* mpName;
    std::string& mLog;
};

TEST(NodeListener, HearsOnlyTheChangeFromValidToInvalid) {
    // root -> mid -> leaf, each with a recorder named after it; other is a
    // separate root.
    struct Tree {
        Ptr<Node> root = MakeNode("root");
        Ptr<Node> mid = MakeNode("mid");
        Ptr<Node> leaf = MakeNode("leaf");
        Ptr<Node> other = MakeNode("other");
        std::string log;
        // Declared after the nodes and the log, the recorders are destroyed before them.
        Recorder onRoot{"root", log}, onMid{"mid", log}, onLeaf{"leaf", log}, onOther{"other", log};
        Tree() {
            AttachNode(mid, root, false);
            AttachNode(leaf, mid, false);
            root->AddListener(&onRoot);
            mid->AddListener(&onMid);
            leaf->AddListener(&onLeaf);
            other->AddListener(&onOther);
        }
        // Reading a node also makes the nodes above it valid, so reading leaf prepares root, mid
        // and leaf, while reading mid leaves leaf invalid.
        void Read(const Ptr<Node>& node) { node->GetGlobalTransform(); }
    };
    struct Case {
        const char* what;
        // The steps change links, listeners and even the nodes, so each case gets a tree of its
        // own.
        std::function<void(Tree&)> steps;
        const char* heard;
    };
    const Vector3 p{1, 2, 3};
    const Case cases[] = {
        {"a new node is invalid: writing tells nobody", [&](Tree& t) { t.root->SetLocalPosition(p); }, ""},
        {"after a read a write tells the node and its valid subtree, parent first",
         [&](Tree& t) { t.Read(t.leaf); t.root->SetLocalPosition(p); }, "root mid leaf"},
        {"a second write tells nobody",
         [&](Tree& t) { t.Read(t.leaf); t.root->SetLocalPosition(p); t.root->SetLocalRotation(kTurnY90); },
         "root mid leaf"},
        {"a read in between tells again",
         [&](Tree& t) { t.Read(t.leaf); t.leaf->SetLocalPosition(p); t.Read(t.leaf); t.leaf->SetLocalPosition(p); },
         "leaf leaf"},
        {"a child never read is not told", [&](Tree& t) { t.Read(t.mid); t.root->SetLocalTransform({}); }, "root mid"},
        {"a write below leaves the ancestors valid",
         [&](Tree& t) { t.Read(t.leaf); t.mid->SetLocalRotation(kTurnY90); t.root->SetLocalPosition(p); },
         "mid leaf root"},
        {"invalidating directly", [&](Tree& t) { t.Read(t.leaf); t.root->InvalidateGlobalTransform(); }, "root mid leaf"},
        {"world setters", [&](Tree& t) { t.Read(t.leaf); t.leaf->SetWorldPosition(p); t.mid->SetWorldRotation({}); },
         "leaf mid"},
        {"LookAt", [&](Tree& t) { t.Read(t.mid); t.mid->LookAt(p); }, "mid"},
        {"detach", [&](Tree& t) { t.Read(t.leaf); t.mid->Detach(false); }, "mid leaf"},
        {"detach keeping the world reads the node first",
         [&](Tree& t) { t.Read(t.root); t.mid->Detach(true); }, "mid"},
        {"detach of a root", [&](Tree& t) { t.Read(t.leaf); t.root->Detach(true); }, ""},
        {"attach", [&](Tree& t) { t.Read(t.leaf); t.Read(t.other); t.leaf->Attach(t.other, false); }, "leaf"},
        {"attach keeping the world: the leave and the arrival",
         [&](Tree& t) { t.Read(t.leaf); t.leaf->Attach(t.other, true); }, "leaf leaf"},
        {"attach to the current parent", [&](Tree& t) { t.Read(t.leaf); t.leaf->Attach(t.mid, false); }, ""},
        {"a refused attach still leaves", [&](Tree& t) { t.Read(t.leaf); t.mid->Attach(t.leaf, false); },
         "mid leaf"},
        {"interpose", [&](Tree& t) { t.Read(t.leaf); t.Read(t.other); t.root->InterposeChild(t.other); },
         "mid leaf other"},
        {"a removed listener", [&](Tree& t) { t.Read(t.leaf); t.mid->RemoveListener(&t.onMid); t.root->SetLocalPosition(p); },
         "root leaf"},
        {"removing a listener of another node does nothing",
         [&](Tree& t) { t.Read(t.leaf); t.root->RemoveListener(&t.onMid); t.root->SetLocalPosition(p); },
         "root mid leaf"},
        {"a listener moved to another node",
         [&](Tree& t) { t.Read(t.leaf); t.Read(t.other); t.other->AddListener(&t.onMid); t.root->SetLocalPosition(p);
                        // Adding onMid to other took it off mid, so the root's write logs only
                        // root and leaf, and mid is heard for this write.
                        t.other->SetLocalPosition(p); },
         "root leaf mid other"},
        {"destroying a node: its valid children are told, its listeners are unhooked untold",
         [&](Tree& t) { t.Read(t.leaf); t.mid = nullptr; t.log += t.onMid.GetNode() ? "|hooked" : "|unhooked"; },
         "mid leaf|unhooked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        c.steps(tree);
        // In "a write below", mid's write tells mid and leaf while root stays valid; the later
        // write to root then stops at the invalid mid and tells root alone. In the keep-world
        // attach, leaf is read before the leave and again before the arrival, so it is told twice.
        EXPECT_EQ(tree.log, c.heard);
    }
}

TEST(NodeListener, EveryListenerOfANodeIsToldWhateverTheOthersRemove) {
    // Listeners a, b, c added in that order are told newest first: c b a.
    // One of them acts when first told; the node is then read and written
    // again for a second round.
    struct Setup {
        Ptr<Node> node = MakeNode("node");
        Ptr<Node> other = MakeNode("other");
        std::string log;
        // x listens to the other node, and d starts without a node for the case that adds a
        // listener.
        Recorder a{"a", log}, b{"b", log}, c{"c", log}, x{"x", log}, d{"d", log};
        Setup() {
            node->AddListener(&a);
            node->AddListener(&b);
            node->AddListener(&c);
            other->AddListener(&x);
        }
    };
    struct Case {
        const char* what;
        char actor;
        std::function<void(Setup&)> action;
        // The log of the round in which the actor runs its action.
        const char* firstRound;
        // The log of the round after it, which shows who is still hooked to the node.
        const char* secondRound;
    };
    const Case cases[] = {
        {"nobody acts", 'c', [](Setup&) {}, "c b a", "c b a"},
        {"one removes itself", 'b', [](Setup& s) { s.node->RemoveListener(&s.b); }, "c b a", "c a"},
        {"one detaches itself", 'c', [](Setup& s) { s.c.DetachFromNode(); }, "c b a", "b a"},
        {"one removes the next", 'c', [](Setup& s) { s.node->RemoveListener(&s.b); }, "c a", "c a"},
        {"one removes the last", 'c', [](Setup& s) { s.node->RemoveListener(&s.a); }, "c b", "c b"},
        {"one removes one already told", 'b', [](Setup& s) { s.node->RemoveListener(&s.c); }, "c b a", "b a"},
        {"one removes everybody", 'c',
         [](Setup& s) { s.node->RemoveListener(&s.a); s.node->RemoveListener(&s.b); s.node->RemoveListener(&s.c); },
         "c", ""},
        {"one moves the next to another node", 'c', [](Setup& s) { s.other->AddListener(&s.b); }, "c a", "c a"},
        {"one adds a listener: told from the next round", 'b', [](Setup& s) { s.node->AddListener(&s.d); }, "c b a",
         "d c b a"},
        {"a write inside tells the other node's listeners there", 'c',
         [](Setup& s) { s.other->GetGlobalTransform(); s.other->SetLocalPosition({1, 0, 0}); }, "c x b a", "c b a"},
        {"a listener of a nested round removes the one the outer round tells next", 'c',
         [](Setup& s) {
             // c's action arms x and then invalidates the other node, so x runs inside c's call
             // and removes b, the next in the outer round. The outer round must then go on with a.
             s.x.mOnce = [&s] { s.node->RemoveListener(&s.b); };
             // Without this read the other node would be invalid already, and the write would tell
             // nobody.
             s.other->GetGlobalTransform();
             s.other->SetLocalPosition({1, 0, 0});
         },
         "c x a", "c a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Setup s;
        Recorder& actor = c.actor == 'a' ? s.a : c.actor == 'b' ? s.b : s.c;
        // The references captured here stay good because the action runs within this pass of the
        // loop, before s and c go.
        actor.mOnce = [&s, &c] { c.action(s); };
        s.node->GetGlobalTransform();
        s.node->SetLocalPosition({0, 1, 0});
        EXPECT_EQ(s.log, c.firstRound);
        s.log.clear();
        // The node is invalid after the first round and must be read again, or the second write
        // would tell nobody. The action was used up, so only its lasting effect shows.
        s.node->GetGlobalTransform();
        s.node->SetLocalPosition({0, 2, 0});
        EXPECT_EQ(s.log, c.secondRound);
    }
}

TEST(NodeListener, ADestroyedListenerIsNotToldEvenInTheRoundThatDestroysIt) {
    Ptr<Node> node = MakeNode("node");
    std::string log;
    Recorder a{"a", log};
    auto doomed = std::make_unique<Recorder>("doomed", log);
    Recorder c{"c", log};
    node->AddListener(&a);
    node->AddListener(doomed.get());
    node->AddListener(&c);
    // The order of telling is c, doomed, a, so c destroys the listener that would be told next.
    // Its destructor must take it off the node for the round to go on to a.
    c.mOnce = [&doomed] { doomed.reset(); };
    node->GetGlobalTransform();
    node->SetLocalPosition({1, 0, 0});
    EXPECT_EQ(log, "c a");
}

// ---- Attached objects ------------------------------------------------------------------

struct Attachment {
    // Holds the ids in order of destruction. It is shared by the tests of this type, so a test
    // that compares it has to clear it first.
    static inline std::vector<int> sDeleted;
    static inline int sVisited = 0;
    int mId = 0;
    // Chooses what Visit returns for this object: success when true, failure when false.
    bool mbAnswerDone = false;

    ~Attachment() { sDeleted.push_back(mId); }

    // Counts the call whatever the answer, so a test can tell that objects after a successful one
    // were visited too.
    static int32_t Visit(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        ++sVisited;
        return static_cast<Attachment*>(object)->mbAnswerDone ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        // The description is given this operation's address, so the object is static and outlives
        // the call.
        static MetaOperationDescription visit = {eMetaOpEight, &Visit, nullptr};
        d.InstallOperation(&visit);
    }
};

// A second type, attached under a name the first type also uses, shows that lookups go by type as
// well as name.
struct OtherAttachment {
    int mUnused = 0;
};

}  // namespace

// The unnamed namespace is closed before these lines and opened again after them, so the macros
// expand at global scope.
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
        // Made without an id, so it keeps the default 0 that the lookup without a name and the
        // final list expect.
        owner.AddObjData(type->New(), Symbol(), type);
        owner.AddObjData(MakeAttachment(1, false), Symbol("camera"), type);
        owner.AddObjData(MakeAttachment(2, false), Symbol("camera"), type);
        auto* other = static_cast<OtherAttachment*>(GetMetaClassDescription<OtherAttachment>()->New());
        owner.AddObjData(other, Symbol("camera"), GetMetaClassDescription<OtherAttachment>());

        // Two objects share this type and name, and the one attached first is found.
        EXPECT_EQ(owner.GetObjData<Attachment>(Symbol("camera"))->mId, 1);
        EXPECT_EQ(owner.GetObjData<Attachment>()->mId, 0);
        EXPECT_EQ(owner.GetObjData<OtherAttachment>(Symbol("camera")), other);
        // An object of this type exists under "camera", so null here shows that leaving out the
        // name matches unnamed objects and not just anything of the type.
        EXPECT_EQ(owner.GetObjData<OtherAttachment>(), nullptr);

        // Removes and deletes only the first match; the second "camera" is found by the same
        // lookup afterwards.
        EXPECT_TRUE(owner.RemoveObjData(Symbol("camera"), type));
        EXPECT_EQ(Attachment::sDeleted, std::vector<int>{1});
        EXPECT_EQ(owner.GetObjData<Attachment>(Symbol("camera"))->mId, 2);
        EXPECT_FALSE(owner.RemoveObjData(Symbol("light"), type));
        // Four objects were attached and one removed; the failed removal of "light" changed
        // nothing.
        EXPECT_EQ(owner.GetObjDataCount(), 3u);
    }
    // The owner deletes what is left when its scope ends: 2 and then 0. The other type goes too
    // but does not write to this list.
    EXPECT_EQ(Attachment::sDeleted, (std::vector<int>{1, 2, 0})) << "the last attached goes first";
}

TEST(ObjOwner, GetOrCreateMakesAnObjectOncePerTypeAndName) {
    ObjOwner owner;
    Attachment* const mover = owner.GetOrCreateObjData<Attachment>(Symbol("mover"));
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(owner.GetOrCreateObjData<Attachment>(Symbol("mover")), mover);
    EXPECT_EQ(owner.GetObjData<Attachment>(Symbol("mover")), mover);
    Attachment* const unnamed = owner.GetOrCreateObjData<Attachment>();
    // The unnamed request does not take the named object of the same type; it makes a second one.
    EXPECT_NE(unnamed, mover);
    EXPECT_EQ(owner.GetObjDataCount(), 2u);
}

TEST(ObjOwner, MetaOperationAnswersDoneWhenAnyObjectDid) {
    MetaClassDescription* const type = GetMetaClassDescription<Attachment>();
    struct Case {
        std::vector<bool> answers;
        int32_t expected;
    };
    // Both an empty owner and one whose objects all fail answer invalid, so a single object's
    // failure code is not passed on.
    const Case cases[] = {
        {{}, eMetaOp_Invalid},
        {{false, false}, eMetaOp_Invalid},
        {{false, true, false}, eMetaOp_Succeed},
    };
    for (const Case& c : cases) {
        ObjOwner owner;
        for (bool answer : c.answers)
            owner.AddObjData(MakeAttachment(0, answer), Symbol(), type);
        // Reset for each case, since the count is static and would carry over.
        Attachment::sVisited = 0;
        EXPECT_EQ(owner.ApplyMetaOperation(eMetaOpEight, nullptr), c.expected);
        // The third case has its success in the middle and still expects three visits, so the
        // owner must not stop at the first success.
        EXPECT_EQ(Attachment::sVisited, int(c.answers.size()));
    }
}

TEST(ObjOwner, NodeDeletesItsObjectsWithItself) {
    Attachment::sDeleted.clear();
    {
        Ptr<Node> node = Node::Create();
        // The node takes ownership here. When its only Ptr goes out of scope, the node is
        // destroyed and deletes the attachment, which puts 7 in the list.
        node->AddObjData(MakeAttachment(7, false), Symbol(), GetMetaClassDescription<Attachment>());
    }
    EXPECT_EQ(Attachment::sDeleted, std::vector<int>{7});
}

}  // namespace
