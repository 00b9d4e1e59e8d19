#pragma once

#include "NumericHelpers.h"
#include "SimObject.h"

#include <memory>
#include <string>

class CKvCamera;
class CTiledScreenShot;
namespace Ogre {
class Camera;
}

// Saves the engine camera's view to image files: one screenshot after "Start", or with
// "Video" frames paced by simulation time ("FPS") or by integrator steps ("SPF") between
// "Start" and "Stop". Pictures are taken at the step-flagged derivative evaluation, so
// they follow simulation time rather than the window's frame rate, and show the scene as
// the last rendered frame left it. They go to "Path", by default a folder
// "screenshots/<local time stamp>" of their own per run.
class CCameraShot : public SimObject {
public:
    CCameraShot(std::string name_, ISimObjectCreator* creator);
    ~CCameraShot() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double, const double*) override {}

private:
    void PrepareFolder(ISimObjectCreator* creator);
    void Take();

    std::string fileName;
    std::string folder;
    bool pathGiven = false;
    double frameRate = 30.0; // [1/s], "FPS"
    int stepsPerFrame = 1;   // "SPF"
    int stepCounter = 1;     // steps since the last picture, "SPF"
    bool video = false;
    double stop = 65.0;          // [s]
    double start = 0.0;          // [s]
    int refinement = 1;          // the picture is this many times the window's width and height
    bool taken = false;          // the single screenshot
    int mode = 0;                // 0 frames per second, 1 steps per frame
    DeltaTracker lastPicture;    // [s]
    double framePeriod = 0.0;    // [s]
    CKvCamera* camera = nullptr; // borrowed from the shared resource "CKvCamera"
    Ogre::Camera* ogreCamera = nullptr;        // the engine camera's
    std::unique_ptr<CTiledScreenShot> capture; // made with the 3-D view only
};
