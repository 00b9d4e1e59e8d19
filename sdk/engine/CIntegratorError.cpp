/*
 * Turns an integrator error code into its message by using the code's number as an index into a
 * fixed table, with a fallback text for numbers outside it. Both results are references to strings
 * of static lifetime, so no caller has to free or copy them, and CIntegratorError copies the text
 * into its own field.
 */
#include "CIntegratorError.h"

namespace {

// In the order of IntegratorErrorCode.
const std::string kTexts[] = {
    "No errors.",
    "Requested maximum step size less than zero.",
    "Requested minimum step size less than zero.",
    "Requested maximum step size less than minimum step size.",
    "Requested absolute tolerance less than zero.",
    "Requested relative tolerance less than zero.",
    "Requested output times are not correctly formed.",
    "Incorrect number of initial conditions supplied.",
    "The integration method in the input is not supported.",
    "The integration method does not support variable time steps.",
    "The logging of output is not active, and the output may therefore not be fetched from the "
    "integrator object.",
    "Step size too small. Either decrease the minimum allowed step size or increase the error "
    "tolerances",
    "Insufficient memory to continue integration.",
    "Requested absolute and relative tolerances both set to zero.",
    "Trying to integrate past final requested time.",
    "The initial conditions have not been defined.",
    "The requested output times have not been defined.",
    "The model has generated an error.",
    "No function for calculation of dense output implemented in model solver.",
    "Cannot return dense output before a valid step has been taken!",
    "Illegal error state!",
    "Could not open the file containing the initial conditions. Check the filename and the "
    "access rights!",
    "Could not parse the file containing the initial conditions. Possibly the wrong number of "
    "states. Is it created by another simulation?",
};

// The highest code is 22, so the table must hold 23 texts. Neighbouring literals without a comma
// join into one entry, so a lost comma also changes the count and stops the build. The order of
// the texts is not checked here.
static_assert(sizeof kTexts / sizeof kTexts[0] ==
                  static_cast<size_t>(IntegratorErrorCode::kInitialStatesNotParsed) + 1,
              "one text for each integrator error code");

const std::string kUnknown = "Unknown integrator error.";

} // namespace

const std::string& CIntegratorErrorText(IntegratorErrorCode code) {
    const int index = static_cast<int>(code);
    // The cast keeps the sign, so -1 is caught by the first test and 23 by the second; both give
    // kUnknown.
    if (index < 0 || index >= static_cast<int>(sizeof kTexts / sizeof kTexts[0]))
        return kUnknown;
    return kTexts[index];
}
