/*
 * Describes a handful of small value types to the meta system. Each Build function sets class
 * flags, fills member records and installs operation records, all held in static storage because
 * the description is given their addresses. The enumeration wrappers share BuildEnumWrapper and
 * four operations, which find the value through the description's first member, so member order
 * matters. DebugString and ToolProps replace serialisation, so that what they hold at run time is
 * not what reaches the stream. Name tables are constant, and LinkNamedValues turns them into the
 * linked lists that the text conversions walk.
 */
#include "GameEngine/meta/MetaValueTypes.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/ValueType.h"

#include <cstddef>
#include <cstring>
#include <iterator>

namespace {

constexpr MetaOperationDescription ValueOp(int32_t id, MetaOperation fn) { return {id, fn, nullptr}; }

// The description receives the address of each record, so the array has to live as long as the
// description does.
void InstallAll(MetaClassDescription& description, MetaOperationDescription* records, size_t count) {
    for (size_t i = 0; i < count; ++i)
        description.InstallOperation(&records[i]);
}

// Takes the count from the array type, so adding an operation to a table needs no second edit.
template <size_t N>
void InstallAll(MetaClassDescription& description, MetaOperationDescription (&records)[N]) {
    InstallAll(description, records, N);
}

// Clears the whole record before filling it, so fields not passed here start at their defaults.
// Fill a member this way before giving it to AddMember, never after.
void SetMember(MetaMemberDescription& member, const char* name, uint32_t offset, uint32_t flags,
               MetaClassDescription* type, void* namedValues = nullptr) {
    member = {};
    member.mpName = name;
    member.mOffset = offset;
    member.mFlags = flags;
    member.mpMemberDesc = type;
    member.mpNamedValues = namedValues;
}

// Answers an operation with success and leaves the object untouched.
int32_t ReturnSuccess(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

// ---- Flags ---------------------------------------------------------------------

int32_t FlagsConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription*, void* userData) {
    const auto* record = static_cast<const MetaConvertFromRecord*>(userData);
    if (!record || !record->mpFromObject || !record->mpFromObjDescription)
        return eMetaOp_Fail;
    // Types are compared by the address of their description, and int32_t is the one source
    // accepted here.
    if (record->mpFromObjDescription == GetMetaClassDescription<int32_t>()) {
        // Copies the 32 bits unchanged, with no range check: an int32_t of -1 becomes 0xFFFFFFFF,
        // every flag set.
        std::memcpy(&static_cast<Flags*>(object)->mFlags, record->mpFromObject, sizeof(uint32_t));
        return eMetaOp_Succeed;
    }
    // Any other source type leaves the flags as they were; both type names go to the console
    // before the failure is returned.
    String from;
    String to;
    record->mpFromObjDescription->GetTypeName(from);
    description->GetTypeName(to);
    ConsolePrintf("Don't know how to convert from \"%s\" to \"%s\".\n", from.c_str(), to.c_str());
    return eMetaOp_Fail;
}

MetaMemberDescription gFlagsWord = {};
MetaOperationDescription gFlagsOps[] = {
    ValueOp(eMetaOpConvertFrom, &FlagsConvertFrom),
    ValueOp(eMetaOpFour, &ReturnSuccess),
};

// ---- DebugString ------------------------------------------------------------------

// The text is never stored: an empty String goes through the stream instead.
int32_t DebugStringSerialize(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (!stream)
        return eMetaOp_Fail;
    // When reading, the stored text lands in the temporary and is lost with it. The stream still
    // moves past that text, and the object keeps the text it had.
    if (stream->IsReading() || stream->IsWriting()) {
        String empty;
        stream->serialize_String(&empty);
    }
    return eMetaOp_Succeed;
}

// Reads the object directly as a String, which relies on the String base sitting at the start of
// DebugString.
int32_t DebugStringToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    if (!out)
        return eMetaOp_Fail;
    *static_cast<String*>(out) = *static_cast<const String*>(object);
    return eMetaOp_Succeed;
}

