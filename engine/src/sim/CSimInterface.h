#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class CKvVisRunner;
class ExternalLink;
class IKvIntegrator;
class ModelStructure;

// The simulation as the C interface holds it: the runner, and the model's external links
// by name and by index so that a host can set inputs and read outputs.
class CSimInterface {
public:
    CSimInterface(const std::string& model, bool modelIsText, const char* resultsFile,
                  const char* logFile, int logLevel, int printLevel, int windowHandle,
                  const std::string& resourcePath, const std::string& sceneManagerType);
    ~CSimInterface();
    CSimInterface(const CSimInterface&) = delete;
    CSimInterface& operator=(const CSimInterface&) = delete;

    int Simulate(double dt, double& elapsedSeconds, double budgetSeconds);
    int SimulateUntil(double time, double& elapsedSeconds, double budgetSeconds);
    int PerformSingleStep();
    // With a print level of LogLevel::kInfo or more, lists every link with its ports on the
    // standard output.
    void ListLinks() const;

    int GetInputSize(const std::string& link, const std::string& port);
    int GetOutputSize(const std::string& link, const std::string& port);
    const double* GetOutput(const std::string& link, const std::string& port);
    int GetSimObjectPortIndex(const std::string& link, const std::string& port);
    bool SetInput(const std::string& link, const std::string& port, const double* values);
    bool SetInputCopy(const std::string& link, const std::string& port, const double* values);
    int GetSimObjectIndex(const std::string& link);
    // A link index that GetSimObjectIndex never returned gives 0 or null.
    int GetOutputSizeWithIndex(int linkIndex, int portIndex);
    const double* GetOutputWithIndex(int linkIndex, int portIndex);

    CKvVisRunner& Runner() { return *runner; }

private:
    ExternalLink* FindLink(const std::string& name) const;
    ExternalLink* LinkAt(int index) const;
    // Hands every link the current time and states, then resets the ports so that reads
    // evaluate at the current state rather than at the solver's last trial stage.
    void UpdateLinks();

    int logLevel;
    int printLevel;
    IKvIntegrator* integrator = nullptr;
    ModelStructure* modelStructure = nullptr;
    std::map<std::string, ExternalLink*> linksByName;
    std::vector<ExternalLink*> linkIndex;
    std::unique_ptr<CKvVisRunner> runner;
};
