// The contract between a host container and a control placed in it.
//
// The host side is a Site: it owns the control's drawing surface, holds the
// control's outer Width and Height, answers the ambient UserMode, turns
// Refresh into a Paint event, and delivers the control's events.  The
// control side is a UserControl: the four event handlers.
//
//     Site site;                      // the host's placement
//     RKestrin control(site);         // attaches; the site raises Initialize
//     site.raiseReadProperties(bag);  // a saved instance is loaded
//     site.raisePaint();              // the host repaints
//
// Every operation runs on the caller's thread; an error raised by a handler
// or by the site ends the calling operation with that error.
#pragma once

#include <cstdint>

#include "kestrin/runtime/property_bag.h"
#include "kestrin/runtime/surface.h"

namespace kestrin::runtime {

class UserControl {
public:
    virtual ~UserControl() = default;

    // Raised once, when the control is attached to its site, before any
    // other event.
    virtual void Initialize() = 0;
    // Raised whenever the surface must be redrawn, also after Refresh.
    virtual void Paint() = 0;
    // Raised after Initialize when a saved instance is loaded.
    virtual void ReadProperties(PropertyBag& bag) = 0;
    // Raised whenever the host saves the instance.
    virtual void WriteProperties(PropertyBag& bag) = 0;
};

class Site {
public:
    // Default placement: a 120 x 120 pixel control in a running host.
    static constexpr int32_t DEFAULT_SIZE = 120;

    // A site of width x height pixels; its outer Width and Height are the
    // same figures (the site's unit is the pixel).  userMode: true while the
    // host runs, false in design mode.
    explicit Site(int32_t width = DEFAULT_SIZE, int32_t height = DEFAULT_SIZE, bool userMode = true);
    virtual ~Site() = default;
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    // Attaches the control and raises its Initialize.  One control per site;
    // attaching a second is an invalid-argument error.
    void attach(UserControl& control);
    // Detaches the control (no events reach it afterwards).
    void detach(const UserControl& control) noexcept;
    UserControl* control() const noexcept { return control_; }

    // Event delivery; without an attached control they do nothing.
    void raisePaint();
    void raiseReadProperties(PropertyBag& bag);
    void raiseWriteProperties(PropertyBag& bag);

    // Ambient.UserMode.
    virtual bool UserMode() const { return userMode_; }
    void setUserMode(bool userMode) noexcept { userMode_ = userMode; }

    // Repaint now: raises Paint.
    virtual void Refresh();

    // The control's outer size in the site's unit (pixels), single
    // precision, stored as given.  Setting one also resizes the surface to
    // the value rounded to whole pixels (negative values give 0); a value
    // that is not a number, or a size above Surface::MAX_PIXELS, is an
    // invalid-argument error that changes nothing.
    virtual float Width() const { return width_; }
    virtual void Width(float value);
    virtual float Height() const { return height_; }
    virtual void Height(float value);

    Surface& surface() noexcept { return surface_; }
    const Surface& surface() const noexcept { return surface_; }

private:
    static int32_t toPixels(float value, const char* what);

    Surface surface_;
    UserControl* control_ = nullptr;
    bool userMode_ = true;
    float width_ = 0;
    float height_ = 0;
};

}  // namespace kestrin::runtime
