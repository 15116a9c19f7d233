#pragma once

// The eighteen node kinds of a dialog tree, the children and child sets of
// the kinds that own them, and the registry of kinds and child classes.
// Each kind is made by reading a dialog (through its description, without
// PostCreate) or by its factory (with PostCreate); its constructor enters
// its child sets into the node's child-set table. Copies copy every child
// as its own class.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dialog/DlgChild.h"
#include "GameEngine/dialog/DlgConditionSet.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeCriteria.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Rule.h"

#include <map>

class Chore;
class Dlg;
class DlgLine;
class DlgLineCollection;
class Note;
class NoteCollection;

// What every kind answers the same way: its class flags, type and record.
#define ENGINE_DLG_NODE_KIND_COMMON(Kind)                                        \
public:                                                                          \
    Kind();                                                                      \
    Kind(const Kind& other);                                                     \
    const Flags& GetClassFlags() const override;                                 \
    int32_t GetType() const override;                                            \
    DlgNodeClassInfo* GetClassInfo() const override;                             \
    MetaClassDescription* GetMetaClassDescription() const override;              \
    static DlgNodeClassInfo sClassInfo;

// What every child class answers the same way.
#define ENGINE_DLG_CHILD_CLASS_COMMON(Child)                                     \
public:                                                                          \
    int32_t GetType() const override;                                            \
    DlgChildClassInfo* GetClassInfo() const override;                            \
    MetaClassDescription* GetMetaClassDescription() const override;              \
    const String& GetLabelPrefix() const override;                               \
    DlgChild* Clone() const override;                                            \
    static DlgChildClassInfo sClassInfo;

// A set that holds one child class and nothing else of its own.
#define ENGINE_DLG_CHILD_SET(Set)                                                \
    class Set final : public DlgChildSet {                                       \
    public:                                                                      \
        MetaClassDescription* GetChildClassDescription() const override;        \
        MetaClassDescription* GetMetaClassDescription() const override;         \
    }

// A child class with no fields of its own.
#define ENGINE_DLG_PLAIN_CHILD(Child)                                            \
    class Child final : public DlgChild {                                        \
        ENGINE_DLG_CHILD_CLASS_COMMON(Child)                                     \
    }

// ---- Choices: the choices, a pre-choice and a post-choice child.

class DlgChoice final : public DlgChild, public DlgConditionSet {
    ENGINE_DLG_CHILD_CLASS_COMMON(DlgChoice)
    DlgChoice() = default;
    DlgChoice(const DlgChoice&) = default;
    void* GetConcreteObject() override { return this; }
    Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                         const WeakPtr<DlgNode>& ownerNode) override;
};
ENGINE_DLG_PLAIN_CHILD(DlgChoicesChildPre);
ENGINE_DLG_PLAIN_CHILD(DlgChoicesChildPost);
ENGINE_DLG_CHILD_SET(DlgChildSetChoice);
ENGINE_DLG_CHILD_SET(DlgChildSetChoicesChildPre);
ENGINE_DLG_CHILD_SET(DlgChildSetChoicesChildPost);

class DlgNodeChoices final : public DlgNode {
    ENGINE_DLG_NODE_KIND_COMMON(DlgNodeChoices)
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) override;
    // The pre set first, then the choices, then the post set.
    int32_t GetChildSets(std::vector<DlgChildSet*>& sets) const override;
    DlgChildSet* GetMainChildSet() const override;
    // The first child of its set when it is of that class, else null.
    DlgChoicesChildPre* GetPreChoice() const;
    DlgChoicesChildPost* GetPostChoice() const;

    DlgChildSetChoice mChoices;
    DlgChildSetChoicesChildPre mPreChoice;
    DlgChildSetChoicesChildPost mPostChoice;
};

// ---- Conditional: its cases.

ENGINE_DLG_PLAIN_CHILD(DlgConditionalCase);
ENGINE_DLG_CHILD_SET(DlgChildSetConditionalCase);

class DlgNodeConditional final : public DlgNode {
    ENGINE_DLG_NODE_KIND_COMMON(DlgNodeConditional)
    int32_t GetChildSets(std::vector<DlgChildSet*>& sets) const override;
    DlgChildSet* GetMainChildSet() const override;

    DlgChildSetConditionalCase mCases;
};

// ---- Sequence and parallel: their elements.

