#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class KalmanObject;
class SimObject;

namespace estimator {

// The covariances of every Kalman object assembled over the whole model. P0 and Q are
// block diagonal over the state vector, each object's block at its own states; R is block
// diagonal over the stacked measurement vectors, in the order of the objects.
struct KalmanModel {
    Eigen::MatrixXd P0;                 // n x n initial state covariance
    Eigen::MatrixXd Q;                  // n x n process noise covariance
    Eigen::MatrixXd R;                  // m x m measurement noise covariance
    uint32_t n = 0;                     // states of the whole model
    uint32_t m = 0;                     // sum of the measurement dimensions
    std::vector<KalmanObject*> objects; // borrowed, model order
    std::vector<std::string> names;     // their object names
};

// objects: the model's objects in model order; stateCounts: states registered per object
// name; n: the model's state count. The model lays out each object's states after those
// of the objects before it, so the blocks follow the running sum of the counts. A matrix
// of the wrong size or counts that do not add up to n raise CExceptions.
KalmanModel BuildKalmanModel(const std::vector<SimObject*>& objects,
                             const std::map<std::string, uint32_t>& stateCounts, uint32_t n);

} // namespace estimator
