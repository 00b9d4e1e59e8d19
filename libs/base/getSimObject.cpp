/*
 * Turns a class key from a model into a new simulation object. Each table row pairs a key with a
 * Make function for one class, and the exported function at the end hands the table, the key, the
 * object's name and the creator to classkeys::Create. The constructor then uses the creator to
 * read its parameters and register its ports and states, as Pendulum does. A new class needs its
 * header included here and a row in the table. Keys are separate from class names, so renaming a
 * class leaves existing models valid, while changing a key breaks those that use it.
 */
#include "ClassTable.h"
#include "KorvoExport.h"
#include "SimObject.h"
#include "VirtualCurrent.h"
#include "anchors/FlukeAnchor.h"
#include "anchors/TorpedoAnchor.h"
#include "ballbox/CBall.h"
#include "ballbox/CBox.h"
#include "bodies/C3DBody.h"
#include "bodies/C6DBody.h"
#include "bodies/CMass.h"
#include "cable/CCable.h"
#include "cable/CLinearSpring.h"
#include "camera/CCameraController.h"
#include "camera/CCameraController2.h"
#include "camera/CCameraShot.h"
#include "display/CBillboardArrow.h"
#include "display/CBillboardText.h"
#include "display/CDistArrow.h"
#include "display/CSimpleBillboardArrow.h"
#include "environment/CBasicEnvironment.h"
#include "environment/CDefaultEnvironment.h"
#include "examples/CablePendulum.h"
#include "examples/HydroBall.h"
#include "examples/HydroCable.h"
#include "examples/Pendulum.h"
#include "kalman/KalmanHydroBall.h"
#include "kalman/KalmanHydroCable.h"
#include "kalman/KalmanPendulum.h"
#include "kalman/ZeroDynamics.h"
#include "linear/CLinearMapping.h"
#include "linear/CLinearSystem.h"
#include "logic/And.h"
#include "logic/Equal.h"
#include "logic/Not.h"
#include "logic/Or.h"
#include "math/CAbsolute.h"
#include "math/CBias.h"
#include "math/CDerivative.h"
#include "math/CDivide.h"
#include "math/CGain.h"
#include "math/CIntegrator.h"
#include "math/CLogic.h"
#include "math/CLowPass.h"
#include "math/CMathfunction.h"
#include "math/CProduct.h"
#include "math/CSaturation.h"
#include "math/CSign.h"
#include "math/CSum.h"
#include "math/CTrigonometric.h"
#include "math/CVectorNorm.h"
#include "routing/CDemux.h"
#include "routing/CMux.h"
#include "routing/CPassthrough.h"
#include "routing/CSelector.h"
#include "routing/CSwitch.h"
#include "signal/Samplifier.h"
#include "sinks/CExit.h"
#include "sinks/CProgress.h"
#include "sinks/CProgressBar.h"
#include "sinks/CSVSink.h"
#include "sources/CChirpsignal.h"
#include "sources/CClock.h"
#include "sources/CConstant.h"
#include "sources/CPulse.h"
#include "sources/CRamp.h"
#include "sources/CRandom.h"
#include "sources/CSignalList.h"
#include "sources/CSine.h"
#include "sources/CSmoothTrajectory.h"
#include "sources/CStep.h"
#include "system/ExternalLinkStandard.h"
#include "vessels/CNorrbinTanker.h"

#include <cstddef>
#include <string>
#include <utility>

