// The older text object bound to an agent's property set: what its keys
// store and clamp, the current page, the reveal by percent or controller,
// the page skip of its controller, the dialog text it shows (through a
// stand-in dialog service that records what it is asked) and its type
// description.

#include "OlderTextFixture.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/objects/TextDialogService.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace OlderTextKeyTests {

using Text = RenderObject_Text;

// Binds a text object to a property set in two phases, with mpText as the switch. While there is
// no object, SetKey records setters in mKeys; Bind replays them into a new set and binds a new
// object to it; from then on SetKey writes to that set and delivers the change. A test that binds
// repeatedly must therefore empty mKeys and drop the object before it records the next row's keys.
class OlderTextKeys : public OlderTextTest::Fixture {
protected:
    void TearDown() override {
        // The object goes before the set, because its binding holds a plain pointer to that set.
        // The base fixture is torn down last, after everything built on it.
        mpText.reset();
        mpController = nullptr;
        mpRoot = nullptr;
        mhProps.Clear();
        Fixture::TearDown();
    }

public:
    // A fresh agent set (a new file each time) holding the keys given so
    // far, and a fresh object bound to it.
    Text& Bind() {
        // The old object must go while mhProps still holds the set it is bound to; the next line
        // replaces that handle.
        mpText.reset();
        // The counter goes up first, so a test's sets are keeper_1.prop, keeper_2.prop and so on,
        // and no set starts with the keys of the one before.
        mhProps = MakePropFile("keeper_" + std::to_string(++mSets) + ".prop");
        EXPECT_NE(mhProps.Get(), nullptr);
        // The keys are in the set before the object exists, so it takes them up when it is bound
        // and not as changes.
        for (const auto& key : mKeys)
            key(*mhProps.Get());
        mpText.reset(new Text());
        Text::AgentBinding binding;
        binding.mName = Symbol("lighthouse_keeper");
        binding.mpProperties = mhProps.Get();
        mpText->SetAgent(binding);
        return *mpText;
    }

    // Before Bind: a key of the agent's set. After: a change the object is told of.
    template <class T>
    void SetKey(const char* key, const T& value) {
        // The lambda copies the value but keeps only the pointer of the key, so the key's
        // characters must last until Bind has run. The callers pass string literals.
        if (!mpText) {
            mKeys.push_back([=](PropertySet& set) { set.SetKeyValue<T>(Symbol(key), value); });
            return;
        }
        mhProps.Get()->SetKeyValue<T>(Symbol(key), value);
        // Changes are delivered here; without this call a check could read the object before it
        // has heard of the new value.
        PropertySet::ProcessPendingCallbacks();
    }

    // Three lines of "aa bb cc" at two a page: pages start at 0 and 6 of 8.
    void TwoPageText() {
        SetKey("Text Font", mhFont);
        // Wide enough to turn wrapping on, which needs more than 0.1, yet too narrow for two words
        // on a line. "aa" and "bb" fill page 0 and "cc" is left for page 1.
        SetKey("Text Width", 0.25f);
        SetKey("Text Max Lines To Display", 2);
        SetKey("Text String", String("aa bb cc"));
    }

    // Needs a bound object. The reveal runs over the length less 0.75 s: time 1.5 of 3.75 gives
    // 1.5 / 3 = 0.5, and a controller shorter than 0.75 s shows everything. Callers hand the text
    // a null controller when they are done.
    PlaybackController& Controller(float length, float time) {
        mpController = PlaybackController::Create();
        mpController->SetLength(length);
        mpController->SetTime(time);
        mpText->SetPlaybackController(mpController);
        return *mpController;
    }

    // Replayed in the order recorded. Bind leaves the list as it is, so keys pile up until a test
    // clears them.
    std::vector<std::function<void(PropertySet&)>> mKeys;
    Handle<PropertySet> mhProps;
    int32_t mSets = 0;
    Ptr<PlaybackController> mpController;
    Ptr<PlaybackController> mpRoot;
};

// Masks over all three bits of a direction, so that a check for one alignment also fails if
// another bit was left set, and "cleared" means that none of the three remains.
constexpr uint32_t kHorizontalBits = Text::eFlag_Left | Text::eFlag_Centred | Text::eFlag_Right;
constexpr uint32_t kVerticalBits = Text::eFlag_Top | Text::eFlag_Middle | Text::eFlag_Bottom;

