// The device's objects: reference counts through create, bind, get, unbind
// and release; injected creation failures; queries polled; buffer locks;
// declarations and texture levels.

#include "StandInFixture.h"

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace d3d9test;

// A position of three floats fills bytes 0 to 11 and the colour bytes 12 to 15, so one vertex is
// 16 bytes. The stream bindings below use that stride.
const D3DVERTEXELEMENT9 kPositionColour[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    D3DDECL_END,
};
// The vertex and the pixel shader rows pass the same two words. The create calls take their size
// in bytes, hence sizeof and not a word count.
const uint32_t kShaderWords[] = {0xFFFE0300u, 0x0000FFFFu};

// One row per kind of bindable object: how to make it, bind it, read the
// binding back (with a reference) and unbind it.
struct BindRow {
    const char* name;
    // Picks the live counter that the tests compare before and after; two rows can share a kind,
    // as both texture rows do.
    ObjectKind kind;
    // Returns the new object with the caller's one reference, or null when the creation failed,
    // since the local pointer starts as null.
    std::function<DeviceObject*(IDirect3DDevice9&)> make;
    // Passing null unbinds. The downcast in each row keeps a null pointer null, so one function
    // serves both uses.
    std::function<HRESULT(IDirect3DDevice9&, DeviceObject*)> bind;
    // The reference that comes with the result belongs to the caller, who must release it.
    std::function<DeviceObject*(IDirect3DDevice9&)> get;
};

// The rows use different slots, so that all of them can be bound at once without one pushing out
// another; the device release test depends on this. The casts go through the common base
// DeviceObject, which lets one loop handle unrelated interfaces.
std::vector<BindRow> BindRows()
{
    return {
        {"texture", ObjectKind::Texture,
         [](IDirect3DDevice9& d) {
             IDirect3DTexture9* t = nullptr;
             d.CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
             return static_cast<DeviceObject*>(t);
         },
         [](IDirect3DDevice9& d, DeviceObject* o) { return d.SetTexture(3, static_cast<IDirect3DTexture9*>(o)); },
         [](IDirect3DDevice9& d) {
             IDirect3DBaseTexture9* t = nullptr;
             d.GetTexture(3, &t);
             return static_cast<DeviceObject*>(t);
         }},
        {"vertex texture", ObjectKind::Texture,
         [](IDirect3DDevice9& d) {
             IDirect3DTexture9* t = nullptr;
             // Made just like the plain texture above; only the sampler it is bound to differs.
             d.CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
             return static_cast<DeviceObject*>(t);
         },
         [](IDirect3DDevice9& d, DeviceObject* o) {
             // Vertex samplers have their own stage numbers, apart from the pixel stages, so this
             // checks a second range of SetTexture.
             return d.SetTexture(D3DVERTEXTEXTURESAMPLER2, static_cast<IDirect3DTexture9*>(o));
         },
         [](IDirect3DDevice9& d) {
             IDirect3DBaseTexture9* t = nullptr;
             d.GetTexture(D3DVERTEXTEXTURESAMPLER2, &t);
             return static_cast<DeviceObject*>(t);
         }},
        {"render target", ObjectKind::Surface,
         [](IDirect3DDevice9& d) {
             IDirect3DSurface9* s = nullptr;
             d.CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &s, nullptr);
             return static_cast<DeviceObject*>(s);
         },
         [](IDirect3DDevice9& d, DeviceObject* o) {
             // Slot 0 holds the back buffer, and Direct3D 9 does not let that slot be emptied.
             // Slot 1 can be set to null again.
             return d.SetRenderTarget(1, static_cast<IDirect3DSurface9*>(o));
         },
         [](IDirect3DDevice9& d) {
             IDirect3DSurface9* s = nullptr;
             d.GetRenderTarget(1, &s);
             return static_cast<DeviceObject*>(s);
         }},
        {"depth surface", ObjectKind::Surface,
         [](IDirect3DDevice9& d) {
             IDirect3DSurface9* s = nullptr;
             d.CreateDepthStencilSurface(32, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &s, nullptr);
             return static_cast<DeviceObject*>(s);
         },
         [](IDirect3DDevice9& d, DeviceObject* o) {
             // This pushes out the automatic depth surface, and the later null leaves the device
             // with no depth surface at all. The live surface count must still return to its
             // start, so the automatic one has to survive being unbound.
             return d.SetDepthStencilSurface(static_cast<IDirect3DSurface9*>(o));
         },
         [](IDirect3DDevice9& d) {
             IDirect3DSurface9* s = nullptr;
             d.GetDepthStencilSurface(&s);
             return static_cast<DeviceObject*>(s);
         }},
        {"vertex buffer", ObjectKind::VertexBuffer,
         [](IDirect3DDevice9& d) {
             IDirect3DVertexBuffer9* b = nullptr;
             d.CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &b, nullptr);
             return static_cast<DeviceObject*>(b);
         },
         [](IDirect3DDevice9& d, DeviceObject* o) {
             // Offset 0 and stride 16 fit the vertex layout above; with a null buffer the same
             // call clears the stream.
             return d.SetStreamSource(2, static_cast<IDirect3DVertexBuffer9*>(o), 0, 16);
         },
         [](IDirect3DDevice9& d) {
             IDirect3DVertexBuffer9* b = nullptr;
             // GetStreamSource also reports the offset and stride, which this row reads but does
             // not check.
             uint32_t offset = 0, stride = 0;
             d.GetStreamSource(2, &b, &offset, &stride);
             return static_cast<DeviceObject*>(b);
         }},
        {"index buffer", ObjectKind::IndexBuffer,
         [](IDirect3DDevice9& d) {
             IDirect3DIndexBuffer9* b = nullptr;
             d.CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &b, nullptr);
             return static_cast<DeviceObject*>(b);
         },
         [](IDirect3DDevice9& d, DeviceObject* o) { return d.SetIndices(static_cast<IDirect3DIndexBuffer9*>(o)); },
         [](IDirect3DDevice9& d) {
             IDirect3DIndexBuffer9* b = nullptr;
             d.GetIndices(&b);
             return static_cast<DeviceObject*>(b);
         }},
        {"declaration", ObjectKind::VertexDeclaration,
         [](IDirect3DDevice9& d) {
             IDirect3DVertexDeclaration9* v = nullptr;
             // The element array carries no count: D3DDECL_END tells the device where it stops.
             d.CreateVertexDeclaration(kPositionColour, &v);
             return static_cast<DeviceObject*>(v);
         },
         [](IDirect3DDevice9& d, DeviceObject* o) {
             return d.SetVertexDeclaration(static_cast<IDirect3DVertexDeclaration9*>(o));
         },
         [](IDirect3DDevice9& d) {
             IDirect3DVertexDeclaration9* v = nullptr;
             d.GetVertexDeclaration(&v);
             return static_cast<DeviceObject*>(v);
         }},
        {"vertex shader", ObjectKind::VertexShader,
         [](IDirect3DDevice9& d) {
             IDirect3DVertexShader9* s = nullptr;
             d.CreateVertexShader(kShaderWords, sizeof(kShaderWords), &s);
             return static_cast<DeviceObject*>(s);
         },
         [](IDirect3DDevice9& d, DeviceObject* o) {
             return d.SetVertexShader(static_cast<IDirect3DVertexShader9*>(o));
         },
         [](IDirect3DDevice9& d) {
             IDirect3DVertexShader9* s = nullptr;
             d.GetVertexShader(&s);
             return static_cast<DeviceObject*>(s);
         }},
        {"pixel shader", ObjectKind::PixelShader,
         [](IDirect3DDevice9& d) {
             IDirect3DPixelShader9* s = nullptr;
             d.CreatePixelShader(kShaderWords, sizeof(kShaderWords), &s);
             return static_cast<DeviceObject*>(s);
         },
         [](IDirect3DDevice9& d, DeviceObject* o) { return d.SetPixelShader(static_cast<IDirect3DPixelShader9*>(o)); },
         [](IDirect3DDevice9& d) {
             IDirect3DPixelShader9* s = nullptr;
             d.GetPixelShader(&s);
             return static_cast<DeviceObject*>(s);
         }},
    };
}

