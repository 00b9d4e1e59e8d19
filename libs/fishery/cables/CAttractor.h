#pragma once

// A moving point that pulls cable nodes within a radius towards itself with a spring and
// a damper, scaled by a factor that the owner sets. World frame, z down.
class CAttractorBase {
public:
    virtual void SetFactor(double factor) { f = factor; }
    // force = the attraction on a node at p with velocity v.
    virtual void ComputeForce(double* force, const double* p, const double* v) = 0;
    virtual void AddForce(double* force, const double* p, const double* v) = 0;
    // As AddForce with the factor multiplied by scale.
    virtual void AddScaledForce(double* force, double scale, const double* p, const double* v) = 0;
    // Inside the radius, force = the spring and damper alone; outside it is left as it is.
    virtual void SetForce(double* force, const double* p, const double* v);
    virtual bool IsInside(const double* p) = 0;

    void SetPosition(const double* position);
    void SetVelocity(const double* velocity);
    double Factor() const { return f; }

protected:
    // Attractors belong to their owner and are never deleted through this base.
    ~CAttractorBase() = default;

    double a[3] = {0.0, 0.0, 0.0};  // position [m]
    double va[3] = {0.0, 0.0, 0.0}; // velocity [m/s]
    double f = 1.0;                 // factor
};

// The attractor of a seine vessel's net bin or warps: within the radius R a node feels
// f (c (va - v) - k (p - a)), and a node under water there is also pushed up by 1000 N per
// metre of depth, unscaled.
class CAttractorNetBin final : public CAttractorBase {
public:
    void Init(double radius, double stiffness, double damping);
    void ComputeForce(double* force, const double* p, const double* v) override;
    void AddForce(double* force, const double* p, const double* v) override;
    void AddScaledForce(double* force, double scale, const double* p, const double* v) override;
    void SetForce(double* force, const double* p, const double* v) override;
    bool IsInside(const double* p) override;

private:
    // Adds factor (c (va - v) - k (p - a)) when p is inside; false outside.
    bool AddSpringAndDamper(double* force, double factor, const double* p, const double* v) const;

    double R = 0.0; // radius [m]
    double k = 0.0; // stiffness [N/m]
    double c = 0.0; // damping [N s/m]
};
