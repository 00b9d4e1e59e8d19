#pragma once

#include <string>

namespace feedtest {

// An example model of examples/bio/ with its file names made absolute, so that it runs
// from any working directory.
std::string ExampleModel(const std::string& file);

} // namespace feedtest
