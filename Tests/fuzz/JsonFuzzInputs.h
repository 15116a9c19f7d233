#pragma once

// What the JSON fuzzers do with one input, shared with the regression test
// that replays their saved inputs. Each answers false when the code under
// test gave an inconsistent result; crashes and sanitizer reports are
// findings on their own.
//
// Meta stream input: a JSON document, read into a Record as a versioned and
// as a plain document. A clean read is written back and read again: the
// second text must equal the first. (A plain document leaves out element
// counts, so a Record, which has containers, never reads cleanly from one:
// the plain read is there for the reading paths alone.)
// Event input: a JSON document, parsed whole and again fed to the parser in
// pieces of 1 to 16 bytes (the size follows the input's length); both must
// agree on success and, when they succeed, on every event. The meta stream's
// quick scanner must give up on it or agree with the whole parse.

#include "../metastream/MetaStreamJSONTestSupport.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/metastream/JsonEvent.h"
#include "GameEngine/metastream/JsonParser.h"
#include "GameEngine/metastream/JsonScanner.h"
#include "GameEngine/metastream/MetaStreamJSON.h"

#include <yajl/yajl_parse.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace JsonFuzz {
struct Record;
}

ENGINE_STRUCT_TYPE_NAME(JsonFuzz::Record);

namespace JsonFuzz {

using MetaStreamTest::AddMember;
using MetaStreamTest::OffsetOf;

// Members of every kind the document reader fills: scalars, strings,
// symbols, arrays, lists, sets, maps, a nested described struct, and
// containers of described structs.
struct Record {
    int32_t mId = 0;
    uint64_t mSize = 0;
    String mTitle;
    Symbol mKind;
    MetaStreamTest::Bundle mBundle;
    Set<Symbol> mTags;
    Set<String> mNames;
    Set<int32_t> mSlots;
    Map<String, int32_t> mCounts;
    Map<Symbol, String> mLabels;
    Map<int32_t, String> mLines;
    Map<String, DCArray<uint8_t>> mBlobs;
    Map<uint32_t, Set<Symbol>> mGroups;
    List<MetaStreamTest::Counter> mCounterList;
    Set<MetaStreamTest::Counter> mCounterSet;
    Map<String, MetaStreamTest::Counter> mCounterMap;

    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaMemberDescription m[16];
        int i = 0;
        auto add = [&](const char* name, auto Record::*member) {
            using Member = std::remove_reference_t<decltype(std::declval<Record&>().*member)>;
            AddMember(d, m[i++], name, OffsetOf(member), GetMetaClassDescription<Member>());
        };
        add("mId", &Record::mId);
        add("mSize", &Record::mSize);
        add("mTitle", &Record::mTitle);
        add("mKind", &Record::mKind);
        add("mBundle", &Record::mBundle);
        add("mTags", &Record::mTags);
        add("mNames", &Record::mNames);
        add("mSlots", &Record::mSlots);
        add("mCounts", &Record::mCounts);
        add("mLabels", &Record::mLabels);
        add("mLines", &Record::mLines);
        add("mBlobs", &Record::mBlobs);
        add("mGroups", &Record::mGroups);
        add("mCounterList", &Record::mCounterList);
        add("mCounterSet", &Record::mCounterSet);
        add("mCounterMap", &Record::mCounterMap);
    }
};

// A record with `scale` entries in each container, for seeds.
inline Record MakeRecord(int scale) {
    Record r;
    r.mId = 7 * scale - 3;
    r.mSize = 6000000000ull + uint64_t(scale);
    r.mTitle = "seed \"title\"\n";
    r.mKind = Symbol("seed kind");
    MetaStreamTest::Bundle& b = r.mBundle;
    b.mId = scale;
    b.mName = "bundle";
    b.mTag = Symbol("bundle tag");
    b.mbFlag = scale % 2 == 1;
    b.mScale = 0.25f * float(scale);
    b.mLast = ~0ull - uint64_t(scale);
    for (int i = 0; i < scale; ++i) {
        const String name = String("n") + char('a' + i % 26);
        b.mInts.PushBack(i - scale);
        b.mNames.PushBack(name);
        b.mWords.push_back(String("w"));
        DCArray<int32_t> row;
        row.PushBack(i);
        b.mGrid.PushBack(row);
        b.mGroups.push_back(DCArray<String>());
        b.mSymbols.PushBack(Symbol(name));
        b.mCounters.PushBack(MetaStreamTest::Counter{uint32_t(i)});
        r.mTags.insert(Symbol(name));
        r.mNames.insert(name);
        r.mSlots.insert(i * 1000 - 5);
        r.mCounts[name] = -i;
        r.mLabels[Symbol(name)] = name + "\\label";
        r.mLines[i] = String("line");
        DCArray<uint8_t>& blob = r.mBlobs[name];
        for (int k = 0; k <= i % 5; ++k)
            blob.PushBack(uint8_t(37 * k + i));
        r.mGroups[uint32_t(i % 3)].insert(Symbol(name));
        r.mCounterList.push_back(MetaStreamTest::Counter{uint32_t(7 * i)});
        r.mCounterSet.insert(MetaStreamTest::Counter{uint32_t(i + 100)});
        r.mCounterMap[name].mCount = uint32_t(i * i);
    }
    return r;
}