class DlgNodeSequence final : public DlgNode {
public:
    enum : int32_t { eSequential = 1, eShuffle = 2 };
    enum : int32_t { eLooping = 1, eSingleSequence = 2, eSingleSequenceRepeatFinal = 3 };

    class Element final : public DlgChild {
        ENGINE_DLG_CHILD_CLASS_COMMON(Element)
        enum : int32_t { eIndefinitely = 1, eOne = 2, eTwo = 3, eThree = 4, eFour = 5, eFive = 6, eSix = 7,
                         eMaxPlusOne = 8 };
        enum : int32_t { eUnspecified = 1, eFirst = 2, eLast = 3 };
        int32_t mRepeat = eOne;
        int32_t mPlayPosition = eUnspecified;
    };
    ENGINE_DLG_CHILD_SET(DlgChildSetElement);

    ENGINE_DLG_NODE_KIND_COMMON(DlgNodeSequence)
    int32_t GetChildSets(std::vector<DlgChildSet*>& sets) const override;
    DlgChildSet* GetMainChildSet() const override;

    int32_t mPlaybackMode = eSequential;
    int32_t mLifetimeMode = eSingleSequenceRepeatFinal;
    DlgChildSetElement mElements;
    DlgNodeCriteria mElemUseCriteria;
};

class DlgNodeParallel final : public DlgNode {
public:
    ENGINE_DLG_PLAIN_CHILD(PElement);
    ENGINE_DLG_CHILD_SET(DlgChildSetElement);

    ENGINE_DLG_NODE_KIND_COMMON(DlgNodeParallel)
    int32_t GetChildSets(std::vector<DlgChildSet*>& sets) const override;
    DlgChildSet* GetMainChildSet() const override;

    DlgChildSetElement mPElements;
    DlgNodeCriteria mElemUseCriteria;
};

// ---- The kinds without children.

class DlgNodeCancelChoices final : public DlgNode {
    ENGINE_DLG_NODE_KIND_COMMON(DlgNodeCancelChoices)
    int32_t mCancelGroup = 1;
};

class DlgNodeChore final : public DlgNode {
    ENGINE_DLG_NODE_KIND_COMMON(DlgNodeChore)
    Handle<Chore> mChore;
    int32_t mPriority = 100;
    bool mLooping = false;
};

// An exchange plays its lines and notes, in the order of its entries; the
// note and line collections are made on first use and owned by the node
// (mFlags 0x1 and 0x2 say which exist).
class DlgNodeExchange final : public DlgNode {
public:
    struct Entry {
        enum : int32_t { eLine = 1, eNote = 2 };
        int32_t mID = 0;
        int32_t mType = eLine;
    };

    ENGINE_DLG_NODE_KIND_COMMON(DlgNodeExchange)
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) override;
    ~DlgNodeExchange() override;

    // The collection, made empty (and its flag set) when there is none;
    // null when the heap refuses.
    NoteCollection* GetNoteCollection();
    DlgLineCollection* GetLineCollection();
    NoteCollection* FindNoteCollection() const { return mpNotes; }
    DlgLineCollection* FindLineCollection() const { return mpLines; }
    Note* FindNote(int32_t id) const;
    DlgLine* FindLine(int32_t id) const;
    // Appends the ids of the entries of that type, in order; returns how many.
    int32_t GetEntryIDs(int32_t type, std::vector<int32_t>& ids) const;
    // The text of the first line entry whose line exists; empty when none.
    String GetFirstLineText() const;
    // With bDelete the collection goes and its flag is cleared; without,
    // it is emptied. Either way the entries are pruned.
    void ClearNotes(bool bDelete);
    void ClearLines(bool bDelete);
    // Drops the line and note entries whose line or note is missing.
    void PruneEntries();
    // Drops a collection that holds nothing, with its entries and flag.
    void DropEmptyCollections();

    // Agent-name replacements the exchange applies when it plays its chore.
    static std::map<String, String>& GetChoreAgentRemap();

    Handle<Chore> mhChore;
    DCArray<Entry> mEntries;
    float mPriority = 9900.0f;

private:
    NoteCollection* mpNotes = nullptr;
    DlgLineCollection* mpLines = nullptr;
};

class DlgNodeExit final : public DlgNode {
    ENGINE_DLG_NODE_KIND_COMMON(DlgNodeExit)
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) override;
};

class DlgNodeIdle final : public DlgNode {
public:
    enum : int32_t { eUseDefaults = 1, eOverride = 2 };

