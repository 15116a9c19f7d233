// Member-function bindings of property keys: which form the factory makes,
// what compares equal, and what a call hands the member function when the
// value's description is not the parameter's.

#include "GameEngine/containers/Function.h"

#include "GameEngine/core/CallbackList.h"
#include "GameEngine/meta/MetaMathTypes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace MethodBindingTests {

// The %g format drops trailing zeros, so 2.5f gives "2.5" and 0.0f gives "0"; the expected log
// lines are written in that form.
std::string Text(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(value));
    return text;
}

// What each member function was handed, one line per call.
class Recorder {
public:
    void TakeFloat(float value) { mLog.push_back("float " + Text(value)); }
    void TakeInt(int32_t value) { mLog.push_back("int " + std::to_string(value)); }
    void TakeBool(bool value) { mLog.push_back(value ? "bool true" : "bool false"); }
    void TakeColor(const Color& color) {
        mLog.push_back("color " + Text(color.r) + "," + Text(color.g) + "," + Text(color.b) + "," + Text(color.a));
    }
    // Darkens the colour it is given.
    void DarkenColor(Color& color) {
        // The write goes through the reference, so the caller sees the halved red value; the log
        // line is made after the change.
        color.r *= 0.5f;
        mLog.push_back("darkened " + Text(color.r));
    }
    void TakeVector2(const Vector2& value) { mLog.push_back("vector2 " + Text(value.x) + "," + Text(value.y)); }

    // Lines stay in call order, and an empty log means that no member function was reached.
    std::vector<std::string> mLog;
};

// A base that lies at a non-zero offset inside its derived class.
class Noise {
public:
    virtual ~Noise() = default;
    int32_t mLevel = 0;
};
// Noise is the first base and has data of its own, so the Recorder part starts behind it. A Room
// pointer and a Recorder pointer to one object then hold different addresses.
class Room : public Noise, public Recorder {};

using Binding = std::unique_ptr<FunctionBase>;

TEST(MethodBinding, FormFollowsWhetherTheCallObjectIsTheOwner) {
    Room room;
    Recorder* const recorder = &room;
    // The casts to void* matter: comparing the typed pointers would first convert the Room pointer
    // to its Recorder base and find them equal.
    ASSERT_NE(static_cast<void*>(recorder), static_cast<void*>(&room));
    // The first argument is the owner and the second the object the member function is called on.
    // Equal addresses give the optimized form, different ones the complex form that keeps both.
    const Binding optimized(CreateMethodCallback(recorder, recorder, &Recorder::TakeInt));
    const Binding complex(CreateMethodCallback(&room, recorder, &Recorder::TakeInt));

    const struct {
        const char* name;
        FunctionBase* binding;
        bool bOptimized;
        void* target;
    } cases[] = {
        {"owner is the call object", optimized.get(), true, recorder},
        {"base at an offset", complex.get(), false, &room},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.binding, nullptr);
        using Optimized = MethodOptimizedImpl<Recorder, void(int32_t)>;
        using Complex = MethodComplexImpl<Recorder, void(int32_t)>;
        // The two forms are separate types behind FunctionBase, so exactly one of these casts has
        // to succeed.
        EXPECT_EQ(dynamic_cast<Optimized*>(row.binding) != nullptr, row.bOptimized);
        EXPECT_EQ(dynamic_cast<Complex*>(row.binding) != nullptr, !row.bOptimized);
        // The target is the owner, not the call object: for the complex binding it is the address
        // of the Room, although the call goes to its Recorder part.
        EXPECT_EQ(row.binding->GetTarget(), row.target);
        EXPECT_EQ(row.binding->mpNext, nullptr);
    }

    // Removing the owner's callbacks by target removes the complex one.
    CallbackList list;
    ASSERT_TRUE(list.Add(CreateMethodCallback(&room, recorder, &Recorder::TakeInt)));
    ASSERT_TRUE(list.Add(CreateMethodCallback(&room, recorder, &Recorder::TakeFloat)));
    // The call object's address matches neither binding, so nothing is removed and both are still
    // there for the next line, which passes the owner's address.
    EXPECT_EQ(list.RemoveAllForTarget(recorder), 0u);
    EXPECT_EQ(list.RemoveAllForTarget(&room), 2u);
}

