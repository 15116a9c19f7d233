// One frame of 1,000 older text objects of 200 characters each, shadowed,
// nothing rebuilt (RenderObject_Text::Render into one view: the display
// text, the rebuild test, the placement on the virtual screen and the
// shadow and main draws), against the floor of adding the same draw records
// straight to the pass, in the same run. The "vs_direct_draws" counter is
// the ratio of the two; the aim is 1.5 or less, and 0.5 ms a frame.

#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/objects/RenderObject_Text.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/SceneServices.h"

#include "../support/BenchEffects.h"
#include "../support/BenchText.h"
#include "../support/BenchTextFrame.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

// The texts are built in the first frame and drawn in the later ones.
constexpr int32_t kBuildFrame = 2;
constexpr int32_t kFrame = 3;
constexpr int32_t kObjects = 1000;
constexpr int32_t kCharacters = 200;
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

using BenchSupport::DrawRecord;

struct TextFrame : BenchSupport::TextFrame {
    TextFrame(LinearHeap& heap, const Camera& camera, int32_t number = kFrame)
        : BenchSupport::TextFrame(heap, camera, number, kWidth, kHeight) {}
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

void BM_OlderTextFrame(benchmark::State& state) {
    BenchEffects effects;
    BenchText::Text& source = BenchText::Get();
    if (!effects.IsReady()) {
        state.SkipWithError("no stand-in device or effects");
        return;
    }
    InstallSceneServices();
    SetRenderWindowSize(kWidth, kHeight);
    Camera camera;
    camera.SetFixedView(Matrix4());
    camera.SetFixedProjection(Matrix4());

    // Captions across the screen, each 200 characters of the bench text.
    std::vector<std::unique_ptr<RenderObject_Text>> texts;
    const std::string all(source.mText.c_str());
    EnumHTextAlignmentType centred;
    centred.mVal = 2;
    for (int32_t i = 0; i < kObjects; ++i) {
        auto text = std::make_unique<RenderObject_Text>();
        text->SetFont(source.mhFont);
        text->SetAlignmentHorizontal(centred);
        text->SetShadowHeight(1.0f);
        text->SetOffset(Vector3(float(i % 40) / 20.0f - 1.0f, float(i / 40) / 12.5f - 1.0f, 0.0f));
        text->SetText(String(all.substr(size_t(i * 7), kCharacters).c_str()));
        texts.push_back(std::move(text));
    }

    LinearHeap heap(RenderThread::kSlotHeapPageSize);
    // Built once, before timing; the draw records are copied from this frame.
    std::vector<DrawRecord> records;
    {
        TextFrame frame(heap, camera, kBuildFrame);
        for (const auto& text : texts)
            text->Render(frame.mObjectContext, frame.mViews);
        records = BenchSupport::CopyDrawRecords(*frame.mpPass, source.mpFont->GetFirstTexturePage());
        frame.RunUploads();
    }
    heap.Reset();

    const size_t drawCount = records.size();
    bool bAllDrawn = drawCount == size_t(2 * kObjects);
    double textSeconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        {
            TextFrame frame(heap, camera);
            for (const auto& text : texts)
                text->Render(frame.mObjectContext, frame.mViews);
            bAllDrawn = bAllDrawn && size_t(frame.mpPass->mDraws.GetCount()) == drawCount;
            benchmark::ClobberMemory();
        }
        heap.Reset();
        const Clock::time_point middle = Clock::now();
        {
            TextFrame frame(heap, camera);
            BenchSupport::AddRecords(*frame.mpPass, records);
            bAllDrawn = bAllDrawn && size_t(frame.mpPass->mDraws.GetCount()) == drawCount;
            benchmark::ClobberMemory();
        }
        heap.Reset();
        const Clock::time_point end = Clock::now();
        const double textTime = Seconds(start, middle);
        textSeconds += textTime;
        floorSeconds += Seconds(middle, end);
        state.SetIterationTime(textTime);
    }
    for (const auto& text : texts)
        bAllDrawn = bAllDrawn && text->GetLastBuildFrame() == kBuildFrame;
    texts.clear();
    ClearRenderWindowSize();
    RemoveSceneServices();
    if (!bAllDrawn)
        state.SkipWithError("a draw went missing or a text was rebuilt");
    state.counters["vs_direct_draws"] = floorSeconds > 0 ? textSeconds / floorSeconds : 0;
}
BENCHMARK(BM_OlderTextFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