    ENGINE_DLG_NODE_KIND_COMMON(DlgNodeIdle)
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) override;
    // The idle group is named after the dialog context.
    Symbol GetIdleGroupName() const { return Symbol(); }

    Handle<Chore> mhIdle;
    float mTransitionTimeOverride = 0.25f;
    int32_t mTransitionStyleOverride = 4;
    int32_t mIdleSlot = 1;
    int32_t mOverrideOptionTime = eUseDefaults;
    int32_t mOverrideOptionStyle = eUseDefaults;
};

class DlgNodeJump final : public DlgNode {
public:
    enum : int32_t { eToName = 1, eToParent = 2, eToNodeAfterParentWaitNode = 3 };
    enum : int32_t { eJumpAndExecute = 1, eJumpExecuteAndReturn = 2, eReturn = 3 };
    enum : int32_t { eIgnoreVisibility = 1, eObeyVisibility = 2 };

    ENGINE_DLG_NODE_KIND_COMMON(DlgNodeJump)
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) override;
    // The node the jump goes to in mhJumpToDlg (when it loads) or dialog;
    // null when it cannot be resolved. usedDialog receives the dialog searched.
    DlgObjID GetJumpTargetID(const Handle<Dlg>& dialog, Handle<Dlg>* usedDialog = nullptr) const;
    // The target within that dialog.
    DlgObjID GetJumpTargetIDIn(const Dlg& dialog) const;

    DlgNodeLink mJumpToLink;
    Symbol mJumpToName;
    int32_t mJumpTargetClass = eToName;
    int32_t mJumpBehavior = eJumpAndExecute;
    int32_t mVisibilityBehavior = eIgnoreVisibility;
    int32_t mChoiceTransparency = 0;
    Handle<Dlg> mhJumpToDlg;
};

class DlgNodeLogic final : public DlgNode {
    ENGINE_DLG_NODE_KIND_COMMON(DlgNodeLogic)
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) override;
    Rule mRule;
};

class DlgNodeMarker final : public DlgNode {
    ENGINE_DLG_NODE_KIND_COMMON(DlgNodeMarker)
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) override;
};

class DlgNodeNotes final : public DlgNode {
    ENGINE_DLG_NODE_KIND_COMMON(DlgNodeNotes)
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) override;
    String mNoteText;
};

class DlgNodeScript final : public DlgNode {
    ENGINE_DLG_NODE_KIND_COMMON(DlgNodeScript)
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) override;
    // Whether new script nodes block; false until a script changes it.
    static bool& BlockingDefault();

    String mScriptText;
    bool mbBlocking;
    bool mbExecuteOnInstanceRetire = false;
};

class DlgNodeStart final : public DlgNode {
public:
    static constexpr int32_t kNoOutputIndex = 10000;

    ENGINE_DLG_NODE_KIND_COMMON(DlgNodeStart)
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) override;
    // "Output Index" of the production set (with its parents); 10000 without.
    int32_t GetOutputIndex() const;

    PropertySet mProdReportProps;
};

class DlgNodeStoryBoard final : public DlgNode {
    ENGINE_DLG_NODE_KIND_COMMON(DlgNodeStoryBoard)
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) override;
    Symbol mStoryBoardImage;
};

class DlgNodeText final : public DlgNode {
    ENGINE_DLG_NODE_KIND_COMMON(DlgNodeText)
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) override;
    LanguageResProxy mLangResProxy;
};

class DlgNodeWait final : public DlgNode, public DlgConditionSet {
    ENGINE_DLG_NODE_KIND_COMMON(DlgNodeWait)
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) override;
    void* GetConcreteObject() override { return this; }
};

#undef ENGINE_DLG_NODE_KIND_COMMON
#undef ENGINE_DLG_CHILD_CLASS_COMMON
#undef ENGINE_DLG_CHILD_SET
#undef ENGINE_DLG_PLAIN_CHILD

// Every kind, in the node class list's order.
#define ENGINE_DLG_NODE_KINDS(X)                                                 \
    X(DlgNodeCancelChoices)                                                      \
    X(DlgNodeChoices)                                                            \
    X(DlgNodeConditional)                                                        \
    X(DlgNodeChore)                                                              \
    X(DlgNodeExchange)                                                           \
    X(DlgNodeExit)                                                               \
    X(DlgNodeIdle)                                                               \
    X(DlgNodeJump)                                                               \
    X(DlgNodeLogic)                                                              \
    X(DlgNodeNotes)                                                              \
    X(DlgNodeMarker)                                                             \
    X(DlgNodeScript)                                                             \
    X(DlgNodeSequence)                                                           \
    X(DlgNodeParallel)                                                           \
    X(DlgNodeStart)                                                              \
    X(DlgNodeText)                                                               \
    X(DlgNodeWait)                                                               \
    X(DlgNodeStoryBoard)