// Follows one object's count through its life: 1 made, 2 bound, 2 bound again, 3 read back, 2
// after that reference is returned, 1 when the caller lets go, and released by the unbind.
TEST_F(StandInTest, BindingsHoldOneReferenceEach)
{
    MakeDevice();
    for (const BindRow& row : BindRows()) {
        // Measured per row, because the device keeps surfaces of its own alive, such as its back
        // buffer, and the count does not start from zero.
        const int32_t liveBefore = DeviceObject::LiveCount(row.kind);
        DeviceObject* const object = row.make(*mpDevice);
        ASSERT_NE(object, nullptr) << row.name;
        EXPECT_EQ(object->RefCount(), 1u) << row.name << " made";
        EXPECT_EQ(DeviceObject::LiveCount(row.kind), liveBefore + 1) << row.name;
        ASSERT_EQ(row.bind(*mpDevice, object), D3D_OK) << row.name;
        EXPECT_EQ(object->RefCount(), 2u) << row.name << " bound";
        // Binding the same object twice must not gain a reference, or the single unbind below
        // could never free it.
        ASSERT_EQ(row.bind(*mpDevice, object), D3D_OK) << row.name;
        EXPECT_EQ(object->RefCount(), 2u) << row.name << " bound again";
        DeviceObject* const got = row.get(*mpDevice);
        EXPECT_EQ(got, object) << row.name;
        EXPECT_EQ(object->RefCount(), 3u) << row.name << " read back";
        // Gives back the reference that the get added; without it the caller's release below would
        // return 2.
        got->Release();
        // The caller lets go first: the binding keeps it alive.
        EXPECT_EQ(object->Release(), 1u) << row.name;
        EXPECT_FALSE(object->IsReleased()) << row.name;
        // No reference of the test's own is left here. The checks after the unbind still call into
        // the object, which works because a released object stays behind as a shell for a while.
        ASSERT_EQ(row.bind(*mpDevice, nullptr), D3D_OK) << row.name;
        EXPECT_TRUE(object->IsReleased()) << row.name << ": the unbind gave back the last reference";
        EXPECT_EQ(DeviceObject::LiveCount(row.kind), liveBefore) << row.name;
    }
}

