/*
 * Simulates a linear system given by four matrices. The constructor parses them, takes the numbers
 * of states, inputs and outputs from A, B and C, and checks the sizes before registering ports and
 * states with them. OdeFcn writes the derivatives and Out the outputs, both straight from X and
 * the current input.
 */
#include "CLinearSystem.h"

#include "ISignalPort.h"
#include "ParseMatrixText.h"

#include <vector>

namespace {

std::string Size(Eigen::Index rows, Eigen::Index cols) {
    return std::to_string(rows) + " x " + std::to_string(cols);
}

// The products index every matrix by the sizes of the others, so each must fit exactly.
void RequireSize(ISimObjectCreator* creator, const char* parameter, const Eigen::MatrixXd& m,
                 Eigen::Index rows, Eigen::Index cols, const char* why) {
    if (m.rows() != rows || m.cols() != cols)
        creator->RaiseParameterError(parameter, std::string("Must be ") + Size(rows, cols) + " (" +
                                                    why + "), got " + Size(m.rows(), m.cols()));
}

} // namespace

CLinearSystem::CLinearSystem(std::string name_, ISimObjectCreator* creator)
    : CBlock(std::move(name_)) {
    std::string textA, textB, textC, textD;
    creator->GetString("A", &textA);
    creator->GetString("B", &textB);
    creator->GetString("C", &textC);
    creator->GetStringDefault("D", &textD, "");
    A = baselib::ReadMatrixParameter(creator, "A", textA);
    B = baselib::ReadMatrixParameter(creator, "B", textB);
    C = baselib::ReadMatrixParameter(creator, "C", textC);
    const Eigen::Index n = A.rows();
    const Eigen::Index m = B.cols();
    const Eigen::Index p = C.rows();
    // Sized from C and B, so the product in Out is valid even if no text replaces it.
    D = Eigen::MatrixXd::Zero(p, m);
    if (!textD.empty())
        D = baselib::ReadMatrixParameter(creator, "D", textD);

    // The sizes come from the matrices themselves, so A is tested for being square, B only for its
    // rows and C only for its columns; D is tested for both.
    RequireSize(creator, "A", A, n, n, "square");
    RequireSize(creator, "B", B, n, m, "rows as A");
    RequireSize(creator, "C", C, p, n, "columns as A");
    RequireSize(creator, "D", D, p, m, "rows as C, columns as B");

    creator->RegisterInputPort("In", static_cast<int>(m), &in);
    creator->RegisterOutputPort("Out", static_cast<int>(p), AsOutputFn(&CLinearSystem::Out));
    out = Eigen::VectorXd::Zero(p);
    const std::vector<double> zeros(static_cast<size_t>(n), 0.0);
    firstState = creator->RegisterState("State", static_cast<int>(n), zeros.data());
}

void CLinearSystem::OdeFcn(double T, const double* X, double* dXdT, bool) {
    const Eigen::Map<const Eigen::VectorXd> x(X + firstState, A.cols());
    const Eigen::Map<const Eigen::VectorXd> u(in->GetValues(T, X), B.cols());
    Eigen::Map<Eigen::VectorXd> dx(dXdT + firstState, A.rows());
    // For A = "0,1;0,0", B = "0;1", x = (3, 2) and u = 4, this gives (2, 0) and the next line (2,
    // 4).
    dx.noalias() = A * x;
    dx.noalias() += B * u;
}

const double* CLinearSystem::Out(double T, const double* X) {
    const Eigen::Map<const Eigen::VectorXd> x(X + firstState, C.cols());
    // The input is read on every call, also when D is zero, so the output always depends on the
    // source connected to "In".
    const Eigen::Map<const Eigen::VectorXd> u(in->GetValues(T, X), D.cols());
    out.noalias() = C * x;
    out.noalias() += D * u;
    // Points into the member buffer, which the next call overwrites.
    return out.data();
}
