// Choices offered by running dialogs, through the dialog manager.
//
// BM_OfferedChoicesFrame steps a frame of 8 running dialogs, each offering 4
// choices that wait for input and for a time (1,000 seconds) that does not
// pass, through the manager's Update as the game's frame does; 1,000 frames.
// Its reference BM_ChoiceMapLookupsFrame does, per frame, 32 std::map
// lookups of the choices' input ids and 32 clock reads. "us_per_frame" is
// the frame's time; "vs_map_lookups" the ratio (the aim is 10 or less).
//
// BM_TwentyChoicesUpdate makes a choices node instance of a node with 20
// choices and runs its Update, which walks each choice's chain twice to
// decide whether it is offered and what it presents. Its reference
// BM_CopyTwentyPropertySets copies 20 property sets of 4 keys each.
// "us_per_update" is the Update's time (the aim is below 1,000);
// "vs_property_copies" the ratio.

#include "../support/ScriptRuntime.h"

#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgCondition.h"
#include "GameEngine/dialog/DlgContext.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/dialog/DlgNodeInstanceChoices.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ChoicesBench {

// Eight dialogs of four choices make 32 waiting choices a frame. The reference loop takes its
// count of lookups and clock reads from the same two constants, so changing either keeps both
// sides comparable.
constexpr int32_t kDialogs = 8;
constexpr int32_t kChoicesPerDialog = 4;
constexpr int32_t kFrames = 1000;
constexpr int32_t kWideChoices = 20;

