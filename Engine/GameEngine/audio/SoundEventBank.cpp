/*
 * Answers load requests for sound banks by finding the location that holds the bank, and describes
 * the bank and file name types to the meta system. The bank type's Build installs the load as an
 * operation, so requests reach it through the type's description. The object it makes carries a
 * name and a location and none of the bank's content. A bank file name is described as a value
 * type over a base that holds the one described member.
 */
#include "GameEngine/audio/SoundEventBank.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/ValueType.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <cstddef>

template class DCArray<FileName<SoundEventBankDummy>>;
template struct DCArrayMeta<FileName<SoundEventBankDummy>>;

int32_t SoundEventBankDummy::Load(void*, MetaClassDescription* description, MetaMemberDescription*,
                                  void* userData) {
    auto* const request = static_cast<ResourceLoadRequest*>(userData);
    if (!request)
        return eMetaOp_Fail;
    bool bFound = false;
    // A location given with the request is checked and not replaced: when it lacks the bank, no
    // other location is searched and a load fails. Without one, the search result is written back
    // into the request, where the mode test at the end reads it.
    if (!request->mpLocation) {
        FindResourceLocation(request->mpLocation, request->mName);
        bFound = request->mpLocation != nullptr;
    } else {
        bFound = request->mpLocation->HasResource(request->mName);
    }
    // Written in every mode and before the object is made, so a load that fails for want of a
    // description still reports the bank as found.
    request->mbFound = bFound;

    if (bFound && request->mMode == ResourceLoadRequest::eMode_Load) {
        auto* const bank = static_cast<SoundEventBankDummy*>(description ? description->New() : nullptr);
        if (!bank)
            return eMetaOp_Fail;
        bank->mpLocation = request->mpLocation;
        bank->mName = request->mName;
        request->mpObject = bank;
        return eMetaOp_Succeed;
    }
    // A load that comes this far found no bank, so it matches neither test and fails.
    const bool bAnswered = request->mMode == ResourceLoadRequest::eMode_Locate ||
                           (request->mMode == ResourceLoadRequest::eMode_FindLocation && request->mpLocation);
    return bAnswered ? eMetaOp_Succeed : eMetaOp_Fail;
}

namespace {

// Banks are never preloaded; the second bit marks the bank type for readers
// outside the type descriptions.
constexpr uint32_t kBankMarkFlag = 0x4000000;
constexpr uint32_t kBankFlags = kMetaFlagNeverPreloaded | kBankMarkFlag;

} // namespace

void MetaClassBuilder<SoundEventBankDummy>::Build(MetaClassDescription& description) {
    static MetaOperationDescription operations[2];
    description.mFlags |= kBankFlags;
    description.mpExt = SoundEventBankDummy::kExtension;
    ContainerMeta::Install(description, operations[0], eMetaOpLoadObject, &SoundEventBankDummy::Load);
    ContainerMeta::Install(description, operations[1], eMetaOpSixtyNine, &MetaOpReturnSuccess);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<FileNameBase>::Build(MetaClassDescription& description) {
    MarkValueType(description);
    static MetaMemberDescription name{};
    ContainerMeta::SetMember(name, "mFileName", uint32_t(offsetof(FileNameBase, mFileName)), 0,
                             GetMetaClassDescription<Symbol>());
    description.AddMember(&name);
}
#pragma GCC diagnostic pop

void MetaClassBuilder<FileName<SoundEventBankDummy>>::Build(MetaClassDescription& description) {
    MarkValueType(description);
    static MetaMemberDescription base{};
    // Offset 0 holds because FileName adds no fields to its single base.
    ContainerMeta::SetMember(base, "Baseclass_FileNameBase", 0, MemberFlag_BaseClass,
                             GetMetaClassDescription<FileNameBase>());
    description.AddMember(&base);
}
