// Model classes for the integrator tests: a decaying state that records the evaluations
// made with the step flag set and fails on request, and an object that asks for state
// estimation.
#include "CExceptions.h"
#include "KalmanObject.h"
#include "KorvoExport.h"
#include "SimObject.h"

#include <string>

namespace {

// dx/dt = -x. "Flag" gives [number of evaluations with the flag set, time of the last one].
// With "FailAfter" given, an evaluation with the flag clear later than that time throws,
// as model code does when it meets a state it cannot handle.
class Probe : public SimObject {
public:
    Probe(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
        creator->GetDoubleDefault("FailAfter", &failAfter, 1e300);
        const double one = 1.0;
        first = creator->RegisterState("x", 1, &one);
        creator->RegisterOutputPort("Out", 1, AsOutputFn(&Probe::Out));
        creator->RegisterOutputPort("Flag", 2, AsOutputFn(&Probe::Flag));
    }
    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override {
        if (flag) {
            flagged[0] += 1.0;
            flagged[1] = T;
        } else if (T > failAfter) {
            throw CExceptions("Simobject <" + name +
                              ">: no derivative beyond t = " + std::to_string(failAfter));
        }
        dXdT[first] = -X[first];
    }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

private:
    const double* Out(double, const double* X) { return X + first; }
    const double* Flag(double, const double*) { return flagged; }

    double failAfter = 1e300;
    double flagged[2] = {0.0, 0.0};
    int first = 0;
};

// A stateless object with a measurement model of dimension 0.
class Estimated : public SimObject, public KalmanObject {
public:
    Estimated(std::string name_, ISimObjectCreator*) : SimObject(std::move(name_)) {}
    void OdeFcn(double, const double*, double*, bool) override {}
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}
    Eigen::MatrixXd InitialCovarianceMatrix() override { return {}; }
    Eigen::MatrixXd ProcessNoiseMatrix() override { return {}; }
    Eigen::MatrixXd MeasurementNoiseMatrix() override { return {}; }
    Eigen::VectorXd ExpectedMeasurementOutput(double, const double*) override { return {}; }
    Eigen::VectorXd ActualMeasurementOutput(double, const double*) override { return {}; }
    uint32_t MeasurementDimension() override { return 0; }
};

} // namespace

extern "C" KORVO_API SimObject* getSimObject(std::string classKey, std::string objectName,
                                             ISimObjectCreator* creator) {
    if (classKey == "OdeTest/Probe")
        return new Probe(objectName, creator);
    if (classKey == "OdeTest/Estimated")
        return new Estimated(objectName, creator);
    return nullptr;
}
