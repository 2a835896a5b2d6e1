#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

// A binary heap of 64-bit keys, the smallest on top, at places 1 to size of
// an array (the children of i at 2 i and 2 i + 1, side by side), with room
// for the most keys plus 2. The place after the last key holds the largest
// key, so that the way down needs no test for a missing second child; place
// 0 holds key 0, at most every key, so that the way up stops at the top with
// no test of its own (the owner writes it once).

// Adds key; size counts the keys.
inline void KeyHeapPush(uint64_t* heap, int& size, uint64_t key) {
    int i = ++size;
    heap[i + 1] = ~uint64_t{0};
    for (int parent = i >> 1; heap[parent] > key; parent = i >> 1) {
        heap[i] = heap[parent];
        i = parent;
    }
    heap[i] = key;
}

// Takes the top key off (size above 0). The hole it leaves goes down along
// the smaller children to a leaf, and the last key rises from there: it
// mostly belongs near the bottom. The hole's way down is as long as the heap
// is deep, less one level when the place it reaches on the lowest full level
// has no child: the levels above are counted off (the count changes seldom
// from one removal to the next, so its end is foreseen), and the last one is
// chosen without a branch.
inline void KeyHeapRemoveTop(uint64_t* heap, int& size) {
    const size_t n = static_cast<size_t>(--size);
    const uint64_t last = heap[n + 1];
    heap[n + 1] = ~uint64_t{0};
    if (n == 0) return;
    size_t i = 1;
    for (int level = std::bit_width(n) - 2; level > 0; --level) {
        // The smaller child by its place, read again from there: one
        // comparison gives both the place and the key.
        const size_t child = 2 * i;
        const size_t next = child + (heap[child + 1] < heap[child] ? 1 : 0);
        heap[i] = heap[next];
        i = next;
    }
    // Without a child the comparison reads the end mark and the place past
    // it (inside the array, as n is below the most keys), and the hole stays.
    const size_t first = std::min(2 * i, n + 1);
    const size_t smaller = first + (heap[first + 1] < heap[first] ? 1 : 0);
    const size_t stay = size_t{0} - static_cast<size_t>(2 * i > n);
    const size_t next = smaller ^ ((smaller ^ i) & stay);
    heap[i] = heap[next];
    i = next;
    for (size_t parent = i >> 1; heap[parent] > last; parent = i >> 1) {
        heap[i] = heap[parent];
        i = parent;
    }
    heap[i] = last;
}
