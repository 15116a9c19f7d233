/*
 * Derives the type of a resource from the extension of its name and words the message for a clash
 * with the type a caller wants. TypeForName cuts an address text down to its resource name, looks
 * the extension up and weighs the result against the wanted type. Its NamedType is what
 * DescribeRefusedName and ReportRefusedName take to explain a refusal.
 */
#include "GameEngine/handles/ResourceNameType.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/resources/ResourceAddress.h"

MetaClassDescription* FindDescriptionForName(const String& name) {
    // The last dot decides, so "a.b.c" looks up "c"; a name with no dot, or ending in one, gives
    // null.
    const size_t dot = name.rfind('.');
    if (dot == String::npos || dot + 1 >= name.size())
        return nullptr;
    return FindMetaClassDescriptionByExtension(name.c_str() + dot + 1);
}

bool TypeStartsAs(const MetaClassDescription* held, const MetaClassDescription* type) {
    if (held == type)
        return true;
    for (const MetaMemberDescription* member = held ? held->mpFirstMember : nullptr; member;
         member = member->mpNextMember) {
        // A base at another offset is skipped, because a pointer to the object would not point at
        // that base.
        if ((member->mFlags & MemberFlag_BaseClass) && member->mOffset == 0 &&
            TypeStartsAs(member->mpMemberDesc, type))
            return true;
    }
    return false;
}

NamedType TypeForName(const String& addressText, MetaClassDescription* wanted) {
    NamedType result;
    result.mpNamed = FindDescriptionForName(ResourceAddressString::ConstructFromText(addressText).GetResourceName());
    // With no wanted type an unknown extension leaves mpType null without a refusal, so test
    // mbRefused to tell the two apart.
    if (!wanted || (result.mpNamed && TypeStartsAs(result.mpNamed, wanted)))
        result.mpType = result.mpNamed;
    else if (!result.mpNamed)
        result.mpType = wanted;
    else
        result.mbRefused = true;
    return result;
}

String DescribeRefusedName(const String& addressText, const NamedType& named, const MetaClassDescription* wanted) {
    String namedName;
    String wantedName;
    if (named.mpNamed)
        named.mpNamed->GetTypeName(namedName);
    if (wanted)
        wanted->GetTypeName(wantedName);
    return String("\"") + addressText + "\" is a file of type " + namedName + ", not of type " + wantedName;
}

void ReportRefusedName(const String& addressText, const NamedType& named, const MetaClassDescription* wanted) {
    ConsoleSetStatus(1, "Cache");
    ConsolePrintf("%s\n", DescribeRefusedName(addressText, named, wanted).c_str());
}
