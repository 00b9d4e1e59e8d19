#pragma once

#include "ClassKeyList.h"
#include "IObjectStore.h"
#include "ISimObjectCreator.h"
#include "SimObject.h"

#include <cstddef>
#include <new>
#include <string>
#include <utility>

class ISimObjectCreator;

// The factory of a model library as a table: each class key with the function that makes its
// object. The keys are compared in the table's order, exactly and case-sensitively, so a key
// that is a prefix of another matches only itself.
namespace classkeys {

typedef SimObject* (*MakeFn)(std::string name, ISimObjectCreator* creator);

// In the memory of the model's object store when the creator offers one and it gives memory
// (the engine destroys such an object in place), else from new.
template <class T>
SimObject* Make(std::string name, ISimObjectCreator* creator) {
    auto* store =
        creator->FindSharedResource<IObjectStore>(IObjectStore::kResourceName, LogLevel::kDebug);
    if (void* memory = store != nullptr ? store->ObjectMemory(sizeof(T), alignof(T)) : nullptr)
        return new (memory) T(std::move(name), creator);
    return new T(std::move(name), creator);
}

struct Entry {
    const char* key;
    MakeFn make;
};

// A new object for a known class key, the table's keys for the question (ClassKeyList.h),
// null for any other key. The engine owns the object and deletes it through SimObject's
// virtual destructor; errors of a constructor pass through unchanged, after the partly built
// object is released.
template <std::size_t N>
SimObject* Create(const Entry (&table)[N], const std::string& classKey, std::string objectName,
                  ISimObjectCreator* creator) {
    if (IsQuestion(classKey))
        return Answer(table);
    for (const Entry& entry : table)
        if (classKey == entry.key)
            return entry.make(std::move(objectName), creator);
    return nullptr;
}

} // namespace classkeys