// Every child class, in the child class list's order (the folder child,
// which is never registered, is in DlgFolder.h).
#define ENGINE_DLG_CHILD_CLASSES(X)                                              \
    X(DlgChoice)                                                                 \
    X(DlgChoicesChildPre)                                                        \
    X(DlgChoicesChildPost)                                                       \
    X(DlgConditionalCase)                                                        \
    X(DlgNodeSequence::Element)                                                  \
    X(DlgNodeParallel::PElement)
#define ENGINE_DLG_CHILD_SETS(X)                                                 \
    X(DlgChildSetChoice, DlgChoice)                                              \
    X(DlgChildSetChoicesChildPre, DlgChoicesChildPre)                            \
    X(DlgChildSetChoicesChildPost, DlgChoicesChildPost)                          \
    X(DlgChildSetConditionalCase, DlgConditionalCase)                            \
    X(DlgNodeSequence::DlgChildSetElement, DlgNodeSequence::Element)             \
    X(DlgNodeParallel::DlgChildSetElement, DlgNodeParallel::PElement)

#define ENGINE_DLG_KIND_TYPE_NAME(Type) ENGINE_CLASS_TYPE_NAME(Type);
#define ENGINE_DLG_SET_TYPE_NAME(Set, Child) ENGINE_CLASS_TYPE_NAME(Set);
ENGINE_DLG_NODE_KINDS(ENGINE_DLG_KIND_TYPE_NAME)
ENGINE_DLG_CHILD_CLASSES(ENGINE_DLG_KIND_TYPE_NAME)
ENGINE_DLG_CHILD_SETS(ENGINE_DLG_SET_TYPE_NAME)
#undef ENGINE_DLG_KIND_TYPE_NAME
#undef ENGINE_DLG_SET_TYPE_NAME
ENGINE_STRUCT_TYPE_NAME(DlgNodeExchange::Entry);

// Node kinds and children carry flags 0x8, child sets none. Held through a
// base, each is cast to its own class.
#define ENGINE_DLG_BUILDER(Type)                                                 \
    template <>                                                                  \
    struct MetaClassBuilder<Type> {                                              \
        static void Build(MetaClassDescription& description);                   \
        static const MetaObjectOperations* GetObjectOperations();                \
    };
#define ENGINE_DLG_SET_BUILDER(Set, Child) ENGINE_DLG_BUILDER(Set)
ENGINE_DLG_NODE_KINDS(ENGINE_DLG_BUILDER)
ENGINE_DLG_CHILD_CLASSES(ENGINE_DLG_BUILDER)
ENGINE_DLG_CHILD_SETS(ENGINE_DLG_SET_BUILDER)
#undef ENGINE_DLG_SET_BUILDER
#undef ENGINE_DLG_BUILDER

// Members mID and mType ("eLine" 1, "eNote" 2).
template <>
struct MetaClassBuilder<DlgNodeExchange::Entry> {
    static void Build(MetaClassDescription& description);
};

extern template class DCArray<DlgNodeExchange::Entry>;

// Builds the description of every node kind, child class, child set and
// condition class, so that a stream can name any of them.
void DescribeDlgClasses();

// ---- The registry.

// Registers every node kind and every child class in list order; the
// dialog manager calls them when the dialog system starts.
void RegisterDlgNodeClasses();
void RegisterDlgChildClasses();
// Empty the lists; the records keep their values.
void ClearDlgNodeClassInfos();
void ClearDlgChildClassInfos();
const std::vector<DlgNodeClassInfo*>& GetDlgNodeClassInfos();
const std::vector<DlgChildClassInfo*>& GetDlgChildClassInfos();
DlgNodeClassInfo* FindDlgNodeClassInfoByName(Symbol name);
// Through a cache of the records found so far.
DlgNodeClassInfo* FindDlgNodeClassInfoByType(int32_t type);
DlgChildClassInfo* FindDlgChildClassInfoByType(int32_t type);
// A new node of that kind, through its factory; null for an unregistered
// type or when the heap refuses.
DlgNode* CreateDlgNode(int32_t type);
