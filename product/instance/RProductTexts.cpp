/*
 * Holds the product's shared help paragraphs as a constant table of key and text pairs and hands
 * that table in one call to the framework's text registry. Code elsewhere reaches a paragraph by
 * its key string, so the compiler does not notice when a renamed or misspelt key no longer
 * matches. The name inside a text does not identify it: Dry/Wet is the visible name under
 * D_DryWet, Comp_DryWet and Reverb_DryWet, each with its own wording. A pair of null pointers
 * closes the table, and new entries belong before it. Long texts are written as adjacent literals,
 * which join without a separator, so each piece but the last ends with its own space.
 */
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
    {"D_Threshold",
     "<name>Threshold</name> is the level from which the processing starts to act. Below it the signal passes as it is; above it the ratio of the stage decides how much the level changes."},
    {"D_Ratio",
     "<name>Ratio</name> sets how strongly the level above the threshold is changed: at 4 : 1 a rise of 4 dB at the input comes out as 1 dB. The highest value acts as a limiter; values below 1 : 1 expand instead of compressing."},
    {"D_Attack",
     "<name>Attack</name> is how quickly the level detector follows a rising signal. Short times catch transients, longer ones let the first part of a note through before the gain changes."},
    {"D_Release",
     "<name>Release</name> is how quickly the level detector lets go once the signal falls again. Short times follow the material closely and may pump, long times give a smoother, slower recovery."},
    {"D_ReleaseMode",
     "<name>Release mode</name> chooses how the release time is applied: <value>Manual</value> uses the release as set, the automatic modes lengthen it for sustained material and shorten it for short peaks, the linear modes fall at a constant rate and <value>Opto</value> recovers like an optical compressor, fast at first and slowly at the end."},
    {"D_AutoReleaseSpeed",
     "<name>Auto speed</name> sets how fast the automatic release modes adapt the release time to the material."},
    {"D_PeakHold",
     "<name>Peak hold</name> keeps the detected level at its peak for this long before the release begins, which avoids the gain rippling along with low frequencies."},
    {"D_RMSLength",
     "<name>RMS length</name> is the window over which the detector averages the signal's power. At its lowest setting (<value>Peak</value>) the detector follows the peak level; longer windows follow the loudness."},
    {"D_LookAhead",
     "<name>Look-ahead</name> delays the audio against the level detector, so that the gain is already lowered when a peak arrives. It adds the same amount of latency."},
    {"D_LinkChannels",
     "<name>Link channels</name> decides how much the channels share one level detector. At 100% every channel gets the same gain and the stereo image stays in place; at 0% each channel is processed on its own."},
    {"D_DryWet",
     "<name>Dry/Wet</name> mixes the processed signal with the unprocessed one. Lower values give parallel processing, which keeps the transients of the dry signal."},
    {"D_TempGain",
     "<name>Temp gain</name> raises or lowers the input before the processing and gives the change back at the output, so it moves the signal against the threshold without changing the output level."},
    {"D_ShapeMode",
     "<name>Mode</name> chooses the domain in which the level detector reads the transfer curve: <value>Linear</value> amplitude, <value>Squared</value> amplitude (power) or <value>Logarithmic</value> level in decibels. It changes how the curve's knee behaves."},
    {"D_GateThreshold",
     "<name>Threshold</name> of the gate: a signal that stays below it is attenuated, a signal above it passes."},
    {"D_GateRatio",
     "<name>Ratio</name> of the gate sets how steeply the level falls below the gate's threshold; high values close the gate almost completely."},
    {"D_SideChainPanel",
     "<name>Side-chain</name> panel shapes the signal the level detector listens to: a high-pass and a low-pass filter with resonance, the side-chain input instead of the main input, and the side-chain gain. Only the detection changes, the audio itself is not filtered."},
    {"Comp_DryWet",
     "<name>Dry/Wet</name> of the compander mixes its processed signal with the signal before it."},
    {"Cross_Slope",
     "<name>Slope</name> is the steepness of the crossover filters that split the signal into bands. Steeper slopes separate the bands more cleanly, gentler ones make the split less audible."},
    {"F_FilterType",
     "<name>Type</name> chooses the filter that the modulation sweeps: low-pass, high-pass, band-pass, notch, peak and shelf types of several slopes, and the formant, comb and special types."},
    {"R_SequenceLength",
     "<name>Sequence length</name> is the number of steps the sequences run before they start again."},
    {"R_Tempo",
     "<name>Tempo</name> is the speed of the sequences in beats per minute, used while they do not follow the host's tempo."},
    {"R_Triggering",
     "<name>Triggering</name> decides when a new sequence starts: at once or at the next bar, and either repeating or played a single time."},
    {"Reverb_Algorithm",
     "<name>Algorithm</name> is the text that describes the late reverberation network of this generator: its delays, diffusers and feedback paths. It is written by the designer and may be edited by hand."},
    {"Reverb_Cross",
     "<name>Cross</name> feeds each channel's reverberation into the other channels. Higher values blend the channels and give a wider, less localised tail."},
    {"Reverb_Input",
     "<name>Input</name> chooses what feeds this generator: the dry input, the output of the previous generator, or a mix of both."},
    {"Reverb_Output",
     "<name>Output</name> chooses what this generator passes on: its own output, the signal it received from the previous generator, or a mix of both."},
    {"Reverb_DryWet",
     "<name>Dry/Wet</name> mixes the reverberation with the unprocessed input. At 0% only the dry signal is heard, at 100% only the reverb."},
    {"Reverb_Predelay",
     "<name>Predelay</name> is the time between the direct sound and the start of the reverberation. A longer predelay keeps the source clear in front of the room."},
    {"Reverb_EarlyLate",
     "<name>Early/late</name> balances the early reflections against the late reverberation: lower values favour the reflections, higher values the reverb tail."},
    {"Reverb_ER_Mode",
     "<name>Mode</name> chooses how the early reflections are generated, from a direct set of taps to diffuse room, reverb, canyon and ringing patterns."},
    {"Reverb_Dynamics",
     "<name>Dynamics</name> panel compresses, expands or gates the reverb, for example to duck the tail while the dry signal plays."},
    {"Reverb_EQ_Location",
     "<name>Location</name> chooses where the equalizer sits: on the input, on the input after the dynamics, on the reverb, on the reverb after the dynamics, or on the output."},
    {nullptr, nullptr},
};

}  // namespace

// Passes the whole table, closing null pair included, so a new paragraph needs an entry above and
// no change here. The table is constexpr and so is complete before any dynamic initialisation
// runs; the call therefore works during library load, whatever order the static objects of other
// source files are constructed in. Its strings are literals with static storage, so pointers to
// them stay valid for as long as the library is loaded. A table built at run time, or one holding
// temporary strings, would lose both properties.
void RegisterProductTexts() { RegisterTexts(kProductTexts); }
