#include "modules/dynamics/RDynamicsTimeGraph.h"

RDynamicsTimeGraph::RDynamicsTimeGraph(const RString& caption, const RString& secondText)
{
    Meter.Create(caption, secondText);
    Meter.Register(Graph);
}

RDynamicsTimeGraph::~RDynamicsTimeGraph()
{
    // The graph owns and deletes the bundle's items.
    Meter.Forget();
}

void RDynamicsTimeGraph::SetChannels(RLock* lock, int32_t channels, double sampleRate)
{
    // Written only when it changes (a module passes the same lock at every set-up): the view
    // reads the pointer whenever it locks, and a later set-up may run on a worker while the
    // editor is open.
    if (Graph.Lock != lock)
        Graph.Lock = lock;
    Graph.SetChannels(channels, sampleRate);
}

void RDynamicsTimeGraph::Reset()
{
    Graph.Reset();
}

void RDynamicsTimeGraph::RefreshView()
{
    Graph.RefreshView();
}

void RDynamicsTimeGraph::UpdateActivity()
{
    Graph.UpdateActivity();
}

bool RDynamicsTimeGraph::IsFeedActive() const
{
    return Graph.IsBarMeterActive(Meter.GetView()) || Graph.IsCurveMeterActive(Meter.GetDisplay());
}

void RDynamicsTimeGraph::AppendHistory(const float* const* gains, int32_t samples, int32_t channels)
{
    Meter.Feed(gains, samples, channels);
}

void RDynamicsTimeGraph::Store(const RStorer& storer)
{
    Graph.Store(storer);
}
