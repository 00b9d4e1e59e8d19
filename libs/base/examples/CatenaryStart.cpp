/*
 * Builds the initial curve of a cable and reports how well it fits, without changing it: the curve
 * is returned in every case, and the messages depend on its shape and convergence flag.
 */
#include "CatenaryStart.h"

#include "CPrintDuringExec.h"
#include "ISimObjectCreator.h"
#include "StringUtils.h"

#include <cmath>

Catenary CatenaryStart(const double* A, const double* B, double L, const std::string& object,
                       ISimObjectCreator* creator) {
    const Catenary curve(A, B, L);
    bool known = true;
    for (int i = 0; i < 3; ++i)
        known = known && std::isfinite(A[i]) && std::isfinite(B[i]);
    // Leaves before the messages, since an end that is not finite says nothing yet about length or
    // convergence.
    if (!known)
        return curve;
    if (curve.shape == Catenary::kStraight) {
        const double d = std::sqrt((B[0] - A[0]) * (B[0] - A[0]) + (B[1] - A[1]) * (B[1] - A[1]) +
                                   (B[2] - A[2]) * (B[2] - A[2]));
        creator->Info("the cable length " + DoubleToString(L, 6) +
                      " m is not longer than the distance " + DoubleToString(d, 6) +
                      " m between its ends: it starts on the straight line");
    } else if (!curve.converged) {
        auto* logger =
            creator->FindSharedResource<CPrintDuringExec>("CPrintDuringExec", LogLevel::kDebug);
        // The logger is a shared resource that may be absent; then the warning is dropped and the
        // last iterate still returned.
        if (logger != nullptr)
            logger->Print("Simobject <" + object +
                              ">: the catenary of the initial cable shape did not converge; "
                              "the last iterate is used",
                          LogLevel::kWarning);
    }
    return curve;
}
