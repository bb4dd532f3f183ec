/*
 * Runs the world-transform kernels of several forms on small scene-node trees and compares the
 * results with the engine's own CSceneNode::UpdateWorld. A typical test builds two like trees from
 * the same Sample values, updates one through the kernel and the twin through the engine, and
 * hands both to SameWorld. The other tests pin single rules directly: a node under the root, a
 * valid node, a zero scale, a root that is no ancestor. SceneRoot() is shared by all of them, so a
 * test that changes it has to put it back. The fixture also checks around each test that the SSE
 * control bits are unchanged.
 */
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <memory>
#include <vector>

#include "engine/math/MathTestSupport.h"
#include "engine/math/SceneNode.h"
#include "raster/geometry/GeometryKernelForms.h"
#include "raster/geometry/GeometryKernels.h"

namespace {

struct LocalTransform {
    CQuaternion rotation;
    CVector3 position;
    float scale;
};

// Writes the local fields directly and leaves m_worldValid as it was, so a node that is already
// valid would keep its old world transform.
void SetLocal(CSceneNode& node, const LocalTransform& t) {
    node.m_localOrientation = t.rotation;
    node.m_localPosition = t.position;
    node.m_localScale = t.scale;
}

// MakeChain passes i from 0 to 6, which gives scales from 0.75 to 1.95: no two of the seven are
// alike and none is zero.
LocalTransform Sample(int i) {
    const float f = static_cast<float>(i);
    return {AxisAngle(1.0f + f, 2.0f - f, 0.5f + 0.3f * f, 0.4f + 0.25f * f),
            CVector3(1.0f + f, -2.0f + 0.5f * f, 3.0f - f), 0.75f + 0.2f * f};
}

// A chain of count nodes below parent, each with its own local transform; the engine's twin chain
// below twinParent gets the same transforms and serves as the reference.
std::vector<std::unique_ptr<CSceneNode>> MakeChain(CSceneNode* parent, int count, int seed) {
    // Children refer to their parents by address. The nodes are therefore held by pointer, so they
    // stay in place when the vector grows.
    std::vector<std::unique_ptr<CSceneNode>> chain;
    for (int i = 0; i < count; ++i) {
        auto node = std::make_unique<CSceneNode>();
        node->SetParent(i == 0 ? parent : chain.back().get(), false);
        SetLocal(*node, Sample((seed + i) % 7));
        chain.push_back(std::move(node));
    }
    return chain;
}

::testing::AssertionResult SameWorld(const CSceneNode& a, const CSceneNode& b, float tolerance) {
    // Only a's flag is looked at; the caller has to update the reference b first.
    if (!a.m_worldValid)
        return ::testing::AssertionFailure() << "not valid";
    if (!Near(a.m_worldOrientation, b.m_worldOrientation, tolerance))
        return ::testing::AssertionFailure()
               << "rotation " << a.m_worldOrientation << " vs " << b.m_worldOrientation;
    // Positions and scales get wider limits than rotations: a tolerance of 2e-6 allows 2e-4 in
    // position and 2e-5 in scale.
    if (!Near(a.m_worldPosition, b.m_worldPosition, tolerance * 100))
        return ::testing::AssertionFailure()
               << "position " << a.m_worldPosition << " vs " << b.m_worldPosition;
    if (std::fabs(a.m_worldScale - b.m_worldScale) > tolerance * 10)
        return ::testing::AssertionFailure() << "scale " << a.m_worldScale << " vs " << b.m_worldScale;
    return ::testing::AssertionSuccess();
}

class WorldTransformTest : public ::testing::TestWithParam<KernelForm> {
protected:
    void SetUp() override { m_mxcsr = _mm_getcsr() & kMxcsrControl; }
    // A kernel may change rounding or similar modes while it works, but has to restore them before
    // it returns, or later float code would run under them.
    void TearDown() override { EXPECT_EQ(_mm_getcsr() & kMxcsrControl, m_mxcsr); }

    float Tolerance() const { return GetParam() == KernelForm::X87 ? 2e-6f : 2e-5f; }

