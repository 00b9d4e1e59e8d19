#pragma once

#include <Eigen/Dense>
#include <string>

namespace baselib {

// Reads a matrix written as text: rows separated by ";" (or by any white space but a
// blank), values by ",", blanks ignored. The first row fixes the column count; a row with
// another count is a std::logic_error, a text without rows std::runtime_error("empty
// matrix!"), a cell that is no number std::invalid_argument and one out of the double
// range std::out_of_range. Empty cells give no value, so later cells of the row move left
// and the row ends in zeros.
Eigen::MatrixXd ParseMatrixText(const std::string& text);

} // namespace baselib
