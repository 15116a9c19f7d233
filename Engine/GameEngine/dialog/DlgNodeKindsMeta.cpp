// The stored forms of the node kinds, their children and child sets. The
// member lists are the stored format: their order is the stream order.

#include "GameEngine/dialog/DlgNodeKinds.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgCondition.h"
#include "GameEngine/dialog/DlgFolder.h"
#include "GameEngine/dialog/DlgLine.h"
#include "GameEngine/dialog/legacy/Note.h"
#include "GameEngine/dialog/DlgNodeKindsMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"

#include <iterator>

namespace {

// Goes in the flags column of a layout row. Rows that carry 0 there leave the bit clear, so the
// choice is made field by field and belongs to the row, not to the field's type.
constexpr uint32_t kTagged = MemberFlag_Tagged;
// Never written in a layout row. SetDlgNamedValues adds it together with the value list, so an
// integer member gets the bit and its names in one step.
constexpr uint32_t kEnum = MemberFlag_EnumIntType;

// A fixed answer that looks at none of its arguments. It is installed for eMetaOpFour on
// DlgNodeMarker, DlgNodeNotes and DlgNodeStoryBoard, and for eMetaOpFloatPass on DlgNodeChore, so
// those operations report success without touching the object.
int32_t KindOperationSucceeds(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

// Member-wise, with every answer but success a failure.
int32_t SerializeMembersOrFail(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* stream) {
    // The work is done by the general serializer with the arguments passed through unchanged. Only
    // the result is narrowed: a caller sees either eMetaOp_Succeed or eMetaOp_Fail, and any third
    // result comes out as eMetaOp_Fail.
    return MetaOperation_Serialize(object, description, member, stream) == eMetaOp_Succeed ? eMetaOp_Succeed
                                                                                          : eMetaOp_Fail;
}

} // namespace

// Turns an integer member into one with named values. The bit is OR-ed in so that flags already on
// the member survive, which is why the builders call this after AddDlgMembers. Only the pointer to
// the list head is kept, so the entries must live as long as the member; the builders hold them in
// function statics.
void SetDlgNamedValues(MetaMemberDescription& member, MetaEnumDescription* head) {
    member.mFlags |= kEnum;
    member.mpNamedValues = head;
}

// ---- Object operations: every class made, copied and cast as itself.

#define ENGINE_DLG_OPERATIONS(Type)                                                                            \
    const MetaObjectOperations* MetaClassBuilder<Type>::GetObjectOperations() { return DlgKindOperations<Type>(); }
// The child-set list hands its macro two arguments, a set and its child, while the operations
// macro takes one. This adapter drops the child, so sets get the same one-line definition as kinds
// and children.
#define ENGINE_DLG_SET_OPERATIONS(Set, Child) ENGINE_DLG_OPERATIONS(Set)
// Each expansion defines a member of a MetaClassBuilder specialization without a template<>
// prefix, so the specialization must already be declared in a header. A class added to one of
// these lists gets its GetObjectOperations here, but its Build still has to be supplied
// separately.
ENGINE_DLG_NODE_KINDS(ENGINE_DLG_OPERATIONS)
ENGINE_DLG_CHILD_CLASSES(ENGINE_DLG_OPERATIONS)
ENGINE_DLG_CHILD_SETS(ENGINE_DLG_SET_OPERATIONS)
#undef ENGINE_DLG_SET_OPERATIONS
#undef ENGINE_DLG_OPERATIONS

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

// ---- Kinds whose only member beyond the node is their base.

#define ENGINE_DLG_BASE_ONLY_KIND(Kind, OperationFour)                                                         \
    void MetaClassBuilder<Kind>::Build(MetaClassDescription& description) {                                    \
        static MetaMemberDescription members[1];                                                               \
        static MetaOperationDescription four{};                                                                \
        const ContainerMeta::MemberLayout layout[] = {BaseMember<Kind, DlgNode>("Baseclass_DlgNode")};       \
        AddDlgMembers<Kind>(description, members, layout);                                                     \
        if (OperationFour)                                                                                     \
            ContainerMeta::Install(description, four, eMetaOpFour, &KindOperationSucceeds);                                  \
    }
ENGINE_DLG_BASE_ONLY_KIND(DlgNodeExit, false)
ENGINE_DLG_BASE_ONLY_KIND(DlgNodeMarker, true)
#undef ENGINE_DLG_BASE_ONLY_KIND

// ---- Kinds with one field beyond the node.

#define ENGINE_DLG_ONE_FIELD_KIND(Kind, Field, Type, Flags, OperationFour)                                     \
    void MetaClassBuilder<Kind>::Build(MetaClassDescription& description) {                                    \
        static MetaMemberDescription members[2];                                                               \
        static MetaOperationDescription four{};                                                                \
        const ContainerMeta::MemberLayout layout[] = {                                                         \
            BaseMember<Kind, DlgNode>("Baseclass_DlgNode"),                                                    \
            {#Field, uint32_t(offsetof(Kind, Field)), Flags, GetMetaClassDescription<Type>()},               \
        };                                                                                                     \
        AddDlgMembers<Kind>(description, members, layout);                                                     \
        if (OperationFour)                                                                                     \
            ContainerMeta::Install(description, four, eMetaOpFour, &KindOperationSucceeds);                                  \
    }
ENGINE_DLG_ONE_FIELD_KIND(DlgNodeCancelChoices, mCancelGroup, int32_t, kTagged, false)
ENGINE_DLG_ONE_FIELD_KIND(DlgNodeConditional, mCases, DlgChildSetConditionalCase, kTagged, false)
ENGINE_DLG_ONE_FIELD_KIND(DlgNodeNotes, mNoteText, String, kTagged, true)
ENGINE_DLG_ONE_FIELD_KIND(DlgNodeText, mLangResProxy, LanguageResProxy, kTagged, false)
ENGINE_DLG_ONE_FIELD_KIND(DlgNodeStoryBoard, mStoryBoardImage, Symbol, 0, true)
ENGINE_DLG_ONE_FIELD_KIND(DlgNodeStart, mProdReportProps, PropertySet, 0, false)
ENGINE_DLG_ONE_FIELD_KIND(DlgNodeLogic, mRule, Rule, 0, false)
#undef ENGINE_DLG_ONE_FIELD_KIND

void MetaClassBuilder<DlgNodeWait>::Build(MetaClassDescription& description) {
    // Static because the description goes on using these records after Build returns. The layout
    // below is an ordinary local that is only read during the AddDlgMembers call. The same split
    // is used in every builder here.
    static MetaMemberDescription members[2];
    // Two base classes and no fields of its own. Each base gets its own row, so the condition set
    // is described as a part of the node in its own right, next to DlgNode.
    const ContainerMeta::MemberLayout layout[] = {
        BaseMember<DlgNodeWait, DlgNode>("Baseclass_DlgNode"),
        BaseMember<DlgNodeWait, DlgConditionSet>("Baseclass_DlgConditionSet"),
    };
    // The bound of members and the number of layout rows go together, here two and two. A new row
    // needs a larger bound as well.
    AddDlgMembers<DlgNodeWait>(description, members, layout);
}

// Besides its base the script node stores its text and two booleans, of which only the text row is
// tagged.
void MetaClassBuilder<DlgNodeScript>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[4];
    const ContainerMeta::MemberLayout layout[] = {
        BaseMember<DlgNodeScript, DlgNode>("Baseclass_DlgNode"),
        {"mScriptText", uint32_t(offsetof(DlgNodeScript, mScriptText)), kTagged, GetMetaClassDescription<String>()},
        {"mbBlocking", uint32_t(offsetof(DlgNodeScript, mbBlocking)), 0, GetMetaClassDescription<bool>()},
        {"mbExecuteOnInstanceRetire", uint32_t(offsetof(DlgNodeScript, mbExecuteOnInstanceRetire)), 0,
         GetMetaClassDescription<bool>()},
    };
    AddDlgMembers<DlgNodeScript>(description, members, layout);
}

// Values are added in the order given, each in front of the list, so every
// list below runs backwards.
void MetaClassBuilder<DlgNodeSequence>::Build(MetaClassDescription& description) {
    // Five records for five rows: the base at 0, mElements at 1, mPlaybackMode at 2, mLifetimeMode
    // at 3 and mElemUseCriteria at 4. The named-value calls at the end rely on these positions.
    static MetaMemberDescription members[5];
    // One entry for each row of kPlayback. The value arrays and the tables they are filled from
    // must keep the same length, so a new mode means changing both.
    static MetaEnumDescription playback[2];
    static MetaEnumDescription lifetime[3];
    // Read from the head, the linked list gives eSequential and then eShuffle, the reverse of this
    // table.
    static constexpr MetaNamedValue kPlayback[] = {{"eShuffle", DlgNodeSequence::eShuffle},
                                                   {"eSequential", DlgNodeSequence::eSequential}};
    // After linking, eLooping is at the head, followed by eSingleSequence and then
    // eSingleSequenceRepeatFinal. Swapping rows here changes the order in which a reader of the
    // list meets the names.
    static constexpr MetaNamedValue kLifetime[] = {
        {"eSingleSequenceRepeatFinal", DlgNodeSequence::eSingleSequenceRepeatFinal},
        {"eSingleSequence", DlgNodeSequence::eSingleSequence},
        {"eLooping", DlgNodeSequence::eLooping}};
    const ContainerMeta::MemberLayout layout[] = {
        BaseMember<DlgNodeSequence, DlgNode>("Baseclass_DlgNode"),
        {"mElements", uint32_t(offsetof(DlgNodeSequence, mElements)), kTagged,
         GetMetaClassDescription<DlgNodeSequence::DlgChildSetElement>()},
        {"mPlaybackMode", uint32_t(offsetof(DlgNodeSequence, mPlaybackMode)), 0, GetMetaClassDescription<int32_t>()},
        {"mLifetimeMode", uint32_t(offsetof(DlgNodeSequence, mLifetimeMode)), 0, GetMetaClassDescription<int32_t>()},
        {"mElemUseCriteria", uint32_t(offsetof(DlgNodeSequence, mElemUseCriteria)), kTagged,
         GetMetaClassDescription<DlgNodeCriteria>()},
    };
    AddDlgMembers<DlgNodeSequence>(description, members, layout);
    // Members are picked by index, not by name. If a row is inserted or moved in the layout, the
    // indices here must move too, or the names attach to the wrong field without any compile
    // error.
    SetDlgNamedValues(members[2], LinkNamedValues(playback, kPlayback));
    SetDlgNamedValues(members[3], LinkNamedValues(lifetime, kLifetime));
}

// Much like the sequence node, but without playback or lifetime modes, so no named values are
// needed and AddDlgMembers is the last step.
void MetaClassBuilder<DlgNodeParallel>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[3];
    // DlgChildSetElement is nested in both the parallel and the sequence node. The qualified name
    // matters: this row must describe the parallel node's own set, not its namesake.
    const ContainerMeta::MemberLayout layout[] = {
        BaseMember<DlgNodeParallel, DlgNode>("Baseclass_DlgNode"),
        {"mPElements", uint32_t(offsetof(DlgNodeParallel, mPElements)), kTagged,
         GetMetaClassDescription<DlgNodeParallel::DlgChildSetElement>()},
        {"mElemUseCriteria", uint32_t(offsetof(DlgNodeParallel, mElemUseCriteria)), kTagged,
         GetMetaClassDescription<DlgNodeCriteria>()},
    };
    AddDlgMembers<DlgNodeParallel>(description, members, layout);
}

