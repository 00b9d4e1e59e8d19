#pragma once

#include <cstdint>
#include <string>

// Every integration setting of one run. Model libraries read the live record in place
// through the shared resource "CIntegratorOptions" (the output-time text and the step
// size among others), so the fields keep one order and type in every deliverable.
class CIntegratorOptionsBase {
public:
    CIntegratorOptionsBase() = default;
    virtual ~CIntegratorOptionsBase() = default;
    // The integration method's name.
    virtual std::string GetMethod() const { return methodName; }
    virtual void SetStartTime(double t) { startTime = t; }
    virtual void SetEndTime(double t) { endTime = t; }
    virtual void SetOutputStep(double dt) { outputStep = dt; }

    std::string GetOutputTimes() const { return outputTimes; }

    std::string integratorKind = "Engine";      // the INTEGRATION element's type
    std::string outputTimes = "0,0:1:10,10";    // TOUTPUT: start, output part, end
    std::string outputSelection;                // FILEOUTPUT
    double stepSize = 0.0;                      // STEPSIZE [s]: > 0 fixed step, else controlled
    double absTol = 1e-4;                       // ABSTOL
    double relTol = 1e-4;                       // RELTOL
    double maxStep = 10.0;                      // HMAX [s]
    double minStep = 1e-60;                     // HMIN [s]
    int16_t methodIndex = 2;                    // INTEGRATORMETHOD
    bool useRssNorm = false;                    // USERSSNORMINSTEADOFINFNORM
    bool logStates = false;                     // LOGSTATES
    std::string initialStatesFile;              // INITIALSTATESFILE
    std::string finalStatesFile;                // FINALSTATESFILE
    double realTimeFactor = -1.0;               // > 0 paces the run against the wall clock
    std::string cores = std::string(1, '\x01'); // NUMCORES; the default asks for no pool
    std::string jacobianType;                   // SUNDIALS jtype
    std::string linearSolver;                   // SUNDIALS lin_type
    std::string nonlinearSolver;                // SUNDIALS nonlin_type
    std::string sundialsFamily;                 // SUNDIALS sundials_method
    std::string methodName = "StableSolver";    // cvode_method / arkode_method
    double startTime = 0.0;                     // t_start [s]
    double endTime = 10.0;                      // t_end [s]
    double outputStep = 1.0;                    // dt [s]
};

// Options of the "Engine" integrator: the method comes from the method table.
class CIntegratorOptions : public CIntegratorOptionsBase {
public:
    // Throws CIntegratorError for an index of 12 or more (a negative one included).
    std::string GetMethod() const override;
    static constexpr int kMethodCount = 12;
    static const char* const kMethodNames[kMethodCount];
};

// Options of the "Sundials" integrator; the time setters keep the output-time text in step.
class CIntegratorOptionsSundials : public CIntegratorOptionsBase {
public:
    CIntegratorOptionsSundials();
    void SetStartTime(double t) override;
    void SetEndTime(double t) override;
    void SetOutputStep(double dt) override;

private:
    void RebuildOutputTimes();
};
