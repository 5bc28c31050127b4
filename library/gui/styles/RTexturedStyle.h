#pragma once

// RTexturedStyle: the framework's universal style, painted from an XML style definition. This is
// its frame: the descriptor, fresh instances for the window manager's copy-on-write, and one
// variant per DPI scale for windows on scaled screens (each variant owned by this style).
// Threads: the user-interface thread.

#include <memory>
#include <vector>

#include "gui/window/RStyle.h"

class RTexturedStyle : public RStyle {
public:
    RTexturedStyle() = default;
    ~RTexturedStyle() override;

    // Kind 0, flags 1, "RTexturedStyle", "Universal textured style using XML definition".
    const RStyleDescriptor* GetDescriptor() const override;
    // A newly constructed default style (not a copy): the window manager loads the configuration
    // into it.
    RStyle* CloneStyle() const override;
    // The variant for the window's DPI scale, made on first use with this style's configuration
    // at zoom × scale; this style itself on an unscaled screen or without a native window.
    RStyle& GetScaledStyle(RControl& window) override;

private:
    struct Variant {
        double scale;
        std::unique_ptr<RTexturedStyle> style;
    };
    std::vector<Variant> variants;
};
