#pragma once

// The node kinds of a dialog tree beside the text node, with the children
// and child sets of the kinds that own them, at their least: each is a
// valid object that can be made, copied and destroyed, through its
// description too. What a kind does and stores comes with the dialog trees;
// until then a dialog that stores one of these kinds is refused on reading.

#include "GameEngine/dialog/DlgChild.h"
#include "GameEngine/dialog/DlgNode.h"

// A node kind with no fields of its own yet.
#define ENGINE_DLG_PLAIN_NODE_KIND(Kind, Type)                                   \
    class Kind final : public DlgNode {                                          \
    public:                                                                      \
        int32_t GetType() const override { return Type; }                        \
        MetaClassDescription* GetNodeDescription() const override;               \
    }
ENGINE_DLG_PLAIN_NODE_KIND(DlgNodeCancelChoices, eTypeCancelChoices);
ENGINE_DLG_PLAIN_NODE_KIND(DlgNodeChore, eTypeChore);
ENGINE_DLG_PLAIN_NODE_KIND(DlgNodeExchange, eTypeExchange);
ENGINE_DLG_PLAIN_NODE_KIND(DlgNodeExit, eTypeExit);
ENGINE_DLG_PLAIN_NODE_KIND(DlgNodeIdle, eTypeIdle);
ENGINE_DLG_PLAIN_NODE_KIND(DlgNodeJump, eTypeJump);
ENGINE_DLG_PLAIN_NODE_KIND(DlgNodeLogic, eTypeLogic);
ENGINE_DLG_PLAIN_NODE_KIND(DlgNodeNotes, eTypeNotes);
ENGINE_DLG_PLAIN_NODE_KIND(DlgNodeScript, eTypeScript);
ENGINE_DLG_PLAIN_NODE_KIND(DlgNodeStart, eTypeStart);
ENGINE_DLG_PLAIN_NODE_KIND(DlgNodeWait, eTypeWait);
ENGINE_DLG_PLAIN_NODE_KIND(DlgNodeMarker, eTypeMarker);
ENGINE_DLG_PLAIN_NODE_KIND(DlgNodeStoryBoard, eTypeStoryBoard);
#undef ENGINE_DLG_PLAIN_NODE_KIND

// A child class and the set that holds it.
#define ENGINE_DLG_CHILD_CLASS(Child, Type)                                      \
    class Child final : public DlgChild {                                        \
    public:                                                                      \
        int32_t GetType() const override { return Type; }                        \
        MetaClassDescription* GetMetaClassDescription() const override;         \
        DlgChild* Clone() const override;                                        \
    }
#define ENGINE_DLG_CHILD_SET(Set)                                                \
    class Set final : public DlgChildSet {                                       \
    public:                                                                      \
        MetaClassDescription* GetChildClassDescription() const override;        \
        MetaClassDescription* GetMetaClassDescription() const override;         \
    }

ENGINE_DLG_CHILD_CLASS(DlgConditionalCase, eTypeConditionalCase);
ENGINE_DLG_CHILD_SET(DlgChildSetConditionalCase);

class DlgNodeConditional final : public DlgNode {
public:
    int32_t GetType() const override { return eTypeConditional; }
    MetaClassDescription* GetNodeDescription() const override;

    DlgChildSetConditionalCase mCases;
};

class DlgNodeSequence final : public DlgNode {
public:
    ENGINE_DLG_CHILD_CLASS(Element, eTypeSequenceElement);
    ENGINE_DLG_CHILD_SET(DlgChildSetElement);

    int32_t GetType() const override { return eTypeSequence; }
    MetaClassDescription* GetNodeDescription() const override;

    DlgChildSetElement mElements;
};

class DlgNodeParallel final : public DlgNode {
public:
    ENGINE_DLG_CHILD_CLASS(PElement, eTypeParallelElement);
    ENGINE_DLG_CHILD_SET(DlgChildSetElement);

    int32_t GetType() const override { return eTypeParallel; }
    MetaClassDescription* GetNodeDescription() const override;

    DlgChildSetElement mPElements;
};
#undef ENGINE_DLG_CHILD_CLASS
#undef ENGINE_DLG_CHILD_SET

// Every class above, for the macros that act on all of them.
#define ENGINE_DLG_NODE_KINDS(X)                                                 \
    X(DlgNodeCancelChoices)                                                      \
    X(DlgNodeChore)                                                              \
    X(DlgNodeExchange)                                                           \
    X(DlgNodeExit)                                                               \
    X(DlgNodeIdle)                                                               \
    X(DlgNodeJump)                                                               \
    X(DlgNodeLogic)                                                              \
    X(DlgNodeNotes)                                                              \
    X(DlgNodeScript)                                                             \
    X(DlgNodeStart)                                                              \
    X(DlgNodeWait)                                                               \
    X(DlgNodeMarker)                                                             \
    X(DlgNodeStoryBoard)                                                         \
    X(DlgNodeConditional)                                                        \
    X(DlgNodeSequence)                                                           \
    X(DlgNodeParallel)
#define ENGINE_DLG_CHILD_CLASSES(X)                                              \
    X(DlgConditionalCase)                                                        \
    X(DlgNodeSequence::Element)                                                  \
    X(DlgNodeParallel::PElement)
#define ENGINE_DLG_CHILD_SETS(X)                                                 \
    X(DlgChildSetConditionalCase, DlgConditionalCase)                            \
    X(DlgNodeSequence::DlgChildSetElement, DlgNodeSequence::Element)            \
    X(DlgNodeParallel::DlgChildSetElement, DlgNodeParallel::PElement)

#define ENGINE_DLG_KIND_TYPE_NAME(Type) ENGINE_CLASS_TYPE_NAME(Type);
#define ENGINE_DLG_SET_TYPE_NAME(Set, Child) ENGINE_CLASS_TYPE_NAME(Set);
ENGINE_DLG_NODE_KINDS(ENGINE_DLG_KIND_TYPE_NAME)
ENGINE_DLG_CHILD_CLASSES(ENGINE_DLG_KIND_TYPE_NAME)
ENGINE_DLG_CHILD_SETS(ENGINE_DLG_SET_TYPE_NAME)
#undef ENGINE_DLG_KIND_TYPE_NAME
#undef ENGINE_DLG_SET_TYPE_NAME

// No members of their own yet; a node kind names the node base. Node kinds
// and children carry flags 0x8, child sets none. Held through a base, each
// is cast to its own class. Reading one from a stream is refused.
#define ENGINE_DLG_LEAST_BUILDER(Type)                                           \
    template <>                                                                  \
    struct MetaClassBuilder<Type> {                                              \
        static void Build(MetaClassDescription& description);                   \
        static const MetaObjectOperations* GetObjectOperations();                \
    };
#define ENGINE_DLG_SET_BUILDER(Set, Child) ENGINE_DLG_LEAST_BUILDER(Set)
ENGINE_DLG_NODE_KINDS(ENGINE_DLG_LEAST_BUILDER)
ENGINE_DLG_CHILD_CLASSES(ENGINE_DLG_LEAST_BUILDER)
ENGINE_DLG_CHILD_SETS(ENGINE_DLG_SET_BUILDER)
#undef ENGINE_DLG_SET_BUILDER
#undef ENGINE_DLG_LEAST_BUILDER
