/*
 * Keeps the markers and gives index-checked access to their positions.
 */
#include "gui/editors/RGraphMarkerLayer.h"

int32_t RGraphMarkerLayer::AddMarker(int32_t trailLines, bool wholePixels)
{
    auto marker = std::make_unique<Marker>();
    marker->TrailLines = trailLines;
    marker->WholePixels = wholePixels;
    // Growing the vector moves just the pointers, as a Marker with its atomic cannot be moved.
    // Nothing here locks the vector, so adding must not overlap SetPosition or GetPosition.
    markers.push_back(std::move(marker));
    return GetMarkerCount() - 1;
}

void RGraphMarkerLayer::SetPosition(int32_t index, double position)
{
    // Relaxed order is enough: the position stands alone and announces no other data.
    if (index >= 0 && index < GetMarkerCount())
        markers[static_cast<size_t>(index)]->Position.store(position, std::memory_order_relaxed);
}

double RGraphMarkerLayer::GetPosition(int32_t index) const
{
    return index >= 0 && index < GetMarkerCount()
               ? markers[static_cast<size_t>(index)]->Position.load(std::memory_order_relaxed)
               : 0.0;
}
