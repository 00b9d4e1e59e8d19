/*
 * Wraps integrator steps in rendering and error handling, and draws frames on request or once the
 * frame period has passed. StepAndRender turns the exceptions of a step into result codes, where
 * PerformSingleStep raises them. Without a view the render methods report success; with one, an
 * update pumps events and refreshes the drawing before the frame is rendered.
 */
#include "CKvVis.h"

#include "CExceptions.h"
#include "CFrameTick.h"
#include "CIntegratorError.h"
#include "CPrintDuringExec.h"
#include "IKvIntegrator.h"
#include "ModelStructure.h"

int CKvVis::StepAndRender() {
    stepError.clear();
    try {
        setupError.RaiseIfHeld();
        const int result = integrator->Step();
        // Drawn before the banner, and also when the step ended the run. The returned flag is
        // ignored, so a frame that fails without throwing does not change the step's result.
        RenderIfTime2(true);
        return BannerAfterStep(result);
    } catch (const CIntegratorError& e) {
        logger->PrintEndBanner(false);
        return FailStep("The integrator reported the following error: " + e.text, false);
    } catch (const CEndRequest&) {
        // ESC, a closed window or an exit block: the end the user asked for.
        logger->PrintEndBanner(false);
        // stepError stays empty, which tells this kFailed apart from a real error.
        return StepResult::kFailed;
    } catch (const CLoggedError& e) {
        // True because the raiser has logged it already; FailStep would otherwise log it twice.
        return FailStep(e.what(), true);
    } catch (const std::exception& e) {
        return FailStep(e.what(), false);
    } catch (...) {
        return FailStep("The step ended on an exception of an unknown type.", false);
    }
}

double CKvVis::SetFrameRate(double framesPerSecond) {
    // 25 frames per second give a period of 40 ms.
    framePeriod = CFrameTick::PeriodForRate(framesPerSecond);
    return framePeriod;
}

bool CKvVis::Render1(double t, const double* x, bool renderFrame) {
    if (!HasView())
        return true;
    if (x == nullptr)
        return false; // the objects read their states through it
    PumpEvents();
    UpdateDrawing(t, x);
    return renderFrame ? RenderFrame(t) : true;
}

bool CKvVis::Render2(bool update) {
    if (!HasView())
        return true;
    const double t = integrator->GetTime();
    if (update) {
        PumpEvents();
        UpdateDrawing(t, integrator->GetStates());
    }
    return RenderFrame(t);
}

bool CKvVis::RenderIfTime1(double t, const double* x) {
    // The clock is asked first, so it is consulted even without a view.
    if (!CFrameTick::RenderIfTime1Due(framePeriod) || !HasView())
        return true;
    if (x == nullptr)
        return false;
    PumpEvents();
    UpdateDrawing(t, x);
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
        UpdateDrawing(t, integrator->GetStates());
        ShowSimulationTime(t);
    }
    const bool rendered = RenderFrame(t);
    // Called even if the frame failed, but not on the early return above.
    CFrameTick::RenderIfTime2Ended(framePeriod);
    return rendered;
}

void CKvVis::UpdateDrawing(double t, const double* x) {
    if (drawingBroken)
        return;
    try {
        modelStructure->RenderUpdate(t, x);
    } catch (...) {
        // An object that failed half-way may hold nodes it never made: the objects draw no
        // more, and the error goes on to end the step.
        drawingBroken = true;
        throw;
    }
}
