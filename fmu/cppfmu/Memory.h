#pragma once

// Storage that comes from the FMI master's memory callbacks: what a component owns is
// allocated and freed through them, so that a master that tracks its FMUs' memory sees it.

#include "Fmi2Types.h"

#include <cstddef>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace cppfmu {

// std::bad_alloc with the text masters are used to seeing for a failed allocation.
class BadAllocation : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

// The master's allocateMemory and freeMemory.
struct Memory {
    fmi2CallbackAllocateMemory allocate = nullptr;
    fmi2CallbackFreeMemory free = nullptr;

    // n zeroed objects of the given size; raises BadAllocation when the master gives none.
    void* Allocate(std::size_t n, std::size_t size) const {
        void* p = allocate != nullptr ? allocate(n, size) : nullptr;
        if (p == nullptr)
            throw BadAllocation();
        return p;
    }
    void Free(void* p) const noexcept {
        if (p != nullptr && free != nullptr)
            free(p);
    }
};

// A standard allocator over Memory, for the containers a component keeps.
template <class T>
class Allocator {
public:
    using value_type = T;

    explicit Allocator(Memory memory) noexcept : memory_(memory) {}
    template <class U>
    Allocator(const Allocator<U>& other) noexcept : memory_(other.GetMemory()) {}

    T* allocate(std::size_t n) { return static_cast<T*>(memory_.Allocate(n, sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { memory_.Free(p); }
    Memory GetMemory() const noexcept { return memory_; }

    template <class U>
    bool operator==(const Allocator<U>& other) const noexcept {
        return memory_.allocate == other.GetMemory().allocate &&
               memory_.free == other.GetMemory().free;
    }
    template <class U>
    bool operator!=(const Allocator<U>& other) const noexcept {
        return !(*this == other);
    }

private:
    Memory memory_;
};

using String = std::basic_string<char, std::char_traits<char>, Allocator<char>>;
template <class T>
using Vector = std::vector<T, Allocator<T>>;

inline String CopyString(Memory memory, const char* text) {
    return String(text != nullptr ? text : "", Allocator<char>(memory));
}

// Constructs a T in storage from the master; the storage is returned when the constructor
// raises.
template <class T, class... Args>
T* NewObject(Memory memory, Args&&... args) {
    void* storage = memory.Allocate(1, sizeof(T));
    try {
        return new (storage) T(std::forward<Args>(args)...);
    } catch (...) {
        memory.Free(storage);
        throw;
    }
}

template <class T>
void DeleteObject(Memory memory, T* object) noexcept {
    if (object == nullptr)
        return;
    object->~T();
    memory.Free(object);
}

} // namespace cppfmu
