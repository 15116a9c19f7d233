// The input code space: every name of the engine and platform lists, the
// built-in platform mapper's rows as the queue and the name function see
// them, and the virtual-key tables.

#include "GameEngine/input/InputCodes.h"
#include "GameEngine/input/InputMapper.h"
#include "GameEngine/input/InputMapperRawEvent.h"
#include "GameEngine/input/PlatformInputMapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// Compares the input code functions with tables written out by hand, over whole ranges of codes,
// so that an extra entry is noticed as well as a lost one. The two name lists are searched for the
// expected name of each code. The mapper's rows serve in both directions: from a platform code to
// the engine codes it queues, and from an engine code back to its platform codes. The mapper, the
// input switch and the event queue are static state shared by the tests, so the fixture sets them
// up and clears them around each test that uses it.
struct NamedCode {
    int32_t code;
    // Holds a bare name in the two lists, but the full text with the button names in the mapper's
    // name cases.
    const char* name;
};

// Compared character for character, so the spaces at both ends count.
const std::string kUnknown = " - UNKNOWN - ";

// The order of the entries does not matter, since Expected searches by code. Gaps are expectations
// too: 41 and 43 are not listed, so they must come out as unknown. A new engine name has to be
// added here as well, or the test of every code fails.
const NamedCode kEngineNames[] = {
    {0, "None"},
    {8, "Backspace"},
    {9, "Tab"},
    {12, "Clear"},
    {13, "Return"},
    {16, "Shift"},
    {17, "Control"},
    {18, "Alt"},
    {19, "Pause"},
    {20, "Caps Lock"},
    {27, "Escape"},
    {32, "Space Bar"},
    {33, "Page Up"},
    {34, "Page Down"},
    {35, "End"},
    {36, "Home"},
    {37, "Left"},
    {38, "Up"},
    {39, "Right"},
    {40, "Down"},
    {42, "Print Screen"},
    {44, "Snapshot"},
    {45, "Insert"},
    {46, "Delete"},
    {47, "Delp"},
    {91, "Left Windows"},
    {92, "Right Windows"},
    {93, "Application"},
    {106, "NumberPad *"},
    {107, "NumberPad +"},
    {109, "NumberPad -"},
    {110, "NumberPad ."},
    {111, "NumberPad /"},
    {144, "Num Lock"},
    {145, "Scroll Lock"},
    {146, "Android Back"},
    {160, "Left Shift"},
    {161, "Right Shift"},
    {162, "Left Control"},
    {163, "Right Control"},
    {164, "Left Menu"},
    {165, "Right Menu"},
    {186, "Colon"},
    {187, "Equals"},
    {188, "Comma"},
    {189, "Minus"},
    {190, "Period"},
    {191, "Slash"},
    {192, "Tilde"},
    {219, "Left Bracket"},
    {220, "Backslash"},
    {221, "Right Bracket"},
    {222, "Quote"},
    {256, "Enter"},
    {524, "D-Pad Up"},
    {525, "D-Pad Down"},
    {526, "D-Pad Right"},
    {527, "D-Pad Left"},
    {768, "Abstract Confirm"},
    {769, "Abstract Cancel"},
    {770, "Mouse Middle Button"},
    {771, "Mouse X Button"},
    {772, "Mouse Double Left Button"},
    {784, "Mouse Move"},
    {800, "Mouse Rollover"},
    {801, "Mouse Wheel Up"},
    {802, "Mouse Wheel Down"},
    {816, "Mouse Left Button"},
    {817, "Mouse Right Button"},
    {1024, "Left stick move"},
    {1025, "Right stick move"},
    {1026, "Trigger move"},
    {1280, "Gesture 2-Touch Single Tap"},
    {1281, "Gesture 2-Touch Double Tap"},
    {1296, "Gesture 1-Touch Swipe Left"},
    {1297, "Gesture 1-Touch Swipe Up"},
    {1298, "Gesture 1-Touch Swipe Right"},
    {1299, "Gesture 1-Touch Swipe Down"},
    {1300, "Gesture 2-Touches Swipe Left"},
    {1301, "Gesture 2-Touches Swipe Up"},
    {1302, "Gesture 2-Touches Swipe Right"},
    {1303, "Gesture 2-Touches Swipe Down"},
    {1304, "2-Touches Down"},
    {1305, "3-Touches Down"},
    {48, "0"},
    {49, "1"},
    {50, "2"},
    {51, "3"},
    {52, "4"},
    {53, "5"},
    {54, "6"},
    {55, "7"},
    {56, "8"},
    {57, "9"},
    {65, "A"},
    {66, "B"},
    {67, "C"},
    {68, "D"},
    {69, "E"},
    {70, "F"},
    {71, "G"},
    {72, "H"},
    {73, "I"},
    {74, "J"},
    {75, "K"},
    {76, "L"},
    {77, "M"},
    {78, "N"},
    {79, "O"},
    {80, "P"},
    {81, "Q"},
    {82, "R"},
    {83, "S"},
    {84, "T"},
    {85, "U"},
    {86, "V"},
    {87, "W"},
    {88, "X"},
    {89, "Y"},
    {90, "Z"},
    {96, "NumberPad 0"},
    {97, "NumberPad 1"},
    {98, "NumberPad 2"},
    {99, "NumberPad 3"},
    {100, "NumberPad 4"},
    {101, "NumberPad 5"},
    {102, "NumberPad 6"},
    {103, "NumberPad 7"},
    {104, "NumberPad 8"},
    {105, "NumberPad 9"},
    {112, "F1"},
    {113, "F2"},
    {114, "F3"},
    {115, "F4"},
    {116, "F5"},
    {117, "F6"},
    {118, "F7"},
    {119, "F8"},
    {120, "F9"},
    {121, "F10"},
    {122, "F11"},
    {123, "F12"},
    {512, "Button 0"},
    {513, "Button 1"},
    {514, "Button 2"},
    {515, "Button 3"},
    {516, "Button 4"},
    {517, "Button 5"},
    {518, "Button 6"},
    {519, "Button 7"},
    {520, "Button 8"},
    {521, "Button 9"},
    {522, "Button 10"},
    {523, "Button 11"},
};