// The node's own block comes last.
void MetaClassBuilder<DlgNodeChore>::Build(MetaClassDescription& description) {
    // The base sits at index 3 here, not at 0 as in the other node kinds, so code that handles
    // members by position can't assume that the base comes first.
    static MetaMemberDescription members[4];
    // Install takes the record by reference, so each installed operation needs one of its own. Two
    // are installed below, hence the bound of two; they are static for the same reason as the
    // members.
    static MetaOperationDescription operations[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mChore", uint32_t(offsetof(DlgNodeChore, mChore)), 0, GetMetaClassDescription<Handle<Chore>>()},
        {"mPriority", uint32_t(offsetof(DlgNodeChore, mPriority)), 0, GetMetaClassDescription<int32_t>()},
        {"mLooping", uint32_t(offsetof(DlgNodeChore, mLooping)), 0, GetMetaClassDescription<bool>()},
        BaseMember<DlgNodeChore, DlgNode>("Baseclass_DlgNode"),
    };
    AddDlgMembers<DlgNodeChore>(description, members, layout);
    // Replaces plain member-wise serialization for this kind with the strict form, so a caller
    // gets a flat failure for anything short of success. The members described just above are
    // still what gets written or read.
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &SerializeMembersOrFail);
    // The chore node answers this operation with success and does no work for it.
    ContainerMeta::Install(description, operations[1], eMetaOpFloatPass, &KindOperationSucceeds);
}

