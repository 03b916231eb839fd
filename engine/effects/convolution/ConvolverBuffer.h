#pragma once
// Owned, 32-byte aligned array of samples for the convolvers. Resizing always
// leaves the contents zeroed; two buffers exchange their storage by swap().
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace fftconvolver
{

template<typename T> class Buffer
{
    static_assert(std::is_trivially_copyable_v<T>, "Buffer holds plain samples");

public:
    static constexpr std::size_t alignment = 32;

    Buffer() = default;
    explicit Buffer(std::uint64_t n) { resize(n); }
    virtual ~Buffer() { clear(); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Reallocates only when n differs from the present size; zeroes the first
    // n elements in every case, so resizing to the same size clears the buffer.
    void resize(std::uint64_t n)
    {
        if (n != size)
        {
            clear();
            if (n > 0)
            {
                data = static_cast<T*>(
                    ::operator new[](static_cast<std::size_t>(n) * sizeof(T), std::align_val_t { alignment }));
                size = n;
            }
        }
        setZero();
    }

    void clear()
    {
        if (data != nullptr)
            ::operator delete[](data, std::align_val_t { alignment });
        data = nullptr;
        size = 0;
    }

    void setZero()
    {
        if (size > 0)
            std::memset(data, 0, static_cast<std::size_t>(size) * sizeof(T));
    }

    void swap(Buffer& other) noexcept
    {
        std::swap(data, other.data);
        std::swap(size, other.size);
    }

    T* getData() { return data; }
    const T* getData() const { return data; }
    std::uint64_t getSize() const { return size; }
    bool isEmpty() const { return size == 0; }
    T& operator[](std::uint64_t i) { return data[i]; }
    const T& operator[](std::uint64_t i) const { return data[i]; }

private:
    T* data = nullptr;
    std::uint64_t size = 0;
};

} // namespace fftconvolver