// The same rules hold for the platform codes, which all have the bit 0x1000 set. The numbering has
// holes inside a group: 0x1506 and 0x1509 are not listed and must be unknown.
const NamedCode kPlatformNames[] = {
    {0x1080, "Left Click"},
    {0x1081, "Right Click"},
    {0x1100, "Xbox A"},
    {0x1101, "Xbox B"},
    {0x1102, "Xbox X"},
    {0x1103, "Xbox Y"},
    {0x1104, "Xbox L"},
    {0x1105, "Xbox R"},
    {0x1106, "Xbox Left Trigger"},
    {0x1107, "Xbox Right Trigger"},
    {0x1108, "Xbox Start"},
    {0x1109, "Xbox Back"},
    {0x110A, "Xbox Left Stick"},
    {0x110B, "Xbox Right Stick"},
    {0x110C, "Xbox Left"},
    {0x110D, "Xbox Right"},
    {0x110E, "Xbox Up"},
    {0x110F, "Xbox Down"},
    {0x1200, "WiiU A"},
    {0x1201, "WiiU B"},
    {0x1202, "WiiU X"},
    {0x1203, "WiiU Y"},
    {0x1204, "WiiU L"},
    {0x1205, "WiiU R"},
    {0x1206, "WiiU ZL"},
    {0x1207, "WiiU ZR"},
    {0x1208, "WiiU +"},
    {0x1209, "WiiU -"},
    {0x120A, "WiiU Left Stick"},
    {0x120B, "WiiU Right Stick"},
    {0x120C, "WiiU Left"},
    {0x120D, "WiiU Right"},
    {0x120E, "WiiU Up"},
    {0x120F, "WiiU Down"},
    {0x1300, "PS3 Square"},
    {0x1301, "PS3 Triangle"},
    {0x1302, "PS3 Circle"},
    {0x1303, "PS3 Cross"},
    {0x1304, "PS3 L1"},
    {0x1305, "PS3 L2"},
    {0x1306, "PS3 L3"},
    {0x1307, "PS3 R1"},
    {0x1308, "PS3 R2"},
    {0x1309, "PS3 R3"},
    {0x130A, "PS3 Start"},
    {0x130B, "PS3 Select"},
    {0x130C, "PS3 Left"},
    {0x130D, "PS3 Right"},
    {0x130E, "PS3 Up"},
    {0x130F, "PS3 Down"},
    {0x1400, "IPhone Double Tap"},
    {0x1500, "Vita Square"},
    {0x1501, "Vita Triangle"},
    {0x1502, "Vita Circle"},
    {0x1503, "Vita Cross"},
    {0x1504, "Vita L1"},
    {0x1505, "Vita L2"},
    {0x1507, "Vita R1"},
    {0x1508, "Vita R2"},
    {0x150A, "Vita Start"},
    {0x150B, "Vita Select"},
    {0x150C, "Vita Left"},
    {0x150D, "Vita Right"},
    {0x150E, "Vita Up"},
    {0x150F, "Vita Down"},
    {0x1600, "Apple Gamepad A"},
    {0x1601, "Apple Gamepad B"},
    {0x1602, "Apple Gamepad X"},
    {0x1603, "Apple Gamepad Y"},
    {0x1604, "Apple Gamepad L"},
    {0x1605, "Apple Gamepad R"},
    {0x1606, "Apple Gamepad Left"},
    {0x1607, "Apple Gamepad Right"},
    {0x1608, "Apple Gamepad Up"},
    {0x1609, "Apple Gamepad Down"},
    {0x1700, "PS4 Square"},
    {0x1701, "PS4 Triangle"},
    {0x1702, "PS4 Circle"},
    {0x1703, "PS4 Cross"},
    {0x1704, "PS4 L1"},
    {0x1705, "PS4 L2"},
    {0x1706, "PS4 L3"},
    {0x1707, "PS4 R1"},
    {0x1708, "PS4 R2"},
    {0x1709, "PS4 R3"},
    {0x170A, "PS4 Options"},
    {0x170B, "PS4 Touchpad Button"},
    {0x170C, "PS4 Left"},
    {0x170D, "PS4 Right"},
    {0x170E, "PS4 Up"},
    {0x170F, "PS4 Down"},
    {0x1800, "Xbox One A"},
    {0x1801, "Xbox One B"},
    {0x1802, "Xbox One X"},
    {0x1803, "Xbox One Y"},
    {0x1804, "Xbox One Left Shoulder"},
    {0x1805, "Xbox One Right Shoulder"},
    {0x1806, "Xbox One Left Trigger"},
    {0x1807, "Xbox One Right Trigger"},
    {0x1808, "Xbox One View"},
    {0x1809, "Xbox One Menu"},
    {0x180A, "Xbox One Left Stick"},
    {0x180B, "Xbox One Right Stick"},
    {0x180C, "Xbox One Left"},
    {0x180D, "Xbox One Right"},
    {0x180E, "Xbox One Up"},
    {0x180F, "Xbox One Down"},
};

