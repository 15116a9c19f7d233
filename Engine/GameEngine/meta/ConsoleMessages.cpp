/*
 * Supplies the names used in logged console messages and records the arguments of a printf-style
 * message as event values. AddMessageParameters walks the format string beside a copy of the
 * argument list; each conversion decides which C type is taken next, and the value goes to
 * EventLogger. Everything rests on taking the arguments in order and with the type the caller
 * passed, since one wrong read shifts all that follow. No text is formatted here.
 */
#include "GameEngine/meta/ConsoleMessages.h"

#include "GameEngine/meta/EventLogger.h"

#include <cstddef>
#include <cstdint>
#include <cwchar>

namespace ConsoleMessages {

const Symbol kTypeAssert("Assert");
const Symbol kTypeInformation("Information");
const Symbol kTypeWarning("Warning");
const Symbol kTypeError("Error");
const Symbol kTypeFatal("Fatal");

const Symbol kFieldTitle("Title");
// Every argument is logged under this one field, so only the order of the values tells which
// argument is which.
const Symbol kFieldMessageParameter("Message Parameter");
const Symbol kFieldTimestamp("Timestamp");
const Symbol kFieldFile("File");
const Symbol kFieldLine("Line");
const Symbol kFieldMessageType("Message Type");

const Symbol kCategoryGeneral("General");
const Symbol kCategoryChore("Chore");
const Symbol kCategoryLua("Lua");
const Symbol kCategoryGraphics("Graphics");
const Symbol kCategoryDialog("Dialog");
const Symbol kCategoryAudio("Audio");
const Symbol kCategoryQt("Qt");
const Symbol kCategoryExport("Export");
const Symbol kCategoryCore("Core");

// Numbers outside 1 to 4 give null, so callers must test the result. The name for 4 is "Fatal
// Error" while the symbol kTypeFatal is "Fatal", so the two cannot be compared as text.
const char* GetMessageTypeName(int type) {
    switch (type) {
    case 1: return "Information";
    case 2: return "Warning";
    case 3: return "Error";
    case 4: return "Fatal Error";
    default: return nullptr;
    }
}

} // namespace ConsoleMessages

