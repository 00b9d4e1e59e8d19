#include "CExceptions.h"
#include "CKalmanIntegrator.h"
#include "CKvIntegrator.h"
#include "IKvIntegrator.h"
#include "KalmanTestModels.h"
#include "ModelTest.h"
#include "estimator/UKF.h"

#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

using ::testing::HasSubstr;
using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

const std::string kTestLib = std::string(KORVO_KALMAN_PLUGIN_DIR) + "/kalmantest";

std::string Object(const std::string& key, const std::string& name, const std::string& params) {
    return "<Lib LibName=\"" + kTestLib + "\" SimObject=\"KalmanTest/" + key + "\" Name=\"" + name +
           "\" " + params + "/>";
}

const CKalmanIntegrator& KalmanOf(CKvSim& sim) {
    auto* integrator = dynamic_cast<CKvIntegrator*>(sim.GetIntegrator());
    EXPECT_NE(integrator, nullptr);
    return dynamic_cast<const CKalmanIntegrator&>(integrator->GetSolver());
}

// The first error that building the model or one of its first steps raises ("" for none);
// after a failed step the integrator's states must still be numbers.
std::string FirstError(ModelTest& test, const std::string& xml, int steps) {
    std::unique_ptr<CKvSim> sim;
    try {
        sim = test.Build(xml);
    } catch (const CExceptions& e) {
        return e.what();
    }
    for (int i = 0; i < steps; ++i) {
        try {
            sim->PerformSingleStep();
        } catch (const CExceptions& e) {
            const double* x = sim->GetIntegrator()->GetStates();
            for (int s = 0; s < sim->GetNumStates(); ++s)
                EXPECT_TRUE(std::isfinite(x[s])) << "state " << s << " after: " << e.what();
            return e.what();
        }
    }
    return "";
}

// A target at constant velocity, measured in position with seeded noise, behind a state
// that takes no part in the estimation: the unscented filter is exact on this linear
// model, so its estimate and covariance must be those of the linear Kalman filter, for
// every inner solver (each integrates pos' = vel exactly) and update interval.
TEST(KalmanIntegrator, TargetEstimateEqualsLinearKalmanFilter) {
    struct Case {
        const char* name;
        int method; // INTEGRATORMETHOD
        double h, hmin;
    };
    const Case cases[] = {
        {"Euler1 every step", 0, 0.1, 0.1},
        {"StableSolver every second step", 1, 0.1, 0.2},
        {"RKCK45 every fourth step", 2, 0.05, 0.2},
        {"Heun every step", 4, 0.05, 0.05},
    };
    const Eigen::Matrix2d P0 = (Eigen::Matrix2d() << 4, 0.5, 0.5, 1).finished();
    const Eigen::Matrix2d Q = (Eigen::Matrix2d() << 0.001, 0.002, 0.002, 0.01).finished();
    const double R = 0.25, sigma = 0.5, p0 = 0.0, v0 = 2.0;
    const uint64_t seed = 7;
    const std::string target = Object("Target", "Target",
                                      "X0=\"1,0\" TruthX0=\"0,2\" P0=\"4,0.5,0.5,1\" "
                                      "Q=\"0.001,0.002,0.002,0.01\" R=\"0.25\" Sigma=\"0.5\" "
                                      "Seed=\"7\"");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelTest test(std::string("target_") + std::to_string(c.method));
        const std::string integration =
            "TOUTPUT=\"0,0:1:5,5\" INTEGRATORMETHOD=\"" + std::to_string(c.method) +
            "\" STEPSIZE=\"" + std::to_string(c.h) + "\" HMIN=\"" + std::to_string(c.hmin) + "\"";
        auto sim = test.Build(ModelXml(integration, Object("Drift", "D", "") + target));
        const CKalmanIntegrator& kalman = KalmanOf(*sim);
        const auto& filter = kalman.GetFilter();
        const int every = static_cast<int>(std::lround(c.hmin / c.h));
        ASSERT_EQ(kalman.GetStepsPerInterval(), static_cast<uint32_t>(every));

        const Eigen::Matrix2d F = (Eigen::Matrix2d() << 1, c.h, 0, 1).finished();
        Eigen::Vector2d x(1, 0);
        // The linear filter of x(k+1) = Phi (x(k) + w(k)), Phi the transition over one update
        // interval: the unscented filter adds Q once the measurement is taken, so C is the
        // posterior plus Q.
        Eigen::Matrix2d C = P0, transition = Eigen::Matrix2d::Identity();
        for (int k = 1; k <= 40; ++k) {
            SCOPED_TRACE(k);
            ASSERT_EQ(sim->PerformSingleStep(), StepResult::kRunning);
            x = F * x;
            transition = F * transition;
            if (k % every == 0) {
                Eigen::Matrix2d P = transition * C * transition.transpose();
                transition.setIdentity();
                const double t = k * c.h;
                const double z =
                    p0 + v0 * t +
                    sigma * kalmantest::GaussianNoise(seed, kalmantest::SampleIndex(t));
                const double s = P(0, 0) + R;
                const Eigen::Vector2d gain = P.col(0) / s;
                x += gain * (z - x(0));
                P -= gain * s * gain.transpose();
                C = P + Q;
            }
            const double* states = sim->GetIntegrator()->GetStates();
            EXPECT_NEAR(states[0], std::exp(-k * c.h), 0.05); // D, not estimated
            EXPECT_NEAR(states[1], x(0), 1e-9);
            EXPECT_NEAR(states[2], x(1), 1e-9);
            const Eigen::MatrixXd& filterP = filter.GetCovariance();
            EXPECT_LT((filterP.block(1, 1, 2, 2) - C).cwiseAbs().maxCoeff(), 1e-9);
            EXPECT_LT(filterP.row(0).cwiseAbs().maxCoeff(), 1e-12);
        }
    }
}

