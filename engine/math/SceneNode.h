// A node of the transform hierarchy: orientation, position and uniform scale relative to a parent,
// with the world transform (relative to the root) cached. Every node hangs under one root node.
#pragma once

#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"

// The fields are public and in this order, with a standard layout, because the rasterizer's
// geometry kernels read and write the transforms and the valid flag directly. Change the links
// only through the operations.
class CSceneNode {
public:
    CQuaternion m_localOrientation;
    CVector3 m_localPosition;
    float m_localScale = 1.0f;
    CQuaternion m_worldOrientation;
    CVector3 m_worldPosition;
    float m_worldScale = 1.0f;
    CSceneNode* m_parent = nullptr; // null only for the root
    bool m_worldValid = false;
    CSceneNode* m_prevSibling = nullptr;
    CSceneNode* m_nextSibling = nullptr;
    CSceneNode* m_firstChild = nullptr;

    // Identity transform, at the head of the root's children. Takes a reference on the root first,
    // building the root if no one holds it, so a node never exists without its root.
    CSceneNode();
    // Hands every child to this node's parent, keeping their world transforms, then leaves the tree
    // and releases the root.
    ~CSceneNode();
    // A copy would share the child list; nodes are never copied, only their transforms.
    CSceneNode(const CSceneNode&) = delete;
    // CopyTransform(other).
    CSceneNode& operator=(const CSceneNode& other);

    // Moves under other's parent with other's local transform; under the root with the identity
    // when other is the root.
    void CopyTransform(const CSceneNode& other);
    // With keepWorld the world transform stays as it was. A new parent that is null, this node or
    // one of its descendants is refused.
    void SetParent(CSceneNode* newParent, bool keepWorld);

    // Transforms read and set in the frame of ref: the root (world), the parent (local), the node
    // itself (a relative move) or any other node. The root refuses every setter.
    void SetPosition(CSceneNode* ref, const CVector3& position);
    CVector3& GetPosition(CVector3& out, CSceneNode* ref);
    void SetOrientation(CSceneNode* ref, const CQuaternion& q);
    CQuaternion& GetOrientation(CQuaternion& out, CSceneNode* ref);
    // Turns the node by q about ref's axes.
    void Rotate(CSceneNode* ref, const CQuaternion& q);

    // Recomputes the cached world transform if it is stale.
    void UpdateWorld();

    bool IsRoot() const { return m_parent == nullptr; }

private:
    struct SRootTag {};
    explicit CSceneNode(SRootTag);
    explicit CSceneNode(CSceneNode* root);

    void Invalidate();
    void Unlink();
    void LinkUnder(CSceneNode* parent);
    void ComputeWorld();
    bool IsAncestorOf(const CSceneNode* node) const;

    static CSceneNode* AcquireRoot();

    friend void SceneRootAddRef();
};

// The root's reference count: the first reference builds the root, the last release frees it.
void SceneRootAddRef();
void SceneRootRelease();
// The root node while anyone holds a reference (every live node does), else null.
CSceneNode* SceneRoot();
