/*
 * Assembles the covariance matrices of a Kalman model from what its Kalman objects supply. One
 * walk over the objects places the P0 and Q blocks by the running sum of state counts and adds up
 * the measurement dimensions; a second walk then places the R blocks. A supplied matrix is checked
 * for size before it is copied, and the state counts must end at n.
 */
#include "KalmanModel.h"

#include "CExceptions.h"
#include "KalmanObject.h"
#include "SimObject.h"

namespace estimator {

namespace {

void CheckSize(const Eigen::MatrixXd& matrix, const std::string& name, const char* what,
               uint32_t expected) {
    const auto side = static_cast<Eigen::Index>(expected);
    if (matrix.rows() == side && matrix.cols() == side)
        return;
    throw CExceptions("KalmanObject : " + name + " supplied a " + what + " with dimension " +
                      std::to_string(matrix.rows()) + " x " + std::to_string(matrix.cols()) +
                      ". Expected " + std::to_string(expected) + " x " + std::to_string(expected) +
                      ".");
}

} // namespace

KalmanModel BuildKalmanModel(const std::vector<SimObject*>& objects,
                             const std::map<std::string, uint32_t>& stateCounts, uint32_t n) {
    KalmanModel model;
    model.n = n;
    model.P0 = Eigen::MatrixXd::Zero(n, n);
    model.Q = Eigen::MatrixXd::Zero(n, n);
    std::vector<uint32_t> dimensions;
    // 64 bits wide, so that adding up 32-bit counts cannot wrap around and match n by accident.
    uint64_t offset = 0;
    for (SimObject* object : objects) {
        const auto count = stateCounts.find(object->GetName());
        // An object without registered states counts 0; if it is a Kalman object, its P0 and Q
        // must then be 0 x 0.
        const uint32_t g = count == stateCounts.end() ? 0 : count->second;
        if (auto* kalman = dynamic_cast<KalmanObject*>(object)) {
            model.objects.push_back(kalman);
            model.names.push_back(object->GetName());
            // Asked once and kept, so that m and the later R blocks rest on the same number.
            dimensions.push_back(kalman->MeasurementDimension());
            model.m += dimensions.back();
            const Eigen::MatrixXd p0 = kalman->InitialCovarianceMatrix();
            CheckSize(p0, object->GetName(), "covariance matrix P0", g);
            const Eigen::MatrixXd q = kalman->ProcessNoiseMatrix();
            CheckSize(q, object->GetName(), "process noise matrix Q", g);
            // Counts beyond n are reported below, once the whole sum is known.
            if (offset + g <= n) {
                const auto at = static_cast<Eigen::Index>(offset);
                model.P0.block(at, at, g, g) = p0;
                model.Q.block(at, at, g, g) = q;
            }
        }
        // Other objects move the offset too and leave zeros behind: counts 2, 3 (not Kalman) and 1
        // put the blocks at 0 and 5 of n = 6.
        offset += g;
    }
    if (offset != n)
        throw CExceptions("There are inconsistencies between the model structure and the "
                          "Kalman-related matrices: There are " +
                          std::to_string(n) + ", but the built matrices are " +
                          std::to_string(offset));

    model.R = Eigen::MatrixXd::Zero(model.m, model.m);
    uint32_t measurementOffset = 0;
    for (size_t i = 0; i < model.objects.size(); ++i) {
        const uint32_t e = dimensions[i];
        const Eigen::MatrixXd r = model.objects[i]->MeasurementNoiseMatrix();
        CheckSize(r, model.names[i], "measurement noise matrix R", e);
        model.R.block(measurementOffset, measurementOffset, e, e) = r;
        measurementOffset += e;
    }
    return model;
}

} // namespace estimator
