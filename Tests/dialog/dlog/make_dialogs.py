# Writes the dialog fixtures from our stored layouts, independently of the
# engine: nothing here calls or reads engine code, the bytes follow the
# member lists below.
#
# A file is a current-format meta stream: "5VSM", the sizes of the default,
# debug and asynchronous sections, the version table, the default section,
# then the debug section, which holds a text length of 0 for every Symbol in
# the order written.
#
# In the default section a block is a 32-bit size that counts itself, then
# its contents; a String its length, then its bytes; a Symbol the CRC-64 of
# its lower-case text; a bool one byte, "1" or "0"; int32, uint32 and float
# four bytes. An object is its members in list order. Members whose type is
# int32, uint32, uint8, uint16, uint64, float, bool, Symbol or Flags stand bare;
# every other member, base-class entries among them, is blocked. A handle is
# the Symbol of its resource name (0 when empty). An array, map or set is an
# int32 count, then its elements (map: key then value) with no block each.
# A property set is its version (2) and flag word, then in one block its
# parent count and parent names, its type-group count and per group the
# value type's Symbol, the key count and per key its Symbol and its value.
#
# Objects held through a base pointer (nodes, children, conditions) are the
# Symbol of their class name, then the object. Some classes add a stream of
# their own to their members:
#   dialog        its members, the folder count and folders, the node count
#                 and per node its class Symbol and the node;
#   child set     the child count, then per child its class Symbol and child;
#   condition set the condition count, then per condition its class Symbol
#                 and the condition;
#   exchange      its members, then the note collection when mFlags has 0x1
#                 and the line collection when it has 0x2;
#   note          its members, the entry count, the entries;
#   note list     its members, the note count, the notes;
#   object props  its flag word, then the property set of each kind present
#                 (1 user, 2 production, 4 tool), in that order;
#   visibility    its members, then its rule when mFlags has bit 0;
#   props map     the definition count, then the definitions.
#
# The version table names each type a file writes through its member list,
# with a CRC of that list: the CRC-32 of a word of 0xFF bytes (0x00 for a
# type that stands bare), then per stored member its name, its type's Symbol
# and a blocked byte. A member list that differs from these refuses the
# files. layouts.txt lists every such type once, "<type> <crc>", so a test
# can hold the engine's records against them.
#
#   python3 make_dialogs.py
#
# It writes, next to itself: every-kind.dlog (all eighteen node kinds with
# their children, conditions, notes, lines, visibility and properties),
# harbour.dlog, empty.dlog, keeper.dlog, the per-language databases of
# keeper.dlog (keeper_english.landb and keeper_german.landb, written by
# ../../language/fixtures/make_language.py's writer: lines 21, 22 and 23 of
# the keeper's text nodes and exchange, one language each, both database 4),
# dialog_system_settings.dss,
# settings_categories_4_and_100.dss, settings_one_set_twice.dss, lamp.note
# and layouts.txt. Into ../fuzz_inputs/dlog (the dialog fuzzer's saved
# inputs) it writes every dialog above as "layout-<name>" and the damaged
# dialogs, each named for its damage: unknown-node-type, node-type-not-a-node,
# node-type-the-abstract-base, dependency-type-not-names,
# negative-folder-count, node-count-past-the-data, folder-cut-short,
# second-node-cut-short, child-class-not-a-child, negative-child-count,
# child-count-past-the-data, condition-class-not-a-condition,
# negative-condition-count, condition-fails-mid-set, notes-share-an-id,
# prev-loops-to-itself and next-is-itself (each ".dlog").
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'support'))
from stored_symbols import crc64   # noqa: E402

NULL_ID = '_*_**_TheEnd_**_*_'


def u8(v): return struct.pack('<B', v)
def u16(v): return struct.pack('<H', v)
def u32(v): return struct.pack('<I', v)
def i32(v): return struct.pack('<i', v)
def u64(v): return struct.pack('<Q', v)
def f32(v): return struct.pack('<f', v)
def block(body): return u32(len(body) + 4) + body
def string(text): return u32(len(text.encode())) + text.encode()
def boolean(v): return b'1' if v else b'0'
def symbol_crc(text): return crc64(text.lower().encode())


# ---- Layouts --------------------------------------------------------------------------

BASE = 0x10          # a base-class entry
NOT_STORED = 0x1     # left out of the stream and of the layout CRC

BARE_TYPES = {'int32', 'uint32', 'uint8', 'uint16', 'uint64', 'float', 'bool', 'Symbol', 'Flags'}
UNSTORED_TYPES = {'EnumBase'}


def base(name, flags=BASE): return ('Baseclass_' + name, name, flags)


NODE_KIND = [base('DlgNode')]
CHILD_KIND = [base('DlgChild')]
CHILD_SET = [base('DlgChildSet')]
ENUM_WRAPPER = [('mVal', 'int32', 0x40), base('EnumBase')]

