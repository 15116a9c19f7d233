#include "GameEngine/render/core/Node.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstddef>
#include <iterator>

static_assert(sizeof(Node) <= kNodeBlockSize, "the \"Node\" pool's blocks must hold a node");

namespace {

BlockPool* NodePool() {
    static BlockPool* const pool = BlockPool::FindByName("Node");
    return pool;
}

}  // namespace

// ---- Listeners ----------------------------------------------------------------------------

namespace {

// A listener notification under way: the listener it calls next. A listener
// that writes a transform starts a nested one, so they chain on the stack;
// removing a listener moves every cursor that points at it.
struct NotifyCursor {
    NotifyCursor* mpOuter;
    NodeListener* mpNext;
};

thread_local NotifyCursor* tpNotifyCursors = nullptr;

}  // namespace

void NodeListener::DetachFromNode() {
    if (mpNode)
        mpNode->RemoveListener(this);
}

void Node::AddListener(NodeListener* listener) {
    if (!listener)
        return;
    listener->DetachFromNode();
    listener->mpNode = this;
    listener->mpNext = mpFirstListener;
    mpFirstListener = listener;
}

void Node::RemoveListener(NodeListener* listener) {
    NodeListener** link = &mpFirstListener;
    while (*link && *link != listener)
        link = &(*link)->mpNext;
    if (!*link)
        return;
    for (NotifyCursor* cursor = tpNotifyCursors; cursor; cursor = cursor->mpOuter)
        if (cursor->mpNext == listener)
            cursor->mpNext = listener->mpNext;
    *link = listener->mpNext;
    listener->mpNode = nullptr;
    listener->mpNext = nullptr;
}

void Node::NotifyListeners() {
    NotifyCursor cursor{tpNotifyCursors, mpFirstListener};
    tpNotifyCursors = &cursor;
    while (NodeListener* const listener = cursor.mpNext) {
        cursor.mpNext = listener->mpNext;
        listener->NodeInvalidated();
    }
    tpNotifyCursors = cursor.mpOuter;
}

// ---- Node -------------------------------------------------------------------------------

Node* Node::Create() { return new Node(); }

void* Node::operator new(size_t size) noexcept {
    BlockPool* const pool = NodePool();
    return pool ? pool->Alloc(uint32_t(size), "Node") : nullptr;
}

void Node::operator delete(void* block) noexcept {
    if (block)
        NodePool()->Free(block);
}

Node::~Node() {
    if (mpParent) {
        Unlink();
        InvalidateGlobalTransform();
    }
    // The children stay where their holders keep them, as roots.
    while (Node* const child = mpFirstChild) {
        child->Unlink();
        child->InvalidateGlobalTransform();
    }
    // Unhooked without a call.
    while (mpFirstListener)
        RemoveListener(mpFirstListener);
    mpAgent = nullptr;
    // While the node is still whole: an object's destructor may look at it.
    DeleteAllObjData();
}

void Node::ModifyRefCount(int32_t delta) {
    mRefCount += delta;
    if (mRefCount == 0 && delta < 0)
        delete this;
}

// ---- Transforms ---------------------------------------------------------------------------

void Node::SetLocalTransform(const Transform& local) {
    mLocal = local;
    InvalidateGlobalTransform();
}

void Node::SetLocalPosition(const Vector3& position) {
    mLocal.mTrans = position;
    InvalidateGlobalTransform();
}

void Node::SetLocalRotation(const Quaternion& rotation) {
    mLocal.mRot = rotation;
    InvalidateGlobalTransform();
}

const Transform& Node::ParentGlobal() const { return mpParent->GetGlobalTransform(); }

// The world setters take the value into the parent's frame: the inverse of
// the parent's rotation (its conjugate, rotations being unit) applied to the
// offset from the parent.
void Node::SetWorldTransform(const Transform& world) {
    SetLocalTransform(mpParent ? world.RelativeTo(ParentGlobal()) : world);
}

void Node::SetWorldPosition(const Vector3& position) {
    if (!mpParent) {
        SetLocalPosition(position);
        return;
    }
    const Transform& parent = ParentGlobal();
    SetLocalPosition(parent.mRot.Conjugate().Rotate(position - parent.mTrans));
}

void Node::SetWorldRotation(const Quaternion& rotation) {
    SetLocalRotation(mpParent ? ParentGlobal().mRot.Conjugate() * rotation : rotation);
}

void Node::LookAt(const Vector3& point) {
    Vector3 target = point;
    if (mpParent) {
        const Transform& parent = ParentGlobal();
        target = parent.mRot.Conjugate().Rotate(point - parent.mTrans);
    }
    // A direction that is not unit (the node's own position) leaves identity.
    Quaternion rotation;
    rotation.SetDirection((target - mLocal.mTrans).Normalize());
    SetLocalRotation(rotation);
}

