#include "ClassTable.h"
#include "KorvoExport.h"
#include "SimObject.h"
#include "cables/CCableBranched.h"
#include "control/CActuator.h"
#include "control/CPidController.h"
#include "crowfoot/CCrowfoot.h"
#include "display/CValuesDisplay.h"
#include "doors/CToTrawlDoor.h"
#include "doors/CTrawlDoorAddedFoil.h"
#include "doors/CTrawlDoor_base.h"
#include "seine/CSeineConnector.h"
#include "seine/CSeineOperation.h"
#include "vessels/CToVessel.h"
#include "vessels/CVessel_Deploy.h"
#include "weights/CCenterWeight.h"

#include <string>
#include <utility>

namespace {

using classkeys::Make;

// Compared in this order, exactly and case-sensitively: "Trawl/TrawlDoor" is a prefix of
// the two keys before it and matches only itself.
const classkeys::Entry kClasses[] = {
    {"Trawl/TrawlDoorBase", Make<CTrawlDoor_base>},
    {"Trawl/TrawlDoorAddedFoil", Make<CTrawlDoorAddedFoil>},
    {"Trawl/TrawlDoor", Make<CToTrawlDoor>},
    {"Trawl/Vessel", Make<CToVessel>},
    {"Trawl/CenterWeight", Make<CCenterWeight>},
    {"Trawl/PIDController", Make<CPidController>},
    {"Trawl/Actuator", Make<CActuator>},
    {"Trawl/Crowfoot", Make<CCrowfoot>},
    {"Trawl/ValuesDisplay", Make<CValuesDisplay>},
    {"Seine/Vessel", Make<CVessel_Deploy>},
    {"Seine/Operation", Make<CSeineOperation>},
    {"Seine/Buoy", Make<CSeineConnector>},
    {"Seine/Cable", Make<CCableBranchedAttractor>},
};

} // namespace

// The library's factory: a new object for a known class key, null for any other key. The
// engine owns the object and deletes it through SimObject's virtual destructor; errors of
// a constructor pass through unchanged, after the partly built object is released.
extern "C" KORVO_API SimObject* getSimObject(std::string classKey, std::string objectName,
                                             ISimObjectCreator* creator) {
    return classkeys::Create(kClasses, classKey, std::move(objectName), creator);
}
