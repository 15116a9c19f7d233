#pragma once

// Native callbacks behind the FunctionBase interface, for callables of one
// parameter and no result:
//   FunctionImpl<void(A)>                a plain function;
//   MethodOptimizedImpl<Class, void(A)>  a member function of the object that
//                                        registered it (the object is the target);
//   MethodComplexImpl<Class, void(A)>    a member function registered on behalf
//                                        of another object, kept as the target.
// CreateMethodCallback picks between the two method forms.
//
// The argument arrives as (pointer to the value, description): a scalar is
// read from the pointer, a reference parameter gets the pointed value itself,
// and a parameter taken by value is copy-constructed from it for the call.
// The method forms, which bind property keys, hand the value over so only
// when its description is the parameter's; a value of any other description
// (a key stored with another type) is converted into a temporary of the
// parameter type by that type's ConvertFrom operation, and the call is
// skipped when that fails: a key's bytes are never read as a type they are
// not. A plain function's caller passes values of the parameter type (lists
// of engine events). A null value (a property key that holds none) calls
// nothing. Further arguments of the longer Call forms are ignored.
//
// Objects live in fixed-size block pools and go back there when deleted.

#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaIntrinsics.h"

#include <cstdint>
#include <type_traits>

class BlockPool;

// The description handed out as a callback's parameter type. A parameter type
// with no description specialises this to answer null.
template <class T>
struct FunctionArgDescription {
    static MetaClassDescription* Get() { return GetMetaClassDescription<T>(); }
};

namespace FunctionDetail {

// The general pool whose blocks hold `size` bytes.
BlockPool* FindPoolForSize(uint32_t size);
// The "FunctionBase" pool when its blocks hold `size` bytes, else the general one.
BlockPool* FindMethodPool(uint32_t size);
void* AllocFrom(BlockPool* pool, uint32_t size, const char* tag);
void FreeTo(BlockPool* pool, void* block);
// Converts `from` (of fromType) into the constructed object `into` (of
// intoType) through intoType's ConvertFrom operation; false when it fails or
// either description is missing.
bool ConvertArgument(void* into, MetaClassDescription* intoType, const void* from, MetaClassDescription* fromType);

// One cached pool per object size, shared by every class of that size.
template <size_t Size>
struct SizedPool {
    static BlockPool* Get() {
        static BlockPool* const pool = FindPoolForSize(uint32_t(Size));
        return pool;
    }
};

template <size_t Size>
struct MethodPool {
    static BlockPool* Get() {
        static BlockPool* const pool = FindMethodPool(uint32_t(Size));
        return pool;
    }
};

template <class Arg>
using Bare = std::remove_cvref_t<Arg>;

template <class Arg>
MetaClassDescription* ArgDescription() {
    return FunctionArgDescription<Bare<Arg>>::Get();
}

// Calls `call` with the value as the parameter type Arg: the pointed value
// itself when its description is Arg's, else a converted temporary; nothing
// when the value is null or cannot be converted.
template <class Arg, class Call>
void WithArgument(void* value, MetaClassDescription* type, Call&& call) {
    if (!value)
        return;
    MetaClassDescription* const expected = ArgDescription<Arg>();
    if (type == expected) {
        call(*static_cast<Bare<Arg>*>(value));
        return;
    }
    if constexpr (std::is_default_constructible_v<Bare<Arg>>) {
        Bare<Arg> converted{};
        if (ConvertArgument(&converted, expected, value, type))
            call(converted);
    }
}

// Pool-backed allocation for a callback class; Pool is SizedPool or MethodPool.
#define ENGINE_FUNCTION_POOL_ALLOCATION(Pool, Tag)                                     \
    static void* operator new(size_t size) noexcept {                                 \
        return FunctionDetail::AllocFrom(Pool::Get(), uint32_t(size), Tag);           \
    }                                                                                  \
    static void operator delete(void* block) { FunctionDetail::FreeTo(Pool::Get(), block); }

} // namespace FunctionDetail

// A callable of one parameter: the longer Call forms pass the first argument on.
class FunctionOfOneArgument : public FunctionBase {
public:
    using FunctionBase::Call;
    void Call(void* value1, MetaClassDescription* type1, void* value2, MetaClassDescription* type2) override;
    void Call(void* value1, MetaClassDescription* type1, void* value2, MetaClassDescription* type2, void* value3,
              MetaClassDescription* type3) override;
    void Call(void* value1, MetaClassDescription* type1, void* value2, MetaClassDescription* type2, void* value3,
              MetaClassDescription* type3, void* value4, MetaClassDescription* type4) override;
};

template <class Sig>
class FunctionImpl;

template <class Arg>
class FunctionImpl<void(Arg)> final : public FunctionOfOneArgument {
public:
    using Function = void (*)(Arg);

    explicit FunctionImpl(Function function) : mFunction(function) {}

