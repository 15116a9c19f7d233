#include "GameEngine/animation/values/Animation.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SymbolTexts.h"

#include <cstddef>
#include <iterator>
#include <utility>

Animation::Animation(const Animation& other)
    : mVersion(other.mVersion), mFlags(other.mFlags), mName(other.mName), mLength(other.mLength),
      mAdditiveMask(other.mAdditiveMask) {
    for (const auto& value : other.mValues)
        mValues.push_back(value->Clone());
}

Animation& Animation::operator=(const Animation& other) {
    if (this == &other)
        return *this;
    Animation copy(other);
    mVersion = copy.mVersion;
    mFlags = copy.mFlags;
    mName = copy.mName;
    mLength = copy.mLength;
    mAdditiveMask = copy.mAdditiveMask;
    mValues = std::move(copy.mValues);
    return *this;
}

AnimationValueInterfaceBase* Animation::AddValue(std::unique_ptr<AnimationValueInterfaceBase> value) {
    if (!value)
        return nullptr;
    mValues.push_back(std::move(value));
    return mValues.back().get();
}

AnimationValueInterfaceBase* Animation::FindAnimatedValue(Symbol name, MetaClassDescription* valueType,
                                                          uint32_t kind, uint32_t flagMask) const {
    for (const auto& value : mValues) {
        if (value->GetName() != name || (valueType && value->GetValueType() != valueType))
            continue;
        if ((kind != 0 && value->GetKind() != kind) || (value->GetFlags() & flagMask) != flagMask)
            continue;
        return value.get();
    }
    return nullptr;
}

int32_t Animation::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData) {
    auto* const animation = static_cast<Animation*>(object);
    auto* const stream = static_cast<MetaStream*>(userData);
    if (stream->IsWriting())
        animation->mVersion = kWrittenVersion;
    const int32_t result = MetaOperation_Serialize(object, description, member, userData);
    if (result != eMetaOp_Succeed)
        return result;

    // Values made in code are not stored: no value type can be read back yet.
    int32_t valueCount = 0;
    stream->BeginBlock();
    stream->serialize_int32(&valueCount);
    stream->EndBlock();
    if (stream->HasError())
        return eMetaOp_Fail;
    if (stream->IsReading() && valueCount != 0) {
        ConsolePrintf("Animation \"%s\": %d animated values cannot be read yet\n",
                      SymbolTexts::Describe(animation->mName).c_str(), valueCount);
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

int32_t Animation::GetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* outLength) {
    *static_cast<float*>(outLength) = static_cast<const Animation*>(object)->mLength;
    return eMetaOp_Succeed;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<Animation>::Build(MetaClassDescription& description) {
    static MetaOperationDescription serialize{}, length{};
    static MetaMemberDescription members[5];
    const ContainerMeta::MemberLayout layout[] = {
        {"mVersion", META_MEMBER_OFFSET(Animation, mVersion), 0, GetMetaClassDescription<int32_t>()},
        {"mFlags", META_MEMBER_OFFSET(Animation, mFlags), 0, GetMetaClassDescription<Flags>()},
        {"mName", META_MEMBER_OFFSET(Animation, mName), 0, GetMetaClassDescription<Symbol>()},
        {"mLength", META_MEMBER_OFFSET(Animation, mLength), 0, GetMetaClassDescription<float>()},
        {"mAdditiveMask", META_MEMBER_OFFSET(Animation, mAdditiveMask), 0, GetMetaClassDescription<float>()},
    };
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = Animation::kExtension;
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &Animation::Serialize);
    ContainerMeta::Install(description, length, eMetaOpChoreFloatQuery, &Animation::GetLength);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
