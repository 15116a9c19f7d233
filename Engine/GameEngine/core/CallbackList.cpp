/*
 * Keeps callbacks in a circular, singly linked list and calls them in the order they were added.
 * mpTail points at the last node and its mpNext at the first, so both ends are reached without a
 * second pointer. The list owns its nodes. Callbacks may add, remove or clear while they are being
 * called: each Walk puts a CallGuard on the stack, linked from mpGuard, and the changing methods
 * correct the guards' next pointers. Removed nodes are held back until the calls in progress are
 * over.
 */
#include "GameEngine/core/CallbackList.h"

#include "GameEngine/core/FunctionBase.h"

// Takes a chain ending in null, not a ring. The successor is read before the delete, and the link
// is cut so that the node's destructor sees none.
void CallbackList::DeleteChain(FunctionBase* node) {
    while (node) {
        FunctionBase* const next = node->mpNext;
        node->mpNext = nullptr;
        delete node;
        node = next;
    }
}

namespace {

// Filter for CallForTarget, where the context is itself the wanted target.
bool IsSameTarget(void* context, void* target) {
    return target == context;
}

} // namespace

CallbackList::~CallbackList() {
    Clear();
    // A listener destroyed the list while it was being called: the calls in
    // progress stop touching it and the outermost one deletes what it held.
    for (CallGuard* guard = mpGuard; guard; guard = guard->outer)
        guard->list = nullptr;
}

// Refuses null and nodes with a link: in a ring even a lone node points at itself, so a set mpNext
// means it is in use. A refused node stays with the caller.
bool CallbackList::Add(FunctionBase* node) {
    if (!node || node->mpNext)
        return false;
    if (mpTail) {
        node->mpNext = mpTail->mpNext;
        mpTail->mpNext = node;
    } else {
        node->mpNext = node;
    }
    mpTail = node;
    // A walk that ran past the end of the list picks the new node up.
    for (CallGuard* guard = mpGuard; guard; guard = guard->outer) {
        // A walk's next is null after the tail it was heading for was removed, or after Clear.
        if (!guard->next)
            guard->next = node;
    }
    return true;
}

// Takes ownership in either case: a node that Add refuses is deleted here.
bool CallbackList::AddMade(FunctionBase* node) {
    if (!node)
        return false;
    if (Add(node))
        return true;
    delete node;
    return false;
}

bool CallbackList::AddLuaFunction(const char* globalName) {
    CallbackScriptService* const script = Service<CallbackScriptService>::Get();
    if (!script || !globalName)
        return false;
    return AddMade(script->MakeFromName(globalName));
}

bool CallbackList::AddLuaFunction(lua_State* state, int32_t stackIndex) {
    CallbackScriptService* const script = Service<CallbackScriptService>::Get();
    if (!script || !state)
        return false;
    return AddMade(script->MakeFromState(state, stackIndex));
}

bool CallbackList::AddLuaFunction(int32_t stackIndex) {
    CallbackScriptService* const script = Service<CallbackScriptService>::Get();
    if (!script)
        return false;
    return AddMade(script->MakeFromStackIndex(stackIndex));
}

// Unlinks `node`, whose predecessor in the ring is `previous`, and disposes of it.
void CallbackList::Unlink(FunctionBase* previous, FunctionBase* node) {
    const bool wasTail = node == mpTail;
    FunctionBase* const successor = node->mpNext;
    // A node that is its own predecessor is the only one, so the ring becomes empty.
    if (previous == node) {
        mpTail = nullptr;
    } else {
        previous->mpNext = successor;
        if (wasTail)
            mpTail = previous;
    }
    for (CallGuard* guard = mpGuard; guard; guard = guard->outer) {
        // When the tail goes, its successor is the head; null keeps the walk from starting over.
        if (guard->next == node)
            guard->next = (wasTail || previous == node) ? nullptr : successor;
    }
    node->mpNext = nullptr;
    Dispose(node);
}

// A node may be removed from inside its own call, so it can't be deleted while a walk runs. It
// goes to the outermost guard because an inner walk can finish while an outer one is still inside
// that node; mpNext then serves as the link of the deferred chain.
void CallbackList::Dispose(FunctionBase* node) {
    if (!mpGuard) {
        delete node;
        return;
    }
    CallGuard* outermost = mpGuard;
    while (outermost->outer)
        outermost = outermost->outer;
    node->mpNext = outermost->deferred;
    outermost->deferred = node;
}

// Searches from head to tail and sets previous only on a match. For a lone node previous is the
// node itself, the case Unlink tests for.
FunctionBase* CallbackList::FindWithPrevious(const FunctionBase* callback, FunctionBase** previous,
                                             uint32_t* searched) const {
    *searched = 0;
    if (!mpTail || !callback)
        return nullptr;
    FunctionBase* before = mpTail;
    FunctionBase* node = mpTail->mpNext;
    for (;;) {
        ++*searched;
        if (node->Equals(callback)) {
            *previous = before;
            return node;
        }
        if (node == mpTail)
            return nullptr;
        before = node;
        node = node->mpNext;
    }
}

// Removes only the first match in call order; an equal callback further on stays.
bool CallbackList::Remove(const FunctionBase* callback) {
    FunctionBase* previous = nullptr;
    uint32_t searched = 0;
    FunctionBase* const node = FindWithPrevious(callback, &previous, &searched);
    if (!node)
        return false;
    Unlink(previous, node);
    return true;
}