// A pendulum released at 0.8 rad (well outside the linear range), measured in angle with
// noise of 0.05 rad, the filter starting from a wrong angle and rate: after the transient
// the angle estimate is better than a single measurement, and the covariance stays
// symmetric positive definite throughout.
TEST(KalmanIntegrator, PendulumEstimateConverges) {
    const double gl = 9.81, theta0 = 0.8, sigma = 0.05, h = 0.01, end = 60.0;
    ModelTest test("pendulum");
    auto sim = test.Build(
        ModelXml("TOUTPUT=\"0,0:1:60,60\" INTEGRATORMETHOD=\"2\" STEPSIZE=\"0.01\" HMIN=\"0.05\"",
                 Object("Pendulum", "P",
                        "GL=\"9.81\" X0=\"0.3,0.5\" TruthX0=\"0.8,0\" P0=\"1,0,0,4\" "
                        "Q=\"1e-06,0,0,1e-05\" R=\"0.0025\" Sigma=\"0.05\" Seed=\"11\"")));
    const auto& filter = KalmanOf(*sim).GetFilter();
    kalmantest::PendulumTruth truth(gl, theta0, 0.0);
    double squares = 0.0;
    int samples = 0;
    for (int k = 1; k * h <= end; ++k) {
        ASSERT_EQ(sim->PerformSingleStep(), StepResult::kRunning) << k;
        const double t = k * h;
        const double error = sim->GetIntegrator()->GetStates()[0] - truth.ThetaAt(t);
        if (t > 10.0) {
            squares += error * error;
            ++samples;
        }
        const Eigen::MatrixXd& P = filter.GetCovariance();
        ASSERT_TRUE(P.allFinite()) << "t = " << t;
        ASSERT_LE((P - P.transpose()).cwiseAbs().maxCoeff(), 1e-12 * P.cwiseAbs().maxCoeff())
            << "t = " << t;
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(P);
        ASSERT_GT(eigen.eigenvalues().minCoeff(), 0.0) << "t = " << t;
    }
    const double rms = std::sqrt(squares / samples);
    EXPECT_LT(rms, sigma);
}

