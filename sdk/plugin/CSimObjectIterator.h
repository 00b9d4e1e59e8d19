#pragma once

#include "IModelPortResetter.h"
#include "KorvoExport.h"
#include "SimObject.h"

// A model object that iterates over the model before every derivative evaluation (at most
// one per model). The engine calls Iterate after resetting the ports and before any
// object's OdeFcn; it may reset the ports again through the resetter.
class KORVO_API CSimObjectIterator : public SimObject {
public:
    explicit CSimObjectIterator(std::string name_) : SimObject(std::move(name_)) {}
    virtual void Iterate(double T, const double* X, IModelPortResetter* resetter) = 0;
};
