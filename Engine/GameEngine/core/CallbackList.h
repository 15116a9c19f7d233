#pragma once

// A multicast callback: a ring of FunctionBase nodes, called in the order
// they were added. The list owns its nodes and deletes each one when it is
// removed, dropped with its target or cleared.
//
// Listeners may change the list while it is being called: a node removed
// during a call (itself or any other) is unlinked at once, never called
// again and deleted when the outermost call returns; a node added during a
// call is called in the same pass unless the node that added it was the last
// one of the pass. Calls may nest. The list has no lock: it belongs to one
// thread.

#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/Service.h"

#include <cstdint>

class MetaClassDescription;
struct lua_State;

// Makers of script-function callbacks, installed by the script layer. Each
// answers a node that is in no list, or null.
class CallbackScriptService {
public:
    static constexpr const char* kServiceName = "CallbackScriptService";

    virtual FunctionBase* MakeFromName(const char* globalName) = 0;
    virtual FunctionBase* MakeFromState(lua_State* state, int32_t stackIndex) = 0;
    virtual FunctionBase* MakeFromStackIndex(int32_t stackIndex) = 0;

protected:
    ~CallbackScriptService() = default;
};

class CallbackList {
public:

    // Hands the value to call a node with; false when there is none.
    using ValueSource = bool (*)(void* context, void** value, MetaClassDescription** type);
    // Whether a node's target is one of the objects asked for.
    using TargetFilter = bool (*)(void* context, void* target);
    // Whether the next node is to be called, whatever its target.
    using CallFilter = bool (*)(void* context);

    CallbackList() = default;
    ~CallbackList();
    CallbackList(const CallbackList&) = delete;
    CallbackList& operator=(const CallbackList&) = delete;

    // Appends at the end and takes ownership. False, taking nothing, for null
    // and for a node that is already linked into a list.
    bool Add(FunctionBase* node);

    // Appends a callback of a global script function, of the function at a
    // stack index of a script state, or at a stack index of the engine's own
    // state. False when the script layer made no node.
    bool AddLuaFunction(const char* globalName);
    bool AddLuaFunction(lua_State* state, int32_t stackIndex);
    bool AddLuaFunction(int32_t stackIndex);

    // Removes and deletes the first node equal to `callback` (which the list
    // does not take); false when there is none.
    bool Remove(const FunctionBase* callback);
    // Removes and deletes every node registered for `target`; answers how
    // many. A null target removes nothing.
    uint32_t RemoveAllForTarget(const void* target);
    bool Contains(const FunctionBase* callback) const;
    uint32_t Count() const;
    bool IsEmpty() const { return mpTail == nullptr; }
    void Clear();

    // Calls every node with one or two (value, type) pairs; answers the
    // number of nodes called.
    uint32_t Call(void* value, MetaClassDescription* type);
    uint32_t Call2(void* value1, MetaClassDescription* type1, void* value2, MetaClassDescription* type2);

    // Calls the nodes whose target is `target` with the value the source
    // gives, asked once, at the first such node; stops when the source has
    // none. Sets *skipped (when not null) to true when some node has another
    // target, and leaves it alone otherwise. Answers the number called.
    uint32_t CallForTarget(const void* target, ValueSource source, void* sourceContext, bool* skipped);
    // The same for the nodes whose target passes the filter.
    uint32_t CallForTargets(TargetFilter isTarget, void* filterContext, ValueSource source, void* sourceContext,
                            bool* skipped);
    // The same for the nodes the filter lets through, asked before each
    // node without its target.
    uint32_t CallAccepted(CallFilter accept, void* filterContext, ValueSource source, void* sourceContext);
    // Calls the first node with the value, and each later node the filter
    // lets through with it too; as CallAccepted with a source that always
    // has this value and a filter that takes the first node.
    uint32_t CallGiven(void* value, MetaClassDescription* type, CallFilter acceptLater, void* filterContext);

    // The last node, whose link is the first; null when empty.
    FunctionBase* GetTail() const { return mpTail; }

private:
    friend class IndexedCallbackList;
    // One call in progress. `next` is the node the walk visits next, kept
    // valid by every removal; null once the walk has run past the end. Nodes
    // removed while any call is in progress wait in the outermost call's
    // `deferred` chain (linked through their own mpNext) and are deleted when
    // it returns.
    struct CallGuard {
        CallbackList* list;     // null once the list has been destroyed
        CallGuard* outer;
        FunctionBase* next;
        FunctionBase* deferred;
    };
    enum class Visit { kSkipped, kCalled, kStop };

    // Defined and used in CallbackList.cpp only.
    template <class Visitor>
    uint32_t Walk(const Visitor& visit);
    // Calls the nodes `accept` takes with the value the source gives, asked
    // once, at the first such node.
    // Links a call's guard as the innermost; Leave unlinks it and, after
    // the outermost call, deletes the nodes removed meanwhile.
    [[gnu::always_inline]] void Enter(CallGuard& guard) {
        // Leave unlinks the guard unless the list was destroyed during the
        // call (guard.list cleared by the destructor), which GCC cannot see.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
        mpGuard = &guard;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    }
    [[gnu::always_inline]] static void Leave(CallGuard& guard) {
        if (guard.list)
            guard.list->mpGuard = guard.outer;
        if (!guard.outer && guard.deferred)
            DeleteChain(guard.deferred);
    }
    static void DeleteChain(FunctionBase* node);
    // CallGiven of a list that holds one node: that node is the pass's tail,
    // so the pass ends after it whatever the call adds or removes.
    [[gnu::always_inline]] uint32_t CallLone(void* value, MetaClassDescription* type) {
        FunctionBase* const node = mpTail;
        CallGuard guard{this, mpGuard, node, nullptr};
        Enter(guard);
        node->Call(value, type);
        Leave(guard);
        return 1;
    }
    template <class Accept>
    uint32_t CallFetched(const Accept& accept, ValueSource source, void* sourceContext);
    // The first node equal to `callback`, with its predecessor and the
    // number of nodes looked at; null when there is none.
    FunctionBase* FindWithPrevious(const FunctionBase* callback, FunctionBase** previous, uint32_t* searched) const;
    void Unlink(FunctionBase* previous, FunctionBase* node);
    void Dispose(FunctionBase* node);
    bool AddMade(FunctionBase* node);

    FunctionBase* mpTail = nullptr;
    // Innermost call in progress; null when the list is not being called.
    CallGuard* mpGuard = nullptr;
};
