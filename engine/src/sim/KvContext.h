#pragma once

#include "CSimInterface.h"

#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CKvCamera;
class CKvSimMgr;
class CKvVisRunner;

// The record a host holds between Init and Free: the simulation and the error state.
struct KvContext {
    std::string errorText; // accumulated " : " + message of every error
    double elapsed = 0.0;  // wall time the last Simulate used [s]
    bool errorFlag = false;
    std::unique_ptr<CSimInterface> handle;
    CKvSimMgr* registry = nullptr;
    // Built once on first request; the pointer arrays stay valid for the context's life.
    std::vector<std::string> stateNameStorage;
    std::vector<char*> stateNames;
    std::vector<std::string> stateOwnerStorage;
    std::vector<char*> stateOwners;
    CKvVisRunner* simulation = nullptr;
    CKvCamera* camera = nullptr;

    // Sets the flag and appends " : " + message, once per message: a host that keeps calling
    // a stopped simulation is told so once, not once per call.
    void Fail(const std::string& message) {
        errorFlag = true;
        if (toldErrors.insert(message).second)
            errorText += " : " + message;
    }

private:
    std::set<std::string> toldErrors;
};

// Runs body with the context, turning every exception into the error flag and text.
// False when the context is null or the body raised.
template <class Body>
bool Guarded(KvContext* ctx, Body&& body) noexcept {
    if (ctx == nullptr)
        return false;
    try {
        body(*ctx);
        return true;
    } catch (const std::exception& e) {
        const std::string what = e.what();
        ctx->Fail(what.empty() ? "Unknown exception" : what);
    } catch (...) {
        ctx->Fail("Unknown exception");
    }
    return false;
}

// Builds the simulation into a new context (also when the build fails). Model libraries
// named without an absolute folder are found under libraryFolder, or under the working
// directory when it is null or empty.
KvContext* CreateContext(const char* model, bool modelIsText, const char* resultsFile,
                         const char* logFile, int logLevel, int printLevel,
                         const char* resourcePath, int windowHandle, int sceneManagerType,
                         const char* libraryFolder);
void DeleteContext(KvContext* context) noexcept;
