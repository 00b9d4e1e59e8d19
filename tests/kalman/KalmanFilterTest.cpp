#include "CExceptions.h"
#include "KalmanObject.h"
#include "SimObject.h"
#include "estimator/KalmanModel.h"
#include "estimator/RobustCholesky.h"
#include "estimator/UKF.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Eigen::MatrixXd Matrix(int rows, int cols, std::vector<double> rowMajor) {
    Eigen::MatrixXd m(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m(r, c) = rowMajor[static_cast<size_t>(r * cols + c)];
    return m;
}

TEST(RobustCholesky, FactorsSemiDefiniteAndRefusesIndefinite) {
    struct Case {
        const char* name;
        Eigen::MatrixXd P;
        bool factors;
        Eigen::Index failedState; // when it does not
    };
    const Case cases[] = {
        {"positive definite", Matrix(3, 3, {4, 1, 0.5, 1, 3, -0.2, 0.5, -0.2, 2}), true, 0},
        {"ascending diagonal", Matrix(2, 2, {1, 0, 0, 4}), true, 0},
        {"rank one", Matrix(2, 2, {1, 1, 1, 1}), true, 0},
        {"zero row", Matrix(3, 3, {2, 0, 1, 0, 0, 0, 1, 0, 3}), true, 0},
        {"rounding below zero", Matrix(2, 2, {1, 0, 0, -1e-14}), true, 0},
        // A zero variance with rounding-level covariance beside it, as states without a
        // filter model of their own get: Eigen flags it, the filter takes it as zero.
        {"rounding beside a zero variance", Matrix(3, 3, {1, 0, 0, 0, 0, 1e-20, 0, 1e-20, 0}), true,
         0},
        {"zero variance with real covariance", Matrix(3, 3, {1, 0, 0, 0, 0, 1e-3, 0, 1e-3, 0}),
         false, 1},
        {"negative variance", Matrix(2, 2, {1, 0, 0, -1e-6}), false, 1},
        {"indefinite", Matrix(2, 2, {1, 2, 2, 1}), false, -1},
        {"not a number", Matrix(2, 2, {1, 0, 0, kNaN}), false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Eigen::LDLT<Eigen::MatrixXd> ldlt;
        Eigen::MatrixXd A;
        if (c.factors) {
            estimator::RobustCholesky(c.P, ldlt, A);
            ASSERT_TRUE(A.allFinite());
            // Rounding pivots are taken as 0, so only the clamped part differs.
            EXPECT_LT((A * A.transpose() - c.P).cwiseAbs().maxCoeff(), 1e-13);
            continue;
        }
        try {
            estimator::RobustCholesky(c.P, ldlt, A);
            ADD_FAILURE() << "no error";
        } catch (const estimator::RobustCholeskyError& e) {
            EXPECT_STREQ(e.what(), "KalmanFilter: Robust Cholesky Matrix decomposition failed!");
            if (c.failedState >= 0) {
                EXPECT_EQ(e.state, c.failedState);
            }
        }
    }
}

// Assembly from objects of the model: Kalman objects with their own blocks, and objects
// without a filter model whose states still take their places.
class Plain : public SimObject {
public:
    explicit Plain(std::string name_) : SimObject(std::move(name_)) {}
    void OdeFcn(double, const double*, double*, bool) override {}
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}
};

class Block : public Plain, public KalmanObject {
public:
    Block(std::string name_, int states, int measurements, double scale)
        : Plain(std::move(name_)), p0(Fill(states, scale)), q(Fill(states, 10 * scale)),
          r(Fill(measurements, 100 * scale)), e(static_cast<uint32_t>(measurements)) {}
    Eigen::MatrixXd InitialCovarianceMatrix() override { return p0; }
    Eigen::MatrixXd ProcessNoiseMatrix() override { return q; }
    Eigen::MatrixXd MeasurementNoiseMatrix() override { return r; }
    Eigen::VectorXd ExpectedMeasurementOutput(double, const double*) override {
        return Eigen::VectorXd::Zero(e);
    }
    Eigen::VectorXd ActualMeasurementOutput(double, const double*) override {
        return Eigen::VectorXd::Zero(e);
    }
    uint32_t MeasurementDimension() override { return e; }

    // Every entry scale, so a block shows where it landed.
    static Eigen::MatrixXd Fill(int side, double scale) {
        return Eigen::MatrixXd::Constant(side, side, scale);
    }
    Eigen::MatrixXd p0, q, r;
    uint32_t e;
};

