/*
 * Translates input codes into display names and converts between Windows virtual keys and input
 * codes. The work is table-driven: sorted name tables are searched by bisection, numbered runs
 * build names such as "F4" from a counter, and a list of ranges marks the keys whose code needs no
 * translation. Naming an engine code also asks the platform mapper, when one exists, which device
 * buttons produce it and appends their names. The tables are constant and the functions here keep
 * no state between calls.
 */
#include "GameEngine/input/InputCodes.h"

#include "GameEngine/input/PlatformInputMapper.h"
#include "GameEngine/containers/DArray.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

struct CodeName {
    int32_t mCode;
    const char* mpName;
};

// Runs of codes named by a prefix and a counter: "F1" to "F12" and the like.
struct NumberedRun {
    // Both ends are inclusive, here and in CodeRange, so a single code is written as a range with
    // equal ends such as {27, 27}.
    int32_t mFirst;
    int32_t mLast;
    const char* mpPrefix;
    // The number shown for mFirst; later codes count up from it.
    int32_t mFirstNumber;
};

struct CodeRange {
    int32_t mFirst;
    int32_t mLast;
};

// Returned for a gap in the tables as well as for a code outside them, so callers get printable
// text for any integer.
const char* const kUnknownName = " - UNKNOWN - ";

// Sorted by code.
constexpr CodeName kEngineNames[] = {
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
};

// These codes are absent from kEngineNames, and EngineCodeName tries the runs first. The empty
// prefix makes codes 48 to 57 print as the bare digits 0 to 9.
constexpr NumberedRun kEngineRuns[] = {
    {48, 57, "", 0},
    {96, 105, "NumberPad ", 0},
    {112, 123, "F", 1},
    {512, 523, "Button ", 0},
};

// Sorted by code.
constexpr CodeName kPlatformNames[] = {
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

// Keys whose engine code is the virtual key itself, both ways. The Windows
// and application keys become their codes, but no code becomes them again.
constexpr CodeRange kSameKeys[] = {
    {8, 9},     {12, 13},   {16, 20},   {27, 27},   {32, 40},   {42, 42},   {44, 57},
    {65, 90},   {96, 105},  {112, 123}, {144, 145}, {160, 183}, {186, 192}, {219, 222},
};
// Kept apart from kSameKeys because InputCodeToVirtualKey tests that list too; adding the range
// there would make the conversion work in both directions.
constexpr CodeRange kWindowsKeys = {91, 93};

// The mouse buttons share the virtual key space with the keyboard, but their input codes differ
// from their key values, so both conversions handle them in a switch before looking at the ranges.
constexpr int32_t kVirtualKeyLeftButton = 1;
constexpr int32_t kVirtualKeyRightButton = 2;
constexpr int32_t kVirtualKeyMiddleButton = 4;
// The key left of 1 on European layouts; it names as the tilde.
constexpr int32_t kVirtualKeyOem8 = 223;
constexpr int32_t kTildeCode = 192;

// Bisects the half-open range [first, last), so a table entry out of code order could make lookups
// miss. The search stops at the first entry not below the code, which need not be a match: code 10
// in the engine table lands on 12, "Clear", and gives null.
const char* FindName(const CodeName* first, const CodeName* last, int32_t code) {
    const CodeName* const found =
        std::lower_bound(first, last, code, [](const CodeName& entry, int32_t value) { return entry.mCode < value; });
    // The end test must come first, since a code above the last entry leaves found pointing past
    // the table.
    return found != last && found->mCode == code ? found->mpName : nullptr;
}

// A plain scan, so the order of the ranges does not matter. Code 41 falls between {32, 40} and
// {42, 42} and is rejected.
bool InSameKeys(int32_t code) {
    return std::any_of(std::begin(kSameKeys), std::end(kSameKeys),
                       [code](const CodeRange& range) { return code >= range.mFirst && code <= range.mLast; });
}

// Tries letters, then numbered runs, then the single names. The three sets do not overlap, so the
// order affects only the work done, not the result.
String EngineCodeName(int32_t code) {
    // Letter codes equal their ASCII capitals, so the code itself is the one-character name: 65
    // gives "A".
    if (code >= 'A' && code <= 'Z')
        return String(1, char(code));
    for (const NumberedRun& run : kEngineRuns) {
        if (code >= run.mFirst && code <= run.mLast) {
            char number[16];
            // The offset into the run plus its first number: code 115 gives 115 - 112 + 1 = 4 and
            // so "F4", while code 514 gives 514 - 512 + 0 = 2 and so "Button 2".
            std::snprintf(number, sizeof(number), "%d", int(code - run.mFirst + run.mFirstNumber));
            return String(run.mpPrefix) + number;
        }
    }
    const char* const name = FindName(std::begin(kEngineNames), std::end(kEngineNames), code);
    return String(name ? name : kUnknownName);
}

} // namespace

