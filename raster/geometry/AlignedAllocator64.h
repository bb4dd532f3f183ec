// The allocator of the geometry buffer's arrays: storage that starts on a 64-byte boundary (one
// cache line), so that vector elements suit the aligned SSE loads and stores of the kernels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

// Each block is taken from the global operator new with a few elements of slack: the address is
// rounded up to the next multiple of 64 and the raw address is kept in the bytes that follow the
// n-th element, where deallocate finds it again. The raw address is kept whole and read and
// written unaligned (a byte array of odd length puts it anywhere).
template <class T>
class AlignedAllocator64 {
public:
    using value_type = T;

    static constexpr std::size_t kAlignment = 64;
    // The smallest whole number of elements that holds the rounding (at most 63 bytes) and the
    // raw address after it.
    static constexpr std::size_t kSlackElements =
        (kAlignment - 1 + sizeof(void*) + sizeof(T) - 1) / sizeof(T);

    AlignedAllocator64() noexcept = default;
    template <class U>
    AlignedAllocator64(const AlignedAllocator64<U>&) noexcept {}

    // Largest n whose block size does not overflow.
    static constexpr std::size_t max_size() noexcept {
        return std::numeric_limits<std::size_t>::max() / sizeof(T) - kSlackElements;
    }

    // Throws std::bad_alloc when the block cannot be had, std::bad_array_new_length (a
    // std::bad_alloc) when its size does not fit a size_t.
    T* allocate(std::size_t n) {
        if (n > max_size())
            throw std::bad_array_new_length();
        void* raw = ::operator new((n + kSlackElements) * sizeof(T));
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (address + (kAlignment - 1)) & ~std::uintptr_t(kAlignment - 1);
        unsigned char* base = static_cast<unsigned char*>(raw) + (aligned - address);
        std::memcpy(base + n * sizeof(T), &raw, sizeof raw);
        return reinterpret_cast<T*>(base);
    }

    // n is the count the block was allocated with (the array's capacity).
    void deallocate(T* p, std::size_t n) noexcept {
        if (!p)
            return;
        ::operator delete(const_cast<void*>(RawAddress(p, n)));
    }

    // The address operator new gave for the block of n elements at p.
    static const void* RawAddress(const T* p, std::size_t n) noexcept {
        const void* raw = nullptr;
        std::memcpy(&raw, reinterpret_cast<const unsigned char*>(p) + n * sizeof(T), sizeof raw);
        return raw;
    }

    template <class U>
    bool operator==(const AlignedAllocator64<U>&) const noexcept {
        return true;
    }
};
