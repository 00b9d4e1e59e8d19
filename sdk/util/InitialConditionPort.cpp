/*
 * Copies a port's values into initial states; width is tested before X0 is read, so a block
 * without states never indexes it.
 */
#include "InitialConditionPort.h"

#include "ISignalPort.h"

#include <cmath>

void CopyInitialConditionPort(ISignalPort* ic, int firstState, int width, double T,
                              const double* X0, double* values) {
    if (ic == nullptr || width == 0 || !std::isnan(X0[firstState]))
        return;
    const double* x0 = ic->GetValues(T, X0);
    for (int i = 0; i < width; ++i)
        values[firstState + i] = x0[i];
}
