/*
 * Translates device codes into engine codes through a small table of rows, where one device code
 * may have several rows and so yield several events. Initialize fills the table and publishes the
 * mapper, and QueuePlatformEvent then passes each event through MapEvent to the input queue. Two
 * bit masks, kept in step by AddMapping, let lookups reject unmapped codes before they walk the
 * rows. The engine-code mask is exact for codes in range, while the platform-code mask can only
 * rule a code out.
 */
#include "GameEngine/input/PlatformInputMapper.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/input/InputMapper.h"

#include <iterator>

template class DCArray<PlatformInputMapper::EventMapping>;

namespace {

// Owned here: created by Initialize, deleted by Shutdown, null outside that span.
PlatformInputMapper* gpPlatformInputMapper = nullptr;

// The built-in rows. A click and the controller's A and B also give the
// abstract confirm and cancel, after their own button.
constexpr PlatformInputMapper::EventMapping kBuiltInRows[] = {
    {InputCode::kLeftClick, InputCode::kMouseLeftButton},
    {InputCode::kLeftClick, InputCode::kAbstractConfirm},
    {InputCode::kRightClick, InputCode::kMouseRightButton},
    {InputCode::kRightClick, InputCode::kAbstractCancel},
    {InputCode::kXboxA, InputCode::kButton0},
    {InputCode::kXboxA, InputCode::kAbstractConfirm},
    {InputCode::kXboxB, InputCode::kButton0 + 1},
    {InputCode::kXboxB, InputCode::kAbstractCancel},
    {InputCode::kXboxX, InputCode::kButton0 + 2},
    {InputCode::kXboxY, InputCode::kButton0 + 3},
    {InputCode::kXboxL, InputCode::kButton0 + 4},
    {InputCode::kXboxR, InputCode::kButton0 + 5},
    {InputCode::kXboxBack, InputCode::kButton0 + 6},
    {InputCode::kXboxStart, InputCode::kButton0 + 7},
    {InputCode::kXboxLeftTrigger, InputCode::kButton0 + 8},
    {InputCode::kXboxRightTrigger, InputCode::kButton0 + 9},
    {InputCode::kXboxLeftStick, InputCode::kButton0 + 10},
    {InputCode::kXboxRightStick, InputCode::kButton0 + 11},
    {InputCode::kXboxLeft, InputCode::kDPadLeft},
    {InputCode::kXboxRight, InputCode::kDPadRight},
    {InputCode::kXboxUp, InputCode::kDPadUp},
    {InputCode::kXboxDown, InputCode::kDPadDown},
};

// The platform-code mask is indexed by the code modulo the code space.
int32_t PlatformBit(int32_t platformCode) {
    // The unsigned conversion keeps the index from going negative. Codes a whole code space apart
    // share a bit: 5 and kCodeSpace + 5 both use bit 5, so a set bit means "perhaps" and MapEvent
    // still compares the full code.
    return int32_t(uint32_t(platformCode) % uint32_t(InputCode::kCodeSpace));
}

} // namespace

void PlatformInputMapper::Initialize() {
    // A second call keeps the existing mapper and does not add the rows again, which would queue
    // every event twice.
    if (gpPlatformInputMapper)
        return;
    PlatformInputMapper* const mapper = new PlatformInputMapper();
    for (const EventMapping& row : kBuiltInRows)
        mapper->AddMapping(row.mPlatformInputCode, row.mInputCode);
    // Published only once the table is full, so Get does not hand out a half-built mapper.
    gpPlatformInputMapper = mapper;
}

void PlatformInputMapper::Shutdown() {
    PlatformInputMapper* const mapper = gpPlatformInputMapper;
    // Cleared before the delete, so that Get and QueuePlatformEvent see no mapper rather than one
    // being destroyed.
    gpPlatformInputMapper = nullptr;
    delete mapper;
}

PlatformInputMapper* PlatformInputMapper::Get() { return gpPlatformInputMapper; }

void PlatformInputMapper::QueuePlatformEvent(int32_t platformCode, int32_t event, float x, float y, Agent* agent,
                                             int32_t controllerIndex, InputMapper* target) {
    if (gpPlatformInputMapper)
        gpPlatformInputMapper->MapEvent(platformCode, event, x, y, agent, controllerIndex, target);
}

void PlatformInputMapper::AddMapping(int32_t platformCode, int32_t inputCode) {
    EventMapping* const row = mMappings.AddElement();
    // When the array yields no element, the row is dropped and both masks stay as they were.
    if (!row)
        return;
    row->mPlatformInputCode = platformCode;
    row->mInputCode = inputCode;
    // The mask has bits only for codes from 0 to kCodeSpace - 1. A row with an engine code outside
    // that range is still stored and still queues events, but it sets no bit here.
    if (inputCode >= 0 && inputCode < InputCode::kCodeSpace)
        SetBit(mInputCodeMask, inputCode);
    SetBit(mPlatformCodeMask, PlatformBit(platformCode));
}

bool PlatformInputMapper::IsInputCodeMapped(int32_t inputCode) const {
    // The range check has to come before TestBit, which indexes the mask without checking.
    return inputCode >= 0 && inputCode < InputCode::kCodeSpace && TestBit(mInputCodeMask, inputCode);
}

void PlatformInputMapper::GetPlatformCodes(int32_t inputCode, DArray<int32_t>& codes) const {
    // Cleared before the early return, so an unmapped code gives an empty list and not the
    // caller's old contents.
    codes.Clear();
    if (!IsInputCodeMapped(inputCode))
        return;
    for (const EventMapping& row : mMappings) {
        if (row.mInputCode == inputCode)
            codes.Append(row.mPlatformInputCode);
    }
}

void PlatformInputMapper::MapEvent(int32_t platformCode, int32_t event, float x, float y, Agent* agent,
                                   int32_t controllerIndex, InputMapper* target) const {
    // A clear bit proves that no row has this code, which spares the walk for unmapped buttons.
    if (!TestBit(mPlatformCodeMask, PlatformBit(platformCode)))
        return;
    for (const EventMapping& row : mMappings) {
        // The walk does not stop at the first match: with the built-in rows, kLeftClick queues
        // kMouseLeftButton and then kAbstractConfirm.
        if (row.mPlatformInputCode == platformCode)
            InputMapper::QueueRawEvent(row.mInputCode, event, x, y, agent, controllerIndex, target);
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void PlatformInputMapper::EventMapping::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mPlatformInputCode", META_MEMBER_OFFSET(EventMapping, mPlatformInputCode), 0,
         GetMetaClassDescription<int32_t>()},
        {"mInputCode", META_MEMBER_OFFSET(EventMapping, mInputCode), 0, GetMetaClassDescription<int32_t>()},
    };
    // Keeps the member storage and the layout rows equal in number when a field is added.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
