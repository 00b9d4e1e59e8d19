// A model class for the thread-pool benchmarks: one state whose derivative costs a chosen
// amount of floating-point work, so that the pool's gain can be measured per object size.
#include "KorvoExport.h"
#include "SimObject.h"

#include <string>

namespace {

// dx/dt = -x + 1e-30 s, s from "Iterations" rounds of a dependent multiply-add chain,
// which the compiler can neither drop nor vectorise.
class Work : public SimObject {
public:
    Work(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
        creator->GetIntDefault("Iterations", &iterations, 1000);
        first = creator->RegisterState("x", 1, &zero);
    }
    void OdeFcn(double T, const double* X, double* dXdT, bool) override {
        double s = X[first] + T;
        for (int i = 0; i < iterations; ++i)
            s = s * 0.999999 + 1e-7;
        dXdT[first] = -X[first] + 1e-30 * s;
    }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

private:
    const double zero = 0.0;
    int iterations = 1000;
    int first = 0;
};

} // namespace

extern "C" KORVO_API SimObject* getSimObject(std::string classKey, std::string objectName,
                                             ISimObjectCreator* creator) {
    if (classKey == "Bench/Work")
        return new Work(objectName, creator);
    return nullptr;
}