# Member lists: (member name, type name, member flags), in stream order.
LAYOUTS = {
    'Symbol': [('mCrc64', 'uint64', 0)],
    'Flags': [('mFlags', 'int32', 0)],
    'TaskOwner': [('mTaskID', 'uint32', 0x20)],
    'UID::Generator': [('miNextUniqueID', 'int32', 0)],
    'UID::Owner': [('miUniqueID', 'int32', 0x20)],
    'DateStamp': [('mSec', 'uint8', 0), ('mMin', 'uint8', 0), ('mHour', 'uint8', 0), ('mMday', 'uint8', 0),
                  ('mMon', 'uint8', 0), ('mYear', 'uint8', 0), ('mWday', 'uint8', 0), ('mYday', 'uint16', 0),
                  ('mIsdst', 'uint8', 0)],
    'LanguageResProxy': [('mID', 'uint32', 0)],
    'LanguageDB': [base('UID::Owner'), base('UID::Generator'),
                   ('mLanguageResources', 'Map<unsignedint,LanguageRes,less<unsignedint>>', 0),
                   ('mRegistry', 'LocalizationRegistry', 0), ('mFlags', 'Flags', 0), ('mProjectID', 'uint32', 0),
                   ('mExpandedIDRanges', 'DCArray<ProjectDatabaseIDPair>', 0)],
    'LocalizationRegistry': [('mFlagIndexMap', 'Map<Symbol,int,less<Symbol>>', 0),
                             ('mFlagIndexMapReverse', 'Map<int,Symbol,less<int>>', 0)],
    'PropertySet': [('mPropVersion', 'int32', 0), ('mPropertyFlags', 'Flags', 0),
                    ('mKeyMap', 'Map<Symbol,PropertySet::KeyInfo,less<Symbol>>', NOT_STORED)],
    'Rule': [('mName', 'String', 0x4), ('mRuntimePropName', 'String', 0), ('mFlags', 'Flags', 0),
             ('mConditions', 'LogicGroup', 0), ('mActions', 'LogicGroup', 0), ('mElse', 'LogicGroup', 0),
             ('mAgentCategory', 'String', 0)],
    'LogicGroup': [('mOperator', 'int32', 0), ('mItems', 'Map<String,LogicGroup::LogicItem,less<String>>', 0),
                   ('mLogicGroups', 'DCArray<LogicGroup>', 0), ('mGroupOperator', 'int32', 0),
                   ('mType', 'int32', 0), ('mName', 'String', 0)],
    'LogicGroup::LogicItem': [base('PropertySet'), ('mName', 'String', 0),
                              ('mKeyNegateList', 'Map<Symbol,bool,less<Symbol>>', 0),
                              ('mKeyComparisonList', 'Map<Symbol,int,less<Symbol>>', 0),
                              ('mKeyActionList', 'Map<Symbol,int,less<Symbol>>', 0)],

    'Dlg': [base('DlgObjIDOwner', 0x30), base('TaskOwner'), ('mName', 'String', 0x20), ('mVersion', 'int32', 0x20),
            ('mDefFolderID', 'DlgObjID', 0x20), ('mLangDB', 'LanguageDB', 0x20), ('mProjectID', 'uint32', 0x20),
            ('mResourceLocationID', 'Symbol', 0x20), ('mChronology', 'int32', 0), ('mFlags', 'Flags', 0x20),
            ('mDependencies', 'DependencyLoader<1>', 0x20), ('mProdReportProps', 'PropertySet', 0),
            ('mJiraRecordManager', 'JiraRecordManager', 0x20), ('mbHasToolOnlyData', 'bool', 0x20)],
    'DlgFolder': [base('DlgObjIDOwner', 0x30), base('DlgObjectPropsOwner'), base('DlgChildSet', 0x30),
                  base('TaskOwner'), ('mName', 'Symbol', 0), ('mProdReportProps', 'PropertySet', 0)],
    'DlgFolderChild': CHILD_KIND,

    'DlgObjID': [('mID', 'Symbol', 0)],
    'DlgObjIDOwner': [('mDlgObjID', 'DlgObjID', 0x20)],
    'DlgNodeLink': [base('DlgObjIDOwner'), ('mRequiredCCType', 'int32', 0)],
    'DlgChainHead': [base('DlgObjIDOwner'), ('mLink', 'DlgNodeLink', 0)],

    'DlgNode': [base('DlgObjIDOwner', 0x30), base('DlgVisibilityConditionsOwner'), base('DlgObjectPropsOwner'),
                base('TaskOwner'), ('mPrev', 'DlgNodeLink', 0x20), ('mNext', 'DlgNodeLink', 0x20),
                ('mName', 'Symbol', 0x20), ('mFlags', 'Flags', 0x20), ('mChainContextTypeID', 'int32', 0x20)],
    'DlgChild': [base('DlgChainHead', 0x30), ('mName', 'Symbol', 0), base('DlgVisibilityConditionsOwner'),
                 base('DlgObjectPropsOwner'), ('mParent', 'DlgNodeLink', 0x20)],
    'DlgVisibilityConditionsOwner': [('mVisCond', 'DlgVisibilityConditions', 0)],
    'DlgVisibilityConditions': [('mbDiesOff', 'bool', 0), ('mFlags', 'Flags', 0x20),
                                ('mDownstreamVisCond', 'DlgDownstreamVisibilityConditions', 0),
                                ('mScriptVisCond', 'String', 0)],
    'DlgDownstreamVisibilityConditions': [('mNodeTypeFlags', 'Flags', 0), ('mMaxNumNodeEvals', 'int32', 0)],
    'DlgObjectPropsOwner': [('mDlgObjectProps', 'DlgObjectProps', 0)],
    'DlgObjectProps': [('mFlags', 'Flags', 0x20)],

    'DlgCondition': [base('DlgObjIDOwner', 0x30)],
    'DlgConditionTime': [base('DlgCondition'), ('mDurationClass', 'int32', 0x40), ('mSeconds', 'float', 0)],
    'DlgConditionInput': [base('DlgCondition')],
    'DlgConditionRule': [base('DlgCondition'), ('mRule', 'Rule', 0)],

    'DlgNodeCriteria': [('mTestType', 'DlgNodeCriteria::EnumTestT', 0),
                        ('mFlagsThreshold', 'DlgNodeCriteria::EnumThresholdT', 0),
                        ('mCriteriaThreshold', 'DlgNodeCriteria::EnumThresholdT', 0),
                        ('mDefaultResult', 'DlgNodeCriteria::EnumDefaultResultT', 0),
                        ('mClassFlags', 'Flags', 0), ('mClassIDs', 'Set<int,less<int>>', 0)],
    'DlgNodeCriteria::EnumTestT': ENUM_WRAPPER,
    'DlgNodeCriteria::EnumThresholdT': ENUM_WRAPPER,
    'DlgNodeCriteria::EnumDefaultResultT': ENUM_WRAPPER,

    'DlgConditionalCase': CHILD_KIND,
    'DlgNodeSequence::Element': CHILD_KIND + [('mRepeat', 'int32', 0x40), ('mPlayPosition', 'int32', 0x40)],
    'DlgNodeParallel::PElement': CHILD_KIND,
    'DlgChoice': CHILD_KIND + [base('DlgConditionSet')],
    'DlgChoicesChildPre': CHILD_KIND,
    'DlgChoicesChildPost': CHILD_KIND,
    'DlgChildSetConditionalCase': CHILD_SET,
    'DlgNodeSequence::DlgChildSetElement': CHILD_SET,
    'DlgNodeParallel::DlgChildSetElement': CHILD_SET,
    'DlgChildSetChoice': CHILD_SET,
    'DlgChildSetChoicesChildPre': CHILD_SET,
    'DlgChildSetChoicesChildPost': CHILD_SET,

    'DlgNodeCancelChoices': NODE_KIND + [('mCancelGroup', 'int32', 0x20)],
    'DlgNodeConditional': NODE_KIND + [('mCases', 'DlgChildSetConditionalCase', 0x20)],
    'DlgNodeNotes': NODE_KIND + [('mNoteText', 'String', 0x20)],
    'DlgNodeText': NODE_KIND + [('mLangResProxy', 'LanguageResProxy', 0x20)],
    'DlgNodeStoryBoard': NODE_KIND + [('mStoryBoardImage', 'Symbol', 0)],
    'DlgNodeStart': NODE_KIND + [('mProdReportProps', 'PropertySet', 0)],
    'DlgNodeLogic': NODE_KIND + [('mRule', 'Rule', 0)],
    'DlgNodeWait': NODE_KIND + [base('DlgConditionSet')],
    'DlgNodeExit': NODE_KIND,
    'DlgNodeMarker': NODE_KIND,
    'DlgNodeScript': NODE_KIND + [('mScriptText', 'String', 0x20), ('mbBlocking', 'bool', 0),
                                  ('mbExecuteOnInstanceRetire', 'bool', 0)],
    'DlgNodeSequence': NODE_KIND + [('mElements', 'DlgNodeSequence::DlgChildSetElement', 0x20),
                                    ('mPlaybackMode', 'int32', 0x40), ('mLifetimeMode', 'int32', 0x40),
                                    ('mElemUseCriteria', 'DlgNodeCriteria', 0x20)],
    'DlgNodeParallel': NODE_KIND + [('mPElements', 'DlgNodeParallel::DlgChildSetElement', 0x20),
                                    ('mElemUseCriteria', 'DlgNodeCriteria', 0x20)],
    'DlgNodeChore': [('mChore', 'Handle<Chore>', 0), ('mPriority', 'int32', 0), ('mLooping', 'bool', 0)] + NODE_KIND,
    'DlgNodeExchange': [('mPriority', 'float', 0), ('mhChore', 'Handle<Chore>', 0)] + NODE_KIND +
                       [('mEntries', 'DCArray<DlgNodeExchange::Entry>', 0x20)],
    'DlgNodeExchange::Entry': [('mID', 'int32', 0), ('mType', 'int32', 0x40)],
    'DlgNodeIdle': NODE_KIND + [('mhIdle', 'Handle<Chore>', 0), ('mOverrideOptionTime', 'int32', 0x40),
                                ('mOverrideOptionStyle', 'int32', 0x40), ('mTransitionTimeOverride', 'float', 0),
                                ('mTransitionStyleOverride', 'int32', 0x20), ('mIdleSlot', 'int32', 0x20)],
    'DlgNodeJump': NODE_KIND + [('mJumpToLink', 'DlgNodeLink', 0x20), ('mJumpToName', 'Symbol', 0),
                                ('mJumpTargetClass', 'int32', 0x40), ('mJumpBehavior', 'int32', 0x40),
                                ('mChoiceTransparency', 'int32', 0), ('mVisibilityBehavior', 'int32', 0x40),
                                ('mhJumpToDlg', 'Handle<Dlg>', 0)],
    'DlgNodeChoices': NODE_KIND + [('mChoices', 'DlgChildSetChoice', 0x20),
                                   ('mPreChoice', 'DlgChildSetChoicesChildPre', 0x20),
                                   ('mPostChoice', 'DlgChildSetChoicesChildPost', 0x20)],

    'NoteCollection': [base('UID::Generator'), ('mNotes', 'Map<int,Ptr<Note>,less<int>>', NOT_STORED)],
    'Note': [base('UID::Generator'), base('UID::Owner'), ('mEntries', 'DCArray<Ptr<Note::Entry>>', NOT_STORED),
             ('mName', 'String', 0)],
    'Note::Entry': [base('UID::Owner'), base('DlgObjIDOwner'), ('mAuthor', 'String', 0), ('mStamp', 'DateStamp', 0),
                    ('mCategory', 'String', 0), ('mText', 'String', 0)],
    'DlgLine': [base('UID::Owner'), base('DlgObjIDOwner', 0x30), ('mLangResProxy', 'LanguageResProxy', 0)],
    'DlgLineCollection': [base('UID::Generator'), ('mLines', 'Map<int,DlgLine,less<int>>', 0)],

    'DlgSystemSettings': [('mPropsMapUser', 'DlgObjectPropsMap', 0), ('mPropsMapProduction', 'DlgObjectPropsMap', 0)],
    'DlgObjectPropsMap::GroupDefinition': [base('UID::Owner'), ('mGroupCat', 'int32', 0), ('mVer', 'int32', 0),
                                           ('mhProps', 'Handle<PropertySet>', 0)],
}