int32_t DebugStringFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* source) {
    if (!source)
        return eMetaOp_Fail;
    static_cast<String&>(*static_cast<DebugString*>(object)) = *static_cast<const String*>(source);
    return eMetaOp_Succeed;
}

int32_t DebugStringChecksum(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* record = static_cast<MetaComputeChecksumRecord*>(userData);
    if (!record)
        return eMetaOp_Fail;
    const String& text = *static_cast<const String*>(object);
    // The record's CRC is both seed and result, so the text is folded into whatever was summed
    // before. The text counts here although serialising leaves it out.
    record->mCrc = Crc32(record->mCrc, text.data(), text.size());
    return eMetaOp_Succeed;
}

int32_t DebugStringConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData) {
    const auto* record = static_cast<const MetaConvertFromRecord*>(userData);
    // A String source is copied here because the text is all a DebugString holds. Everything else,
    // a null record included, is left to the general conversion.
    if (record && record->mpFromObject && record->mpFromObjDescription == GetMetaClassDescription<String>()) {
        static_cast<String&>(*static_cast<DebugString*>(object)) = *static_cast<const String*>(record->mpFromObject);
        return eMetaOp_Succeed;
    }
    return MetaOperation_ConvertFrom(object, description, member, userData);
}

MetaOperationDescription gDebugStringOps[] = {
    ValueOp(eMetaOpSerialize, &DebugStringSerialize),
    ValueOp(eMetaOpToString, &DebugStringToString),
    ValueOp(eMetaOpFromString, &DebugStringFromString),
    ValueOp(eMetaOpComputeChecksum, &DebugStringChecksum),
    ValueOp(eMetaOpConvertFrom, &DebugStringConvertFrom),
};

// ---- Text alignment ------------------------------------------------------------------

constexpr MetaNamedValue kAlignmentBits[] = {
    {"None", 0}, {"Left Justified", 1}, {"Centered", 2}, {"Right Justified", 4},
    {"Top", 8}, {"Middle", 16}, {"Bottom", 32},
};
// Consecutive numbers, not the bits of kAlignmentBits: "Right Justified" is 3 here but 4 there, so
// a value can't be carried from one type to the other unconverted.
constexpr MetaNamedValue kHorizontalNames[] = {
    {"None", 0}, {"Left Justified", 1}, {"Centered", 2}, {"Right Justified", 3},
};
// Numbered from 1 as well: "Bottom" is 3 here and 32 among the alignment bits.
constexpr MetaNamedValue kVerticalNames[] = {
    {"None", 0}, {"Top", 1}, {"Middle", 2}, {"Bottom", 3},
};

// The count is listed like a platform, so 15 also converts to and from text.
constexpr MetaNamedValue kPlatformNames[] = {
    {"ePlatform_None", 0},    {"ePlatform_All", 1},      {"ePlatform_PC", 2},      {"ePlatform_Wii", 3},
    {"ePlatform_Xbox", 4},    {"ePlatform_PS3", 5},      {"ePlatform_Mac", 6},     {"ePlatform_iPhone", 7},
    {"ePlatform_Android", 8}, {"ePlatform_Vita", 9},     {"ePlatform_Linux", 10},  {"ePlatform_PS4", 11},
    {"ePlatform_XBOne", 12},  {"ePlatform_WiiU", 13},    {"ePlatform_Win10", 14},  {"ePlatform_Count", 15},
};

// Writable list records, one for each table entry. LinkNamedValues takes both arrays with the same
// N, so a size that differs from its table's does not compile.
MetaEnumDescription gAlignmentBits[std::size(kAlignmentBits)];
MetaEnumDescription gPlatformNames[std::size(kPlatformNames)];
MetaEnumDescription gHorizontalNames[std::size(kHorizontalNames)];
MetaEnumDescription gVerticalNames[std::size(kVerticalNames)];

