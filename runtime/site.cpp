/*
 * Connects one control with the surface it draws on, and passes paint and property events on to
 * that control. Without an attached control the raise methods do nothing. Width and Height keep
 * the float as given and resize the surface to the rounded pixels.
 */
#include "kestrin/runtime/site.h"

#include <cmath>
#include <string>

#include "kestrin/core/error.h"

namespace kestrin::runtime {

Site::Site(int32_t width, int32_t height, bool userMode)
    : surface_(width, height),
      userMode_(userMode),
      width_(static_cast<float>(width)),
      height_(static_cast<float>(height)) {}

// Attaching the same control again is allowed and runs Initialize again. control_ is set first, so
// the site already knows its control while that control initialises.
void Site::attach(UserControl& control) {
    if (control_ != nullptr && control_ != &control) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: the site already holds a control");
    }
    control_ = &control;
    control.Initialize();
}

void Site::detach(const UserControl& control) noexcept {
    if (control_ == &control) control_ = nullptr;
}

void Site::raisePaint() {
    if (control_) control_->Paint();
}

void Site::raiseReadProperties(PropertyBag& bag) {
    if (control_) control_->ReadProperties(bag);
}

void Site::raiseWriteProperties(PropertyBag& bag) {
    if (control_) control_->WriteProperties(bag);
}

void Site::Refresh() {
    raisePaint();
}

// NaN is refused first, because it fails both comparisons below and would reach the cast. Sizes of
// zero or less give 0.
int32_t Site::toPixels(float value, const char* what) {
    if (std::isnan(value)) {
        throwError(ErrorKind::InvalidArgument,
                   std::string("invalid argument: the control's ") + what + " is not a number");
    }
    if (value <= 0) return 0;
    const float rounded = std::nearbyint(value);
    if (rounded > static_cast<float>(Surface::MAX_PIXELS)) {
        throwError(ErrorKind::InvalidArgument, std::string("invalid argument: the control's ") + what + " " +
                                                   std::to_string(value) + " exceeds the largest surface (" +
                                                   std::to_string(Surface::MAX_PIXELS) + " pixels)");
    }
    return static_cast<int32_t>(rounded);
}

// The surface is resized first, so a refused size leaves width_ as it was.
void Site::Width(float value) {
    surface_.resize(toPixels(value, "Width"), surface_.height());
    width_ = value;
}

void Site::Height(float value) {
    surface_.resize(surface_.width(), toPixels(value, "Height"));
    height_ = value;
}

}  // namespace kestrin::runtime
