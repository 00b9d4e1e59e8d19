#pragma once

#include <cstddef>

// The memory of the model being built, for its objects: while the objects are constructed
// the engine answers the shared resource "KvObjectStore" with one. A library's factory
// (classkeys::Make) asks it for the memory of the object it is about to construct; the
// objects then lie side by side in the order the model lists them, which an evaluation
// walks, and the engine destroys them in place. It gives memory once per object: a further
// request while the same object is constructed (an object that makes objects of its own
// through the factory) is answered null, and those come from new.
class IObjectStore {
public:
    static constexpr const char* kResourceName = "KvObjectStore";

    // size bytes at the alignment, or null: the object is then made with new.
    virtual void* ObjectMemory(std::size_t size, std::size_t alignment) = 0;

protected:
    ~IObjectStore() = default;
};
