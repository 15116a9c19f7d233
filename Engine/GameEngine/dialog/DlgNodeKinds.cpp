/*
 * Gives the dialog node kinds and their child classes their shared answers, constructors and
 * child-set access, and keeps the registry through which kinds are found and made. Each class owns
 * a static record, which registration fills from a freshly built prototype and enters into a list.
 * The find functions search those lists, and CreateDlgNode goes from a type to its record and on
 * to the record's factory. Registration therefore has to run before the first lookup. The clear
 * functions empty the lists and destroy the prototypes, while the records themselves stay. Jump
 * target resolution and the start node's output index are worked out here as well.
 */
#include "GameEngine/dialog/DlgNodeKinds.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgFolder.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>

// Matches the extern template declaration in the header. Every other source file that includes it
// relies on this one instantiation, so linking fails without it.
template class DCArray<DlgNodeExchange::Entry>;

namespace {

// Child-set names.
const Symbol& ChoicesName() {
    // A function-local static is built on the first call, so a node constructed during static
    // initialisation still gets a finished name. The same holds for the other name functions
    // below.
    static const Symbol name("choices");
    return name;
}
const Symbol& PreChoicesName() {
    static const Symbol name("pre-choices");
    return name;
}
const Symbol& PostChoicesName() {
    static const Symbol name("post-choices");
    return name;
}
const Symbol& CasesName() {
    static const Symbol name("cases");
    return name;
}
const Symbol& ElementsName() {
    static const Symbol name("elements");
    return name;
}
// The name differs from the "elements" of a sequence although both sets hold elements, so the two
// are not interchangeable as table keys.
const Symbol& PElementsName() {
    static const Symbol name("pelements");
    return name;
}

} // namespace

// ---- Records, flags and answers every kind gives the same way.

#define ENGINE_DLG_KIND_ANSWERS(Kind, Type, ClassFlags)                                                        \
    DlgNodeClassInfo Kind::sClassInfo;                                                                         \
    const Flags& Kind::GetClassFlags() const {                                                                 \
        static const Flags flags{ClassFlags};                                                                  \
        return flags;                                                                                          \
    }                                                                                                          \
    int32_t Kind::GetType() const { return Type; }                                                             \
    DlgNodeClassInfo* Kind::GetClassInfo() const { return &sClassInfo; }                                       \
    MetaClassDescription* Kind::GetMetaClassDescription() const { return ::GetMetaClassDescription<Kind>(); }
// One row per kind: the class, the value GetType returns and the class flag bits.
// RegisterDlgNodeClass reads type and flags back through these virtual functions, so a change here
// also reaches the record. Until registration the record holds just its initial values.
ENGINE_DLG_KIND_ANSWERS(DlgNodeChoices, eTypeChoices, 0x61)
ENGINE_DLG_KIND_ANSWERS(DlgNodeConditional, eTypeConditional, 0x62)
ENGINE_DLG_KIND_ANSWERS(DlgNodeChore, eTypeChore, 0x01)
ENGINE_DLG_KIND_ANSWERS(DlgNodeExchange, eTypeExchange, 0x51)
ENGINE_DLG_KIND_ANSWERS(DlgNodeExit, eTypeExit, 0x01)
ENGINE_DLG_KIND_ANSWERS(DlgNodeIdle, eTypeIdle, 0x01)
ENGINE_DLG_KIND_ANSWERS(DlgNodeJump, eTypeJump, 0x02)
ENGINE_DLG_KIND_ANSWERS(DlgNodeLogic, eTypeLogic, 0x01)
ENGINE_DLG_KIND_ANSWERS(DlgNodeScript, eTypeScript, 0x01)
ENGINE_DLG_KIND_ANSWERS(DlgNodeSequence, eTypeSequence, 0x62)
ENGINE_DLG_KIND_ANSWERS(DlgNodeStart, eTypeStart, 0x42)
ENGINE_DLG_KIND_ANSWERS(DlgNodeText, eTypeText, 0x54)
ENGINE_DLG_KIND_ANSWERS(DlgNodeWait, eTypeWait, 0x01)
ENGINE_DLG_KIND_ANSWERS(DlgNodeNotes, eTypeNotes, 0x48)
ENGINE_DLG_KIND_ANSWERS(DlgNodeCancelChoices, eTypeCancelChoices, 0x01)
ENGINE_DLG_KIND_ANSWERS(DlgNodeParallel, eTypeParallel, 0x62)
ENGINE_DLG_KIND_ANSWERS(DlgNodeMarker, eTypeMarker, 0x01)
ENGINE_DLG_KIND_ANSWERS(DlgNodeStoryBoard, eTypeStoryBoard, 0x08)
#undef ENGINE_DLG_KIND_ANSWERS