// Each row binds a fresh object to a fresh set holding its keys, then
// changes keys and calls the object, then checks it.
TEST_F(OlderTextKeys, KeysStoreWhatTheObjectShows) {
    using Steps = std::function<void(OlderTextKeys&, Text&)>;
    using Check = std::function<bool(Text&)>;
    const auto none = [](OlderTextKeys&, Text&) {};
    // The limits differ at the same number: a width of exactly 0.1 does not wrap, while a shadow
    // height of exactly 0.1 is already on. Rows that expect a cleared flag set it first, so that
    // they test the clearing and not the starting state.
    const struct {
        const char* label;
        std::function<void(OlderTextKeys&)> keys;
        Steps steps;
        Check check;
    } rows[] = {
        {"the same text keeps the page", [](OlderTextKeys& t) { t.TwoPageText(); },
         [](OlderTextKeys& t, Text& x) {
             x.GetNumPages();
             // Page 1 is the second of two, so a fall back to page 0 would show in the check.
             x.SetCurPage(1);
             t.SetKey("Text String", String("aa bb cc"));
         },
         [](Text& x) { return x.GetNumPages() == 2 && x.GetCurPage() == 1; }},
        {"a new text goes back to page 0", [](OlderTextKeys& t) { t.TwoPageText(); },
         [](OlderTextKeys& t, Text& x) {
             x.GetNumPages();
             x.SetCurPage(1);
             // The longer text still has two pages, "aa bb" and "cc dd". Page 1 would remain
             // valid, so the return to 0 comes from the new text and not from a lack of pages.
             t.SetKey("Text String", String("aa bb cc dd"));
         },
         [](Text& x) { return x.GetCurPage() == 0 && x.GetDisplayText() == "aa bb cc dd"; }},
        {"page count and -1 change nothing", [](OlderTextKeys& t) { t.TwoPageText(); },
         [](OlderTextKeys&, Text& x) {
             // With two pages the valid numbers are 0 and 1; 2 and -1 lie just outside on either
             // side.
             x.SetCurPage(x.GetNumPages());
             x.SetCurPage(-1);
         },
         [](Text& x) { return x.GetCurPage() == 0; }},
        {"the last page is taken", [](OlderTextKeys& t) { t.TwoPageText(); },
         [](OlderTextKeys&, Text& x) { x.SetCurPage(x.GetNumPages() - 1); },
         [](Text& x) { return x.GetCurPage() == 1; }},
        {"width 0.1 does not wrap", [](OlderTextKeys& t) { t.SetKey("Text Width", 0.1f); }, none,
         [](Text& x) { return (x.GetFlags() & Text::eFlag_WordWrap) == 0; }},
        {"width 0.11 wraps", [](OlderTextKeys& t) { t.SetKey("Text Width", 0.11f); }, none,
         [](Text& x) { return (x.GetFlags() & Text::eFlag_WordWrap) != 0; }},
        {"shadow 0.1 is on", [](OlderTextKeys& t) { t.SetKey("Text Shadow Height", 0.1f); }, none,
         [](Text& x) { return (x.GetFlags() & Text::eFlag_Shadow) != 0; }},
        {"shadow 0.09 is off", [](OlderTextKeys& t) { t.SetKey("Text Shadow Height", 0.1f); },
         [](OlderTextKeys& t, Text&) { t.SetKey("Text Shadow Height", 0.09f); },
         [](Text& x) { return (x.GetFlags() & Text::eFlag_Shadow) == 0; }},
        {"extrusion -5 is 0",
         [](OlderTextKeys& t) {
             // Negative amounts are raised to 0. The zeros cannot be mere defaults: the next row
             // sets X alone and finds Y at 20.
             t.SetKey("Text Extrude X", -5.0f);
             t.SetKey("Text Extrude Y", -5.0f);
         },
         none, [](Text& x) { return x.GetExtrudeX() == 0.0f && x.GetExtrudeY() == 0.0f; }},
        {"extrusion 7 is kept", [](OlderTextKeys& t) { t.SetKey("Text Extrude X", 7.0f); }, none,
         [](Text& x) { return x.GetExtrudeX() == 7.0f && x.GetExtrudeY() == 20.0f; }},
        {"centred", [](OlderTextKeys& t) { t.SetKey("Text Alignment Horizontal", Horizontal(2)); }, none,
         [](Text& x) { return (x.GetFlags() & kHorizontalBits) == Text::eFlag_Centred; }},
        {"horizontal 0 clears", [](OlderTextKeys& t) { t.SetKey("Text Alignment Horizontal", Horizontal(2)); },
         [](OlderTextKeys& t, Text&) { t.SetKey("Text Alignment Horizontal", Horizontal(0)); },
         [](Text& x) { return (x.GetFlags() & kHorizontalBits) == 0; }},
        {"horizontal 7 clears", [](OlderTextKeys& t) { t.SetKey("Text Alignment Horizontal", Horizontal(3)); },
         [](OlderTextKeys& t, Text&) { t.SetKey("Text Alignment Horizontal", Horizontal(7)); },
         [](Text& x) { return (x.GetFlags() & kHorizontalBits) == 0; }},
        {"bottom", [](OlderTextKeys& t) { t.SetKey("Text Alignment Vertical", Vertical(3)); }, none,
         [](Text& x) { return (x.GetFlags() & kVerticalBits) == Text::eFlag_Bottom; }},
        {"vertical 0 clears", [](OlderTextKeys& t) { t.SetKey("Text Alignment Vertical", Vertical(1)); },
         [](OlderTextKeys& t, Text&) { t.SetKey("Text Alignment Vertical", Vertical(0)); },
         [](Text& x) { return (x.GetFlags() & kVerticalBits) == 0; }},
        {"vertical 7 clears", [](OlderTextKeys& t) { t.SetKey("Text Alignment Vertical", Vertical(2)); },
         [](OlderTextKeys& t, Text&) { t.SetKey("Text Alignment Vertical", Vertical(7)); },
         [](Text& x) { return (x.GetFlags() & kVerticalBits) == 0; }},
        {"background and confine",
         [](OlderTextKeys& t) {
             t.SetKey("Text Background", true);
             t.SetKey("Text Confine", true);
         },
         none,
         [](Text& x) {
             // Compared with both bits, because a test for non-zero would pass with one of them.
             return (x.GetFlags() & (Text::eFlag_Background | Text::eFlag_Confine)) ==
                    (Text::eFlag_Background | Text::eFlag_Confine);
         }},
        {"hidden, on layer 3",
         [](OlderTextKeys& t) {
             t.SetKey("Runtime: Visible", false);
             t.SetKey("Text Render Layer", 3);
         },
         none, [](Text& x) { return !x.IsVisible() && x.GetRenderLayer() == 3; }},
        {"the agent's name", [](OlderTextKeys&) {}, none,
         [](Text& x) { return x.GetName() == Symbol("lighthouse_keeper"); }},
        {"percent 0.5 reveals a hair more", [](OlderTextKeys& t) { t.SetKey("Text Percent To Display", 0.5f); },
         none, [](Text& x) { return x.GetRevealFraction() == 0.5f + 0.000001f; }},
        {"a 0.5 s controller reveals all", [](OlderTextKeys&) {},
         [](OlderTextKeys& t, Text&) { t.Controller(0.5f, 0.25f); },
         [](Text& x) { return x.GetRevealFraction() == 1.0f; }},
        {"time t of 2t + 0.75 reveals half", [](OlderTextKeys&) {},
         [](OlderTextKeys& t, Text&) { t.Controller(2.0f * 1.5f + 0.75f, 1.5f); },
         [](Text& x) { return x.GetRevealFraction() == 0.5f; }},
        {"percent 1 without a controller reveals all", [](OlderTextKeys& t) { t.SetKey("Text Percent To Display", 1.0f); },
         none, [](Text& x) { return x.GetRevealFraction() == 1.0f; }},
    };
    for (const auto& row : rows) {
        mKeys.clear();
        // Without this, the row's SetKey calls would find the previous object and write to its
        // set, and Bind would have nothing to replay.
        mpText.reset();
        row.keys(*this);
        Text& text = Bind();
        row.steps(*this, text);
        EXPECT_TRUE(row.check(text)) << row.label;
        // Detached here so that the row's controller is not left on the text when the next row
        // begins.
        text.SetPlaybackController(nullptr);
    }
}