def is_stored(member):
    _, type_name, flags = member
    return not (flags & NOT_STORED) and type_name not in UNSTORED_TYPES


def is_blocked(type_name): return type_name not in BARE_TYPES


def layout_crc(type_name):
    crc = zlib.crc32((b'\xff' if is_blocked(type_name) else b'\x00') * 4, 0)
    for member in filter(is_stored, LAYOUTS[type_name]):
        name, member_type, _ = member
        crc = zlib.crc32(name.encode(), crc)
        crc = zlib.crc32(u64(symbol_crc(member_type)), crc)
        crc = zlib.crc32(bytes([1 if is_blocked(member_type) else 0]), crc)
    return crc


WRITTEN_TYPES = set()   # every type of every file's version table


# ---- One stream -----------------------------------------------------------------------

class Writer:
    """Counts the Symbols of one file and gathers the types it writes."""

    def __init__(self):
        self.symbols = 0
        self.types = []

    def symbol(self, text):
        self.use('Symbol')
        self.symbols += 1
        return u64(symbol_crc(text))

    def use(self, type_name):
        if type_name not in self.types:
            self.types.append(type_name)

    def members(self, type_name, values):
        """The object as its member list: each stored member's value, blocked unless bare."""
        self.use(type_name)
        stored = [m for m in LAYOUTS[type_name] if is_stored(m)]
        assert [m[0] for m in stored] == list(values), (type_name, list(values))
        return b''.join(block(values[name]) if is_blocked(t) else values[name] for name, t, _ in stored)

    def file(self, body):
        WRITTEN_TYPES.update(self.types)
        table = b''.join(u64(symbol_crc(t)) + u32(layout_crc(t)) for t in self.types)
        debug = u32(0) * self.symbols
        return (u32(0x4D535635) + u32(len(body)) + u32(len(debug)) + u32(0) + u32(len(self.types)) + table +
                body + debug)


def flags(w, value): return w.members('Flags', {'mFlags': u32(value)})
def handle(w, name): return w.symbol(name)
def generator(w, next_id): return w.members('UID::Generator', {'miNextUniqueID': i32(next_id)})
def uid_owner(w, ident): return w.members('UID::Owner', {'miUniqueID': i32(ident)})
def task_owner(w, task=0): return w.members('TaskOwner', {'mTaskID': u32(task)})
def obj_id(w, text): return w.members('DlgObjID', {'mID': w.symbol(text)})
def id_owner(w, text): return w.members('DlgObjIDOwner', {'mDlgObjID': obj_id(w, text)})
def proxy(w, lang_id): return w.members('LanguageResProxy', {'mID': u32(lang_id)})


