#pragma once
// Race-free access to the 32-bit fields of the settings blocks, which one
// thread writes while another reads them. The blocks stay plain byte images;
// each access is a relaxed atomic on the field itself.
#include <atomic>
#include <type_traits>

template <typename T>
inline T relaxedLoad(const T& field)
{
    static_assert(std::is_trivially_copyable_v<T>);
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

template <typename T, typename V>
inline void relaxedStore(T& field, V value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    std::atomic_ref<T>(field).store(static_cast<T>(value), std::memory_order_relaxed);
}
