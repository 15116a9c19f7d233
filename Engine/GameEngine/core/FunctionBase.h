#pragma once

// A callable whose argument types are known only at run time. Callers hand
// over every argument as a pair (pointer to the value, description of the
// value's type) and the callable converts. The values live in the caller's
// storage for the duration of the call.
//
// A callback is linked into at most one CallbackList through mpNext, and the
// list that holds it deletes it. Each concrete class takes its objects from a
// block pool and gives them back there in its operator delete; this base
// class uses the engine heap.

#include <cstddef>

class MetaClassDescription;

class FunctionBase {
public:
    FunctionBase() = default;
    FunctionBase(const FunctionBase&) = delete;
    FunctionBase& operator=(const FunctionBase&) = delete;
    virtual ~FunctionBase();

    // The same callable: same concrete kind and same binding.
    virtual bool Equals(const FunctionBase* other) const = 0;
    // A number equal callables share (Equals implies equal hashes), so that
    // a long list finds a node without asking every other; 0, for every
    // callable of a kind that gives none, by default.
    virtual size_t GetHash() const;
    // The object on whose behalf the callback was registered, so that a list
    // can drop every callback of a dying object; null for none.
    virtual void* GetTarget() const;
    // Description of the n-th parameter; null when there is no such parameter
    // (or when the parameter type has no description).
    virtual MetaClassDescription* GetArgType1() const;
    virtual MetaClassDescription* GetArgType2() const;
    virtual MetaClassDescription* GetArgType3() const;
    virtual MetaClassDescription* GetArgType4() const;

    // The forms with more arguments do nothing here.
    virtual void Call(void* value1, MetaClassDescription* type1, void* value2, MetaClassDescription* type2,
                      void* value3, MetaClassDescription* type3, void* value4, MetaClassDescription* type4);
    virtual void Call(void* value1, MetaClassDescription* type1, void* value2, MetaClassDescription* type2,
                      void* value3, MetaClassDescription* type3);
    virtual void Call(void* value1, MetaClassDescription* type1, void* value2, MetaClassDescription* type2);
    virtual void Call(void* value, MetaClassDescription* type) = 0;

    // Null when the heap is out of memory: the new-expression then yields null.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // Link of the list that holds the callback; null while in no list.
    FunctionBase* mpNext = nullptr;
};

// Room taken by a callback bound to an object and a member function of a
// class with single inheritance: table pointer, list link, object and member
// pointer. The "FunctionBase" pool serves callbacks of this size.
struct FunctionBaseMethodLayout {
    void* table;
    FunctionBase* next;
    void* object;
    void (FunctionBase::*method)();
};
inline constexpr size_t kMethodCallbackSize = sizeof(FunctionBaseMethodLayout);