void MetaClassBuilder<DlgNodeIdle>::Build(MetaClassDescription& description) {
    // Seven records, of which two get names: mOverrideOptionTime at index 2 and
    // mOverrideOptionStyle at index 3. mTransitionStyleOverride at index 5 is also an int32_t but
    // stays a plain number.
    static MetaMemberDescription members[7];
    // Both options use the same names, yet each has its own entries. Linking writes into the
    // entries, so every member gets a separate list even though the source table is shared.
    static MetaEnumDescription time[2];
    static MetaEnumDescription style[2];
    // One table serves both calls at the end of the builder. Linked, each list starts with
    // eOverride and ends with eUseDefaults.
    static constexpr MetaNamedValue kOption[] = {{"eUseDefaults", DlgNodeIdle::eUseDefaults},
                                                 {"eOverride", DlgNodeIdle::eOverride}};
    const ContainerMeta::MemberLayout layout[] = {
        BaseMember<DlgNodeIdle, DlgNode>("Baseclass_DlgNode"),
        {"mhIdle", uint32_t(offsetof(DlgNodeIdle, mhIdle)), 0, GetMetaClassDescription<Handle<Chore>>()},
        {"mOverrideOptionTime", uint32_t(offsetof(DlgNodeIdle, mOverrideOptionTime)), 0,
         GetMetaClassDescription<int32_t>()},
        {"mOverrideOptionStyle", uint32_t(offsetof(DlgNodeIdle, mOverrideOptionStyle)), 0,
         GetMetaClassDescription<int32_t>()},
        {"mTransitionTimeOverride", uint32_t(offsetof(DlgNodeIdle, mTransitionTimeOverride)), 0,
         GetMetaClassDescription<float>()},
        {"mTransitionStyleOverride", uint32_t(offsetof(DlgNodeIdle, mTransitionStyleOverride)), kTagged,
         GetMetaClassDescription<int32_t>()},
        {"mIdleSlot", uint32_t(offsetof(DlgNodeIdle, mIdleSlot)), kTagged, GetMetaClassDescription<int32_t>()},
    };
    AddDlgMembers<DlgNodeIdle>(description, members, layout);
    SetDlgNamedValues(members[2], LinkNamedValues(time, kOption));
    SetDlgNamedValues(members[3], LinkNamedValues(style, kOption));
}

