/*
 * Keeps a tree of transforms below one reference-counted root and computes world transforms on
 * demand. A setter converts its value from the reference frame to the parent's, stores it as local
 * and marks the node and its subtree stale; UpdateWorld later recomputes stale nodes from the top
 * down. Both rely on one invariant: nothing below a stale node is valid. The root pointer and its
 * count are shared by the whole file, and each ordinary node holds one reference from construction
 * to destruction.
 */
#include "engine/math/SceneNode.h"

#include <type_traits>

#include "engine/math/VectorOps.h"

static_assert(std::is_standard_layout_v<CSceneNode>, "the geometry kernels read the fields directly");
static_assert(sizeof(bool) == 1, "the world-valid flag is one byte");

namespace {

// Constant-initialised: the count works whichever static object takes the first reference.
constinit int RootReferences = 0;
constinit CSceneNode* Root = nullptr;

using VectorOps::Add;
using VectorOps::Divide;
using VectorOps::Mul;
using VectorOps::Sub;

// The quaternion functions write to an out-parameter; this wrapper and the two below return by
// value so that calls can nest and an input may also receive the result.
CVector3 Rotated(const CQuaternion& q, const CVector3& v) {
    CVector3 out;
    return CQuaternion::Rotate(out, q, v);
}

CVector3 InverseRotated(const CQuaternion& q, const CVector3& v) {
    CVector3 out;
    return CQuaternion::InverseRotate(out, q, v);
}

CQuaternion Product(const CQuaternion& a, const CQuaternion& b) {
    CQuaternion out;
    return a.Multiply(out, b);
}

// A world scale or re-expressed scale of exactly zero is kept as 1.
float NonZeroScale(float s) {
    // Negative zero compares equal and becomes 1 as well, as does a product that underflowed to
    // zero. Tiny non-zero scales pass unchanged.
    return s == 0.0f ? 1.0f : s;
}

} // namespace

void SceneRootAddRef() {
    // The tag constructor is needed here: the default one would take another reference and try to
    // link under Root while it is still null.
    if (RootReferences++ == 0)
        Root = new CSceneNode(CSceneNode::SRootTag{});
}

void SceneRootRelease() {
    // An extra release is ignored. A count of -1 would let the next reference raise it to 0
    // without building a root.
    if (RootReferences == 0)
        return;
    if (--RootReferences == 0) {
        // The destructor returns early for the root, so this delete does not release again.
        delete Root;
        Root = nullptr;
    }
}

CSceneNode* SceneRoot() {
    return Root;
}

CSceneNode* CSceneNode::AcquireRoot() {
    SceneRootAddRef();
    return Root;
}

CSceneNode::CSceneNode(SRootTag) {
    // A valid flag on the root ends the climb in UpdateWorld at the root's children.
    m_worldValid = true;
}

CSceneNode::CSceneNode(CSceneNode* root) {
    LinkUnder(root);
}

CSceneNode::CSceneNode() : CSceneNode(AcquireRoot()) {}

CSceneNode::~CSceneNode() {
    if (IsRoot())
        return;
    // SetParent unlinks the child, so m_firstChild moves on and the loop ends. It must run while
    // this node is still linked, because keeping a child's world transform reads this node's own.
    while (m_firstChild)
        m_firstChild->SetParent(m_parent, true);
    Unlink();
    // This comes last because it may free the root, whose child list Unlink may just have written.
    SceneRootRelease();
}

CSceneNode& CSceneNode::operator=(const CSceneNode& other) {
    CopyTransform(other);
    return *this;
}

void CSceneNode::Unlink() {
    // Without a previous sibling the node is the head of its parent's list, so the parent's
    // pointer has to move on. m_parent itself stays set, and the callers that keep the node relink
    // it at once.
    if (m_prevSibling)
        m_prevSibling->m_nextSibling = m_nextSibling;
    else if (m_parent && m_parent->m_firstChild == this)
        m_parent->m_firstChild = m_nextSibling;
    if (m_nextSibling)
        m_nextSibling->m_prevSibling = m_prevSibling;
    m_prevSibling = nullptr;
    m_nextSibling = nullptr;
}

// Expects a non-null parent and a node already unlinked, since the old sibling links are
// overwritten. The valid flag is untouched, so moving an existing node must be followed by
// Invalidate.
void CSceneNode::LinkUnder(CSceneNode* parent) {
    m_parent = parent;
    m_prevSibling = nullptr;
    m_nextSibling = parent->m_firstChild;
    if (m_nextSibling)
        m_nextSibling->m_prevSibling = this;
    parent->m_firstChild = this;
}

