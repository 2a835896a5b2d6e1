#pragma once
// Arrays whose storage starts on a 32-byte boundary, for geometry and tables
// that the renderer and the vector code walk in bulk.
//
// The storage comes from the aligned form of operator new, so no raw address has
// to be kept beside the block (a stored 4-byte address would not hold a 64-bit
// pointer).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

constexpr size_t kArrayAlignment = 32;

// Aligned storage for count elements of elementSize bytes; zero elements still
// yield a valid (minimal) block. Never null: failure throws std::bad_alloc.
void* AllocAlignedBlock(size_t count, size_t elementSize);
void FreeAlignedBlock(void* block) noexcept;

template <class T>
T* AllocAlignedArray(size_t count) {
    return static_cast<T*>(AllocAlignedBlock(count, sizeof(T)));
}

// A holder of one aligned block of 16-byte elements (vertex buffers, pixel
// buffers, tables) that frees it when destroyed.
class CAlignedBuffer {
public:
    CAlignedBuffer() = default;
    ~CAlignedBuffer() { FreeAlignedBlock(m_data); }
    CAlignedBuffer(const CAlignedBuffer&) = delete;
    CAlignedBuffer& operator=(const CAlignedBuffer&) = delete;
    CAlignedBuffer(CAlignedBuffer&& other) noexcept : m_data(std::exchange(other.m_data, nullptr)) {}
    CAlignedBuffer& operator=(CAlignedBuffer&& other) noexcept {
        if (this != &other) {
            FreeAlignedBlock(m_data);
            m_data = std::exchange(other.m_data, nullptr);
        }
        return *this;
    }

    static constexpr size_t kElementSize = 16;

    // Replaces the block with one of count 16-byte elements.
    void* Allocate(size_t count) {
        FreeAlignedBlock(m_data);
        m_data = nullptr;
        m_data = AllocAlignedBlock(count, kElementSize);
        return m_data;
    }
    void* Data() const { return m_data; }

private:
    void* m_data = nullptr;
};

// A growable array on aligned storage. Elements are moved bytewise when the
// array grows, so the element type must be trivially copyable.
template <class T>
class CAlignedArray {
    static_assert(std::is_trivially_copyable_v<T>, "CAlignedArray copies elements bytewise");

public:
    CAlignedArray() = default;
    ~CAlignedArray() { FreeAlignedBlock(m_data); }
    CAlignedArray(const CAlignedArray&) = delete;
    CAlignedArray& operator=(const CAlignedArray&) = delete;
    CAlignedArray(CAlignedArray&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)),
          m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0)),
          m_growBy(other.m_growBy) {}
    CAlignedArray& operator=(CAlignedArray&& other) noexcept {
        if (this != &other) {
            FreeAlignedBlock(m_data);
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
            m_capacity = std::exchange(other.m_capacity, 0);
            m_growBy = other.m_growBy;
        }
        return *this;
    }

    // Sets the number of elements in use. Growing keeps the old elements and
    // leaves the new ones uninitialised; a negative size counts as 0.
    void SetSize(int32_t newSize) {
        if (newSize <= 0) {
            FreeAlignedBlock(m_data);
            m_data = nullptr;
            m_size = m_capacity = 0;
            return;
        }
        if (!m_data) {
            m_data = AllocAlignedArray<T>(static_cast<size_t>(newSize));
            m_size = m_capacity = newSize;
            return;
        }
        if (newSize <= m_capacity) {
            m_size = newSize;
            return;
        }
        int32_t step = m_growBy;
        if (step == 0) {
            step = m_size / 8;
            if (step < 4) step = 4;
            else if (step > 1024) step = 1024;
        }
        int64_t grown = static_cast<int64_t>(m_capacity) + step;
        int32_t newCapacity = newSize >= grown ? newSize : static_cast<int32_t>(grown);
        T* fresh = AllocAlignedArray<T>(static_cast<size_t>(newCapacity));
        std::memcpy(static_cast<void*>(fresh), static_cast<const void*>(m_data), static_cast<size_t>(m_size) * sizeof(T));
        FreeAlignedBlock(m_data);
        m_data = fresh;
        m_capacity = newCapacity;
        m_size = newSize;
    }

    // Sets the count to 0 and keeps the storage.
    void Clear() { m_size = 0; }

    // Elements to add when growing; 0 chooses the step from the size.
    void SetGrowBy(int32_t step) { m_growBy = step < 0 ? 0 : step; }

    int32_t GetSize() const { return m_size; }
    int32_t GetCapacity() const { return m_capacity; }
    int32_t GetGrowBy() const { return m_growBy; }
    T* GetData() { return m_data; }
    const T* GetData() const { return m_data; }

    // Unchecked access, as the bulk walkers need it.
    T& operator[](int32_t i) { return m_data[i]; }
    const T& operator[](int32_t i) const { return m_data[i]; }

    // Appends one element and returns its index.
    int32_t Add(const T& value) {
        int32_t index = m_size;
        SetSize(m_size + 1);
        m_data[index] = value;
        return index;
    }

    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

private:
    T* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_capacity = 0;
    int32_t m_growBy = 0;
};

// Releases the object a pointer slot holds, when it holds one; the slot itself
// is not cleared.
template <class T>
void ReleaseRef(T* const& slot) {
    if (slot) slot->Release();
}
