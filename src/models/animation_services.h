#pragma once
// What the animation system reads of the world objects that use it: the
// animation entries of an object's animation database and the object that
// owns a system. The world's classes implement these views; tests use fakes.
#include <cstdint>
#include <string>

#include "core/vector.h"

// One animation of an object's animation database. Systems and tracks keep
// the pointer while the entry plays or waits in the queue, and tell entries
// apart by address: the database holding the entry must outlive them.
class IAnimationEntry {
public:
    // The two highest flag bits equal to binary 10 make an entry repeat.
    static constexpr uint32_t kRepeatMask = 0xC0000000u;
    static constexpr uint32_t kRepeatBits = 0x80000000u;

    // The name the animation's files are stored under.
    virtual const char* GetEntryName() const = 0;
    // Length in frames.
    virtual uint32_t GetEntryLength() const = 0;
    virtual uint32_t GetEntryFlags() const = 0;
    // The stride values A, B and C of the database that holds the entry: the
    // root's track positions are scaled by (A + (C - A) f3) / B for a node of
    // height factor f3.
    virtual void GetStrideValues(float& a, float& b, float& c) const = 0;

    bool Repeats() const { return (GetEntryFlags() & kRepeatMask) == kRepeatBits; }

protected:
    ~IAnimationEntry() = default;
};

// The three-dimensional object that owns a system.
class IAnimationOwner {
public:
    // The name of the model whose files the skeleton, bones and tracks are
    // read from.
    virtual const std::string& GetModelName() const = 0;
    // The object's third proportion factor (its height).
    virtual float GetHeightFactor() const = 0;
    // The object's animation speed factor for a height factor (1 for objects
    // without an animation database).
    virtual float GetAnimationSpeedFactor(float height) = 0;
    // The pivot the root is placed against (zero unless set).
    virtual CVector GetPivot() const = 0;

protected:
    ~IAnimationOwner() = default;
};
