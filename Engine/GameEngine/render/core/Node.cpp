#include "GameEngine/render/core/Node.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"

static_assert(sizeof(Node) <= kNodeBlockSize, "the \"Node\" pool's blocks must hold a node");

namespace {

BlockPool* NodePool() {
    static BlockPool* const pool = BlockPool::FindByName("Node");
    return pool;
}

// Attached-object records come from the "ObjData" pool when there is one.
BlockPool* ObjDataPool() {
    static BlockPool* const pool = BlockPool::FindByName("ObjData");
    return pool;
}

}  // namespace

// ---- ObjOwner ---------------------------------------------------------------------------

struct ObjOwner::Record {
    Record* mpNext = nullptr;
    Record* mpPrev = nullptr;
    Symbol mName;
    MetaClassDescription* mpType = nullptr;
    void* mpObject = nullptr;

    static void* operator new(size_t size) noexcept {
        if (BlockPool* const pool = ObjDataPool(); pool && size <= uint32_t(pool->GetBlockSize()))
            return pool->Alloc(uint32_t(size), "ObjData");
        return EngineHeap::AllocTagged(eSceneAlloc, uint32_t(size));
    }
    static void operator delete(void* block) noexcept {
        BlockPool* const pool = ObjDataPool();
        if (!block || (pool && pool->Free(block)))
            return;
        EngineHeap::Free(block);
    }
};

namespace {

void DeleteObject(void* object, MetaClassDescription* type) {
    if (object && type)
        type->Delete(object);
}

}  // namespace

ObjOwner::~ObjOwner() { DeleteAllObjData(); }

void ObjOwner::AddObjData(void* object, Symbol name, MetaClassDescription* type) {
    Record* const record = new Record;
    if (!record) {
        DeleteObject(object, type);
        return;
    }
    record->mName = name;
    record->mpType = type;
    record->mpObject = object;
    record->mpPrev = mpTail;
    if (mpTail)
        mpTail->mpNext = record;
    else
        mpHead = record;
    mpTail = record;
}

void* ObjOwner::GetObjData(Symbol name, MetaClassDescription* type) const {
    for (const Record* record = mpHead; record; record = record->mpNext)
        if (record->mpType == type && record->mName == name)
            return record->mpObject;
    return nullptr;
}

bool ObjOwner::RemoveObjData(Symbol name, MetaClassDescription* type) {
    for (Record* record = mpHead; record; record = record->mpNext) {
        if (record->mpType != type || record->mName != name)
            continue;
        (record->mpPrev ? record->mpPrev->mpNext : mpHead) = record->mpNext;
        (record->mpNext ? record->mpNext->mpPrev : mpTail) = record->mpPrev;
        void* const object = record->mpObject;
        delete record;
        DeleteObject(object, type);
        return true;
    }
    return false;
}

int32_t ObjOwner::ApplyMetaOperation(int32_t operation, void* argument) {
    int32_t result = eMetaOp_Invalid;
    for (Record* record = mpHead; record; record = record->mpNext)
        if (PerformMetaOperation(record->mpObject, record->mpType, nullptr, operation, nullptr, argument) ==
            eMetaOp_Succeed)
            result = eMetaOp_Succeed;
    return result;
}

void ObjOwner::DeleteAllObjData() {
    // An object's destructor may attach or remove objects: take one record
    // off the list at a time.
    while (Record* const record = mpHead) {
        mpHead = record->mpNext;
        if (mpHead)
            mpHead->mpPrev = nullptr;
        else
            mpTail = nullptr;
        void* const object = record->mpObject;
        MetaClassDescription* const type = record->mpType;
        delete record;
        DeleteObject(object, type);
    }
}

uint32_t ObjOwner::GetObjDataCount() const {
    uint32_t count = 0;
    for (const Record* record = mpHead; record; record = record->mpNext)
        ++count;
    return count;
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
    DeleteAllObjData();
    // Children outlive their parent where they were in the world.
    while (mpFirstChild)
        DetachNode(mpFirstChild, true);
    Unlink();
}

void Node::ModifyRefCount(int32_t delta) {
    mRefCount += delta;
    if (mRefCount <= 0 && delta < 0)
        delete this;
}

void Node::SetLocalTransform(const Transform& local) {
    mLocal = local;
    InvalidateGlobal();
}

void Node::InvalidateGlobal() {
    // A valid child always has a valid parent, so an invalid node has no
    // valid descendant to reach.
    if (!(mFlags & kGlobalValid))
        return;
    mFlags &= ~kGlobalValid;
    for (Node* child = mpFirstChild; child; child = child->mpNextSibling)
        child->InvalidateGlobal();
}

void Node::UpdateGlobalTransform() {
    if (mFlags & kGlobalValid)
        return;
    if (mpParent) {
        mpParent->UpdateGlobalTransform();
        mGlobal = mpParent->mGlobal * mLocal;
    } else {
        mGlobal = mLocal;
    }
    mFlags |= kGlobalValid;
}

const Transform& Node::GetGlobalTransform() {
    UpdateGlobalTransform();
    return mGlobal;
}

Node* Node::FindByName(Symbol name) {
    for (Node* node = this; node; node = node->mpNextSibling) {
        if (node->mName == name)
            return node;
        if (node->mpFirstChild)
            if (Node* const found = node->mpFirstChild->FindByName(name))
                return found;
    }
    return nullptr;
}

void Node::Unlink() {
    if (!mpParent)
        return;
    Node** link = &mpParent->mpFirstChild;
    while (*link && *link != this)
        link = &(*link)->mpNextSibling;
    if (*link)
        *link = mpNextSibling;
    mpParent = nullptr;
    mpNextSibling = nullptr;
}

void AttachNode(Node* child, Node* parent, bool bKeepWorld) {
    if (!child)
        return;
    if (!parent) {
        DetachNode(child, bKeepWorld);
        return;
    }
    // A node cannot go below itself.
    for (const Node* above = parent; above; above = above->mpParent)
        if (above == child)
            return;

    const Transform world = bKeepWorld ? child->GetGlobalTransform() : Transform();
    child->Unlink();
    child->mpParent = parent;
    Node** link = &parent->mpFirstChild;
    while (*link)
        link = &(*link)->mpNextSibling;
    *link = child;

    child->InvalidateGlobal();
    if (bKeepWorld)
        child->mLocal = parent->GetGlobalTransform().Inverse() * world;
}

void DetachNode(Node* node, bool bKeepWorld) {
    if (!node || !node->mpParent)
        return;
    if (bKeepWorld)
        node->mLocal = node->GetGlobalTransform();
    node->Unlink();
    node->InvalidateGlobal();
}