void MetaClassBuilder<DlgNodeJump>::Build(MetaClassDescription& description) {
    // The largest layout here, with eight rows. The four int32_t fields take indices 3 to 6, and
    // three of them are given names.
    static MetaMemberDescription members[8];
    static MetaEnumDescription target[3];
    static MetaEnumDescription behavior[3];
    static MetaEnumDescription visibility[3];
    // Linked, this runs eToName, eToParent, eToNodeAfterParentWaitNode.
    static constexpr MetaNamedValue kTarget[] = {
        {"eToNodeAfterParentWaitNode", DlgNodeJump::eToNodeAfterParentWaitNode},
        {"eToParent", DlgNodeJump::eToParent},
        {"eToName", DlgNodeJump::eToName}};
    // Linked, this runs eReturn, eJumpExecuteAndReturn, eJumpAndExecute.
    static constexpr MetaNamedValue kBehavior[] = {{"eJumpAndExecute", DlgNodeJump::eJumpAndExecute},
                                                   {"eJumpExecuteAndReturn", DlgNodeJump::eJumpExecuteAndReturn},
                                                   {"eReturn", DlgNodeJump::eReturn}};
    static constexpr MetaNamedValue kVisibility[] = {{"eIgnoreVisibility", DlgNodeJump::eIgnoreVisibility},
                                                     {"eObeyVisibility", DlgNodeJump::eObeyVisibility},
                                                     {"eReturn", DlgNodeJump::eReturn}};
    const ContainerMeta::MemberLayout layout[] = {
        BaseMember<DlgNodeJump, DlgNode>("Baseclass_DlgNode"),
        {"mJumpToLink", uint32_t(offsetof(DlgNodeJump, mJumpToLink)), kTagged, GetMetaClassDescription<DlgNodeLink>()},
        {"mJumpToName", uint32_t(offsetof(DlgNodeJump, mJumpToName)), 0, GetMetaClassDescription<Symbol>()},
        {"mJumpTargetClass", uint32_t(offsetof(DlgNodeJump, mJumpTargetClass)), 0, GetMetaClassDescription<int32_t>()},
        {"mJumpBehavior", uint32_t(offsetof(DlgNodeJump, mJumpBehavior)), 0, GetMetaClassDescription<int32_t>()},
        {"mChoiceTransparency", uint32_t(offsetof(DlgNodeJump, mChoiceTransparency)), 0,
         GetMetaClassDescription<int32_t>()},
        {"mVisibilityBehavior", uint32_t(offsetof(DlgNodeJump, mVisibilityBehavior)), 0,
         GetMetaClassDescription<int32_t>()},
        {"mhJumpToDlg", uint32_t(offsetof(DlgNodeJump, mhJumpToDlg)), 0, GetMetaClassDescription<Handle<Dlg>>()},
    };
    AddDlgMembers<DlgNodeJump>(description, members, layout);
    // Index 3 is mJumpTargetClass: the base, mJumpToLink and mJumpToName fill 0 to 2.
    SetDlgNamedValues(members[3], LinkNamedValues(target, kTarget));
    SetDlgNamedValues(members[4], LinkNamedValues(behavior, kBehavior));
    // The index goes from 4 to 6 because index 5 is mChoiceTransparency, an integer that has no
    // named values. Numbering these calls consecutively would put the visibility names on it.
    SetDlgNamedValues(members[6], LinkNamedValues(visibility, kVisibility));
}