// A fraction exactly at a page's first character belongs to that page.
TEST_F(OlderTextKeys, ThePlaybackPageFollowsTheReveal) {
    // A length of 4.75 leaves 4 s to reveal 8 characters, two a second. Page 1 starts at character
    // 6, so at 3.0 s: 2.9 / 4 x 8 = 5.8 is still page 0, and 3 / 4 x 8 = 6 is page 1.
    const struct {
        const char* label;
        const char* text;
        float length;
        float time;
        int32_t page;
    } rows[] = {
        {"at the start", "aa bb cc", 4.75f, 0.0f, 0},
        {"just before page 2", "aa bb cc", 4.75f, 2.9f, 0},
        {"at page 2's first character", "aa bb cc", 4.75f, 3.0f, 1},
        {"at the end", "aa bb cc", 4.75f, 4.75f, 1},
        {"an empty text", "", 4.75f, 1.0f, 0},
    };
    TwoPageText();
    Text& text = Bind();
    EXPECT_EQ(text.GetPlaybackPage(), 0) << "without a controller";
    for (const auto& row : rows) {
        SetKey("Text String", String(row.text));
        // Laid out for this row's text, so that the reveal is compared with the page starts of the
        // same text; the empty text has the starts 0 and 0.
        text.BuildPages(String(row.text));
        Controller(row.length, row.time);
        EXPECT_EQ(text.GetPlaybackPage(), row.page) << row.label;
    }
    text.SetPlaybackController(nullptr);
}

