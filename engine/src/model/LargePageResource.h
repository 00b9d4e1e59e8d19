#pragma once

#include <cstddef>
#include <memory_resource>

// Memory for the model's object store: a block of 2 MiB or more is mapped on its own, on
// 2 MiB boundaries, and offered to the kernel for transparent huge pages; a smaller one
// comes from the heap. An evaluation of a model of hundreds of thousands of objects walks
// tens of megabytes, which on 4 KiB pages misses the address-translation cache on nearly
// every page. Without huge pages (or where the kernel refuses them) the block is an
// ordinary mapping.
class LargePageResource final : public std::pmr::memory_resource {
public:
    static constexpr std::size_t kLargePage = std::size_t{2} << 20;

private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* memory, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }
};
