#pragma once
// TDXHolder: one counted reference on a CDXObject wrapper, taken when the
// holder is given the wrapper and given back (CDXObject::Release) when it is
// replaced or the holder goes. The fields of the device that "hold a wrapper
// with a reference" are holders, so a construction that fails half-way
// gives back what it took.
template <class T>
class TDXHolder {
public:
    TDXHolder() = default;
    ~TDXHolder() { Reset(); }
    TDXHolder(const TDXHolder&) = delete;
    TDXHolder& operator=(const TDXHolder&) = delete;
    TDXHolder(TDXHolder&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    TDXHolder& operator=(TDXHolder&& other) noexcept {
        if (this != &other) {
            T* previous = m_object;
            m_object = other.m_object;
            other.m_object = nullptr;
            if (previous) previous->Release();
        }
        return *this;
    }

    // Takes a reference on `object` (null allowed), then releases the one held
    // before.
    void Reset(T* object = nullptr) {
        if (object) object->AddRef();
        T* previous = m_object;
        m_object = object;
        if (previous) previous->Release();
    }
    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};
