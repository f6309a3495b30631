// Large, uninitialised arrays for grids and engine scratch space.
// Big blocks come straight from mmap, with transparent huge pages requested for the
// largest:
// page faults are the dominant cost of touching fresh memory on the machines
// this runs on, and 2 MiB pages cut their number by 512.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace kelvor {

// Allocates n bytes (uninitialised). Returns nullptr when memory is exhausted.
void* allocatePages(std::size_t bytes);
void freePages(void* p, std::size_t bytes);

// A fixed-size array of trivially copyable T whose contents start undefined.
// resize() keeps the block when it is already large enough, so a rebuild of the
// same grid reuses memory that is already mapped.
template <class T>
class PageArray {
public:
    PageArray() = default;
    explicit PageArray(std::size_t n) { resize(n); }
    PageArray(const PageArray&) = delete;
    PageArray& operator=(const PageArray&) = delete;
    PageArray(PageArray&& o) noexcept { swap(o); }
    PageArray& operator=(PageArray&& o) noexcept {
        if (this != &o) { reset(); swap(o); }
        return *this;
    }
    ~PageArray() { reset(); }

    // Returns false (leaving the array empty) when memory is exhausted.
    bool resize(std::size_t n) {
        if (n <= capacity_) { size_ = n; return true; }
        reset();
        if (n == 0) return true;
        void* p = allocatePages(n * sizeof(T));
        if (!p) return false;
        data_ = static_cast<T*>(p);
        size_ = capacity_ = n;
        return true;
    }
    void reset() {
        if (data_) freePages(data_, capacity_ * sizeof(T));
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    void swap(PageArray& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(capacity_, o.capacity_);
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace kelvor
