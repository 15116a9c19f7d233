// One frame of the legacy dialogs' presentation: 200 subtitles, each showing
// a line of the current language database under its own playing (looping)
// controller, and 20 runs started through DialogManager::RunDialog on a
// dialog resource made here: its dialog, whose START branch enters with an
// item, and 19 solo items, each item one exchange of three lines that the
// item shows on a timed text of its own. Lines last 10^6 seconds ("Timed
// Text Min Seconds"), so the runs stay alive; a run that ends all the same
// is started again between batches.
//
// BM_LegacyDialogFrame times what the subtitles and dialogs cost a frame:
// DialogManager::Update, then the periodic list (subtitles, timed texts,
// the dialog UI), at 60 frames a second. The playback controllers' pass runs
// before each frame so that times advance, but it is the playback layer's
// own work over every controller and is timed apart ("controllers_us").
// Its reference BM_LegacyDialogContributionLoop walks the subtitles as they
// are listed and reads the effective contribution of each one's
// controller, as the subtitles compare it with the one they saw last.
// "us_per_frame" is the time per frame, "vs_contribution_loop" the ratio
// (the aim is 2 or less). "runs", "timed_texts" and "subtitles" count what
// was alive after the last batch, "item_timed_texts" the runs whose item
// shows its exchange on a timed text; "restarts" the runs started again.

#include "../support/HandleRuntime.h"

#include "GameEngine/core/Periodic.h"
#include "GameEngine/dialog/legacy/DialogBranch.h"
#include "GameEngine/dialog/legacy/DialogDialog.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogInstances.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/dialog/legacy/DialogLine.h"
#include "GameEngine/dialog/legacy/DialogManager.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogUI.h"
#include "GameEngine/dialog/legacy/TimedText.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/language/LanguageDatabase.h"
#include "GameEngine/language/LanguageResource.h"
#include "GameEngine/language/Subtitle.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSubtitles = 200;
constexpr int32_t kSoloItems = 19;
constexpr int32_t kLinesPerExchange = 3;
constexpr int32_t kFramesPerBatch = 60;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kLineSeconds = 1.0e6f;
constexpr const char* kDialogName = "quay";
constexpr int32_t kFirstSubtitleLine = 1000;

// A new object of a described type held by the handle registry under the
// name and marked loaded, as a loaded resource of that name would be.
template <class T>
T* HoldLoaded(Handle<T>& handle, const char* name) {
    auto* const object = static_cast<T*>(GetMetaClassDescription<T>()->New());
    HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress(eResourceAddress_QbCache, Symbol(name)), object,
                                               GetMetaClassDescription<T>());
    handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
    return object;
}

struct Frames {
    ObjectCacheManager* cache = nullptr;
    Handle<LanguageDatabase> database;
    Handle<DialogResource> resource;
    LanguageDatabase* lines = nullptr;
    std::vector<Subtitle*> subtitles;
    std::vector<float> seen;   // the reference's last contributions
    // The run of each name, first the dialog's.
    std::vector<String> runNames;
    std::vector<int32_t> runIDs;
    int32_t restarts = 0;
    int32_t nextLine = 1;
    uint32_t nextUID = 1;

    Frames() {
        BenchSupport::SetUpHandleRuntime();
        cache = new ObjectCacheManager();
        CreatePreferences();
        SetPreferencesLoaded(true);
        GetPreferences()->SetKeyValue(Symbol("Timed Text Min Seconds"), kLineSeconds);
        lines = HoldLoaded(database, "bench_lines.langdb");
        LanguageDatabase::SetCurrent(String("bench_lines.langdb"));

        DialogResource* const book = HoldLoaded(resource, "bench_quay.dlg");
        book->mResourceName = "bench_quay.dlg";
        const Ptr<DialogDialog> dialog = book->AddNewDialog();
        Mark(dialog.Get());
        dialog->mName = kDialogName;
        const Ptr<DialogBranch> start = dialog->GetStartBranch();
        Mark(start.Get());
        start->mName = "START";
        start->mParentUID = int32_t(dialog->mUID);
        AddExchange(*book, *Mark(start->AddNewEnterItem().Get()));
        runNames.push_back(String(kDialogName));
        for (int32_t i = 0; i < kSoloItems; ++i) {
            DialogItem& item = *Mark(book->AddNewSoloItem().Get());
            item.mName = ("bark_" + std::to_string(i)).c_str();
            AddExchange(*book, item);
            runNames.push_back(item.mName);
        }

        for (int32_t s = 0; s < kSubtitles; ++s) {
            const LanguageResource& line =
                AddLine(kFirstSubtitleLine + s, "Gulls wheel over the harbour wall all afternoon.");
            Ptr<PlaybackController> controller = PlaybackController::Create();
            controller->SetLength(4.0f);
            controller->SetLooping(true);
            auto* const subtitle = new Subtitle();
            subtitle->mAgentName = "CROWD";
            subtitle->DisplayLanguageResource(controller, Handle<LanguageResource>(line.GetResName()));
            controller->Play();
            subtitles.push_back(subtitle);
        }

        runIDs.assign(runNames.size(), -1);
        StartEndedRuns();
        // The requests start at the first update; the items begin after.
        for (int32_t frame = 0; frame < 8; ++frame) {
            AdvanceControllers();
            RunFrame();
        }
        restarts = 0;
    }

    template <class Element>
    Element* Mark(Element* element) {
        element->mUID = nextUID++;
        return element;
    }

