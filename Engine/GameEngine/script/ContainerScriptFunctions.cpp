// The container functions: count, read, name, clear, insert, remove and set
// the elements of any engine container a script holds, without knowing its
// element type. Edits go through the notifying operations, so whoever
// watches the container (its property set) hears of them.
//
// Positions are 0-based. An edit accepts only 0 <= p < count, or p = count
// to append to a container without keys; any other position is reported and
// changes nothing. A keyed container inserts only with a key that converts.

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptObject.h"

#include <cmath>

namespace {

// The container of argument 1 and its script object; reported when absent.
ContainerInterface* ContainerArgument(const ScriptCall& call, Ptr<ScriptObject>* outObject = nullptr) {
    const Ptr<ScriptObject> object = call.IsScriptObject(1) ? call.GetScriptObject(1) : nullptr;
    ContainerInterface* const container = object ? object->GetContainer() : nullptr;
    if (!container)
        call.ArgError(1, "container expected, got %s", call.KindName(1));
    if (outObject)
        *outObject = object;
    return container;
}

// A number (or numeric text) argument, truncated to a position in
// [0, limit]; false for anything else, NaN and infinities included.
bool ReadPosition(const ScriptCall& call, int arg, int32_t limit, int32_t& outPosition) {
    if (!call.IsNumber(arg) || !std::isfinite(call.ToNumber(arg)))
        return false;
    const int64_t position = call.ToInt64(arg);
    if (position < 0 || position > int64_t(limit))
        return false;
    outPosition = int32_t(position);
    return true;
}

bool IsKeyText(const ScriptCall& call, int arg, const ContainerInterface* container) {
    return call.IsStringValue(arg) && container->HasKeys();
}

int32_t FindKeyText(const ScriptCall& call, int arg, ContainerInterface* container) {
    const String text = call.ToText(arg);
    return ScriptInternal::FindElementByKeyText(container, text.c_str(), text.size());
}

// Marks the property set of argument `arg` as holding script-written values
// for saved games, unless it is never saved.
void MarkOwningSet(const ScriptCall& call, int arg) {
    const Handle<PropertySet> handle = call.GetHandleOf<PropertySet>(arg);
    PropertySet* const set = handle.Get();
    if (set && !set->HasFlags(PropertySet::eFlag_NeverSaved))
        set->SetFlags(PropertySet::eFlag_ScriptValues);
}

// The set and insert procedure. `positionArg` and `keyArg` are 0 when
// absent; a nil or missing value stores the element type's default.
void EditElement(const ScriptCall& call, ContainerInterface* container, int positionArg, int valueArg, int keyArg) {
    const bool keyed = container->HasKeys();
    ScriptInternal::ElementValue key(keyed && keyArg ? container->GetKeyClassDescription() : nullptr);
    if (keyArg && !keyed) {
        if (positionArg == 0 && call.IsNumberValue(keyArg))
            positionArg = keyArg;
        else
            call.ArgError(keyArg, "the container has no keys");
    } else if (keyArg && !call.ReadElementValue(keyArg, key)) {
        call.ArgError(keyArg, "does not convert to the container's key");
        return;
    }

    MetaClassDescription* const elementType = container->GetElementClassDescription();
    ScriptInternal::ElementValue value(elementType);
    if (!call.IsNil(valueArg) && !call.ReadElementValue(valueArg, value)) {
        call.ArgError(valueArg, "does not convert to the container's element");
        return;
    }

    const int32_t count = container->GetNumElements();
    if (positionArg == 0) {
        if (keyed && !key.Get())
            call.Error("a keyed container needs a key to insert");
        else
            container->InsertElement(count, key.Get(), value.Get(), elementType);
        return;
    }
    // Appending by position is for containers without keys.
    const int32_t limit = keyed ? count - 1 : count;
    int32_t position = -1;
    if (!ReadPosition(call, positionArg, limit, position)) {
        call.ArgError(positionArg, "no position in 0..%d", int(limit));
        return;
    }
    if (position == count) {
        container->InsertElement(position, nullptr, value.Get(), elementType);
        return;
    }
    // A keyed container stores by key: the element at the position keeps its own.
    const void* const elementKey = key.Get() ? key.Get() : (keyed ? container->GetKey(position) : nullptr);
    container->SetElement(position, elementKey, value.Get(), elementType);
}

} // namespace

