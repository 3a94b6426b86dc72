#pragma once

// A vector of fixed capacity without a heap. Vector<T, N> holds room for N elements; code that
// takes a Vector<T>& works on a vector of any capacity, so the Foundation core is written once and
// each platform chooses how much it holds: little in the ROM, much in the simulator.

#include <stdint.h>

namespace foundation {

inline constexpr uint32_t AnyCapacity = 0xFFFFFFFF;

template <typename T, uint32_t Capacity = AnyCapacity> class Vector;

// A vector whatever its capacity.
template <typename T> class Vector<T, AnyCapacity> {
public:
  Vector(const Vector&) = delete;
  Vector& operator=(const Vector&) = delete;

  uint32_t Size() const { return size_; }
  uint32_t Capacity() const { return capacity_; }
  bool Full() const { return size_ == capacity_; }

  T& operator[](uint32_t index) { return items_[index]; }
  const T& operator[](uint32_t index) const { return items_[index]; }
  T* begin() { return items_; }
  T* end() { return items_ + size_; }
  const T* begin() const { return items_; }
  const T* end() const { return items_ + size_; }

  // False, leaving the vector as it was, when it is full.
  bool PushBack(const T& item) {
    if (Full()) {
      return false;
    }
    items_[size_++] = item;
    return true;
  }
  void Clear() { size_ = 0; }

protected:
  constexpr Vector(T* items, uint32_t capacity) : items_(items), capacity_(capacity) {}
  ~Vector() = default;

private:
  T* items_;
  uint32_t capacity_;
  uint32_t size_ = 0;
};

template <typename T, uint32_t Capacity> class Vector : public Vector<T> {
  static_assert(Capacity > 0 && Capacity != AnyCapacity);

public:
  constexpr Vector() : Vector<T>(storage_, Capacity) {}

private:
  T storage_[Capacity]{};
};

} // namespace foundation
