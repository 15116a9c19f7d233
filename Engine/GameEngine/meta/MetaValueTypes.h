#pragma once

// Small value types described next to the intrinsic ones: a flag word, a
// string that is never stored, the base of enumeration wrappers and the text
// alignment types. Include this header wherever GetMetaClassDescription<T>()
// is used with one of them.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaIntrinsics.h"

#include <cstddef>
#include <cstdint>

// A 32-bit flag word.
class Flags {
public:
    uint32_t mFlags = 0;
};

// A String kept only at run time: serialising writes an empty text and
// reading discards the stored one.
class DebugString : public String {
public:
    using String::String;
    using String::operator=;
    DebugString() = default;
    DebugString(const String& text) : String(text) {}
};

// Base of every enumeration wrapper; the wrapper's 32-bit value comes first.
class EnumBase {};

// Alignment bits: horizontal 1, 2, 4 and vertical 8, 16, 32.
class TextAlignmentType {
public:
    // Takes the value of the name the text spells exactly (case matters);
    // a text naming none changes nothing and is shown on the console.
    void FromString(const String& text);

    int32_t mAlignmentType = 0;
};

class EnumHTextAlignmentType : public EnumBase {
public:
    int32_t mVal = 0;
};

class EnumVTextAlignmentType : public EnumBase {
public:
    int32_t mVal = 0;
};

// The platform a resource was made for.
class EnumPlatformType : public EnumBase {
public:
    enum : int32_t {
        ePlatform_None = 0,
        ePlatform_All = 1,
        ePlatform_PC = 2,
        ePlatform_Count = 15,
    };
    EnumPlatformType() = default;
    explicit EnumPlatformType(int32_t value) : mVal(value) {}
    int32_t mVal = ePlatform_None;
};

// Authoring-tool properties carried by resources. Only their absence is
// stored: writing always gives the single byte '0'. A stored '1' is followed
// by a property set, which is read and dropped (the type "PropertySet" must
// be described, or the read fails).
class ToolProps {
public:
    bool mbHasProps = false;
};

ENGINE_CLASS_TYPE_NAME(Flags);
ENGINE_CLASS_TYPE_NAME(DebugString);
ENGINE_CLASS_TYPE_NAME(EnumBase);
ENGINE_CLASS_TYPE_NAME(TextAlignmentType);
ENGINE_CLASS_TYPE_NAME(EnumHTextAlignmentType);
ENGINE_CLASS_TYPE_NAME(EnumVTextAlignmentType);
ENGINE_CLASS_TYPE_NAME(EnumPlatformType);
ENGINE_CLASS_TYPE_NAME(ToolProps);

#define ENGINE_VALUE_TYPE_META_BUILDER(Type)                     \
    template <>                                                  \
    struct MetaClassBuilder<Type> {                              \
        static void Build(MetaClassDescription& description);   \
    }

ENGINE_VALUE_TYPE_META_BUILDER(Flags);
ENGINE_VALUE_TYPE_META_BUILDER(DebugString);
ENGINE_VALUE_TYPE_META_BUILDER(EnumBase);
ENGINE_VALUE_TYPE_META_BUILDER(TextAlignmentType);
ENGINE_VALUE_TYPE_META_BUILDER(EnumHTextAlignmentType);
ENGINE_VALUE_TYPE_META_BUILDER(EnumVTextAlignmentType);
ENGINE_VALUE_TYPE_META_BUILDER(EnumPlatformType);
ENGINE_VALUE_TYPE_META_BUILDER(ToolProps);

#undef ENGINE_VALUE_TYPE_META_BUILDER

// One enumeration wrapper's records, kept in static storage by its owner.
struct EnumWrapperRecords {
    MetaMemberDescription value;
    MetaMemberDescription base;
    MetaOperationDescription ops[4];
};

// Describes a wrapper class: its 32-bit value member "mVal" at valueOffset
// with the named values, the base "Baseclass_EnumBase" and the operations
// below.
void BuildEnumWrapper(MetaClassDescription& description, EnumWrapperRecords& records, uint32_t valueOffset,
                      MetaEnumDescription* names);
// One named value of an enumeration, as a builder lists it.
struct MetaNamedValue {
    const char* mpName;
    int32_t mValue;
};

// Fills the static records from the values and links them last-listed
// first, as lists are built by prepending; returns the head.
MetaEnumDescription* LinkNamedValues(MetaEnumDescription* records, const MetaNamedValue* values, size_t count);
template <size_t N>
MetaEnumDescription* LinkNamedValues(MetaEnumDescription (&records)[N], const MetaNamedValue (&values)[N]) {
    return LinkNamedValues(records, values, N);
}

// Describes the wrapper class W (its value in mVal) with the named values;
// the records are the instantiation's own. Call it from W's builder.
template <class W, size_t N>
void BuildEnumWrapperOf(MetaClassDescription& description, const MetaNamedValue (&values)[N]) {
    static EnumWrapperRecords records;
    static MetaEnumDescription names[N];
    BuildEnumWrapper(description, records, uint32_t(offsetof(W, mVal)), LinkNamedValues(names, values));
}

// The operations every enumeration wrapper installs. The value is the first
// member's 32-bit word, and its names are that member's named values.
int32_t MetaOperation_EnumConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* record);
// Takes the value whose name equals the text exactly; 0 (value unchanged) when none does.
int32_t MetaOperation_EnumFromString(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* source);
// The name of the current value; 0 (output unchanged) when the value has none.
int32_t MetaOperation_EnumToString(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* out);
int32_t MetaOperation_EnumEquivalence(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* record);
