#include "BlockTestSupport.h"
#include "CExceptions.h"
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

struct KeyCase {
    const char* key;
    const std::type_info& type;
    Params params;
};

const KeyCase kKeys[] = {
    {"Src/Ramp", typeid(CRamp), {}},
    {"Src/Step", typeid(CStep), {}},
    {"Src/Sine", typeid(CSine), {{"FHz", "1"}, {"PhaseRad", "0"}}},
    {"Src/Chirpsignal", typeid(CChirpsignal), {}},
    {"Src/Pulse", typeid(CPulse), {}},
    {"Src/Random", typeid(CRandom), {}},
    {"Math/LowPass", typeid(CLowPass), {{"ConvergenceRatio", "1"}}},
    {"Math/Absolute", typeid(CAbsolute), {}},
    {"Math/Bias", typeid(CBias), {{"Bias", "1"}}},
    {"Math/Derivative", typeid(CDerivative), {}},
    {"Math/Divide", typeid(CDivide), {}},
    {"Math/Gain", typeid(CGain), {{"Gain", "1"}}},
    {"Math/Integrator", typeid(CIntegrator), {}},
    {"Math/Mathfunction", typeid(CMathfunction), {{"MathType", "exp"}}},
    {"Math/Product", typeid(CProduct), {{"ProdType", "Dot"}}},
    {"Math/Saturation", typeid(CSaturation), {{"Max", "1"}, {"Min", "0"}}},
    {"Math/Sign", typeid(CSign), {}},
    {"Math/Sum", typeid(CSum), {{"NumInput", "2"}, {"PortWidth", "1"}}},
    {"Math/Trigonometric", typeid(CTrigonometric), {{"TrigoFunc", "sin"}}},
    {"Math/VectorNorm", typeid(CVectorNorm), {}},
};

TEST(BaseFactory, KnownKeysMakeTheirClassWithTheGivenName) {
    for (const auto& c : kKeys) {
        SCOPED_TRACE(c.key);
        TestCreator creator("Obj7", c.params);
        std::unique_ptr<SimObject> object(getSimObject(c.key, "Obj7", &creator));
        ASSERT_NE(nullptr, object);
        EXPECT_EQ(c.type, typeid(*object));
        EXPECT_EQ("Obj7", object->GetName());
    }
}

TEST(BaseFactory, KeysMatchExactly) {
    for (const char* key : {"math/gain", "Math/Gain ", " Math/Gain", "Gain", "Math/", "",
                            "Src/Sine/", "Src/SineX", "Math/LowPas"}) {
        SCOPED_TRACE(key);
        TestCreator creator("B", {{"Gain", "1"}});
        EXPECT_EQ(nullptr, getSimObject(key, "B", &creator));
        // Nothing is constructed, so nothing is read or logged.
        EXPECT_TRUE(creator.log.empty());
        EXPECT_TRUE(creator.registrations.empty());
    }
}

TEST(BaseFactory, ConstructorErrorsPassThrough) {
    TestCreator creator("G", {});
    try {
        delete getSimObject("Math/Gain", "G", &creator);
        FAIL() << "no error";
    } catch (const CExceptions& e) {
        EXPECT_STREQ("Simobject <G>, Parameter <Gain>: requested but not found", e.what());
    }
}

} // namespace