// The static local runs the start once and keeps its result, so a failed start is not tried again
// and later callers get the same false. The script runtime comes first, then an object cache if
// none exists yet, and the manager last.
bool StartRuntime() {
    static const bool started = [] {
        if (!BenchSupport::StartScriptRuntime())
            return false;
        if (!ObjectCacheManager::Get())
            new ObjectCacheManager();
        return DlgManager::Initialize() && DlgManager::Get();
    }();
    return started;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The registry is handed the address of the `dialog` member, so an instance must stay where it was
// built for as long as its handle is in use. Contexts reach the dialog through that handle rather
// than by pointer.
struct ChoicesDialog {
    explicit ChoicesDialog(const char* name) {
        dialog.mName = name;
        if (HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get())
            registry->SetObject(handle, ResourceAddress::ConstructFromString(String(name)), &dialog,
                                GetMetaClassDescription<Dlg>());
    }

    // Name and id both come from the one string, so a name may be used only once within a dialog.
    // The dialog takes ownership and the returned pointer is merely borrowed.
    template <class Kind>
    Kind* Add(const std::string& name) {
        auto made = std::make_unique<Kind>();
        made->mName = Symbol(name.c_str());
        made->mDlgObjID = DlgObjID(Symbol(name.c_str()));
        return static_cast<Kind*>(dialog.AddNode(std::move(made)));
    }

    // A choices node of `count` choices, each heading a chain of one marker
    // and waiting for input and for the time when `bConditions`.
    DlgNodeChoices* AddMenu(const std::string& name, int32_t count, bool bConditions) {
        DlgNodeChoices* const node = Add<DlgNodeChoices>(name);
        for (int32_t i = 0; i < count; ++i) {
            // Names nest to stay distinct: "menu 3" gives "menu 3 choice 1", whose marker is "menu
            // 3 choice 1 end".
            const std::string choiceName = name + " choice " + std::to_string(i);
            auto* const choice = new DlgChoice();
            choice->mName = Symbol(choiceName.c_str());
            choice->mDlgObjID = DlgObjID(Symbol(choiceName.c_str()));
            choice->mParent.mDlgObjID = node->GetID();
            node->mChoices.AddChild(choice);
            LinkDlgChain(*choice, {Add<DlgNodeMarker>(choiceName + " end")});
            if (!bConditions)
                continue;
            // The time first, so that each pass reads the clock and then
            // looks the input up.
            auto* const time = static_cast<DlgConditionTime*>(GetMetaClassDescription<DlgConditionTime>()->New());
            time->mSeconds = 1000.0f;
            time->mDurationClass = DlgConditionTime::eTimed;
            choice->AddCondition(time);
            choice->AddCondition(
                static_cast<DlgCondition*>(GetMetaClassDescription<DlgConditionInput>()->New()));
        }
        return node;
    }

    // Each call makes a separate context, so executions share the dialog's nodes but not their
    // running state.
    Ptr<DlgContext> NewContext() const {
        return Ptr<DlgContext>(new DlgContext(Handle<Dlg>(handle), DlgContext::eRunModeExecute, DlgManager::Get(),
                                              DlgManager::GetDialogStateProps()));
    }

    Dlg dialog;
    HandleBase handle;
    // Keeps the chain heads that no node or folder provides. Each is allocated on its own so that
    // its address holds when the vector grows.
    std::vector<std::unique_ptr<DlgChainHead>> heads;
};

// ---- Dialogs offering choices --------------------------------------------------

struct OfferingDialogs {
    // Declared before `held` because members are initialised in declaration order: the runtime has
    // to be up before the dialog's constructor asks for the registry.
    const bool started = StartRuntime();
    ChoicesDialog held{"offers.dlog"};
    std::vector<int32_t> executions;

    // Puts eight independent chains into one dialog, each a menu followed by a wait. With four
    // markers per menu that is 6 nodes a chain, 48 in all. If the runtime did not start, the
    // dialog stays empty and callers must check `started` first.
    OfferingDialogs() {
        if (!started)
            return;
        for (int32_t i = 0; i < kDialogs; ++i) {
            const std::string name = "menu " + std::to_string(i);
            DlgNodeChoices* const menu = held.AddMenu(name, kChoicesPerDialog, true);
            // After offering, the dialog waits as long as the choices do.
            DlgNodeWait* const wait = held.Add<DlgNodeWait>(name + " wait");
            auto* const time = static_cast<DlgConditionTime*>(GetMetaClassDescription<DlgConditionTime>()->New());
            time->mSeconds = 1000.0f;
            time->mDurationClass = DlgConditionTime::eTimed;
            wait->AddCondition(time);
            held.heads.push_back(std::make_unique<DlgChainHead>());
            LinkDlgChain(*held.heads.back(), {menu, wait});
        }
        // Indexing follows the loop so that it covers every node; Menus looks the nodes up by name
        // afterwards.
        held.dialog.IndexNodes();
        held.dialog.RebuildChildOwnerIndex();
    }

    // Starts one execution per menu, then steps the manager once so that the menus get to offer
    // before anything is checked or timed. Pair it with Stop: a second Start on top would leave 16
    // ids, and AllOffering accepts exactly 8.
    void Start() {
        for (DlgNodeChoices* const menu : Menus())
            executions.push_back(DlgManager::Get()->RunDlg(held.NewContext(), menu->GetID(), false));
        DlgManager::Get()->Update();
    }

    // Clearing the ids lets a later Start begin from an empty list.
    void Stop() {
        for (const int32_t id : executions)
            DlgManager::Get()->StopInstance(id, true, false);
        executions.clear();
    }

    // The names must match those the constructor gave, "menu 0" to "menu 7": the cast is unchecked
    // and Start uses each result directly.
    std::vector<DlgNodeChoices*> Menus() {
        std::vector<DlgNodeChoices*> menus;
        for (int32_t i = 0; i < kDialogs; ++i)
            menus.push_back(static_cast<DlgNodeChoices*>(
                held.dialog.FindNodeByName(Symbol(("menu " + std::to_string(i)).c_str()))));
        return menus;
    }

    // Every dialog runs and offers its four choices.
    bool AllOffering() const {
        DlgManager* const manager = DlgManager::Get();
        for (const int32_t id : executions) {
            const Ptr<DlgInstance> instance = manager->FindInstance(id);
            if (!instance)
                return false;
            DlgChoiceArray choices;
            DlgCollectActiveChoiceInstances(*instance, choices);
            if (int32_t(choices.size()) != kChoicesPerDialog)
                return false;
        }
        // Tested as well because the loop passes trivially when nothing was started; an empty list
        // gives 0, not 8, and so fails.
        return int32_t(executions.size()) == kDialogs;
    }
};

OfferingDialogs& TheOfferingDialogs() {
    static OfferingDialogs offering;
    return offering;
}

// Seconds per reference frame. Zero means the reference has not run, for instance when filtered
// out, and the ratio is then left out.
double gLookupsSeconds = 0.0;

void BM_ChoiceMapLookupsFrame(benchmark::State& state) {
    // Each choice's input id to whether it was selected, and its deadline.
    struct Waiting {
        bool mbSelected = false;
        std::chrono::steady_clock::time_point mDeadline;
    };
    std::map<int32_t, Waiting> choices;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1000);
    // Ids are spread out rather than consecutive: 3, 10, 17 and so on up to 31 * 7 + 3 = 220. The
    // lookup below must use the same formula.
    for (int32_t id = 0; id < kDialogs * kChoicesPerDialog; ++id)
        choices.emplace(id * 7 + 3, Waiting{false, end});
    int64_t waiting = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int32_t id = 0; id < kDialogs * kChoicesPerDialog; ++id) {
            // Read inside the inner loop, once per choice, to match a time condition being tested
            // for each choice.
            const auto now = std::chrono::steady_clock::now();
            const auto found = choices.find(id * 7 + 3);
            waiting += found != choices.end() && !found->second.mbSelected && found->second.mDeadline > now;
        }
        benchmark::DoNotOptimize(waiting);
    }
    gLookupsSeconds = SecondsSince(start) / double(state.iterations());
    // The tally runs over all iterations, so 1,000 frames must give 32,000. It falls short if a
    // key is not found or the shared deadline passes during the run, and the figure is then
    // reported as an error.
    if (waiting != int64_t(state.iterations()) * kDialogs * kChoicesPerDialog)
        state.SkipWithError("a choice stopped waiting");
    state.counters["us_per_frame"] = gLookupsSeconds * 1e6;
}