// Counts the node as its own ancestor, which is how SetParent refuses a node as its own parent.
// Null gives false.
bool CSceneNode::IsAncestorOf(const CSceneNode* node) const {
    for (; node; node = node->m_parent)
        if (node == this)
            return true;
    return false;
}

// A stale node's descendants are all stale already, so the walk stops at the first stale child.
void CSceneNode::Invalidate() {
    if (!m_worldValid)
        return;
    for (CSceneNode* child = m_firstChild; child; child = child->m_nextSibling)
        if (child->m_worldValid)
            child->Invalidate();
    m_worldValid = false;
}

// The parent is up to date (or this node is the top of its tree).
void CSceneNode::ComputeWorld() {
    // Directly below the root the local values are copied without the zero-scale guard, so a zero
    // scale survives there.
    if (!m_parent || m_parent->IsRoot()) {
        m_worldOrientation = m_localOrientation;
        m_worldPosition = m_localPosition;
        m_worldScale = m_localScale;
    } else {
        const CSceneNode& p = *m_parent;
        m_worldOrientation = Product(p.m_worldOrientation, m_localOrientation);
        // Scale, then turn, then shift: a child at (1, 0, 0) under an unturned parent at (0, 5, 0)
        // with scale 3 lands at (3, 5, 0).
        m_worldPosition =
            Add(p.m_worldPosition, Rotated(p.m_worldOrientation, Mul(m_localPosition, p.m_worldScale)));
        m_worldScale = NonZeroScale(m_localScale * p.m_worldScale);
    }
    m_worldValid = true;
}

// Brings the highest stale ancestor up to date first, one node at a time; the walk up ends at a
// valid node or at the top of the tree, never beyond it.
void CSceneNode::UpdateWorld() {
    // Each pass climbs again from this node and fixes one ancestor, so four stale nodes take 3 + 2
    // + 1 steps up. This uses no recursion, however deep the tree.
    while (!m_worldValid) {
        CSceneNode* node = this;
        while (node->m_parent && !node->m_parent->m_worldValid)
            node = node->m_parent;
        node->ComputeWorld();
    }
}

void CSceneNode::SetPosition(CSceneNode* ref, const CVector3& position) {
    if (IsRoot())
        return;
    CSceneNode& p = *m_parent;
    if (ref == &p) {
        m_localPosition = position;
    } else {
        // The value goes through world space. With ref equal to this node, its old world transform
        // is the frame, which makes the call a relative move.
        CVector3 world = position;
        if (!ref->IsRoot()) {
            ref->UpdateWorld();
            world =
                Add(ref->m_worldPosition, Rotated(ref->m_worldOrientation, Mul(position, ref->m_worldScale)));
        }
        p.UpdateWorld();
        // Undoes ComputeWorld in reverse order: with an unturned parent at (2, 0, 0) and scale 4,
        // world (10, 0, 0) becomes local (2, 0, 0).
        m_localPosition =
            Divide(InverseRotated(p.m_worldOrientation, Sub(world, p.m_worldPosition)), p.m_worldScale);
    }
    // Must follow the reads above, because refreshing ref can make this node valid again.
    Invalidate();
}

CVector3& CSceneNode::GetPosition(CVector3& out, CSceneNode* ref) {
    if (IsRoot()) {
        if (ref->IsRoot()) {
            out = m_localPosition;
        } else {
            ref->UpdateWorld();
            out = Divide(InverseRotated(ref->m_worldOrientation, Sub(m_localPosition, ref->m_worldPosition)),
                         ref->m_worldScale);
        }
        return out;
    }
    CSceneNode& p = *m_parent;
    if (ref == this) {
        out.Set(0.0f, 0.0f, 0.0f);
    } else if (ref == &p) {
        out = m_localPosition;
    } else if (ref->IsRoot()) {
        UpdateWorld();
        out = m_worldPosition;
    } else {
        p.UpdateWorld();
        ref->UpdateWorld();
        // Composed from the parent's world transform, so this node's own cache need not be
        // refreshed.
        const CVector3 world =
            Add(p.m_worldPosition, Rotated(p.m_worldOrientation, Mul(m_localPosition, p.m_worldScale)));
        out = Divide(InverseRotated(ref->m_worldOrientation, Sub(world, ref->m_worldPosition)),
                     ref->m_worldScale);
    }
    return out;
}

void CSceneNode::SetOrientation(CSceneNode* ref, const CQuaternion& q) {
    if (IsRoot())
        return;
    CSceneNode& p = *m_parent;
    if (ref == &p) {
        m_localOrientation = q;
    } else {
        p.UpdateWorld();
        CQuaternion world = q;
        if (!ref->IsRoot()) {
            ref->UpdateWorld();
            world = Product(ref->m_worldOrientation, q);
        }
        // Gives conj(P) * world, which inverts the parent's turn only if its quaternion has unit
        // length.
        p.m_worldOrientation.ConjugateMultiply(m_localOrientation, world);
    }
    Invalidate();
}

