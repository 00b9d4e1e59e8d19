#pragma once

#include <Eigen/Dense>
#include <string>

class ISimObjectCreator;

namespace baselib {

// Reads a matrix written as text: rows separated by ";" (or by any white space but a
// blank), values by ",", blanks ignored. The first row fixes the column count; a row with
// another count is a std::logic_error, a text without rows std::runtime_error("empty
// matrix!"), a cell that is not a number as a whole ("nan", "1x") std::invalid_argument
// and one out of the double range std::out_of_range; "inf" and "-inf" are numbers. Empty cells give
// no value, so later cells of the row move left and the row ends in zeros.
Eigen::MatrixXd ParseMatrixText(const std::string& text);

// ParseMatrixText for a parameter of an object: a cell that is no number is a parameter
// error naming the object and the parameter; the shape errors pass as they are.
Eigen::MatrixXd ReadMatrixParameter(ISimObjectCreator* creator, const std::string& parameter,
                                    const std::string& text);

} // namespace baselib
