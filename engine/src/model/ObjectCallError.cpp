/*
 * Sorts the exception in flight by rethrowing it, so it must run while a catch block handles one;
 * with none, the bare throw ends the program.
 */
#include "ObjectCallError.h"

#include "CExceptions.h"
#include "CPrintDuringExec.h"

#include <exception>

void RethrowNamingObject(CPrintDuringExec* logger, const std::string& object,
                         const std::string& phase) {
    try {
        throw;
    } catch (const std::exception&) {
        throw;
    } catch (...) {
        const std::string message =
            "Simobject <" + object + ">: " + phase + " failed on an exception of an unknown type.";
        if (logger != nullptr)
            logger->LogAndThrow(message);
        throw CExceptions(message);
    }
}