// Set-up and step errors, each with the engine's message, and no NaN left in the states.
TEST(KalmanIntegrator, RefusesBrokenModelsWithClearErrors) {
    struct Case {
        const char* name;
        const char* integration;
        const char* shape;   // parameters of the Kalman object "K"
        const char* message; // a part of the error; "" when the run must go on
    };
    const Case cases[] = {
        {"P0 of the wrong size", "STEPSIZE=\"0.1\" HMIN=\"0.1\"", "States=\"3\" P0=\"1,1\"",
         "KalmanObject : K supplied a covariance matrix P0 with dimension 2 x 2. Expected 3 x 3."},
        {"no states", "STEPSIZE=\"0.1\" HMIN=\"0.1\"", "States=\"0\" Measurements=\"0\"",
         "The Kalman integrator needs at least one state to estimate, but the model with the "
         "Kalman filter objects K has none."},
        {"unknown inner method", "INTEGRATORMETHOD=\"5\" STEPSIZE=\"0.1\" HMIN=\"0.1\"", "",
         "The integration method in the input is not supported."},
        {"no fixed step", "STEPSIZE=\"0\" HMIN=\"0.1\"", "",
         "The integration method does not support variable time steps."},
        {"interval not a multiple of the step", "STEPSIZE=\"0.01\" HMIN=\"0.015\"", "",
         "Inconsistent time between integrator and Kalman filter with difference "
         "t_integrator - t_kalman: "},
        {"expected measurement too short", "STEPSIZE=\"0.1\" HMIN=\"0.1\"",
         "Measurements=\"3\" ExpectedLength=\"2\"",
         "KalmanObject : K has inconsistent dimensions on measurement vector versus noise "
         "matrix R: Expected 3 rows, but ExpectedMeasurementOutput(..) returned a vector with 2 "
         "rows"},
        {"actual measurement too long", "STEPSIZE=\"0.1\" HMIN=\"0.1\"", "ActualLength=\"2\"",
         "KalmanObject : K has inconsistent dimensions on measurement vector versus noise "
         "matrix R: Expected 1 rows, but ActualMeasurementOutput(..) returned a vector with 2 "
         "rows"},
        {"negative variance", "STEPSIZE=\"0.1\" HMIN=\"0.1\"", "States=\"2\" P0=\"1,-0.5\"",
         "KalmanFilter: Robust Cholesky Matrix decomposition failed! The covariance of K::x"},
        {"variance below zero by rounding", "STEPSIZE=\"0.1\" HMIN=\"0.1\"",
         "States=\"2\" P0=\"1,-1e-14\"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelTest test("errors");
        const std::string xml = ModelXml(std::string("TOUTPUT=\"0,0:1:2,2\" ") + c.integration,
                                         Object("Shape", "K", c.shape));
        const std::string error = FirstError(test, xml, 5);
        if (*c.message == '\0')
            EXPECT_EQ(error, "");
        else
            EXPECT_THAT(error, HasSubstr(c.message));
    }
}

// The lines that go to the console beside the logger: the warning for an update interval
// below the step, and the trace of P around every update when HMIN is negative.
TEST(KalmanIntegrator, ConsoleLinesFollowHmin) {
    struct Case {
        const char* hmin;
        bool warning;
        int updatesPrinted;
    };
    const Case cases[] = {{"1e-60", true, 0}, {"0.1", false, 0}, {"-0.1", false, 3}};
    const std::string warning =
        "Warning: The Kalman Integrator needs 'HMin' to be set larger or equal to step size.\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hmin);
        ModelTest test("console");
        testsupport::CoutCapture capture;
        auto sim = test.Build(ModelXml(
            std::string("TOUTPUT=\"0,0:0.1:0.3,0.3\" STEPSIZE=\"0.01\" HMIN=\"") + c.hmin + "\"",
            Object("Shape", "K", "")));
        EXPECT_EQ(ModelTest::RunToEnd(*sim), StepResult::kEnded);
        const std::string text = capture.Text();
        EXPECT_EQ(text.find(warning) != std::string::npos, c.warning) << text;
        int before = 0, after = 0;
        for (size_t at = text.find("Before measurement: tr(P) = "); at != std::string::npos;
             at = text.find("Before measurement: tr(P) = ", at + 1))
            ++before;
        for (size_t at = text.find("After measurement : tr(P) = "); at != std::string::npos;
             at = text.find("After measurement : tr(P) = ", at + 1))
            ++after;
        EXPECT_EQ(before, c.updatesPrinted) << text;
        EXPECT_EQ(after, c.updatesPrinted) << text;
    }
}

} // namespace
