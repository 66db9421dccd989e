#pragma once
// The viewer camera of one 3D preview: it orbits around the stage, turns in place like a hand-held camera,
// or stands at the eyes of the reference person. Pure arithmetic on the main thread: the view turns mouse
// input into drag, pan and zoom, its renderer reads eye, target, fov, near and far, and each new scene is
// handed over with `show`. Metres and radians.
#include "DorvCore/led3d/Led3DGeometry.h"

#include <optional>
#include <string_view>

namespace dorv {

class Led3DScene;

enum class Led3DCameraMode { orbit, look, eyes };

class Led3DCamera {
public:
    static constexpr double fov0 = 0.75;
    static constexpr double fovEyes = 0.95;

    // The unit vector from the target toward the eye.
    static Led3DVec direction(double yaw, double pitch);

    // Adopts a newly built scene: the first one resets the view; later ones keep what the operator did.
    void show(const Led3DScene &scene, bool first);
    // Back to the default orbit view of the current scene.
    void reset();
    // False (and nothing changes) only for eyes mode without a person.
    bool setMode(Led3DCameraMode mode);
    // A left-button drag of dx, dy points in a view `viewHeight` points high (y grows downward).
    void drag(double dx, double dy, double viewHeight);
    void pan(double dx, double dy, double viewHeight);
    // Below 1 moves closer or narrows the lens; factors that are not finite and positive are ignored.
    void zoom(double factor);

    const Led3DVec &target() const { return target_; }
    double yaw() const { return yaw_; }
    double pitch() const { return pitch_; }
    double distance() const { return distance_; }
    double fov() const { return fov_; }
    Led3DCameraMode mode() const { return mode_; }
    // The operator moved the view away from what the scene proposed.
    bool moved() const { return moved_; }

    Led3DVec eye() const { return target_ + direction(yaw_, pitch_) * distance_; }
    double near() const;
    double far() const { return 30 * radius_ + distance_; }
    bool hasPerson() const { return person_.has_value(); }
    // The person is not drawn: in eyes mode, or while the eye is inside the figure.
    bool hidesPerson() const;
    std::string_view hint() const;

private:
    void fromEyes(bool aim);
    void look(double dx, double dy, double viewHeight);

    Led3DVec target0_{0, 1.5, 0};
    double radius_ = 4;
    std::optional<Led3DPerson> person_;
    Led3DVec target_{0, 1.5, 0};
    double yaw_ = 0.5;
    double pitch_ = 0.2;
    double distance_ = 10;
    double fov_ = fov0;
    Led3DCameraMode mode_ = Led3DCameraMode::orbit;
    bool moved_ = false;
};

} // namespace dorv