#define ENGINE_DLG_CHILD_ANSWERS(Child, Type, Label)                                                           \
    DlgChildClassInfo Child::sClassInfo;                                                                       \
    int32_t Child::GetType() const { return Type; }                                                            \
    DlgChildClassInfo* Child::GetClassInfo() const { return &sClassInfo; }                                     \
    MetaClassDescription* Child::GetMetaClassDescription() const { return ::GetMetaClassDescription<Child>(); } \
    const String& Child::GetLabelPrefix() const {                                                              \
        static const String label(Label);                                                                      \
        return label;                                                                                          \
    }                                                                                                          \
    DlgChild* Child::Clone() const { return new Child(*this); }
ENGINE_DLG_CHILD_ANSWERS(DlgChoice, eTypeChoice, "Choice:")
ENGINE_DLG_CHILD_ANSWERS(DlgChoicesChildPre, eTypeChoicesChildPre, "Pre Choice:")
ENGINE_DLG_CHILD_ANSWERS(DlgChoicesChildPost, eTypeChoicesChildPost, "Post Choice:")
ENGINE_DLG_CHILD_ANSWERS(DlgNodeSequence::Element, eTypeSequenceElement, "Element:")
ENGINE_DLG_CHILD_ANSWERS(DlgConditionalCase, eTypeConditionalCase, "Case:")
ENGINE_DLG_CHILD_ANSWERS(DlgNodeParallel::PElement, eTypeParallelElement, "Element:")
#undef ENGINE_DLG_CHILD_ANSWERS

#define ENGINE_DLG_SET_ANSWERS(Set, Child)                                                                     \
    MetaClassDescription* Set::GetChildClassDescription() const { return ::GetMetaClassDescription<Child>(); } \
    MetaClassDescription* Set::GetMetaClassDescription() const { return ::GetMetaClassDescription<Set>(); }
ENGINE_DLG_CHILD_SETS(ENGINE_DLG_SET_ANSWERS)
#undef ENGINE_DLG_SET_ANSWERS

// ---- Construction. Each kind enters its child sets into the table.

#define ENGINE_DLG_PLAIN_KIND_CONSTRUCTORS(Kind)                                                               \
    Kind::Kind() = default;                                                                                    \
    Kind::Kind(const Kind& other) = default;
ENGINE_DLG_PLAIN_KIND_CONSTRUCTORS(DlgNodeCancelChoices)
ENGINE_DLG_PLAIN_KIND_CONSTRUCTORS(DlgNodeChore)
ENGINE_DLG_PLAIN_KIND_CONSTRUCTORS(DlgNodeExit)
ENGINE_DLG_PLAIN_KIND_CONSTRUCTORS(DlgNodeIdle)
ENGINE_DLG_PLAIN_KIND_CONSTRUCTORS(DlgNodeJump)
ENGINE_DLG_PLAIN_KIND_CONSTRUCTORS(DlgNodeLogic)
ENGINE_DLG_PLAIN_KIND_CONSTRUCTORS(DlgNodeMarker)
ENGINE_DLG_PLAIN_KIND_CONSTRUCTORS(DlgNodeNotes)
ENGINE_DLG_PLAIN_KIND_CONSTRUCTORS(DlgNodeStart)
ENGINE_DLG_PLAIN_KIND_CONSTRUCTORS(DlgNodeStoryBoard)
ENGINE_DLG_PLAIN_KIND_CONSTRUCTORS(DlgNodeText)
ENGINE_DLG_PLAIN_KIND_CONSTRUCTORS(DlgNodeWait)
#undef ENGINE_DLG_PLAIN_KIND_CONSTRUCTORS