def node_link(w, target=NULL_ID, required=1):
    return w.members('DlgNodeLink', {'Baseclass_DlgObjIDOwner': id_owner(w, target), 'mRequiredCCType': i32(required)})


def key_value(type_name, value):
    if value is None:   # a key whose value is left out, for damaged sets
        return b''
    return {'String': string, 'int32': i32, 'bool': boolean}[type_name](value)


# keys: [(name, type name, value)], grouped by type in first-seen order.
def property_set(w, keys=(), parents=()):
    head = w.members('PropertySet', {'mPropVersion': i32(2), 'mPropertyFlags': flags(w, 0)})
    groups = {}
    for name, type_name, value in keys:
        groups.setdefault(type_name, []).append((name, value))
    body = i32(len(parents)) + b''.join(handle(w, p) for p in parents) + i32(len(groups))
    for type_name, group in groups.items():
        body += w.symbol(type_name) + i32(len(group))
        body += b''.join(w.symbol(name) + key_value(type_name, value) for name, value in group)
    return head + block(body)


def logic_item(w, name, keys):
    return w.members('LogicGroup::LogicItem', {
        'Baseclass_PropertySet': property_set(w, keys), 'mName': string(name),
        'mKeyNegateList': i32(0), 'mKeyComparisonList': i32(0), 'mKeyActionList': i32(0)})


def logic_group(w, items=(), group_type=1):
    stored = b''.join(string(name) + logic_item(w, name, keys) for name, keys in sorted(items))
    return w.members('LogicGroup', {
        'mOperator': i32(1), 'mItems': i32(len(items)) + stored, 'mLogicGroups': i32(0),
        'mGroupOperator': i32(1), 'mType': i32(group_type), 'mName': string('')})


# A rule whose conditions hold one item testing the given keys.
def rule(w, name, keys):
    return w.members('Rule', {
        'mName': string(name), 'mRuntimePropName': string(name + '_runtime'), 'mFlags': flags(w, 0x45),
        'mConditions': logic_group(w, [(name + '_item', keys)]), 'mActions': logic_group(w, group_type=2),
        'mElse': logic_group(w, group_type=2), 'mAgentCategory': string('keeper')})


def date_stamp(w, sec, minute, hour, mday, mon, year, wday, yday):
    return w.members('DateStamp', {
        'mSec': u8(sec), 'mMin': u8(minute), 'mHour': u8(hour), 'mMday': u8(mday), 'mMon': u8(mon),
        'mYear': u8(year), 'mWday': u8(wday), 'mYday': u16(yday), 'mIsdst': u8(0)})


# ---- Owner bases --------------------------------------------------------------------------

def visibility(w, dies_off=False, rule_keys=None, script='', node_types=0, max_evals=-999):
    downstream = w.members('DlgDownstreamVisibilityConditions', {
        'mNodeTypeFlags': flags(w, node_types), 'mMaxNumNodeEvals': i32(max_evals)})
    body = w.members('DlgVisibilityConditions', {
        'mbDiesOff': boolean(dies_off), 'mFlags': flags(w, 1 if rule_keys else 0),
        'mDownstreamVisCond': downstream, 'mScriptVisCond': string(script)})
    if rule_keys:
        body += rule(w, 'visible_rule', rule_keys)
    return w.members('DlgVisibilityConditionsOwner', {'mVisCond': body})


# user: the keys of the user set (kind 1), or None for no sets.
def object_props(w, user=None):
    props = w.members('DlgObjectProps', {'mFlags': flags(w, 0x1 if user is not None else 0)})
    if user is not None:
        props += property_set(w, user)
    return w.members('DlgObjectPropsOwner', {'mDlgObjectProps': props})


def polymorphic(w, items, count=None):
    """A count, then per object its class Symbol and the object."""
    body = b''.join(w.symbol(cls) + obj for cls, obj in items)
    return i32(len(items) if count is None else count) + body


# ---- Conditions ---------------------------------------------------------------------------

def condition_base(w, ident): return w.members('DlgCondition', {'Baseclass_DlgObjIDOwner': id_owner(w, ident)})


def time_condition(w, ident, seconds, duration=1):
    return ('DlgConditionTime', w.members('DlgConditionTime', {
        'Baseclass_DlgCondition': condition_base(w, ident), 'mDurationClass': i32(duration), 'mSeconds': f32(seconds)}))


def input_condition(w, ident):
    return ('DlgConditionInput', w.members('DlgConditionInput', {'Baseclass_DlgCondition': condition_base(w, ident)}))


def rule_condition(w, ident, rule_name, keys):
    return ('DlgConditionRule', w.members('DlgConditionRule', {
        'Baseclass_DlgCondition': condition_base(w, ident), 'mRule': rule(w, rule_name, keys)}))


# ---- Children -----------------------------------------------------------------------------

class Child:
    def __init__(self, cls, ident, name, link=NULL_ID, vis=None, user=None, **own):
        self.cls, self.ident, self.name, self.link = cls, ident, name, link
        self.vis, self.user, self.own = vis or {}, user, own


def child(w, c, parent):
    head = w.members('DlgChainHead', {'Baseclass_DlgObjIDOwner': id_owner(w, c.ident), 'mLink': node_link(w, c.link)})
    base_part = w.members('DlgChild', {
        'Baseclass_DlgChainHead': head, 'mName': w.symbol(c.name),
        'Baseclass_DlgVisibilityConditionsOwner': visibility(w, **c.vis),
        'Baseclass_DlgObjectPropsOwner': object_props(w, c.user), 'mParent': node_link(w, parent)})
    values = {'Baseclass_DlgChild': base_part}
    if c.cls == 'DlgNodeSequence::Element':
        values.update(mRepeat=i32(c.own.get('repeat', 2)), mPlayPosition=i32(c.own.get('position', 1)))
    if c.cls == 'DlgChoice':
        values['Baseclass_DlgConditionSet'] = polymorphic(w, [make(w) for make in c.own.get('conditions', [])])
    return (c.cls, w.members(c.cls, values))


def child_set(w, set_type, children, parent, count=None, raw=()):
    """raw: (class name, bytes) pairs appended as they are, for damaged sets."""
    items = [child(w, c, parent) for c in children] + list(raw)
    return w.members(set_type, {'Baseclass_DlgChildSet': polymorphic(w, items, count)})


# ---- Nodes --------------------------------------------------------------------------------

class Node:
    """One node: its class, identity and links; `own` holds the kind's own fields."""

    def __init__(self, cls, ident, name, prev=NULL_ID, next=NULL_ID, first=False, node_flags=0, context=1,
                 vis=None, user=None, **own):
        self.cls, self.ident, self.name, self.prev, self.next = cls, ident, name, prev, next
        self.flags = node_flags | (0x4 if first else 0)
        self.context, self.vis, self.user, self.own = context, vis or {}, user, own