// The built-in rows in row order: platform code, engine code.
const std::pair<int32_t, int32_t> kMapperRows[] = {
    {0x1080, 816}, {0x1080, 768}, {0x1081, 817}, {0x1081, 769}, {0x1100, 512}, {0x1100, 768},
    {0x1101, 513}, {0x1101, 769}, {0x1102, 514}, {0x1103, 515}, {0x1104, 516}, {0x1105, 517},
    {0x1109, 518}, {0x1108, 519}, {0x1106, 520}, {0x1107, 521}, {0x110A, 522}, {0x110B, 523},
    {0x110C, 527}, {0x110D, 526}, {0x110E, 524}, {0x110F, 525},
};

// Searches the half-open range from first up to last, where last is one past the final entry and
// must not be read. Should a code be listed twice, the first entry wins. The result is a
// std::string, so callers compare the text and not the pointers.
std::string Expected(const NamedCode* first, const NamedCode* last, int32_t code) {
    const NamedCode* const found =
        std::find_if(first, last, [code](const NamedCode& entry) { return entry.code == code; });
    return found != last ? found->name : kUnknown;
}

// Every code of both spaces and a margin past them: listed codes give their
// name, all others " - UNKNOWN - ".
TEST(InputCodeNames, EveryCodeNamesAsListedOrUnknown) {
    // The engine names are bare only while no mapper is installed. With one, 768 would give
    // "Abstract Confirm (Left Click, Xbox A)" and differ from the list. Tests that install a
    // mapper must therefore shut it down again.
    ASSERT_EQ(PlatformInputMapper::Get(), nullptr);
    // Starts below zero and ends at 0x20FF, well past the last listed platform code, 0x180F. Both
    // functions get every code, so an engine code must be unknown to the platform function and the
    // other way round.
    for (int32_t code = -2; code < 0x2100; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(GetInputCodeName(code).ToStdString(),
                  Expected(std::begin(kEngineNames), std::end(kEngineNames), code));
        EXPECT_EQ(GetPlatformInputCodeName(code).ToStdString(),
                  Expected(std::begin(kPlatformNames), std::end(kPlatformNames), code));
    }
    // Values far outside the lists must not be folded back into them. INT32_MIN has all its low
    // bits clear, so masking it instead of checking its range would give 0 and the name "None".
    for (const int32_t code : {INT32_MIN, INT32_MAX, 5000, 0x10080})
        EXPECT_EQ(GetInputCodeName(code).ToStdString(), kUnknown) << code;
}

