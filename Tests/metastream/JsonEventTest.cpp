/*
 * Feeds short JSON texts to the event parser and checks the events it hands out, how two events
 * compare, and that broken texts fail with a message. A recording handler copies the events into a
 * vector during the parse, and the test then walks that vector beside a list written by hand. That
 * walk relies on Equals, whose own rules are pinned down by the second test.
 */
#include "GameEngine/metastream/JsonEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

class Recorder : public JsonEvent::Handler {
public:
    // Takes a copy, because the events are compared only after the parse has returned.
    void OnEvent(const JsonEvent& event) override { mEvents.push_back(event); }
    std::vector<JsonEvent> mEvents;
};

// Serves both kinds that carry text, eString and eMapKey. The length comes from strlen, so a text
// with a zero byte inside cannot be made here.
JsonEvent Text(int32_t kind, const char* text) { return JsonEvent::MakeText(kind, text, strlen(text)); }

} // namespace

TEST(JsonEvent, ParseHandsEveryEventInOrder) {
    // 6000000000 does not fit in 32 bits, and the -2 and 0.5 cover a negative integer and a
    // double.
    const std::string document =
        "{\"name\":\"file.qbarch\",\"size\":6000000000,\"ratio\":0.5,\"ok\":true,\"none\":null,\"list\":[1,-2]}";
    Recorder recorder;
    ASSERT_TRUE(JsonEvent::Parse(recorder, document.data(), document.size()));
    const std::vector<JsonEvent> expected = {
        JsonEvent::MakeKind(JsonEvent::eStartMap),
        Text(JsonEvent::eMapKey, "name"), Text(JsonEvent::eString, "file.qbarch"),
        Text(JsonEvent::eMapKey, "size"), JsonEvent::MakeInteger(6000000000),
        Text(JsonEvent::eMapKey, "ratio"), JsonEvent::MakeDouble(0.5),
        Text(JsonEvent::eMapKey, "ok"), JsonEvent::MakeBool(true),
        Text(JsonEvent::eMapKey, "none"), JsonEvent::MakeKind(JsonEvent::eNull),
        Text(JsonEvent::eMapKey, "list"), JsonEvent::MakeKind(JsonEvent::eStartArray),
        JsonEvent::MakeInteger(1), JsonEvent::MakeInteger(-2), JsonEvent::MakeKind(JsonEvent::eEndArray),
        JsonEvent::MakeKind(JsonEvent::eEndMap),
    };
    // Stops the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(recorder.mEvents.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(recorder.mEvents[i].Equals(expected[i]));
    }
}

TEST(JsonEvent, EqualityComparesKindsThenValues) {
    // A NaN differs from itself, so two events holding it are unequal although their kinds and
    // bits agree.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        JsonEvent a, b;
        bool equal;
    } cases[] = {
        {"string and key with the same text", Text(JsonEvent::eString, "x"), Text(JsonEvent::eMapKey, "x"), false},
        {"same strings", Text(JsonEvent::eString, "x"), Text(JsonEvent::eString, "x"), true},
        {"other keys", Text(JsonEvent::eMapKey, "x"), Text(JsonEvent::eMapKey, "y"), false},
        {"NaN and NaN", JsonEvent::MakeDouble(nan), JsonEvent::MakeDouble(nan), false},
        {"same doubles", JsonEvent::MakeDouble(1.5), JsonEvent::MakeDouble(1.5), true},
        {"integers past 32 bits", JsonEvent::MakeInteger(1ll << 32), JsonEvent::MakeInteger(0), false},
        {"integer and double of one value", JsonEvent::MakeInteger(1), JsonEvent::MakeDouble(1.0), false},
        {"bools", JsonEvent::MakeBool(true), JsonEvent::MakeBool(false), false},
        {"starts of maps", JsonEvent::MakeKind(JsonEvent::eStartMap), JsonEvent::MakeKind(JsonEvent::eStartMap), true},
        {"start and end", JsonEvent::MakeKind(JsonEvent::eStartMap), JsonEvent::MakeKind(JsonEvent::eEndMap), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.Equals(c.b), c.equal);
        // NotEquals has to be the exact opposite, for NaN too: there Equals gives false and
        // NotEquals gives true.
        EXPECT_EQ(c.a.NotEquals(c.b), !c.equal);
    }
}

TEST(JsonEvent, MalformedDocumentsFailWithAReason) {
    // The first text stops after a colon, the second has no colon, and the third has a comma with
    // no value behind it.
    for (const char* document : {"{\"a\":", "{\"a\" 1}", "[1,]x", ""}) {
        SCOPED_TRACE(document);
        Recorder recorder;
        String error;
        EXPECT_FALSE(JsonEvent::Parse(recorder, document, strlen(document), &error));
        EXPECT_FALSE(error.empty());
    }
}
