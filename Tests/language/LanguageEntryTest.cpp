// The entries of a language database: which localised text a mask picks,
// the names of the voice and animation files, and the length of a line in
// its order (a silent line's acting command, the dialog wave the sound
// system knows, the voice file, the text), and the dialog-tree proxy over
// them.

#include "GameEngine/language/LanguageDB.h"

#include "../handles/HandleTestSupport.h"
#include "../metastream/MetaStreamTestSupport.h"
#include "../support/ConsoleCapture.h"

#include "GameEngine/acting/ActingServices.h"
#include "GameEngine/audio/SoundBankWaveMap.h"
#include "GameEngine/audio/SoundSystem.h"
#include "Platform/audio/StandIn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A negative tag leaves the mask without tags. Zero is a real tag here, so the default is -1 and
// the test is for the sign, not for a value other than zero.
LocalizeInfo Mask(uint32_t language, int32_t tag = -1) {
    LocalizeInfo mask;
    mask.SetLanguage(language);
    if (tag >= 0)
        mask.SetTag(tag, true);
    return mask;
}

constexpr uint32_t kEnglish = 1;
constexpr uint32_t kGerman = 2;

// A local scores 100 for a matching language and 1 for a matching tag, and the highest score wins.
// Asked for English with tag 0, "plain" gets 100 and "director's cut" 101. Without a tag in the
// request both get 100, and the one added first is taken.
TEST(LanguageEntry, TheMaskPicksTheBestLocalTheEarliestOfEqualScores) {
    LanguageRes line;
    const struct {
        LocalizeInfo mask;
        const char* text;
    } locals[] = {{Mask(kEnglish), "plain"}, {Mask(kEnglish, 0), "director's cut"}, {Mask(kGerman), "deutsch"}};
    // The order of adding matters: "plain" has to go in before "director's cut", since ties
    // between equal scores are settled by position.
    for (const auto& local : locals) {
        LanguageResLocal* const added = line.FindOrAddLocal(local.mask, true);
        ASSERT_NE(added, nullptr);
        added->mText = local.text;
        added->mPrefix = "KEEPER";
    }
    // The best column is what the loose lookup returns, which settles for any local even at score
    // 0. The exact column is for the strict lookup, which wants the same language and the same
    // tags and otherwise gives nothing.
    const struct {
        const char* what;
        LocalizeInfo mask;
        const char* best;
        const char* exact;   // null: none exactly
    } cases[] = {
        {"english with the tag: 100 + 1", Mask(kEnglish, 0), "director's cut", "director's cut"},
        {"english without tags: the earliest 100", Mask(kEnglish), "plain", "plain"},
        {"german", Mask(kGerman), "deutsch", "deutsch"},
        {"french: every score 0, the earliest", Mask(3), "plain", nullptr},
        {"another tag only", Mask(kEnglish, 5), "plain", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(line.GetText(c.mask, false), String(c.best));
        // A strict lookup that fails yields an empty string and does not fall back to the best
        // local. The prefix on the next line follows the same rule.
        EXPECT_EQ(line.GetText(c.mask, true), String(c.exact ? c.exact : ""));
        EXPECT_EQ(line.GetPrefix(c.mask, true), String(c.exact ? "KEEPER" : ""));
    }
    // With false as the second argument this is a plain search: the French mask matches no local
    // exactly, so null comes back and the count stays at the three added above.
    EXPECT_EQ(line.FindOrAddLocal(Mask(3), false), nullptr);
    EXPECT_EQ(line.mLocalData.GetSize(), 3);

    // An entry without locals has no texts; a resolved one has only its own.
    LanguageRes empty;
    EXPECT_EQ(empty.GetBestLocal(Mask(kEnglish)), nullptr);
    EXPECT_TRUE(empty.GetText(Mask(kEnglish), false).empty() && empty.GetPrefix(Mask(kEnglish), false).empty());
    // From here on the resolved text stands in front of the three locals. The loose lookup returns
    // it even for English with tag 0, which found "director's cut" before, while the strict one
    // accepts just the mask it was resolved with, German.
    line.MakeResolved() = LanguageResLocal{String(), String("resolved"), Mask(kGerman)};
    EXPECT_EQ(line.GetText(Mask(kEnglish, 0), false), String("resolved"));
    EXPECT_EQ(line.GetExactLocal(Mask(kEnglish)), nullptr);
    EXPECT_EQ(line.GetText(Mask(kGerman), true), String("resolved"));
    EXPECT_EQ(line.FindOrAddLocal(Mask(4), true), nullptr) << "a resolved entry takes no new text";
}

// Handles in a folder mounted under the master location, the sound system
// for sound lengths and dialog waves, and acting for the commands.
class LanguageLines : public HandleTest::HandleFixture {
protected:
    // The base fixture comes first because the steps after it build on its handles and its folder.
    // The acting services come last, and TearDown takes everything down in the opposite order.
    void SetUp() override {
        HandleTest::HandleFixture::SetUp();
        GetMetaClassDescription<SoundData>();
        GetMetaClassDescription<Animation>();
        ASSERT_TRUE(SoundSystem::Initialize(nullptr));
        InstallActingServices();
    }
    void TearDown() override {
        RemoveActingServices();
        SoundSystem::Shutdown();
        AudioStandIn::ResetMemory();
        HandleTest::HandleFixture::TearDown();
    }

    // A RIFF WAVE file of 16-bit mono samples at 8 kHz.
    static MetaStreamTest::Bytes Wave(float seconds) {
        const uint32_t rate = 8000;
        // Two bytes per sample: 2.0 seconds at 8000 Hz are 16000 samples, which makes 32000 bytes.
        const uint32_t dataBytes = uint32_t(seconds * float(rate)) * 2;
        MetaStreamTest::ByteWriter body;
        // The format chunk has 16 bytes: PCM (1), one channel, the sample rate, the bytes per
        // second (rate times 2), 2 bytes per frame and 16 bits per sample. These have to agree
        // with the data size above for the length to come out right.
        body.Text("WAVE").Text("fmt ").U32(16).U16(1).U16(1).U32(rate).U32(rate * 2).U16(2).U16(16);
        body.Text("data").U32(dataBytes).Append(MetaStreamTest::Bytes(dataBytes, 0));
        // The RIFF size counts what follows the size field itself, so the body is built first and
        // measured. For two seconds that is 4 + 24 + 8 + 32000 = 32036 bytes.
        return MetaStreamTest::ByteWriter().Text("RIFF").U32(uint32_t(body.bytes.size())).Append(body.bytes).bytes;
    }
};

// A file named explicitly wins over the alias, and an alias other than zero wins over the id. The
// No Anim flag beats them all for the animation, even an explicit one, but leaves the voice alone.
TEST_F(LanguageLines, VoiceAndAnimationFilesAreNamedByTheIdOrTheAlias) {
    LanguageRes line;
    line.mID = 1234;
    const struct {
        const char* what;
        uint32_t alias;
        const char* voiceFile;   // the explicit voice, or null
        const char* animationFile;
        uint32_t flags;
        const char* voice;
        const char* animation;   // null: none
    } cases[] = {
        {"by the id", 0, nullptr, nullptr, 0, "1234.wav", "1234.anm"},
        {"by the alias", 77, nullptr, nullptr, 0, "77.wav", "77.anm"},
        {"an alias of itself", 1234, nullptr, nullptr, 0, "1234.wav", "1234.anm"},
        {"named files", 77, "keeper.wav", "keeper.anm", 0, "keeper.wav", "keeper.anm"},
        {"No Anim", 0, nullptr, "keeper.anm", eLanguageLine_NoAnim, "1234.wav", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One entry serves all cases, so each field a case depends on is written again here, with
        // empty handles where the case names no file. Otherwise a file from the case before would
        // leak into the next.
        line.mIDAlias = c.alias;
        line.mhVoiceData = c.voiceFile ? Handle<SoundData>(Symbol(c.voiceFile)) : Handle<SoundData>();
        line.mhAnimation = c.animationFile ? Handle<Animation>(Symbol(c.animationFile)) : Handle<Animation>();
        line.mFlags.mFlags = c.flags;
        // With false the handle merely carries the name, so no wave file has to exist for this
        // check. With true, further down, a generated name that has no file behind it comes back
        // as an empty handle.
        EXPECT_EQ(line.GetVoiceHandle(false).GetObjectName(), Symbol(c.voice));
        const Handle<Animation> animation = line.GetAnimationHandle();
        EXPECT_EQ(animation.IsEmpty(), c.animation == nullptr);
        if (c.animation)
            EXPECT_EQ(animation.GetObjectName(), Symbol(c.animation));
        if (!c.voiceFile)
            EXPECT_TRUE(line.GetVoiceHandle(true).IsEmpty()) << "the generated voice does not load";
    }
    line.mhVoiceData = Handle<SoundData>();
    line.mhAnimation = Handle<Animation>();
}

// The sources have different lengths so that a result tells which one was used: 2 seconds is the
// voice file, 4 and 6 are dialog waves, 2.5 and 5 are commands, 1 and 3 come from the text.
TEST_F(LanguageLines, TheLengthTakesTheFirstOfOverrideDialogWaveVoiceAndText) {
    ConsoleCapture console;
    WriteFile("30.wav", Wave(2.0f));
    auto waves = std::make_shared<SoundBankWaveMap>();
    // A dialog wave's length is taken from this map, so no file is written for it. The keys are
    // the file names an entry would generate or name, such as 40.wav for id 40 or for an alias of
    // 40.
    waves->mWaveMap[Symbol("40.wav")].fLengthSeconds = 4.0f;
    waves->mWaveMap[Symbol("keeper_wave.wav")].fLengthSeconds = 6.0f;
    SoundSystem::Get()->AddDialogWaveMap(Symbol("KEEPER"), Symbol("keeper.bank"), waves);

    // This needs a name of its own because the table below keeps the pointer from c_str(), which
    // is valid just as long as the string lives.
    const std::string forty(40, 'x');
    const struct {
        const char* what;
        uint32_t id;
        uint32_t alias;
        uint32_t flags;
        const char* voiceFile;
        const char* text;   // null: no locals
        float length;
        float overrideAfter;
    } cases[] = {
        {"silent with a line length", 10, 0, eLanguageLine_IsSilent, nullptr, "{s 2.5} [waits]", 2.5f, 2.5f},
        {"a line length needs a silent line", 11, 0, 0, nullptr, "{s 2.5} Ahoy", 1.0f, 0.0f},
        {"a command that is none is skipped", 12, 0, eLanguageLine_IsSilent, nullptr, "{look at} {s 5}", 5.0f, 5.0f},
        {"dialog wave by the id", 40, 0, 0, nullptr, "Ahoy", 4.0f, 0.0f},
        {"dialog wave by the alias", 41, 40, 0, nullptr, "Ahoy", 4.0f, 0.0f},
        {"dialog wave by the voice file", 42, 0, 0, "keeper_wave.wav", "Ahoy", 6.0f, 0.0f},
        {"the voice file", 30, 0, 0, nullptr, "Ahoy", 2.0f, 0.0f},
        {"silent, no command: the voice", 30, 0, eLanguageLine_IsSilent, nullptr, "{look at}", 2.0f, 0.0f},
        {"text of 40 bytes", 50, 0, 0, nullptr, forty.c_str(), 3.0f, 0.0f},
        {"text of 10 bytes", 51, 0, 0, nullptr, "0123456789", 1.0f, 0.0f},
        {"no locals", 52, 0, 0, nullptr, nullptr, 1.0f, 0.0f},
    };
    // Each case gets a new entry, because GetLength writes a length found in a command back into
    // mLengthOverride and would then answer from it in the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LanguageRes line;
        line.mID = c.id;
        line.mIDAlias = c.alias;
        line.mFlags.mFlags = c.flags;
        if (c.voiceFile)
            line.mhVoiceData = Handle<SoundData>(Symbol(c.voiceFile));
        // A null text leaves the entry with no local at all, which is a different case from an
        // empty text. The length is then 1 second, the same as for the 10 byte text.
        if (c.text)
            line.FindOrAddLocal(Mask(kEnglish), true)->mText = c.text;
        EXPECT_FLOAT_EQ(line.GetLength(Mask(kEnglish)), c.length);
        // A length from an acting command is stored in the entry. One that comes from a wave, a
        // voice file or the text is worked out without being kept, so the override stays 0.
        EXPECT_FLOAT_EQ(line.mLengthOverride, c.overrideAfter);
        if (c.overrideAfter > 0.0f) {
            // Kept: a new text is not read again.
            line.FindOrAddLocal(Mask(kEnglish), true)->mText = "{s 9}";
            EXPECT_FLOAT_EQ(line.GetLength(Mask(kEnglish)), c.overrideAfter);
        }
    }
}

// Two entries are needed: the first holds the texts and flags, the second has nothing but a name
// and an alias to the first. A value read through the second entry's id therefore shows whether
// the alias was followed.
TEST_F(LanguageLines, TheProxyReadsItsEntryUnderItsDatabasesMask) {
    LanguageDB database;
    database.miUniqueID = 3;
    database.mProjectID = 1;
    // Project 1, database 3, index 1 gives 2097152 + 12288 + 1 = 2109441, so id + 1 below is the
    // next line of the same database.
    const uint32_t id = LanguageDB::ComposeID(1, 3, 1);
    LanguageRes& res = database.AddLanguageRes(id);
    res.mResName = Symbol("keeper_1.lang");
    res.FindOrAddLocal(Mask(kEnglish), true)->mText = "Ahoy";
    res.FindOrAddLocal(Mask(kGerman), true)->mText = "Hallo";
    // German is at index 1 because it was added second.
    res.mLocalData[1].mPrefix = "WAERTER";
    res.mFlags.mFlags = eLanguageLine_IsVoiced;
    // The reference res is used again after this second entry is added, so the test relies on
    // entries keeping their address while the database grows.
    LanguageRes& alias = database.AddLanguageRes(id + 1);
    alias.mIDAlias = id;
    alias.mResName = Symbol("keeper_2.lang");
    database.Register();
    // With language 0 in the mask, neither English nor German matches and both score 0. "Ahoy" is
    // picked below for being first, not for being English.
    ASSERT_EQ(database.GetLanguageMask().GetLanguage(), 0u) << "no game language";

    LanguageResProxy proxy;
    proxy.mLangID = int32_t(id + 1);
    EXPECT_EQ(proxy.GetText(), String("Ahoy")) << "no language matches: the earliest";
    // The getters follow the alias unless told not to. The second entry has no locals of its own,
    // so without the alias the text is empty, while its own name can still be read.
    EXPECT_TRUE(proxy.GetText(false).empty());
    EXPECT_EQ(proxy.GetResName(), Symbol("keeper_1.lang"));
    EXPECT_EQ(proxy.GetResName(false), Symbol("keeper_2.lang"));
    EXPECT_EQ(proxy.GetFlags().mFlags, uint32_t(eLanguageLine_IsVoiced));
    uint32_t aliasID = 0;
    EXPECT_TRUE(proxy.GetAliasID(aliasID));
    EXPECT_EQ(aliasID, id);
    String prefix, text;
    EXPECT_TRUE(proxy.GetPrefixAndText(prefix, text));
    EXPECT_EQ(text, String("Ahoy"));

    // A proxy that was given no id reports failure from the calls that return a bool and gives
    // zero flags, so callers need no check of their own before asking.
    LanguageResProxy none;
    EXPECT_FALSE(none.Exists());
    EXPECT_FALSE(none.GetPrefixAndText(prefix, text));
    EXPECT_FALSE(none.GetAliasID(aliasID));
    EXPECT_EQ(none.GetFlags().mFlags, 0u);

    // Its text form follows the alias.
    String shown;
    EXPECT_EQ(PerformMetaOperation(&proxy, GetMetaClassDescription<LanguageResProxy>(), nullptr, eMetaOpToString,
                                   MetaOperation_ReturnFailure, &shown),
              eMetaOp_Succeed);
    EXPECT_EQ(shown, String("Ahoy"));

    // A "lang" handle finds the entry by name and its length under the mask.
    const Handle<LanguageRes> handle(Symbol("keeper_1.lang"));
    EXPECT_EQ(handle.Get(), &res);
    float seconds = 0.0f;
    // The query is run on the entry that has no text itself. The length comes from the entry its
    // alias names.
    EXPECT_EQ(PerformMetaOperation(&alias, GetMetaClassDescription<LanguageRes>(), nullptr, eMetaOpChoreFloatQuery,
                                   MetaOperation_ReturnFailure, &seconds),
              eMetaOp_Succeed);
    EXPECT_FLOAT_EQ(seconds, 1.0f) << "the aliased text's duration";
    // Handles can outlive the entry they refer to, so Reset has to detach it from the handle's
    // object info as well as clear its fields.
    res.Reset();
    EXPECT_EQ(res.mID, 0u);
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetObject(), nullptr) << "a reset entry leaves its handle";
}

} // namespace
