// Updating a tree of 10,000 entities (100 under the root, 99 under each of
// those), each with two components, against a plain loop over the same data:
// the same transform composition and the same two component updates per
// entity, stored in one array in depth-first order.
#include <benchmark/benchmark.h>

#include "support/RatioReporter.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "math/qmFoundationStack.h"
#include "memory/qmMemory.h"
#include "component/qmComponent.h"
#include "framework/qmEntity.h"

namespace {

// 100 groups of one group entity plus 99 leaves give 10,000 entities, all counted in n; the root
// is not counted.
const int kGroups = 100;
const int kPerGroup = 99;
const f32 kStep = 1.0f / 60.0f;

// Advances a value and reads the frame it is updated in.
class SpinComponent : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    explicit SpinComponent(f32 rate) : m_rate(rate) {}
    // Reads the transform at the top of the foundation stack. The tiny position.x term ties the
    // value to that read, as worldP[i].x does in the flat loop.
    void Update(f32 seconds) override
    {
        qmVec position, scale;
        qmQuaternion rotation;
        qmFoundationStack::GetTop(position, rotation, scale);
        m_value += m_rate * seconds + position.x * 1e-6f;
    }
    f32 m_rate;
    f32 m_value = 0.0f;
};

// Sets the same position, angle, scale and component rates that make() gives the flat entity with
// the same index.
void Decorate(qmEntity* entity, int i)
{
    entity->SetPosition(qmVec(0.01f * i, 1.0f, 0.0f));
    entity->SetOrientation(qmQuaternion::FromAxisAngle(0.001f * i, qmVec(0, 0, 1)));
    entity->SetScale(qmVec(1.0f, 1.0f, 1.0f));
    entity->SetTransformFlags(0x07);
    entity->AddComponent(QM_NEW(g_engineHeap) SpinComponent(1.0f), true);
    entity->AddComponent(QM_NEW(g_engineHeap) SpinComponent(2.0f), true);
}

void BM_EntityTreeUpdate(benchmark::State& state)
{
    // The root gets no Decorate, so it has no components and is not counted in n.
    qmEntity* root = QM_NEW(g_engineHeap) qmEntity(nullptr, nullptr);
    int n = 0;
    for (int g = 0; g < kGroups; ++g) {
        qmEntity* group = QM_NEW(g_engineHeap) qmEntity(root, nullptr);
        root->AddChild(group);
        Decorate(group, n++);
        for (int c = 0; c < kPerGroup; ++c) {
            qmEntity* leaf = QM_NEW(g_engineHeap) qmEntity(group, nullptr);
            group->AddChild(leaf);
            Decorate(leaf, n++);
        }
    }
    for (auto _ : state) {
        // The stack is emptied and an identity frame pushed each iteration, so the root composes
        // against identity. This matches the flat loop's identity parent for parent = -1.
        qmFoundationStack::Reset();
        qmFoundationStack::Push(qmVec(), qmQuaternion(), qmVec(1, 1, 1), 0);
        root->Update(kStep);
        // Timed even though nothing dies here, as the walk is part of a frame's update.
        root->ReapDeadChildren();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    QM_DELETE(root);
    qmFoundationStack::Reset();
}
BENCHMARK(BM_EntityTreeUpdate)->Unit(benchmark::kMicrosecond);

// The same data, flat.
struct FlatEntity {
    // Parents always precede their children in the array, so a parent's world values are already
    // computed this iteration.
    int parent;  // -1: under the root frame
    qmVec position;
    qmQuaternion rotation;
    qmVec scale;
    f32 rate[2];
    f32 value[2];
};

// World scale = local × parent scale. Position is scaled by the parent's scale, rotated by the
// parent's rotation, then offset by the parent's position. Rotation = parent × local.
void Compose(const FlatEntity& local, const qmVec& pp, const qmQuaternion& pr, const qmVec& ps, qmVec& p,
             qmQuaternion& r, qmVec& s)
{
    s = qmVecMul(local.scale, ps);
    p = qmVecMul(local.position, ps);
    qmQuaternion::Multiply(pr, local.rotation, r);
    qmQuaternion::RotateVector(pr, p, p);
    p += pp;
}

void BM_FlatLoopUpdate(benchmark::State& state)
{
    std::vector<FlatEntity> flat;
    int n = 0;
    auto make = [&n](int parent) {
        FlatEntity e;
        e.parent = parent;
        e.position = qmVec(0.01f * n, 1.0f, 0.0f);
        e.rotation = qmQuaternion::FromAxisAngle(0.001f * n, qmVec(0, 0, 1));
        e.scale = qmVec(1, 1, 1);
        e.rate[0] = 1.0f;
        e.rate[1] = 2.0f;
        e.value[0] = e.value[1] = 0.0f;
        ++n;
        return e;
    };
    for (int g = 0; g < kGroups; ++g) {
        // The group's index is taken before the push, so the 99 children that follow point at it:
        // depth-first order.
        const int group = static_cast<int>(flat.size());
        flat.push_back(make(-1));
        for (int c = 0; c < kPerGroup; ++c)
            flat.push_back(make(group));
    }
    std::vector<qmVec> worldP(flat.size()), worldS(flat.size());
    std::vector<qmQuaternion> worldR(flat.size());
    const qmVec one(1, 1, 1);
    for (auto _ : state) {
        for (size_t i = 0; i < flat.size(); ++i) {
            FlatEntity& e = flat[i];
            if (e.parent < 0)
                Compose(e, qmVec(), qmQuaternion(), one, worldP[i], worldR[i], worldS[i]);
            else
                Compose(e, worldP[e.parent], worldR[e.parent], worldS[e.parent], worldP[i], worldR[i], worldS[i]);
            // The same two updates as the two SpinComponents, with rates 1 and 2.
            for (int k = 0; k < 2; ++k)
                e.value[k] += e.rate[k] * kStep + worldP[i].x * 1e-6f;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FlatLoopUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    qmMemory::Init();
    return RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        // A tree-to-flat time ratio; 1 would mean the tree costs nothing extra.
        const double ratio = reporter.Ratio("BM_EntityTreeUpdate", "BM_FlatLoopUpdate");
        if (ratio > 0.0)
            printf("Entity tree update (10,000 entities, 2 components each): %.2fx the time of a flat loop\n", ratio);
    });
}
