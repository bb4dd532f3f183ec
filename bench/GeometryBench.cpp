// Clip codes of one object of 2048 vertices (the game buffer's vertex count): the X87 form, the
// reference, beside the SSE packed form on the same vertices. Each iteration is one object: the
// begin, the object matrix and the codes. Goal: the packed form at least 3 times the X87 form's
// vertices per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/math/Camera.h"
#include "engine/math/SceneNode.h"
#include "raster/geometry/GeometryBuffer.h"
#include "raster/geometry/GeometryKernels.h"

namespace {

constexpr int kVertices = 2048;
constexpr int kGroups = kVertices / 8;

struct Scene {
    CCamera camera;
    CSceneNode object;
    std::vector<CVector3> vertices;
    std::vector<PackedVertexBlock> blocks;

    Scene() {
        const float centre[2] = {320.0f, 240.0f};
        const int clip[4] = {0, 479, 639, 0};
        camera.SetClipRect(clip);
        camera.SetCenter(centre);
        CQuaternion turn;
        object.SetOrientation(SceneRoot(), turn.FromAxisAngle(CVector3(0.2f, 1.0f, 0.1f), 0.6f));
        object.SetPosition(SceneRoot(), CVector3(3.0f, -2.0f, 60.0f));
        // A cloud around the object, partly outside the view, so that every code occurs.
        std::mt19937 rng(47);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int i = 0; i < kVertices; ++i)
            vertices.emplace_back(80.0f * unit(rng), 60.0f * unit(rng), 70.0f * unit(rng));
        blocks.resize(kVertices / 4);
        for (int i = 0; i < kVertices; ++i) {
            blocks[i / 4].x[i % 4] = vertices[i].x;
            blocks[i / 4].y[i % 4] = vertices[i].y;
            blocks[i / 4].z[i % 4] = vertices[i].z;
        }
    }
};

void SetCounters(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kVertices);
}

void BM_ClipCodesX87(benchmark::State& state) {
    Scene scene;
    std::vector<CVector4> out(kVertices);
    std::vector<ClipCode> flags(kVertices);
    for (auto _ : state) {
        BeginGeometryObject();
        ClipCodeSummary s =
            ComputeClipCodesX87(&scene.camera.m_node, &scene.object, scene.camera, flags.data(),
                                scene.vertices.data(), out.data(), kVertices, SceneRoot());
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}
BENCHMARK(BM_ClipCodesX87);

void BM_ClipCodesSSEPacked(benchmark::State& state) {
    BuildBitExpandTable();
    Scene scene;
    std::vector<PackedVertexBlock> out(kVertices / 4);
    std::vector<ClipCode> flags(kVertices);
    for (auto _ : state) {
        BeginGeometryObjectSSE();
        ClipCodeSummary s =
            ComputeClipCodesSSEPacked(&scene.camera.m_node, &scene.object, scene.camera, flags.data(),
                                      scene.blocks.data(), out.data(), kGroups, SceneRoot());
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}
BENCHMARK(BM_ClipCodesSSEPacked);

} // namespace
