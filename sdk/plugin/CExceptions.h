#pragma once

#include "KorvoExport.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

// The one exception type that engine and model code raise and that crosses between the
// engine and the model libraries. It carries only its message; what else a catcher must know
// of it, the type of the object says (below), decided where it is raised.
class KORVO_API CExceptions : public std::runtime_error {
public:
    explicit CExceptions(const std::string& message) : std::runtime_error(message) {}
    explicit CExceptions(const char* message) : std::runtime_error(message) {}
};

// An error that its raiser has written to the log at level 1 (the logger's LogAndThrow, and
// so the creator's RaiseError): a catcher passes it on, or adds to its text, without logging
// it again.
class KORVO_API CLoggedError : public CExceptions {
public:
    using CExceptions::CExceptions;
};

// An end of the run that was asked for (an exit block, the ESC key, a closed window): no
// error. The log holds it as information (the logger's LogInfoAndThrow).
class KORVO_API CEndRequest : public CExceptions {
public:
    using CExceptions::CExceptions;
};

// The kinds above, for a catcher that keeps an error to raise it later or raises it again
// with more text: a plain error (any other exception), one already logged, an end asked for.
enum class ErrorKind { kError, kLogged, kEndRequest };

inline ErrorKind KindOf(const std::exception& e) noexcept {
    if (dynamic_cast<const CEndRequest*>(&e) != nullptr)
        return ErrorKind::kEndRequest;
    if (dynamic_cast<const CLoggedError*>(&e) != nullptr)
        return ErrorKind::kLogged;
    return ErrorKind::kError;
}

// Throws message as the exception type of kind (CExceptions for a plain error).
[[noreturn]] inline void RaiseAs(ErrorKind kind, const std::string& message) {
    switch (kind) {
    case ErrorKind::kLogged:
        throw CLoggedError(message);
    case ErrorKind::kEndRequest:
        throw CEndRequest(message);
    case ErrorKind::kError:
        break;
    }
    throw CExceptions(message);
}

// An error kept by value to be raised later, on another call (a failed set-up that the next
// step reports, a failure inside a C callback that the caller raises once the callee has
// returned): its text and its kind, never the exception object, whose code may live in a
// model library.
struct HeldError {
    ErrorKind kind = ErrorKind::kError;
    std::string message;
    bool held = false;

    void Hold(ErrorKind k, std::string text) {
        kind = k;
        message = std::move(text);
        held = true;
    }
    // Raises the error held, if any; it stays held.
    void RaiseIfHeld() const {
        if (held)
            RaiseAs(kind, message);
    }
};
