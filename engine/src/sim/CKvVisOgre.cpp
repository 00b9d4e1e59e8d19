// The view layer of kvVisDll: the Ogre window and scene of CKvVisualization.
#include "CExceptions.h"
#include "CKvCamera.h"
#include "CKvSimMgr.h"
#include "CKvVis.h"
#include "CKvVisualization.h"
#include "CPrintDuringExec.h"
#include "CTextRenderer.h"
#include "IKvIntegrator.h"
#include "ModelStructure.h"

CKvVis::CKvVis(const std::string& model, bool modelIsText, const char* resultsFile,
               const char* logFile, int logLevel, int printLevel, int windowHandle,
               const std::string& resourcePath, const std::string& sceneManagerType)
    : CKvSim(model, modelIsText, resultsFile, logFile, logLevel, printLevel, 0, false) {
    try {
        InitVisualization(windowHandle, resourcePath, sceneManagerType);
        OpenResults();
    } catch (const std::exception& e) {
        // The simulation already built is torn down in the usual order before the error
        // passes on; the view goes first.
        DestroyView();
        logger->LogOnce(e);
        throw;
    } catch (...) {
        DestroyView();
        throw;
    }
}

CKvVis::~CKvVis() {
    DestroyView();
}

void CKvVis::InitVisualization(int windowHandle, const std::string& resourcePath,
                               const std::string& sceneManagerType) {
    logger->Print("In CKvVis, starting creation of CKvVisualization.", LogLevel::kDebug);
    view = std::make_unique<CKvVisualization>(logger.get(), windowHandle, resourcePath);
    logger->Print("In CKvVis, CKvVisualization created.", LogLevel::kDebug);
    view->CreateScene(sceneManagerType);
    logger->Print("In CKvVis, scene created.", LogLevel::kDebug);
    ogreRoot = view->GetRoot();
    registry->RegisterResource("OgreRoot", ogreRoot);
    registry->RegisterResource("CKvVis", this);
    registry->RegisterResource("CKvCamera", view->GetCamera());
    registry->RegisterResource("CTextRenderer", view->GetTextRenderer());
    // An object that cannot draw (a missing mesh, material or skybox) ends the run as an
    // error in a step would: the model is built, and the first step reports it.
    try {
        modelStructure->RenderInit(ogreRoot);
        modelStructure->RenderUpdate(integrator->GetTime(), integrator->GetStates());
    } catch (const std::exception& e) {
        drawingBroken = true;
        logger->LogOnce(e);
        // Logged now: the first step reports it without logging it again, unless it is an
        // end that was asked for.
        setupError.Hold(KindOf(e) == ErrorKind::kEndRequest ? ErrorKind::kEndRequest
                                                            : ErrorKind::kLogged,
                        e.what());
    }
    logger->Print("In CKvVis, exiting constructor.", LogLevel::kDebug);
}

void CKvVis::DestroyView() {
    view.reset();
    ogreRoot = nullptr;
}

void CKvVis::PumpEvents() {
    view->PumpEvents();
}

bool CKvVis::RenderFrame(double t) {
    return view->RenderOneFrame(t);
}

void CKvVis::ShowSimulationTime(double t) {
    view->GetTextRenderer()->SetTextFormatted("korvoOverlay", "Simulation time: %f", t);
}

CKvCamera* CKvVis::GetCamera() {
    return view ? view->GetCamera() : nullptr;
}

bool CKvVis::SetCamDistAndBear(double targetX, double targetY, double targetZ, double distance,
                               double bearing, double elevation) {
    CKvCamera* camera = GetCamera();
    if (camera == nullptr)
        return false;
    if (camera->SetDistAndBearing(targetX, targetY, targetZ, distance, bearing, elevation))
        return true;
    if (!warnedCameraRequest) {
        warnedCameraRequest = true;
        logger->Print("SetCamDistAndBear was given a number that is not finite; the camera "
                      "ignores such requests.",
                      LogLevel::kWarning);
    }
    return false;
}

bool CKvVis::HasView() const {
    return view != nullptr;
}