// The node holds three separate child sets: the choices themselves, the children before a choice
// and those after it. Each has its own set type, so each is described through a different class
// description.
void MetaClassBuilder<DlgNodeChoices>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[4];
    const ContainerMeta::MemberLayout layout[] = {
        BaseMember<DlgNodeChoices, DlgNode>("Baseclass_DlgNode"),
        {"mChoices", uint32_t(offsetof(DlgNodeChoices, mChoices)), kTagged,
         GetMetaClassDescription<DlgChildSetChoice>()},
        {"mPreChoice", uint32_t(offsetof(DlgNodeChoices, mPreChoice)), kTagged,
         GetMetaClassDescription<DlgChildSetChoicesChildPre>()},
        {"mPostChoice", uint32_t(offsetof(DlgNodeChoices, mPostChoice)), kTagged,
         GetMetaClassDescription<DlgChildSetChoicesChildPost>()},
    };
    AddDlgMembers<DlgNodeChoices>(description, members, layout);
}

// ---- Children.

void MetaClassBuilder<DlgChoice>::Build(MetaClassDescription& description) {
    // Like DlgNodeWait, a choice is built from two bases and adds no fields. The first is DlgChild
    // here, and the condition set comes second in both.
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        BaseMember<DlgChoice, DlgChild>("Baseclass_DlgChild"),
        BaseMember<DlgChoice, DlgConditionSet>("Baseclass_DlgConditionSet"),
    };
    AddDlgMembers<DlgChoice>(description, members, layout);
}

// For children that store nothing beyond DlgChild. The statics inside the macro are separate for
// each class, since every expansion defines its own function. A child that gains a field has to
// leave this list and get a written-out builder, as DlgNodeSequence::Element has.
#define ENGINE_DLG_PLAIN_CHILD_DESCRIPTION(Child)                                                              \
    void MetaClassBuilder<Child>::Build(MetaClassDescription& description) {                                   \
        static MetaMemberDescription members[1];                                                               \
        const ContainerMeta::MemberLayout layout[] = {BaseMember<Child, DlgChild>("Baseclass_DlgChild")};    \
        AddDlgMembers<Child>(description, members, layout);                                                    \
    }
// The macro argument may be a qualified name, as with the nested DlgNodeParallel::PElement below,
// because it is only pasted in where a type name is expected.
ENGINE_DLG_PLAIN_CHILD_DESCRIPTION(DlgChoicesChildPre)
ENGINE_DLG_PLAIN_CHILD_DESCRIPTION(DlgChoicesChildPost)
ENGINE_DLG_PLAIN_CHILD_DESCRIPTION(DlgConditionalCase)
ENGINE_DLG_PLAIN_CHILD_DESCRIPTION(DlgNodeParallel::PElement)
#undef ENGINE_DLG_PLAIN_CHILD_DESCRIPTION

