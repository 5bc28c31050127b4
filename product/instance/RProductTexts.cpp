#include "instance/RProductTexts.h"

#include "core/RLibraryGlobals.h"

namespace {

// Key, help text (markup as every parameter's help). Modules that share a paragraph refer to it
// by key; a text may pull in another with "{{{key}}}".
constexpr RRegisteredText kProductTexts[] = {
    {"P_PanLaw",
     "<name>Panorama law</name> defines how loud a centred signal becomes when panned fully to one side. "
     "At 6 dB the side that receives the other channel's signal gains up to +6 dB, at 0 dB the level stays "
     "unchanged and at negative values the panned signal becomes quieter."},
    {"P_Widening",
     "<name>Widening</name> changes the stereo width: negative values narrow the image down to mono at the "
     "minimum, positive values widen it by raising the difference between the channels."},
    {nullptr, nullptr},
};

}  // namespace

void RegisterProductTexts() { RegisterTexts(kProductTexts); }
