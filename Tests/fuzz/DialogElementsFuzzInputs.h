#pragma once

// What the legacy dialog element fuzzer does with one input, shared with the
// test that replays its saved inputs: the first byte chooses the element
// kind (1 exchange, 0 line, 5 text; any other value by its remainder), the
// rest is read as one stored element of that kind. A read either fails, or
// gives an element that writes and reads back to the same bytes and whose
// element queries stay inside its elements.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogLine.h"
#include "GameEngine/dialog/legacy/DialogText.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace DialogElementsFuzz {

using MetaStreamTest::Bytes;

constexpr uint8_t kKinds[] = {DialogBase::eElemType_Exchange, DialogBase::eElemType_Line,
                              DialogBase::eElemType_Text};

using MetaStreamTest::WritesBackTheSame;

// The queries by position answer inside the elements and count as the
// elements say; without a resource no line is found.
inline bool QueriesStayInside(const DialogExchange& exchange) {
    int32_t lines = 0;
    for (const DialogExchange::ExchangeElem& elem : exchange.mElems)
        lines += elem.mType == DialogExchange::eElemType_Line ? 1 : 0;
    DArray<int32_t> ids;
    exchange.GetElemIDsOfType(DialogExchange::eElemType_Line, ids);
    return exchange.GetNumLines() == lines && ids.GetSize() == lines && !exchange.GetLineAt(-1) &&
           !exchange.GetLineAt(lines) && !exchange.GetLineAt(0);
}

template <class T>
bool ReadAs(const Bytes& bytes, bool (*check)(const T&)) {
    T element;
    if (MetaStreamTest::ReadObject(bytes, element) != eMetaOp_Succeed)
        return true;
    return WritesBackTheSame(element) && (!check || check(element));
}

// False when a read breaks the rules above.
inline bool ReadElementInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return true;
    const Bytes bytes(data + 1, data + size);
    switch (kKinds[data[0] % std::size(kKinds)]) {
    case DialogBase::eElemType_Exchange:
        return ReadAs<DialogExchange>(bytes, &QueriesStayInside);
    case DialogBase::eElemType_Line:
        return ReadAs<DialogLine>(bytes, nullptr);
    default:
        return ReadAs<DialogText>(bytes, nullptr);
    }
}

inline Bytes Tagged(uint8_t kind, const Bytes& element) {
    Bytes tagged{kind};
    tagged.insert(tagged.end(), element.begin(), element.end());
    return tagged;
}

// Elements the engine wrote: an exchange with lines, a note and every
// string and handle set, a bare exchange, a line, and a text carrying an
// empty style guide list.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    DialogExchange exchange;
    exchange.mUID = 12;
    exchange.mElems.Append({3, DialogExchange::eElemType_Line});
    exchange.AddNote();
    exchange.mElems.Append({4, DialogExchange::eElemType_Line});
    exchange.mBranchLink = "docks";
    exchange.mEnterScript = "Enter()";
    exchange.mExitScript = "Exit()";
    exchange.mDispTextProxy.mLangID = 31;
    exchange.mExitTrigger = DialogExchange::kExitTriggerEndsDialog;
    exchange.mhChore = Handle<Chore>(Symbol("greeting.chore"));
    seeds.push_back(Tagged(DialogBase::eElemType_Exchange, MetaStreamTest::WriteObject(exchange)));
    DialogExchange bare;
    seeds.push_back(Tagged(DialogBase::eElemType_Exchange, MetaStreamTest::WriteObject(bare)));
    DialogLine line;
    line.mUID = 13;
    line.mLangResProxy.mLangID = 31;
    seeds.push_back(Tagged(DialogBase::eElemType_Line, MetaStreamTest::WriteObject(line)));
    DialogText text;
    text.mName = "sign";
    text.SetStyleGuides(new DCArray<StyleGuideRef>());
    seeds.push_back(Tagged(DialogBase::eElemType_Text, MetaStreamTest::WriteObject(text)));
    return seeds;
}

} // namespace DialogElementsFuzz
