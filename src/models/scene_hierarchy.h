#pragma once
// The importer's hierarchy step: an exported scene gives every object its keys
// and every mesh its vertices in scene space; the first-generation skeleton
// wants each node relative to its parent with one key per frame and the
// rotation step to the next frame ready for interpolation, and each mesh in
// the space of its own node. ResolveNodesAMF takes the initial pose from the
// first keys, moves the meshes into node space, links the hierarchy by parent
// name, builds the bone node tree and bakes every frame against the parents.
#include <cstdint>

#include "models/bone_node.h"
#include "models/scene_object.h"

// Links every object's children (objects whose parent name is its name) and
// answers the index of the last object without a parent name, -1 when there
// is none. The answer and its subtree take their initial pose as work pose.
int32_t FindTopLevelObject(CSceneObjectList& objects);

// Fills a node and its subtree from a scene object: names, frames (the last
// frame index), position and rotation keys (one per scene key), the morph
// keys sampled per frame as vertex changes, the start pose and the children.
// A non-zero pivot is fatal.
void BuildBoneNode(CBoneSkeleton& skeleton, CBoneNode& node, const CSceneObject& object, int32_t lastFrame);

// Bakes frame a of a node and its subtree against its parent (null for the
// root): children first; at frame 0 the node's start pose and bone offset
// become relative to the parent; at every frame its position key relative to
// the parent's and its rotation key's quaternion the inverse of the relative
// turn; from frame 1 on, the previous key's axis and angle become the step
// from the previous key's quaternion to this one.
void BakeFrame(CBoneNode* parent, CBoneNode& node, int32_t a);

// Replaces the skeleton's nodes by the tree of the top-level object and bakes
// frames 0 to the last frame index.
void BuildSkeleton(CBoneSkeleton& skeleton, const CSceneObject& top, int32_t lastFrame);

// The whole step on an ".amf" scene (see above), then each object's frame
// records (lastFrame long, record 0 its initial pose) when the scene has a
// mesh. A first position key that is missing or not at frame 0, an object
// with fewer position or rotation keys than frames (keys are read by frame),
// a scene without a top-level object and a non-zero pivot are fatal.
// Answers 1.
int ResolveNodesAMF(CFakeFigureList& meshes, CSceneObjectList& objects, int32_t lastFrame, CBoneSkeleton& skeleton);

// The hierarchy step of scenes whose objects carry parent indices (3DS): the
// initial pose from first keys at frame 0 (a later first key is skipped),
// then the tree in list order from the first object, which must have parent
// index -1 (else 0 is answered): an object takes as children the objects
// after it while their parent index exceeds its own, each child's subtree
// before the next child; a linked child's initial pose is composed onto its
// parent's. Then the frame records as ResolveNodesAMF sets them. Answers 1.
int ResolveNodes3DS(CFakeFigureList& meshes, CSceneObjectList& objects, int32_t lastFrame);

// Frame a + 1 of every child of the object, then of their subtrees: each
// child steps its keys with the object as parent; its position follows the
// object's plus its own velocity plus the object's turn applied to where it
// stood from the object at frame a, its rotation its turn on top of frame a.
// Frames past a record list are left alone.
void BakeChildFrames(CSceneObject& object, int32_t a);
