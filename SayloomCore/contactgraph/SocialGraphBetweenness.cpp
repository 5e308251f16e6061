#include "contactgraph/SocialGraphAnalysis.h"

#include <cmath>
#include <limits>
#include <queue>
#include <utility>

namespace sayloom::SocialGraphAnalysis {

namespace {

constexpr double tieTolerance = 1e-12;
constexpr double infinity = std::numeric_limits<double>::infinity();

struct Neighbour {
    int person;
    double length;
};

} // namespace

std::vector<double> betweenness(int peopleCount, const std::vector<Edge> &edges, const CancellationToken &cancellation,
                                Selection selection)
{
    const int n = std::max(peopleCount, 0);
    std::vector<std::vector<Neighbour>> neighbours(n);
    for (const Edge &edge : edges) {
        if (!(edge.weight > 0) || edge.a < 0 || edge.b < 0 || edge.a >= n || edge.b >= n)
            continue;
        const double length = 1.0 / edge.weight;
        neighbours[edge.a].push_back({edge.b, length});
        neighbours[edge.b].push_back({edge.a, length});
    }
    std::vector<int> active;
    for (int person = 0; person < n; ++person) {
        if (!neighbours[person].empty())
            active.push_back(person);
    }

    std::vector<double> scores(n, 0.0);
    std::vector<double> distance(n);
    std::vector<double> paths(n);
    std::vector<double> dependency(n);
    std::vector<std::vector<int>> predecessors(n);
    std::vector<char> settled(n);
    std::vector<int> order;
    order.reserve(active.size());
    // Entries (distance, person); a person's entry whose distance is no longer its own is stale.
    using Entry = std::pair<double, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;

    // The unsettled reached person with the smallest distance, the lowest index among equals.
    auto nextByScan = [&]() {
        int chosen = -1;
        for (int person : active) {
            if (settled[person] || distance[person] == infinity)
                continue;
            if (chosen < 0 || distance[person] < distance[chosen])
                chosen = person;
        }
        return chosen;
    };
    auto nextFromHeap = [&]() {
        while (!heap.empty()) {
            auto [d, person] = heap.top();
            heap.pop();
            if (!settled[person] && d == distance[person])
                return person;
        }
        return -1;
    };

    for (int source : active) {
        if (cancellation.isCancelled())
            break;
        for (int person : active) {
            distance[person] = infinity;
            paths[person] = 0;
            dependency[person] = 0;
            predecessors[person].clear();
            settled[person] = 0;
        }
        order.clear();
        distance[source] = 0;
        paths[source] = 1;
        if (selection == Selection::heap)
            heap.push({0.0, source});

        for (;;) {
            const int v = selection == Selection::heap ? nextFromHeap() : nextByScan();
            if (v < 0)
                break;
            settled[v] = 1;
            order.push_back(v);
            for (const Neighbour &next : neighbours[v]) {
                const int w = next.person;
                const double alt = distance[v] + next.length;
                if (alt < distance[w] - tieTolerance) {
                    distance[w] = alt;
                    paths[w] = paths[v];
                    predecessors[w].assign(1, v);
                    if (selection == Selection::heap)
                        heap.push({alt, w});
                } else if (std::fabs(alt - distance[w]) <= tieTolerance) {
                    paths[w] += paths[v];
                    predecessors[w].push_back(v);
                }
            }
        }
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const int v = *it;
            for (int u : predecessors[v])
                dependency[u] += paths[u] / paths[v] * (1 + dependency[v]);
            if (v != source)
                scores[v] += dependency[v];
        }
    }
    return scores;
}

std::optional<int> bridgePerson(const QList<int> &candidates, const std::vector<Edge> &edges)
{
    for (int candidate : candidates) {
        bool endOfAll = true;
        for (const Edge &edge : edges) {
            if (edge.a != candidate && edge.b != candidate) {
                endOfAll = false;
                break;
            }
        }
        if (endOfAll)
            return candidate;
    }
    return std::nullopt;
}

} // namespace sayloom::SocialGraphAnalysis