// Searches the platform table alone, so an engine code passed here comes back as unknown even when
// EngineCodeName has a name for it.
String GetPlatformInputCodeName(int32_t code) {
    const char* const name = FindName(std::begin(kPlatformNames), std::end(kPlatformNames), code);
    return String(name ? name : kUnknownName);
}

String GetInputCodeName(int32_t code) {
    String name = EngineCodeName(code);
    // Without a mapper the engine name is returned bare, so this can be called while no mapper
    // exists.
    const PlatformInputMapper* const mapper = PlatformInputMapper::Get();
    if (!mapper)
        return name;
    DArray<int32_t> platformCodes;
    mapper->GetPlatformCodes(code, platformCodes);
    for (int32_t i = 0; i < platformCodes.GetSize(); ++i) {
        // The first platform name opens the parenthesis and later ones follow a comma; the closing
        // one is added below only if the list was not empty.
        name += i == 0 ? " (" : ", ";
        name += GetPlatformInputCodeName(platformCodes[i]);
    }
    if (platformCodes.GetSize() > 0)
        name += ")";
    return name;
}

// Handles the keys whose code differs from the key first, then passes the listed ranges through
// unchanged. Any other key, negative values included, gives kNone.
int32_t VirtualKeyToInputCode(int32_t virtualKey) {
    switch (virtualKey) {
    // Left and right click return platform codes (0x1080 and 0x1081), whereas the middle button
    // returns an engine code. A caller that matches against mappings has to send the first two
    // through the platform mapper.
    case kVirtualKeyLeftButton:
        return InputCode::kLeftClick;
    case kVirtualKeyRightButton:
        return InputCode::kRightClick;
    case kVirtualKeyMiddleButton:
        return InputCode::kMouseMiddleButton;
    // Two keys share the tilde code, as 192 also maps to itself. Converting back yields 192, so
    // key 223 does not survive a round trip.
    case kVirtualKeyOem8:
        return kTildeCode;
    default:
        break;
    }
    const bool bWindowsKey = virtualKey >= kWindowsKeys.mFirst && virtualKey <= kWindowsKeys.mLast;
    return InSameKeys(virtualKey) || bWindowsKey ? virtualKey : InputCode::kNone;
}

// Inverts VirtualKeyToInputCode where it can. The click cases expect the platform codes; the
// engine code kMouseLeftButton (816) matches neither a case nor a range and gives 0.
int32_t InputCodeToVirtualKey(int32_t code) {
    switch (code) {
    case InputCode::kLeftClick:
        return kVirtualKeyLeftButton;
    case InputCode::kRightClick:
        return kVirtualKeyRightButton;
    case InputCode::kMouseMiddleButton:
        return kVirtualKeyMiddleButton;
    default:
        break;
    }
    // Codes 91 to 93 end up here and give 0, because kWindowsKeys is not consulted in this
    // direction.
    return InSameKeys(code) ? code : 0;
}