    LanguageResource& AddLine(int32_t id, const char* text) {
        LanguageResource& line = lines->mLanguageResources[id];
        line.SetID(id);
        line.SetPrefix(String("HARBOURMASTER"));
        line.SetText(String(text));
        return line;
    }

    void AddExchange(DialogResource& book, DialogItem& item) {
        Ptr<DialogExchange> exchange;
        item.mExchanges.Append(book.AddResExchange(&exchange));
        Mark(exchange.Get());
        exchange->mParentUID = int32_t(item.mUID);
        for (int32_t n = 0; n < kLinesPerExchange; ++n) {
            const int32_t id = nextLine++;
            AddLine(id, "The tide turns at nine tonight; keep the boats off the rocks.");
            Mark(exchange->AddNewLine().Get())->mLangResProxy.mLangID = id;
        }
    }

    // The playback layer's pass over every controller.
    static void AdvanceControllers() { PlaybackController::UpdateAll(kStep, kStep); }

    // The subtitles' and dialogs' work of a frame.
    static void RunFrame() {
        DialogManager::Update();
        Periodic::UpdateAll(kStep);
    }

    void StartEndedRuns() {
        for (size_t r = 0; r < runNames.size(); ++r) {
            if (runIDs[r] != -1 && DialogManager::FindInstance(runIDs[r]))
                continue;
            if (runIDs[r] != -1)
                ++restarts;
            runIDs[r] = DialogManager::RunDialog(resource, runNames[r], String());
        }
    }

    // A last contribution for every subtitle with a controller, the timed
    // texts' included.
    void GatherControllers() {
        size_t count = 0;
        for (Subtitle* subtitle = Subtitle::GetList().GetHead(); subtitle;
             subtitle = LinkedList<Subtitle, 0>::Next(subtitle))
            count += subtitle->GetWatchedController() != nullptr;
        seen.assign(count, 0.0f);
    }

    int32_t CountRuns() const {
        int32_t alive = 0;
        for (const int32_t id : runIDs)
            alive += id != -1 && DialogManager::FindInstance(id) != nullptr;
        return alive;
    }

    // Runs whose active item shows its exchange on a timed text.
    int32_t CountItemTimedTexts() const {
        int32_t shown = 0;
        for (const int32_t id : runIDs) {
            DialogInstance* const run = id == -1 ? nullptr : DialogManager::FindInstance(id);
            shown += run && run->GetActiveItemInstance() && DialogUI::FindTimedText(id) != nullptr;
        }
        return shown;
    }
};

Frames& TheFrames() {
    static Frames* const frames = new Frames();
    return *frames;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The floor: the effective contribution of every subtitle's controller,
// reached through the subtitles in their list, kept as the subtitles keep
// the last one they saw.
__attribute__((noinline)) float ReadContributions(std::vector<float>& seen) {
    float changed = 0.0f;
    size_t i = 0;
    for (Subtitle* subtitle = Subtitle::GetList().GetHead(); subtitle && i < seen.size();
         subtitle = LinkedList<Subtitle, 0>::Next(subtitle)) {
        const PlaybackController* const controller = subtitle->GetWatchedController();
        if (!controller)
            continue;
        const float current = controller->GetEffectiveContribution();
        changed += (seen[i] <= 0.0f) != (current <= 0.0f) ? 1.0f : 0.0f;
        seen[i++] = current;
    }
    benchmark::DoNotOptimize(changed);
    return changed;
}

double gReferenceSeconds = 0.0;

// Seconds per frame of batches of `frame`, each frame after the
// controllers' pass (timed apart); between batches (untimed) the ended runs
// start again and the controllers are counted afresh.
template <class Frame>
double SecondsPerFrame(benchmark::State& state, Frames& frames, Frame frame) {
    double seconds = 0.0;
    double controllerSeconds = 0.0;
    for (auto _ : state) {
        for (int32_t n = 0; n < kFramesPerBatch; ++n) {
            const auto advance = std::chrono::steady_clock::now();
            Frames::AdvanceControllers();
            const auto start = std::chrono::steady_clock::now();
            controllerSeconds += std::chrono::duration<double>(start - advance).count();
            frame();
            seconds += SecondsSince(start);
        }
        // A run started again begins in the next batch's first frame.
        frames.StartEndedRuns();
        frames.GatherControllers();
    }
    state.counters["runs"] = double(frames.CountRuns());
    state.counters["timed_texts"] = double(DialogUI::GetNumTimedTexts());
    state.counters["subtitles"] = double(Subtitle::GetList().GetCount());
    state.counters["restarts"] = double(frames.restarts);
    state.counters["item_timed_texts"] = double(frames.CountItemTimedTexts());
    const double frameCount = double(state.iterations() * kFramesPerBatch);
    state.counters["controllers_us"] = controllerSeconds / frameCount * 1e6;
    const double perFrame = seconds / frameCount;
    state.counters["us_per_frame"] = perFrame * 1e6;
    return perFrame;
}

void BM_LegacyDialogContributionLoop(benchmark::State& state) {
    Frames& frames = TheFrames();
    frames.GatherControllers();
    gReferenceSeconds =
        SecondsPerFrame(state, frames, [&] { ReadContributions(frames.seen); });
}
BENCHMARK(BM_LegacyDialogContributionLoop);

void BM_LegacyDialogFrame(benchmark::State& state) {
    Frames& frames = TheFrames();
    const double perFrame = SecondsPerFrame(state, frames, [] { Frames::RunFrame(); });
    if (gReferenceSeconds > 0.0)
        state.counters["vs_contribution_loop"] = perFrame / gReferenceSeconds;
}
BENCHMARK(BM_LegacyDialogFrame);

} // namespace
