#include "contactgraph/SocialGraphAnalysis.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace sayloom::SocialGraphAnalysis {

namespace {

// One level's graph: per node, its neighbours ascending with the accumulated weight; a node's
// entry for itself holds the weight folded inside it.
using Adjacency = std::vector<std::vector<std::pair<int, double>>>;

constexpr double moveMargin = 1e-12;
constexpr int maxSweepsPerLevel = 25;
constexpr int maxLevels = 12;

Adjacency sortedAdjacency(std::vector<std::unordered_map<int, double>> &maps)
{
    Adjacency adjacency(maps.size());
    for (size_t i = 0; i < maps.size(); ++i) {
        adjacency[i].assign(maps[i].begin(), maps[i].end());
        std::sort(adjacency[i].begin(), adjacency[i].end(),
                  [](const auto &x, const auto &y) { return x.first < y.first; });
    }
    return adjacency;
}

} // namespace

std::vector<int> communities(int peopleCount, const std::vector<Link> &links)
{
    const int n = std::max(peopleCount, 0);
    std::vector<std::unordered_map<int, double>> firstLevel(n);
    for (const Link &link : links) {
        if (!(link.weight > 0) || link.a == link.b || link.a < 0 || link.b < 0 || link.a >= n || link.b >= n)
            continue;
        firstLevel[link.a][link.b] += link.weight;
        firstLevel[link.b][link.a] += link.weight;
    }
    Adjacency graph = sortedAdjacency(firstLevel);
    std::vector<int> mapping(n);
    for (int i = 0; i < n; ++i)
        mapping[i] = i;

    for (int level = 1; level <= maxLevels; ++level) {
        const int nodes = int(graph.size());
        if (nodes == 0)
            break;
        std::vector<double> strength(nodes, 0.0);
        double total = 0;
        for (int i = 0; i < nodes; ++i) {
            double k = 0;
            for (const auto &[j, w] : graph[i])
                k += j == i ? 2 * w : w;
            strength[i] = k;
        }
        for (int i = 0; i < nodes; ++i)
            total += strength[i];
        if (!(total > 0))
            break;

        std::vector<int> community(nodes);
        std::vector<double> tot(nodes);
        for (int i = 0; i < nodes; ++i) {
            community[i] = i;
            tot[i] = strength[i];
        }
        std::vector<double> link(nodes, 0.0);
        std::vector<bool> linked(nodes, false);
        std::vector<int> candidates;
        bool movedInLevel = false;
        for (int sweep = 0; sweep < maxSweepsPerLevel; ++sweep) {
            bool movedInSweep = false;
            for (int i = 0; i < nodes; ++i) {
                const double k = strength[i];
                if (!(k > 0))
                    continue;
                const int current = community[i];
                candidates.clear();
                for (const auto &[j, w] : graph[i]) {
                    if (j == i)
                        continue;
                    const int c = community[j];
                    if (!linked[c]) {
                        linked[c] = true;
                        link[c] = 0;
                        candidates.push_back(c);
                    }
                    link[c] += w;
                }
                tot[current] -= k;
                int best = current;
                double bestGain = (linked[current] ? link[current] : 0.0) - tot[current] * k / total;
                std::sort(candidates.begin(), candidates.end());
                for (int c : candidates) {
                    const double gain = link[c] - tot[c] * k / total;
                    if (gain > bestGain + moveMargin) {
                        best = c;
                        bestGain = gain;
                    }
                }
                for (int c : candidates)
                    linked[c] = false;
                tot[best] += k;
                if (best != current) {
                    community[i] = best;
                    movedInSweep = true;
                    movedInLevel = true;
                }
            }
            if (!movedInSweep)
                break;
        }
        if (!movedInLevel)
            break;

        // Fold each community into one node, summing node by node and neighbour by neighbour.
        std::vector<int> renumbered(nodes, -1);
        int next = 0;
        for (int i = 0; i < nodes; ++i) {
            if (renumbered[community[i]] < 0)
                renumbered[community[i]] = next++;
        }
        std::vector<std::unordered_map<int, double>> folded(next);
        for (int i = 0; i < nodes; ++i) {
            const int ci = community[i];
            const int ri = renumbered[ci];
            for (const auto &[j, w] : graph[i]) {
                const int cj = community[j];
                folded[ri][renumbered[cj]] += (ci == cj && j != i) ? w * 0.5 : w;
            }
        }
        for (int &value : mapping)
            value = renumbered[community[value]];
        graph = sortedAdjacency(folded);
    }
    return mapping;
}

} // namespace sayloom::SocialGraphAnalysis