void Node::InvalidateGlobalTransform() {
    // A valid node always has valid ancestors, so below an invalid node
    // nothing is valid either.
    if (!(mFlags & kGlobalValid))
        return;
    mFlags &= ~kGlobalValid;
    if (mpFirstListener)
        NotifyListeners();
    for (Node* child = mpFirstChild; child; child = child->mpNextSibling)
        child->InvalidateGlobalTransform();
}

void Node::UpdateGlobalTransform() {
    if (mpParent)
        mGlobal = mpParent->GetGlobalTransform() * mLocal;
    else
        mGlobal = mLocal;
    mFlags |= kGlobalValid;
}

// ---- Hierarchy ----------------------------------------------------------------------------

bool Node::IsSelfOrAncestorOf(const Node* node) const {
    for (; node; node = node->mpParent)
        if (node == this)
            return true;
    return false;
}

void Node::LinkFirstUnder(Node* parent) {
    mpParent = parent;
    mpPrevSibling = nullptr;
    mpNextSibling = parent->mpFirstChild;
    if (mpNextSibling)
        mpNextSibling->mpPrevSibling = this;
    parent->mpFirstChild = this;
}

void Node::Unlink() {
    if (!mpParent)
        return;
    if (mpPrevSibling)
        mpPrevSibling->mpNextSibling = mpNextSibling;
    else
        mpParent->mpFirstChild = mpNextSibling;
    if (mpNextSibling)
        mpNextSibling->mpPrevSibling = mpPrevSibling;
    mpParent = nullptr;
    mpPrevSibling = nullptr;
    mpNextSibling = nullptr;
}

bool Node::Attach(Node* parent, bool bKeepWorld) {
    if (!parent) {
        Detach(bKeepWorld);
        return true;
    }
    if (parent == mpParent)
        return true;
    Detach(bKeepWorld);
    if (IsSelfOrAncestorOf(parent))
        return false;

    const Transform world = bKeepWorld ? GetGlobalTransform() : Transform();
    LinkFirstUnder(parent);
    InvalidateGlobalTransform();
    if (bKeepWorld) {
        SetWorldPosition(world.mTrans);
        SetWorldRotation(world.mRot);
    }
    return true;
}

void Node::Detach(bool bKeepWorld) {
    if (!mpParent)
        return;
    // Read while the parent still places the node.
    const Transform world = bKeepWorld ? GetGlobalTransform() : Transform();
    Unlink();
    InvalidateGlobalTransform();
    if (bKeepWorld)
        SetLocalTransform(world);
}

void Node::InterposeChild(Node* child) {
    if (!child || child == this)
        return;
    while (Node* const moving = mpFirstChild) {
        moving->Unlink();
        moving->InvalidateGlobalTransform();
        // child itself waits to go under this node; one of its ancestors
        // going under it would make a cycle and stays loose.
        if (moving != child && !moving->IsSelfOrAncestorOf(child->mpParent))
            moving->LinkFirstUnder(child);
    }
    if (child->mpParent) {
        child->Unlink();
        child->InvalidateGlobalTransform();
    }
    if (child->IsSelfOrAncestorOf(mpParent))
        return;
    child->LinkFirstUnder(this);
    child->InvalidateGlobalTransform();
}

Node* Node::FindNode(Symbol name) {
    for (Node* node = this; node; node = node->mpNextSibling) {
        if (node->mName == name)
            return node;
        if (node->mpFirstChild)
            if (Node* const found = node->mpFirstChild->FindNode(name))
                return found;
    }
    return nullptr;
}

Node* Node::FindInSubtree(Symbol name) {
    if (mName == name)
        return this;
    // From the first child the search covers every child and its subtree.
    return mpFirstChild ? mpFirstChild->FindNode(name) : nullptr;
}

bool Node::ContainsNode(const Node* target) const {
    for (const Node* node = this; node; node = node->mpNextSibling) {
        if (node == target)
            return true;
        if (node->mpFirstChild && node->mpFirstChild->ContainsNode(target))
            return true;
    }
    return false;
}

bool AttachNode(Node* child, Node* parent, bool bKeepWorld) {
    return child && child->Attach(parent, bKeepWorld);
}

void DetachNode(Node* node, bool bKeepWorld) {
    if (node)
        node->Detach(bKeepWorld);
}

// ---- Type description ---------------------------------------------------------------------

void MetaClassBuilder<Node>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[4];
    MetaClassDescription* const transform = GetMetaClassDescription<Transform>();
    // Not standard layout; the members sit at fixed offsets all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", META_MEMBER_OFFSET(Node, mName), 0, GetMetaClassDescription<Symbol>()},
        {"mFlags", META_MEMBER_OFFSET(Node, mFlags), 0, GetMetaClassDescription<uint32_t>()},
        {"mLocalXform", META_MEMBER_OFFSET(Node, mLocal), 0, transform},
        {"mGlobalXform", META_MEMBER_OFFSET(Node, mGlobal), 0, transform},
    };
#pragma GCC diagnostic pop
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

const MetaObjectOperations* MetaClassBuilder<Node>::GetObjectOperations() {
    static constexpr MetaObjectOperations kNone = {};
    return &kNone;
}
