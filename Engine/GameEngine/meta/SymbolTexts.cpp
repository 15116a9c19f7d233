/*
 * Keeps recent Symbol texts in one process-wide table, indexed by CRC modulo the slot count and
 * guarded by one mutex. Remember overwrites whatever its slot held; Describe returns the text only
 * when the slot's CRC matches, otherwise the decimal number.
 */
#include "GameEngine/meta/SymbolTexts.h"

#include <cstring>
#include <mutex>

namespace {

constexpr uint32_t kSlotCount = 1024;

struct Slot {
    uint64_t mCrc = 0;
    char mText[SymbolTexts::kMaxTextLength + 1] = {};
};

struct Table {
    std::mutex mLock;
    Slot mSlots[kSlotCount];
};

Table& Texts() {
    static Table table;
    return table;
}

// CRCs 5 and 1029 both land in slot 5, so a reader must compare the full CRC before using the
// text.
Slot& SlotOf(Table& table, Symbol symbol) { return table.mSlots[symbol.GetCRC() % kSlotCount]; }

} // namespace

namespace SymbolTexts {

void Remember(Symbol symbol, const char* text) {
    if (symbol.IsEmpty() || !text)
        return;
    const size_t length = std::strlen(text);
    if (length > kMaxTextLength)
        return;
    Table& table = Texts();
    const std::lock_guard<std::mutex> lock(table.mLock);
    Slot& slot = SlotOf(table, symbol);
    if (slot.mCrc == symbol.GetCRC() && std::strcmp(slot.mText, text) == 0)
        return;
    slot.mCrc = symbol.GetCRC();
    std::memcpy(slot.mText, text, length + 1);
}

String Describe(Symbol symbol) {
    if (!symbol.IsEmpty()) {
        Table& table = Texts();
        const std::lock_guard<std::mutex> lock(table.mLock);
        const Slot& slot = SlotOf(table, symbol);
        if (slot.mCrc == symbol.GetCRC())
            return String(slot.mText);
    }
    return String(symbol.AsCrcText());
}

} // namespace SymbolTexts