DlgNodeScript::DlgNodeScript() : mbBlocking(BlockingDefault()) {}
// The copy takes mbBlocking from the other node, whereas the default constructor samples
// BlockingDefault() at that moment. Changing the default later leaves existing script nodes as
// they are.
DlgNodeScript::DlgNodeScript(const DlgNodeScript& other) = default;

// Returned by reference so that a caller can change the value. There is one flag for the whole
// process, and it is not reset when the registry is cleared.
bool& DlgNodeScript::BlockingDefault() {
    static bool blocking = false;
    return blocking;
}

// The table receives the addresses of this node's own members, so the entries hold just as long as
// the node stays where it is.
DlgNodeChoices::DlgNodeChoices() {
    AddChildSet(ChoicesName(), &mChoices);
    AddChildSet(PreChoicesName(), &mPreChoice);
    AddChildSet(PostChoicesName(), &mPostChoice);
}

// Written out because the table works with member addresses: the copy has to enter its own three
// sets, since an entry naming the other node's sets would reach into that node and dangle once it
// is gone.
DlgNodeChoices::DlgNodeChoices(const DlgNodeChoices& other)
    : DlgNode(other), mChoices(other.mChoices), mPreChoice(other.mPreChoice), mPostChoice(other.mPostChoice) {
    AddChildSet(ChoicesName(), &mChoices);
    AddChildSet(PreChoicesName(), &mPreChoice);
    AddChildSet(PostChoicesName(), &mPostChoice);
}

DlgNodeConditional::DlgNodeConditional() { AddChildSet(CasesName(), &mCases); }
DlgNodeConditional::DlgNodeConditional(const DlgNodeConditional& other) : DlgNode(other), mCases(other.mCases) {
    AddChildSet(CasesName(), &mCases);
}

DlgNodeSequence::DlgNodeSequence() { AddChildSet(ElementsName(), &mElements); }
// A field added to the class must also be added to this initialiser list. Left out, it would
// silently take its default in every copy, as mLifetimeMode would fall back to
// eSingleSequenceRepeatFinal.
DlgNodeSequence::DlgNodeSequence(const DlgNodeSequence& other)
    : DlgNode(other), mPlaybackMode(other.mPlaybackMode), mLifetimeMode(other.mLifetimeMode),
      mElements(other.mElements), mElemUseCriteria(other.mElemUseCriteria) {
    AddChildSet(ElementsName(), &mElements);
}

DlgNodeParallel::DlgNodeParallel() { AddChildSet(PElementsName(), &mPElements); }
DlgNodeParallel::DlgNodeParallel(const DlgNodeParallel& other)
    : DlgNode(other), mPElements(other.mPElements), mElemUseCriteria(other.mElemUseCriteria) {
    AddChildSet(PElementsName(), &mPElements);
}

// ---- Child sets of the kinds.

int32_t DlgNodeChoices::GetChildSets(std::vector<DlgChildSet*>& sets) const {
    // The function is const but hands out sets that can be changed, hence the cast. The order here
    // differs from the constructor's, which enters the choices first, so code that depends on
    // order must know which of the two it walks.
    auto* const self = const_cast<DlgNodeChoices*>(this);
    sets.insert(sets.end(), {&self->mPreChoice, &self->mChoices, &self->mPostChoice});
    // Counts the whole vector, not just what was appended: a vector that arrives with two sets
    // returns 5.
    return int32_t(sets.size());
}
DlgChildSet* DlgNodeChoices::GetMainChildSet() const { return const_cast<DlgChildSetChoice*>(&mChoices); }

// A null child passes through dynamic_cast as null, so an absent child and one of another class
// give the same answer.
DlgChoicesChildPre* DlgNodeChoices::GetPreChoice() const {
    return dynamic_cast<DlgChoicesChildPre*>(mPreChoice.GetChild(0));
}
DlgChoicesChildPost* DlgNodeChoices::GetPostChoice() const {
    return dynamic_cast<DlgChoicesChildPost*>(mPostChoice.GetChild(0));
}

