// Skeletal animation: 100 instances of a 50-bone model sampled (local pose,
// world pose) and composed (skinning matrices), one animation each and a
// two-animation blend, against a baseline of the same number of plain
// qmMatrix44 products (two a bone: world and composite). Goal: one animation
// within 4x the baseline.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "granny/granny.h"
#include "math/qmMatrix44.h"
#include "model/ModelSource.h"
#include "model/ModelWriter.h"
#include "support/RatioReporter.h"

namespace {

// Instance and bone counts shared by the model, the crowd and the baseline; every benchmark
// reports items per instance, so the printed ratios compare the cost of one 50-bone instance.
const int kInstances = 100;
const int kBones = 50;

// Builds the two keys of one rotation channel. Each angle is halved and turned into radians
// (degrees * pi / 360), and its sine and cosine fill the third and fourth of four components, the
// form of a unit quaternion about one axis. For Turn(-3, 3), a = -0.0262, so the key at 0 is {0,
// 0, -0.0262, 0.9997} and the key at 1 has +0.0262.
std::vector<float> Turn(float degrees0, float degrees1)
{
    const float a = degrees0 * 3.14159265f / 360.0f, b = degrees1 * 3.14159265f / 360.0f;
    return {0, 0, std::sin(a), std::cos(a), 0, 0, std::sin(b), std::cos(b)};
}

// A chain of 50 bones with a skinned box on every bone, and two animations
// that turn every bone (keys at 0 and 1 s).
std::vector<uint8_t> ChainModel()
{
    bvmodel::SourceBuilder source;
    std::vector<int> joints;
    // The root has no parent (-1). Each later bone hangs under the previous one, 0.2 along the
    // second axis, so bone i rests 0.2 * i above the root and joints holds the node indices in
    // chain order.
    int parent = source.AddNode("root", -1);
    joints.push_back(parent);
    for (int i = 1; i < kBones; ++i) {
        parent = source.AddNode("bone" + std::to_string(i), parent, {0, 0.2f, 0});
        joints.push_back(parent);
    }
    bvmodel::SourceBuilder::Vertices vertices;
    std::vector<uint32_t> indices;
    for (int i = 0; i < kBones; ++i) {
        // Vertex index where this box begins: positions hold three floats per vertex, so the
        // vertices AppendBox adds run from first up to the new size / 3.
        const size_t first = vertices.positions.size() / 3;
        bvmodel::AppendBox(vertices, indices, {0, 0.2f * i, 0}, {0.1f, 0.1f, 0.1f});
        for (size_t v = first; v < vertices.positions.size() / 3; ++v) {
            // Each vertex of box i is bound to joint slot i with weight 1 and three unused slots,
            // so every box follows one bone. The slot indexes the joints list passed to AddMesh,
            // and the uint8_t joint type caps that list at 256 entries.
            vertices.joints.insert(vertices.joints.end(), {static_cast<uint8_t>(i), 0, 0, 0});
            vertices.weights.insert(vertices.weights.end(), {1.0f, 0.0f, 0.0f, 0.0f});
        }
    }
    source.AddMesh("body", joints[0], vertices, {{indices, -1}}, joints);
    // Both animations key bones 1 to 49 and leave the root still: sway turns each bone from -3 to
    // 3 degrees and bend from 5 to -5, between keys at 0 and 1.
    for (const char* name : {"sway", "bend"}) {
        std::vector<bvmodel::SourceBuilder::Channel> channels;
        for (int i = 1; i < kBones; ++i)
            channels.push_back({joints[i], "rotation", {0, 1}, name[0] == 's' ? Turn(-3, 3) : Turn(5, -5)});
        source.AddAnimation(name, channels);
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!bvmodel::WriteModel(source.model, ".", bytes, error))
        std::fprintf(stderr, "bench_mesh: %s\n", error.c_str());
    return bytes;
}

struct Crowd {
    explicit Crowd(bool blend)
    {
        bytes = ChainModel();
        file = GrannyReadEntireFileFromMemory(static_cast<granny_int32>(bytes.size()), bytes.data());
        // Any missing piece (no file, no info, fewer than one model or mesh, or fewer than two
        // animations) returns with binding still null, which Ready reports as not ready.
        info = file ? GrannyGetFileInfo(file) : nullptr;
        if (!info || info->ModelCount < 1 || info->MeshCount < 1 || info->AnimationCount < 2)
            return;
        const granny_model* model = info->Models[0];
        // One local pose serves every instance: Frame samples an instance into it and builds that
        // instance's world pose at once, so its contents never need to outlive one instance.
        localPose = GrannyNewLocalPose(kBones);
        binding = GrannyNewMeshBinding(info->Meshes[0], model->Skeleton, model->Skeleton);
        for (int i = 0; i < kInstances; ++i) {
            granny_model_instance* instance = GrannyInstantiateModel(model);
            // Each instance gets its own control on the first animation from clock 0. With blend,
            // a second control plays the other animation and both weigh 0.5, so the two are mixed
            // equally.
            granny_control* a = GrannyPlayControlledAnimation(0.0f, info->Animations[0], instance);
            GrannySetControlLoopCount(a, 0);
            if (blend) {
                granny_control* b = GrannyPlayControlledAnimation(0.0f, info->Animations[1], instance);
                GrannySetControlLoopCount(b, 0);
                GrannySetControlWeight(a, 0.5f);
                GrannySetControlWeight(b, 0.5f);
            }
            instances.push_back(instance);
            // World poses carry no composite buffer; Frame writes the skinning matrices into
            // composite instead.
            worldPoses.push_back(GrannyNewWorldPoseNoComposite(kBones));
        }
        // 16 floats per bone and 50 bones: 800 floats per instance, 80,000 in all, laid out
        // instance after instance.
        composite.resize(static_cast<size_t>(kInstances) * kBones * 16);
    }
    // Everything made from the file's models and meshes is freed before the file itself, which
    // goes last.
    ~Crowd()
    {
        for (granny_world_pose* pose : worldPoses)
            GrannyFreeWorldPose(pose);
        for (granny_model_instance* instance : instances)
            GrannyFreeModelInstance(instance);
        if (binding)
            GrannyFreeMeshBinding(binding);
        if (localPose)
            GrannyFreeLocalPose(localPose);
        if (file)
            GrannyFreeFile(file);
    }
    bool Ready() const { return binding && instances.size() == static_cast<size_t>(kInstances); }

