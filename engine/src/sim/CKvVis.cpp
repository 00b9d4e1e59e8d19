#include "CKvVis.h"

#include "CExceptions.h"
#include "CFrameTick.h"
#include "CIntegratorError.h"
#include "CPrintDuringExec.h"
#include "IKvIntegrator.h"
#include "ModelStructure.h"

int CKvVis::StepAndRender() {
    try {
        const int result = integrator->Step();
        RenderIfTime2(true);
        return BannerAfterStep(result);
    } catch (const CIntegratorError& e) {
        logger->PrintEndBanner(false);
        logger->Print("The integrator reported the following error: " + e.text, 1);
        return kFailed;
    } catch (const CExceptions&) {
        // Its raiser has logged it already.
        logger->PrintEndBanner(false);
        return kFailed;
    } catch (const std::exception& e) {
        logger->PrintEndBanner(false);
        logger->Print(e.what(), 1);
        return kFailed;
    }
}

double CKvVis::SetFrameRate(double framesPerSecond) {
    framePeriod = CFrameTick::PeriodForRate(framesPerSecond);
    return framePeriod;
}

bool CKvVis::Render1(double t, const double* x, bool renderFrame) {
    if (!HasView())
        return true;
    if (x == nullptr)
        return false; // the objects read their states through it
    PumpEvents();
    modelStructure->RenderUpdate(t, x);
    return renderFrame ? RenderFrame(t) : true;
}

bool CKvVis::Render2(bool update) {
    if (!HasView())
        return true;
    const double t = integrator->GetTime();
    if (update) {
        PumpEvents();
        modelStructure->RenderUpdate(t, integrator->GetStates());
    }
    return RenderFrame(t);
}

bool CKvVis::RenderIfTime1(double t, const double* x) {
    if (!CFrameTick::RenderIfTime1Due(framePeriod) || !HasView())
        return true;
    if (x == nullptr)
        return false;
    PumpEvents();
    modelStructure->RenderUpdate(t, x);
    const bool rendered = RenderFrame(t);
    CFrameTick::RenderIfTime1Ended(framePeriod);
    return rendered;
}

bool CKvVis::RenderIfTime2(bool update) {
    const double t = integrator->GetTime();
    if (!CFrameTick::RenderIfTime2Due(framePeriod) || !HasView())
        return true;
    if (update) {
        PumpEvents();
        modelStructure->RenderUpdate(t, integrator->GetStates());
        ShowSimulationTime(t);
    }
    const bool rendered = RenderFrame(t);
    CFrameTick::RenderIfTime2Ended(framePeriod);
    return rendered;
}