#define ENGINE_DLG_ONE_SET(Kind, Member)                                                                       \
    int32_t Kind::GetChildSets(std::vector<DlgChildSet*>& sets) const {                                        \
        sets.push_back(const_cast<DlgChildSet*>(static_cast<const DlgChildSet*>(&Member)));                   \
        return int32_t(sets.size());                                                                           \
    }                                                                                                          \
    DlgChildSet* Kind::GetMainChildSet() const {                                                               \
        return const_cast<DlgChildSet*>(static_cast<const DlgChildSet*>(&Member));                            \
    }
// For these kinds the single set is also the main one. The inner static_cast goes to the base set
// class and the const_cast then drops const. As with the choices, the returned count includes sets
// that were already in the vector.
ENGINE_DLG_ONE_SET(DlgNodeConditional, mCases)
ENGINE_DLG_ONE_SET(DlgNodeSequence, mElements)
ENGINE_DLG_ONE_SET(DlgNodeParallel, mPElements)
#undef ENGINE_DLG_ONE_SET

// ---- Operations of single kinds.

DlgObjID DlgNodeJump::GetJumpTargetID(const Handle<Dlg>& dialog, Handle<Dlg>* usedDialog) const {
    // The jump's own dialog wins only when its handle is set and also loads; otherwise the search
    // falls back to the dialog passed in. Both branches are existing handles, so the reference
    // binds without a copy.
    const Handle<Dlg>& searched = (!mhJumpToDlg.IsEmpty() && mhJumpToDlg.Get()) ? mhJumpToDlg : dialog;
    // Written before the target is looked up, so the caller learns which dialog was searched even
    // when the result is the null id.
    if (usedDialog)
        *usedDialog = searched;
    const Dlg* const target = searched.Get();
    return target ? GetJumpTargetIDIn(*target) : DlgObjID::sNullID;
}

DlgObjID DlgNodeJump::GetJumpTargetIDIn(const Dlg& target) const {
    if (mJumpTargetClass == eToName) {
        // An empty name and a name that no node carries both end in the null id.
        if (mJumpToName.IsEmpty())
            return DlgObjID::sNullID;
        const DlgNode* const node = target.FindNodeByName(mJumpToName);
        return node ? node->mDlgObjID : DlgObjID::sNullID;
    }
    // Turns away values outside the enum. From here on the class is one of the two parent modes,
    // and both need the owner of the chain this jump sits in.
    if (mJumpTargetClass != eToParent && mJumpTargetClass != eToNodeAfterParentWaitNode)
        return DlgObjID::sNullID;
    // The search uses this jump's own id within target, so the answer depends on where that dialog
    // places the node.
    const DlgNode* const parent = target.FindChainOwnerNode(mDlgObjID);
    if (!parent)
        return DlgObjID::sNullID;
    if (mJumpTargetClass == eToParent)
        return parent->mDlgObjID;
    // The node after the first wait node that follows the parent; each step
    // goes to another node, so a longer walk is going round a loop.
    size_t steps = target.GetNodes().size();
    // Starts after the parent, so the parent itself is not tested. In a dialog of four nodes where
    // the parent is followed by A, a wait node and B, steps begins at 4, A is passed with 3 left,
    // then the wait node matches and B's id is returned. If A and C merely link to each other,
    // four nodes are looked at and the walk gives up.
    for (const DlgNode* node = target.FindNode(parent->mNext.mDlgObjID); node && steps > 0;
         node = target.FindNode(node->mNext.mDlgObjID), --steps) {
        // The link's id is returned as stored, without checking that target holds such a node. A
        // wait node at the end of its chain thus yields whatever its empty link carries.
        if (node->GetType() == eTypeWait)
            return node->mNext.mDlgObjID;
    }
    return DlgObjID::sNullID;
}

int32_t DlgNodeStart::GetOutputIndex() const {
    PropertySet* const production = mDlgObjectProps.FindProps(DlgObjectProps::eProductionProps);
    int32_t index = kNoOutputIndex;
    // A missing production set and a missing key give the same 10000, so a caller cannot tell them
    // apart.
    if (!production || !production->GetKeyValue(Symbol("Output Index"), index))
        return kNoOutputIndex;
    return index;
}