CQuaternion& CSceneNode::GetOrientation(CQuaternion& out, CSceneNode* ref) {
    if (IsRoot()) {
        if (ref->IsRoot()) {
            out = m_localOrientation;
        } else {
            ref->UpdateWorld();
            ref->m_worldOrientation.ConjugateMultiply(out, m_localOrientation);
        }
        return out;
    }
    CSceneNode& p = *m_parent;
    if (ref == this) {
        out.Set(0.0f, 0.0f, 0.0f, 1.0f);
    } else if (ref == &p) {
        out = m_localOrientation;
    } else if (ref->IsRoot()) {
        UpdateWorld();
        out = m_worldOrientation;
    } else {
        p.UpdateWorld();
        ref->UpdateWorld();
        ref->m_worldOrientation.ConjugateMultiply(out, Product(p.m_worldOrientation, m_localOrientation));
    }
    return out;
}

void CSceneNode::Rotate(CSceneNode* ref, const CQuaternion& q) {
    if (IsRoot())
        return;
    CSceneNode& p = *m_parent;
    if (ref == &p) {
        // A factor on the left turns about the parent's axes; in the next branch, on the right, it
        // turns about the node's own.
        m_localOrientation = Product(q, m_localOrientation);
    } else if (ref == this) {
        m_localOrientation = Product(m_localOrientation, q);
    } else {
        // conj(P) refW q conj(refW) P local, multiplied from the left.
        p.UpdateWorld();
        ref->UpdateWorld();
        const CQuaternion& pw = p.m_worldOrientation;
        const CQuaternion& rw = ref->m_worldOrientation;
        CQuaternion r;
        // refW q conj(refW) is the turn expressed in world space, and conj(P) ... P carries it
        // into the parent's frame. The position is left alone, so the node turns in place.
        pw.ConjugateMultiply(r, rw);
        r = Product(r, q);
        r = Product(r, rw.Conjugate());
        r = Product(r, pw);
        m_localOrientation = Product(r, m_localOrientation);
    }
    Invalidate();
}

void CSceneNode::SetParent(CSceneNode* newParent, bool keepWorld) {
    // Under one of its own descendants the node and its subtree would leave the tree in a cycle.
    if (IsRoot() || !newParent || newParent == m_parent || IsAncestorOf(newParent))
        return;
    if (keepWorld) {
        CSceneNode& p = *m_parent;
        CSceneNode& n = *newParent;
        // All three world transforms must be current before the new local values are derived, and
        // the old parent is still needed for them.
        p.UpdateWorld();
        n.UpdateWorld();
        UpdateWorld();
        // A world scale of 2 under a new parent of scale 4 gives a local scale of 0.5.
        const float scale = NonZeroScale(NonZeroScale(p.m_worldScale * m_localScale) / n.m_worldScale);
        const CVector3 position = Divide(
            InverseRotated(n.m_worldOrientation, Sub(m_worldPosition, n.m_worldPosition)), n.m_worldScale);
        CQuaternion orientation;
        n.m_worldOrientation.ConjugateMultiply(orientation,
                                               Product(p.m_worldOrientation, m_localOrientation));
        m_localScale = scale;
        m_localPosition = position;
        m_localOrientation = orientation;
    }
    // Unlink needs the old parent and siblings, which LinkUnder overwrites.
    Unlink();
    LinkUnder(newParent);
    // Needed with keepWorld too: the cache is then rebuilt from the new local values on the next
    // update.
    Invalidate();
}

void CSceneNode::CopyTransform(const CSceneNode& other) {
    if (IsRoot() || &other == this)
        return;
    // Linking under the root changes only its child list.
    CSceneNode* target = other.IsRoot() ? const_cast<CSceneNode*>(&other) : other.m_parent;
    // Under itself or a descendant (other is one of its descendants) the node would form a cycle.
    if (IsAncestorOf(target))
        return;
    // Runs even when the target is already the parent; the node then moves to the head of the
    // list.
    Unlink();
    LinkUnder(target);
    if (other.IsRoot()) {
        m_localOrientation.Set(0.0f, 0.0f, 0.0f, 1.0f);
        m_localPosition.Set(0.0f, 0.0f, 0.0f);
        m_localScale = 1.0f;
    } else {
        m_localOrientation = other.m_localOrientation;
        m_localPosition = other.m_localPosition;
        m_localScale = other.m_localScale;
    }
    Invalidate();
}
