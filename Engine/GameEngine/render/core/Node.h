#pragma once

// The scene graph: nodes with a local transform relative to their parent and
// a cached global transform, and the objects other code attaches to a node
// (an agent's modules). Nodes are counted (not atomically) and come from the
// "Node" block pool. Main thread only.

#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class Agent;
class MetaClassDescription;
class Node;

// The objects attached to an owner, each under a name and a type description.
class ObjOwner {
public:
    ObjOwner() = default;
    ObjOwner(const ObjOwner&) = delete;
    ObjOwner& operator=(const ObjOwner&) = delete;
    // Deletes every attached object through its type's delete operation.
    ~ObjOwner();

    // Appends a record; the owner deletes the object when it goes.
    void AddObjData(void* object, Symbol name, MetaClassDescription* type);
    // The first object of that type and name, or null.
    void* GetObjData(Symbol name, MetaClassDescription* type) const;
    template <class T>
    T* GetObjData(Symbol name = Symbol()) const;
    // Unlinks the first matching record and deletes its object.
    bool RemoveObjData(Symbol name, MetaClassDescription* type);
    // Runs a meta operation on every object: 1 when any call answered 1, else 2.
    int32_t ApplyMetaOperation(int32_t operation, void* argument);
    // Deletes every attached object now (as the destructor does).
    void DeleteAllObjData();
    uint32_t GetObjDataCount() const;

private:
    struct Record;
    Record* mpHead = nullptr;
    Record* mpTail = nullptr;
};

class Node : public ObjOwner {
public:
    // From the "Node" pool; count 0 until a Ptr takes it.
    static Node* Create();

    Agent* GetAgent() const { return mpAgent; }
    void SetAgent(Agent* agent) { mpAgent = agent; }
    Symbol GetName() const { return mName; }
    void SetName(Symbol name) { mName = name; }

    Node* GetParent() const { return mpParent; }
    Node* GetFirstChild() const { return mpFirstChild; }
    Node* GetNextSibling() const { return mpNextSibling; }

    const Transform& GetLocalTransform() const { return mLocal; }
    // Stores it; a valid global transform becomes invalid here and below.
    void SetLocalTransform(const Transform& local);
    // Recomputes the global transform from the parent's when invalid.
    void UpdateGlobalTransform();
    const Transform& GetGlobalTransform();
    bool IsGlobalValid() const { return (mFlags & kGlobalValid) != 0; }

    // Depth first: the node, its first child's subtree, then its siblings.
    Node* FindByName(Symbol name);

    void ModifyRefCount(int32_t delta);
    int32_t GetRefCount() const { return mRefCount; }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    friend void AttachNode(Node* child, Node* parent, bool bKeepWorld);
    friend void DetachNode(Node* node, bool bKeepWorld);
    static constexpr uint32_t kGlobalValid = 1;

    Node() = default;
    ~Node();
    void InvalidateGlobal();
    void Unlink();

    Agent* mpAgent = nullptr;
    Symbol mName;
    Node* mpParent = nullptr;
    Node* mpFirstChild = nullptr;
    Node* mpNextSibling = nullptr;
    Transform mLocal;
    Transform mGlobal;
    uint32_t mFlags = 0;
    int32_t mRefCount = 0;
};

inline void PtrModifyRefCount(Node* node, int32_t delta) {
    node->ModifyRefCount(delta);
}

// Attaches a node under a parent (detaching it first); with bKeepWorld its
// world transform stays where it was.
void AttachNode(Node* child, Node* parent, bool bKeepWorld);
void DetachNode(Node* node, bool bKeepWorld);

template <class T>
T* ObjOwner::GetObjData(Symbol name) const {
    return static_cast<T*>(GetObjData(name, GetMetaClassDescription<T>()));
}