TEST(BuildKalmanModel, PlacesBlocksAtEachObjectsStates) {
    Block first("A", 2, 2, 1.0);
    Plain between("B");
    Block second("C", 3, 3, 2.0);
    const std::vector<SimObject*> objects = {&first, &between, &second};
    const auto model = estimator::BuildKalmanModel(objects, {{"A", 2}, {"B", 1}, {"C", 3}}, 6);

    EXPECT_EQ(model.n, 6u);
    EXPECT_EQ(model.m, 5u);
    EXPECT_EQ(model.names, (std::vector<std::string>{"A", "C"}));
    ASSERT_EQ(model.objects.size(), 2u);
    EXPECT_EQ(model.objects[1], static_cast<KalmanObject*>(&second));

    Eigen::MatrixXd p0 = Eigen::MatrixXd::Zero(6, 6);
    p0.block(0, 0, 2, 2) = Block::Fill(2, 1.0);
    p0.block(3, 3, 3, 3) = Block::Fill(3, 2.0); // after B's state
    EXPECT_EQ(model.P0, p0);
    EXPECT_EQ(model.Q, 10.0 * p0);
    Eigen::MatrixXd r = Eigen::MatrixXd::Zero(5, 5);
    r.block(0, 0, 2, 2) = Block::Fill(2, 100.0);
    r.block(2, 2, 3, 3) = Block::Fill(3, 200.0);
    EXPECT_EQ(model.R, r);
}

