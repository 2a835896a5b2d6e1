#pragma once
// The reader of 3DS scenes: the published chunk format of a modelling tool.
// Every chunk is a 6-byte header (uint16 id, uint32 length counted from the
// header's first byte to the chunk's end) followed by its data and its
// sub-chunks. The reader takes the material entries (name, colours,
// shininess, transparency, texture and bump maps), the keyframer's object
// nodes (name, parent index, pivot, position and rotation tracks, node id)
// and of each triangle object only its name; geometry of imported scenes
// comes from ".amf" files.
//
// A chunk whose length is shorter than its header ends the walk of its
// parent; a chunk reaching past its parent (or past the file) is cut at the
// parent's end, and every value is read only from within its chunk, so a
// damaged file neither hangs the reader nor takes it outside the file.
#include <cstdint>

#include "models/scene_object.h"

class CStream;

class C3DSReader {
public:
    static constexpr uint16_t kMainChunk = 0x4D4D;

    // Appends the scene at the stream's position to the lists and leaves the
    // stream at the end of the main chunk. Answers 1; 0, with the lists and
    // the stream untouched, when the scene does not begin with the main
    // chunk.
    int Read(CStream& file, CFigureList& figures, CMaterialList& materials, CSceneObjectList& objects);

    // The animation length of the keyframer header last read (0 until one
    // is read).
    int16_t GetAnimationLength() const { return m_animationLength; }

private:
    int16_t m_animationLength = 0;
};
