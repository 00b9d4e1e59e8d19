#pragma once

#include <string>

class CPrintDuringExec;

// For a catch block around a call into a model object. A standard exception passes on
// unchanged (its raiser named the object, or the engine adds its context further up); one of
// any other type, a plug-in's `throw 42`, carries no text at all, so it becomes CExceptions
// "Simobject <object>: <phase> failed on an exception of an unknown type.", logged as an
// error (thrown unlogged without a logger).
[[noreturn]] void RethrowNamingObject(CPrintDuringExec* logger, const std::string& object,
                                      const std::string& phase);
