/*
 * Checks callbacks that wrap one-parameter functions, from creation and equality through calls to
 * their storage. CreateFunctionCallback and CreateMethodCallback return new FunctionBase objects,
 * and Call hands them the address of a value together with its description. The wrapped functions
 * log what they receive in file-wide vectors or in a Widget, and the tests compare those logs with
 * the values passed in. The fixture clears the vectors and the copy count before each test, so a
 * test that reads them has to derive from it.
 */
#include "GameEngine/containers/Function.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/CallbackList.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// A value type that counts its copies, to see which parameters are copied.
struct CopyCounter {
    // Shared by all instances and raised by the copy constructor alone; assignment does not count.
    // The fixture resets it, so a test sees just its own copies.
    static inline int sCopies = 0;
    int value = 0;

    CopyCounter() = default;
    explicit CopyCounter(int v) : value(v) {}
    CopyCounter(const CopyCounter& other) : value(other.value) { ++sCopies; }
    CopyCounter& operator=(const CopyCounter&) = default;
};
ENGINE_STRUCT_TYPE_NAME(CopyCounter);

// A parameter type that has no description.
struct Undescribed {
    int value;
};
// An explicit specialisation must appear before its first use and in a namespace that encloses the
// template, so it stands outside the unnamed namespace below.
template <>
struct FunctionArgDescription<Undescribed> {
    static MetaClassDescription* Get() { return nullptr; }
};

namespace {

std::vector<int> gInts;
std::vector<float> gFloats;
std::vector<bool> gBools;

void TakeInt(int value) { gInts.push_back(value); }
void TakeOtherInt(int value) { gInts.push_back(-value); }
void TakeFloat(float value) { gFloats.push_back(value); }
void TakeBool(bool value) { gBools.push_back(value); }
void TakeCounterByValue(CopyCounter counter) { gInts.push_back(counter.value); }
void TakeCounterByConstRef(const CopyCounter& counter) { gInts.push_back(counter.value); }
void Increment(CopyCounter& counter) { ++counter.value; }
void TakeUndescribed(const Undescribed& value) { gInts.push_back(value.value); }

class Widget {
public:
    void SetInt(int value) { mInts.push_back(value); }
    void SetOther(int value) { mInts.push_back(-value); }
    void Bump(CopyCounter& counter) { counter.value += 10; }

