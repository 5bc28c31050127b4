#pragma once

// REnvelopeHolder: an object that stands for one envelope and its lock (a graph layer showing an
// envelope, the rhythm sequencer's edited sequence). Envelope presets go through it: a preset is
// the envelope's stored element plus its range ("minx", "maxx", "miny", "maxy"), so that a preset
// saved with one range loads into another rescaled. The preset list's preview of a stored
// envelope is drawn with the user interface (MakeEnvelopePreview, gui/editors/REnvelopePreview.h).
//
// Threads: the user-interface thread; the holder's lock serialises the save and load with the
// audio path's reads of the envelope.

class REnvelope;
class RLock;
class RXmlElement;

class REnvelopeHolder {
public:
    virtual ~REnvelopeHolder() = default;
    // The envelope held now, or null.
    virtual REnvelope* GetEnvelope() = 0;
    // The lock guarding it; null takes no lock.
    virtual RLock* GetLock() = 0;
    // Run after a preset replaced the envelope (after the lock is released): tells the owner.
    virtual void OnEnvelopeLoaded() = 0;

    // Stores the envelope into element with its range, under the holder's lock. False without an
    // envelope.
    static bool SaveEnvelopeAndRange(REnvelopeHolder& holder, RXmlElement& element);
    // Loads element into the envelope under the holder's lock (rescaled from the stored range when
    // the element's tree carries the preset mark), then runs OnEnvelopeLoaded. False without an
    // envelope.
    static bool LoadEnvelope(REnvelopeHolder& holder, RXmlElement& element);
};