// The root runs on by what the text's controller lacks to reach the end of
// the current page, never past the root's length.
TEST_F(OlderTextKeys, SkippingToThePageEndMovesTheRootController) {
    TwoPageText();
    Text& text = Bind();
    // With no controller there is nothing to move, and the call reports that.
    EXPECT_FALSE(text.SkipToPageEnd());

    mpRoot = PlaybackController::Create();
    mpRoot->SetLength(20.0f);
    mpRoot->SetTime(10.0f);
    PlaybackController& controller = Controller(8.0f, 1.0f);
    controller.SetParent(mpRoot.Get());
    // The times below rest on two pages, so the test stops here if the layout differs.
    ASSERT_EQ(text.GetNumPages(), 2);

    EXPECT_TRUE(text.SkipToPageEnd());
    // Page 0 ends at character 6 of 8, which is 6 s of the full 8 s; here the 0.75 s are not taken
    // off. The controller stands at 1 s and lacks 5, so the root goes from 10 to 15.
    EXPECT_FLOAT_EQ(mpRoot->GetTime(), 10.0f + 8.0f * 6.0f / 8.0f - 1.0f);
    EXPECT_NE(mpRoot->GetFlags() & PlaybackController::kFlagResumeMark, 0u);
    EXPECT_NE(controller.GetFlags() & 0x2000000u, 0u);

    // The skip goes by the current page, not the page the reveal has reached. Page 1 ends at 8 s,
    // 7 s beyond the controller's 1 s, and 15 + 7 = 22 is held at the root's length of 20.
    text.SetCurPage(1);
    EXPECT_TRUE(text.SkipToPageEnd());
    EXPECT_FLOAT_EQ(mpRoot->GetTime(), 20.0f);
    text.SetPlaybackController(nullptr);
}

// Dialog texts by name; records who asked for what.
class StandInDialogTexts final : public TextDialogService {
public:
    // The request carries a Symbol while the map holds strings, so each name is turned into a
    // Symbol and compared. The file handle is ignored, and on failure the caller's text is left
    // untouched.
    bool GetTextNodeText(const Handle<Dlg>&, Symbol nodeName, String& text) override {
        for (const auto& [name, value] : mNodeTexts) {
            if (Symbol(name.c_str()) != nodeName)
                continue;
            // Recorded before the outcome is known, so that questions without an answer appear in
            // the list too.
            mAsked.push_back("node " + name);
            if (value.empty())
                return false;
            text = value.c_str();
            return true;
        }
        // Marks a request for a name the map does not hold, so an unexpected question shows up in
        // a row's list.
        mAsked.push_back("node ?");
        return false;
    }
    bool GetDialogResourceText(const Handle<DialogResource>&, const String& textName, String& text) override {
        const std::string name(textName.c_str());
        mAsked.push_back("legacy " + name);
        const auto found = mLegacyTexts.find(name);
        if (found == mLegacyTexts.end())
            return false;
        text = found->second.c_str();
        return true;
    }

    // Carries both kinds of markup: the row that shows it expects the square and curly brackets
    // gone with their contents, and the spaces beside them too.
    std::map<std::string, std::string> mLegacyTexts = {{"welcome", "[happy] Welcome aboard {wave}"}};
    // An empty text: the node is missing.
    std::map<std::string, std::string> mNodeTexts = {{"greeting", "Hello from the tree"}, {"absent", ""}};
    std::vector<std::string> mAsked;
};