namespace {

enum class LengthModifier { None, Char, Short, Long, LongLong, LongDouble, IntMax, Size, PtrDiff };

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsFlag(char c) {
    // '0' counts as a flag only ahead of the width: in "%05d" it is skipped here and the 5 is read
    // as the width, while in "%10d" the 0 belongs to the width.
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\'';
}

const char* ReadLengthModifier(const char* p, LengthModifier& length) {
    switch (*p) {
    case 'h':
        // The doubled letter is tested first. Otherwise "%hhd" would read as a short, and the
        // second 'h' would be taken for the conversion.
        if (p[1] == 'h') {
            length = LengthModifier::Char;
            return p + 2;
        }
        length = LengthModifier::Short;
        return p + 1;
    case 'l':
        if (p[1] == 'l') {
            length = LengthModifier::LongLong;
            return p + 2;
        }
        length = LengthModifier::Long;
        return p + 1;
    case 'q': length = LengthModifier::LongLong; return p + 1;
    case 'L': length = LengthModifier::LongDouble; return p + 1;
    case 'j': length = LengthModifier::IntMax; return p + 1;
    case 'z': length = LengthModifier::Size; return p + 1;
    case 't': length = LengthModifier::PtrDiff; return p + 1;
    default: length = LengthModifier::None; return p;
    }
}

// Signed conversions: the value printf would print, sign-extended.
int64_t ReadSigned(va_list& args, LengthModifier length) {
    switch (length) {
    // Types narrower than int are passed through "..." as int, so they are read as int and then
    // cut down: 200 under "%hhd" becomes -56.
    case LengthModifier::Char: return static_cast<signed char>(va_arg(args, int));
    case LengthModifier::Short: return static_cast<short>(va_arg(args, int));
    case LengthModifier::Long: return va_arg(args, long);
    case LengthModifier::LongLong:
    // 'L' on an integer conversion is read as long long, the same as "ll".
    case LengthModifier::LongDouble: return va_arg(args, long long);
    case LengthModifier::IntMax: return va_arg(args, intmax_t);
    case LengthModifier::Size: return static_cast<int64_t>(va_arg(args, size_t));
    case LengthModifier::PtrDiff: return va_arg(args, ptrdiff_t);
    case LengthModifier::None: break;
    }
    return va_arg(args, int);
}

// Unsigned conversions: the value printf would print, zero-extended.
uint64_t ReadUnsigned(va_list& args, LengthModifier length) {
    switch (length) {
    // Read at the promoted width and then narrowed: -1 under "%hhu" becomes 255.
    case LengthModifier::Char: return static_cast<unsigned char>(va_arg(args, unsigned int));
    case LengthModifier::Short: return static_cast<unsigned short>(va_arg(args, unsigned int));
    case LengthModifier::Long: return va_arg(args, unsigned long);
    case LengthModifier::LongLong:
    case LengthModifier::LongDouble: return va_arg(args, unsigned long long);
    case LengthModifier::IntMax: return va_arg(args, uintmax_t);
    case LengthModifier::Size: return va_arg(args, size_t);
    case LengthModifier::PtrDiff: return static_cast<uint64_t>(va_arg(args, ptrdiff_t));
    case LengthModifier::None: break;
    }
    return va_arg(args, unsigned int);
}

// Signed and unsigned values share this 64-bit form. A negative one arrives sign-extended, so -1
// is logged with all 64 bits set.
void AddInt(uint64_t value) {
    EventLogger::AddIntValue(ConsoleMessages::kFieldMessageParameter, value, 0, 0);
}

void AddText(const char* text) {
    EventLogger::AddStringValue(ConsoleMessages::kFieldMessageParameter, Symbol(text ? text : "(null)"), 0, 0);
}

// Width or precision: digits, or '*' taking an int argument.
const char* ReadNumberOrStar(const char* p, va_list& args) {
    if (*p == '*') {
        // A star takes an int from the list, and skipping it would shift every later argument. It
        // is logged as well: "%*d" with 5 and 42 gives the values 5 and 42.
        AddInt(static_cast<uint64_t>(static_cast<int64_t>(va_arg(args, int))));
        return p + 1;
    }
    // A number written in the format takes no argument and is not logged. With no digits the
    // pointer stays where it is, which also covers "%.f".
    while (IsDigit(*p))
        ++p;
    return p;
}

// The list is passed by reference so that every helper moves the same position forward.
void WalkFormat(const char* format, va_list& args) {
    const char* p = format;
    while (*p) {
        if (*p++ != '%')
            continue;
        // "%%" prints a percent sign and takes no argument. Both characters are passed over so
        // that the second does not start a new conversion.
        if (*p == '%') {
            ++p;
            continue;
        }
        // Numbered arguments ("%2$d") cannot be read in order: stop here.
        const char* digits = p;
        // Looks ahead with a pointer of its own, so for "%20d" p still stands at the 2 when flags
        // and width are read.
        while (IsDigit(*digits))
            ++digits;
        if (*digits == '$')
            return;

        // Flags, width, precision, length and conversion are read in the order printf lays down.
        while (IsFlag(*p))
            ++p;
        p = ReadNumberOrStar(p, args);
        if (*p == '.')
            p = ReadNumberOrStar(p + 1, args);
        LengthModifier length;
        p = ReadLengthModifier(p, length);

        const char conversion = *p;
        // The format ended inside a conversion, as in "50%". Leaving here keeps p from stepping
        // past the terminator.
        if (!conversion)
            return;
        ++p;
        switch (conversion) {
        case 'd':
        case 'i':
            AddInt(static_cast<uint64_t>(ReadSigned(args, length)));
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            AddInt(ReadUnsigned(args, length));
            break;
        case 'a': case 'A':
        case 'e': case 'E':
        case 'f': case 'F':
        case 'g': case 'G': {
            // A float reaches "..." as a double, so only 'L' changes the type read.
            const double value = length == LengthModifier::LongDouble
                                     ? static_cast<double>(va_arg(args, long double))
                                     : va_arg(args, double);
            EventLogger::AddDoubleValue(ConsoleMessages::kFieldMessageParameter, value, 0, 0);
            break;
        }
        case 'c':
            if (length == LengthModifier::Long)
                AddInt(static_cast<uint64_t>(va_arg(args, wint_t)));
            else
                AddInt(static_cast<uint64_t>(static_cast<int64_t>(va_arg(args, int))));
            break;
        case 'C':
            AddInt(static_cast<uint64_t>(va_arg(args, wint_t)));
            break;
        case 's':
            // The wide pointer has to be taken from the list even though its text is not logged.
            // The placeholder keeps its position among the values.
            if (length == LengthModifier::Long) {
                va_arg(args, const wchar_t*);
                AddText("<undefined unicode string>");
            } else {
                AddText(va_arg(args, const char*));
            }
            break;
        case 'S':
            va_arg(args, const wchar_t*);
            AddText("<undefined unicode string>");
            break;
        // Both take a pointer, logged as a number. Nothing is written through the one for "%n".
        case 'p':
        case 'n':
            AddInt(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(va_arg(args, void*))));
            break;
        default:
            // Not a conversion that takes an argument ("%m" and unknown letters).
            break;
        }
    }
}

} // namespace

void AddMessageParameters(const char* format, va_list args) {
    if (!format)
        return;
    // Walking a copy leaves the caller's list at its start, so the caller can still format the
    // message with it. The copy needs its own va_end.
    va_list walk;
    va_copy(walk, args);
    WalkFormat(format, walk);
    va_end(walk);
}

ConsoleBase& WriteSymbol(ConsoleBase& console, const Symbol& symbol) {
    // The text is formed as for any streamed value and then discarded.
    (void)symbol.AsCrcText();
    return console;
}