// Gives each test the built-in mapper and enabled input; a test that needs either one off switches
// it off itself.
class PlatformMapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformInputMapper::Initialize();
        InputMapper::SetInputEnabled(true);
    }
    // Events still queued would show up in the next test's QueuedCodes, so the queue is emptied
    // here. The events are dropped and not dispatched, which matters for the made-up target in
    // TargetFollowsEachMappedEvent.
    void TearDown() override {
        InputMapper::DropQueuedEvents();
        InputMapper::SetInputEnabled(false);
        // After DropsWhatCannotBeQueued this is the second Shutdown in a row, so Shutdown has to
        // accept being called with no mapper installed.
        PlatformInputMapper::Shutdown();
    }

    // Copies the codes in queue order and leaves the events queued, because callers go on to check
    // the other fields of the same events.
    static std::vector<int32_t> QueuedCodes() {
        std::vector<int32_t> codes;
        for (const InputMapper::RawEvent& event : InputMapper::GetQueuedEvents())
            codes.push_back(event.mKey);
        return codes;
    }
};

// Each platform code queues the engine codes of its rows in row order, with
// the event's other fields unchanged; platform codes without a row, even
// ones equal to a row's code modulo the code space (0x3080), queue nothing.
TEST_F(PlatformMapperTest, PlatformCodesQueueTheirRowsInOrder) {
    // Groups the rows by platform code. Appending keeps the row order within a code, so 0x1080
    // gives {816, 768}, and that order is part of what is compared.
    std::map<int32_t, std::vector<int32_t>> byPlatformCode;
    for (const auto& [platformCode, inputCode] : kMapperRows)
        byPlatformCode[platformCode].push_back(inputCode);

    for (int32_t platformCode = 0x1000; platformCode < 0x4000; ++platformCode) {
        // Skips 0x2000 to 0x2FFF, which lack the platform bit. What remains is 0x1000 to 0x1FFF
        // and 0x3000 to 0x3FFF.
        if (!(platformCode & 0x1000))
            continue;
        SCOPED_TRACE(platformCode);
        // The values differ from each other and from zero, so a field that is lost or swapped
        // shows up. 0.25 and 0.75 are exact in binary, which allows comparing them with ==.
        InputMapper::QueueRawEvent(platformCode, 1, 0.25f, 0.75f, nullptr, 3, nullptr);
        // Uses find because operator[] would insert an empty entry for every code without a row.
        const auto found = byPlatformCode.find(platformCode);
        EXPECT_EQ(QueuedCodes(), found != byPlatformCode.end() ? found->second : std::vector<int32_t>{});
        for (const InputMapper::RawEvent& event : InputMapper::GetQueuedEvents()) {
            EXPECT_EQ(event.mType, 1);
            EXPECT_EQ(event.mX, 0.25f);
            EXPECT_EQ(event.mY, 0.75f);
            EXPECT_EQ(event.mController, 3);
            // No target was passed, so the filter must be empty and not hold a null entry.
            EXPECT_EQ(event.mIMAPFilter.GetSize(), 0);
        }
        // Without this the next code would be compared with the events of all codes before it.
        InputMapper::DropQueuedEvents();
    }
}