void BM_OfferedChoicesFrame(benchmark::State& state) {
    OfferingDialogs& offering = TheOfferingDialogs();
    if (!offering.started) {
        state.SkipWithError("no dialog runtime");
        return;
    }
    DlgManager* const manager = DlgManager::Get();
    // Dialogs other benchmarks left running stand still meanwhile.
    std::vector<int32_t> others;
    // The ids are gathered before Start, so the dialogs of this benchmark are not among those
    // paused.
    for (const Ptr<DlgInstance>& instance : manager->GetInstances())
        others.push_back(instance->miUniqueID);
    for (const int32_t id : others)
        manager->PauseInstance(id);
    offering.Start();
    // Checked before the clock starts, since stepping dialogs that offer nothing would yield a
    // fast but meaningless time.
    if (!offering.AllOffering()) {
        state.SkipWithError("dialogs not offering");
        offering.Stop();
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        manager->Update();
    const double perFrame = SecondsSince(start) / double(state.iterations());
    // Checked again after the last frame: a choice that had been taken or had expired midway would
    // have left later frames with less work.
    if (!offering.AllOffering())
        state.SkipWithError("a choice was taken");
    offering.Stop();
    for (const int32_t id : others)
        manager->ResumeInstance(id);
    state.counters["us_per_frame"] = perFrame * 1e6;
    if (gLookupsSeconds > 0.0)
        state.counters["vs_map_lookups"] = perFrame / gLookupsSeconds;
}

// ---- A node of twenty choices --------------------------------------------------

struct WideMenu {
    // First for the same reason as in OfferingDialogs: `held` needs the registry when it is
    // constructed.
    const bool started = StartRuntime();
    ChoicesDialog held{"wide.dlog"};
    DlgNodeChoices* menu = nullptr;

    WideMenu() {
        if (!started)
            return;
        // No conditions here, so the choices wait for neither input nor time and the cost is that
        // of walking the chains. `menu` stays null when the runtime did not start, which is what
        // the benchmark tests.
        menu = held.AddMenu("wide", kWideChoices, false);
        held.dialog.IndexNodes();
        held.dialog.RebuildChildOwnerIndex();
    }
};

double gCopySeconds = 0.0;

void BM_CopyTwentyPropertySets(benchmark::State& state) {
    std::vector<PropertySet> sources(kWideChoices);
    for (int32_t i = 0; i < kWideChoices; ++i) {
        sources[i].SetKeyValue(Symbol("Choice Display Text"), String("choice text"));
        sources[i].SetKeyValue(Symbol("Choice Icon"), String("icon"));
        sources[i].SetKeyValue(Symbol("order"), int32_t(i));
        sources[i].SetKeyValue(Symbol("weight"), float(i));
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // New destination sets each pass, so no copy meets keys left by the previous one. Making
        // and destroying the 20 sets is therefore part of the measured time.
        std::vector<PropertySet> copies(kWideChoices);
        for (int32_t i = 0; i < kWideChoices; ++i)
            copies[i].CopyKeysAndParentsFrom(sources[i], PropertySet::eCopy_Overwrite | PropertySet::eCopy_Parents);
        benchmark::DoNotOptimize(copies.data());
    }
    gCopySeconds = SecondsSince(start) / double(state.iterations());
    state.counters["us_per_copy_set"] = gCopySeconds * 1e6;
}

void BM_TwentyChoicesUpdate(benchmark::State& state) {
    // Built on the first call, before the clock starts, and kept for later calls.
    static WideMenu wide;
    if (!wide.menu) {
        state.SkipWithError("no dialog runtime");
        return;
    }
    const Ptr<DlgContext> context = wide.held.NewContext();
    size_t offered = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Every pass makes its own instance on the one shared context and lets it go at the end of
        // the pass. Creation, release and the collecting of choices below all count towards the
        // reported time, besides Update itself.
        const Ptr<DlgNodeInstance> instance = wide.menu->CreateInstance(context, Handle<Dlg>());
        instance->Update();
        DlgChoiceArray choices;
        DlgCollectActiveChoiceInstances(*context, choices);
        offered = choices.size();
    }
    const double perUpdate = SecondsSince(start) / double(state.iterations());
    // Takes the offered choices off the context once timing is over.
    DlgClearAllChoices(*context);
    // Only the last pass's count is compared. The match is exact, so choices piling up from
    // earlier passes would fail just as missing ones would.
    if (offered != size_t(kWideChoices))
        state.SkipWithError("not every choice was offered");
    state.counters["us_per_update"] = perUpdate * 1e6;
    if (gCopySeconds > 0.0)
        state.counters["vs_property_copies"] = perUpdate / gCopySeconds;
}

// Benchmarks run in the order registered, so each reference stands before the one that divides by
// its result.
BENCHMARK(BM_ChoiceMapLookupsFrame)->Unit(benchmark::kNanosecond);
// The count is fixed so that the manager is stepped for exactly 1,000 frames, rather than for as
// many as the library would choose.
BENCHMARK(BM_OfferedChoicesFrame)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyTwentyPropertySets)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwentyChoicesUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace ChoicesBench