    void Frame(float clock)
    {
        // The binding's bone index table lists, for each bone the mesh uses, its index in the
        // skeleton; the composite buffer gets one matrix per listed bone.
        const granny_skeleton* skeleton = GrannyGetMeshBindingToSkeleton(binding);
        const granny_int32* bones = GrannyGetMeshBindingToBoneIndices(binding);
        const granny_int32 count = GrannyGetMeshBindingBoneCount(binding);
        for (int i = 0; i < kInstances; ++i) {
            // The clock is absolute and set by the caller, the same for every instance.
            GrannySetModelClock(instances[i], clock);
            GrannySampleModelAnimationsAccelerated(instances[i], kBones, nullptr, localPose, worldPoses[i]);
            GrannyBuildIndexedCompositeBuffer(skeleton, worldPoses[i], bones, count,
                                              composite.data() + static_cast<size_t>(i) * kBones * 16);
        }
    }

    std::vector<uint8_t> bytes;
    granny_file* file = nullptr;
    granny_file_info* info = nullptr;
    granny_local_pose* localPose = nullptr;
    granny_mesh_binding* binding = nullptr;
    std::vector<granny_model_instance*> instances;
    std::vector<granny_world_pose*> worldPoses;
    std::vector<float> composite;
};

void BM_Baseline_MatrixProducts(benchmark::State& state)
{
    std::vector<qmMatrix44> locals(kBones), inverses(kBones), worlds(static_cast<size_t>(kInstances) * kBones),
        composites(static_cast<size_t>(kInstances) * kBones);
    for (int b = 0; b < kBones; ++b) {
        locals[b].SetTranslation(qmVec(0.0f, 0.2f, 0.0f));
        // Each inverse undoes bone b's rest height of 0.2 * b, so world * inverse stands in for a
        // skinning matrix. World[0] is a copy and bones 1 to 49 take one product each, then every
        // bone one more: 99 products per instance.
        inverses[b].SetTranslation(qmVec(0.0f, -0.2f * b, 0.0f));
    }
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i) {
            qmMatrix44* world = &worlds[static_cast<size_t>(i) * kBones];
            qmMatrix44* composite = &composites[static_cast<size_t>(i) * kBones];
            world[0] = locals[0];
            for (int b = 1; b < kBones; ++b)
                qmMatrix44::Multiply(world[b - 1], world[b], locals[b]);
            for (int b = 0; b < kBones; ++b)
                qmMatrix44::Multiply(world[b], composite[b], inverses[b]);
        }
        // Keeps the compiler from dropping products whose results are never read.
        benchmark::DoNotOptimize(composites.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}

void SampleAndCompose(benchmark::State& state, bool blend)
{
    // Loading, instancing and pose allocation happen here, before the timed loop.
    Crowd crowd(blend);
    if (!crowd.Ready()) {
        state.SkipWithError("the model could not be built");
        return;
    }
    float clock = 0.0f;
    for (auto _ : state) {
        // One 60 Hz frame per iteration; the clock reaches the last key at 1 s after 60
        // iterations.
        clock += 1.0f / 60.0f;
        crowd.Frame(clock);
        benchmark::DoNotOptimize(crowd.composite.data());
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_SampleAndCompose(benchmark::State& state)
{
    SampleAndCompose(state, false);
}

void BM_SampleAndCompose_Blend2(benchmark::State& state)
{
    SampleAndCompose(state, true);
}

BENCHMARK(BM_Baseline_MatrixProducts);
BENCHMARK(BM_SampleAndCompose);
BENCHMARK(BM_SampleAndCompose_Blend2);

}  // namespace

int main(int argc, char** argv)
{
    // Only a positive ratio is printed.
    return RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        const double single = reporter.Ratio("BM_SampleAndCompose", "BM_Baseline_MatrixProducts");
        if (single > 0.0)
            std::printf("sample and compose: %.2fx the matrix products (goal: within 4x)\n", single);
        const double blend = reporter.Ratio("BM_SampleAndCompose_Blend2", "BM_Baseline_MatrixProducts");
        if (blend > 0.0)
            std::printf("two-animation blend: %.2fx the matrix products\n", blend);
    });
}