def node_base(w, n):
    return w.members('DlgNode', {
        'Baseclass_DlgObjIDOwner': id_owner(w, n.ident),
        'Baseclass_DlgVisibilityConditionsOwner': visibility(w, **n.vis),
        'Baseclass_DlgObjectPropsOwner': object_props(w, n.user), 'Baseclass_TaskOwner': task_owner(w),
        'mPrev': node_link(w, n.prev, n.context), 'mNext': node_link(w, n.next, n.context),
        'mName': w.symbol(n.name), 'mFlags': flags(w, n.flags), 'mChainContextTypeID': i32(n.context)})


def criteria(w, test=1, flags_threshold=1, criteria_threshold=1, default=2, class_flags=0, class_ids=()):
    def wrapped(type_name, value): return w.members(type_name, {'mVal': i32(value)})
    return w.members('DlgNodeCriteria', {
        'mTestType': wrapped('DlgNodeCriteria::EnumTestT', test),
        'mFlagsThreshold': wrapped('DlgNodeCriteria::EnumThresholdT', flags_threshold),
        'mCriteriaThreshold': wrapped('DlgNodeCriteria::EnumThresholdT', criteria_threshold),
        'mDefaultResult': wrapped('DlgNodeCriteria::EnumDefaultResultT', default),
        'mClassFlags': flags(w, class_flags),
        'mClassIDs': i32(len(class_ids)) + b''.join(i32(v) for v in sorted(class_ids))})


def note_collection(w, next_id, notes):
    """notes: [(id, name, next entry id, [(entry id, author, category, text)])], in the order stored."""
    body = w.members('NoteCollection', {'Baseclass_UID::Generator': generator(w, next_id)}) + i32(len(notes))
    for note_id, name, next_entry, entries in notes:
        body += note(w, note_id, name, next_entry, entries)
    return body


def note(w, note_id, name, next_entry, entries):
    body = w.members('Note', {'Baseclass_UID::Generator': generator(w, next_entry),
                              'Baseclass_UID::Owner': uid_owner(w, note_id), 'mName': string(name)})
    body += i32(len(entries))
    for entry_id, author, category, text in entries:
        body += w.members('Note::Entry', {
            'Baseclass_UID::Owner': uid_owner(w, entry_id), 'Baseclass_DlgObjIDOwner': id_owner(w, ''),
            'mAuthor': string(author), 'mStamp': date_stamp(w, 30, 15, 9, 18, 11, 126, 5, 351 + entry_id),
            'mCategory': string(category), 'mText': string(text)})
    return body


def line_collection(w, next_id, lines):
    """lines: [(line id, object id, language id)]."""
    stored = b''.join(i32(line_id) + w.members('DlgLine', {
        'Baseclass_UID::Owner': uid_owner(w, line_id), 'Baseclass_DlgObjIDOwner': id_owner(w, ident),
        'mLangResProxy': proxy(w, lang)}) for line_id, ident, lang in sorted(lines))
    return w.members('DlgLineCollection', {'Baseclass_UID::Generator': generator(w, next_id),
                                           'mLines': i32(len(lines)) + stored})


def exchange(w, n):
    o = n.own
    entries = b''.join(w.members('DlgNodeExchange::Entry', {'mID': i32(i), 'mType': i32(t)}) for i, t in o['entries'])
    body = w.members('DlgNodeExchange', {
        'mPriority': f32(o.get('priority', 9900.0)), 'mhChore': handle(w, o.get('chore', '')),
        'Baseclass_DlgNode': node_base(w, n), 'mEntries': i32(len(o['entries'])) + entries})
    if n.flags & 0x1:
        body += note_collection(w, *o['notes'])
    if n.flags & 0x2:
        body += line_collection(w, *o['lines'])
    return body


def kind_fields(w, n):
    """The kind's own members after (or around) the node base, by class."""
    o = n.own
    cls = n.cls
    if cls == 'DlgNodeCancelChoices':
        return {'mCancelGroup': i32(o.get('group', 1))}
    if cls == 'DlgNodeConditional':
        return {'mCases': child_set(w, 'DlgChildSetConditionalCase', o.get('cases', []), n.ident,
                                    o.get('case_count'), o.get('raw_cases', ()))}
    if cls == 'DlgNodeNotes':
        return {'mNoteText': string(o.get('text', ''))}
    if cls == 'DlgNodeText':
        return {'mLangResProxy': proxy(w, o.get('line', 0))}
    if cls == 'DlgNodeStoryBoard':
        return {'mStoryBoardImage': w.symbol(o.get('image', ''))}
    if cls == 'DlgNodeStart':
        return {'mProdReportProps': property_set(w, o.get('report', ()))}
    if cls == 'DlgNodeLogic':
        return {'mRule': rule(w, o['rule'], o['keys'])}
    if cls == 'DlgNodeWait':
        return {'Baseclass_DlgConditionSet': polymorphic(w, [make(w) for make in o.get('conditions', [])],
                                                         o.get('condition_count'))}
    if cls in ('DlgNodeExit', 'DlgNodeMarker'):
        return {}
    if cls == 'DlgNodeScript':
        return {'mScriptText': string(o.get('text', '')), 'mbBlocking': boolean(o.get('blocking', False)),
                'mbExecuteOnInstanceRetire': boolean(o.get('on_retire', False))}
    if cls == 'DlgNodeSequence':
        return {'mElements': child_set(w, 'DlgNodeSequence::DlgChildSetElement', o.get('elements', []), n.ident),
                'mPlaybackMode': i32(o.get('playback', 1)), 'mLifetimeMode': i32(o.get('lifetime', 3)),
                'mElemUseCriteria': criteria(w, **o.get('criteria', {}))}
    if cls == 'DlgNodeParallel':
        return {'mPElements': child_set(w, 'DlgNodeParallel::DlgChildSetElement', o.get('elements', []), n.ident),
                'mElemUseCriteria': criteria(w, **o.get('criteria', {}))}
    if cls == 'DlgNodeIdle':
        return {'mhIdle': handle(w, o.get('idle', '')), 'mOverrideOptionTime': i32(o.get('time_option', 1)),
                'mOverrideOptionStyle': i32(o.get('style_option', 1)),
                'mTransitionTimeOverride': f32(o.get('time', 0.25)), 'mTransitionStyleOverride': i32(o.get('style', 4)),
                'mIdleSlot': i32(o.get('slot', 1))}
    if cls == 'DlgNodeJump':
        return {'mJumpToLink': node_link(w, *o.get('link', (NULL_ID, 1))), 'mJumpToName': w.symbol(o.get('to', '')),
                'mJumpTargetClass': i32(o.get('target', 1)), 'mJumpBehavior': i32(o.get('behavior', 1)),
                'mChoiceTransparency': i32(o.get('transparency', 0)),
                'mVisibilityBehavior': i32(o.get('visibility', 1)),
                'mhJumpToDlg': handle(w, o.get('dialog', ''))}
    if cls == 'DlgNodeChoices':
        return {'mChoices': child_set(w, 'DlgChildSetChoice', o.get('choices', []), n.ident),
                'mPreChoice': child_set(w, 'DlgChildSetChoicesChildPre', o.get('pre', []), n.ident),
                'mPostChoice': child_set(w, 'DlgChildSetChoicesChildPost', o.get('post', []), n.ident)}
    raise KeyError(cls)


