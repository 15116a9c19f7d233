// Frame execution on the stand-in device: which passes run, when targets are
// bound and cleared, depth bounds, nesting through referenced views, and the
// target uses that end either way.

#include "GameEngine/render/core/RenderFrame.h"

#include "../../platform/d3d9/StandInFixture.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "Platform/d3d9/Device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace d3d9;

// The tests give each target usage this size; none of the checks depends on the numbers.
constexpr int32_t kTargetWidth = 32;
constexpr int32_t kTargetHeight = 16;

class RenderFrameExecuteTest : public d3d9test::StandInTest {
protected:
    // The device must exist before Attach, which takes its back buffer and depth surface.
    void SetUp() override {
        StandInTest::SetUp();
        Thread::Initialize();
        MakeDevice();
        Attach(false);
    }

    void TearDown() override {
        // The binding holds plain pointers to the device and its surfaces, so it is removed before
        // the base class tears down.
        RenderDevice::DetachTargetBinding();
        StandInTest::TearDown();
    }

    // Binds the device's own back buffer and depth surface. It can be called again to change the
    // depth bounds setting, as the depth bounds test does, and it ends by clearing the call record
    // so that the tests count only what they cause.
    void Attach(bool bDepthBounds) {
        RenderDevice::TargetBindingDevice binding;
        binding.mpDevice = mpDevice;
        binding.mpBackBuffer = mpDevice->BackBuffer();
        binding.mpDepthSurface = mpDevice->AutoDepthStencil();
        binding.mbDepthBounds = bDepthBounds;
        RenderDevice::AttachTargetBinding(binding);
        mpDevice->ClearCalls();
    }

    // Each call makes a new overlay scene, so two calls give two views in separate scenes of the
    // same frame, run in the order of the calls.
    RenderView* AddView(RenderFrame& frame, bool bEnabled = true) {
        RenderViewDesc desc;
        desc.mbEnabled = bEnabled;
        return frame.CreateView(frame.CreateOverlayScene(), desc);
    }

    // For a Clear call the recorded index holds its D3DCLEAR flags. The list keeps the order of
    // the calls, which lets a test read the order of passes from it.
    std::vector<uint32_t> ClearFlags() const {
        std::vector<uint32_t> flags;
        for (const DeviceCall& call : mpDevice->Calls())
            if (call.mKind == DeviceCallKind::Clear)
                flags.push_back(call.mIndex);
        return flags;
    }

    // Counts every colour slot and the depth surface together, so one full binding is worth
    // several calls.
    uint32_t TargetCalls() const {
        return mpDevice->CountCalls(DeviceCallKind::SetRenderTarget) +
               mpDevice->CountCalls(DeviceCallKind::SetDepthStencilSurface);
    }

    // Must stay ahead of the frame and the usage: both are built on this heap, and members are
    // destroyed in reverse order.
    LinearHeap mHeap{65536};
    RenderFrame mFrame{mHeap, 7, nullptr};
    K3RenderTargetUsage mUsage{mHeap, kTargetWidth, kTargetHeight};
};

// Clearing on change is switched off here and in the target pass below, so a Clear reaches the
// device only when a test asks for one.
RenderPassDesc ExecBackBufferPass() {
    RenderPassDesc desc;
    desc.mbBackBuffer = true;
    desc.mbClearOnChange = false;
    return desc;
}

RenderPassDesc ExecTargetPass(int32_t colorId, int32_t depthId) {
    RenderPassDesc desc;
    // The type is the bit number used by the required-pass masks: a draw in this pass satisfies 1u
    // << 0.
    desc.mPassType = 0;
    desc.mTargets.mColor[0].mId = colorId;
    desc.mTargets.mDepthId = depthId;
    desc.mbClearOnChange = false;
    return desc;
}

// One instance is enough for a pass to count as drawing. Without it, a pass runs only if it clears
// something.
void AddExecDraw(RenderPass& pass) { pass.AddRenderInst()->mPrimitiveType = 4; }

