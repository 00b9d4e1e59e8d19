#pragma once

// The co-simulation slave: maps FMI variables to the ports of the model's external links,
// starts the engine from the FMU's model file and steps it, every engine call on its own
// worker thread.

#include "EngineApi.h"
#include "IoMapping.h"
#include "KorvoWorker.h"
#include "ModelFileEditor.h"
#include "cppfmu/Logger.h"
#include "cppfmu/SlaveInstance.h"

#include <memory>
#include <string>
#include <vector>

class KorvoCs : public cppfmu::SlaveInstance {
public:
    // Starts the worker, reads the mapping file under the resource location and fills the
    // value arrays with its initial values. Any failure stops the worker before it leaves.
    KorvoCs(const char* resourceLocation, const cppfmu::Logger& logger);
    ~KorvoCs() override;

    void SetupExperiment(fmi2Boolean toleranceDefined, fmi2Real tolerance, fmi2Real startTime,
                         fmi2Boolean stopTimeDefined, fmi2Real stopTime) override;
    void EnterInitializationMode() override;
    void ExitInitializationMode() override;
    void Terminate() override;
    void Reset() override;

    void SetReal(const fmi2ValueReference vr[], std::size_t nvr, const fmi2Real value[]) override;
    void SetInteger(const fmi2ValueReference vr[], std::size_t nvr,
                    const fmi2Integer value[]) override;
    void SetBoolean(const fmi2ValueReference vr[], std::size_t nvr,
                    const fmi2Boolean value[]) override;
    void SetString(const fmi2ValueReference vr[], std::size_t nvr,
                   const fmi2String value[]) override;

    void GetReal(const fmi2ValueReference vr[], std::size_t nvr, fmi2Real value[]) const override;
    void GetInteger(const fmi2ValueReference vr[], std::size_t nvr,
                    fmi2Integer value[]) const override;
    void GetBoolean(const fmi2ValueReference vr[], std::size_t nvr,
                    fmi2Boolean value[]) const override;
    void GetString(const fmi2ValueReference vr[], std::size_t nvr,
                   fmi2String value[]) const override;

    bool DoStep(fmi2Real currentCommunicationPoint, fmi2Real communicationStepSize,
                fmi2Boolean newStep, fmi2Real& endOfStep) override;

private:
    void ReadSettings();
    void LoadEngine();
    void EditModel(const std::string& modelFile);
    void StartEngine(const std::string& modelFile, const std::string& resultsFile,
                     const std::string& logFile);
    void CheckPorts();
    // Stops the engine and frees its context on the worker; errors go to the standard
    // error stream and the logger, never further.
    void StopEngine() noexcept;
    void RequireEngine(const char* function) const;

    EngineApi engine_;
    bool visual_ = true;
    std::string initialStatesFile_;
    double stepSize_ = -1.0; // negative: the model's own
    cppfmu::Logger logger_;
    KorvoWorker worker_;
    KvContext* context_ = nullptr;
    double engineTarget_ = 0.0; // the sum of the dt handed to Simulate

    std::vector<SignalMapping> inputs_;
    std::vector<SignalMapping> outputs_;
    std::vector<VariableRecord> variables_;
    // Sized once at construction and never resized: the engine keeps the addresses of
    // the input slots in reals.
    ValueArrays values_;

    double stopTime_ = 0.0;
    double startTime_ = 0.0;
    bool stopTimeDefined_ = false;

    ValueRefMap realRefs_, stringRefs_, integerRefs_, booleanRefs_;

    std::string resourceLocation_;
    FmuFolders folders_;
    bool experimentSet_ = false;
    bool terminated_ = false;
    EngineLibrary library_;
    std::unique_ptr<ModelFileEditor> model_;
};