// Reads one record; true when the read succeeded and the stream holds no error.
inline bool ReadRecord(const std::string& text, int32_t variant, Record& record) {
    return MetaStreamTest::ReadJSON(text, record, variant) == eMetaOp_Succeed;
}

// False when a record read cleanly does not come back the same through a
// second write and read. A plain rewrite may fail to read (see above); when
// it reads, it must still agree.
inline bool ReadDocument(const uint8_t* data, size_t size, int32_t variant) {
    Record first;
    if (!ReadRecord(std::string(reinterpret_cast<const char*>(data), size), variant, first))
        return true;
    const std::string text = MetaStreamTest::WriteJSON(first, variant);
    if (text.empty())
        return false;
    Record second;
    if (!ReadRecord(text, variant, second))
        return variant != MetaStream_JSON::eVariant_Versioned;
    return MetaStreamTest::WriteJSON(second, variant) == text;
}

inline bool ReadMetaInput(const uint8_t* data, size_t size) {
    return ReadDocument(data, size, MetaStream_JSON::eVariant_Versioned) &&
           ReadDocument(data, size, MetaStream_JSON::eVariant_Plain);
}

class EventRecorder : public JsonEvent::Handler {
public:
    void OnEvent(const JsonEvent& event) override { mEvents.push_back(event); }
    std::vector<JsonEvent> mEvents;
};

// Equal events; doubles by their bits, so that equal NaNs agree.
inline bool SameEvent(const JsonEvent& a, const JsonEvent& b) {
    if (a.mKind == JsonEvent::eDouble && b.mKind == JsonEvent::eDouble)
        return memcmp(&a.mValue.mDouble, &b.mValue.mDouble, sizeof(double)) == 0;
    return a.Equals(b);
}

// Feeds the document in pieces of `piece` bytes, as a streaming caller does.
inline bool ParseInPieces(JsonEvent::Handler& handler, const uint8_t* data, size_t size, size_t piece) {
    yajl_handle_t* const parser = JsonEvent::CreateParser(handler);
    if (!parser)
        return false;
    yajl_status status = yajl_status_ok;
    for (size_t at = 0; at < size && status == yajl_status_ok; at += piece)
        status = yajl_parse(parser, data + at, std::min(piece, size - at));
    if (status == yajl_status_ok)
        status = yajl_complete_parse(parser);
    FreeJsonParser(parser);
    return status == yajl_status_ok;
}

// The quick scanner's events as JsonEvents.
class ScannerRecorder {
public:
    int Null() { return Add(JsonEvent::MakeKind(JsonEvent::eNull)); }
    int Boolean(bool value) { return Add(JsonEvent::MakeBool(value)); }
    int Integer(int64_t value) { return Add(JsonEvent::MakeInteger(value)); }
    int Double(double value) { return Add(JsonEvent::MakeDouble(value)); }
    int Text(const char* text, size_t length, bool) { return Add(JsonEvent::MakeText(JsonEvent::eString, text, length)); }
    int MapKey(const char* text, size_t length) { return Add(JsonEvent::MakeText(JsonEvent::eMapKey, text, length)); }
    int StartMap() { return Add(JsonEvent::MakeKind(JsonEvent::eStartMap)); }
    int EndMap() { return Add(JsonEvent::MakeKind(JsonEvent::eEndMap)); }
    int StartArray() { return Add(JsonEvent::MakeKind(JsonEvent::eStartArray)); }
    int EndArray() { return Add(JsonEvent::MakeKind(JsonEvent::eEndArray)); }
    std::vector<JsonEvent> mEvents;

private:
    int Add(const JsonEvent& event) {
        mEvents.push_back(event);
        return 1;
    }
};

// The quick scanner either gives up or agrees with yajl: the document parses
// and every event is the same. `result` gets what the scanner did.
inline bool ScannerAgreesWithYajl(const uint8_t* data, size_t size, JSONScanner::Result& result) {
    std::vector<char> text(data, data + size);
    text.resize(size + JSONScanner::kPadding, '\0');
    ScannerRecorder scanned;
    JSONScanner scanner(text.data(), size);
    result = scanner.Run(scanned);
    if (result == JSONScanner::Result::GaveUp)
        return true;
    EventRecorder parsed;
    if (result != JSONScanner::Result::Done || !JsonEvent::Parse(parsed, data, size))
        return false;
    return scanned.mEvents.size() == parsed.mEvents.size() &&
           std::equal(scanned.mEvents.begin(), scanned.mEvents.end(), parsed.mEvents.begin(), SameEvent);
}

inline bool ParseEventInput(const uint8_t* data, size_t size) {
    JSONScanner::Result scanned;
    if (!ScannerAgreesWithYajl(data, size, scanned))
        return false;
    // An exact-size copy, so that any read past the end is reported.
    const std::vector<uint8_t> text(data, data + size);
    EventRecorder whole;
    String error;
    const bool ok = JsonEvent::Parse(whole, text.data(), text.size(), &error);
    if (!ok && error.empty())
        return false;
    EventRecorder pieces;
    if (ParseInPieces(pieces, text.data(), text.size(), 1 + size % 16) != ok)
        return false;
    if (!ok)
        return true;
    return whole.mEvents.size() == pieces.mEvents.size() &&
           std::equal(whole.mEvents.begin(), whole.mEvents.end(), pieces.mEvents.begin(), SameEvent);
}

} // namespace JsonFuzz