    std::vector<int> mInts;
};

// Deduces Arg from the function pointer and puts the raw result under unique_ptr, since the caller
// owns a new callback until a list takes it.
template <class Arg>
std::unique_ptr<FunctionBase> Plain(void (*function)(Arg)) {
    return std::unique_ptr<FunctionBase>(CreateFunctionCallback(function));
}

class FunctionTest : public ::testing::Test {
protected:
    void SetUp() override {
        gInts.clear();
        gFloats.clear();
        gBools.clear();
        CopyCounter::sCopies = 0;
    }
};

TEST_F(FunctionTest, PlainFunctionsAreEqualOnlyForTheSameSignatureAndFunction) {
    const auto takeInt = Plain(&TakeInt);
    const auto takeIntAgain = Plain(&TakeInt);
    const auto takeOther = Plain(&TakeOtherInt);
    const auto takeFloat = Plain(&TakeFloat);
    // A float callback holding the very address of the int one (cast through
    // the generic function pointer type, never called).
    const auto sameAddress = Plain(reinterpret_cast<void (*)(float)>(reinterpret_cast<void (*)()>(&TakeInt)));
    Widget widget;
    const std::unique_ptr<FunctionBase> method(CreateMethodCallback(&widget, &widget, &Widget::SetInt));

    EXPECT_TRUE(takeInt->Equals(takeIntAgain.get()));
    EXPECT_TRUE(takeInt->Equals(takeInt.get()));
    EXPECT_FALSE(takeInt->Equals(takeOther.get()));
    EXPECT_FALSE(takeInt->Equals(takeFloat.get()));
    // The stored address matches here, so Equals has to compare the signature as well; it is tried
    // in both directions.
    EXPECT_FALSE(takeInt->Equals(sameAddress.get()));
    EXPECT_FALSE(sameAddress->Equals(takeInt.get()));
    EXPECT_FALSE(takeInt->Equals(nullptr));
    EXPECT_FALSE(takeInt->Equals(method.get()));
    EXPECT_FALSE(method->Equals(takeInt.get()));
}

TEST_F(FunctionTest, MethodFormsAreEqualForTheSameObjectAndMethodWhateverTheTarget) {
    Widget widget, otherWidget;
    // The target need not be the object called, nor even be of its type; here it is an int.
    int owner = 0;
    // Passing the same address as target and object yields the optimized form, which the casts
    // below confirm. A different target yields the complex form, which has to keep both addresses.
    const std::unique_ptr<FunctionBase> optimized(CreateMethodCallback(&widget, &widget, &Widget::SetInt));
    const std::unique_ptr<FunctionBase> complex(CreateMethodCallback(&owner, &widget, &Widget::SetInt));
    const std::unique_ptr<FunctionBase> complexOtherOwner(CreateMethodCallback(&otherWidget, &widget, &Widget::SetInt));
    const std::unique_ptr<FunctionBase> otherMethod(CreateMethodCallback(&widget, &widget, &Widget::SetOther));
    const std::unique_ptr<FunctionBase> otherObject(CreateMethodCallback(&otherWidget, &otherWidget, &Widget::SetInt));

    using Optimized = MethodOptimizedImpl<Widget, void(int)>;
    using Complex = MethodComplexImpl<Widget, void(int)>;
    ASSERT_NE(dynamic_cast<Optimized*>(optimized.get()), nullptr);
    ASSERT_NE(dynamic_cast<Complex*>(complex.get()), nullptr);
    EXPECT_EQ(optimized->GetTarget(), &widget);
    EXPECT_EQ(complex->GetTarget(), &owner);
    EXPECT_EQ(optimized->mpNext, nullptr);

    EXPECT_TRUE(optimized->Equals(complex.get()));
    EXPECT_TRUE(complex->Equals(optimized.get()));
    // These two differ in their target, one an int and one a Widget, and still count as equal.
    // Code that looks up a callback through Equals therefore cannot tell who installed it.
    EXPECT_TRUE(complex->Equals(complexOtherOwner.get()));
    EXPECT_FALSE(optimized->Equals(otherMethod.get()));
    EXPECT_FALSE(optimized->Equals(otherObject.get()));
    EXPECT_FALSE(optimized->Equals(nullptr));
}

TEST_F(FunctionTest, CallsConvertTheFirstArgumentAndIgnoreTheRest) {
    int i = 7, ignored = 99;
    float f = 2.5f;
    bool b = true;
    const auto takeInt = Plain(&TakeInt);
    const auto takeFloat = Plain(&TakeFloat);
    const auto takeBool = Plain(&TakeBool);

    takeInt->Call(&i, GetMetaClassDescription<int>());
    takeInt->Call(&i, GetMetaClassDescription<int>(), &ignored, nullptr);
    takeInt->Call(&i, GetMetaClassDescription<int>(), &ignored, nullptr, &ignored, nullptr);
    // Even with four argument pairs the log gains a single 7. Had a later pair been passed on, 99
    // would show up in gInts.
    takeInt->Call(&i, GetMetaClassDescription<int>(), &ignored, nullptr, &ignored, nullptr, &ignored, nullptr);
    takeFloat->Call(&f, GetMetaClassDescription<float>(), &ignored, nullptr);
    takeBool->Call(&b, GetMetaClassDescription<bool>(), &ignored, nullptr, &ignored, nullptr);
    EXPECT_EQ(gInts, (std::vector<int>{7, 7, 7, 7}));
    EXPECT_EQ(gFloats, (std::vector<float>{2.5f}));
    EXPECT_EQ(gBools, (std::vector<bool>{true}));

    Widget widget;
    int owner = 0;
    const std::unique_ptr<FunctionBase> optimized(CreateMethodCallback(&widget, &widget, &Widget::SetInt));
    // The complex form gets the negating method, so the log {7, -7} shows that both forms ran
    // once, in this order.
    const std::unique_ptr<FunctionBase> complex(CreateMethodCallback(&owner, &widget, &Widget::SetOther));
    optimized->Call(&i, GetMetaClassDescription<int>(), &ignored, nullptr, &ignored, nullptr, &ignored, nullptr);
    complex->Call(&i, GetMetaClassDescription<int>(), &ignored, nullptr);
    EXPECT_EQ(widget.mInts, (std::vector<int>{7, -7}));
}

// A property key that holds no value delivers null: no form calls its
// function with it.
TEST_F(FunctionTest, NullValueCallsNothing) {
    Widget widget;
    int owner = 0;
    const std::unique_ptr<FunctionBase> callbacks[] = {
        Plain(&TakeInt),
        std::unique_ptr<FunctionBase>(CreateMethodCallback(&widget, &widget, &Widget::SetInt)),
        std::unique_ptr<FunctionBase>(CreateMethodCallback(&owner, &widget, &Widget::SetOther)),
    };
    for (const auto& callback : callbacks) {
        callback->Call(nullptr, nullptr);
        callback->Call(nullptr, nullptr, nullptr, nullptr);
    }
    // Two logs are checked because the plain callback would write to gInts and both method
    // callbacks to the widget.
    EXPECT_TRUE(gInts.empty());
    EXPECT_TRUE(widget.mInts.empty());
}

TEST_F(FunctionTest, ValueParametersAreCopiedAndReferencesSeeTheCallersValue) {
    CopyCounter counter(5);
    // The const reference goes first, while the count must still be 0. The temporary callback
    // lives until the end of the full expression, so it outlasts its own call.
    Plain(&TakeCounterByConstRef)->Call(&counter, GetMetaClassDescription<CopyCounter>());
    EXPECT_EQ(CopyCounter::sCopies, 0);
    // One copy is made to fill the by-value parameter; a second one on the way through the
    // callback would raise the count to 2.
    Plain(&TakeCounterByValue)->Call(&counter, GetMetaClassDescription<CopyCounter>());
    EXPECT_EQ(CopyCounter::sCopies, 1);
    EXPECT_EQ(gInts, (std::vector<int>{5, 5}));

    // Non-const references work on counter itself: 5 becomes 6 here, and Bump then makes it 16.
    // The last check shows that neither call added a copy.
    Plain(&Increment)->Call(&counter, GetMetaClassDescription<CopyCounter>());
    EXPECT_EQ(counter.value, 6);
    Widget widget;
    const std::unique_ptr<FunctionBase> bump(CreateMethodCallback(&widget, &widget, &Widget::Bump));
    bump->Call(&counter, GetMetaClassDescription<CopyCounter>());
    EXPECT_EQ(counter.value, 16);
    EXPECT_EQ(CopyCounter::sCopies, 1);
}

TEST_F(FunctionTest, ArgumentTypesDescribeTheOneParameter) {
    Widget widget;
    const std::unique_ptr<FunctionBase> callbacks[] = {
        Plain(&TakeInt),
        std::unique_ptr<FunctionBase>(CreateMethodCallback(&widget, &widget, &Widget::SetInt)),
    };
    for (const auto& callback : callbacks) {
        EXPECT_EQ(callback->GetArgType1(), GetMetaClassDescription<int>());
        EXPECT_EQ(callback->GetArgType2(), nullptr);
        EXPECT_EQ(callback->GetArgType3(), nullptr);
        EXPECT_EQ(callback->GetArgType4(), nullptr);
        // Compares two truth values: the plain callback, at index 0, must have a null target, and
        // the method callback must not.
        EXPECT_EQ(callback->GetTarget() == nullptr, callback.get() == callbacks[0].get());
    }
    EXPECT_EQ(Plain(&TakeBool)->GetArgType1(), GetMetaClassDescription<bool>());
    // Const references, by-value and non-const references describe the bare type.
    MetaClassDescription* const counterDescription = GetMetaClassDescription<CopyCounter>();
    EXPECT_EQ(Plain(&TakeCounterByConstRef)->GetArgType1(), counterDescription);
    EXPECT_EQ(Plain(&TakeCounterByValue)->GetArgType1(), counterDescription);
    EXPECT_EQ(Plain(&Increment)->GetArgType1(), counterDescription);
    EXPECT_STREQ(counterDescription->mpTypeInfoName, "struct CopyCounter");

    const auto undescribed = Plain(&TakeUndescribed);
    EXPECT_EQ(undescribed->GetArgType1(), nullptr);
    Undescribed value{3};
    // A missing description does not stop the call: the value pointer alone is enough to deliver
    // the 3.
    undescribed->Call(&value, nullptr);
    EXPECT_EQ(gInts, (std::vector<int>{3}));
}

TEST_F(FunctionTest, CallbacksComeFromBlockPoolsAndGoBackThere) {
    Widget widget;
    int owner = 0;
    struct Case {
        const char* name;
        std::function<FunctionBase*()> make;
        BlockPool* pool;
    };
    BlockPool* const namedPool = BlockPool::FindByName("FunctionBase");
    ASSERT_NE(namedPool, nullptr);
    // Works out where the optimized form is expected: the pool named FunctionBase when its blocks
    // hold kMethodCallbackSize bytes, else the pool found for that size.
    BlockPool* const optimizedPool = uint32_t(namedPool->GetBlockSize()) >= kMethodCallbackSize
                                         ? namedPool
                                         : BlockPool::FindForSize(kMethodCallbackSize);
    const Case cases[] = {
        {"plain", [] { return CreateFunctionCallback(&TakeInt); },
         BlockPool::FindForSize(sizeof(FunctionImpl<void(int)>))},
        {"optimized", [&] { return CreateMethodCallback(&widget, &widget, &Widget::SetInt); }, optimizedPool},
        {"complex", [&] { return CreateMethodCallback(&owner, &widget, &Widget::SetInt); },
         BlockPool::FindForSize(sizeof(MethodComplexImpl<Widget, void(int)>))},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_NE(test.pool, nullptr);
        // The pool may already hold blocks in use, so the test compares usage before and after
        // instead of expecting 0.
        const uint32_t usedBefore = test.pool->GetUsedBytes();
        FunctionBase* const callback = test.make();
        ASSERT_NE(callback, nullptr);
        // Usage rises by a whole block, however little of it the callback fills, and the delete
        // below must give that block back.
        EXPECT_EQ(test.pool->GetUsedBytes(), usedBefore + uint32_t(test.pool->GetBlockSize()));
        delete callback;
        EXPECT_EQ(test.pool->GetUsedBytes(), usedBefore);
    }
}

TEST_F(FunctionTest, ListDropsAnObjectsMethodCallbacksButKeepsPlainFunctions) {
    Widget widget, helper;
    CallbackList list;
    list.Add(CreateFunctionCallback(&TakeInt));
    list.Add(CreateMethodCallback(&widget, &widget, &Widget::SetInt));
    list.Add(CreateMethodCallback(&widget, &helper, &Widget::SetOther));   // installed by widget
    list.Add(CreateMethodCallback(&helper, &helper, &Widget::SetInt));

    int value = 4;
    // Call returns how many callbacks ran. They run in the order added, so helper logs -4 from the
    // entry that widget installed before its own 4.
    EXPECT_EQ(list.Call(&value, GetMetaClassDescription<int>()), 4u);
    EXPECT_EQ(gInts, (std::vector<int>{4}));
    EXPECT_EQ(widget.mInts, (std::vector<int>{4}));
    EXPECT_EQ(helper.mInts, (std::vector<int>{-4, 4}));

    // Removal goes by target, not by object: the callback that works on helper goes too, because
    // its target is widget. The plain function has no target and stays.
    EXPECT_EQ(list.RemoveAllForTarget(&widget), 2u);
    EXPECT_EQ(list.Count(), 2u);
    // A separate but equal callback finds the stored one, so Contains and Remove do not go by
    // address. The probe was never added to the list, so unique_ptr still owns it.
    const std::unique_ptr<FunctionBase> probe(CreateMethodCallback(&helper, &helper, &Widget::SetInt));
    EXPECT_TRUE(list.Contains(probe.get()));
    EXPECT_TRUE(list.Remove(probe.get()));
    EXPECT_EQ(list.Count(), 1u);
}

} // namespace
