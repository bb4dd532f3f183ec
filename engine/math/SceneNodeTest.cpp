/*
 * Exercises the transform tree: the root's lifetime, world transforms composed and cached, reads
 * and writes in each kind of reference frame, reparenting, destruction and copying. Most
 * expectations are worked out by hand from quarter turns and simple scales, often on the two-node
 * tree built by STree. The tests share one global root, so the lifetime test needs every earlier
 * reference to be gone. Scale has no setter; tests write it directly while the node is stale or
 * follow it with a setter that invalidates.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/math/MathTestSupport.h"
#include "engine/math/SceneNode.h"

namespace {

static_assert(!std::is_copy_constructible_v<CSceneNode>, "a copy would share the child list");
static_assert(std::is_standard_layout_v<CSceneNode>);
// Compares the order of the fields, not fixed offsets, so pointer size and padding may vary while
// a reordering still fails the build.
static_assert(offsetof(CSceneNode, m_localOrientation) < offsetof(CSceneNode, m_localPosition) &&
              offsetof(CSceneNode, m_localPosition) < offsetof(CSceneNode, m_localScale) &&
              offsetof(CSceneNode, m_localScale) < offsetof(CSceneNode, m_worldOrientation) &&
              offsetof(CSceneNode, m_worldOrientation) < offsetof(CSceneNode, m_worldPosition) &&
              offsetof(CSceneNode, m_worldPosition) < offsetof(CSceneNode, m_worldScale) &&
              offsetof(CSceneNode, m_worldScale) < offsetof(CSceneNode, m_parent) &&
              offsetof(CSceneNode, m_parent) < offsetof(CSceneNode, m_worldValid) &&
              offsetof(CSceneNode, m_worldValid) < offsetof(CSceneNode, m_prevSibling) &&
              offsetof(CSceneNode, m_prevSibling) < offsetof(CSceneNode, m_nextSibling) &&
              offsetof(CSceneNode, m_nextSibling) < offsetof(CSceneNode, m_firstChild));

// For a node directly under the root this returns the local position and leaves the cache as it
// was. A deeper node is brought up to date first, which some tests rely on.
CVector3 WorldPosition(CSceneNode& n) {
    CVector3 out;
    return n.GetPosition(out, SceneRoot());
}

CQuaternion WorldOrientation(CSceneNode& n) {
    CQuaternion out;
    return n.GetOrientation(out, SceneRoot());
}

// Lists the children from the head, so the one linked last comes first.
std::vector<CSceneNode*> Children(const CSceneNode& n) {
    std::vector<CSceneNode*> out;
    for (CSceneNode* c = n.m_firstChild; c; c = c->m_nextSibling)
        out.push_back(c);
    return out;
}

// A parent P at (1, 0, 0), turned a quarter about y, scale 2; a child C below it at (0, 0, 1),
// turned 0.3 about x.
struct STree {
    // Declared before child so that child is destroyed first and has no need to be handed up.
    CSceneNode parent;
    CSceneNode child;
    STree() {
        parent.SetPosition(SceneRoot(), CVector3(1, 0, 0));
        parent.SetOrientation(SceneRoot(), AxisAngle(0, 1, 0, Pi / 2));
        // Written directly, which is enough here because the setters above leave the node stale.
        parent.m_localScale = 2.0f;
        child.SetParent(&parent, false);
        child.SetPosition(&parent, CVector3(0, 0, 1));
        child.SetOrientation(&parent, AxisAngle(1, 0, 0, 0.3f));
    }
};

TEST(SceneRoot, BuiltByTheFirstNodeAndFreedWithTheLast) {
    // Holds only while no node or reference from elsewhere is alive.
    ASSERT_EQ(SceneRoot(), nullptr);
    {
        CSceneNode a;
        CSceneNode* root = SceneRoot();
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(root->IsRoot());
        EXPECT_TRUE(root->m_worldValid);
        EXPECT_EQ(a.m_parent, root);
        {
            CSceneNode b;
            EXPECT_EQ(Children(*root), (std::vector<CSceneNode*>{&b, &a})); // new children go first
        }
        EXPECT_EQ(Children(*root), std::vector<CSceneNode*>{&a});
        // The count runs 1 for a, 2 with b, 1 after b, 2 here and 1 once a is gone, so the root
        // survives the block.
        SceneRootAddRef(); // a module's own reference keeps the root past its nodes
    }
    EXPECT_NE(SceneRoot(), nullptr);
    SceneRootRelease();
    EXPECT_EQ(SceneRoot(), nullptr);
    SceneRootRelease(); // a stray release does not go below zero
    // Had the stray release taken the count to -1, this node would raise it to 0 and find no root.
    CSceneNode again;
    EXPECT_NE(SceneRoot(), nullptr);
}

TEST(SceneNode, NewNodeIsTheIdentityUnderTheRoot) {
    CSceneNode n;
    EXPECT_TRUE(Near(WorldOrientation(n), CQuaternion(0, 0, 0, 1), 0.0f));
    EXPECT_TRUE(Near(WorldPosition(n), CVector3(0, 0, 0), 0.0f));
    EXPECT_EQ(n.m_localScale, 1.0f);
    // The reads above used the node's own parent as the frame, so they returned local values
    // without computing the world transform.
    EXPECT_FALSE(n.m_worldValid);
}

TEST(SceneNode, WorldTransformComposesDownTheTree) {
    STree t;
    EXPECT_TRUE(Near(WorldPosition(t.child), CVector3(3, 0, 0))); // (0, 0, 2) turned onto x, plus (1, 0, 0)
    CQuaternion expected;
    // The parent's turn stands on the left: the child's turn applies first, then the parent's.
    AxisAngle(0, 1, 0, Pi / 2).Multiply(expected, AxisAngle(1, 0, 0, 0.3f));
    EXPECT_TRUE(SameRotation(WorldOrientation(t.child), expected));
    EXPECT_EQ(t.child.m_worldScale, 2.0f);
    // Reading the child alone also refreshed its parent.
    EXPECT_TRUE(t.parent.m_worldValid && t.child.m_worldValid);

    // Moving the parent makes the cached child stale, and it follows.
    t.parent.SetPosition(SceneRoot(), CVector3(0, 5, 0));
    EXPECT_FALSE(t.child.m_worldValid);
    // The offset from the parent is still (2, 0, 0), now added to (0, 5, 0).
    EXPECT_TRUE(Near(WorldPosition(t.child), CVector3(2, 5, 0)));
}

TEST(SceneNode, ReadingRelativeToItselfGivesTheIdentity) {
    STree t;
    // Filled with sevens so that a getter that fails to write its result is noticed.
    CVector3 p(7, 7, 7);
    CQuaternion q(7, 7, 7, 7);
    EXPECT_TRUE(Near(t.child.GetPosition(p, &t.child), CVector3(0, 0, 0), 0.0f));
    EXPECT_TRUE(Near(t.child.GetOrientation(q, &t.child), CQuaternion(0, 0, 0, 1), 0.0f));
}

TEST(SceneNode, MoveAlongItsOwnTurnedAxis) {
    CSceneNode n;
    n.SetOrientation(SceneRoot(), AxisAngle(0, 1, 0, Pi / 2));
    // The quarter turn about y carries the node's z axis onto world x, so each unit step along its
    // own z adds 1 to x.
    n.SetPosition(&n, CVector3(0, 0, 1));
    EXPECT_TRUE(Near(WorldPosition(n), CVector3(1, 0, 0)));
    n.SetPosition(&n, CVector3(0, 0, 1));
    EXPECT_TRUE(Near(WorldPosition(n), CVector3(2, 0, 0)));
}

TEST(SceneNode, SetPositionInTheRootFrameUndoesTheParent) {
    CSceneNode parent, child;
    parent.SetPosition(SceneRoot(), CVector3(1, 0, 0));
    parent.m_localScale = 2.0f;
    child.SetParent(&parent, false);
    // (3 - 1) / 2 gives the local x of 1, and 1 + 1 * 2 gives 3 back. There is no turn and the
    // numbers are exact in float, hence the zero tolerance.
    child.SetPosition(SceneRoot(), CVector3(3, 0, 0));
    EXPECT_TRUE(Near(child.m_localPosition, CVector3(1, 0, 0), 0.0f));
    EXPECT_TRUE(Near(WorldPosition(child), CVector3(3, 0, 0), 0.0f));
}

// Setting in any frame and reading back in the same frame gives the value set.
TEST(SceneNode, SetAndGetAgreeInEveryFrame) {
    STree t;
    CSceneNode other;
    other.SetPosition(SceneRoot(), CVector3(-2, 1, 4));
    other.SetOrientation(SceneRoot(), AxisAngle(1, 1, 0, 0.7f));
    other.m_localScale = 0.5f;
    // The parent takes the direct local path, while the root and the unrelated node go through
    // world space. The child itself is left out because reading relative to itself gives the
    // identity, not the value set.
    CSceneNode* refs[] = {SceneRoot(), &t.parent, &other};
    for (CSceneNode* ref : refs) {
        const CVector3 pos(0.5f, -1.5f, 2.0f);
        const CQuaternion ori = AxisAngle(0.2f, 1, -0.3f, 1.3f);
        t.child.SetOrientation(ref, ori);
        t.child.SetPosition(ref, pos);
        CVector3 p;
        CQuaternion q;
        EXPECT_TRUE(Near(t.child.GetPosition(p, ref), pos, 1e-5f));
        EXPECT_TRUE(SameRotation(t.child.GetOrientation(q, ref), ori, 1e-5f));
    }
    // And the reading relative to another node matches the world values.
    CVector3 rel;
    // The loop ended with other as the frame, so rel should be near the last position set.
    t.child.GetPosition(rel, &other);
    CVector3 world;
    // Rebuilds the world position by hand: scale by other's 0.5, turn by its orientation, then add
    // its position (-2, 1, 4).
    CQuaternion::Rotate(world, WorldOrientation(other), CVector3(rel.x * 0.5f, rel.y * 0.5f, rel.z * 0.5f));
    EXPECT_TRUE(Near(CVector3(world.x - 2, world.y + 1, world.z + 4), WorldPosition(t.child), 1e-5f));
}

TEST(SceneNode, RotateTurnsAboutTheReferenceAxes) {
    const CQuaternion q = AxisAngle(0, 0, 1, 0.4f);
    CSceneNode other;
    // Tips other's z axis onto world -y, so a turn about its z differs from one about the root's.
    other.SetOrientation(SceneRoot(), AxisAngle(1, 0, 0, Pi / 2));
    struct {
        const char* frame;
        int which; // 0 root, 1 parent, 2 self, 3 other
    } const cases[] = {{"root", 0}, {"parent", 1}, {"self", 2}, {"other", 3}};
    for (const auto& c : cases) {
        // A new tree for each frame keeps the turns from adding up.
        STree t;
        CSceneNode* refs[] = {SceneRoot(), &t.parent, &t.child, &other};
        CSceneNode* ref = refs[c.which];
        // Both orientations must be read before the turn, since in the self case the reference is
        // the node that changes.
        const CQuaternion before = WorldOrientation(t.child);
        const CQuaternion refWorld = WorldOrientation(*ref);
        t.child.Rotate(ref, q);
        // world' = refW q conj(refW) world
        CQuaternion expected;
        refWorld.Multiply(expected, q);
        // The same quaternion is both receiver and result, so Multiply has to read its inputs
        // before it writes.
        expected.Multiply(expected, refWorld.Conjugate());
        expected.Multiply(expected, before);
        EXPECT_TRUE(SameRotation(WorldOrientation(t.child), expected)) << c.frame;
        // A turn about another node's axes changes direction only; the child does not orbit that
        // node.
        EXPECT_TRUE(Near(WorldPosition(t.child), CVector3(3, 0, 0))) << c.frame;
    }
}

TEST(SceneNode, ZeroScaleBecomesOneOnlyBelowAnotherNode) {
    STree t;
    // A direct write leaves the cached world scale alone; the setter on the next line marks it
    // stale.
    t.child.m_localScale = 0.0f;
    t.child.SetPosition(&t.parent, CVector3(0, 0, 0)); // invalidates
    t.child.UpdateWorld();
    // 0 * 2 is zero, which the guard turns into 1.
    EXPECT_EQ(t.child.m_worldScale, 1.0f);
    t.parent.m_localScale = 0.0f;
    t.parent.SetPosition(SceneRoot(), CVector3(0, 0, 0));
    t.parent.UpdateWorld();
    // A node directly under the root copies its local scale, so the guard does not apply.
    EXPECT_EQ(t.parent.m_worldScale, 0.0f);
}

TEST(SceneNode, ReparentingKeepsOrMovesTheWorldPose) {
    for (bool keepWorld : {true, false}) {
        STree t;
        // Destroyed before t, so at the end of each pass it hands the child up to the root.
        CSceneNode other;
        other.SetPosition(SceneRoot(), CVector3(0, 10, 0));
        other.SetOrientation(SceneRoot(), AxisAngle(0, 0, 1, Pi / 2));
        other.m_localScale = 4.0f;
        // Recorded before the move, as the reference for the keepWorld case.
        const CVector3 pos = WorldPosition(t.child);
        const CQuaternion ori = WorldOrientation(t.child);
        const CVector3 local = t.child.m_localPosition;

        t.child.SetParent(&other, keepWorld);
        EXPECT_EQ(t.child.m_parent, &other);
        EXPECT_EQ(Children(other), std::vector<CSceneNode*>{&t.child});
        EXPECT_TRUE(Children(t.parent).empty());
        if (keepWorld) {
            EXPECT_TRUE(Near(WorldPosition(t.child), pos, 1e-5f));
            EXPECT_TRUE(SameRotation(WorldOrientation(t.child), ori));
            EXPECT_EQ(t.child.m_worldScale, 2.0f);
            // The world scale of 2 is divided by the new parent's 4.
            EXPECT_EQ(t.child.m_localScale, 0.5f);
        } else {
            EXPECT_TRUE(Near(t.child.m_localPosition, local, 0.0f));
            // The unchanged local (0, 0, 1) is scaled to (0, 0, 4), is not moved by a turn about
            // z, and is shifted by (0, 10, 0).
            EXPECT_TRUE(Near(WorldPosition(t.child), CVector3(0, 10, 4), 1e-5f));
            EXPECT_EQ(t.child.m_worldScale, 4.0f);
        }
    }
}

TEST(SceneNode, ReparentingToTheCurrentParentChangesNothing) {
    STree t;
    CSceneNode sibling;
    sibling.SetParent(&t.parent, false);
    ASSERT_EQ(Children(t.parent), (std::vector<CSceneNode*>{&sibling, &t.child}));
    // Makes the child's cache valid, so the last check can show that the call did not invalidate
    // it.
    WorldPosition(t.child);
    t.child.SetParent(&t.parent, false);
    // Unlinking and linking again would have put the child at the head, ahead of sibling.
    EXPECT_EQ(Children(t.parent), (std::vector<CSceneNode*>{&sibling, &t.child}));
    EXPECT_TRUE(t.child.m_worldValid);
}

// A node under its own subtree would form a cycle cut off from the root.
TEST(SceneNode, ReparentingUnderItsOwnSubtreeIsRefused) {
    STree t;
    CSceneNode grandchild;
    grandchild.SetParent(&t.child, false);
    // Tries a deeper descendant, then a direct child, then null; each call must leave the node
    // where it was.
    t.parent.SetParent(&grandchild, true);
    t.parent.SetParent(&t.child, true);
    t.parent.SetParent(nullptr, true);
    EXPECT_EQ(t.parent.m_parent, SceneRoot());
    t.parent = grandchild; // copying the transform would move it under its own child
    EXPECT_EQ(t.parent.m_parent, SceneRoot());
    // The grandchild has the identity as its local transform, so it still sits at its parent's
    // world position.
    EXPECT_TRUE(Near(WorldPosition(grandchild), CVector3(3, 0, 0)));
}

TEST(SceneNode, DestroyingANodeHandsItsChildrenToItsParent) {
    CSceneNode top;
    top.SetPosition(SceneRoot(), CVector3(0, 0, -3));
    // Held by pointer so that the test can destroy it while its children and its parent live on.
    auto middle = std::make_unique<CSceneNode>();
    middle->SetParent(&top, false);
    middle->SetPosition(&top, CVector3(1, 2, 3));
    middle->SetOrientation(&top, AxisAngle(1, 0, 0, 1.0f));
    middle->m_localScale = 3.0f;
    CSceneNode a, b;
    a.SetParent(middle.get(), false);
    b.SetParent(middle.get(), false);
    a.SetPosition(middle.get(), CVector3(1, 0, 0));
    b.SetOrientation(middle.get(), AxisAngle(0, 1, 0, 0.5f));
    b.SetPosition(middle.get(), CVector3(0, 1, 1));
    // These reads must come before the destruction, which rewrites the local transforms of both
    // children.
    const CVector3 posA = WorldPosition(a), posB = WorldPosition(b);
    const CQuaternion oriA = WorldOrientation(a), oriB = WorldOrientation(b);

    middle.reset();
    EXPECT_EQ(a.m_parent, &top);
    EXPECT_EQ(b.m_parent, &top);
    // Only the number is checked: the children are moved one by one to the head of the new list,
    // which reverses their order.
    EXPECT_EQ(Children(top).size(), 2u);
    EXPECT_TRUE(Near(WorldPosition(a), posA, 1e-5f));
    EXPECT_TRUE(Near(WorldPosition(b), posB, 1e-5f));
    EXPECT_TRUE(SameRotation(WorldOrientation(a), oriA));
    EXPECT_TRUE(SameRotation(WorldOrientation(b), oriB));
    // The position read above refreshed this cache. The child's local scale became 3 / 1 = 3 under
    // top, whose scale is 1.
    EXPECT_EQ(a.m_worldScale, 3.0f);
}

TEST(SceneNode, DestroyingAChildOfTheRootKeepsItsChildrenInPlace) {
    auto top = std::make_unique<CSceneNode>();
    top->SetPosition(SceneRoot(), CVector3(5, 0, 0));
    top->SetOrientation(SceneRoot(), AxisAngle(0, 0, 1, Pi / 2));
    CSceneNode child;
    child.SetParent(top.get(), false);
    child.SetPosition(top.get(), CVector3(1, 0, 0));
    top.reset();
    EXPECT_EQ(child.m_parent, SceneRoot());
    // The quarter turn about z takes (1, 0, 0) to (0, 1, 0), and adding (5, 0, 0) gives (5, 1, 0).
    // Under the root the local and world positions are the same.
    EXPECT_TRUE(Near(child.m_localPosition, CVector3(5, 1, 0), 1e-5f));
    EXPECT_TRUE(Near(WorldPosition(child), CVector3(5, 1, 0), 1e-5f));
}

TEST(SceneNode, AssignmentCopiesTheTransformNotTheChildren) {
    STree t;
    CSceneNode copy;
    // Assignment also relinks: copy goes under the source's parent, which here is the root it
    // already had.
    copy = t.parent;
    EXPECT_EQ(copy.m_parent, SceneRoot());
    EXPECT_EQ(copy.m_firstChild, nullptr);
    EXPECT_EQ(Children(t.parent), std::vector<CSceneNode*>{&t.child});
    EXPECT_TRUE(Near(WorldPosition(copy), CVector3(1, 0, 0)));
    EXPECT_EQ(copy.m_localScale, 2.0f);

    CSceneNode nephew;
    nephew = t.child; // moves under the child's parent
    EXPECT_EQ(nephew.m_parent, &t.parent);
    // With the same parent and the same local transform, the world positions must agree.
    EXPECT_TRUE(Near(WorldPosition(nephew), WorldPosition(t.child)));

    nephew = *SceneRoot(); // the root's copy is the identity under the root
    EXPECT_EQ(nephew.m_parent, SceneRoot());
    EXPECT_TRUE(Near(WorldPosition(nephew), CVector3(0, 0, 0), 0.0f));
    EXPECT_EQ(nephew.m_localScale, 1.0f);
}

TEST(SceneNode, TheRootRefusesEverySetter) {
    CSceneNode n;
    CSceneNode& root = *SceneRoot();
    root.SetPosition(&root, CVector3(1, 2, 3));
    root.SetOrientation(&root, AxisAngle(0, 1, 0, 1));
    // The reference is an ordinary node here, to show that the refusal depends on the node being
    // changed, not on the frame.
    root.Rotate(&n, AxisAngle(0, 1, 0, 1));
    root.SetParent(&n, true);
    root.CopyTransform(n);
    CVector3 p;
    CQuaternion q;
    EXPECT_TRUE(Near(root.GetPosition(p, &root), CVector3(0, 0, 0), 0.0f));
    EXPECT_TRUE(Near(root.GetOrientation(q, &root), CQuaternion(0, 0, 0, 1), 0.0f));
    EXPECT_TRUE(root.IsRoot());
    EXPECT_TRUE(root.m_worldValid);
    // The refused SetParent and CopyTransform must not have touched the child list either.
    EXPECT_EQ(Children(root), std::vector<CSceneNode*>{&n});
}

TEST(SceneNode, RootReadRelativeToANode) {
    CSceneNode n;
    n.SetPosition(SceneRoot(), CVector3(0, 0, 2));
    n.SetOrientation(SceneRoot(), AxisAngle(0, 1, 0, Pi / 2));
    n.m_localScale = 2.0f;
    CVector3 p;
    CQuaternion q;
    // The root lies at (0, 0, -2) from the node; undoing the quarter turn gives (2, 0, 0), and
    // dividing by the scale of 2 gives (1, 0, 0).
    EXPECT_TRUE(Near(SceneRoot()->GetPosition(p, &n), CVector3(1, 0, 0), 1e-6f));
    EXPECT_TRUE(SameRotation(SceneRoot()->GetOrientation(q, &n), AxisAngle(0, 1, 0, -Pi / 2)));
}

// The walk up stops at the top even when that node's flag says stale: the geometry kernels
// write the flags directly, and a chain must never be followed past a null parent.
TEST(SceneNode, WorldUpdateStopsAtTheTop) {
    std::vector<std::unique_ptr<CSceneNode>> chain;
    for (int i = 0; i < 40; ++i) {
        chain.push_back(std::make_unique<CSceneNode>());
        if (i > 0)
            chain[i]->SetParent(chain[i - 1].get(), false);
        // Each node sits one unit along z from its parent, so the last of the 40 lies at z = 40.
        chain[i]->SetPosition(chain[i]->m_parent, CVector3(0, 0, 1));
    }
    // Makes the climb pass the topmost chain node and reach the root, whose null parent must end
    // it.
    SceneRoot()->m_worldValid = false;
    chain.back()->UpdateWorld();
    // The root is recomputed like any stale node, by copying its local values, and becomes valid
    // again.
    EXPECT_TRUE(SceneRoot()->m_worldValid);
    EXPECT_TRUE(Near(chain.back()->m_worldPosition, CVector3(0, 0, 40), 0.0f));
    for (auto& n : chain)
        EXPECT_TRUE(n->m_worldValid);
    // Removing the deepest node first means that each one is a leaf when destroyed and has no
    // children to hand up.
    while (!chain.empty())
        chain.pop_back();
}

} // namespace
