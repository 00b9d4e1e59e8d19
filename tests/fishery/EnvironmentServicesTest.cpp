// Objects that need an environment service (the current, the sea bed) name the one missing
// when FinalSetup finds it unpublished.
#include "CExceptions.h"
#include "FisheryTestSupport.h"
#include "IBasicBottom.h"
#include "ICurrentVel.h"
#include "TestSupport.h"
#include "cables/CCableBranched.h"
#include "doors/CToTrawlDoor.h"
#include "doors/CTrawlDoor_base.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::map<std::string, std::string> Params;

// Shared by the door and the cable network, which differ only in the object name put in front of
// it.
const std::string kNoCurrent =
    "The current velocity object was not found. This should be set as ICurrentVel in the "
    "CKvSimMgr object. Either the environment object is not in the simulation, or it does not "
    "set this pointer.";

TEST(FisheryObjects, MissingEnvironmentServicesAreNamed) {
    // Construction is deferred to a function so that it happens inside the try block, with the
    // creator of the case at hand. The object takes its name from that creator, and the expected
    // message repeats it.
    typedef std::function<std::unique_ptr<SimObject>(basetest::TestCreator&)> Make;
    const Make trawlDoor = [](basetest::TestCreator& c) {
        return std::make_unique<CTrawlDoor_base>(c.name, &c);
    };
    const Make bottomDoor = [](basetest::TestCreator& c) {
        return std::make_unique<CToTrawlDoor>(c.name, &c);
    };
    const Make network = [](basetest::TestCreator& c) {
        return std::make_unique<CCableBranchedAttractor>(c.name, &c);
    };
    // The file name is relative to the scratch folder handed to the creator in the loop.
    const Params net = {{"File", "net.xml"}, {"AttractorName", "Bin"}};
    struct Case {
        const char* name;
        const char* object;
        Make make;
        Params params;
        std::vector<std::string> published; // "ICurrentVel", "IBasicBottom"
        std::string message;
    };
    // Apart from the plain trawl door, which gets no service at all, a case publishes one service
    // and leaves out the one its message names. A second missing service would make the result
    // depend on the order of the lookups.
    const Case cases[] = {
        {"trawl door without a current",
         "Door",
         trawlDoor,
         fisherytest::DoorParams(),
         {},
         "Simobject <Door>: " + kNoCurrent},
        {"bottom-contact door without a bed",
         "Door",
         bottomDoor,
         fisherytest::DoorParams(),
         {"ICurrentVel"},
         "Simobject <Door>: The bottom object was not found. This should be set as IBottomDepth "
         "in the\t\t\t\t\t\t\t\t  CKvSimMgr object. Either the environment object is not in the "
         "simulation, or it does not set this pointer."},
        {"cable network without a bed source",
         "Net",
         network,
         net,
         {"ICurrentVel"},
         "Simobject <Net>: The bottom object was not found. This should be set as IBasicBottom "
         "in the \t\tCKvSimMgr object. Either the environment object is not in the simulation, "
         "or it does not set this pointer."},
        {"cable network without a current",
         "Net",
         network,
         net,
         {"IBasicBottom"},
         "Simobject <Net>: " + kNoCurrent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScratchDir dir("services");
        // The smallest network: one cable between nodes 0 and 1, both external connections. It is
        // written for the door cases too, which do not refer to it.
        testsupport::WriteFile(dir.File("net.xml"),
                               "<BranchedCable><General NumNodes=\"2\" NumCables=\"1\" "
                               "NumExternalConnections=\"2\"/><CableElements><El1 "
                               "NodeConnections=\"0,1\"/></CableElements></BranchedCable>");
        fisherytest::FolderCreator creator(dir.Path(), c.params, c.object);
        fisherytest::FixedCurrent current;
        ICurrentVel* currentSlot = &current;
        // Its address is what gets published, so the service counts as present although the
        // pointer in it is null.
        IBasicBottom* bottomSlot = nullptr; // a bed source without a bed
        // The cast gives both branches the common type void*; the two pointer types have none of
        // their own. Names other than ICurrentVel get the bottom slot, so a further service would
        // need its own branch.
        for (const std::string& service : c.published)
            creator.publishedResources[service] =
                service == "ICurrentVel" ? static_cast<void*>(&currentSlot) : &bottomSlot;
        try {
            std::unique_ptr<SimObject> object = c.make(creator);
            // Construction has to be closed before the initial states are collected, and
            // FinalSetup needs those states. The object lives inside the try block and is gone
            // before the slots it may point to.
            creator.EndConstruction();
            const auto x = creator.InitialStates();
            object->FinalSetup(0.0, x.data(), &creator);
            ADD_FAILURE() << "no error";
        } catch (const CExceptions& e) {
            // The whole text is compared, including the tabs inside the bottom messages, so
            // rewording or reindenting a message in the library means changing it here as well.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

} // namespace
