"""networkx on the contact-graph benchmark's archive, and a plain re-implementation of our steps.

Reads the file the benchmark writes ("people N", "meeting <others> <member>...", "edge a b weight",
"ours i label raw unitRaw"), times networkx's collaboration-weighted projection, Louvain
communities and weighted betweenness (length 1/weight) on one core, compares the modularity of both
partitions and the unit-weight betweenness (ours counts each pair from both ends), and prints one
JSON line of figures. With SAYLOOM_CONTACT_GRAPH_REFERENCE=1 it also runs the communities and the
betweenness exactly as our code specifies them, in plain Python, and reports whether the labels and
the raw scores are identical to ours; given "--reference-only" after the file it does only that and
needs no networkx (the test suite runs it so on a small archive).
"""

import heapq
import json
import math
import os
import sys
import time


def read(path):
    people = 0
    meetings, edges, ours = [], [], {}
    with open(path, encoding="utf-8") as source:
        for line in source:
            parts = line.split()
            if parts[0] == "people":
                people = int(parts[1])
            elif parts[0] == "meeting":
                meetings.append((int(parts[1]), [int(p) for p in parts[2:]]))
            elif parts[0] == "edge":
                edges.append((int(parts[1]), int(parts[2]), float(parts[3])))
            elif parts[0] == "ours":
                ours[int(parts[1])] = (int(parts[2]), float(parts[3]), float(parts[4]))
    return people, meetings, edges, ours


def reference_communities(n, links):
    """The Louvain variant step by step: fixed orders, 1e-12 margin, 25 sweeps, 12 levels."""
    maps = [dict() for _ in range(n)]
    for a, b, w in links:
        if not (w > 0) or a == b:
            continue
        maps[a][b] = maps[a].get(b, 0.0) + w
        maps[b][a] = maps[b].get(a, 0.0) + w
    graph = [sorted(m.items()) for m in maps]
    mapping = list(range(n))
    for _level in range(12):
        nodes = len(graph)
        if nodes == 0:
            break
        strength = []
        for i in range(nodes):
            k = 0.0
            for j, w in graph[i]:
                k += 2 * w if j == i else w
            strength.append(k)
        total = 0.0
        for k in strength:
            total += k
        if not (total > 0):
            break
        community = list(range(nodes))
        tot = list(strength)
        moved_level = False
        for _sweep in range(25):
            moved = False
            for i in range(nodes):
                k = strength[i]
                if not (k > 0):
                    continue
                cur = community[i]
                link = {}
                for j, w in graph[i]:
                    if j == i:
                        continue
                    c = community[j]
                    link[c] = link.get(c, 0.0) + w
                tot[cur] -= k
                best = cur
                best_gain = link.get(cur, 0.0) - tot[cur] * k / total
                for c in sorted(link):
                    gain = link[c] - tot[c] * k / total
                    if gain > best_gain + 1e-12:
                        best, best_gain = c, gain
                tot[best] += k
                if best != cur:
                    community[i] = best
                    moved = moved_level = True
            if not moved:
                break
        if not moved_level:
            break
        renumber = {}
        for i in range(nodes):
            if community[i] not in renumber:
                renumber[community[i]] = len(renumber)
        folded = [dict() for _ in range(len(renumber))]
        for i in range(nodes):
            ci = community[i]
            ri = renumber[ci]
            for j, w in graph[i]:
                cj = community[j]
                rj = renumber[cj]
                add = w * 0.5 if (ci == cj and j != i) else w
                folded[ri][rj] = folded[ri].get(rj, 0.0) + add
        mapping = [renumber[community[m]] for m in mapping]
        graph = [sorted(m.items()) for m in folded]
    return mapping


