/*
 * Fills the registry of shared pointers, entering the manager itself first and refusing a second
 * entry under a used name.
 */
#include "CKvSimMgr.h"

#include "CExceptions.h"
#include "CPrintDuringExec.h"

CKvSimMgr::CKvSimMgr(CPrintDuringExec* logger_) : logger(logger_) {
    RegisterResource("CKvSimMgr", this);
}

void CKvSimMgr::RegisterResource(const std::string& name, void* pointer) {
    if (resources.count(name) != 0) {
        const std::string message =
            "duplicate resource names <" + name + "> registered in SimManager";
        // Without a logger the same message is thrown unprinted.
        if (logger != nullptr)
            logger->LogAndThrow(message);
        throw CExceptions(message);
    }
    resources.emplace(name, pointer);
}
