#include "DemoStoryContent.h"

#include "DemoContentFiles.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/AnimationContentWriter.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/meta/LocalizeInfo.h"

namespace DemoStory {

namespace {

struct StoryLine {
    const char* mName;
    const char* mNode;
    const char* mEnglish;
    const char* mGerman;
};

constexpr StoryLine kLines[] = {
    {kGreetingLine, kGreetingNode, kGreetingText, kGreetingTextGerman},
    {kFarewellLine, kFarewellNode, kFarewellText, kFarewellTextGerman},
};

// The database and the dialog whose text nodes speak its lines.
bool WriteLinesAndDialog(const std::string& folder) {
    LanguageDB database;
    database.miUniqueID = 1;
    Dlg dialog;
    dialog.mName = kDialogName;
    dialog.AddDependency(String(kLanguageDBName));
    const uint32_t english = LanguageIdFromName(Symbol("english"));
    const uint32_t german = LanguageIdFromName(Symbol("german"));
    for (const StoryLine& line : kLines) {
        LanguageRes& res = database.AddLine(Symbol(line.mName));
        res.SetText(english, String(line.mEnglish));
        res.SetText(german, String(line.mGerman));
        dialog.AddTextNode(Symbol(line.mNode), int32_t(res.mID));
    }
    const bool bDatabase = WriteObject(folder, kLanguageDBName, database);
    return WriteObject(folder, kDialogName, dialog) && bDatabase;
}

// The keeper raises his arm and lowers it again. The engine stores no
// animation values, so the file comes from the content writer.
bool WriteKeeperWave(const std::string& folder) {
    Animation wave;
    wave.mName = Symbol(kKeeperWaveName);
    wave.mLength = kKeeperWaveLength;
    auto arm = std::make_unique<KeyframedValue<float>>(Symbol(kKeeperWaveValue));
    for (const float time : {0.0f, kKeeperWaveLength * 0.5f, kKeeperWaveLength})
        arm->AddSample(time, time == kKeeperWaveLength * 0.5f ? 1.0f : 0.0f, eTangentKnot);
    wave.AddValue(std::move(arm));
    return WriteDemoFile(folder, kKeeperWaveName, WriteAnimationWithValues(wave, Symbol(kKeeperWaveName)));
}

} // namespace

bool WriteStory(const std::string& folder) {
    const bool bLines = WriteLinesAndDialog(folder);
    return WriteKeeperWave(folder) && bLines;
}

} // namespace DemoStory