SCRIPT_FUNCTION(ContainerGetNumElements) {
    ContainerInterface* const container = ContainerArgument(call);
    return call.ReturnNumber(container ? float(container->GetNumElements()) : 0.0f);
}

SCRIPT_FUNCTION(ContainerGetElement) {
    Ptr<ScriptObject> object;
    ContainerInterface* const container = ContainerArgument(call, &object);
    int32_t position = -1;
    if (container) {
        const int32_t count = container->GetNumElements();
        if (IsKeyText(call, 2, container))
            position = FindKeyText(call, 2, container);
        else if (!ReadPosition(call, 2, count - 1, position))
            position = -1;
    }
    if (position < 0)
        return call.ReturnNil();
    call.BeginResults();
    call.PushContainerValue(object, container->GetElement(position), container->GetElementClassDescription());
    return call.Results();
}

SCRIPT_FUNCTION(ContainerGetElementName) {
    ContainerInterface* const container = ContainerArgument(call);
    String name;
    int32_t position = 0;
    if (container) {
        if (ReadPosition(call, 2, container->GetNumElements() - 1, position))
            name = container->GetElementName(position);
        else
            call.ArgError(2, "no element position");
    }
    return call.ReturnText(name);
}

SCRIPT_FUNCTION(ContainerClear) {
    ContainerInterface* const container = ContainerArgument(call);
    if (container) {
        // One removal (and one notification) per element; a container that
        // does not shrink ends the loop.
        for (int32_t count = container->GetNumElements(); count > 0;) {
            container->RemoveElement(0);
            const int32_t left = container->GetNumElements();
            if (left >= count)
                break;
            count = left;
        }
    }
    return call.Return();
}

SCRIPT_FUNCTION(ContainerInsertElement) {
    if (ContainerInterface* const container = ContainerArgument(call))
        EditElement(call, container, 0, 2, call.Count() == 3 ? 3 : 0);
    return call.Return();
}

SCRIPT_FUNCTION(ContainerSetElement) {
    if (call.Count() == 4)
        MarkOwningSet(call, 4);
    if (ContainerInterface* const container = ContainerArgument(call)) {
        if (IsKeyText(call, 2, container))
            EditElement(call, container, 0, 3, 2);
        else
            EditElement(call, container, 2, 3, 0);
    }
    return call.Return();
}

SCRIPT_FUNCTION(ContainerRemoveElement) {
    if (call.Count() == 3)
        MarkOwningSet(call, 3);
    ContainerInterface* const container = ContainerArgument(call);
    if (!container)
        return call.Return();
    int32_t position = -1;
    if (IsKeyText(call, 2, container)) {
        // A key that matches nothing removes nothing, silently.
        position = FindKeyText(call, 2, container);
    } else if (!ReadPosition(call, 2, container->GetNumElements() - 1, position)) {
        call.ArgError(2, "no element position");
        position = -1;
    }
    if (position >= 0)
        container->RemoveElement(position);
    return call.Return();
}

SCRIPT_COLLECTION(Container,
    SCRIPT_ENTRY(ContainerGetNumElements),
    SCRIPT_ENTRY(ContainerGetElement),
    SCRIPT_ENTRY(ContainerGetElementName),
    SCRIPT_ENTRY(ContainerClear),
    SCRIPT_ENTRY(ContainerInsertElement),
    SCRIPT_ENTRY(ContainerSetElement),
    SCRIPT_ENTRY(ContainerRemoveElement))
