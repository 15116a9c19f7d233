#pragma once

// The scene graph: nodes with a local transform relative to their parent and
// a cached global transform, the listeners that follow a node, and the
// objects other code attaches to a node (an agent's modules). Nodes are
// counted (not atomically) and come from the "Node" block pool. Main thread
// only.

#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/ObjOwner.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class Agent;
class MetaClassDescription;
class Node;

// An object that follows a node (a camera, a light, a mesh): the node tells
// it when its global transform goes from valid to invalid, and the listener
// recomputes what it derived from the node the next time it needs it. A
// listener is on at most one node and belongs to whoever made it; the node
// never deletes it. Going away takes it off its node.
class NodeListener {
public:
    NodeListener() = default;
    NodeListener(const NodeListener&) = delete;
    NodeListener& operator=(const NodeListener&) = delete;
    virtual ~NodeListener() { DetachFromNode(); }

    // The node's global transform has just become invalid. It may add or
    // remove listeners (itself or others, on any node) and read transforms;
    // it must not attach, detach or destroy nodes.
    virtual void NodeInvalidated() {}

    // Off its node, if on one.
    void DetachFromNode();
    Node* GetNode() const { return mpNode; }

private:
    friend class Node;
    Node* mpNode = nullptr;
    NodeListener* mpNext = nullptr;
};

// One element of the scene graph: a named frame with a local transform
// (rotation and translation, no scale) relative to its parent, and a global
// transform cached until a local transform above or at it changes.
//
// Setting a transform only invalidates: the walk goes down the subtree and
// stops at nodes already invalid, since a valid node always has valid
// ancestors. Listeners hear only the valid-to-invalid change. Reading the
// global transform recomputes it, parent first. No operation allocates:
// parent, child, sibling and listener links live in the objects.
//
// A pooled node (Create) dies when its last Ptr goes. A node that is a member
// of a larger object is constructed directly and takes one count for its
// owner, so Ptr holders never delete it. Parent and child links hold no
// count: a dying node leaves its children as roots. Main thread only.
class Node : public ObjOwner {
public:
    // From the "Node" pool; count 0 until a Ptr takes it.
    static Node* Create();

    Node() = default;
    // Unlinks from the parent, frees the children as roots (their local
    // transforms unchanged), unhooks the listeners without a call, then
    // deletes the attached objects.
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    Agent* GetAgent() const { return mpAgent; }
    void SetAgent(Agent* agent) { mpAgent = agent; }
    Symbol GetName() const { return mName; }
    void SetName(Symbol name) { mName = name; }

    Node* GetParent() const { return mpParent; }
    Node* GetFirstChild() const { return mpFirstChild; }
    Node* GetNextSibling() const { return mpNextSibling; }

    // ---- Listeners (most recently added first) ----
    // Takes the listener off its current node first.
    void AddListener(NodeListener* listener);
    // Nothing when the listener is not on this node.
    void RemoveListener(NodeListener* listener);

    // ---- Hierarchy ----
    // Puts the node first among parent's children. Already under parent:
    // nothing, the place kept. Otherwise it leaves its parent first; parent
    // being this node or one below it would make a cycle, so the node stays
    // detached and the answer is false. With bKeepWorld the node keeps its
    // world placement, else its local transform. A null parent detaches.
    bool Attach(Node* parent, bool bKeepWorld);
    // Nothing for a root.
    void Detach(bool bKeepWorld);
    // Makes child the only child of this node and moves the former children
    // under it (in reverse order, ahead of its own). Local transforms stay.
    // A move that would make a cycle leaves that node detached.
    void InterposeChild(Node* child);

    // Depth first: the node, its first child's search, then its next
    // sibling's search. Started below a root it also covers the start's
    // later siblings and their subtrees.
    Node* FindNode(Symbol name);
    // The same order kept to the node and the nodes below it: never a later
    // sibling of the start or its subtree (a bone search from an agent's
    // node must not reach an agent attached beside it).
    Node* FindInSubtree(Symbol name);
    bool ContainsNode(const Node* target) const;

    // ---- Transforms ----
    const Transform& GetLocalTransform() const { return mLocal; }
    void SetLocalTransform(const Transform& local);
    void SetLocalPosition(const Vector3& position);
    void SetLocalRotation(const Quaternion& rotation);
    // Taken into the parent's frame, then stored as the local value.
    void SetWorldTransform(const Transform& world);
    void SetWorldPosition(const Vector3& position);
    void SetWorldRotation(const Quaternion& rotation);
    // Turns local +Z toward a world point; identity when the point is the
    // node's own position.
    void LookAt(const Vector3& point);

    bool IsGlobalValid() const { return (mFlags & kGlobalValid) != 0; }
    // Clears the valid bit here and below, telling the listeners of every
    // node that was valid.
    void InvalidateGlobalTransform();
    // Recomputes from the parent (updated first when invalid); sets valid.
    void UpdateGlobalTransform();
    const Transform& GetGlobalTransform() {
        if (!IsGlobalValid())
            UpdateGlobalTransform();
        return mGlobal;
    }

    void ModifyRefCount(int32_t delta);
    int32_t GetRefCount() const { return mRefCount; }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    friend struct MetaClassBuilder<Node>;

    static constexpr uint32_t kGlobalValid = 1;

    // True when node is this node or one of its ancestors.
    bool IsSelfOrAncestorOf(const Node* node) const;
    void LinkFirstUnder(Node* parent);
    void Unlink();
    void NotifyListeners();
    const Transform& ParentGlobal() const;

    Symbol mName;
    uint32_t mFlags = 0;
    Transform mLocal;
    Transform mGlobal;
    int32_t mRefCount = 0;
    Agent* mpAgent = nullptr;
    Node* mpParent = nullptr;
    Node* mpFirstChild = nullptr;
    Node* mpPrevSibling = nullptr;
    Node* mpNextSibling = nullptr;
    NodeListener* mpFirstListener = nullptr;
};

ENGINE_CLASS_TYPE_NAME(Node);

// Members mName, mFlags, mLocalXform and mGlobalXform. A node is made only by
// its owner or by Create, never through its description: the object
// operations do nothing (New yields null).
template <>
struct MetaClassBuilder<Node> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};

inline void PtrModifyRefCount(Node* node, int32_t delta) {
    node->ModifyRefCount(delta);
}

// True when a lies nearer to the reference than b, between the translations
// of their global transforms: the order that sorts cameras and lights by
// their distance from a viewer.
// Inline: sorts call it once per comparison.
inline bool NodeDistanceLess(Node& reference, Node& a, Node& b) {
    const Vector3& from = reference.GetGlobalTransform().mTrans;
    return (a.GetGlobalTransform().mTrans - from).LengthSquared() < (b.GetGlobalTransform().mTrans - from).LengthSquared();
}

// Node::Attach and Node::Detach on a node that may be null.
bool AttachNode(Node* child, Node* parent, bool bKeepWorld);
void DetachNode(Node* node, bool bKeepWorld);
