// Speed of the skeleton animation: one frame of 200 animated units, each a
// system of 30 bones with a figure on every bone, playing a repeating 32-frame
// animation (a rotation key per frame on every bone, position keys on the
// root). Each frame every unit advances its time by a fraction of a frame and
// updates: every track is evaluated (slerp of two keys), every node posed and
// every figure moved. The time per iteration is one frame of all units.
// Counters: bones posed per second. The run checks that the bones were posed
// down their chains (the last bone stands away from the root).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_main.h"
#include "models/animation_node.h"
#include "models/animation_services.h"
#include "models/animation_system.h"
#include "models/animation_track.h"
#include "models/figure.h"
#include "models/figure_manager.h"
#include "modelwriter/model_writer.h"

namespace {

constexpr int kUnits = 200;
constexpr int kBones = 30;
constexpr int kFrames = 32;

class Entry final : public IAnimationEntry {
public:
    const char* GetEntryName() const override { return "walk"; }
    uint32_t GetEntryLength() const override { return kFrames; }
    uint32_t GetEntryFlags() const override { return kRepeatBits; }
    void GetStrideValues(float& a, float& b, float& c) const override {
        a = 1.0f;
        b = 1.0f;
        c = 1.2f;
    }
};

class Owner final : public IAnimationOwner {
public:
    const std::string& GetModelName() const override { return m_model; }
    float GetHeightFactor() const override { return 0.5f; }
    float GetAnimationSpeedFactor(float) override { return 1.0f; }
    CVector GetPivot() const override { return {}; }

private:
    std::string m_model = "unit";
};

std::string BoneName(int i) { return "bone" + std::to_string(i); }

// One track image per bone: a swing about a bone-specific axis, one key per
// frame; the root also moves.
std::vector<std::vector<uint8_t>> MakeTracks() {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<std::vector<uint8_t>> tracks;
    for (int bone = 0; bone < kBones; ++bone) {
        const CVector axis(unit(rng), unit(rng), unit(rng) + 2.0f);
        std::vector<CQuaternion> rotations;
        std::vector<CVector> positions;
        for (int f = 0; f <= kFrames; ++f) {
            const float phase = 6.2831853f * float(f) / float(kFrames);
            rotations.push_back(CQuaternion::FromAxisAngle(axis, 0.5f * std::sin(phase)));
            if (bone == 0) positions.emplace_back(0.0f, 0.1f * float(f), 0.04f * std::sin(2.0f * phase));
        }
        tracks.push_back(modelwriter::WriteTrackImage(rotations, positions, {}));
    }
    return tracks;
}

struct Scene {
    Scene() : tracks(MakeTracks()) {
        for (int u = 0; u < kUnits; ++u) {
            auto* system = dynamic_cast<CAnimationSystem2*>(manager.RegisterInstant(CFigureManager::kAnimationSystem, -1));
            system->AddRef();
            system->SetSystemOwner(&owner);
            // A tree: bone i hangs under bone (i - 1) / 2.
            for (int i = 0; i < kBones; ++i) {
                CAnimationNode* node = system->AddNode(nullptr, BoneName(i), i ? BoneName((i - 1) / 2) : "");
                node->SetBoneOffset({0.05f * float(i % 3), 0.0f, 0.1f});
            }
            system->FindRoot();
            for (int i = 0; i < kBones; ++i) {
                CFigure* figure = manager.CreateFigure("unit", BoneName(i), true);
                system->AttachObject(figure);
            }
            system->SetAnimation(&entry);
            for (int i = 0; i < kBones; ++i) {
                const std::vector<uint8_t>& image = tracks[size_t(i)];
                system->GetNodes()[size_t(i)]->GetTrack()->Load(image.data(), int32_t(image.size()));
                system->GetNodes()[size_t(i)]->GetTrack()->SetEntry(&entry);
            }
            // Units out of step with each other.
            system->SetTime(float(u % kFrames) + 0.37f);
            systems.push_back(system);
        }
    }
    ~Scene() {
        for (CAnimationSystem2* system : systems) system->Release();
        manager.Destroy();
    }

    CFigureManager manager;
    Owner owner;
    Entry entry;
    std::vector<std::vector<uint8_t>> tracks;
    std::vector<CAnimationSystem2*> systems;
};

void BM_PoseFrame(benchmark::State& state) {
    Scene scene;
    // A tick of the world at 55 ms moves a 15-frames-per-second animation
    // by about 0.8 frames.
    constexpr float kStep = 0.825f;
    for (auto _ : state) {
        for (CAnimationSystem2* system : scene.systems) {
            system->AdvanceTime(kStep);
            system->Update();
        }
        benchmark::DoNotOptimize(scene.systems.back()->GetRoot()->WorldPosition());
    }
    const CAnimationSystem2& last = *scene.systems.back();
    const CVector apart = last.GetNodes().back()->WorldPosition() - last.GetRoot()->WorldPosition();
    if (!dm_bench::Check(state, apart.Length() > 0.1f, "the bones were not posed down their chain")) return;
    state.counters["bones/s"] =
        benchmark::Counter(double(state.iterations()) * kUnits * kBones, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PoseFrame)->Unit(benchmark::kMicrosecond);

} // namespace

DM_BENCHMARK_MAIN();