void MetaClassBuilder<DlgNodeSequence::Element>::Build(MetaClassDescription& description) {
    using Element = DlgNodeSequence::Element;
    // The base is at 0, mRepeat at 1 and mPlayPosition at 2; the last two are integers and both
    // receive names.
    static MetaMemberDescription members[3];
    // Eight entries: eOne to eSix, eIndefinitely and eMaxPlusOne. A further counted repeat needs a
    // larger bound along with its row in the table.
    static MetaEnumDescription repeat[8];
    static MetaEnumDescription position[3];
    // eMaxPlusOne has to stay the first row, since the extra flag at the end of this builder is
    // set on repeat[0]. Linking reverses the order, so that entry ends up last in the list, while
    // eOne is at the head.
    static constexpr MetaNamedValue kRepeat[] = {
        {"eMaxPlusOne", Element::eMaxPlusOne}, {"eIndefinitely", Element::eIndefinitely},
        {"eSix", Element::eSix},               {"eFive", Element::eFive},
        {"eFour", Element::eFour},             {"eThree", Element::eThree},
        {"eTwo", Element::eTwo},               {"eOne", Element::eOne}};
    // Linked, the list starts with eUnspecified, followed by eFirst and eLast.
    static constexpr MetaNamedValue kPosition[] = {
        {"eLast", Element::eLast}, {"eFirst", Element::eFirst}, {"eUnspecified", Element::eUnspecified}};
    const ContainerMeta::MemberLayout layout[] = {
        BaseMember<Element, DlgChild>("Baseclass_DlgChild"),
        {"mRepeat", uint32_t(offsetof(Element, mRepeat)), 0, GetMetaClassDescription<int32_t>()},
        {"mPlayPosition", uint32_t(offsetof(Element, mPlayPosition)), 0, GetMetaClassDescription<int32_t>()},
    };
    AddDlgMembers<Element>(description, members, layout);
    // This must run before the extra flag is added to repeat[0], because linking is what fills the
    // entries.
    SetDlgNamedValues(members[1], LinkNamedValues(repeat, kRepeat));
    SetDlgNamedValues(members[2], LinkNamedValues(position, kPosition));
    // The value past the counted repeats is marked.
    repeat[0].mFlags |= 0x20;
}

// ---- Child sets: everything they store is their base's.

#define ENGINE_DLG_SET_DESCRIPTION(Set, Child)                                                                 \
    void MetaClassBuilder<Set>::Build(MetaClassDescription& description) {                                     \
        static MetaMemberDescription members[1];                                                               \
        const ContainerMeta::MemberLayout layout[] = {BaseMember<Set, DlgChildSet>("Baseclass_DlgChildSet")}; \
        AddDlgMembers<Set>(description, members, layout, 0);                                                   \
    }
// Every set gets a one-row description. The child argument goes unused, and these are the only
// calls here that pass AddDlgMembers an explicit fourth argument, 0, in place of its default.
ENGINE_DLG_CHILD_SETS(ENGINE_DLG_SET_DESCRIPTION)
#undef ENGINE_DLG_SET_DESCRIPTION

#pragma GCC diagnostic pop

void DescribeDlgClasses() {
// The returned description is discarded; the call is made for its effect. The semicolon is part of
// the macro, so the lists can expand into a run of statements with no separators.
#define ENGINE_DLG_DESCRIBE(Type) GetMetaClassDescription<Type>();
// The two-argument form for the child-set list, again ignoring the child.
#define ENGINE_DLG_DESCRIBE_SET(Set, Child) GetMetaClassDescription<Set>();
    // Going through the same lists that generate the object operations means that a class added to
    // a list is requested here too, with no separate edit.
    ENGINE_DLG_NODE_KINDS(ENGINE_DLG_DESCRIBE)
    ENGINE_DLG_CHILD_CLASSES(ENGINE_DLG_DESCRIBE)
    ENGINE_DLG_CHILD_SETS(ENGINE_DLG_DESCRIBE_SET)
#undef ENGINE_DLG_DESCRIBE_SET
#undef ENGINE_DLG_DESCRIBE
    GetMetaClassDescription<DlgFolderChild>();
    // The classes from DlgFolderChild down to DlgLine are named one by one instead of coming from
    // the three lists. Another class outside those lists needs its own line here to be covered by
    // this function.
    GetMetaClassDescription<DlgConditionRule>();
    GetMetaClassDescription<DlgConditionTime>();
    GetMetaClassDescription<DlgConditionInput>();
    GetMetaClassDescription<NoteCollection>();
    GetMetaClassDescription<Note::Entry>();
    GetMetaClassDescription<DlgLineCollection>();
    GetMetaClassDescription<DlgLine>();
}