// The legacy resource is asked alone while it loads; the tree only when it
// does not; a text found nowhere shows "Text String".
TEST_F(OlderTextKeys, ShowsTheDialogTextOrElseItsOwnText) {
    StandInDialogTexts dialogs;
    // Declared after the service, so it is destroyed before it.
    ScopedService<TextDialogService> installed(dialogs);
    Dlg legacy;
    // The handle refers to the local Dlg above, held under this name so that it loads; the hold is
    // released at the end of the test, while that object still exists.
    const Handle<Dlg> loads(mHeld.Hold("keeper_lines.dlg", &legacy, GetMetaClassDescription<Dlg>()));
    const Handle<Dlg> missing(Symbol("missing_lines.dlg"));
    const Handle<Dlg> tree(Symbol("harbour.dlog"));
    const struct {
        const char* label;
        Handle<Dlg> legacy;
        const char* textName;
        Handle<Dlg> tree;
        const char* nodeName;
        const char* shown;
        // The exact questions in order, so a needless one fails the row even when the right text
        // is shown. An empty node name must lead to no question at all.
        std::vector<std::string> asked;
    } rows[] = {
        {"a legacy text, brackets removed", loads, "welcome", {}, "", "Welcome aboard", {"legacy welcome"}},
        {"a missing legacy text", loads, "farewell", {}, "", "Ahoy", {"legacy farewell"}},
        {"both set: the legacy one alone", loads, "farewell", tree, "greeting", "Ahoy", {"legacy farewell"}},
        {"a legacy file that does not load", missing, "welcome", tree, "greeting", "Hello from the tree",
         {"node greeting"}},
        {"a node text", {}, "", tree, "greeting", "Hello from the tree", {"node greeting"}},
        {"a missing node", {}, "", tree, "absent", "Ahoy", {"node absent"}},
        {"no node name", {}, "", tree, "", "Ahoy", {}},
    };
    for (const auto& row : rows) {
        mKeys.clear();
        // As in the key table, the object must be gone before SetKey, or the keys would go to the
        // last row's set.
        mpText.reset();
        dialogs.mAsked.clear();
        // Differs from the dialog texts, so the check can tell which source was used.
        SetKey("Text String", String("Ahoy"));
        SetKey("Text Dialog File", row.legacy);
        SetKey("Text Dialog Text Resource", String(row.textName));
        SetKey("Text Dialog 2.0 File", row.tree);
        SetKey("Text Dialog 2.0 Node Name", String(row.nodeName));
        Text& text = Bind();
        EXPECT_EQ(text.GetDisplayText(), row.shown) << row.label;
        EXPECT_EQ(dialogs.mAsked, row.asked) << row.label;
    }

    // Resolved again only after a dialog key changed.
    dialogs.mAsked.clear();
    mpText->GetDisplayText();
    SetKey("Text String", String("Ahoy there"));
    EXPECT_EQ(mpText->GetDisplayText(), "Ahoy there");
    EXPECT_TRUE(dialogs.mAsked.empty());
    // The last row left the tree file set and the node name empty, so this one key completes the
    // pair, and the node's text then takes the place of "Ahoy there".
    SetKey("Text Dialog 2.0 Node Name", String("greeting"));
    EXPECT_EQ(mpText->GetDisplayText(), "Hello from the tree");
    EXPECT_EQ(dialogs.mAsked, std::vector<std::string>{"node greeting"});
    // The object and the hold end here, before the local service and Dlg they may refer to;
    // TearDown would run only after those are gone.
    mpText.reset();
    mHeld.Release();
}

// Once destroyed the object hears no more of its keys.
TEST_F(OlderTextKeys, DestroyingTheObjectRemovesItsCallbacks) {
    Bind();
    mpText.reset();
    // Written to the set directly, because SetKey without an object would just record it. A
    // callback still registered would now run on a destroyed object.
    mhProps.Get()->SetKeyValue<String>(Symbol("Text String"), String("after"));
    PropertySet::ProcessPendingCallbacks();
    String stored;
    // The set must outlive its listener in working order: the value is still stored.
    ASSERT_TRUE(mhProps.Get()->GetKeyValue<String>(Symbol("Text String"), stored));
    EXPECT_EQ(stored, "after");
}

TEST(OlderTextDescription, NamesTwelveMembersInOrder) {
    std::vector<std::string> names;
    // Follows the linked list to its null end. The whole list is compared, so a member added,
    // dropped or moved fails the test.
    for (const MetaMemberDescription* member = GetMetaClassDescription<RenderObject_Text>()->mpFirstMember; member;
         member = member->mpNextMember)
        names.push_back(member->mpName);
    EXPECT_EQ(names, (std::vector<std::string>{"mFlags", "mpAgent", "mhFont", "mbDraw", "mTextValue", "mScale",
                                               "mScaleNonProportional", "mColor", "mShadowColor", "mbWorldSpaceZ",
                                               "mTextAlphaScale", "mBackgroundAlphaScale"}));
}

} // namespace OlderTextKeyTests
