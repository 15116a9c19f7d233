/*
 * Answers for a dialog line's text, prefix, flags, name and alias, starting from its id alone. The
 * getters all go through FindLanguageRes, which searches the registered databases at each call, so
 * no line pointer is held between calls. The text getters also take the mask of the database that
 * answered and let the line pick its best local for it. The description at the end exposes the id
 * and lets a proxy be checksummed or turned into its text.
 */
#include "GameEngine/language/LanguageResProxy.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/ValueType.h"

#include <cstddef>

// For id 0 outMask is left as the caller made it. Otherwise it is written even when no line is
// found, with a default mask if no database answered.
LanguageRes* LanguageResProxy::FindLanguageRes(bool followAlias, LocalizeInfo* outMask) const {
    if (mLangID == 0)
        return nullptr;
    LanguageDB* database = nullptr;
    LanguageRes* const res = LanguageDB::FindLanguageRes(uint32_t(mLangID), &database, followAlias);
    if (outMask)
        *outMask = database ? database->GetLanguageMask() : LocalizeInfo();
    return res;
}

String LanguageResProxy::GetText(bool followAlias) const {
    LocalizeInfo mask;
    const LanguageRes* const res = FindLanguageRes(followAlias, &mask);
    return res ? res->GetText(mask, false) : String();
}

String LanguageResProxy::GetPrefix(bool followAlias) const {
    LocalizeInfo mask;
    const LanguageRes* const res = FindLanguageRes(followAlias, &mask);
    return res ? res->GetPrefix(mask, false) : String();
}

// One lookup serves both, so prefix and text come from the same line and mask. On false the
// outputs are untouched.
bool LanguageResProxy::GetPrefixAndText(String& outPrefix, String& outText, bool followAlias) const {
    LocalizeInfo mask;
    const LanguageRes* const res = FindLanguageRes(followAlias, &mask);
    if (!res)
        return false;
    outPrefix = res->GetPrefix(mask, false);
    outText = res->GetText(mask, false);
    return true;
}

Flags LanguageResProxy::GetFlags(bool followAlias) const {
    const LanguageRes* const res = FindLanguageRes(followAlias);
    return res ? res->mFlags : Flags();
}

Symbol LanguageResProxy::GetResName(bool followAlias) const {
    const LanguageRes* const res = FindLanguageRes(followAlias);
    return res ? res->mResName : Symbol();
}

bool LanguageResProxy::GetAliasID(uint32_t& outID) const {
    // Following the alias here would read mIDAlias from the alias's target instead of from the
    // entry itself.
    const LanguageRes* const res = FindLanguageRes(false);
    outID = res ? res->mIDAlias : 0;
    return outID != 0;
}

namespace {

// The checksum of a proxy never fails.
int32_t LineProxyChecksum(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                      void* record) {
    MetaOperation_ComputeChecksum(object, description, member, record);
    return eMetaOp_Succeed;
}

int32_t LineProxyToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    if (!object || !out)
        return eMetaOp_Fail;
    *static_cast<String*>(out) = static_cast<const LanguageResProxy*>(object)->GetText(true);
    return eMetaOp_Succeed;
}

} // namespace

void MetaClassBuilder<LanguageResProxy>::Build(MetaClassDescription& description) {
    static MetaMemberDescription id{};
    static MetaOperationDescription operations[2];
    ContainerMeta::Install(description, operations[0], eMetaOpComputeChecksum, &LineProxyChecksum);
    ContainerMeta::Install(description, operations[1], eMetaOpToString, &LineProxyToString);
    // The described name is "mID" while the field is mLangID; the signed field is described as
    // uint32_t, the type the lookup casts it to.
    ContainerMeta::SetMember(id, "mID", uint32_t(offsetof(LanguageResProxy, mLangID)), 0,
                             GetMetaClassDescription<uint32_t>());
    description.AddMember(&id);
    // A property key may hold one (a presented choice's text).
    MarkValueType(description);
}
