// std::span for the one file built in C++17 mode (the CIF reader: gemmi's headers do
// not compile with clang 14 and libstdc++ 12 in C++20 mode, since clang instantiates
// the constexpr destructor of a vector of a type not yet complete). Only what the
// reader's headers use: construction from a pointer and a size or a container,
// element access, size, first() and iteration. Its layout (a pointer, then
// the size) is that of libstdc++'s dynamic span, which the C++20 files of the build use.
#pragma once

#if __cplusplus <= 201703L
#include <cstddef>
#include <iterator>
#include <type_traits>

namespace std {
inline constexpr std::size_t dynamic_extent = static_cast<std::size_t>(-1);
template <class T, std::size_t Extent = dynamic_extent>
class span {
public:
    using element_type = T;
    using value_type = std::remove_cv_t<T>;
    using size_type = std::size_t;
    using iterator = T*;
    constexpr span() noexcept = default;
    constexpr span(T* data, std::size_t size) noexcept : data_(data), size_(size) {}
    template <class C, class = decltype(std::data(std::declval<C&>()))>
    constexpr span(C& c) noexcept : data_(std::data(c)), size_(std::size(c)) {}
    template <std::size_t N>
    constexpr span(T (&a)[N]) noexcept : data_(a), size_(N) {}
    constexpr T* data() const noexcept { return data_; }
    constexpr std::size_t size() const noexcept { return size_; }
    constexpr bool empty() const noexcept { return size_ == 0; }
    constexpr T& operator[](std::size_t i) const noexcept { return data_[i]; }
    constexpr span first(std::size_t n) const noexcept { return span(data_, n); }
    constexpr T* begin() const noexcept { return data_; }
    constexpr T* end() const noexcept { return data_ + size_; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};
}  // namespace std
#endif
