#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// A pointer to member function as the Itanium C++ ABI lays it out on x86-64: the function's
// address, or 1 plus the offset of its slot in the table of virtual functions, and the
// adjustment of the object pointer. A non-virtual one without adjustment is just the
// function, which takes the object as its first argument.
struct MemberFunctionParts {
    uintptr_t function;
    ptrdiff_t adjustment;
};

// Takes member apart; false on platforms whose layout is not this one.
template <class Member>
bool SplitMemberFunction(Member member, MemberFunctionParts& parts) {
#if defined(__GNUC__) && defined(__x86_64__)
    static_assert(sizeof member == sizeof parts, "pointer to member function of the Itanium ABI");
    std::memcpy(&parts, &member, sizeof parts);
    return true;
#else
    (void)member;
    (void)parts;
    return false;
#endif
}