// Reports success in every case. A null source or an unknown name leaves the alignment as it was,
// unlike MetaOperation_EnumFromString, which returns failure for both.
int32_t TextAlignmentFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* source) {
    if (const String* const text = static_cast<const String*>(source))
        static_cast<TextAlignmentType*>(object)->FromString(*text);
    return eMetaOp_Succeed;
}

MetaMemberDescription gAlignmentMember = {};
MetaOperationDescription gAlignmentOps[] = {
    ValueOp(eMetaOpFour, &ReturnSuccess),
    ValueOp(eMetaOpFromString, &TextAlignmentFromString),
};

// Each wrapper class needs a set of its own, since a record holds one class's value offset and
// names.
EnumWrapperRecords gHorizontalRecords = {};
EnumWrapperRecords gVerticalRecords = {};
EnumWrapperRecords gPlatformRecords = {};

} // namespace

void BuildEnumWrapper(MetaClassDescription& description, EnumWrapperRecords& records, uint32_t valueOffset,
                      MetaEnumDescription* names) {
    description.mFlags |= MetaFlag_EnumWrapper | MetaFlag_EnumWrapperClass;
    SetMember(records.value, "mVal", valueOffset, MemberFlag_EnumIntType, GetMetaClassDescription<int32_t>(), names);
    SetMember(records.base, "Baseclass_EnumBase", 0, MemberFlag_BaseClass, GetMetaClassDescription<EnumBase>());
    // The value goes in before the base, because the shared operations take the first member for
    // the value. With the base first they would find a member without names.
    description.AddMember(&records.value);
    description.AddMember(&records.base);
    records.ops[0] = ValueOp(eMetaOpConvertFrom, &MetaOperation_EnumConvertFrom);
    records.ops[1] = ValueOp(eMetaOpFromString, &MetaOperation_EnumFromString);
    records.ops[2] = ValueOp(eMetaOpToString, &MetaOperation_EnumToString);
    records.ops[3] = ValueOp(eMetaOpEquivalence, &MetaOperation_EnumEquivalence);
    InstallAll(description, records.ops);
}

namespace {

// The wrapper's value member: its first member.
const MetaMemberDescription* EnumValueMember(const MetaClassDescription* description) {
    // A null result makes the callers fail or, in the conversion, fall back to the general one.
    return description ? description->mpFirstMember : nullptr;
}

// The offset counts bytes from the start of the object, so the object must be of the class whose
// description supplied the member.
int32_t* EnumValue(void* object, const MetaMemberDescription* member) {
    return reinterpret_cast<int32_t*>(static_cast<uint8_t*>(object) + member->mOffset);
}

// ---- ToolProps ------------------------------------------------------------------------

// Written as "no properties". Stored properties are read into a property
// set of their own, found by its type's name, and dropped: nothing keeps
// them.
int32_t ReadDroppedToolProperties(MetaStream& stream) {
    // Found by name at run time, so this code needs no definition of the property set class.
    MetaClassDescription* const setType = FindMetaClassDescription(Symbol("PropertySet"));
    // Without a way to create the type nothing can take in the stored set. Refusing avoids
    // reporting success with the set's bytes still unread in the stream.
    if (!setType || !setType->mpObjectOperations || !setType->mpObjectOperations->mpNew)
        return stream.RefuseRead("Tool properties", "no property set type can read them");
    void* const set = setType->New();
    if (!set)
        return stream.RefuseRead("Tool properties", "no memory for their property set");
    // The result is held back until the set is deleted, so a failed read frees it too.
    const int32_t result = MetaSerializeFull(&stream, set, setType);
    setType->Delete(set);
    return result;
}

int32_t ToolPropsSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                           void* userData) {
    MetaStream* const stream = static_cast<MetaStream*>(userData);
    if (!stream)
        return eMetaOp_Fail;
    ToolProps& props = *static_cast<ToolProps*>(object);
    // Cleared before the flag is written, so the stream gets false and no property set has to
    // follow. The object itself is changed as well and stays that way.
    if (stream->IsWriting())
        props.mbHasProps = false;
    // Calls the general function directly; performing the serialise operation through the
    // description would lead back here.
    const int32_t result = MetaOperation_Serialize(object, description, member, userData);
    // Only a successful read that brought in a true flag has a property set behind it.
    if (result != eMetaOp_Succeed || !stream->IsReading() || !props.mbHasProps)
        return result;
    // The flag is reset before the set is read, so it ends up false even when that read fails.
    props.mbHasProps = false;
    return ReadDroppedToolProperties(*stream);
}

