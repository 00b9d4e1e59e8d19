// The view layer of the headless engine: no window, nothing drawn.
#include "CKvVis.h"
#include "CPrintDuringExec.h"

// Defined here so that unique_ptr<CKvVisualization> sees a complete type where it is
// destroyed; the headless engine never creates one.
class CKvVisualization {};

CKvVis::CKvVis(const std::string& model, bool modelIsText, const char* resultsFile,
               const char* logFile, int logLevel, int printLevel, int windowHandle,
               const std::string& resourcePath, const std::string& sceneManagerType)
    : CKvSim(model, modelIsText, resultsFile, logFile, logLevel, printLevel, 0, false) {
    InitVisualization(windowHandle, resourcePath, sceneManagerType);
    OpenResults();
}

CKvVis::~CKvVis() {
    DestroyView();
}

void CKvVis::InitVisualization(int, const std::string&, const std::string&) {}
void CKvVis::DestroyView() {
    view.reset();
}
void CKvVis::PumpEvents() {}
bool CKvVis::RenderFrame(double) {
    return true;
}
void CKvVis::ShowSimulationTime(double) {}
CKvCamera* CKvVis::GetCamera() {
    return nullptr;
}
bool CKvVis::SetCamDistAndBear(double, double, double, double, double, double) {
    return false;
}
bool CKvVis::HasView() const {
    return false;
}