TEST_F(RenderFrameExecuteTest, IdenticalTargetsBindOnceAndClearOnlyWhenAsked) {
    RenderView* const view = AddView(mFrame);
    RenderPassDesc first = ExecBackBufferPass();
    first.mbClearColor = true;
    AddExecDraw(*view->CreateAndAddPass(first, mUsage));
    AddExecDraw(*view->CreateAndAddPass(ExecBackBufferPass(), mUsage));
    RenderPassDesc third = ExecBackBufferPass();
    third.mbClearDepth = true;
    // The third pass has no draw, yet its depth clear alone makes it run.
    view->CreateAndAddPass(third, mUsage);
    mFrame.Prepare(mUsage);

    // The result is true here because back-buffer passes ran; the table test below gets false from
    // frames whose only pass draws to other targets.
    EXPECT_TRUE(mFrame.Execute(nullptr));
    // One binding: slots 1 to 3 emptied, slot 0 and the depth surface set.
    EXPECT_EQ(TargetCalls(), 5u);
    // Two clears for three passes: the second asks for none, and sharing the first pass's targets
    // does not repeat its clear.
    EXPECT_EQ(ClearFlags(), (std::vector<uint32_t>{D3DCLEAR_TARGET, D3DCLEAR_ZBUFFER}));
    EXPECT_EQ(mpDevice->State().mpRenderTargets[0], mpDevice->BackBuffer());
}

TEST_F(RenderFrameExecuteTest, PassesThatDoNotRunBindNothingAndStillReleaseTheirTargets) {
    struct Case {
        const char* mName;
        bool mbViewEnabled, mbPassEnabled, mbDraw, mbClear;
        // Masks with one bit per pass type. All of the first must have draws, and at least one of
        // the second; 0 asks for nothing. The only pass here has type 0, so any other bit stands
        // for a type without draws.
        uint32_t mRequiredAll, mRequiredAny;
        bool mbRuns;
    };
    const Case cases[] = {
        {"runs", true, true, true, false, 0, 0, true},
        {"clear only runs", true, true, false, true, 0, 0, true},
        {"no draws and no clear", true, true, false, false, 0, 0, false},
        {"pass disabled", true, false, true, true, 0, 0, false},
        {"view disabled", false, true, true, true, 0, 0, false},
        {"requires a pass type without draws", true, true, true, false, 1u << 3, 0, false},
        {"requires every type, one has no draws", true, true, true, false, (1u << 0) | (1u << 3), 0, false},
        {"requires its own type, which draws", true, true, true, false, 1u << 0, 0, true},
        {"requires any of two, one draws", true, true, true, false, 0, (1u << 0) | (1u << 5), true},
        {"requires any of two, none draws", true, true, true, false, 0, (1u << 4) | (1u << 5), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // A heap, frame and usage for each case keep the use counts apart; the checks need them to
        // start from nothing.
        LinearHeap heap(65536);
        RenderFrame frame(heap, 3, nullptr);
        K3RenderTargetUsage usage(heap, kTargetWidth, kTargetHeight);
        RenderView* const view = AddView(frame, c.mbViewEnabled);
        RenderPassDesc desc = ExecTargetPass(eRenderTargetID_GBuffer0, eRenderTargetID_DepthBuffer);
        desc.mbEnabled = c.mbPassEnabled;
        desc.mbClearDepth = c.mbClear;
        desc.mRequiredAllPasses = c.mRequiredAll;
        desc.mRequiredAnyPasses = c.mRequiredAny;
        RenderPass* const pass = view->CreateAndAddPass(desc, usage);
        if (c.mbDraw)
            AddExecDraw(*pass);
        frame.Prepare(usage);
        // Prepare has taken over one use per pass that names the target, whether or not the pass
        // will run. Without this check, a count of 0 at the end would prove nothing.
        ASSERT_EQ(frame.mTargetPool.GetUseCount(eRenderTargetID_GBuffer0), 1);
        // Drops whatever Prepare did on the device, so that the target calls counted below come
        // from Execute.
        mpDevice->ClearCalls();

        // False even for the cases that run, as the pass goes to G-buffer and depth targets and
        // never to the back buffer.
        EXPECT_FALSE(frame.Execute(nullptr));
        EXPECT_EQ(TargetCalls() > 0, c.mbRuns);
        // The use must end for a skipped pass too, or the target would stay reserved after the
        // frame.
        EXPECT_EQ(frame.mTargetPool.GetUseCount(eRenderTargetID_GBuffer0), 0);
        EXPECT_EQ(frame.mTargetPool.GetUseCount(eRenderTargetID_DepthBuffer), 0);
    }
}

TEST_F(RenderFrameExecuteTest, TheFirstDrawingPassSetsDepthBoundsEvenWhenTheyAreTheDefault) {
    // Attached a second time with depth bounds on, since SetUp leaves them off.
    Attach(true);
    RenderView* const view = AddView(mFrame);
    AddExecDraw(*view->CreateAndAddPass(ExecBackBufferPass(), mUsage));
    AddExecDraw(*view->CreateAndAddPass(ExecBackBufferPass(), mUsage));
    RenderPassDesc bounded = ExecBackBufferPass();
    bounded.mDepthBoundsMin = 0.25f;
    AddExecDraw(*view->CreateAndAddPass(bounded, mUsage));
    mFrame.Prepare(mUsage);

    mFrame.Execute(nullptr);
    // Three drawing passes, two writes: the first pass sets the default, the second has the same
    // bounds and writes nothing, and the third sets its own minimum.
    EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::SetRenderState, D3DRS_ADAPTIVETESS_Z), 2u);
    uint32_t minimum = 0;
    mpDevice->GetRenderState(D3DRS_ADAPTIVETESS_Z, &minimum);
    // The state takes the float's bits unchanged. 0.25 is 2 to the power -2, so the exponent field
    // is 127 - 2 = 125 and the bits read 0x3E800000.
    EXPECT_EQ(minimum, 0x3E800000u);
}