def node_body(w, n):
    if n.cls == 'DlgNodeExchange':
        return exchange(w, n)
    if n.cls == 'DlgNodeChore':
        o = n.own
        return w.members('DlgNodeChore', {
            'mChore': handle(w, o.get('chore', '')), 'mPriority': i32(o.get('priority', 100)),
            'mLooping': boolean(o.get('looping', False)), 'Baseclass_DlgNode': node_base(w, n)})
    if n.cls == 'DlgNode':
        return node_base(w, n)
    return w.members(n.cls, {'Baseclass_DlgNode': node_base(w, n), **kind_fields(w, n)})


def node(w, n, type_name=None):
    """The node as the dialog stores it: its class Symbol (or another name), then the node."""
    return w.symbol(type_name or n.cls) + node_body(w, n)


# ---- Dialogs ------------------------------------------------------------------------------

def empty_language_database(w):
    registry = w.members('LocalizationRegistry', {'mFlagIndexMap': i32(0), 'mFlagIndexMapReverse': i32(0)})
    return w.members('LanguageDB', {
        'Baseclass_UID::Owner': uid_owner(w, 0), 'Baseclass_UID::Generator': generator(w, 0),
        'mLanguageResources': i32(0), 'mRegistry': registry, 'mFlags': flags(w, 0), 'mProjectID': u32(0),
        'mExpandedIDRanges': i32(0)})


def dependencies(w, names, type_name='DCArray<String>'):
    if names is None:
        return boolean(False)
    return boolean(True) + w.symbol(type_name) + u32(len(names)) + b''.join(string(n) for n in names)


class Folder:
    def __init__(self, name, ident, children=(), user=None):
        self.name, self.ident, self.children, self.user = name, ident, list(children), user


def folder(w, f):
    chains = polymorphic(w, [child(w, c, NULL_ID) for c in f.children])
    return w.members('DlgFolder', {
        'Baseclass_DlgObjIDOwner': id_owner(w, f.ident), 'Baseclass_DlgObjectPropsOwner': object_props(w, f.user),
        'Baseclass_DlgChildSet': chains, 'Baseclass_TaskOwner': task_owner(w), 'mName': w.symbol(f.name),
        'mProdReportProps': property_set(w)})


def dialog_members(w, name, ident='dialog-1', default_folder='folder-1', flags_word=0, chronology=0, names=None,
                   dependency_type='DCArray<String>'):
    return w.members('Dlg', {
        'Baseclass_DlgObjIDOwner': id_owner(w, ident), 'Baseclass_TaskOwner': task_owner(w),
        'mName': string(name), 'mVersion': i32(1), 'mDefFolderID': obj_id(w, default_folder),
        'mLangDB': empty_language_database(w), 'mProjectID': u32(0), 'mResourceLocationID': w.symbol(''),
        'mChronology': i32(chronology), 'mFlags': flags(w, flags_word),
        'mDependencies': dependencies(w, names, dependency_type), 'mProdReportProps': property_set(w),
        'mJiraRecordManager': b'', 'mbHasToolOnlyData': boolean(False)})


def dialog(head, folders, nodes, folder_count=None, node_count=None, cut=None):
    """A whole file; head(w) writes the members. `cut` keeps only that many bytes of what follows them."""
    w = Writer()
    body = head(w)
    rest = i32(len(folders) if folder_count is None else folder_count) + b''.join(folder(w, f) for f in folders)
    rest += i32(len(nodes) if node_count is None else node_count) + b''.join(
        node(w, n) if isinstance(n, Node) else n(w) for n in nodes)
    return w.file(body + (rest if cut is None else rest[:cut]))


# ---- The dialogs --------------------------------------------------------------------------

def harbour_head(w): return dialog_members(w, 'harbour.dlog', chronology=3, names=['harbour.landb'])


HARBOUR_FOLDERS = [Folder('Docks', 'folder-1', [Child('DlgFolderChild', 'docks-chain', 'docks', link='node-3')]),
                   Folder('Lighthouse', 'folder-2')]
HARBOUR_NODES = [
    Node('DlgNodeText', 'node-1', 'greeting', prev='node-3', next='node-2', line=11),
    Node('DlgNodeText', 'node-2', 'farewell', prev='node-1', line=12),
    Node('DlgNodeText', 'node-3', 'greeting', prev='docks-chain', next='node-1', first=True, line=13),
]


def chain(nodes, head):
    """Links the nodes in order: the first to the chain head, each to its neighbours."""
    for i, n in enumerate(nodes):
        n.prev = head if i == 0 else nodes[i - 1].ident
        n.next = nodes[i + 1].ident if i + 1 < len(nodes) else NULL_ID
        if i == 0:
            n.flags |= 0x4
    return nodes


MOOD = [('Mood', 'String', 'calm')]
TIDE = [('Tide High', 'bool', True)]


