/*
 * Finds a callback to remove by value without walking a long ring of nodes. Removal starts as a
 * plain walk; one that looks at more than 16 nodes builds an index of nodes by hash and of each
 * node's predecessor, and later lookups go through that. The ring is the real list and the index a
 * mirror of it, so an edit either updates both or drops the index first.
 */
#include "GameEngine/core/IndexedCallbackList.h"

#include "GameEngine/core/FunctionBase.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

// A search that looks at more nodes than this leaves the list indexed.
constexpr uint32_t kIndexAfter = 16;

} // namespace

struct IndexedCallbackList::Index {
    std::unordered_map<const FunctionBase*, FunctionBase*> mPrevious;
    std::unordered_map<size_t, std::vector<FunctionBase*>> mByHash;

    void Append(FunctionBase* previous, FunctionBase* node) {
        mPrevious[node] = previous;
        mByHash[node->GetHash()].push_back(node);
    }

    // The first node equal to `callback`: equal callables share a hash.
    FunctionBase* FindEqual(const FunctionBase* callback) const {
        const auto bucket = mByHash.find(callback->GetHash());
        if (bucket == mByHash.end())
            return nullptr;
        // A bucket can hold unequal nodes with the same hash, so Equals decides. Buckets fill in
        // list order, so the earliest of several equal nodes is found.
        for (FunctionBase* const node : bucket->second)
            if (node->Equals(callback))
                return node;
        return nullptr;
    }

    // Forgets `node`, which is about to leave the ring after `previous`.
    void Forget(FunctionBase* previous, FunctionBase* node) {
        // Reads node->mpNext, so the node must still be linked. A node that is its own predecessor
        // is alone in the ring and has no neighbour to correct.
        if (previous != node)
            mPrevious[node->mpNext] = previous;
        mPrevious.erase(node);
        const auto bucket = mByHash.find(node->GetHash());
        bucket->second.erase(std::find(bucket->second.begin(), bucket->second.end(), node));
        if (bucket->second.empty())
            mByHash.erase(bucket);
    }
};

IndexedCallbackList::~IndexedCallbackList() { DropIndex(); }

bool IndexedCallbackList::Add(FunctionBase* node) {
    FunctionBase* const tail = mList.GetTail();
    if (!mList.Add(node))
        return false;
    if (mpIndex) {
        mpIndex->Append(tail ? tail : node, node);
        // The new tail links to the first node, whose predecessor was the old tail until now.
        mpIndex->mPrevious[node->mpNext] = node;
    }
    return true;
}

bool IndexedCallbackList::Remove(const FunctionBase* callback) {
    if (!callback)
        return false;
    FunctionBase* previous = nullptr;
    FunctionBase* node = nullptr;
    uint32_t searched = 0;
    if (mpIndex) {
        node = mpIndex->FindEqual(callback);
        if (!node)
            return false;
        previous = mpIndex->mPrevious.at(node);
        mpIndex->Forget(previous, node);
    } else {
        node = mList.FindWithPrevious(callback, &previous, &searched);
    }
    if (node)
        mList.Unlink(previous, node);
    // Building starts from the tail and needs at least one node. It comes after the unlink so that
    // the removed node is not recorded.
    if (!mpIndex && searched > kIndexAfter && !mList.IsEmpty())
        BuildIndex();
    return node != nullptr;
}

uint32_t IndexedCallbackList::RemoveAllForTarget(const void* target) {
    DropIndex();
    return mList.RemoveAllForTarget(target);
}

bool IndexedCallbackList::Contains(const FunctionBase* callback) const {
    if (mpIndex && callback)
        return mpIndex->FindEqual(callback) != nullptr;
    return mList.Contains(callback);
}

void IndexedCallbackList::Clear() {
    DropIndex();
    mList.Clear();
}

void IndexedCallbackList::BuildIndex() {
    mpIndex = new Index();
    FunctionBase* const tail = mList.GetTail();
    FunctionBase* previous = tail;
    FunctionBase* node = tail->mpNext;
    for (;;) {
        mpIndex->Append(previous, node);
        if (node == tail)
            return;
        previous = node;
        node = node->mpNext;
    }
}

void IndexedCallbackList::DropIndex() {
    delete mpIndex;
    mpIndex = nullptr;
}