// Which platform buttons give each engine code, in row order.
TEST_F(PlatformMapperTest, EngineCodesAnswerTheirPlatformCodes) {
    const PlatformInputMapper* const mapper = PlatformInputMapper::Get();
    ASSERT_NE(mapper, nullptr);
    // Goes one past each end, -1 and kCodeSpace itself, where the answer must be an empty list and
    // not a read outside a table.
    for (int32_t code = -1; code <= InputCode::kCodeSpace; ++code) {
        SCOPED_TRACE(code);
        // The reverse lookup by a plain scan of the rows: 768 gives {0x1080, 0x1100}, and 65 gives
        // nothing.
        std::vector<int32_t> expected;
        for (const auto& [platformCode, inputCode] : kMapperRows) {
            if (inputCode == code)
                expected.push_back(platformCode);
        }
        DArray<int32_t> codes;
        codes.Append(-7);   // replaced, not appended to
        mapper->GetPlatformCodes(code, codes);
        EXPECT_EQ(std::vector<int32_t>(codes.begin(), codes.end()), expected);
        // The yes-or-no question must agree with the list for every code.
        EXPECT_EQ(mapper->IsInputCodeMapped(code), !expected.empty());
    }
}

// The buttons follow the name in parentheses, in row order and separated by commas; a code without
// a row keeps its bare name. 518 is Back and 519 is Start, because the rows pair 0x1109 with 518
// and 0x1108 with 519. 4224 is 0x1080, a platform code, which the engine name function does not
// know.
TEST_F(PlatformMapperTest, NamesCarryThePlatformButtonsThatGiveTheCode) {
    const NamedCode cases[] = {
        {768, "Abstract Confirm (Left Click, Xbox A)"},
        {769, "Abstract Cancel (Right Click, Xbox B)"},
        {816, "Mouse Left Button (Left Click)"},
        {512, "Button 0 (Xbox A)"},
        {518, "Button 6 (Xbox Back)"},
        {519, "Button 7 (Xbox Start)"},
        {527, "D-Pad Left (Xbox Left)"},
        {65, "A"},
        {0, "None"},
        {770, "Mouse Middle Button"},
        {4224, " - UNKNOWN - "},
        {5000, " - UNKNOWN - "},
    };
    for (const NamedCode& row : cases)
        EXPECT_EQ(GetInputCodeName(row.code).ToStdString(), row.name) << row.code;
}

// Engine codes need input enabled; platform codes need the mapper.
TEST_F(PlatformMapperTest, DropsWhatCannotBeQueued) {
    // The mapper is still installed here, so 0x1080 could be translated, but the engine codes it
    // stands for are refused just like the direct 816.
    InputMapper::SetInputEnabled(false);
    InputMapper::QueueRawEvent(816, 0, 0, 0, nullptr, -1, nullptr);
    InputMapper::QueueRawEvent(0x1080, 0, 0, 0, nullptr, -1, nullptr);
    EXPECT_TRUE(QueuedCodes().empty());

    InputMapper::SetInputEnabled(true);
    // Now input is enabled and only the mapper is gone. 0x1080 has nothing to translate it and is
    // dropped, while 65 needs no translation and is the one event left.
    PlatformInputMapper::Shutdown();
    InputMapper::QueueRawEvent(0x1080, 0, 0, 0, nullptr, -1, nullptr);
    InputMapper::QueueRawEvent(65, 0, 0, 0, nullptr, -1, nullptr);
    EXPECT_EQ(QueuedCodes(), std::vector<int32_t>{65});
}

// A target goes with every engine code of a platform code.
TEST_F(PlatformMapperTest, TargetFollowsEachMappedEvent) {
    // A made-up, suitably aligned address and not an object. It may be stored and compared but
    // never dereferenced, so no event carrying it may be dispatched.
    InputMapper* const target = reinterpret_cast<InputMapper*>(alignof(InputMapper) * 16);
    InputMapper::QueueRawEvent(0x1081, 0, 0, 0, nullptr, -1, target);
    // Stops the test if the events are not there, since the loop below would pass without checking
    // anything on an empty queue.
    ASSERT_EQ(QueuedCodes(), (std::vector<int32_t>{817, 769}));
    for (const InputMapper::RawEvent& event : InputMapper::GetQueuedEvents()) {
        // Has to be an ASSERT, because the next line reads element 0.
        ASSERT_EQ(event.mIMAPFilter.GetSize(), 1);
        EXPECT_EQ(event.mIMAPFilter[0], target);
    }
}