def reference_betweenness(n, edges):
    """Brandes over Dijkstra with length 1/weight, 1e-12 ties, settling (distance, index) order."""
    neighbours = [[] for _ in range(n)]
    for a, b, w in edges:
        if w > 0:
            neighbours[a].append((b, 1.0 / w))
            neighbours[b].append((a, 1.0 / w))
    active = [p for p in range(n) if neighbours[p]]
    scores = [0.0] * n
    for s in active:
        dist = {p: math.inf for p in active}
        sigma = dict.fromkeys(active, 0.0)
        delta = dict.fromkeys(active, 0.0)
        preds = {p: [] for p in active}
        settled = set()
        order = []
        dist[s], sigma[s] = 0.0, 1.0
        heap = [(0.0, s)]
        while heap:
            d, v = heapq.heappop(heap)
            if v in settled or d != dist[v]:
                continue
            settled.add(v)
            order.append(v)
            for w, length in neighbours[v]:
                alt = dist[v] + length
                if alt < dist[w] - 1e-12:
                    dist[w], sigma[w], preds[w] = alt, sigma[v], [v]
                    heapq.heappush(heap, (alt, w))
                elif abs(alt - dist[w]) <= 1e-12:
                    sigma[w] += sigma[v]
                    preds[w].append(v)
        for v in reversed(order):
            for u in preds[v]:
                delta[u] += sigma[u] / sigma[v] * (1 + delta[v])
            if v != s:
                scores[v] += delta[v]
    return scores


def reference_figures(people, edges, ours):
    labels = reference_communities(people, edges)
    scores = reference_betweenness(people, edges)
    return {
        "referenceCommunitiesEqual": all(labels[p] == ours[p][0] for p in range(people)),
        "referenceBetweennessEqual": all(scores[p] == ours[p][1] for p in range(people)),
        "referenceBetweennessLargestDifference": max((abs(scores[p] - ours[p][1]) for p in range(people)), default=0.0),
    }


def main():
    people, meetings, edges, ours = read(sys.argv[1])
    if len(sys.argv) > 2 and sys.argv[2] == "--reference-only":
        print(json.dumps(reference_figures(people, edges, ours)))
        return

    import networkx as nx
    from networkx.algorithms import bipartite

    figures = {}

    bipartite_graph = nx.Graph()
    bipartite_graph.add_nodes_from(range(people), bipartite=0)
    for m, (_others, members) in enumerate(meetings):
        bipartite_graph.add_node(("m", m), bipartite=1)
        bipartite_graph.add_edges_from((person, ("m", m)) for person in members)
    start = time.perf_counter()
    projected = bipartite.collaboration_weighted_projected_graph(bipartite_graph, range(people))
    figures["projection"] = time.perf_counter() - start
    figures["projectionTies"] = projected.number_of_edges()

    graph = nx.Graph()
    graph.add_nodes_from(range(people))
    for a, b, w in edges:
        graph.add_edge(a, b, weight=w, length=1.0 / w)
    start = time.perf_counter()
    peer_partition = nx.community.louvain_communities(graph, weight="weight", resolution=1, seed=1)
    figures["louvain"] = time.perf_counter() - start
    connected = [p for p in range(people) if graph.degree(p) > 0]
    our_groups = {}
    for p in range(people):
        our_groups.setdefault(ours[p][0], set()).add(p)
    figures["modularityOurs"] = nx.community.modularity(graph, list(our_groups.values()), weight="weight", resolution=1)
    figures["modularityPeer"] = nx.community.modularity(graph, peer_partition, weight="weight", resolution=1)
    figures["connectedPeople"] = len(connected)

    start = time.perf_counter()
    peer_scores = nx.betweenness_centrality(graph, weight="length", normalized=False)
    figures["betweenness"] = time.perf_counter() - start

    unit = nx.Graph()
    unit.add_nodes_from(range(people))
    unit.add_edges_from((a, b) for a, b, _w in edges)
    unit_scores = nx.betweenness_centrality(unit, normalized=False)
    worst = 0.0
    for p in range(people):
        expected = 2 * unit_scores[p]
        got = ours[p][2]
        scale = max(abs(expected), abs(got), 1e-300)
        worst = max(worst, abs(got - expected) / scale if (expected or got) else 0.0)
    figures["unitBetweennessRelativeError"] = worst

    if os.environ.get("SAYLOOM_CONTACT_GRAPH_REFERENCE") == "1":
        figures.update(reference_figures(people, edges, ours))

    print(json.dumps(figures))


if __name__ == "__main__":
    main()
