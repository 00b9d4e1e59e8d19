#include "LargePageResource.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace {

std::size_t RoundedUp(std::size_t bytes) {
    return (bytes + LargePageResource::kLargePage - 1) / LargePageResource::kLargePage *
           LargePageResource::kLargePage;
}

bool IsLarge(std::size_t bytes, std::size_t alignment) {
    return bytes >= LargePageResource::kLargePage && alignment <= LargePageResource::kLargePage;
}

} // namespace

void* LargePageResource::do_allocate(std::size_t bytes, std::size_t alignment) {
    if (!IsLarge(bytes, alignment))
        return ::operator new(bytes, std::align_val_t(alignment));
    // A page more than asked for, then the parts before the first boundary and after the
    // block given back: what stays is exactly the rounded block, which deallocate unmaps.
    const std::size_t size = RoundedUp(bytes);
    void* mapped = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = (begin + kLargePage - 1) / kLargePage * kLargePage;
    if (start > begin)
        munmap(mapped, start - begin);
    // start - begin is less than a page, so some of the extra page is always left at the end.
    munmap(reinterpret_cast<void*>(start + size), begin + kLargePage - start);
    void* block = reinterpret_cast<void*>(start);
    madvise(block, size, MADV_HUGEPAGE);
    return block;
}

void LargePageResource::do_deallocate(void* memory, std::size_t bytes, std::size_t alignment) {
    if (!IsLarge(bytes, alignment)) {
        ::operator delete(memory, std::align_val_t(alignment));
        return;
    }
    munmap(memory, RoundedUp(bytes));
}