namespace {

using classkeys::Make;

// Compared in this order, exactly and case-sensitively.
const classkeys::Entry kClasses[] = {
    {"Src/Ramp", Make<CRamp>},
    {"Src/Step", Make<CStep>},
    {"Src/Sine", Make<CSine>},
    {"Src/Chirpsignal", Make<CChirpsignal>},
    {"Src/Clock", Make<CClock>},
    {"Src/Pulse", Make<CPulse>},
    {"Src/Random", Make<CRandom>},
    {"Src/Constant", Make<CConstant>},
    {"Src/SmoothTrajectory", Make<CSmoothTrajectory>},
    {"Src/SignalList", Make<CSignalList>},
    {"Sink/Exit", Make<CExit>},
    {"Sink/CSV", Make<CSVSink>},
    {"Sink/Progress", Make<CProgress>},
    {"Sink/ProgressBar", Make<CProgressBar>},
    {"ExternalLinkStandard", Make<ExternalLinkStandard>},
    {"System/ExternalLinkStandard", Make<ExternalLinkStandard>},
    {"System/Passthrough", Make<CPassthrough>},
    {"Environment/Basic", Make<CBasicEnvironment>},
    {"DefaultEnvironment", Make<CDefaultEnvironment>},
    {"Camera/Controller", Make<CCameraController>},
    {"Camera/Controller2", Make<CCameraController2>},
    {"Camera/Shot", Make<CCameraShot>},
    {"Visual/BillboardText", Make<CBillboardText>},
    {"Visual/BillboardArrow", Make<CBillboardArrow>},
    {"Visual/SimpleBillboardArrow", Make<CSimpleBillboardArrow>},
    {"Visual/DistArrow", Make<CDistArrow>},
    {"Body/3DBody", Make<C3DBody>},
    {"Body/6DBody", Make<C6DBody>},
    {"Body/Mass", Make<CMass>},
    {"Ballbox/Box", Make<CBox>},
    {"Ballbox/Ball", Make<CBall>},
    {"Math/LowPass", Make<CLowPass>},
    {"Math/LinearSystem", Make<CLinearSystem>},
    {"Math/LinearMapping", Make<CLinearMapping>},
    {"Math/Absolute", Make<CAbsolute>},
    {"Math/Bias", Make<CBias>},
    {"Math/Derivative", Make<CDerivative>},
    {"Math/Divide", Make<CDivide>},
    {"Math/Gain", Make<CGain>},
    {"Math/Integrator", Make<CIntegrator>},
    {"Math/Logic", Make<CLogic>},
    {"Math/Mathfunction", Make<CMathfunction>},
    {"Math/Product", Make<CProduct>},
    {"Math/Saturation", Make<CSaturation>},
    {"Math/Sign", Make<CSign>},
    {"Math/Sum", Make<CSum>},
    {"Math/Trigonometric", Make<CTrigonometric>},
    {"Math/VectorNorm", Make<CVectorNorm>},
    {"Boolean/And", Make<And>},
    {"Boolean/Equal", Make<Equal>},
    {"Boolean/Not", Make<Not>},
    {"Boolean/Or", Make<Or>},
    {"Signal/Switch", Make<CSwitch>},
    {"Signal/Demux", Make<CDemux>},
    {"Signal/Mux", Make<CMux>},
    {"Signal/Selector", Make<CSelector>},
    {"Cable/LinearSpring", Make<CLinearSpring>},
    {"Cable", Make<CCable>},
    {"TorpedoAnchor", Make<TorpedoAnchor>},
    {"FlukeAnchor", Make<FlukeAnchor>},
    {"Vessels/Tanker", Make<CNorrbinTanker>},
    {"Signal/Samplifier", Make<Samplifier>},
    {"Example/Pendulum", Make<Pendulum>},
    {"Example/HydroBall", Make<HydroBall>},
    {"Example/HydroCable", Make<HydroCable>},
    {"Kalman/ZeroDynamics", Make<ZeroDynamics>},
    {"Kalman/Example/HydroBall", Make<KalmanHydroBall>},
    {"Kalman/Example/HydroCable", Make<KalmanHydroCable>},
    {"Kalman/Example/Pendulum", Make<KalmanPendulum>},
    {"Adaptive/VirtualCurrent", Make<VirtualCurrent>},
    {"Adaptive/CablePendulum", Make<CablePendulum>},
};

} // namespace

// The library's factory: a new object for a known class key, null for any other key. The
// engine owns the object and deletes it through SimObject's virtual destructor; errors of
// a constructor pass through unchanged.
extern "C" KORVO_API SimObject* getSimObject(std::string classKey, std::string objectName,
                                             ISimObjectCreator* creator) {
    // The whole key must match, so "Cable" gives a CCable and "Cable/LinearSpring" a
    // CLinearSpring, whatever their order in the table, while "cable" gives null. Two keys may
    // share a class: "ExternalLinkStandard" and "System/ExternalLinkStandard" both make an
    // ExternalLinkStandard. Were a key entered twice, the earlier row would win. The C linkage
    // keeps the exported symbol free of C++ name mangling, so it can be looked up by its plain
    // name; the arguments are still C++ objects, so the caller must be built with a compatible
    // compiler and standard library. The name is moved, as it is not needed here afterwards.
    return classkeys::Create(kClasses, classKey, std::move(objectName), creator);
}