TEST(BuildKalmanModel, RefusesWrongSizes) {
    struct Case {
        const char* name;
        int p0Side, qSide, rSide;
        uint32_t n; // the model's state count (the object has 3)
        const char* message;
    };
    const Case cases[] = {
        {"P0", 2, 3, 1, 3,
         "KalmanObject : K supplied a covariance matrix P0 with dimension 2 x 2. Expected 3 x 3."},
        {"Q", 3, 4, 1, 3,
         "KalmanObject : K supplied a process noise matrix Q with dimension 4 x 4. Expected 3 x "
         "3."},
        {"R", 3, 3, 2, 3,
         "KalmanObject : K supplied a measurement noise matrix R with dimension 2 x 2. Expected "
         "1 x 1."},
        {"state count", 3, 3, 1, 4,
         "There are inconsistencies between the model structure and the Kalman-related "
         "matrices: There are 4, but the built matrices are 3"},
        {"more states than the model", 3, 3, 1, 2,
         "There are inconsistencies between the model structure and the Kalman-related "
         "matrices: There are 2, but the built matrices are 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Block object("K", 3, 1, 1.0);
        object.p0 = Eigen::MatrixXd::Identity(c.p0Side, c.p0Side);
        object.q = Eigen::MatrixXd::Identity(c.qSide, c.qSide);
        object.r = Eigen::MatrixXd::Identity(c.rSide, c.rSide);
        try {
            estimator::BuildKalmanModel({&object}, {{"K", 3}}, c.n);
            ADD_FAILURE() << "no error";
        } catch (const CExceptions& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// The plain linear Kalman filter for x(k+1) = F (x(k) + w(k)), z = H x + v, with the rows of
// H and R of the measured components only. The unscented filter adds the process noise Q
// of an interval once the measurement has been taken, so that the noise enters where the
// next interval starts; C is that covariance: the posterior plus Q.
struct LinearKalman {
    Eigen::VectorXd x;
    Eigen::MatrixXd C;

    void Step(const Eigen::MatrixXd& F, const Eigen::MatrixXd& Q, const Eigen::VectorXd& zFull,
              const Eigen::MatrixXd& H, const Eigen::MatrixXd& R) {
        x = F * x;
        Eigen::MatrixXd P = F * C * F.transpose();
        std::vector<int> used;
        for (int i = 0; i < zFull.size(); ++i)
            if (!std::isnan(zFull(i)))
                used.push_back(i);
        const int k = static_cast<int>(used.size());
        if (k > 0) {
            Eigen::MatrixXd h(k, H.cols()), r(k, k);
            Eigen::VectorXd z(k);
            for (int a = 0; a < k; ++a) {
                h.row(a) = H.row(used[a]);
                z(a) = zFull(used[a]);
                for (int b = 0; b < k; ++b)
                    r(a, b) = R(used[a], used[b]);
            }
            const Eigen::MatrixXd S = h * P * h.transpose() + r;
            const Eigen::MatrixXd K = P * h.transpose() * S.inverse();
            x += K * (z - h * x);
            P = (Eigen::MatrixXd::Identity(P.rows(), P.cols()) - K * h) * P;
        }
        C = P + Q;
    }
};

// A drifting two-state system measured in both states, some components missing: the
// unscented filter is exact on a linear model, so it must agree with the linear filter,
// and a missing component must leave out exactly its rows and columns of R.
TEST(UKF, EqualsLinearKalmanFilterWithMissingComponents) {
    const double h = 0.1;
    const Eigen::MatrixXd F = Matrix(2, 2, {1, h, -0.3 * h, 1 - 0.1 * h});
    const Eigen::MatrixXd H = Matrix(2, 2, {1, 0, 0.5, 1});
    estimator::KalmanModel model;
    model.n = 2;
    model.m = 2;
    model.P0 = Matrix(2, 2, {2, 0.3, 0.3, 1});
    model.Q = Matrix(2, 2, {0.01, 0.002, 0.002, 0.02});
    model.R = Matrix(2, 2, {0.3, 0.1, 0.1, 0.7});

    // Both measured, the first missing, the second missing, none: in turn.
    const auto measurement = [](double t) {
        const int k = static_cast<int>(std::lround(t / 0.1));
        Eigen::VectorXd z(2);
        z << std::sin(0.7 * k), 0.5 * std::cos(0.3 * k);
        if (k % 4 == 1 || k % 4 == 3)
            z(0) = kNaN;
        if (k % 4 == 2 || k % 4 == 3)
            z(1) = kNaN;
        return z;
    };
    estimator::KalmanFunctions functions;
    functions.propagate = [&](double t, const double* x, double& tNext, double* xNext) {
        Eigen::Map<Eigen::VectorXd>(xNext, 2) = F * Eigen::Map<const Eigen::VectorXd>(x, 2);
        tNext = t + h;
    };
    functions.expected = [&](double, const double* x, Eigen::VectorXd& y) {
        y = H * Eigen::Map<const Eigen::VectorXd>(x, 2);
    };
    functions.actual = [&](double t, const double*, Eigen::VectorXd& z) { z = measurement(t); };

    estimator::UKF filter(model, &functions);
    const double x0[2] = {1.0, -0.5};
    filter.Init(0.0, x0);
    LinearKalman reference{Eigen::Map<const Eigen::VectorXd>(x0, 2), model.P0};

    for (int k = 1; k <= 40; ++k) {
        SCOPED_TRACE(k);
        filter.Predict((k - 1) * h, h);
        filter.Update();
        reference.Step(F, model.Q, measurement(k * h), H, model.R);
        EXPECT_EQ(filter.MeasurementAvailable(), k % 4 != 3);
        EXPECT_LT((filter.GetState() - reference.x).cwiseAbs().maxCoeff(), 1e-9);
        EXPECT_LT((filter.GetCovariance() - reference.C).cwiseAbs().maxCoeff(), 1e-9);
    }
}

// Sigma points spread each state by sqrt(n) times its own standard deviation, also when
// the decomposition pivots the larger variance first.
TEST(UKF, SigmaPointsFollowTheCovariance) {
    estimator::KalmanModel model;
    model.n = 2;
    model.P0 = Matrix(2, 2, {1, 0, 0, 4});
    model.Q = Eigen::MatrixXd::Zero(2, 2);
    model.R = Eigen::MatrixXd::Zero(0, 0);
    estimator::KalmanFunctions functions;
    functions.propagate = [](double t, const double* x, double& tNext, double* xNext) {
        xNext[0] = x[0];
        xNext[1] = x[1];
        tNext = t + 1.0;
    };
    functions.expected = [](double, const double*, Eigen::VectorXd& y) { y.resize(0); };
    functions.actual = [](double, const double*, Eigen::VectorXd& z) { z.resize(0); };
    estimator::UKF filter(model, &functions);
    const double x0[2] = {3.0, -1.0};
    filter.Init(0.0, x0);
    filter.Predict(0.0, 1.0);

    const Eigen::MatrixXd& X = filter.GetSigmaPoints();
    ASSERT_EQ(X.cols(), 5);
    EXPECT_EQ(X.col(0), Eigen::Vector2d(3.0, -1.0));
    const double spread = std::sqrt(2.0);
    std::vector<Eigen::Vector2d> offsets;
    for (int i = 1; i < 5; ++i)
        offsets.push_back(X.col(i) - X.col(0));
    for (const Eigen::Vector2d& expected :
         {Eigen::Vector2d(spread, 0), Eigen::Vector2d(-spread, 0), Eigen::Vector2d(0, 2 * spread),
          Eigen::Vector2d(0, -2 * spread)}) {
        bool found = false;
        for (const auto& offset : offsets)
            found = found || (offset - expected).norm() < 1e-14;
        EXPECT_TRUE(found) << expected.transpose();
    }
    // Without a measurement the covariance is the prediction.
    filter.Update();
    EXPECT_FALSE(filter.MeasurementAvailable());
    EXPECT_LT((filter.GetCovariance() - model.P0).cwiseAbs().maxCoeff(), 1e-14);
}

} // namespace