MetaMemberDescription gToolPropsMember = {};
MetaOperationDescription gToolPropsOps[] = {
    ValueOp(eMetaOpSerialize, &ToolPropsSerialize),
};

} // namespace

// Each record points to the one filled before it. For kHorizontalNames the head is "Right
// Justified" (3), followed by 2, 1 and 0. Every field is overwritten, so linking the same table
// again gives the same list, and a count of 0 gives null.
MetaEnumDescription* LinkNamedValues(MetaEnumDescription* records, const MetaNamedValue* values, size_t count) {
    MetaEnumDescription* head = nullptr;
    for (size_t i = 0; i < count; ++i) {
        records[i] = {values[i].mpName, 0, values[i].mValue, head};
        head = &records[i];
    }
    return head;
}

// ---- Operations of every enumeration wrapper ----------------------------------------------

int32_t MetaOperation_EnumConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                      void* userData) {
    const auto* record = static_cast<const MetaConvertFromRecord*>(userData);
    const MetaMemberDescription* value = EnumValueMember(description);
    // An int32_t is taken as it is, without checking it against the names. A number that has no
    // name is therefore stored, and MetaOperation_EnumToString then fails for it.
    if (record && record->mpFromObject && value && record->mpFromObjDescription == GetMetaClassDescription<int32_t>()) {
        std::memcpy(EnumValue(object, value), record->mpFromObject, sizeof(int32_t));
        return eMetaOp_Succeed;
    }
    return MetaOperation_ConvertFrom(object, description, member, userData);
}

int32_t MetaOperation_EnumFromString(void* object, MetaClassDescription* description, MetaMemberDescription*,
                                     void* source) {
    const String* text = static_cast<const String*>(source);
    const MetaMemberDescription* value = EnumValueMember(description);
    if (!text || !value)
        return eMetaOp_Fail;
    for (const MetaEnumDescription* name = value->GetEnumDescriptions(); name; name = name->mpNext) {
        // Entries without a name are passed over, as there is nothing to compare the text with.
        if (name->mpEnumName && *text == name->mpEnumName) {
            *EnumValue(object, value) = name->mEnumIntValue;
            return eMetaOp_Succeed;
        }
    }
    return eMetaOp_Fail;
}

int32_t MetaOperation_EnumToString(void* object, MetaClassDescription* description, MetaMemberDescription*, void* out) {
    const MetaMemberDescription* value = EnumValueMember(description);
    if (!out || !value)
        return eMetaOp_Fail;
    const int32_t current = *EnumValue(object, value);
    // The list runs from last listed to first, so if two names shared a value, the later one in
    // the table would be returned. For platform value 2 the walk starts at 15 and stops at
    // "ePlatform_PC"; for 20 it runs out and fails.
    for (const MetaEnumDescription* name = value->GetEnumDescriptions(); name; name = name->mpNext) {
        if (name->mEnumIntValue == current && name->mpEnumName) {
            *static_cast<String*>(out) = name->mpEnumName;
            return eMetaOp_Succeed;
        }
    }
    return eMetaOp_Fail;
}

int32_t MetaOperation_EnumEquivalence(void* object, MetaClassDescription* description, MetaMemberDescription*,
                                      void* userData) {
    auto* record = static_cast<MetaEquivalenceRecord*>(userData);
    const MetaMemberDescription* value = EnumValueMember(description);
    if (!record || !record->mpOther || !value)
        return eMetaOp_Fail;
    // The same offset is applied to the other object, which must therefore be of the same wrapper
    // class.
    const void* other = static_cast<const uint8_t*>(record->mpOther) + value->mOffset;
    // The answer is in mbEqual; the return value only says that a comparison took place. Unequal
    // values still return success, and after a failure mbEqual has not been written.
    record->mbEqual = std::memcmp(EnumValue(object, value), other, sizeof(int32_t)) == 0;
    return eMetaOp_Succeed;
}

