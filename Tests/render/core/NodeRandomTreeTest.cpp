/*
 * Drives 16 nodes through 1500 random steps for each of three seeds and compares them with a model
 * that the test keeps by node index. The model holds parents, ordered child lists and local
 * transforms, and composes world transforms in double precision. A step first copies the nodes'
 * local transforms into the model, then applies one operation to both sides. The checks then
 * compare links, local transforms and listener calls, and read global transforms last, because a
 * read makes nodes valid and would hide what the operation invalidated.
 */
#include "GameEngine/core/Ptr.h"
#include "GameEngine/render/core/Node.h"
#include "../../support/JoinedText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

// Random forests of nodes, changed by every operation that moves a node or a
// transform, checked after each step against a model of the lists and an
// independent composition of the transforms.

namespace {

// The test's own rigid transforms in double precision: q = (x, y, z, w),
// v' = q v q*, and parent * child = (pq * cq, pp + pq(cp)).
struct Rigid {
    // The defaults are the identity: no turn and no offset.
    double q[4] = {0, 0, 0, 1};
    double p[3] = {0, 0, 0};
};

// The components of out are written while a and b are still being read, so out must not be the
// same array as either input.
void HamiltonProduct(const double* a, const double* b, double* out) {
    out[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    out[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    out[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    out[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
}

// The vector goes in as a quaternion with w = 0. The conjugate stands in for the inverse, which
// holds only for a unit q; another length would scale the result by its square.
void Turn(const double* q, const double* v, double* out) {
    const double pure[4] = {v[0], v[1], v[2], 0};
    const double conjugate[4] = {-q[0], -q[1], -q[2], q[3]};
    double half[4], whole[4];
    HamiltonProduct(q, pure, half);
    HamiltonProduct(half, conjugate, whole);
    for (int i = 0; i < 3; ++i)
        out[i] = whole[i];
}

// The child's offset is turned by the parent before the parent's position is added. The order of
// the rotation product matters too, as quaternion products do not commute.
Rigid Compose(const Rigid& parent, const Rigid& child) {
    Rigid out;
    HamiltonProduct(parent.q, child.q, out.q);
    Turn(parent.q, child.p, out.p);
    for (int i = 0; i < 3; ++i)
        out.p[i] += parent.p[i];
    return out;
}

// world expressed in the frame of parent.
Rigid Relative(const Rigid& parent, const Rigid& world) {
    // This undoes Compose: Compose(parent, Relative(parent, world)) gives world again for a unit
    // parent rotation. With an unturned parent at (1, 0, 0), a world position of (5, 0, 0) becomes
    // (4, 0, 0).
    const double conjugate[4] = {-parent.q[0], -parent.q[1], -parent.q[2], parent.q[3]};
    const double offset[3] = {world.p[0] - parent.p[0], world.p[1] - parent.p[1], world.p[2] - parent.p[2]};
    Rigid out;
    HamiltonProduct(conjugate, world.q, out.q);
    Turn(conjugate, offset, out.p);
    return out;
}

Rigid FromTransform(const Transform& t) {
    Rigid out;
    const float q[4] = {t.mRot.x, t.mRot.y, t.mRot.z, t.mRot.w};
    const float p[3] = {t.mTrans.x, t.mTrans.y, t.mTrans.z};
    std::copy(q, q + 4, out.q);
    std::copy(p, p + 3, out.p);
    return out;
}

void ExpectClose(const Transform& actual, const Rigid& expected, const char* what, size_t node) {
    // q and -q are the same rotation, so the absolute dot product is compared with 1. It equals
    // the cosine of half the angle between unit rotations, so 1e-4 allows a difference of about
    // 1.6 degrees.
    const double dot = actual.mRot.x * expected.q[0] + actual.mRot.y * expected.q[1] + actual.mRot.z * expected.q[2] +
                       actual.mRot.w * expected.q[3];
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-4) << what << " rotation of node " << node;
    const float p[3] = {actual.mTrans.x, actual.mTrans.y, actual.mTrans.z};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(p[i], expected.p[i], 1e-3) << what << " position of node " << node;
}

// Counts its calls; each one must come while the node is invalid.
class CallCounter : public NodeListener {
public:
    void NodeInvalidated() override {
        ++mCalls;
        EXPECT_FALSE(GetNode()->IsGlobalValid());
    }
    int mCalls = 0;
};

// The expected forest: parents, ordered child lists (head first) and local
// transforms, changed as the node operations say.
class ForestModel {
public:
    explicit ForestModel(size_t count) : mParent(count, kNone), mChildren(count), mLocal(count) {}

    // The largest size_t serves as "no parent", since node indices lie below the count.
    static constexpr size_t kNone = ~size_t(0);

    size_t Parent(size_t node) const { return mParent[node]; }
    const std::vector<size_t>& Children(size_t node) const { return mChildren[node]; }
    Rigid& Local(size_t node) { return mLocal[node]; }
    // Climbs to the root by recursion, so it ends only while the parent links form no cycle.
    // Attach and Interpose check for one before they link.
    Rigid World(size_t node) const {
        return mParent[node] == kNone ? mLocal[node] : Compose(World(mParent[node]), mLocal[node]);
    }
    // The walk starts at node itself, so a node counts as its own ancestor here. A start of kNone
    // answers false at once, which lets Interpose pass the parent of a root.
    bool IsSelfOrAncestorOf(size_t ancestor, size_t node) const {
        for (; node != kNone; node = mParent[node])
            if (node == ancestor)
                return true;
        return false;
    }
    size_t Root(size_t node) const {
        while (mParent[node] != kNone)
            node = mParent[node];
        return node;
    }

    // The node keeps its own children and its local transform; only the link to its parent goes.
    void Unlink(size_t node) {
        if (mParent[node] == kNone)
            return;
        std::vector<size_t>& siblings = mChildren[mParent[node]];
        siblings.erase(std::find(siblings.begin(), siblings.end(), node));
        mParent[node] = kNone;
    }
    // The node must be a root already, because an old parent would keep it in its list.
    void LinkFirst(size_t node, size_t parent) {
        mParent[node] = parent;
        mChildren[parent].insert(mChildren[parent].begin(), node);
    }
    void Detach(size_t node, bool bKeepWorld) {
        if (mParent[node] == kNone)
            return;
        // The world transform has to be taken before the unlink, since afterwards World returns
        // the local transform alone.
        const Rigid world = World(node);
        Unlink(node);
        if (bKeepWorld)
            mLocal[node] = world;
    }
    // Attaching to the current parent returns before the detach, so the node keeps its place among
    // its siblings. A parent that is the node itself or lies below it is refused only after the
    // detach, which leaves the node a root.
    void Attach(size_t node, size_t parent, bool bKeepWorld) {
        if (mParent[node] == parent)
            return;
        Detach(node, bKeepWorld);
        if (IsSelfOrAncestorOf(node, parent))
            return;
        const Rigid world = World(node);
        LinkFirst(node, parent);
        // Linking first does not disturb World(parent), because the check above made sure that the
        // parent is not below the node.
        if (bKeepWorld)
            mLocal[node] = Relative(World(parent), world);
    }
    // Children are taken from the front and each is put first under child, which reverses them: c,
    // b become b, c. One that is an ancestor of child would close a cycle and stays a root. Local
    // transforms are not adjusted.
    void Interpose(size_t node, size_t child) {
        if (child == node)
            return;
        while (!mChildren[node].empty()) {
            const size_t moving = mChildren[node].front();
            Unlink(moving);
            if (moving != child && !IsSelfOrAncestorOf(moving, mParent[child]))
                LinkFirst(moving, child);
        }
        Unlink(child);
        // If child is an ancestor of node, it has taken over the children but cannot go below
        // node, so it is left a root.
        if (!IsSelfOrAncestorOf(child, mParent[node]))
            LinkFirst(child, node);
    }
    // The children become roots and keep their local transforms. The slot returns to identity
    // because the test puts a new node under the same index.
    void Destroy(size_t node) {
        Unlink(node);
        while (!mChildren[node].empty())
            Unlink(mChildren[node].front());
        mLocal[node] = Rigid();
    }

private:
    std::vector<size_t> mParent;
    std::vector<std::vector<size_t>> mChildren;
    std::vector<Rigid> mLocal;
};

TEST(Node, RandomTreesMatchAnIndependentComposition) {
    constexpr size_t kNodes = 16;
    constexpr int kSteps = 1500;
    // Fixed seeds let a failing step be repeated with the same standard library; the distributions
    // may give other numbers in another one.
    for (const unsigned seed : {1u, 29u, 4242u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto pick = [&random](size_t count) { return size_t(random() % count); };
        auto chance = [&random](unsigned in) { return random() % in == 0; };
        std::uniform_real_distribution<float> offset(-5.0f, 5.0f);
        std::normal_distribution<float> gauss;
        auto randomRotation = [&] {
            // Four normally distributed components, scaled to unit length, give rotations spread
            // evenly over all directions.
            Quaternion q(gauss(random), gauss(random), gauss(random), gauss(random));
            return q.Normalize();
        };

        std::vector<Ptr<Node>> nodes(kNodes);
        // The nodes are handed the addresses of these counters, so the vector must not grow after
        // this.
        std::vector<CallCounter> counters(kNodes);
        auto make = [&](size_t i) {
            nodes[i] = Node::Create();
            nodes[i]->SetName(Symbol(TestText::Joined("n", std::to_string(i)).c_str()));
            nodes[i]->AddListener(&counters[i]);
        };
        for (size_t i = 0; i < kNodes; ++i)
            make(i);
        ForestModel model(kNodes);

        for (int step = 0; step < kSteps; ++step) {
            // Keep-world moves compose rotations that are unit only to float
            // precision, and nodes never renormalise: like a game, the test
            // keeps its rotations unit.
            for (const Ptr<Node>& node : nodes) {
                const Quaternion rotation = node->GetLocalTransform().mRot;
                if (std::fabs(rotation.LengthSquared() - 1.0f) > 1e-5f) {
                    Quaternion unit = rotation;
                    node->SetLocalRotation(unit.Normalize());
                }
            }
            for (size_t i = 0; i < kNodes; ++i)
                model.Local(i) = FromTransform(nodes[i]->GetLocalTransform());

            // a and b may be equal, so attaching a node to itself and interposing it on itself are
            // tried as well.
            const size_t a = pick(kNodes), b = pick(kNodes);
            const bool bKeepWorld = chance(2);
            std::vector<bool> validBefore(kNodes);
            for (size_t i = 0; i < kNodes; ++i) {
                // Recorded after the rotations were made unit again, since those writes invalidate
                // nodes and call listeners too.
                validBefore[i] = nodes[i]->IsGlobalValid();
                counters[i].mCalls = 0;
            }
            // Keep-world moves read the node, so it may be told once per
            // leave and once per arrival.
            bool bReadsMovingNode = false;
            size_t destroyed = ForestModel::kNone;
            std::string what;

            switch (pick(9)) {
            case 0: {
                const Transform local{randomRotation(), {offset(random), offset(random), offset(random)}};
                nodes[a]->SetLocalTransform(local);
                model.Local(a) = FromTransform(local);
                what = "set local";
                break;
            }
            case 1: {
                const Vector3 position{offset(random), offset(random), offset(random)};
                nodes[a]->SetLocalPosition(position);
                model.Local(a) = FromTransform({nodes[a]->GetLocalTransform().mRot, position});
                what = "set local position";
                break;
            }
            case 2: {
                const Transform world{randomRotation(), {offset(random), offset(random), offset(random)}};
                nodes[a]->SetWorldTransform(world);
                const size_t parent = model.Parent(a);
                // The world value is brought into the parent's frame; only the parent's world
                // transform matters, not the node's old local one.
                model.Local(a) =
                    parent == ForestModel::kNone ? FromTransform(world) : Relative(model.World(parent), FromTransform(world));
                what = "set world";
                break;
            }
            case 3:
            case 4:
                EXPECT_EQ(nodes[a]->Attach(nodes[b], bKeepWorld), !model.IsSelfOrAncestorOf(a, b));
                model.Attach(a, b, bKeepWorld);
                bReadsMovingNode = bKeepWorld;
                what = "attach";
                break;
            case 5:
                nodes[a]->Detach(bKeepWorld);
                model.Detach(a, bKeepWorld);
                bReadsMovingNode = bKeepWorld;
                what = "detach";
                break;
            case 6:
                nodes[a]->InterposeChild(nodes[b]);
                model.Interpose(a, b);
                what = "interpose";
                break;
            case 7:
                // Three of four picks skip the step and its checks, so a node is destroyed in
                // about one step of 36.
                if (!chance(4))
                    continue;
                // This drops the Ptr that keeps the node alive. The counter must be unhooked
                // before make adds it to the replacement.
                nodes[a] = nullptr;
                EXPECT_EQ(counters[a].GetNode(), nullptr);
                model.Destroy(a);
                make(a);
                destroyed = a;
                what = "destroy";
                break;
            default:
                // Reads make part of the forest valid for the next steps.
                for (size_t i = 0; i < kNodes; ++i)
                    if (chance(3))
                        ExpectClose(nodes[i]->GetGlobalTransform(), model.World(i), "read", i);
                what = "read";
                break;
            }
            SCOPED_TRACE(what);

            // The lists, parents and locals, then the listeners, then every
            // global transform.
            for (size_t i = 0; i < kNodes; ++i) {
                const size_t parent = model.Parent(i);
                ASSERT_EQ(nodes[i]->GetParent(), parent == ForestModel::kNone ? nullptr : nodes[parent].Get())
                    << "step " << step << " node " << i;
                // The sibling chain is walked beside the model's list; ending on null shows that
                // no extra child follows.
                const Node* child = nodes[i]->GetFirstChild();
                for (const size_t expected : model.Children(i)) {
                    ASSERT_EQ(child, nodes[expected].Get()) << "step " << step << " child of " << i;
                    child = child->GetNextSibling();
                }
                ASSERT_EQ(child, nullptr) << "step " << step << " node " << i;
                ExpectClose(nodes[i]->GetLocalTransform(), model.Local(i), "local", i);
                // Take the node's own float values so that error does not build up.
                model.Local(i) = FromTransform(nodes[i]->GetLocalTransform());
                // A global transform is composed through the parent, so it may be valid only while
                // the parent's is.
                EXPECT_FALSE(nodes[i]->IsGlobalValid() && nodes[i]->GetParent() &&
                             !nodes[i]->GetParent()->IsGlobalValid())
                    << "a valid node under an invalid one";

                // The counter now belongs to a new node, while validBefore speaks of the old one.
                if (i == destroyed)
                    continue;
                // A node is told once when it goes from valid to invalid and otherwise not at all,
                // so a node already invalid before the step expects 0.
                const int lost = validBefore[i] && !nodes[i]->IsGlobalValid() ? 1 : 0;
                // A keep-world move reads the node, which can make it valid during the step. It
                // may then be told on leaving and again on arrival, its descendants at most once.
                // Ancestors stay in the exact branch, as a read calls nobody.
                if (bReadsMovingNode && model.IsSelfOrAncestorOf(a, i)) {
                    EXPECT_GE(counters[i].mCalls, lost) << "step " << step << " node " << i;
                    EXPECT_LE(counters[i].mCalls, i == a ? 2 : 1) << "step " << step << " node " << i;
                } else {
                    EXPECT_EQ(counters[i].mCalls, lost) << "step " << step << " node " << i;
                }
            }
            // Reading only about half of the nodes leaves a mix of valid and invalid ones for the
            // next step.
            for (size_t i = 0; i < kNodes; ++i)
                if (chance(2)) {
                    ExpectClose(nodes[i]->GetGlobalTransform(), model.World(i), "global", i);
                    // Searches from a root cover its tree and nothing else.
                    const size_t root = model.Root(i);
                    EXPECT_TRUE(nodes[root]->ContainsNode(nodes[i]));
                    // Each slot has its own name, so a search by name must find that very node.
                    EXPECT_EQ(nodes[root]->FindNode(nodes[i]->GetName()), nodes[i].Get());
                    EXPECT_EQ(nodes[root]->ContainsNode(nodes[a]), model.Root(a) == root);
                }
            // Node and model have parted by now, so later steps would only repeat the failure.
            if (HasFailure())
                return;
        }
    }
}

}  // namespace
