// Where the model's objects live: the creator offers the model's store while objects are
// constructed, it gives each object its memory once, the libraries' factory uses it, and a
// large store block lies on its own mapping.
#include "CKvSimMgr.h"
#include "CPrintDuringExec.h"
#include "ClassTable.h"
#include "LargePageResource.h"
#include "SimObject.h"
#include "SimObjectOrganizer.h"
#include "TestSupport.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <memory_resource>
#include <string>

namespace {

class Leaf : public SimObject {
public:
    Leaf(std::string name_, ISimObjectCreator*) : SimObject(std::move(name_)) {}
    void OdeFcn(double, const double*, double*, bool) override {}
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}
};

// An object that makes an object of its own through the factory and deletes it itself.
class Parent : public Leaf {
public:
    Parent(std::string name_, ISimObjectCreator* creator)
        : Leaf(std::move(name_), creator), child(classkeys::Make<Leaf>("child", creator)) {}
    std::unique_ptr<SimObject> child;
};

bool Within(const void* p, const void* begin, size_t bytes) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const auto from = reinterpret_cast<std::uintptr_t>(begin);
    return at >= from && at < from + bytes;
}

class ObjectStore : public ::testing::Test {
protected:
    ObjectStore()
        : logger(0, 4, "", nullptr), registry(&logger), organizer(&registry, &logger, ""),
          store(buffer, sizeof buffer, std::pmr::null_memory_resource()) {}

    testsupport::CoutCapture console;
    CPrintDuringExec logger;
    CKvSimMgr registry;
    SimObjectOrganizer organizer;
    alignas(64) char buffer[4096];
    std::pmr::monotonic_buffer_resource store;
};

TEST_F(ObjectStore, EachObjectGetsItsMemoryOnceAndOnlyWhileObjectsAreMade) {
    // No store: every object comes from new.
    organizer.BeginObject("A", {});
    std::unique_ptr<SimObject> fromHeap(classkeys::Make<Leaf>("A", &organizer));
    EXPECT_FALSE(Within(fromHeap.get(), buffer, sizeof buffer));
    EXPECT_EQ(organizer.GetCurrentObjectMemory(), nullptr);

    organizer.SetObjectStore(&store);
    organizer.BeginObject("B", {});
    SimObject* parent = classkeys::Make<Parent>("B", &organizer);
    EXPECT_EQ(dynamic_cast<void*>(parent), organizer.GetCurrentObjectMemory());
    EXPECT_TRUE(Within(parent, buffer, sizeof buffer));
    // The object its constructor made is its own, on the heap, and deleted with it.
    EXPECT_FALSE(Within(static_cast<Parent*>(parent)->child.get(), buffer, sizeof buffer));
    parent->~SimObject();

    organizer.BeginObject("C", {});
    SimObject* next = classkeys::Make<Leaf>("C", &organizer);
    EXPECT_TRUE(Within(next, buffer, sizeof buffer));
    EXPECT_GE(reinterpret_cast<char*>(next) - reinterpret_cast<char*>(parent),
              static_cast<std::ptrdiff_t>(sizeof(Parent)));
    next->~SimObject();

    organizer.EndConstructionPhase();
    EXPECT_EQ(organizer.GetSharedResource(IObjectStore::kResourceName, LogLevel::kInfo), nullptr);
    EXPECT_EQ(organizer.ObjectMemory(sizeof(Leaf), alignof(Leaf)), nullptr);
}

TEST(LargePageResource, LargeBlocksAreAlignedWholeAndGivenBack) {
    LargePageResource pages;
    const size_t kBlock = LargePageResource::kLargePage;
    for (size_t bytes : {kBlock, kBlock + 1, 5 * kBlock / 2, 3 * kBlock}) {
        SCOPED_TRACE(bytes);
        void* block = pages.allocate(bytes, 64);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kBlock, 0u);
        // Every byte is there; the pages around it that the mapping trimmed are not touched.
        std::memset(block, 0x5a, bytes);
        EXPECT_EQ(static_cast<unsigned char*>(block)[bytes - 1], 0x5a);
        pages.deallocate(block, bytes, 64);
    }
    // A small block from the heap, at any alignment asked for.
    void* small = pages.allocate(100, 256);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(small) % 256, 0u);
    pages.deallocate(small, 100, 256);
}

} // namespace
