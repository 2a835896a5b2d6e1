#pragma once
// Writers of a baked bone node tree as the game's per-node model files: for
// an animation one node file (".ani") and one track image (".ast") per node,
// and one bone offset file (".bon") per node. The whole animation or the part
// from the node's current frame up to a given frame can be written.
//
// File names are the folder prefix as given, then the node name and the
// suffix in lower case. A node name or suffix that would leave the folder
// (a separator, a drive, "..") is refused like a file that cannot be made.
// Every failure is fatal.
#include <cstdint>
#include <string>

class CBoneNode;
class CStream;

// The whole animation (frame -1) or the part up to frame b, of the node and
// of all its descendants.
void WriteAnimationFiles(CBoneNode& node, const std::string& prefix, const std::string& suffix, int32_t frame);
// One node into the open ".ani" and ".ast" streams.
void SplitAnimation(CBoneNode& node, CStream& ani, CStream& ast, int32_t frame);
// The bone offset (12 bytes) of the node and of all its descendants.
void WriteBoneFiles(const CBoneNode& node, const std::string& prefix);

// Skeleton records: the node's name, then its parent's (a zero length for
// none), each as an int32 length counting a terminating zero, the text and
// the zero. No record count is written.
void WriteSkeletonRecord(CStream& stream, const CBoneNode& node);
// The node's record, then each child's subtree in order.
void WriteSkeletonTree(CStream& stream, const CBoneNode& node);
void WriteBoneOffset(CStream& stream, const CBoneNode& node);
// One node's ".ani" layout from the stream's position to its end; false,
// with the node unchanged, for bytes that do not fit.
bool ReadNodeAnimation(CStream& stream, CBoneNode& node);