uint32_t CallbackList::RemoveAllForTarget(const void* target) {
    if (!mpTail || !target)
        return 0;
    // Remembered up front because Unlink moves mpTail. In a ring A, B, C where B and C match, both
    // are unlinked after A, A becomes the tail, and the loop still ends at C.
    FunctionBase* const last = mpTail;
    FunctionBase* previous = mpTail;
    FunctionBase* node = mpTail->mpNext;
    uint32_t removed = 0;
    for (;;) {
        // Read before Unlink, which may delete the node.
        FunctionBase* const next = node->mpNext;
        const bool atLast = node == last;
        if (node->GetTarget() == target) {
            Unlink(previous, node);
            ++removed;
        } else {
            previous = node;
        }
        if (atLast)
            return removed;
        node = next;
    }
}

bool CallbackList::Contains(const FunctionBase* callback) const {
    if (!mpTail || !callback)
        return false;
    if (mpTail->Equals(callback))
        return true;
    for (const FunctionBase* node = mpTail->mpNext; node != mpTail; node = node->mpNext) {
        if (node->Equals(callback))
            return true;
    }
    return false;
}

uint32_t CallbackList::Count() const {
    if (!mpTail)
        return 0;
    uint32_t count = 1;
    for (const FunctionBase* node = mpTail->mpNext; node != mpTail; node = node->mpNext)
        ++count;
    return count;
}

void CallbackList::Clear() {
    if (!mpTail)
        return;
    // Take the ring out first: a destructor may look at the list.
    FunctionBase* node = mpTail->mpNext;
    mpTail->mpNext = nullptr;
    mpTail = nullptr;
    // The walks in progress then end after their current call, unless a node is added before that.
    for (CallGuard* guard = mpGuard; guard; guard = guard->outer)
        guard->next = nullptr;
    while (node) {
        FunctionBase* const next = node->mpNext;
        node->mpNext = nullptr;
        Dispose(node);
        node = next;
    }
}

// Visits the nodes from the head. The pass ends after the node that was the
// tail when its turn came, when the walk runs past the end, or when the
// visitor asks to stop.
template <class Visitor>
uint32_t CallbackList::Walk(const Visitor& visit) {
    if (!mpTail)
        return 0;
    CallGuard guard{this, mpGuard, mpTail->mpNext, nullptr};
    Enter(guard);
    uint32_t called = 0;
    while (guard.next) {
        FunctionBase* const node = guard.next;
        // Fixed before the visit. With A and B in the list, a node added by A's call is still
        // reached in this pass, while one added by B's call is not.
        const bool wasTail = node == mpTail;
        // Advanced before the visit, since the callback may remove its own node; Unlink keeps this
        // pointer valid if the next one goes.
        guard.next = node->mpNext;
        const Visit result = visit(node);
        if (result == Visit::kCalled)
            ++called;
        // The list pointer is null once the list was destroyed during the visit, and its members
        // must not be read after that.
        if (!guard.list || wasTail || result == Visit::kStop)
            break;
    }
    Leave(guard);
    return called;
}

uint32_t CallbackList::Call(void* value, MetaClassDescription* type) {
    return Walk([=](FunctionBase* node) {
        node->Call(value, type);
        return Visit::kCalled;
    });
}

uint32_t CallbackList::Call2(void* value1, MetaClassDescription* type1, void* value2, MetaClassDescription* type2) {
    return Walk([=](FunctionBase* node) {
        node->Call(value1, type1, value2, type2);
        return Visit::kCalled;
    });
}

// A null target selects callbacks whose target is null, unlike RemoveAllForTarget, which then does
// nothing.
uint32_t CallbackList::CallForTarget(const void* target, ValueSource source, void* sourceContext, bool* skipped) {
    return CallForTargets(&IsSameTarget, const_cast<void*>(target), source, sourceContext, skipped);
}

template <class Accept>
uint32_t CallbackList::CallFetched(const Accept& accept, ValueSource source, void* sourceContext) {
    bool fetched = false;
    void* value = nullptr;
    MetaClassDescription* type = nullptr;
    return Walk([&](FunctionBase* node) {
        if (!accept(node))
            return Visit::kSkipped;
        // The source is asked only when the first callback is accepted, and its value is reused
        // for the rest. If it fails, the walk stops with nothing called and returns 0.
        if (!fetched) {
            if (!source(sourceContext, &value, &type))
                return Visit::kStop;
            fetched = true;
        }
        node->Call(value, type);
        return Visit::kCalled;
    });
}

uint32_t CallbackList::CallForTargets(TargetFilter isTarget, void* filterContext, ValueSource source,
                                      void* sourceContext, bool* skipped) {
    if (!isTarget || !source)
        return 0;
    return CallFetched(
        [&](FunctionBase* node) {
            if (isTarget(filterContext, node->GetTarget()))
                return true;
            // Only ever set to true, so the caller must clear it beforehand.
            if (skipped)
                *skipped = true;
            return false;
        },
        source, sourceContext);
}

uint32_t CallbackList::CallAccepted(CallFilter accept, void* filterContext, ValueSource source, void* sourceContext) {
    if (!accept || !source)
        return 0;
    // The filter doesn't see the node and is asked again for each one, so its answer may change
    // during the pass.
    return CallFetched([&](FunctionBase*) { return accept(filterContext); }, source, sourceContext);
}

// The first callback is called without asking; acceptLater decides for each later one and isn't
// checked for null.
uint32_t CallbackList::CallGiven(void* value, MetaClassDescription* type, CallFilter acceptLater, void* filterContext) {
    if (mpTail && mpTail->mpNext == mpTail)
        return CallLone(value, type);
    bool first = true;
    return Walk([&](FunctionBase* node) {
        if (!first && !acceptLater(filterContext))
            return Visit::kSkipped;
        first = false;
        node->Call(value, type);
        return Visit::kCalled;
    });
}
