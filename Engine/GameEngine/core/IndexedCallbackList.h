#pragma once

// A callback list for listeners that come and go in numbers, as the
// objects that bind one shared property set's keys do. Calls, their order
// and the rules for changes during a call are the list's own; removal by
// value finds its node through an index (the nodes by hash, in list order,
// and each node's predecessor) made once a search walked a long list, so N
// listeners leave in time linear in N whichever order they go in. A
// removal by target drops the index until the next long search. Same
// thread rules as the list.

#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/FunctionBase.h"

#include <cstdint>

class IndexedCallbackList {
public:
    IndexedCallbackList() = default;
    ~IndexedCallbackList();
    IndexedCallbackList(const IndexedCallbackList&) = delete;
    IndexedCallbackList& operator=(const IndexedCallbackList&) = delete;

    // As CallbackList's.
    bool Add(FunctionBase* node);
    bool Remove(const FunctionBase* callback);
    uint32_t RemoveAllForTarget(const void* target);
    bool Contains(const FunctionBase* callback) const;
    bool IsEmpty() const { return mList.IsEmpty(); }
    void Clear();
    uint32_t CallForTargets(CallbackList::TargetFilter isTarget, void* filterContext, CallbackList::ValueSource source,
                            void* sourceContext, bool* skipped) {
        return mList.CallForTargets(isTarget, filterContext, source, sourceContext, skipped);
    }
    uint32_t CallAccepted(CallbackList::CallFilter accept, void* filterContext, CallbackList::ValueSource source,
                          void* sourceContext) {
        return mList.CallAccepted(accept, filterContext, source, sourceContext);
    }
    uint32_t CallGiven(void* value, MetaClassDescription* type, CallbackList::CallFilter acceptLater,
                       void* filterContext) {
        if (HoldsOne())
            return CallOne(value, type);
        return mList.CallGiven(value, type, acceptLater, filterContext);
    }
    // Whether the list holds exactly one node; CallGiven of such a list
    // (its one node is the pass), without the walk.
    bool HoldsOne() const {
        const FunctionBase* const tail = mList.GetTail();
        return tail && tail->mpNext == tail;
    }
    [[gnu::always_inline]] uint32_t CallOne(void* value, MetaClassDescription* type) {
        return mList.CallLone(value, type);
    }

    // The last node, whose link is the first; null when empty.
    FunctionBase* GetTail() const { return mList.GetTail(); }

private:
    struct Index;

    void BuildIndex();
    void DropIndex();

    CallbackList mList;
    Index* mpIndex = nullptr;   // null until a search walks a long list
};