// ---- The registry.

namespace {

// Holds the records in registration order, which is also the search order. The pointers are not
// owned, as they name static members of the kinds.
std::vector<DlgNodeClassInfo*>& NodeClassList() {
    static std::vector<DlgNodeClassInfo*> list;
    return list;
}

std::vector<DlgChildClassInfo*>& ChildClassList() {
    static std::vector<DlgChildClassInfo*> list;
    return list;
}

// Records found by type; it outlives every shutdown, as the records do.
std::map<int32_t, DlgNodeClassInfo*>& NodeClassCache() {
    static std::map<int32_t, DlgNodeClassInfo*> cache;
    return cache;
}

// The prototypes live while the dialog system runs: a logic node's rule
// holds the game-logic set, which must not outlive the engine.
std::vector<std::unique_ptr<DlgNode>>& NodePrototypes() {
    static std::vector<std::unique_ptr<DlgNode>> prototypes;
    return prototypes;
}

// Owns what the child records point to through mpPrototype. Growth of the vector moves the
// unique_ptrs but not the objects, so those raw pointers stay valid until the clear.
std::vector<std::unique_ptr<DlgChild>>& ChildPrototypes() {
    static std::vector<std::unique_ptr<DlgChild>> prototypes;
    return prototypes;
}

template <class Kind>
void RegisterDlgNodeClass(const char* name) {
    // One factory per kind, living until the program ends, so mpFactory stays usable after the
    // prototypes are destroyed. The const_cast further down is there because the factory object is
    // const and the record's pointer is not.
    static const DlgNodeFactoryOf<Kind> factory;
    std::unique_ptr<Kind> prototype(new Kind());
    if (!prototype)
        return;
    DlgNodeClassInfo& info = Kind::sClassInfo;
    info.mName = Symbol(name);
    info.mType = prototype->GetType();
    info.mpFactory = const_cast<DlgNodeFactoryOf<Kind>*>(&factory);
    info.mClassFlags = prototype->GetClassFlags();
    // Has to be taken before the move on the next line, which leaves prototype null.
    info.mpPrototype = prototype.get();
    NodePrototypes().push_back(std::move(prototype));
    // Nothing checks for an existing entry, so registering again without a clear in between would
    // list the same record twice and point it at the newer prototype.
    NodeClassList().push_back(&info);
}

// Works like the node version but sets no factory. The type comes from the prototype, while the
// kind of node that owns such children must be given by the caller.
template <class Child>
void RegisterDlgChildClass(const char* name, int32_t parentNodeType) {
    std::unique_ptr<Child> prototype(new Child());
    if (!prototype)
        return;
    DlgChildClassInfo& info = Child::sClassInfo;
    info.mpPrototype = prototype.get();
    info.mName = Symbol(name);
    info.mType = prototype->GetType();
    info.mParentNodeType = parentNodeType;
    ChildPrototypes().push_back(std::move(prototype));
    ChildClassList().push_back(&info);
}

} // namespace

// The strings are the keys FindDlgNodeClassInfoByName compares with, so renaming one breaks
// lookups by the old name. The order matches ENGINE_DLG_NODE_KINDS in the header and has to be
// kept in step with it.
void RegisterDlgNodeClasses() {
    RegisterDlgNodeClass<DlgNodeCancelChoices>("Cancel Choices");
    RegisterDlgNodeClass<DlgNodeChoices>("Choices");
    RegisterDlgNodeClass<DlgNodeConditional>("Conditional");
    RegisterDlgNodeClass<DlgNodeChore>("Chore");
    RegisterDlgNodeClass<DlgNodeExchange>("Exchange");
    RegisterDlgNodeClass<DlgNodeExit>("Exit");
    RegisterDlgNodeClass<DlgNodeIdle>("Idle");
    RegisterDlgNodeClass<DlgNodeJump>("Jump");
    RegisterDlgNodeClass<DlgNodeLogic>("Logic");
    RegisterDlgNodeClass<DlgNodeNotes>("Notes");
    RegisterDlgNodeClass<DlgNodeMarker>("Marker");
    RegisterDlgNodeClass<DlgNodeScript>("Script");
    RegisterDlgNodeClass<DlgNodeSequence>("Sequence");
    RegisterDlgNodeClass<DlgNodeParallel>("Parallel");
    RegisterDlgNodeClass<DlgNodeStart>("Start");
    RegisterDlgNodeClass<DlgNodeText>("Text");
    RegisterDlgNodeClass<DlgNodeWait>("Wait");
    RegisterDlgNodeClass<DlgNodeStoryBoard>("StoryBoard");
}

