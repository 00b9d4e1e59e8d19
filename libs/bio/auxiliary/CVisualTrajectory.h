#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class DynamicColouredMesh;
class ISignalPort;
namespace Ogre {
class SceneManager;
}

namespace Visualization {

// The recent path of "Position" as a polyline of "NumberOfPoints" samples taken every
// "UpdateStepSize" seconds from "TimeStart" on, at render time. With "Output" it offers
// "OutputPar": "InputPar"[0] until the point has moved "InputPar"[2] from where it stood
// when sampling began, "InputPar"[1] from then on. Sampling happens only in the render
// calls, so without a view "OutputPar" keeps its first value.
class CVisualTrajectory : public SimObject {
public:
    CVisualTrajectory(std::string name_, ISimObjectCreator* creator);
    ~CVisualTrajectory() override;
    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;
    virtual const double* GetOutputPar();

    const double* OutputPar(double T, const double* X);
    const std::vector<std::array<double, 3>>& Samples() const { return samples; }

private:
    int P = 2;
    std::vector<std::array<double, 3>> samples; // oldest first [m]
    int shifts = 0;
    double stepSize = 1;  // [s]
    double timeStart = 0; // [s]
    ISignalPort* position = nullptr;
    bool output = false;
    double anchor[3] = {0, 0, 0};   // [m]
    double inputPar[3] = {0, 0, 0}; // before, after, switching distance [m]
    double outputPar = 0;
    Ogre::SceneManager* scene = nullptr; // borrowed
    std::string material;
    double colour[4] = {1, 0, 0, 0};
    std::unique_ptr<DynamicColouredMesh> mesh;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};

} // namespace Visualization
