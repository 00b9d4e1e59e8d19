/*
 * Checks which class each key of the base library's factory makes, and that a constructor's error
 * reaches the caller. The key table goes to ExpectFactoryKeys, which builds every row on its own
 * creator and compares the dynamic type, or expects null and an untouched creator.
 */
#include "BlockTestSupport.h"
#include "CExceptions.h"
#include "FactoryKeys.h"
#include "math/CAbsolute.h"
#include "math/CBias.h"
#include "math/CDerivative.h"
#include "math/CDivide.h"
#include "math/CGain.h"
#include "math/CIntegrator.h"
#include "math/CLowPass.h"
#include "math/CMathfunction.h"
#include "math/CProduct.h"
#include "math/CSaturation.h"
#include "math/CSign.h"
#include "math/CSum.h"
#include "math/CTrigonometric.h"
#include "math/CVectorNorm.h"
#include "sources/CChirpsignal.h"
#include "sources/CPulse.h"
#include "sources/CRamp.h"
#include "sources/CRandom.h"
#include "sources/CSine.h"
#include "sources/CStep.h"

#include <gtest/gtest.h>
#include <typeinfo>

using namespace basetest;

namespace {

TEST(BaseFactory, KeysMakeTheirClassAndMatchExactly) {
    // Rows that must be refused still carry a valid Gain, so a factory that trimmed blanks or
    // ignored case would build the block and fail the test, instead of stopping at a missing
    // parameter.
    const Params gain = {{"Gain", "1"}};
    // Rows with a class list just the parameters its constructor insists on; an empty map means
    // that its defaults are enough.
    const std::vector<FactoryKey> keys = {
        {"Src/Ramp", &typeid(CRamp), {}},
        {"Src/Step", &typeid(CStep), {}},
        {"Src/Sine", &typeid(CSine), {{"FHz", "1"}, {"PhaseRad", "0"}}},
        {"Src/Chirpsignal", &typeid(CChirpsignal), {}},
        {"Src/Pulse", &typeid(CPulse), {}},
        {"Src/Random", &typeid(CRandom), {}},
        {"Math/LowPass", &typeid(CLowPass), {{"ConvergenceRatio", "1"}}},
        {"Math/Absolute", &typeid(CAbsolute), {}},
        {"Math/Bias", &typeid(CBias), {{"Bias", "1"}}},
        {"Math/Derivative", &typeid(CDerivative), {}},
        {"Math/Divide", &typeid(CDivide), {}},
        {"Math/Gain", &typeid(CGain), {{"Gain", "1"}}},
        {"Math/Integrator", &typeid(CIntegrator), {}},
        {"Math/Mathfunction", &typeid(CMathfunction), {{"MathType", "exp"}}},
        {"Math/Product", &typeid(CProduct), {{"ProdType", "Dot"}}},
        {"Math/Saturation", &typeid(CSaturation), {{"Max", "1"}, {"Min", "0"}}},
        {"Math/Sign", &typeid(CSign), {}},
        {"Math/Sum", &typeid(CSum), {{"NumInput", "2"}, {"PortWidth", "1"}}},
        {"Math/Trigonometric", &typeid(CTrigonometric), {{"TrigoFunc", "sin"}}},
        {"Math/VectorNorm", &typeid(CVectorNorm), {}},
        {"math/gain", nullptr, gain},
        {"Math/Gain ", nullptr, gain},
        {" Math/Gain", nullptr, gain},
        {"Gain", nullptr, gain},
        {"Math/", nullptr, gain},
        {"", nullptr, gain},
        {"Src/Sine/", nullptr, gain},
        {"Src/SineX", nullptr, gain},
        {"Math/LowPas", nullptr, gain},
    };
    ExpectFactoryKeys(getSimObject, keys);
}

TEST(BaseFactory, ConstructorErrorsPassThrough) {
    TestCreator creator("G", {});
    try {
        // If no error is raised, delete frees the block before FAIL reports it; deleting null
        // would do nothing.
        delete getSimObject("Math/Gain", "G", &creator);
        FAIL() << "no error";
    } catch (const CExceptions& e) {
        // The text names the object "G" and the parameter, so the factory must neither wrap nor
        // replace the message.
        EXPECT_STREQ("Simobject <G>, Parameter <Gain>: requested but not found", e.what());
    }
}

} // namespace
