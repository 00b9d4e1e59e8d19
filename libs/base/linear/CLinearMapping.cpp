/*
 * Computes a weighted sum of two input vectors, with no state of its own. The matrices are parsed
 * first because their column counts set the input widths and the rows of Cu the output width. The
 * full port and the element ports share one computation and one result buffer.
 */
#include "CLinearMapping.h"

#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "ParseMatrixText.h"
#include "StringUtils.h"

#include <stdexcept>

CLinearMapping::CLinearMapping(std::string name_, ISimObjectCreator* creator)
    : CBlock(std::move(name_)) {
    std::string textU, textV;
    creator->GetString("Cu", &textU);
    creator->GetString("Cv", &textV);
    Cu = baselib::ReadMatrixParameter(creator, "Cu", textU);
    Cv = baselib::ReadMatrixParameter(creator, "Cv", textV);
    const int rows = static_cast<int>(Cu.rows());
    creator->RegisterInputPort("InU", static_cast<int>(Cu.cols()), &inU);
    creator->RegisterInputPort("InV", static_cast<int>(Cv.cols()), &inV);
    creator->RegisterOutputPort("Out", rows, AsOutputFn(&CLinearMapping::Out));
    for (int i = 0; i < rows; ++i)
        creator->RegisterIndexedOutputPort("Out" + IntToString(i + 1), 1,
                                           AsIndexedOutputFn(&CLinearMapping::OutElement), i);
    creator->RegisterCommonComputation(AsCommonFn(&CLinearMapping::Compute), &computation);
    // Both products are added into one vector, so they need the same length.
    if (Cv.rows() != Cu.rows())
        throw std::logic_error("The matrices Cu and Cv must have equal number of rows");
    out = Eigen::VectorXd::Zero(rows);
}

void CLinearMapping::Compute(double T, const double* X) {
    const Eigen::Map<const Eigen::VectorXd> u(inU->GetValues(T, X), Cu.cols());
    const Eigen::Map<const Eigen::VectorXd> v(inV->GetValues(T, X), Cv.cols());
    // With Cu = "1,2;3,4", Cv = "1;0", u = (1, 1) and v = (5), this gives (3, 7) and the next line
    // makes it (8, 7). The buffer is no operand, so noalias can skip the temporary.
    out.noalias() = Cu * u;
    out.noalias() += Cv * v;
}

const double* CLinearMapping::Out(double T, const double* X) {
    computation->Compute(T, X);
    return out.data();
}

const double* CLinearMapping::OutElement(double T, const double* X, int index) {
    computation->Compute(T, X);
    return out.data() + index;
}