// Walks the linked list of members from the type's description. It needs no fixture, as only the
// type is examined and no mapper. Adding, renaming or reordering a member breaks it.
TEST(PlatformInputMapper, RowTypeDescribesItsTwoCodesInOrder) {
    using EventMapping = PlatformInputMapper::EventMapping;
    MetaClassDescription* const type = GetMetaClassDescription<EventMapping>();
    EXPECT_STREQ(type->mpTypeInfoName, "struct PlatformInputMapper::EventMapping");
    const MetaMemberDescription* const first = type->mpFirstMember;
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->mpName, "mPlatformInputCode");
    // Compares addresses, which relies on each type having a single description that every caller
    // receives.
    EXPECT_EQ(first->mpMemberDesc, GetMetaClassDescription<int32_t>());
    const MetaMemberDescription* const second = first->mpNextMember;
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->mpName, "mInputCode");
    EXPECT_EQ(second->mpMemberDesc, GetMetaClassDescription<int32_t>());
    // The null link ends the list, so there are exactly two members.
    EXPECT_EQ(second->mpNextMember, nullptr);
    // The array's name contains the element's full name, including the word "struct", so both
    // texts must change together.
    EXPECT_STREQ(GetMetaClassDescription<DCArray<EventMapping>>()->mpTypeInfoName,
                 "class DCArray<struct PlatformInputMapper::EventMapping>");
}

// Virtual keys to engine codes and back, at the edges of every run.
TEST(InputCodeKeys, VirtualKeysAndCodesTranslateBothWays) {
    // Each value goes through both functions, once read as a virtual key and once as an engine
    // code, and 0 means no counterpart. The directions are not always inverse: 91 is a code for
    // the key 91, but the code 91 gives no key. Key 223 gives 192, while 192 goes back to 192. The
    // mouse keys do return: 1 gives 0x1080 and 0x1080 gives 1. Elsewhere the rows sit on both
    // sides of a run's edge, such as 183 and 184.
    const struct {
        int32_t value;
        int32_t asVirtualKey;   // VirtualKeyToInputCode(value)
        int32_t asCode;         // InputCodeToVirtualKey(value)
    } cases[] = {
        {-1, 0, 0},       {0, 0, 0},         {1, 0x1080, 0},    {2, 0x1081, 0},    {3, 0, 0},
        {4, 770, 0},      {5, 0, 0},         {7, 0, 0},         {8, 8, 8},         {9, 9, 9},
        {10, 0, 0},       {11, 0, 0},        {12, 12, 12},      {13, 13, 13},      {14, 0, 0},
        {15, 0, 0},       {16, 16, 16},      {20, 20, 20},      {21, 0, 0},        {26, 0, 0},
        {27, 27, 27},     {28, 0, 0},        {31, 0, 0},        {32, 32, 32},      {40, 40, 40},
        {41, 0, 0},       {42, 42, 42},      {43, 0, 0},        {44, 44, 44},      {57, 57, 57},
        {58, 0, 0},       {64, 0, 0},        {65, 65, 65},      {90, 90, 90},      {91, 91, 0},
        {93, 93, 0},      {94, 0, 0},        {95, 0, 0},        {96, 96, 96},      {105, 105, 105},
        {106, 0, 0},      {109, 0, 0},       {111, 0, 0},       {112, 112, 112},   {123, 123, 123},
        {124, 0, 0},      {143, 0, 0},       {144, 144, 144},   {145, 145, 145},   {146, 0, 0},
        {159, 0, 0},      {160, 160, 160},   {183, 183, 183},   {184, 0, 0},       {185, 0, 0},
        {186, 186, 186},  {192, 192, 192},   {193, 0, 0},       {218, 0, 0},       {219, 219, 219},
        {222, 222, 222},  {223, 192, 0},     {224, 0, 0},       {255, 0, 0},       {256, 0, 0},
        {768, 0, 0},      {770, 0, 4},       {816, 0, 0},       {0x1080, 0, 1},    {0x1081, 0, 2},
        {0x1100, 0, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(VirtualKeyToInputCode(row.value), row.asVirtualKey);
        EXPECT_EQ(InputCodeToVirtualKey(row.value), row.asCode);
    }
}

} // namespace
