#pragma once
#include <memory>

namespace dorv {

// A box holding a weak reference, for lists and closures that must not keep an object alive.
// `value.lock()` gives the object while it still exists, else null.
template <typename T> struct WeakBox {
    WeakBox() = default;
    explicit WeakBox(const std::shared_ptr<T> &object) : value(object) {}
    std::weak_ptr<T> value;
};

} // namespace dorv