    unsigned int m_mxcsr = 0;
};

TEST_P(WorldTransformTest, NodeUnderRootTakesItsLocalTransform) {
    CSceneNode node;
    SetLocal(node, Sample(3));
    UpdateWorld(GetParam(), &node, SceneRoot());
    EXPECT_TRUE(node.m_worldValid);
    // Compared without tolerance: the local values have to arrive unrounded.
    EXPECT_EQ(node.m_worldOrientation.x, node.m_localOrientation.x);
    EXPECT_EQ(node.m_worldOrientation.w, node.m_localOrientation.w);
    EXPECT_EQ(node.m_worldPosition.y, node.m_localPosition.y);
    EXPECT_EQ(node.m_worldScale, node.m_localScale);
}

// Three stale nodes below a valid one are composed from the top down and all marked valid.
TEST_P(WorldTransformTest, ChainBelowAValidNodeComposesTopDown) {
    CSceneNode top;
    CSceneNode twinTop;
    SetLocal(top, Sample(1));
    SetLocal(twinTop, Sample(1));
    // The top is made valid first, so that the walk up from the last node has a valid ancestor to
    // stop at.
    UpdateWorld(GetParam(), &top, SceneRoot());
    twinTop.UpdateWorld();
    auto chain = MakeChain(&top, 3, 2);
    auto twin = MakeChain(&twinTop, 3, 2);
    UpdateWorld(GetParam(), chain.back().get(), SceneRoot());
    twin.back()->UpdateWorld();
    for (std::size_t i = 0; i < chain.size(); ++i)
        EXPECT_TRUE(SameWorld(*chain[i], *twin[i], Tolerance())) << "node " << i;
}

// Longer than the nodes the walk keeps at once.
TEST_P(WorldTransformTest, LongStaleChainMatchesTheEngine) {
    auto chain = MakeChain(SceneRoot(), 100, 0);
    auto twin = MakeChain(SceneRoot(), 100, 0);
    // Left as sampled, seven scales in a row multiply to about 5.85, and ten such rounds to tens
    // of millions, which no absolute tolerance would fit.
    for (auto& node : chain)
        node->m_localScale = 1.0f;
    for (auto& node : twin)
        node->m_localScale = 1.0f;
    UpdateWorld(GetParam(), chain[70].get(), SceneRoot());
    twin[70]->UpdateWorld();
    for (int i = 0; i <= 70; ++i)
        ASSERT_TRUE(SameWorld(*chain[i], *twin[i], 1e-3f)) << "node " << i;
    // The walk goes from the node up through its parents, so a node below the requested one stays
    // stale.
    EXPECT_FALSE(chain[71]->m_worldValid);
}

TEST_P(WorldTransformTest, ValidNodeIsLeftAsItIs) {
    CSceneNode parent;
    CSceneNode node;
    node.SetParent(&parent, false);
    // World values that do not follow from the local ones: any recomputation would show. The stale
    // parent shows that the walk does not go past a valid node.
    node.m_worldPosition = CVector3(9.0f, 9.0f, 9.0f);
    node.m_worldScale = 7.0f;
    node.m_worldValid = true;
    UpdateWorld(GetParam(), &node, SceneRoot());
    EXPECT_EQ(node.m_worldScale, 7.0f);
    EXPECT_EQ(node.m_worldPosition.x, 9.0f);
    EXPECT_FALSE(parent.m_worldValid);
}

TEST_P(WorldTransformTest, ZeroScaleIsKept) {
    CSceneNode parent;
    CSceneNode child;
    child.SetParent(&parent, false);
    parent.m_localScale = 0.0f;
    child.m_localPosition = CVector3(1.0f, 2.0f, 3.0f);
    UpdateWorld(GetParam(), &child, SceneRoot());
    EXPECT_EQ(child.m_worldScale, 0.0f);
    EXPECT_TRUE(Near(child.m_worldPosition, CVector3(0.0f, 0.0f, 0.0f)));
}

// With a root that is not an ancestor the walk ends at the top of the tree instead of following
// its missing parent.
TEST_P(WorldTransformTest, RootThatIsNotAnAncestorStopsAtTheTop) {
    CSceneNode unrelated;
    CSceneNode a;
    CSceneNode b;
    b.SetParent(&a, false);
    SetLocal(a, Sample(4));
    SetLocal(b, Sample(5));
    CSceneNode twinA;
    CSceneNode twinB;
    twinB.SetParent(&twinA, false);
    SetLocal(twinA, Sample(4));
    SetLocal(twinB, Sample(5));
    twinB.UpdateWorld();

    // Cleared so that the test can tell that the walk got as far as the top of the tree, which
    // marks it valid again. The twin is updated before this, while the root is still valid.
    SceneRoot()->m_worldValid = false;
    UpdateWorld(GetParam(), &b, &unrelated);
    const bool rootValid = SceneRoot()->m_worldValid;
    // Restored before the checks, because the root outlives this test.
    SceneRoot()->m_worldValid = true;
    EXPECT_TRUE(rootValid);
    EXPECT_TRUE(SameWorld(a, twinA, Tolerance()));
    EXPECT_TRUE(SameWorld(b, twinB, Tolerance()));
    EXPECT_FALSE(unrelated.m_worldValid);
}

INSTANTIATE_TEST_SUITE_P(Forms, WorldTransformTest,
                         ::testing::Values(KernelForm::X87, KernelForm::ThreeDNow, KernelForm::SSE),
                         FormParamName);

} // namespace