// Three classes share the choices node as their parent, so a parent type does not identify one
// child class.
void RegisterDlgChildClasses() {
    RegisterDlgChildClass<DlgChoice>("Choice", DlgNode::eTypeChoices);
    RegisterDlgChildClass<DlgChoicesChildPre>("Pre-Choice", DlgNode::eTypeChoices);
    RegisterDlgChildClass<DlgChoicesChildPost>("Post-Choice", DlgNode::eTypeChoices);
    RegisterDlgChildClass<DlgConditionalCase>("Case", DlgNode::eTypeConditional);
    RegisterDlgChildClass<DlgNodeSequence::Element>("Element", DlgNode::eTypeSequence);
    RegisterDlgChildClass<DlgNodeParallel::PElement>("PElement", DlgNode::eTypeParallel);
}

// The records keep their values but for the prototype, which goes.
void ClearDlgNodeClassInfos() {
    for (DlgNodeClassInfo* const info : NodeClassList())
        info->mpPrototype = nullptr;
    // The order matters: the list is needed to reach the records and null their pointers, and the
    // prototypes are destroyed last, so no listed record points at a dead object. The type cache
    // is left alone.
    NodeClassList().clear();
    NodePrototypes().clear();
}

// Follows the same order as the node version. Child lookups have no cache, so after this they find
// nothing until the classes are registered again.
void ClearDlgChildClassInfos() {
    for (DlgChildClassInfo* const info : ChildClassList())
        info->mpPrototype = nullptr;
    ChildClassList().clear();
    ChildPrototypes().clear();
}
const std::vector<DlgNodeClassInfo*>& GetDlgNodeClassInfos() { return NodeClassList(); }
const std::vector<DlgChildClassInfo*>& GetDlgChildClassInfos() { return ChildClassList(); }

// Walks the list and not the cache, so it returns null after a clear even for a kind that a lookup
// by type would still find.
DlgNodeClassInfo* FindDlgNodeClassInfoByName(Symbol name) {
    for (DlgNodeClassInfo* const info : NodeClassList()) {
        if (info->mName == name)
            return info;
    }
    return nullptr;
}

DlgNodeClassInfo* FindDlgNodeClassInfoByType(int32_t type) {
    std::map<int32_t, DlgNodeClassInfo*>& cache = NodeClassCache();
    // A hit does not consult the list. A type found once is therefore still answered after a
    // clear, with its factory in place but mpPrototype null until the next registration.
    if (const auto cached = cache.find(type); cached != cache.end())
        return cached->second;
    for (DlgNodeClassInfo* const info : NodeClassList()) {
        if (info->mType == type) {
            // Only successful searches are stored. A type asked for before registration gives null
            // then and is found normally afterwards.
            cache.emplace(type, info);
            return info;
        }
    }
    return nullptr;
}

DlgChildClassInfo* FindDlgChildClassInfoByType(int32_t type) {
    for (DlgChildClassInfo* const info : ChildClassList()) {
        if (info->mType == type)
            return info;
    }
    return nullptr;
}

DlgNode* CreateDlgNode(int32_t type) {
    const DlgNodeClassInfo* const info = FindDlgNodeClassInfoByType(type);
    // The condition groups as (info && info->mpFactory), so the factory is read only when a record
    // exists. The new node is not stored here; the caller receives the sole pointer this function
    // hands out.
    return info && info->mpFactory ? info->mpFactory->Create() : nullptr;
}