// Binds one object of every row together and leaves each with only the device's reference, so
// releasing the device has to free them all.
TEST_F(StandInTest, ReleasingTheDeviceGivesBackItsBindings)
{
    MakeDevice();
    std::vector<DeviceObject*> objects;
    for (const BindRow& row : BindRows()) {
        DeviceObject* const object = row.make(*mpDevice);
        ASSERT_EQ(row.bind(*mpDevice, object), D3D_OK) << row.name;
        // From here the binding holds the only reference, and the pointer is stored just to ask
        // about the object later.
        object->Release();
        objects.push_back(object);
    }
    // Fetched while the device still exists, and no reference is taken, so it cannot keep the
    // surface alive.
    IDirect3DSurface9* const backBuffer = mpDevice->BackBuffer();
    EXPECT_EQ(mpDevice->Release(), 0u);
    // The device's last reference is gone, so the fixture's pointer must not be used again.
    mpDevice = nullptr;
    for (DeviceObject* object : objects)
        EXPECT_TRUE(object->IsReleased());
    EXPECT_TRUE(backBuffer->IsReleased());
    // A count of 1 shows that the device held its own reference to the factory, and that only the
    // fixture's remains.
    EXPECT_EQ(mpDirect3D->RefCount(), 1u) << "the device gave back its factory";
}