    bool Equals(const FunctionBase* other) const override {
        const auto* same = dynamic_cast<const FunctionImpl*>(other);
        return same && same->mFunction == mFunction;
    }
    MetaClassDescription* GetArgType1() const override { return FunctionDetail::ArgDescription<Arg>(); }

    using FunctionOfOneArgument::Call;
    void Call(void* value, MetaClassDescription*) override {
        if (value)
            mFunction(*static_cast<FunctionDetail::Bare<Arg>*>(value));
    }

    Function GetFunction() const { return mFunction; }

    ENGINE_FUNCTION_POOL_ALLOCATION(FunctionDetail::SizedPool<sizeof(FunctionImpl<void(Arg)>)>, "FunctionImpl")

private:
    Function mFunction;
};

// A plain-function callback, or null when the pool has no block.
template <class Arg>
FunctionImpl<void(Arg)>* CreateFunctionCallback(void (*function)(Arg)) {
    return new FunctionImpl<void(Arg)>(function);
}

// Stand-in class for storing any class's member-function pointer: a pointer
// converted to another member-function type and back is unchanged.
struct FunctionMethodHolder;

template <class Sig>
class MethodImplBase;

template <class Arg>
class MethodImplBase<void(Arg)> : public FunctionOfOneArgument {
public:
    using ErasedMethod = void (FunctionMethodHolder::*)(Arg);

    // Same object and same method, whichever of the two forms either is.
    bool Equals(const FunctionBase* other) const override {
        const auto* same = dynamic_cast<const MethodImplBase*>(other);
        return same && same->mpObject == mpObject && same->mMethod == mMethod;
    }
    size_t GetHash() const override { return size_t(reinterpret_cast<uintptr_t>(mpObject)); }
    MetaClassDescription* GetArgType1() const override { return FunctionDetail::ArgDescription<Arg>(); }

    using FunctionOfOneArgument::Call;

    void* GetObject() const { return mpObject; }

protected:
    MethodImplBase(void* object, ErasedMethod method) : mpObject(object), mMethod(method) {}

    template <class Class>
    void Invoke(void* value, MetaClassDescription* type) {
        FunctionDetail::WithArgument<Arg>(value, type, [this](FunctionDetail::Bare<Arg>& argument) {
            const auto method = reinterpret_cast<void (Class::*)(Arg)>(mMethod);
            (static_cast<Class*>(mpObject)->*method)(argument);
        });
    }

private:
    void* mpObject;
    ErasedMethod mMethod;
};

template <class Class, class Sig>
class MethodOptimizedImpl;

template <class Class, class Arg>
class MethodOptimizedImpl<Class, void(Arg)> final : public MethodImplBase<void(Arg)> {
public:
    using Method = void (Class::*)(Arg);

    MethodOptimizedImpl(Class* object, Method method)
        : MethodImplBase<void(Arg)>(object, reinterpret_cast<typename MethodImplBase<void(Arg)>::ErasedMethod>(method)) {}

    void* GetTarget() const override { return this->GetObject(); }

    using MethodImplBase<void(Arg)>::Call;
    void Call(void* value, MetaClassDescription* type) override { this->template Invoke<Class>(value, type); }

    ENGINE_FUNCTION_POOL_ALLOCATION(FunctionDetail::MethodPool<sizeof(MethodOptimizedImpl<Class, void(Arg)>)>,
                                    "MethodOptimizedImpl")
};

template <class Class, class Sig>
class MethodComplexImpl;

template <class Class, class Arg>
class MethodComplexImpl<Class, void(Arg)> final : public MethodImplBase<void(Arg)> {
public:
    using Method = void (Class::*)(Arg);

    MethodComplexImpl(Class* object, Method method, void* target)
        : MethodImplBase<void(Arg)>(object, reinterpret_cast<typename MethodImplBase<void(Arg)>::ErasedMethod>(method)),
          mpTarget(target) {}

    void* GetTarget() const override { return mpTarget; }

    using MethodImplBase<void(Arg)>::Call;
    void Call(void* value, MetaClassDescription* type) override { this->template Invoke<Class>(value, type); }

    ENGINE_FUNCTION_POOL_ALLOCATION(FunctionDetail::SizedPool<sizeof(MethodComplexImpl<Class, void(Arg)>)>,
                                    "MethodComplexImpl")

private:
    void* mpTarget;
};

// A callback of `method` on `object`, registered by `target`: the optimized
// form when the target is the object itself. Null when the pool has no block.
template <class Class, class Arg>
MethodImplBase<void(Arg)>* CreateMethodCallback(void* target, Class* object, void (Class::*method)(Arg)) {
    static_assert(sizeof(MethodOptimizedImpl<Class, void(Arg)>) == kMethodCallbackSize);
    if (target == static_cast<void*>(object))
        return new MethodOptimizedImpl<Class, void(Arg)>(object, method);
    return new MethodComplexImpl<Class, void(Arg)>(object, method, target);
}
