#pragma once

#include <string>

// The integrator error codes; their numbers are those the integrators have always reported,
// each with one text in CIntegratorErrorText.
enum class IntegratorErrorCode : int {
    kNone = 0,
    kNegativeMaxStep = 1,
    kNegativeMinStep = 2,
    kMaxStepBelowMinStep = 3,
    kNegativeAbsTol = 4,
    kNegativeRelTol = 5,
    kMalformedOutputTimes = 6,
    kWrongInitialConditionCount = 7,
    kUnsupportedMethod = 8,
    kNoVariableStep = 9,
    kOutputNotLogged = 10,
    kStepTooSmall = 11,
    kOutOfMemory = 12,
    kZeroTolerances = 13,
    kPastFinalTime = 14,
    kNoInitialConditions = 15,
    kNoOutputTimes = 16,
    kModelError = 17,
    kNoDenseOutput = 18,
    kNoStepYet = 19,
    kIllegalErrorState = 20,
    kInitialStatesNotOpened = 21,
    kInitialStatesNotParsed = 22,
};

// The text of an integrator error code (one table: messages cannot drift); "Unknown
// integrator error." for a number outside it.
const std::string& CIntegratorErrorText(IntegratorErrorCode code);

// An integrator error: a flag (always false), the message text and the error code.
struct CIntegratorError {
    explicit CIntegratorError(IntegratorErrorCode code_)
        : text(CIntegratorErrorText(code_)), code(code_) {}
    CIntegratorError(const std::string& text_, IntegratorErrorCode code_)
        : text(text_), code(code_) {}

    bool flag = false;
    std::string text;
    IntegratorErrorCode code;
};
