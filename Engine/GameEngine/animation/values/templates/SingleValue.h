#pragma once

// SingleValue<T>: the constant animated value. It holds one T and gives it
// at every time; it has no keys (minimum time 10000, maximum 0), is never
// cloned, computes no derivative, and reaches streams as the value alone
// (no name, no flags) through the Serialize operation of its description.
//
// Made over the value-type catalogue but for its last row. The member
// definitions live in SingleValueImpl.h and are instantiated once per type
// with ENGINE_SINGLE_VALUE_INSTANTIATE; the types of higher folders are
// instantiated by the application.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/animation/values/templates/ValueTypeCatalogueTypes.h"
#include "GameEngine/meta/TypeName.h"

template <class T>
class SingleValue : public AnimationValueInterfaceBase {
public:
    SingleValue() = default;
    SingleValue(Symbol name, const T& value) : AnimationValueInterfaceBase(name), mValue(value) {}
    SingleValue(const SingleValue&) = default;
    SingleValue& operator=(const SingleValue&) = default;
    ~SingleValue() override;

    MetaClassDescription* GetValueType() const override;
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    bool IsConstant() const override { return true; }
    MetaClassDescription* GetMetaClassDescription() const override;

    const T& GetValue() const { return mValue; }
    void SetValue(const T& value) { mValue = value; }

    // Operation 74 of the description: the value alone, through T's own
    // Serialize or the member walk. Answers 1 whatever the value's answer.
    static int32_t SerializeSingleValue(void* object, MetaClassDescription* description,
                                        MetaMemberDescription* member, void* stream);

private:
    T mValue{};
};

template <class T>
struct TypeName<SingleValue<T>> {
    static const char* Get() {
        static const char* const name = ComposeTemplateTypeName<T>("class SingleValue");
        return name;
    }
};

// One member, "Baseclass_AnimationValueInterfaceBase"; operation 74 is the
// value's serializer.
template <class T>
struct MetaClassBuilder<SingleValue<T>> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};

#define ENGINE_SINGLE_VALUE_EXTERN(Type)         \
    extern template class SingleValue<Type>;     \
    extern template struct MetaClassBuilder<SingleValue<Type>>

// A row of ENGINE_VALUE_TYPE_CATALOGUE (ValueTypeCatalogue.h).
#define ENGINE_SINGLE_VALUE_ROW(row, Type) ENGINE_SINGLE_VALUE_INSTANTIATE(Type);

#define ENGINE_SINGLE_VALUE_EXTERN_ROW(row, Type) ENGINE_SINGLE_VALUE_EXTERN(Type);
ENGINE_VALUE_TYPE_CATALOGUE(ENGINE_SINGLE_VALUE_EXTERN_ROW, ENGINE_VALUE_TYPE_SKIP)
#undef ENGINE_SINGLE_VALUE_EXTERN_ROW