TEST_F(StandInTest, DoubleReleasesAreCountedNotFreedTwice)
{
    MakeDevice();
    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(mpDevice->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
    // This release is the proper one; the two calls after it come too late.
    EXPECT_EQ(query->Release(), 0u);
    EXPECT_EQ(query->Release(), 0u);
    // A late AddRef does not bring the object back: the count stays at 0.
    EXPECT_EQ(query->AddRef(), 0u);
    // One for the second Release and one for the AddRef. The fixture is told the number, so the
    // misuse made on purpose is expected.
    mExpectedMisuse = 2;
}

TEST_F(StandInTest, ReleasedShellsAreBounded)
{
    // A long evening makes and drops far more objects than the keeper holds.
    MakeDevice();
    // Goes 5000 past the limit, so that a keeper which never dropped old shells would end above
    // kKeptShells.
    for (size_t i = 0; i < DeviceObject::kKeptShells + 5000; ++i) {
        IDirect3DQuery9* query = nullptr;
        ASSERT_EQ(mpDevice->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
        query->Release();
    }
    // Exact equality checks both sides: the keeper fills up completely and then stops growing.
    EXPECT_EQ(DeviceObject::KeptShellCount(), DeviceObject::kKeptShells);
    // The latest shell still answers a late release as misuse.
    IDirect3DQuery9* query = nullptr;
    // Made after the keeper is full, so its shell has to find room among the kept ones.
    ASSERT_EQ(mpDevice->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
    EXPECT_EQ(query->Release(), 0u);
    EXPECT_EQ(query->Release(), 0u);
    // Only the second release of this last query is misuse; the thousands in the loop were each
    // released once.
    mExpectedMisuse = 1;
}

TEST_F(StandInTest, GetCallsAddAReference)
{
    MakeDevice();
    struct Row {
        const char* name;
        std::function<HRESULT(IDirect3DSurface9**)> get;
        // The surface the device itself names, used as a plain pointer to compare identity and
        // count.
        IDirect3DSurface9* expected;
    };
    const Row rows[] = {
        {"GetRenderTarget", [&](IDirect3DSurface9** s) { return mpDevice->GetRenderTarget(0, s); },
         mpDevice->BackBuffer()},
        {"GetBackBuffer", [&](IDirect3DSurface9** s) { return mpDevice->GetBackBuffer(0, 0, 0, s); },
         mpDevice->BackBuffer()},
        {"GetDepthStencilSurface", [&](IDirect3DSurface9** s) { return mpDevice->GetDepthStencilSurface(s); },
         mpDevice->AutoDepthStencil()},
    };
    for (const Row& row : rows) {
        // The device may hold more than one reference to its own surfaces, so the test checks the
        // growth by one and not a fixed count.
        const uint32_t before = row.expected->RefCount();
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(row.get(&surface), D3D_OK) << row.name;
        EXPECT_EQ(surface, row.expected) << row.name;
        EXPECT_EQ(surface->RefCount(), before + 1) << row.name;
        surface->Release();
    }
    IDirect3DSurface9* none = nullptr;
    // Nothing was bound to slot 2. An empty slot answers not found, instead of success with a null
    // surface.
    EXPECT_EQ(mpDevice->GetRenderTarget(2, &none), D3DERR_NOTFOUND);
    // Takes away the automatic depth surface, so the same get that succeeded in the table now has
    // nothing to return.
    ASSERT_EQ(mpDevice->SetDepthStencilSurface(nullptr), D3D_OK);
    EXPECT_EQ(mpDevice->GetDepthStencilSurface(&none), D3DERR_NOTFOUND);
}

// Every Create* takes an injected failure, with either out-of-memory code,
// from the device's own set or the process's; nothing is made.
TEST_F(StandInTest, InjectedCreateFailuresMakeNothing)
{
    MakeDevice();
    struct Row {
        CreateCall call;
        // Each row creates through a pointer of its exact interface type and then converts it to
        // the base. The address of a derived pointer cannot be passed as a DeviceObject**, so the
        // extra step is needed.
        std::function<HRESULT(IDirect3DDevice9&, DeviceObject**)> create;
    };
    const Row rows[] = {
        {CreateCall::Texture,
         [](IDirect3DDevice9& d, DeviceObject** o) {
             IDirect3DTexture9* t = nullptr;
             // Zero levels asks for the full mip chain.
             const HRESULT r = d.CreateTexture(8, 8, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr);
             *o = t;
             return r;
         }},
        {CreateCall::CubeTexture,
         [](IDirect3DDevice9& d, DeviceObject** o) {
             IDirect3DCubeTexture9* t = nullptr;
             const HRESULT r = d.CreateCubeTexture(8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
             *o = t;
             return r;
         }},
        {CreateCall::RenderTarget,
         [](IDirect3DDevice9& d, DeviceObject** o) {
             IDirect3DSurface9* s = nullptr;
             const HRESULT r = d.CreateRenderTarget(8, 8, D3DFMT_NULL, D3DMULTISAMPLE_NONE, 0, 0, &s, nullptr);
             *o = s;
             return r;
         }},
        {CreateCall::DepthStencilSurface,
         [](IDirect3DDevice9& d, DeviceObject** o) {
             IDirect3DSurface9* s = nullptr;
             const HRESULT r = d.CreateDepthStencilSurface(8, 8, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, 0, &s, nullptr);
             *o = s;
             return r;
         }},
        {CreateCall::OffscreenPlainSurface,
         [](IDirect3DDevice9& d, DeviceObject** o) {
             IDirect3DSurface9* s = nullptr;
             const HRESULT r = d.CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr);
             *o = s;
             return r;
         }},
        {CreateCall::VertexBuffer,
         [](IDirect3DDevice9& d, DeviceObject** o) {
             IDirect3DVertexBuffer9* b = nullptr;
             // A dynamic buffer goes in the default pool; Direct3D 9 does not allow dynamic usage
             // in the managed pool.
             const HRESULT r = d.CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &b,
                                                    nullptr);
             *o = b;
             return r;
         }},
        {CreateCall::IndexBuffer,
         [](IDirect3DDevice9& d, DeviceObject** o) {
             IDirect3DIndexBuffer9* b = nullptr;
             const HRESULT r = d.CreateIndexBuffer(64, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &b, nullptr);
             *o = b;
             return r;
         }},
        {CreateCall::VertexShader,
         [](IDirect3DDevice9& d, DeviceObject** o) {
             IDirect3DVertexShader9* s = nullptr;
             const HRESULT r = d.CreateVertexShader(kShaderWords, sizeof(kShaderWords), &s);
             *o = s;
             return r;
         }},
        {CreateCall::PixelShader,
         [](IDirect3DDevice9& d, DeviceObject** o) {
             IDirect3DPixelShader9* s = nullptr;
             const HRESULT r = d.CreatePixelShader(kShaderWords, sizeof(kShaderWords), &s);
             *o = s;
             return r;
         }},
        {CreateCall::VertexDeclaration,
         [](IDirect3DDevice9& d, DeviceObject** o) {
             IDirect3DVertexDeclaration9* v = nullptr;
             const HRESULT r = d.CreateVertexDeclaration(kPositionColour, &v);
             *o = v;
             return r;
         }},
        {CreateCall::Query,
         [](IDirect3DDevice9& d, DeviceObject** o) {
             IDirect3DQuery9* q = nullptr;
             const HRESULT r = d.CreateQuery(D3DQUERYTYPE_EVENT, &q);
             *o = q;
             return r;
         }},
    };
    struct Source {
        const char* name;
        // A reference, so that arming it changes the device's or the process's own set and not a
        // copy.
        Faults& faults;
        // Turns the row's call into the one to arm: the same call, or Any, which must catch
        // whichever create comes next. The lambdas capture nothing, so they convert to plain
        // function pointers.
        CreateCall (*which)(CreateCall);
        HRESULT code;
    };
    const Source sources[] = {
        {"device, that call", mpDevice->GetFaults(), [](CreateCall c) { return c; }, E_OUTOFMEMORY},
        {"process, that call", StandIn::GetFaults(), [](CreateCall c) { return c; }, D3DERR_OUTOFVIDEOMEMORY},
        {"device, any call", mpDevice->GetFaults(), [](CreateCall) { return CreateCall::Any; },
         D3DERR_OUTOFVIDEOMEMORY},
    };
    for (const Source& source : sources) {
        for (const Row& row : rows) {
            const int label = static_cast<int>(row.call);
            // The first call succeeds (skip 1), the next two fail, the fourth succeeds.
            source.faults.FailCreate(source.which(row.call), source.code, 2, 1);
            // The four results use up the armed fault exactly, skip and failures together, so the
            // next row starts with nothing pending. A fault left over would shift the results of
            // the row after it.
            const HRESULT expected[] = {D3D_OK, source.code, source.code, D3D_OK};
            for (const HRESULT result : expected) {
                // Starts as a non-null value, so a null found afterwards was written by the row
                // and is not just the initial value.
                DeviceObject* object = reinterpret_cast<DeviceObject*>(1);
                EXPECT_EQ(row.create(*mpDevice, &object), result) << source.name << " " << label;
                // Success and a non-null object must go together: no object with an error, and no
                // success without one.
                EXPECT_EQ(object != nullptr, result == D3D_OK) << source.name << " " << label;
                if (object)
                    object->Release();
            }
        }
    }
    // kAlways never runs out, unlike the counted faults above, so three creations in a row fail.
    mpDevice->GetFaults().FailCreate(CreateCall::VertexShader, D3DERR_INVALIDCALL, Faults::kAlways);
    for (int i = 0; i < 3; ++i) {
        IDirect3DVertexShader9* shader = nullptr;
        EXPECT_EQ(mpDevice->CreateVertexShader(kShaderWords, sizeof(kShaderWords), &shader), D3DERR_INVALIDCALL);
    }
    // The fault is tied to one kind of call, so a pixel shader made from the same words still
    // succeeds while it is armed.
    IDirect3DPixelShader9* pixel = nullptr;
    EXPECT_EQ(mpDevice->CreatePixelShader(kShaderWords, sizeof(kShaderWords), &pixel), D3D_OK) << "only vertex";
    pixel->Release();
}

TEST_F(StandInTest, QueriesAnswerNotYetForTheInjectedPolls)
{
    MakeDevice();
    struct Case {
        const char* name;
        // Delays counted in polls, from the device's own set and from the process's. The larger
        // one applies, not their sum: 1 and 4 give 4.
        uint32_t deviceDelay, processDelay;
        uint32_t expectedFalse;
    };
    const Case cases[] = {
        {"no delay", 0, 0, 0},
        {"device delay", 3, 0, 3},
        {"process delay", 0, 2, 2},
        {"the longer wins", 1, 4, 4},
    };
    for (const Case& c : cases) {
        // Both are set for each case, zero included, so that a delay from the case before does not
        // carry over.
        mpDevice->GetFaults().DelayQueries(c.deviceDelay);
        StandIn::GetFaults().DelayQueries(c.processDelay);
        IDirect3DQuery9* query = nullptr;
        ASSERT_EQ(mpDevice->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
        BOOL done = 0;
        // With no end issued there is nothing to wait for, so the first poll succeeds whatever the
        // delay.
        EXPECT_EQ(query->GetData(&done, sizeof(done), D3DGETDATA_FLUSH), S_OK) << c.name << ": never issued";
        ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
        uint32_t notYet = 0;
        done = 0;
        HRESULT result;
        // Counts only the not-yet answers: a delay of 3 gives S_FALSE three times and S_OK on the
        // fourth poll, leaving 3. The limit of 100 ends the loop if the query never completes.
        while ((result = query->GetData(&done, sizeof(done), D3DGETDATA_FLUSH)) == S_FALSE && notYet < 100)
            ++notYet;
        EXPECT_EQ(result, S_OK) << c.name;
        EXPECT_EQ(notYet, c.expectedFalse) << c.name;
        EXPECT_EQ(done, 1) << c.name;
        // A second issue starts the delay again.
        ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
        // A null pointer with size 0 asks only for the status. One poll is enough to tell whether
        // the delay was started afresh.
        EXPECT_EQ(query->GetData(nullptr, 0, 0), c.expectedFalse ? S_FALSE : S_OK) << c.name;
        query->Release();
    }
    IDirect3DQuery9* query = nullptr;
    // A null output makes no query; the call only reports whether the type is supported.
    EXPECT_EQ(mpDevice->CreateQuery(D3DQUERYTYPE_EVENT, nullptr), D3D_OK) << "the support check";
    EXPECT_EQ(mpDevice->CreateQuery(D3DQUERYTYPE_EVENT + 1, &query), D3DERR_NOTAVAILABLE);
    ASSERT_EQ(mpDevice->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
    EXPECT_EQ(query->Issue(D3DISSUE_BEGIN), D3DERR_INVALIDCALL) << "events have only an end";
    BOOL small = 0;
    // Two bytes cannot hold the BOOL an event query returns, so the size is refused.
    EXPECT_EQ(query->GetData(&small, 2, 0), D3DERR_INVALIDCALL);
    mpDevice->LoseDevice();
    // A lost device must answer with an error and not with S_FALSE, or a caller that polls until
    // the answer changes would wait forever.
    EXPECT_EQ(query->GetData(nullptr, 0, D3DGETDATA_FLUSH), D3DERR_DEVICELOST);
    query->Release();
}

TEST_F(StandInTest, HeldQueriesCompleteWhenAnotherThreadLetsGo)
{
    MakeDevice();
    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(mpDevice->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
    // Set before the query is issued, so that it cannot complete before the poller has started.
    mpDevice->GetFaults().HoldQueries(true);
    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    // Written by the poller and read by the test's thread, so it has to be atomic.
    std::atomic<bool> bSawNotYet{false};
    std::thread poller([&] {
        while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
            bSawNotYet.store(true);
    });
    // Waits until the poller has really been told not yet, so the hold is lifted while it is
    // polling. Only an S_FALSE answer sets the flag, so this wait relies on the hold working.
    while (!bSawNotYet.load())
        std::this_thread::yield();
    mpDevice->GetFaults().HoldQueries(false);
    // The poller leaves its loop at the first answer other than S_FALSE. Joining it first means
    // that nobody else is polling when the count is read and the query released.
    poller.join();
    // At least one not-yet poll and the one that ended the loop.
    EXPECT_GE(query->PollCount(), 2u);
    query->Release();
}

// A loader thread makes, fills and releases buffers while the render thread
// sets states, clears and draws: the device serialises both.
TEST_F(StandInTest, ObjectsMadeOnOtherThreadsWhileDrawing)
{
    MakeDevice();
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(mpDevice->CreateVertexDeclaration(kPositionColour, &declaration), D3D_OK);
    IDirect3DVertexBuffer9* quad = nullptr;
    ASSERT_EQ(mpDevice->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &quad,
                                           nullptr),
              D3D_OK);
    // Forgets the creation of the quad, so that the count at the end covers only the loader's
    // buffers.
    mpDevice->ClearCalls();
    std::thread loader([&] {
        for (int i = 0; i < 200; ++i) {
            IDirect3DVertexBuffer9* buffer = nullptr;
            // The loader thread moves on after a failure and leaves the checking to the main
            // thread, which counts the calls after the join.
            if (mpDevice->CreateVertexBuffer(256, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr) != D3D_OK)
                continue;
            void* data = nullptr;
            // Offset 0 and size 0 lock the whole buffer, so all 256 bytes may be written.
            if (buffer->Lock(0, 0, &data, 0) == D3D_OK) {
                std::memset(data, i, 256);
                buffer->Unlock();
            }
            buffer->Release();
        }
    });
    ASSERT_EQ(mpDevice->SetVertexDeclaration(declaration), D3D_OK);
    // 64 bytes at a stride of 16 are four vertices, just what a strip of two triangles needs.
    ASSERT_EQ(mpDevice->SetStreamSource(0, quad, 0, 16), D3D_OK);
    for (int i = 0; i < 200; ++i) {
        void* data = nullptr;
        // Discard asks for fresh contents, so the buffer can be rewritten each round although the
        // round before drew from it.
        ASSERT_EQ(quad->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
        std::memset(data, 0, 64);
        ASSERT_EQ(quad->Unlock(), D3D_OK);
        ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
        // Switches between 0 and 1, so the value differs from the last round's.
        ASSERT_EQ(mpDevice->SetRenderState(D3DRS_ZENABLE, static_cast<uint32_t>(i & 1)), D3D_OK);
        ASSERT_EQ(mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        ASSERT_EQ(mpDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        ASSERT_EQ(mpDevice->EndScene(), D3D_OK);
    }
    // Joined before counting, since the loader may still be creating buffers when the drawing loop
    // ends.
    loader.join();
    EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::CreateVertexBuffer), 200u);
    // Only the test's own references go here; the device's bindings still hold both objects.
    declaration->Release();
    quad->Release();
}

TEST_F(StandInTest, BufferLocksCheckFlagsAndRanges)
{
    MakeDevice();
    struct Case {
        const char* name;
        bool bDynamic;
        // A size of 0 means up to the end, so offset 60 locks the last 4 of the 64 bytes. Offset 8
        // with size 0xFFFFFFFC adds up to 4 in 32 bits, so a check on the wrapped sum would accept
        // it.
        uint32_t offset, size, flags;
        HRESULT expected;
        // The byte at the start of the locked range: 0x11 when the contents are kept, the discard
        // filler when they are thrown away, also when both flags are given. It is not read for
        // refused locks.
        uint8_t firstByteSeen;
    };
    // Before each lock the buffer holds bytes 0x11.
    const Case cases[] = {
        {"whole, static", false, 0, 0, 0, D3D_OK, 0x11},
        {"range, static", false, 16, 32, 0, D3D_OK, 0x11},
        {"to the end", false, 60, 0, 0, D3D_OK, 0x11},
        {"ends at the end", true, 32, 32, D3DLOCK_NOOVERWRITE, D3D_OK, 0x11},
        {"one byte past the end", false, 32, 33, 0, D3DERR_INVALIDCALL, 0},
        {"offset past the end", false, 65, 0, 0, D3DERR_INVALIDCALL, 0},
        {"offset wraps with the size", false, 8, 0xFFFFFFFCu, 0, D3DERR_INVALIDCALL, 0},
        {"discard, static", false, 0, 0, D3DLOCK_DISCARD, D3DERR_INVALIDCALL, 0},
        {"no-overwrite, static", false, 0, 0, D3DLOCK_NOOVERWRITE, D3DERR_INVALIDCALL, 0},
        {"discard, dynamic", true, 0, 0, D3DLOCK_DISCARD, D3D_OK, DeviceBuffer::kDiscardedByte},
        {"both, dynamic", true, 0, 0, D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE, D3D_OK, DeviceBuffer::kDiscardedByte},
    };
    for (const Case& c : cases) {
        IDirect3DVertexBuffer9* buffer = nullptr;
        // Discard and no-overwrite are accepted only on dynamic buffers, so the usage decides
        // which flags a case may use.
        const uint32_t usage = c.bDynamic ? D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY : 0;
        ASSERT_EQ(mpDevice->CreateVertexBuffer(64, usage, 0, c.bDynamic ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &buffer,
                                               nullptr),
                  D3D_OK);
        void* data = nullptr;
        // A plain lock works on static and dynamic buffers alike, so one fill serves both.
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        std::memset(data, 0x11, 64);
        ASSERT_EQ(buffer->Unlock(), D3D_OK);
        EXPECT_EQ(buffer->Lock(c.offset, c.size, &data, c.flags), c.expected) << c.name;
        if (c.expected == D3D_OK) {
            // The pointer handed out is already moved on by the offset: a lock at 16 points at
            // byte 16 of the storage.
            EXPECT_EQ(static_cast<uint8_t*>(data) - buffer->Bytes(), c.offset) << c.name;
            EXPECT_EQ(*static_cast<uint8_t*>(data), c.firstByteSeen) << c.name;
            EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL) << c.name << ": one lock at a time";
            EXPECT_EQ(buffer->Unlock(), D3D_OK);
            // The log holds the fill and the lock under test, at index 1. The refused second lock
            // is not recorded.
            ASSERT_EQ(buffer->Locks().size(), 2u);
            EXPECT_EQ(buffer->Locks()[1].mFlags, c.flags) << c.name;
            EXPECT_EQ(buffer->Locks()[1].mOffset, c.offset) << c.name;
        } else {
            // The pointer still held the address from the fill, so a null here shows that the
            // failed Lock cleared it.
            EXPECT_EQ(data, nullptr) << c.name;
            EXPECT_FALSE(buffer->IsLocked()) << c.name;
        }
        // By now no lock is held in either branch, so one more Unlock has nothing to end and is
        // refused.
        EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL) << c.name;
        buffer->Release();
    }
}

TEST_F(StandInTest, DeclarationsAreValidatedAndReadBack)
{
    MakeDevice();
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(mpDevice->CreateVertexDeclaration(kPositionColour, &declaration), D3D_OK);
    uint32_t count = 0;
    // With no array the call only reports how many elements are needed, the end marker included.
    ASSERT_EQ(declaration->GetDeclaration(nullptr, &count), D3D_OK);
    EXPECT_EQ(count, 3u) << "two elements and the end";
    D3DVERTEXELEMENT9 read[33];
    // On the way in, the count is the room in the array. Two would hold both real elements but not
    // the end marker.
    count = 2;
    EXPECT_EQ(declaration->GetDeclaration(read, &count), D3DERR_INVALIDCALL) << "no room for the end";
    // Set again, because the call uses it both as input and as output.
    count = 33;
    ASSERT_EQ(declaration->GetDeclaration(read, &count), D3D_OK);
    EXPECT_EQ(count, 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(read[i], kPositionColour[i]) << i;
    declaration->Release();

    struct Bad {
        const char* name;
        // Each element breaks one rule against the valid position it is paired with. A FLOAT2 at
        // offset 8, for example, covers bytes 8 to 15, while the position runs to byte 11.
        D3DVERTEXELEMENT9 element;
    };
    const Bad bad[] = {
        {"type without a declaration type", {0, 16, 255, 0, D3DDECLUSAGE_TEXCOORD, 0}},
        {"overlaps the position", {0, 8, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}},
        {"second position 0", {1, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}},
        {"stream 16", {16, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}},
        {"usage past the last", {1, 0, D3DDECLTYPE_FLOAT4, 0, uint8_t(D3DDECLUSAGE_POSITIONT + 1), 0}},
    };
    for (const Bad& b : bad) {
        // The first element is known to be accepted, so a refusal must come from the one under
        // test.
        const D3DVERTEXELEMENT9 elements[] = {kPositionColour[0], b.element, D3DDECL_END};
        // Starts non-null, so the check below shows that the failed creation wrote null.
        IDirect3DVertexDeclaration9* made = reinterpret_cast<IDirect3DVertexDeclaration9*>(1);
        EXPECT_EQ(mpDevice->CreateVertexDeclaration(elements, &made), D3DERR_INVALIDCALL) << b.name;
        EXPECT_EQ(made, nullptr) << b.name;
    }
    std::vector<D3DVERTEXELEMENT9> tooMany;
    // Running up to and including the limit makes one element too many, before the end marker.
    // Streams and offsets are spread out so that none overlap: element 17 goes to stream 1 at
    // offset 4. The usage indices differ too, so no duplicate can cause the refusal.
    for (uint16_t i = 0; i <= kMaxDeclarationElements; ++i)
        tooMany.push_back({static_cast<uint16_t>(i % 16), static_cast<uint16_t>(4 * (i / 16)), D3DDECLTYPE_FLOAT1, 0,
                           D3DDECLUSAGE_TEXCOORD, static_cast<uint8_t>(i)});
    tooMany.push_back(D3DDECL_END);
    EXPECT_EQ(mpDevice->CreateVertexDeclaration(tooMany.data(), &declaration), D3DERR_INVALIDCALL);
}

TEST_F(StandInTest, TexturesHandOutTheirLevels)
{
    MakeDevice();
    struct Case {
        const char* name;
        AdapterProfile profile;
        // Zero levels means the full chain. For 32 by 24 that is 32, 16, 8, 4, 2 and 1, six
        // levels, so asking for seven is refused.
        uint32_t levels, usage;
        D3DFORMAT format;
        D3DPOOL pool;
        HRESULT expected;
        // The number of levels the texture must report; unused where creation is refused.
        uint32_t levelCount;
    };
    const Case cases[] = {
        {"full chain", AdapterProfile::ShaderModel3(), 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3D_OK, 6},
        {"two levels", AdapterProfile::ShaderModel3(), 2, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, D3D_OK, 2},
        {"too many levels", AdapterProfile::ShaderModel3(), 7, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
         D3DERR_INVALIDCALL, 0},
        {"INTZ depth", AdapterProfile::ShaderModel3(), 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_INTZ, D3DPOOL_DEFAULT, D3D_OK,
         1},
        {"INTZ depth, model 2", AdapterProfile::ShaderModel2(), 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_INTZ,
         D3DPOOL_DEFAULT, D3DERR_INVALIDCALL, 0},
        {"target in the managed pool", AdapterProfile::ShaderModel3(), 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
         D3DPOOL_MANAGED, D3DERR_INVALIDCALL, 0},
        {"half-float target, model 2", AdapterProfile::ShaderModel2(), 1, D3DUSAGE_RENDERTARGET, D3DFMT_R16F,
         D3DPOOL_DEFAULT, D3DERR_INVALIDCALL, 0},
    };
    for (const Case& c : cases) {
        // The device already exists, so the new profile has to count from the next creation on:
        // INTZ is accepted under model 3 and refused under model 2 on the same device.
        StandIn::SetAdapterProfile(c.profile);
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(mpDevice->CreateTexture(32, 24, c.levels, c.usage, c.format, c.pool, &texture, nullptr), c.expected)
            << c.name;
        // Refused cases have nothing more to check. Testing the pointer also avoids a null call if
        // a creation fails unexpectedly.
        if (!texture)
            continue;
        ASSERT_EQ(texture->GetLevelCount(), c.levelCount) << c.name;
        D3DSURFACE_DESC desc;
        ASSERT_EQ(texture->GetLevelDesc(c.levelCount - 1, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, 32u >> (c.levelCount - 1)) << c.name;
        // The smaller side reaches zero first: 24 >> 5 is 0, while a level is never less than one
        // texel high.
        EXPECT_EQ(desc.Height, std::max(24u >> (c.levelCount - 1), 1u)) << c.name;
        EXPECT_EQ(desc.Usage, c.usage) << c.name;
        IDirect3DSurface9* level = nullptr;
        ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
        EXPECT_EQ(level->RefCount(), 2u) << c.name << ": the texture's and the caller's";
        IDirect3DSurface9* pastTheEnd = nullptr;
        // Levels count from 0, so the level count itself is the first index out of range.
        EXPECT_EQ(texture->GetSurfaceLevel(c.levelCount, &pastTheEnd), D3DERR_INVALIDCALL) << c.name;
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), c.pool == D3DPOOL_DEFAULT ? D3DERR_INVALIDCALL : D3D_OK)
            << c.name << ": default-pool textures cannot be locked";
        // Only a lock that was granted may be ended.
        if (c.pool != D3DPOOL_DEFAULT)
            texture->UnlockRect(0);
        // The texture gives back its reference to the level, which leaves the caller's as the last
        // one.
        texture->Release();
        EXPECT_EQ(level->Release(), 0u) << c.name << ": the level outlived its texture while held";
    }
}

} // namespace