TEST_F(RenderFrameExecuteTest, ViewsRunInOrderThenTheSecondFrame) {
    // Each pass clears a different buffer, so the list of clear flags spells out the order in
    // which the passes ran.
    RenderPassDesc depth = ExecBackBufferPass();
    depth.mbClearDepth = true;
    AddView(mFrame)->CreateAndAddPass(depth, mUsage);
    RenderPassDesc stencil = ExecBackBufferPass();
    stencil.mbClearStencil = true;
    AddView(mFrame)->CreateAndAddPass(stencil, mUsage);
    mFrame.Prepare(mUsage);

    LinearHeap overlayHeap(65536);
    // The second frame has its own heap and usage and needs its own Prepare before it is handed to
    // Execute.
    RenderFrame overlay(overlayHeap, 7, nullptr);
    K3RenderTargetUsage overlayUsage(overlayHeap, kTargetWidth, kTargetHeight);
    RenderPassDesc colour = ExecBackBufferPass();
    colour.mbClearColor = true;
    AddView(overlay)->CreateAndAddPass(colour, overlayUsage);
    overlay.Prepare(overlayUsage);

    EXPECT_TRUE(mFrame.Execute(&overlay));
    EXPECT_EQ(ClearFlags(), (std::vector<uint32_t>{D3DCLEAR_ZBUFFER, D3DCLEAR_STENCIL, D3DCLEAR_TARGET}));
}

TEST_F(RenderFrameExecuteTest, AReferencedViewBindsOnTopAndRestoresTheBackBuffer) {
    RenderView* const view = AddView(mFrame);
    RenderPassDesc clear = ExecBackBufferPass();
    clear.mbClearColor = true;
    view->CreateAndAddPass(clear, mUsage);
    // The inner view takes its place in the outer view's list at this point, so it runs after the
    // clear and before the draw added below.
    RenderView* const inner = view->CreateSubView(false);
    RenderPassDesc target = ExecTargetPass(eRenderTargetID_GBuffer0, eRenderTargetID_None);
    target.mbClearColor = true;
    AddExecDraw(*inner->CreateAndAddPass(target, mUsage));
    AddExecDraw(*view->CreateAndAddPass(ExecBackBufferPass(), mUsage));
    mFrame.Prepare(mUsage);

    EXPECT_TRUE(mFrame.Execute(nullptr));
    // The inner pass had a target of its own (a scratch surface in slot 0,
    // as the target resolves to no texture); the back buffer came back.
    EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::CreateRenderTarget), 1u);
    // The last outer pass names the same targets as the first, but it has to bind them again
    // because the inner pass replaced them.
    EXPECT_EQ(mpDevice->State().mpRenderTargets[0], mpDevice->BackBuffer());
    EXPECT_EQ(mpDevice->State().mpDepthStencil, mpDevice->AutoDepthStencil());
    EXPECT_EQ(mFrame.mTargetPool.GetUseCount(eRenderTargetID_GBuffer0), 0);
}

