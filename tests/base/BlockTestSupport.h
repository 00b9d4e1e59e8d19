#pragma once

#include "SimObject.h"
#include "TestCreator.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" SimObject* getSimObject(std::string classKey, std::string objectName,
                                   ISimObjectCreator* creator);

namespace basetest {

typedef std::map<std::string, std::string> Params;

// An object made through the factory together with the creator that recorded it.
struct Built {
    Built(const std::string& key, Params params, int firstStateIndex = 0);
    TestCreator creator;
    std::unique_ptr<SimObject> object;
};

// The text of the error that constructing key with params raises, or "(no error)".
std::string ConstructionError(const std::string& key, Params params);

// Element-wise equality within tol, where NaN equals NaN and a zero must carry the
// expected sign.
void ExpectValues(const std::vector<double>& expected, const std::vector<double>& actual,
                  double tol = 1e-12);

// Classic fourth-order Runge-Kutta on the object's OdeFcn from t0 to t1.
void Rk4(SimObject& object, std::vector<double>& x, double t0, double t1, int steps);

} // namespace basetest
