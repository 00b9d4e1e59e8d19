#pragma once

#include <string>

// The texts of the integrator error codes 0 to 22 (one table: messages cannot drift).
const std::string& CIntegratorErrorText(int code);

// An integrator error: a flag (always false), the message text and the error code.
struct CIntegratorError {
    explicit CIntegratorError(int code_) : text(CIntegratorErrorText(code_)), code(code_) {}
    CIntegratorError(const std::string& text_, int code_) : text(text_), code(code_) {}

    bool flag = false;
    std::string text;
    int code;
};
