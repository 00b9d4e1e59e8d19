/*
 * Runs a model for a host and gives it the model's external links to read and write, by name or by
 * index. Each run method calls the runner and then UpdateLinks, so that reads between steps see
 * the state just reached. Names resolve through a map filled once at construction, indices through
 * a list that grows on request; an unknown name or index gives 0, -1, false or null instead of an
 * exception. The integrator, the model structure and the links are raw pointers obtained through
 * the runner's registry and are not deleted here.
 */
#include "CSimInterface.h"

#include "CExceptions.h"
#include "CKvSimMgr.h"
#include "CKvVisRunner.h"
#include "ExternalLink.h"
#include "IKvIntegrator.h"
#include "LogLevel.h"
#include "ModelStructure.h"

#include <iostream>

CSimInterface::CSimInterface(const std::string& model, bool modelIsText, const char* resultsFile,
                             const char* logFile, int logLevel_, int printLevel_, int windowHandle,
                             const std::string& resourcePath, const std::string& sceneManagerType)
    : logLevel(logLevel_), printLevel(printLevel_),
      runner(std::make_unique<CKvVisRunner>(model, modelIsText, resultsFile, logFile, logLevel_,
                                            printLevel_, windowHandle, resourcePath,
                                            sceneManagerType)) {
    CKvSimMgr* registry = runner->GetRegistry();
    // The registry is asked by name and static_cast checks nothing at run time, so each name and
    // the type it is cast to must be changed together.
    modelStructure = static_cast<ModelStructure*>(registry->GetResource("CModelStructure"));
    integrator = static_cast<IKvIntegrator*>(registry->GetResource("CKvIntegrator"));
    for (ExternalLink* link : modelStructure->GetExternalLinks())
        linksByName[link->GetName()] = link;
    // A host may read outputs before its first step, so the links get the starting time and states
    // already here.
    UpdateLinks();
}

CSimInterface::~CSimInterface() {
    // The two containers hold plain pointers, so clearing them after the runner is gone touches no
    // link.
    runner.reset();
    linkIndex.clear();
    linksByName.clear();
}

void CSimInterface::UpdateLinks() {
    for (auto& [name, link] : linksByName)
        link->SetCurrentState(integrator->GetTime(), integrator->GetStates());
    modelStructure->ResetPorts();
}

int CSimInterface::Simulate(double dt, double& elapsedSeconds, double budgetSeconds) {
    const int result = runner->Simulate(dt, elapsedSeconds, budgetSeconds);
    // The refresh runs whatever the result is, so a failed or ended run also leaves the links at
    // the integrator's present state. An exception from the runner skips it.
    UpdateLinks();
    return result;
}

int CSimInterface::SimulateUntil(double time, double& elapsedSeconds, double budgetSeconds) {
    const int result = runner->SimulateUntil(time, elapsedSeconds, budgetSeconds);
    UpdateLinks();
    return result;
}

int CSimInterface::PerformSingleStep() {
    int result = StepResult::kFailed;
    try {
        result = runner->PerformSingleStep();
    } catch (const CEndRequest&) {
        // An exit block raises its end through the step; for a host it ends the run as the
        // end time does, without an error.
    }
    UpdateLinks();
    return result;
}

void CSimInterface::ListLinks() const {
    // The list is information: it shows at the print level that lets it through.
    if (printLevel < LogLevel::kInfo)
        return;
    // The map is sorted, so the links appear in the order of their names, not in model order.
    for (const auto& [name, link] : linksByName) {
        std::cout << "\nExternal link: " << name << "\n\tinput ports:\n";
        for (const auto& port : link->ListInputPorts())
            std::cout << "\t\t" << port << "\n";
        std::cout << "\toutput ports:\n";
        for (const auto& port : link->ListOutputPorts())
            std::cout << "\t\t" << port << "\n";
    }
    // The lines end in a plain newline, which need not flush; without this a host with redirected
    // output could see the list late.
    std::cout.flush();
}

ExternalLink* CSimInterface::FindLink(const std::string& name) const {
    // The lookup must not add an entry for an unknown name: UpdateLinks calls through every
    // pointer in the map without a null test.
    const auto it = linksByName.find(name);
    return it == linksByName.end() ? nullptr : it->second;
}

ExternalLink* CSimInterface::LinkAt(int index) const {
    // With two indices handed out, 0 and 1 pass while -1 and 2 give null. The sign is tested first
    // because the index comes straight from the host.
    return index >= 0 && index < static_cast<int>(linkIndex.size()) ? linkIndex[index] : nullptr;
}

int CSimInterface::GetInputSize(const std::string& link, const std::string& port) {
    ExternalLink* l = FindLink(link);
    return l != nullptr ? l->InputWidth(port) : 0;
}

int CSimInterface::GetOutputSize(const std::string& link, const std::string& port) {
    ExternalLink* l = FindLink(link);
    return l != nullptr ? l->OutputWidth(port) : 0;
}

const double* CSimInterface::GetOutput(const std::string& link, const std::string& port) {
    ExternalLink* l = FindLink(link);
    return l != nullptr ? l->ReadOutput(port) : nullptr;
}

int CSimInterface::GetSimObjectPortIndex(const std::string& link, const std::string& port) {
    ExternalLink* l = FindLink(link);
    return l != nullptr ? l->FindOutputPort(port) : -1;
}

bool CSimInterface::SetInput(const std::string& link, const std::string& port,
                             const double* values) {
    ExternalLink* l = FindLink(link);
    // The null test comes first and guards the call through the link. When the link refuses the
    // input, the ports are not reset and the host gets false.
    if (l == nullptr || !l->ConnectInput(port, values))
        return false;
    // Reads before the next step must see the new input, not a value cached before it.
    modelStructure->ResetPorts();
    return true;
}

bool CSimInterface::SetInputCopy(const std::string& link, const std::string& port,
                                 const double* values) {
    ExternalLink* l = FindLink(link);
    if (l == nullptr || !l->CopyInput(port, values))
        return false;
    // Needed for the same reason as in SetInput, which differs only in calling ConnectInput
    // instead of CopyInput.
    modelStructure->ResetPorts();
    return true;
}

int CSimInterface::GetSimObjectIndex(const std::string& link) {
    ExternalLink* l = FindLink(link);
    if (l == nullptr)
        return -1;
    // Every successful call appends, also for a link asked for before: two first calls with the
    // same name return 0 and 1, and both lead to the same link. Entries are not removed before
    // destruction, so an index stays usable as long as this object; a host should ask once and
    // keep it.
    linkIndex.push_back(l);
    return static_cast<int>(linkIndex.size()) - 1;
}

int CSimInterface::GetOutputSizeWithIndex(int linkIndex_, int portIndex) {
    // This path costs a range test and a vector access in place of the map search by name, which
    // pays off when a host reads at every step.
    ExternalLink* l = LinkAt(linkIndex_);
    return l != nullptr ? l->OutputWidthByIndex(portIndex) : 0;
}

const double* CSimInterface::GetOutputWithIndex(int linkIndex_, int portIndex) {
    ExternalLink* l = LinkAt(linkIndex_);
    return l != nullptr ? l->ReadOutputByIndex(portIndex) : nullptr;
}
