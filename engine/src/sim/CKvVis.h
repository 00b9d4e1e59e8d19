#pragma once

#include "CKvSim.h"

#include <memory>
#include <string>

class CKvCamera;
class CKvVisualization;
class CTextRenderer;
namespace Ogre {
class Root;
}

// The simulation with its 3-D view. The headless engine is built from the same sources
// with a view layer that draws nothing; then every render call only reports success.
class CKvVis : public CKvSim {
public:
    CKvVis(const std::string& model, bool modelIsText, const char* resultsFile, const char* logFile,
           int logLevel, int printLevel, int windowHandle, const std::string& resourcePath,
           const std::string& sceneManagerType);
    ~CKvVis() override;

    bool Render1(double t, const double* x, bool renderFrame);
    bool Render2(bool update);
    // Render only when the frame period has passed since the last frame; the first call
    // of the process only arms its clock.
    bool RenderIfTime1(double t, const double* x);
    bool RenderIfTime2(bool update);
    // The step routine of Simulate: errors end the step with StepResult::kFailed instead
    // of raising.
    int StepAndRender();
    // Frame period = 1000 / framesPerSecond ms (1e100 for a rate of about 0); returns it.
    double SetFrameRate(double framesPerSecond);
    CKvCamera* GetCamera();
    // Points the camera at the target from the distance, bearing and elevation [rad].
    bool SetCamDistAndBear(double targetX, double targetY, double targetZ, double distance,
                           double bearing, double elevation);
    bool HasView() const;

protected:
    double framePeriod = 33.0; // [ms]

private:
    // The view layer: implemented by the Ogre view in kvVisDll and as no-ops in kvSimDll.
    void InitVisualization(int windowHandle, const std::string& resourcePath,
                           const std::string& sceneManagerType);
    void DestroyView();
    void PumpEvents();
    bool RenderFrame(double t);
    void ShowSimulationTime(double t);
    // The objects' RenderUpdate, until one of them (or a RenderInit) has failed.
    void UpdateDrawing(double t, const double* x);

    std::unique_ptr<CKvVisualization> view;
    Ogre::Root* ogreRoot = nullptr;
    bool warnedCameraRequest = false; // the one warning about a non-finite camera request
    bool drawingBroken = false;       // an object's RenderInit or RenderUpdate has failed
};