TEST(MethodBinding, EqualityNeedsTheSameSignatureObjectAndMethod) {
    Room room;
    Recorder* const recorder = &room;
    Recorder other;
    // The very same member function seen with a non-const parameter (never called).
    const auto mutableTake = reinterpret_cast<void (Recorder::*)(Color&)>(&Recorder::TakeColor);
    // Each binding differs from the first in one respect: its form, its parameter type, its object
    // or its method. The third differs in nothing and stands for a second registration.
    const Binding constColor(CreateMethodCallback(recorder, recorder, &Recorder::TakeColor));
    const Binding constColorComplex(CreateMethodCallback(&room, recorder, &Recorder::TakeColor));
    const Binding constColorAgain(CreateMethodCallback(recorder, recorder, &Recorder::TakeColor));
    const Binding nonConstColor(CreateMethodCallback(recorder, recorder, mutableTake));
    const Binding otherObject(CreateMethodCallback(&other, &other, &Recorder::TakeColor));
    const Binding otherMethod(CreateMethodCallback(recorder, recorder, &Recorder::DarkenColor));

    // The last row starts from the non-const binding because DarkenColor also takes a Color&. With
    // equal signatures and objects, only the method can make the two unequal.
    const struct {
        const char* name;
        const FunctionBase* a;
        const FunctionBase* b;
        bool bEqual;
    } cases[] = {
        {"registered twice", constColor.get(), constColorAgain.get(), true},
        {"optimized and complex", constColor.get(), constColorComplex.get(), true},
        {"const and non-const Color", constColor.get(), nonConstColor.get(), false},
        {"another object", constColor.get(), otherObject.get(), false},
        {"another method", nonConstColor.get(), otherMethod.get(), false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Equality is asked from both sides, since an optimized and a complex binding have to
        // recognise each other whichever one is asked.
        EXPECT_EQ(row.a->Equals(row.b), row.bEqual);
        EXPECT_EQ(row.b->Equals(row.a), row.bEqual);
    }

    // Removing by equality removes one of two equal bindings.
    CallbackList list;
    list.Add(CreateMethodCallback(recorder, recorder, &Recorder::TakeColor));
    list.Add(CreateMethodCallback(&room, recorder, &Recorder::TakeColor));
    // The binding passed in was never added to the list; it only serves as a pattern, and one of
    // the two equal entries goes.
    EXPECT_TRUE(list.Remove(constColor.get()));
    EXPECT_EQ(list.Count(), 1u);
    // The entry still in the list takes a const Color&, so the non-const binding does not match
    // it.
    EXPECT_FALSE(list.Remove(nonConstColor.get()));
}

// A key stored with another type reaches the member function converted by
// the parameter type's ConvertFrom, or not at all; never as reinterpreted
// bytes.
TEST(MethodBinding, ValuesOfAnotherTypeAreConvertedOrSkipped) {
    int32_t seven = 7;
    int32_t five = 5;
    float half = 2.5f;
    bool yes = true;
    Vector3 point(0.25f, 0.5f, 0.75f);
    Color teal(0.0f, 0.5f, 0.5f, 1.0f);
    MetaClassDescription* const intType = GetMetaClassDescription<int32_t>();
    MetaClassDescription* const floatType = GetMetaClassDescription<float>();

    // An empty log means that the call was dropped. Where a conversion exists, the log shows its
    // result: true arrives as 1, 5 as true, and 2.5 fills both components of a Vector2.
    const struct {
        const char* name;
        // The signatures differ from row to row, so each row carries a function that makes its
        // binding for whichever recorder it is given.
        std::function<FunctionBase*(Recorder&)> make;
        void* value;
        MetaClassDescription* type;
        std::vector<std::string> log;
    } cases[] = {
        {"float as float", [](Recorder& r) { return CreateMethodCallback(&r, &r, &Recorder::TakeFloat); }, &half,
         floatType, {"float 2.5"}},
        {"int32 into float: no conversion",
         [](Recorder& r) { return CreateMethodCallback(&r, &r, &Recorder::TakeFloat); }, &seven, intType, {}},
        {"float into int32: no conversion",
         [](Recorder& r) { return CreateMethodCallback(&r, &r, &Recorder::TakeInt); }, &half, floatType, {}},
        {"bool into int32", [](Recorder& r) { return CreateMethodCallback(&r, &r, &Recorder::TakeInt); }, &yes,
         GetMetaClassDescription<bool>(), {"int 1"}},
        {"int32 into bool", [](Recorder& r) { return CreateMethodCallback(&r, &r, &Recorder::TakeBool); }, &five,
         intType, {"bool true"}},
        {"float into Vector2", [](Recorder& r) { return CreateMethodCallback(&r, &r, &Recorder::TakeVector2); },
         &half, floatType, {"vector2 2.5,2.5"}},
        {"Color as Color", [](Recorder& r) { return CreateMethodCallback(&r, &r, &Recorder::TakeColor); }, &teal,
         GetMetaClassDescription<Color>(), {"color 0,0.5,0.5,1"}},
        {"Vector3 into Color: no conversion",
         [](Recorder& r) { return CreateMethodCallback(&r, &r, &Recorder::TakeColor); }, &point,
         GetMetaClassDescription<Vector3>(), {}},
        {"no description", [](Recorder& r) { return CreateMethodCallback(&r, &r, &Recorder::TakeInt); }, &seven,
         nullptr, {}},
        {"no value", [](Recorder& r) { return CreateMethodCallback(&r, &r, &Recorder::TakeInt); }, nullptr, intType,
         {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A new Room for each row starts with an empty log, so lines from an earlier row cannot
        // count.
        Room room;
        Recorder& recorder = room;
        const Binding optimized(row.make(recorder));
        ASSERT_NE(optimized, nullptr);
        optimized->Call(row.value, row.type);
        // The longer call forms pass their first value on the same way.
        optimized->Call(row.value, row.type, &seven, intType);
        // The binding was called twice, so each expected line appears twice and an empty log stays
        // empty. The second value, 7, must not show up from the longer call.
        std::vector<std::string> twice = row.log;
        twice.insert(twice.end(), row.log.begin(), row.log.end());
        EXPECT_EQ(recorder.mLog, twice);
    }
    // Conversion works on a copy: the sources shared by several rows keep their values.
    EXPECT_EQ(seven, 7);
    EXPECT_EQ(half, 2.5f);
}

// A non-const reference parameter changes the key's value itself when the
// types match, and only a converted copy otherwise.
TEST(MethodBinding, ReferenceParametersSeeTheStoredValueOnlyWhenTypesMatch) {
    Recorder recorder;
    const Binding darken(CreateMethodCallback(&recorder, &recorder, &Recorder::DarkenColor));
    Color stored(0.8f, 0.4f, 0.2f, 1.0f);
    darken->Call(&stored, GetMetaClassDescription<Color>());
    // Halving a float is exact here, so 0.8f becomes precisely 0.4f and can be compared without a
    // tolerance.
    EXPECT_EQ(stored.r, 0.4f);
    Vector3 point(0.8f, 0.4f, 0.2f);
    // A Vector3 has no conversion to Color, so DarkenColor is not entered: x stays 0.8f, and the
    // log keeps the single line from the first call.
    darken->Call(&point, GetMetaClassDescription<Vector3>());
    EXPECT_EQ(point.x, 0.8f);
    EXPECT_EQ(recorder.mLog, (std::vector<std::string>{"darkened 0.4"}));
}

} // namespace MethodBindingTests
