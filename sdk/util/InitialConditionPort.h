#pragma once

class ISignalPort;

// The initial-condition set-up of integrator blocks with an "IC" input: when the model left
// the block's first state unset (NaN in X0), the width values of the port at (T, X0) become
// the initial values of the states from firstState on. A set first state means the model
// gives the initial states, and nothing is read.
void CopyInitialConditionPort(ISignalPort* ic, int firstState, int width, double T,
                              const double* X0, double* values);
