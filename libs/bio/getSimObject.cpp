#include "ClassTable.h"
#include "KorvoExport.h"
#include "SimObject.h"
#include "VirtualCurrent.h"
#include "auxiliary/AdaptiveDirection.h"
#include "auxiliary/CTCP.h"
#include "auxiliary/CTCP_client.h"
#include "auxiliary/CVisualArrow.h"
#include "auxiliary/CVisualDB.h"
#include "auxiliary/CVisualRB.h"
#include "auxiliary/CVisualRBOGRE.h"
#include "auxiliary/CVisualRBQuat.h"
#include "auxiliary/CVisualTrajectory.h"
#include "auxiliary/IntegratorRemoveMean.h"
#include "auxiliary/PreprocessData.h"
#include "auxiliary/VesselOBJ.h"
#include "auxiliary/VirtualCurrentDir.h"
#include "auxiliary/VirtualCurrentInDir.h"
#include "auxiliary/VirtualPID.h"
#include "auxiliary/VirtualSpring.h"
#include "auxiliary/VirtualTime.h"
#include "auxiliary/VirtualWave.h"
#include "fish/FishPopulation.h"
#include "fish/GridEnvironment.h"
#include "fish/OpenMpRuntime.h"
#include "fish/PelletField.h"
#include "fish/VerticalAbioticEnvironment.h"
#include "membrane/CConstantStrainTriangle.h"
#include "membrane/CRFShell.h"
#include "system/CCableRM.h"
#include "system/CFlexibleBottomRing.h"
#include "system/CouplingPlate.h"
#include "system/SimpleBuoy.h"
#include "system/SimpleFloatingCollar.h"
#include "system/SimpleRope.h"
#include "system/SmallObject.h"

#include <string>
#include <utility>

namespace {

using classkeys::Make;

// Compared in this order, exactly and case-sensitively: several keys are prefixes of others
// and each matches only itself.
const classkeys::Entry kClasses[] = {
    {"Fish/FishPopulation", Make<FishPopulation>},
    {"Particles/PelletField", Make<PelletField>},
    {"Environment/GridEnvironment", Make<GridEnvironment>},
    {"Environment/VerticalAbioticEnvironment", Make<VerticalAbioticEnvironment>},
    {"System/SimpleFloatingCollar", Make<System::SimpleFloatingCollar>},
    {"System/SimpleBuoy", Make<System::SimpleBuoy>},
    {"System/SimpleRope", Make<System::SimpleRope>},
    {"System/CouplingPlate", Make<System::CouplingPlate>},
    {"System/SmallObject", Make<System::SmallObject>},
    {"System/Cable", Make<System::CCableRM>},
    {"System/FlexibleBottomRing", Make<System::CFlexibleBottomRing>},
    {"Membrane/ConstantStrainTriangle", Make<membrane::CConstantStrainTriangle>},
    {"Membrane/RFShell", Make<membrane::CRFShell>},
    {"Interface/TCP", Make<Interface::CTCP>},
    {"Interface/TCPClient", Make<Interface::CTCP_client>},
    {"Visualization/VisualBody", Make<Visualization::CVisualRB>},
    {"Visualization/VisualBodyQuat", Make<Visualization::CVisualRBQuat>},
    {"Visualization/VisualBodyOGRE", Make<Visualization::CVisualRBOGRE>},
    {"Visualization/VisualDB", Make<Visualization::CVisualDB>},
    {"Visualization/VisualArrow", Make<Visualization::CVisualArrow>},
    {"Visualization/VisualTrajectory", Make<Visualization::CVisualTrajectory>},
    {"Visualization/VesselOBJ", Make<Visualization::VesselOBJ>},
    {"Artificial/VirtualCurrent", Make<VirtualCurrent>},
    {"Artificial/VirtualCurrentInDir", Make<VirtualCurrentInDir>},
    {"Artificial/VirtualCurrentDir", Make<VirtualCurrentDir>},
    {"Artificial/VirtualSpring", Make<VirtualSpring>},
    {"Artificial/VirtualPID", Make<VirtualPID>},
    {"Artificial/VirtualTime", Make<VirtualTime>},
    {"Artificial/VirtualWave", Make<VirtualWave>},
    {"Artificial/PreprocessData", Make<PreprocessData>},
    {"Artificial/IntegratorRemoveMean", Make<IntegratorRemoveMean>},
    {"Artificial/AdaptiveDirection", Make<AdaptiveDirection>},
};

} // namespace

// The library's factory: a new object for a known class key, null for any other key. The
// engine owns the object and deletes it through SimObject's virtual destructor; errors of
// a constructor pass through unchanged, after the partly built object is released.
extern "C" KORVO_API SimObject* getSimObject(std::string classKey, std::string objectName,
                                             ISimObjectCreator* creator) {
    // The library links the OpenMP runtime, which must not be unloaded with it: its parked
    // threads and its start-up allocation outlive the model, whichever objects it holds.
    KeepOpenMpRuntimeLoaded();
    return classkeys::Create(kClasses, classKey, std::move(objectName), creator);
}
