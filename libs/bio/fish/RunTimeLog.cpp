/*
 * Routes an object's messages to the engine's logger with the object's prefix, or unprefixed to
 * the creator when Attach found no logger. Attach has to come first, since until then both
 * pointers are null.
 */
#include "RunTimeLog.h"

#include "CExceptions.h"
#include "CPrintDuringExec.h"
#include "ISimObjectCreator.h"

namespace Fish {

void RunTimeLog::Attach(const std::string& objectName, ISimObjectCreator* creator_) {
    prefix = "Simobject <" + objectName + ">: ";
    creator = creator_;
    // A null result is accepted here; each sender checks for it on every call.
    logger = creator->FindSharedResource<CPrintDuringExec>("CPrintDuringExec", LogLevel::kDebug);
}

void RunTimeLog::Info(const std::string& message) const {
    if (logger != nullptr)
        logger->Print(prefix + message, LogLevel::kInfo);
    else
        creator->Info(message);
}

void RunTimeLog::Warning(const std::string& message) const {
    if (logger != nullptr)
        logger->Print(prefix + message, LogLevel::kWarning);
    else
        creator->Info(message);
}

void RunTimeLog::Fail(const std::string& message) const {
    if (logger == nullptr)
        creator->RaiseError(message);
    logger->LogAndThrow(prefix + message);
}

} // namespace Fish
