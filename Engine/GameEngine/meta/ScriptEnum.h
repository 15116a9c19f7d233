#pragma once

// Enumerations that scripts declare for property editing: each is a type
// made at run time, named "ScriptEnum:<name>", whose one member "mCurValue"
// holds the current value text and lists the allowed texts in order. The
// object is a String. A declared type's operations 9, 23, 10, 7 and 48 are
// ScriptEnum's own.
//
// ScriptEnum itself is described too: one member "mCurValue", created,
// copied and destroyed as a String, equal when the texts are equal, and
// converted to and from text as its text. Its mixer (operation 7) and
// computed value (operation 48) are installed on it at start-up by the
// folders that have them.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <vector>

struct ScriptEnum {
    String mCurValue;

    // The type of `name`, made and registered on first declaration; a later
    // declaration of the same name keeps the first list and answers the
    // existing type. Null when the type could not be made.
    static MetaClassDescription* Declare(const String& name, const std::vector<String>& values);
    // "ScriptEnum:<name>", normalised like every type name.
    static String TypeNameOf(const String& name);
    // The allowed texts of a declared type, in declaration order.
    static std::vector<String> GetValues(const MetaClassDescription* description);
};

ENGINE_STRUCT_TYPE_NAME(ScriptEnum);

// "mCurValue"; operations 9, 23 and 10, each the String type's on the text.
template <>
struct MetaClassBuilder<ScriptEnum> {
    static constexpr uint32_t kPresetFlags = MetaFlag_SharedValueType;
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
