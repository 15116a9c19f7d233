#pragma once

// The nodes of a dialog tree, at their least: the base every node kind
// derives from (its identifier, task, name, flags and chain-context type)
// and the text node with the language line it shows. The other kinds are in
// DlgNodeKinds.h; the links of a chain come with the dialog trees.
//
// Nodes live on the engine heap, whether a dialog read made them through
// their descriptions or code made them with new; a dialog owns its nodes.

#include "GameEngine/dialog/DlgObjID.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TaskOwner.h"

#include <cstddef>
#include <cstdint>

class DlgNode : public DlgObjIDOwner, public TaskOwner {
public:
    // Node type numbers (a criteria's class ids).
    enum : int32_t {
        eTypeConditional = 2,
        eTypeChore = 3,
        eTypeExchange = 4,
        eTypeExit = 5,
        eTypeIdle = 6,
        eTypeJump = 7,
        eTypeLogic = 8,
        eTypeScript = 9,
        eTypeSequence = 10,
        eTypeStart = 11,
        eTypeText = 12,
        eTypeWait = 13,
        eTypeNotes = 14,
        eTypeCancelChoices = 15,
        eTypeParallel = 16,
        eTypeMarker = 17,
        eTypeStoryBoard = 18,
        // Stands for every node type in a criteria.
        eTypeAll = 21,
    };
    // Chain-context types.
    enum : int32_t {
        eChainContextUnspecified = 1,
    };

    DlgNode() = default;
    ~DlgNode() override = default;

    virtual int32_t GetType() const = 0;
    // The description of the node's own kind, which a dialog stores with the
    // node; the base's own for a kind that has none, which is never stored.
    virtual MetaClassDescription* GetNodeDescription() const;

    // The task base answers with the node's kind and the whole node.
    MetaClassDescription* GetTaskOwnerDescription() const override { return GetNodeDescription(); }
    void* GetConcreteObject() override { return dynamic_cast<void*>(this); }

    Symbol mName;
    Flags mFlags;
    int32_t mChainContextTypeID = eChainContextUnspecified;
};

class DlgNodeText final : public DlgNode {
public:
    int32_t GetType() const override { return eTypeText; }
    MetaClassDescription* GetNodeDescription() const override;

    LanguageResProxy mLangResProxy;
};

ENGINE_CLASS_TYPE_NAME(DlgNode);
ENGINE_CLASS_TYPE_NAME(DlgNodeText);
ENGINE_CLASS_TYPE_NAME(LanguageResProxy);

// Flags 0x8; members: the identifier and task bases, mName, mFlags,
// mChainContextTypeID. Made only as one of its kinds; held through the base,
// it is cast to its kind.
template <>
struct MetaClassBuilder<DlgNode> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};

// Flags 0x8; members: the node base, mLangResProxy.
template <>
struct MetaClassBuilder<DlgNodeText> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};

// Member mID: the line's id, 0 for none; operations 15 (never fails) and 23
// (the line's text).
template <>
struct MetaClassBuilder<LanguageResProxy> {
    static void Build(MetaClassDescription& description);
};
