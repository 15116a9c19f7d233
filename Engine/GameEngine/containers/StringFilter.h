#pragma once

// Two small text records: a filter of strings (a set of them) and a filter
// area's text.

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

class StringFilter {
public:
    Set<String> mFilterStrings;
};

class FilterArea {
public:
    String mText;
};

ENGINE_CLASS_TYPE_NAME(StringFilter);
ENGINE_CLASS_TYPE_NAME(FilterArea);

// "mFilterStrings".
template <>
struct MetaClassBuilder<StringFilter> {
    static void Build(MetaClassDescription& description);
};
// "mText".
template <>
struct MetaClassBuilder<FilterArea> {
    static void Build(MetaClassDescription& description);
};