def every_kind():
    main = chain([
        Node('DlgNodeStart', 'every-start', 'start', report=[('Reviewer', 'String', 'Mara')]),
        Node('DlgNodeText', 'every-text', 'text', line=31, user=MOOD, vis=dict(rule_keys=TIDE)),
        Node('DlgNodeExchange', 'every-exchange', 'exchange', node_flags=0x3, priority=12.5, chore='keeper_talk.chore',
             entries=[(1, 1), (1, 2), (2, 1)],
             notes=(2, [(1, 'tone', 2, [(1, 'Mara', 'Direction', 'Slowly, tired.')])]),
             lines=(3, [(1, 'every-line-1', 101), (2, 'every-line-2', 102)])),
        Node('DlgNodeChoices', 'every-choices', 'choices', context=2, vis=dict(node_types=0x8, max_evals=5),
             choices=[Child('DlgChoice', 'every-choice-1', 'ask about the lamp', link='every-reply-1', user=MOOD,
                            conditions=[lambda w: input_condition(w, 'every-input'),
                                        lambda w: time_condition(w, 'every-time', 3.0)]),
                      Child('DlgChoice', 'every-choice-2', 'leave', link='every-reply-2',
                            vis=dict(script='return tide_high'))],
             pre=[Child('DlgChoicesChildPre', 'every-pre', 'before')],
             post=[Child('DlgChoicesChildPost', 'every-post', 'after')]),
        Node('DlgNodeConditional', 'every-conditional', 'conditional',
             cases=[Child('DlgConditionalCase', 'every-case-1', 'tide high', link='every-case-text'),
                    Child('DlgConditionalCase', 'every-case-2', 'tide low')]),
        Node('DlgNodeSequence', 'every-sequence', 'sequence', playback=2, lifetime=1,
             elements=[Child('DlgNodeSequence::Element', 'every-element-1', 'first', repeat=8, position=3),
                       Child('DlgNodeSequence::Element', 'every-element-2', 'second', repeat=4, position=2)],
             criteria=dict(test=2, flags_threshold=2, criteria_threshold=2, default=3, class_flags=0x5,
                           class_ids=[12, 4])),
        Node('DlgNodeParallel', 'every-parallel', 'parallel',
             elements=[Child('DlgNodeParallel::PElement', 'every-pelement-1', 'left'),
                       Child('DlgNodeParallel::PElement', 'every-pelement-2', 'right')],
             criteria=dict(default=1, class_ids=[13])),
        Node('DlgNodeWait', 'every-wait', 'wait',
             conditions=[lambda w: rule_condition(w, 'every-rule', 'tide_rule', TIDE)]),
        Node('DlgNodeLogic', 'every-logic', 'logic', rule='lamp_rule', keys=[('Lamp Lit', 'bool', True)]),
        Node('DlgNodeScript', 'every-script', 'script', vis=dict(dies_off=True), text="print('tide')", blocking=True,
             on_retire=True),
        Node('DlgNodeChore', 'every-chore', 'chore', chore='pier_wave.chore', priority=42, looping=True),
        Node('DlgNodeIdle', 'every-idle', 'idle', idle='keeper_idle.chore', time_option=2, style_option=2, time=0.75,
             style=6, slot=3),
        Node('DlgNodeJump', 'every-jump', 'jump', link=('every-text', 2), to='text', target=2, behavior=2,
             transparency=5, visibility=3, dialog='keeper.dlog'),
        Node('DlgNodeNotes', 'every-notes', 'notes', text='Remember the lamp.'),
        Node('DlgNodeCancelChoices', 'every-cancel', 'cancel', group=7),
        Node('DlgNodeMarker', 'every-marker', 'marker'),
        Node('DlgNodeStoryBoard', 'every-storyboard', 'storyboard', image='board_pier.png'),
        Node('DlgNodeExit', 'every-exit', 'exit'),
    ], 'every-main')
    replies = [
        Node('DlgNodeText', 'every-reply-1', 'reply lamp', prev='every-choice-1', first=True, line=41),
        Node('DlgNodeText', 'every-reply-2', 'reply leave', prev='every-choice-2', first=True, line=42),
        Node('DlgNodeText', 'every-case-text', 'case high', prev='every-case-1', first=True, line=43),
    ]
    aside = chain([Node('DlgNodeText', 'every-aside', 'aside', line=51)], 'every-aside-chain')
    talk = Folder('talk', 'every-folder', [Child('DlgFolderChild', 'every-main', 'main', link='every-start'),
                                           Child('DlgFolderChild', 'every-aside-chain', 'aside', link='every-aside')],
                  user=[('Chapter', 'int32', 2)])

    def head(w): return dialog_members(w, 'every-kind.dlog', ident='every-dialog', default_folder='every-folder')
    return dialog(head, [talk], main + replies + aside)


def keeper():
    main = chain([
        Node('DlgNodeText', 'k-1', 'greeting', line=21),
        Node('DlgNodeChoices', 'k-2', 'ask', context=2,
             choices=[Child('DlgChoice', 'kc-1', 'the lamp', link='k-r1'),
                      Child('DlgChoice', 'kc-2', 'the tide', link='k-r2')]),
        Node('DlgNodeSequence', 'k-3', 'musing',
             elements=[Child('DlgNodeSequence::Element', 'ke-1', 'once'),
                       Child('DlgNodeSequence::Element', 'ke-2', 'twice', repeat=3)]),
        Node('DlgNodeConditional', 'k-4', 'weather', cases=[Child('DlgConditionalCase', 'kk-1', 'storm')]),
        Node('DlgNodeExit', 'k-5', 'goodbye'),
    ], 'keeper-chain')
    replies = [
        Node('DlgNodeExchange', 'k-r1', 'lamp reply', prev='kc-1', first=True, node_flags=0x2, entries=[(1, 1)],
             lines=(2, [(1, 'k-line-1', 22)])),
        Node('DlgNodeText', 'k-r2', 'tide reply', prev='kc-2', first=True, line=23),
    ]
    talk = Folder('talk', 'keeper-folder', [Child('DlgFolderChild', 'keeper-chain', 'main', link='k-1')])

    def head(w): return dialog_members(w, 'Keeper.dlog', default_folder='keeper-folder', flags_word=0x4, names=[])
    return dialog(head, [talk], main + replies)


# ---- Damaged dialogs ------------------------------------------------------------------------

def damaged_head(w): return dialog_members(w, 'harbour.dlog', chronology=3)


LOOP_FOLDERS = [Folder('Docks', 'folder-1', [Child('DlgFolderChild', 'docks-chain', 'docks', link='node-1')])]


def loop_chain(last_prev=None, last_next=None):
    """Two nodes headed by the docks chain; the second's links may point at itself."""
    nodes = chain([Node('DlgNodeText', 'node-1', 'greeting', line=11),
                   Node('DlgNodeText', 'node-2', 'farewell', line=12)], 'docks-chain')
    nodes[1].prev = last_prev or nodes[1].prev
    nodes[1].next = last_next or nodes[1].next
    return nodes


def wait_with(conditions, count=None):
    return Node('DlgNodeWait', 'node-wait', 'wait', conditions=conditions, condition_count=count)


def cases_with(cases, count=None, raw=()):
    return Node('DlgNodeConditional', 'node-cond', 'weather', cases=cases, case_count=count, raw_cases=raw)


def failing_rule_condition(w):
    # The rule's item names a type that holds no values: its property set, and
    # so the condition, fails to read.
    return rule_condition(w, 'cond-bad', 'broken_rule', [('Tide High', 'DlgNode', None)])


