#pragma once

// The abstract base of the engine's containers. Code that does not know a
// container's element type counts, names, reads, iterates, inserts, removes
// and replaces elements through it, and learns the element and key types
// through their descriptions.
//
// The virtual Do* operations change the container and nothing else. Scripts
// and tools edit through the non-virtual wrappers (SetNumElements,
// ClearElements, RemoveElement, InsertElement, SetElement), which run the
// operation and then call every modification callback with the container.
// Copying a container never copies its callbacks.

#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

// Filled by BeginIteration; the caller hands pState to pRelease (when not
// null) once it has finished iterating.
struct ContainerIterationState {
    void* pState = nullptr;
    void (*pRelease)(void* state) = nullptr;
};

// What a container stores for an element that is given no value.
template <class T>
struct ContainerElementDefault {
    static T Make() { return T(); }
};

// A colour given no value is opaque black, as its description builds it.
template <>
struct ContainerElementDefault<Color> {
    static Color Make() { return Color(0.0f, 0.0f, 0.0f, 1.0f); }
};

class ContainerInterface;

// The script layer's release of the script object bound to a container that
// is being destroyed; asked only for containers that have one.
class ContainerScriptService {
public:
    static constexpr const char* kServiceName = "ContainerScriptService";

    virtual void UnbindScriptObject(ContainerInterface* container) = 0;

protected:
    ~ContainerScriptService() = default;
};

class ContainerInterface {
public:
    ContainerInterface() = default;
    // A copy starts with no callbacks and no script object, whatever the
    // source had.
    ContainerInterface(const ContainerInterface&) {}
    // Assignment leaves the callbacks of both sides alone.
    ContainerInterface& operator=(const ContainerInterface&) { return *this; }
    virtual ~ContainerInterface();

    // The element type; for a map, the value type.
    virtual MetaClassDescription* GetElementClassDescription() const = 0;
    virtual int32_t GetNumElements() const = 0;
    virtual String GetElementName(int32_t index) const = 0;
    // Null for an index outside the container.
    virtual void* GetElement(int32_t index) = 0;

    // Index iteration: the state is one heap-allocated int32.
    virtual void BeginIteration(ContainerIterationState& state);
    virtual void RestartIteration(ContainerIterationState& state);
    virtual bool IsIterationDone(ContainerIterationState& state);
    virtual bool AdvanceIteration(ContainerIterationState& state);
    virtual String GetIteratedElementName(ContainerIterationState& state);
    virtual void* GetIteratedElement(ContainerIterationState& state);
    virtual void* GetIteratedKey(ContainerIterationState& state);

    virtual bool HasKeys() const;
    virtual void* GetKey(int32_t index);
    virtual MetaClassDescription* GetKeyClassDescription() const;
    virtual bool AlwaysTrue() const;

    // False: the container cannot be resized this way.
    virtual bool DoSetNumElements(int32_t count);
    virtual void DoClearElements();
    virtual void DoRemoveElement(int32_t index) = 0;
    // pValue points at a value of the element type, or is null for the
    // element type's default; pKey is the key for keyed containers.
    virtual void DoInsertElement(int32_t index, const void* pKey, const void* pValue,
                                 MetaClassDescription* pValueDescription) = 0;
    virtual void DoSetElement(int32_t index, const void* pKey, const void* pValue,
                              MetaClassDescription* pValueDescription) = 0;

    // Notifies only when the resize succeeded.
    bool SetNumElements(int32_t count);
    void ClearElements();
    void RemoveElement(int32_t index);
    void InsertElement(int32_t index, const void* pKey, const void* pValue, MetaClassDescription* pValueDescription);
    void SetElement(int32_t index, const void* pKey, const void* pValue, MetaClassDescription* pValueDescription);

    // Calls every modification callback with the container, passed as a
    // pointer value described by the shared description of Ptr<PtrBase>.
    void NotifyModified();

    // The index as "%d": the element name of every unkeyed container.
    static String FormatIndexName(int32_t index);

    // The text-to-value operation of arrays. A keyed container is left alone
    // (1). Otherwise every comma-separated piece is converted to an element
    // through the element type's FromString; when all convert, the container
    // is cleared, refilled with them and notified once (1). When a piece does
    // not convert, the container is left unchanged (0).
    static int32_t SetFromDelimitedText(ContainerInterface* container, MetaClassDescription* description,
                                        MetaMemberDescription* member, const String& text);

    bool HasScriptObject() const { return mbScriptObject; }

    CallbackList mModifiedCallbacks;

private:
    friend struct ContainerScriptReference;
    // Set while a script object is bound to the container (script reference
    // operations), so the destructor can unbind it.
    bool mbScriptObject = false;
};

ENGINE_CLASS_TYPE_NAME(ContainerInterface);

// The base's own description: not a container itself, with the operations
// that the containers' "Baseclass_ContainerInterface" member makes reachable
// (script references, CollectObjects, ComputeChecksum).
template <>
struct MetaClassBuilder<ContainerInterface> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
    static void DeleteObject(ContainerInterface* object);
};

// Start-up and shutdown: the meta layer's conversion between containers.
void InstallContainerServices();
void RemoveContainerServices();
