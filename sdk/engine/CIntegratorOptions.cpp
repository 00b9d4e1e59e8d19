/*
 * Supplies the method name of the table-driven integrator and the defaults and time handling of
 * the Sundials one. Each Sundials time setter stores its value and then rebuilds the output-time
 * text from all three time fields, so the setters may be called in any order.
 */
#include "CIntegratorOptions.h"

#include "CIntegratorError.h"
#include "StringUtils.h"

#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The offsets follow from an 8-byte virtual table pointer and 32-byte strings: 8, 8 + 32 = 40, and
// 40 + 2 * 32 = 104.
static_assert(offsetof(CIntegratorOptionsBase, integratorKind) == 8, "options layout is shared");
static_assert(offsetof(CIntegratorOptionsBase, outputTimes) == 40, "options layout is shared");
static_assert(offsetof(CIntegratorOptionsBase, stepSize) == 104, "options layout is shared");
#pragma GCC diagnostic pop

const char* const CIntegratorOptions::kMethodNames[kMethodCount] = {
    "Euler1", "StableSolver", "RKCK45",         "RKDOPRI54", "Heun",      "RKF45",
    "BS23",   "RKCK45_mod",   "RKCK45_DerFilt", "Gauss2",    "Lobatto3c", "Lobatto3a"};

std::string CIntegratorOptions::GetMethod() const {
    // The unsigned cast turns -1 into 65535, so one comparison rejects negative indices too.
    const auto index = static_cast<uint16_t>(methodIndex);
    if (index >= kMethodCount)
        throw CIntegratorError(
            "In CIntegratorOptions::GetMethod() - The specified integration method does not exist.",
            IntegratorErrorCode::kNone);
    return kMethodNames[index];
}

CIntegratorOptionsSundials::CIntegratorOptionsSundials() {
    integratorKind = "Sundials";
    // A step size that is not above zero selects step control.
    stepSize = -1.0;
    maxStep = -1.0;
    minStep = -1.0;
    methodIndex = -1;
    cores = std::string(1, '\xff');
    jacobianType = "none";
    linearSolver = "SPGMR";
    nonlinearSolver = "newton";
    sundialsFamily = "cvodes";
    methodName = "BDF";
}

void CIntegratorOptionsSundials::SetStartTime(double t) {
    startTime = t;
    RebuildOutputTimes();
}

void CIntegratorOptionsSundials::SetEndTime(double t) {
    endTime = t;
    RebuildOutputTimes();
}

void CIntegratorOptionsSundials::SetOutputStep(double dt) {
    outputStep = dt;
    RebuildOutputTimes();
}

void CIntegratorOptionsSundials::RebuildOutputTimes() {
    const std::string start = FormatDouble("%f", startTime);
    const std::string end = FormatDouble("%f", endTime);
    // Start 0, step 1 and end 10 give the shape of the default text, 0,0:1:10,10.
    outputTimes =
        start + "," + start + ":" + FormatDouble("%f", outputStep) + ":" + end + "," + end;
}