// ---- Builders ---------------------------------------------------------------------------

void MetaClassBuilder<Flags>::Build(MetaClassDescription& d) {
    MarkValueType(d);
    d.mFlags |= MetaFlag_NoBlock;
    // The unsigned word is described as int32_t, which has the same size, so its 32 bits pass
    // through the integer type's handling.
    SetMember(gFlagsWord, "mFlags", uint32_t(offsetof(Flags, mFlags)), 0, GetMetaClassDescription<int32_t>());
    d.AddMember(&gFlagsWord);
    InstallAll(d, gFlagsOps);
}

// No member is added: the text is reached only through the installed operations.
void MetaClassBuilder<DebugString>::Build(MetaClassDescription& d) {
    MarkValueType(d);
    InstallAll(d, gDebugStringOps);
}

// The base part of an enumeration holds nothing: it is neither stored nor
// named in version records, so an enumeration member is a block holding
// only its value.
void MetaClassBuilder<EnumBase>::Build(MetaClassDescription& d) {
    d.mFlags |= MetaFlag_NotSerialized | MetaFlag_EnumBase;
}

void TextAlignmentType::FromString(const String& text) {
    // The matching value replaces the whole alignment and is not combined with it. "Top" gives 8
    // whatever was set before, so a combination such as Centered with Middle (2 + 16 = 18) can't
    // be made from text.
    for (const MetaNamedValue& name : kAlignmentBits) {
        if (text == name.mpName) {
            mAlignmentType = name.mValue;
            return;
        }
    }
    ConsolePrintf("%s\n", text.c_str());
}

void MetaClassBuilder<TextAlignmentType>::Build(MetaClassDescription& d) {
    MarkValueType(d);
    // The names are attached to the member, but reading text goes through FromString, which
    // searches the constant table and not this list.
    SetMember(gAlignmentMember, "mAlignmentType", uint32_t(offsetof(TextAlignmentType, mAlignmentType)),
              MemberFlag_EnumIntType, GetMetaClassDescription<int32_t>(), LinkNamedValues(gAlignmentBits, kAlignmentBits));
    d.AddMember(&gAlignmentMember);
    InstallAll(d, gAlignmentOps);
}

void MetaClassBuilder<EnumHTextAlignmentType>::Build(MetaClassDescription& d) {
    BuildEnumWrapper(d, gHorizontalRecords, uint32_t(offsetof(EnumHTextAlignmentType, mVal)),
                     LinkNamedValues(gHorizontalNames, kHorizontalNames));
}

void MetaClassBuilder<EnumVTextAlignmentType>::Build(MetaClassDescription& d) {
    BuildEnumWrapper(d, gVerticalRecords, uint32_t(offsetof(EnumVTextAlignmentType, mVal)),
                     LinkNamedValues(gVerticalNames, kVerticalNames));
}

void MetaClassBuilder<EnumPlatformType>::Build(MetaClassDescription& d) {
    BuildEnumWrapper(d, gPlatformRecords, uint32_t(offsetof(EnumPlatformType, mVal)),
                     LinkNamedValues(gPlatformNames, kPlatformNames));
}

void MetaClassBuilder<ToolProps>::Build(MetaClassDescription& d) {
    d.mFlags |= MetaFlag_NoBlock | MetaFlag_SymbolOrToolProps;
    // Only the flag is described as a member. The property set that may follow it in a stream is
    // known to ToolPropsSerialize alone.
    SetMember(gToolPropsMember, "mbHasProps", uint32_t(offsetof(ToolProps, mbHasProps)), 0,
              GetMetaClassDescription<bool>());
    d.AddMember(&gToolPropsMember);
    InstallAll(d, gToolPropsOps);
}
