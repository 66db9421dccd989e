/*
 * Keeps the preview camera as a target point plus yaw, pitch and distance, and derives the eye
 * from them with `direction`. Orbit mode turns the eye around a fixed target. Look and eyes modes
 * keep the eye still and move the target instead. Pan always moves the target. `moved_` records
 * that the operator changed the view, and `show` reads it so that a rebuilt scene does not undo
 * that change.
 */
#include "DorvCore/led3d/Led3DCamera.h"

#include "DorvCore/led3d/Led3DScene.h"
#include "DorvCore/led3d/Led3DPanel.h"

#include <algorithm>
#include <cmath>

namespace dorv {

// Yaw 0 and pitch 0 give (0, 0, 1); pitch raises y. The result is a unit vector because sin² +
// cos² = 1 on both axes.
Led3DVec Led3DCamera::direction(double yaw, double pitch) {
    return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

double Led3DCamera::near() const {
    // 1% of the distance, kept between 5 cm and 1 m; e.g. a distance of 9.2 gives 0.092.
    return std::clamp(0.01 * distance_, 0.05, 1.0);
}

bool Led3DCamera::hidesPerson() const {
    if (mode_ == Led3DCameraMode::eyes)
        return true;
    if (!person_)
        return false;
    const Led3DVec e = eye();
    const double dx = e.x - person_->x, dz = e.z - person_->z;
    // The eye is inside the figure within 0.4 m horizontally of its axis, between its floor and 15
    // cm above its head.
    return std::sqrt(dx * dx + dz * dz) < 0.4 && e.y > person_->y0 && e.y < person_->y0 + person_->height + 0.15;
}

std::string_view Led3DCamera::hint() const {
    return mode_ == Led3DCameraMode::orbit ? Led3DPanels::hint : Led3DPanels::lookHint;
}

void Led3DCamera::reset() {
    yaw_ = 0.5;
    pitch_ = 0.2;
    // Scales with the stage; the default radius of 4 gives 9.2 m.
    distance_ = 2.3 * radius_;
    target_ = target0_;
    fov_ = fov0;
    moved_ = false;
    mode_ = Led3DCameraMode::orbit;
}

void Led3DCamera::fromEyes(bool aim) {
    if (!person_)
        return;
    // The eye point sits at 94% of the person's height.
    const Led3DVec E{person_->x, person_->y0 + 0.94 * person_->height, person_->z};
    if (aim) {
        const double gx = target0_.x - person_->x, gz = target0_.z - person_->z;
        const double h = std::max(std::sqrt(gx * gx + gz * gz), 1e-9);
        const double dy = target0_.y - E.y;
        // `direction` points from target to eye, so the angles use negated differences to face
        // from E toward `target0_`.
        yaw_ = std::atan2(-gx, -gz);
        pitch_ = std::clamp(std::atan2(-dy, h), -1.2, 1.2);
        distance_ = std::max(std::sqrt(dy * dy + h * h), 1.0);
        fov_ = fovEyes;
    }
    // Chosen so that `eye()` = target + direction × distance lands exactly on E.
    target_ = E - direction(yaw_, pitch_) * distance_;
}

void Led3DCamera::show(const Led3DScene &scene, bool first) {
    const double oldRadius = radius_;
    target0_ = scene.target();
    radius_ = scene.radius();
    person_ = scene.person();
    if (first) {
        reset();
        return;
    }
    // Eyes mode follows the person to its new place, or resets when the new scene has none.
    if (mode_ == Led3DCameraMode::eyes) {
        if (!person_)
            reset();
        else
            fromEyes(false);
        return;
    }
    if (moved_)
        return;
    target_ = scene.target();
    if (mode_ == Led3DCameraMode::orbit)
        distance_ = std::clamp(distance_ * radius_ / oldRadius, 0.35 * radius_, 8 * radius_);
}

bool Led3DCamera::setMode(Led3DCameraMode mode) {
    switch (mode) {
    case Led3DCameraMode::look:
        mode_ = Led3DCameraMode::look;
        return true;
    case Led3DCameraMode::eyes:
        if (!person_)
            return false;
        fromEyes(true);
        moved_ = true;
        mode_ = Led3DCameraMode::eyes;
        return true;
    case Led3DCameraMode::orbit:
        // Leaving eyes mode does not orbit from the head; it restores the default view.
        if (mode_ == Led3DCameraMode::eyes) {
            reset();
            return true;
        }
        pitch_ = std::clamp(pitch_, 0.02, 1.35);
        fov_ = fov0;
        mode_ = Led3DCameraMode::orbit;
        return true;
    }
    return false;
}

void Led3DCamera::look(double dx, double dy, double viewHeight) {
    // Radians per point, so dragging across the full view height turns by one field of view.
    const double k = fov_ / std::max(viewHeight, 100.0);
    const Led3DVec E = eye();
    yaw_ += k * dx;
    pitch_ = std::clamp(pitch_ - k * dy, -1.3, 1.3);
    // Moves the target so that the eye stays at E.
    target_ = E - direction(yaw_, pitch_) * distance_;
    moved_ = true;
}

void Led3DCamera::drag(double dx, double dy, double viewHeight) {
    if (mode_ != Led3DCameraMode::orbit) {
        look(dx, dy, viewHeight);
        return;
    }
    yaw_ -= 0.008 * dx;
    pitch_ = std::clamp(pitch_ + 0.006 * dy, 0.02, 1.35);
}

void Led3DCamera::pan(double dx, double dy, double viewHeight) {
    if (mode_ == Led3DCameraMode::eyes)
        mode_ = Led3DCameraMode::look;
    // Metres per point at the target's depth, so the scene under the cursor follows it.
    const double s = 2 * std::max(distance_, 0.5 * radius_) * std::tan(fov_ / 2) / std::max(viewHeight, 100.0);
    const Led3DVec right{std::cos(yaw_), 0, -std::sin(yaw_)};
    const Led3DVec up{-std::sin(yaw_) * std::sin(pitch_), std::cos(pitch_), -std::cos(yaw_) * std::sin(pitch_)};
    target_ = target_ + right * (-dx * s) + up * (dy * s);
    moved_ = true;
}

void Led3DCamera::zoom(double factor) {
    if (!std::isfinite(factor) || !(factor > 0))
        return;
    // Orbit moves closer; the other modes narrow the lens between 0.15 and 1.4 rad.
    if (mode_ == Led3DCameraMode::orbit)
        distance_ = std::clamp(distance_ * factor, 0.35 * radius_, 8 * radius_);
    else
        fov_ = std::clamp(fov_ * factor, 0.15, 1.4);
}

} // namespace dorv
