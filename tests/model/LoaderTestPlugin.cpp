/*
 * Builds three small model objects behind the plugin entry point getSimObject, which picks a class
 * by its key and hands the caller a bare pointer from new. Value and Kalman register with the
 * creator inside their constructors, so for their keys the creator is used while the factory runs;
 * Link takes only its name. The time and render callbacks are empty, which leaves the type of the
 * object, the served value and the Kalman matrices for a caller to observe.
 */
#include "ExternalLink.h"
#include "KalmanObject.h"
#include "SimObject.h"

#include <string>
#include <utility>
#include <vector>

namespace loadertest {

// Serves its parameter "Value" on the output "Out".
class Value : public SimObject {
public:
    Value(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
        // GetDouble writes into the member itself, and Out later returns the address of that same
        // member. The port's pointer is therefore good only as long as this object lives.
        creator->GetDouble("Value", &value);
        creator->RegisterOutputPort("Out", 1, AsOutputFn(&Value::Out));
    }
    void OdeFcn(double, const double*, double*, bool) override {}
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}
    const double* Out(double, const double*) { return &value; }

private:
    double value = 0.0;
};

// An external link without ports: the engine tells links apart by their type.
class Link : public ExternalLink {
public:
    explicit Link(std::string name_) : ExternalLink(std::move(name_)) {}
    void OdeFcn(double, const double*, double*, bool) override {}
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}
    // From here on the answers agree that there is nothing to connect: connecting and copying
    // fail, outputs read as null, a port search gives -1, lists are empty and widths are 0.
    bool ConnectInputByIndex(int, const double*) override { return false; }
    bool ConnectInput(std::string, const double*) override { return false; }
    bool CopyInputByIndex(int, const double*) override { return false; }
    bool CopyInput(std::string, const double*) override { return false; }
    bool ConnectInputAtIndex(int, const double*) override { return false; }
    bool CopyInputAtIndex(int, const double*) override { return false; }
    const double* ReadOutputByIndex(int) override { return nullptr; }
    const double* ReadOutput(std::string) override { return nullptr; }
    int FindOutputPort(std::string) override { return -1; }
    std::vector<std::string> ListOutputPorts() override { return {}; }
    std::vector<std::string> ListInputPorts() override { return {}; }
    int OutputWidthByIndex(int) override { return 0; }
    int OutputWidth(std::string) override { return 0; }
    int InputWidthByIndex(int) override { return 0; }
    int InputWidth(std::string) override { return 0; }
};

// One state with unit covariances and no measurements.
class Kalman : public SimObject, public KalmanObject {
public:
    Kalman(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
        const double zero = 0.0;
        // The initial value lies in a local that ends with the constructor, so the creator has to
        // copy it during this call.
        creator->RegisterState("x", 1, &zero);
    }
    void OdeFcn(double, const double*, double*, bool) override {}
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}
    Eigen::MatrixXd InitialCovarianceMatrix() override { return Eigen::MatrixXd::Identity(1, 1); }
    Eigen::MatrixXd ProcessNoiseMatrix() override { return Eigen::MatrixXd::Identity(1, 1); }
    // The empty matrix and the two empty vectors below match a measurement dimension of 0; the
    // four sizes have to change together.
    Eigen::MatrixXd MeasurementNoiseMatrix() override { return Eigen::MatrixXd(0, 0); }
    Eigen::VectorXd ExpectedMeasurementOutput(double, const double*) override {
        return Eigen::VectorXd(0);
    }
    Eigen::VectorXd ActualMeasurementOutput(double, const double*) override {
        return Eigen::VectorXd(0);
    }
    uint32_t MeasurementDimension() override { return 0; }
};

} // namespace loadertest

extern "C" KORVO_API SimObject* getSimObject(std::string classKey, std::string objectName,
                                             ISimObjectCreator* creator) {
    if (classKey == "Test/Value")
        return new loadertest::Value(std::move(objectName), creator);
    if (classKey == "Test/Link")
        return new loadertest::Link(std::move(objectName));
    if (classKey == "Test/Kalman")
        return new loadertest::Kalman(std::move(objectName), creator);
    // An unknown key gives null instead of an exception.
    return nullptr;
}
