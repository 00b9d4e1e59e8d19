#pragma once

// One model object built through a test creator, with every input a test port that the
// test sets by name, the state vector of its registered initial values (NaN elsewhere) and
// its computations bound to run at each call.
#include "TestCreator.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

template <class Object>
struct ObjectRig {
    explicit ObjectRig(std::map<std::string, std::string> parameters)
        : creator("Obj", std::move(parameters)) {
        object = std::make_unique<Object>("Obj", &creator);
        creator.EndConstruction();
        for (auto& [port, record] : creator.inputs) {
            ports[port] =
                std::make_unique<basetest::TestPort>(std::vector<double>(size_t(record.width)));
            *record.slot = ports[port].get();
        }
        creator.BindComputations(*object);
        X = creator.InitialStates();
        dXdT.assign(X.size(), 0.0);
    }
    void Set(const std::string& port, std::vector<double> values) {
        ports.at(port)->values = std::move(values);
    }
    int State(const std::string& name) const { return creator.states.at(name).first; }
    double Out(const std::string& port, double T = 0) {
        return creator.Read(*object, port, T, X.data())[0];
    }
    void Ode(double T, bool flag = true) { object->OdeFcn(T, X.data(), dXdT.data(), flag); }
    // The start of an accepted step at T.
    void StepStart(double T) { object->StateUpdate(T, X.data(), nullptr); }

    basetest::TestCreator creator;
    std::unique_ptr<Object> object;
    std::map<std::string, std::unique_ptr<basetest::TestPort>> ports;
    std::vector<double> X, dXdT;
};