def damaged_dialogs():
    head = damaged_head
    case = Child('DlgConditionalCase', 'case-1', 'storm')
    text = HARBOUR_NODES[0]
    return {
        'unknown-node-type.dlog': dialog(head, HARBOUR_FOLDERS, [lambda w: node(w, text, 'DlgNodeRope')]),
        'node-type-not-a-node.dlog':
            dialog(head, HARBOUR_FOLDERS, [lambda w: w.symbol('DialogTest::CountedRecord') + block(i32(0))]),
        'node-type-the-abstract-base.dlog': dialog(head, HARBOUR_FOLDERS, [Node('DlgNode', 'n', 'x')]),
        'dependency-type-not-names.dlog': dialog(
            lambda w: dialog_members(w, 'harbour.dlog', names=[], dependency_type='DialogTest::CountedRecord'), [], []),
        'negative-folder-count.dlog': dialog(head, [], [], folder_count=-1),
        'node-count-past-the-data.dlog': dialog(head, HARBOUR_FOLDERS, HARBOUR_NODES[:1], node_count=100000),
        'folder-cut-short.dlog':
            dialog(head, HARBOUR_FOLDERS, [], cut=4 + len(folder(Writer(), HARBOUR_FOLDERS[0])) + 10),
        'second-node-cut-short.dlog': dialog(head, [], HARBOUR_NODES[:2], cut=-3),
        'child-class-not-a-child.dlog': dialog(head, HARBOUR_FOLDERS, [cases_with(
            [case], raw=[('String', string('not a case'))])]),
        'negative-child-count.dlog': dialog(head, HARBOUR_FOLDERS, [cases_with([case], count=-1)]),
        'child-count-past-the-data.dlog': dialog(head, HARBOUR_FOLDERS, [cases_with([case], count=100000)]),
        'condition-class-not-a-condition.dlog': dialog(head, HARBOUR_FOLDERS, [wait_with(
            [lambda w: input_condition(w, 'cond-1'),
             lambda w: ('DlgNodeExit', node_body(w, Node('DlgNodeExit', 'cond-2', 'exit')))])]),
        'negative-condition-count.dlog': dialog(head, HARBOUR_FOLDERS, [wait_with([], count=-1)]),
        'condition-fails-mid-set.dlog': dialog(head, HARBOUR_FOLDERS, [wait_with(
            [lambda w: input_condition(w, 'cond-1'), failing_rule_condition,
             lambda w: time_condition(w, 'cond-3', 3.0)])]),
        'notes-share-an-id.dlog': dialog(head, HARBOUR_FOLDERS, [Node(
            'DlgNodeExchange', 'node-ex', 'exchange', node_flags=0x1, entries=[(1, 2)],
            notes=(2, [(1, 'first', 1, []), (1, 'second', 2, [(1, 'Mara', 'Direction', 'Again.')])]))]),
        'prev-loops-to-itself.dlog': dialog(head, LOOP_FOLDERS, loop_chain(last_prev='node-2')),
        'next-is-itself.dlog': dialog(head, LOOP_FOLDERS, loop_chain(last_next='node-2')),
    }


# ---- Settings and notes --------------------------------------------------------------------

def props_map(w, definitions):
    """definitions: [(id, category, property set name)], in the order stored."""
    return i32(len(definitions)) + b''.join(w.members('DlgObjectPropsMap::GroupDefinition', {
        'Baseclass_UID::Owner': uid_owner(w, ident), 'mGroupCat': i32(category), 'mVer': i32(2),
        'mhProps': handle(w, name)}) for ident, category, name in definitions)


def settings(user, production=()):
    w = Writer()
    body = w.members('DlgSystemSettings', {'mPropsMapUser': props_map(w, user),
                                           'mPropsMapProduction': props_map(w, production)})
    return w.file(body)


def note_file():
    w = Writer()
    return w.file(note(w, 3, 'lamp', 3, [(1, 'Mara', 'Direction', 'The lamp flickers here.'),
                                         (2, 'Ivo', 'Audio', 'Add the wind under this line.')]))


# ---- The keeper's per-language databases -------------------------------------------

def keeper_databases():
    sys.dont_write_bytecode = True   # leaves the writer's folder as it is
    sys.path.insert(0, os.path.join(HERE, '..', '..', 'language', 'fixtures'))
    import make_language as ml   # noqa: E402
    lines = {
        ml.ENGLISH: ['Evening, keeper.', 'The lamp burns all night.', 'The tide is turning.'],
        ml.GERMAN: ['Guten Abend, Waerter.', 'Die Lampe brennt die ganze Nacht.', 'Die Flut kehrt um.'],
    }

    def database(language):
        entries = [(21 + i, dict(name='keeper_%d.lang' % (21 + i), texts=[(language, text)]))
                   for i, text in enumerate(lines[language])]
        return ml.database(entries, owner=4, next_id=24, tags=(), project=0, pairs=())
    return {'keeper_english.landb': database(ml.ENGLISH), 'keeper_german.landb': database(ml.GERMAN)}


# ---- Output --------------------------------------------------------------------------------

def write(folder_name, file_name, data):
    os.makedirs(folder_name, exist_ok=True)
    with open(os.path.join(folder_name, file_name), 'wb') as out:
        out.write(data)


def main():
    dialogs = {
        'every-kind.dlog': every_kind(),
        'harbour.dlog': dialog(harbour_head, HARBOUR_FOLDERS, HARBOUR_NODES),
        'empty.dlog': dialog(lambda w: dialog_members(w, 'empty.dlog'), [], []),
        'keeper.dlog': keeper(),
    }
    others = {
        'dialog_system_settings.dss': settings([(1, 1002, 'module_dlg_choice_presentation.prop')],
                                               [(1, 1001, 'production_nodes.prop')]),
        'settings_categories_4_and_100.dss': settings([(1, 4, 'exchange_group.prop'), (2, 100, 'choice_group.prop')]),
        'settings_one_set_twice.dss': settings([(1, 1001, 'shared_group.prop'), (2, 1002, 'shared_group.prop')]),
        'lamp.note': note_file(),
        **keeper_databases(),
    }
    for file_name, data in {**dialogs, **others}.items():
        write(HERE, file_name, data)

    saved = os.path.join(HERE, '..', 'fuzz_inputs', 'dlog')
    for file_name, data in damaged_dialogs().items():
        write(saved, file_name, data)
    for file_name, data in dialogs.items():
        write(saved, 'layout-' + file_name, data)

    text = ''.join('%s %08x\n' % (t, layout_crc(t)) for t in sorted(WRITTEN_TYPES))
    with open(os.path.join(HERE, 'layouts.txt'), 'w', newline='\n') as out:
        out.write(text)


if __name__ == '__main__':
    main()
