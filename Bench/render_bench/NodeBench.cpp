#include "GameEngine/core/Ptr.h"
#include "GameEngine/render/core/Node.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

// A frame of the scene graph: the roots move, then every global transform is
// read. Against the same compositions in a flat loop over arrays (the floor):
// what the cache, the invalidation walk and the listener checks cost.

namespace {

constexpr int kNodes = 10000;
// Node i past the roots hangs under node (i - kRoots) / 2: 40 binary trees
// eight levels deep.
constexpr int kRoots = 40;

int ParentOf(int i) { return i < kRoots ? -1 : (i - kRoots) / 2; }

std::vector<Transform> RandomLocals() {
    std::mt19937 rng(7);
    std::normal_distribution<float> gauss;
    std::uniform_real_distribution<float> offset(-2.0f, 2.0f);
    std::vector<Transform> locals(kNodes);
    for (Transform& local : locals) {
        local.mRot = Quaternion(gauss(rng), gauss(rng), gauss(rng), gauss(rng));
        local.mRot.Normalize();
        local.mTrans = {offset(rng), offset(rng), offset(rng)};
    }
    return locals;
}

class NodeForest {
public:
    explicit NodeForest(bool bListeners) : mListeners(bListeners ? kNodes : 0) {
        const std::vector<Transform> locals = RandomLocals();
        mNodes.reserve(kNodes);
        for (int i = 0; i < kNodes; ++i) {
            Ptr<Node> node = Node::Create();
            node->SetLocalTransform(locals[i]);
            if (ParentOf(i) >= 0)
                AttachNode(node, mNodes[ParentOf(i)], false);
            if (bListeners)
                node->AddListener(&mListeners[i]);
            mNodes.push_back(std::move(node));
        }
    }

    void InvalidateRootsAndReadAll() {
        for (int i = 0; i < kRoots; ++i)
            mNodes[i]->InvalidateGlobalTransform();
        float sum = 0.0f;
        for (const Ptr<Node>& node : mNodes)
            sum += node->GetGlobalTransform().mTrans.x;
        benchmark::DoNotOptimize(sum);
    }

private:
    std::vector<Ptr<Node>> mNodes;
    std::vector<NodeListener> mListeners;
};

void BM_NodeInvalidateRootsAndReadAll(benchmark::State& state) {
    NodeForest forest(false);
    for (auto _ : state)
        forest.InvalidateRootsAndReadAll();
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_NodeInvalidateRootsAndReadAll)->Unit(benchmark::kMicrosecond);

// The same with a listener on every node, each told once per frame.
void BM_NodeInvalidateRootsAndReadAllListened(benchmark::State& state) {
    NodeForest forest(true);
    for (auto _ : state)
        forest.InvalidateRootsAndReadAll();
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_NodeInvalidateRootsAndReadAllListened)->Unit(benchmark::kMicrosecond);

void BM_FlatCompositionLoop(benchmark::State& state) {
    const std::vector<Transform> locals = RandomLocals();
    std::vector<int> parents(kNodes);
    for (int i = 0; i < kNodes; ++i)
        parents[i] = ParentOf(i);
    std::vector<Transform> globals(kNodes);
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kNodes; ++i) {
            globals[i] = parents[i] < 0 ? locals[i] : globals[parents[i]] * locals[i];
            sum += globals[i].mTrans.x;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_FlatCompositionLoop)->Unit(benchmark::kMicrosecond);

// 1,000 cameras sorted by their nodes' distance from a viewer node, against
// the floor of sorting their positions, copied into an array, by squared
// distance, in the same run (the "vs_sort_positions" counter is the ratio
// of the two times; the aim is 2 or less). The nodes' global transforms are
// valid, as they are once a frame has read them.
void BM_NodeSortByDistance(benchmark::State& state) {
    constexpr int kCameras = 1000;
    using Clock = std::chrono::steady_clock;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> offset(-50.0f, 50.0f);
    Ptr<Node> viewer = Node::Create();
    viewer->SetLocalPosition({1.0f, 2.0f, 3.0f});
    viewer->GetGlobalTransform();
    std::vector<Ptr<Node>> cameras;
    for (int i = 0; i < kCameras; ++i) {
        cameras.push_back(Node::Create());
        cameras.back()->SetLocalPosition({offset(rng), offset(rng), offset(rng)});
        cameras.back()->GetGlobalTransform();
    }
    std::vector<Node*> unsorted;
    for (const Ptr<Node>& camera : cameras)
        unsorted.push_back(camera.Get());
    double sortSeconds = 0.0, floorSeconds = 0.0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        std::vector<Node*> nodes = unsorted;
        std::sort(nodes.begin(), nodes.end(), [&](Node* a, Node* b) { return NodeDistanceLess(*viewer, *a, *b); });
        benchmark::DoNotOptimize(nodes.data());
        const Clock::time_point middle = Clock::now();
        std::vector<Vector3> positions;
        positions.reserve(kCameras);
        for (Node* node : unsorted)
            positions.push_back(node->GetGlobalTransform().mTrans);
        const Vector3 from = viewer->GetGlobalTransform().mTrans;
        std::sort(positions.begin(), positions.end(), [&](const Vector3& a, const Vector3& b) {
            return (a - from).LengthSquared() < (b - from).LengthSquared();
        });
        benchmark::DoNotOptimize(positions.data());
        const Clock::time_point end = Clock::now();
        sortSeconds += std::chrono::duration<double>(middle - start).count();
        floorSeconds += std::chrono::duration<double>(end - middle).count();
    }
    state.SetItemsProcessed(state.iterations() * kCameras);
    state.counters["vs_sort_positions"] = floorSeconds > 0 ? sortSeconds / floorSeconds : 0;
}
BENCHMARK(BM_NodeSortByDistance)->Unit(benchmark::kMicrosecond);

}  // namespace
