#pragma once

#include <string>

class CPrintDuringExec;
class ISimObjectCreator;

namespace Fish {

// Messages that an object sends while the model runs, from any thread. The engine's
// creator prefixes the name of the object it last set up, not that of the caller, so
// these go to the engine's logger with the object's own prefix "Simobject <name>: ". A
// model without that logger (a test creator) gets them through the creator instead.
class RunTimeLog {
public:
    // Looks the logger up through the creator, which must outlive this log.
    void Attach(const std::string& objectName, ISimObjectCreator* creator);
    void Info(const std::string& message) const;
    // At the warning level: what the run goes on without, such as an output file that cannot
    // be created.
    void Warning(const std::string& message) const;
    // Logs an error and throws CExceptions.
    [[noreturn]] void Fail(const std::string& message) const;

private:
    std::string prefix;
    CPrintDuringExec* logger = nullptr;
    ISimObjectCreator* creator = nullptr;
};

} // namespace Fish