// A pass that reads what the previous one wrote into the same slot has it
// finished and rebinds its colour targets. Neither pass names a depth target
// that differs from the binding's, so the depth is never touched.
TEST_F(RenderFrameExecuteTest, FinishingReusedInputsRebindsTheColourTargets) {
    for (const bool bFinish : {false, true}) {
        SCOPED_TRACE(bFinish);
        LinearHeap heap(65536);
        RenderFrame frame(heap, 3, nullptr);
        K3RenderTargetUsage usage(heap, kTargetWidth, kTargetHeight);
        RenderView* const view = AddView(frame);
        AddExecDraw(*view->CreateAndAddPass(ExecTargetPass(eRenderTargetID_GBuffer0, eRenderTargetID_None), usage));
        RenderPassDesc reader = ExecTargetPass(eRenderTargetID_GBuffer0, eRenderTargetID_None);
        // The two rounds differ in this flag alone, so the extra binding below can only come from
        // it.
        reader.mbFinishReusedInputs = bFinish;
        AddExecDraw(*view->CreateAndAddPass(reader, usage));
        frame.Prepare(usage);
        mpDevice->ClearCalls();

        frame.Execute(nullptr);
        EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::SetDepthStencilSurface), 0u);
        // Counts slot 0 only. Both passes share one target, so a single binding serves them;
        // finishing the input costs one more.
        EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::SetRenderTarget, 0), bFinish ? 2u : 1u);
    }
}

// Each view, referenced views within it, and each pass, whether it runs or
// not, is a profiler event named after it; a pass's device calls fall
// inside its event.
TEST_F(RenderFrameExecuteTest, ViewsAndPassesAreProfilerEventsAroundTheirCalls) {
    RenderView* const view = AddView(mFrame);
    view->SetName("Outer");
    RenderPassDesc clear = ExecBackBufferPass();
    clear.mbClearColor = true;
    view->CreateAndAddPass(clear, mUsage)->SetName("Clears");
    // Neither draws nor clears, so it does not run, but its event is still expected.
    view->CreateAndAddPass(ExecBackBufferPass(), mUsage)->SetName("Idle");
    RenderView* const inner = view->CreateSubView(false);
    inner->SetName("Inner");
    inner->CreateAndAddPass(ExecBackBufferPass(), mUsage)->SetName("Nested");
    // A disabled view leaves no event, unlike an idle pass: its name is missing from the expected
    // text.
    AddView(mFrame, false)->SetName("Disabled");
    mFrame.Prepare(mUsage);

    mFrame.Execute(nullptr);
    std::string events;
    // Writes the record as nested text: a begin opens \"<Name \", an end closes the event opened
    // last, and clears appear where they happened. A call outside its pass's event would show up
    // as a misplaced word.
    for (const DeviceCall& call : mpDevice->Calls()) {
        if (call.mKind == DeviceCallKind::BeginEvent)
            events += "<" + mpDevice->EventName(call.mIndex) + " ";
        else if (call.mKind == DeviceCallKind::EndEvent)
            events += "> ";
        else if (call.mKind == DeviceCallKind::Clear)
            events += "clear ";
    }
    EXPECT_EQ(events, "<Outer <Clears clear > <Idle > <Inner <Nested > > > ");
}

TEST_F(RenderFrameExecuteTest, AFrameWithoutViewsTouchesNoDevice) {
    // The frame has not been prepared either; with no views there is nothing to run and the result
    // is false.
    EXPECT_FALSE(mFrame.Execute(nullptr));
    EXPECT_TRUE(mpDevice->Calls().empty());
}

} // namespace
