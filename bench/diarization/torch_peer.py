#!/usr/bin/python3
# The PyTorch peer of the diarization benchmark: the same random-weight networks and PLDA on the
# same audio, run through pyannote's pipeline arithmetic.
#   offline: 10 s windows every second, segmentation in batches of 32, hard powerset decoding, one
#     embedding per active (window, local speaker) pair without its overlapped frames, 32 pairs a
#     batch, each pair through the whole network as pyannote runs it; agglomerative clustering
#     (scipy, centroid linkage, threshold 0.6) of the clean prints refined by VBx over their PLDA
#     features; centroids; each window's speakers assigned to distinct clusters (Hungarian);
#     reconstruction by averaging over windows and keeping per frame as many speakers as counted.
#   online: 10 s chunks; per chunk segmentation, then the embeddings of the local speakers with at
#     least 10 active and 10 overlap-free frames, and a lookup in the speaker database (cosine 0.6,
#     running means); gaps under 0.5 s closed, segments under 1 s dropped.
#
#   torch_peer.py MODELS_DIR AUDIO_F32 THREADS offline|online  -> one JSON line: seconds, segments
import json
import math
import os
import sys
import time

import numpy as np
import torch
from scipy.cluster.hierarchy import fcluster, linkage
from scipy.optimize import linear_sum_assignment
from scipy.spatial.distance import cdist

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "models"))
import convert_pyannote_plda as plda_files  # noqa: E402
import make_plda_reference as reference  # noqa: E402
import make_speaker_fixtures as nets  # noqa: E402

models_dir, audio_path, threads, engine = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
torch.set_num_threads(threads)
seg, emb = nets.load_networks(models_dir)
# The PLDA of `convert_pyannote_plda.py --random 5` (the transforms already diagonalised).
mean1, lda, mean2, mu, tr, phi = plda_files.random_plda(5, 256, 128)

WINDOW, STEP, FRAMES, BATCH = 160000, 16000, 589, 32
POWERSET = torch.tensor([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 1, 0], [1, 0, 1], [0, 1, 1]], dtype=torch.float32)
audio = np.fromfile(audio_path, dtype=np.float32)


def activity(windows):
    """Hard powerset decoding: (batch, frames, 3) in {0, 1}."""
    return POWERSET[seg(windows).argmax(dim=-1)].numpy()


def features(waveform):
    f = nets.fbank(waveform.numpy(), "hamming")
    return f - f.mean(dim=0, keepdim=True)


def plda_features(x):
    x = np.sqrt(lda.shape[0]) * reference.l2_norm(x - mean1)
    x = np.sqrt(lda.shape[1]) * reference.l2_norm(x.dot(lda) - mean2)
    return (x - mu).dot(tr.T)


def runs(column, offset, min_gap=0.0, min_duration=0.0):
    """(start, end) in seconds of the runs of ones of a frame column; gaps shorter than `min_gap`
    are closed, then runs shorter than `min_duration` dropped."""
    step = 10.0 / FRAMES
    edges = np.flatnonzero(np.diff(np.concatenate([[0], column, [0]])))
    joined = []
    for a, b in zip(edges[::2], edges[1::2]):
        start, end = offset + a * step, offset + b * step
        if joined and start - joined[-1][1] < min_gap:
            joined[-1] = (joined[-1][0], end)
        else:
            joined.append((start, end))
    return [(a, b) for a, b in joined if b - a >= min_duration]


def offline():
    n = len(audio)
    starts = [0] if n <= WINDOW else list(range(0, n - WINDOW + 1, STEP))
    if n > WINDOW and starts[-1] + WINDOW < n:
        starts.append(starts[-1] + STEP)
    chunks = torch.zeros(len(starts), 1, WINDOW)
    for c, s in enumerate(starts):
        piece = torch.from_numpy(audio[s: s + WINDOW])
        chunks[c, 0, : len(piece)] = piece
    act = np.concatenate([activity(chunks[b: b + BATCH]) for b in range(0, len(starts), BATCH)])

    count = act.sum(axis=2, keepdims=True)
    clean = act * (count == 1)
    pairs = [(c, k) for c in range(len(starts)) for k in range(3) if act[c, :, k].sum() > 0]
    embeddings = np.zeros((len(pairs), 256))
    for b in range(0, len(pairs), BATCH):
        batch = pairs[b: b + BATCH]
        feats = torch.stack([features(chunks[c, 0]) for c, _ in batch])
        masks = torch.from_numpy(np.stack([clean[c, :, k] if clean[c, :, k].sum() >= 10 else act[c, :, k] for c, k in batch]))
        embeddings[b: b + len(batch)] = emb(feats, masks).numpy()

    train = [i for i, (c, k) in enumerate(pairs) if clean[c, :, k].sum() >= 0.2 * FRAMES]
    if len(train) >= 2:
        x = embeddings[train]
        ahc = fcluster(linkage(reference.l2_norm(x), method="centroid", metric="euclidean"), 0.6, criterion="distance") - 1
        _, ahc = np.unique(ahc, return_inverse=True)
        initial = np.exp(7.0 * np.eye(ahc.max() + 1)[ahc])
        initial /= initial.sum(axis=1, keepdims=True)
        gamma, pi = reference.vbx(plda_features(x), phi, 0.07, 0.8, initial)
        weights = gamma[:, pi > 1e-7]
        centroids = weights.T.dot(x) / weights.sum(axis=0)[:, None]
    elif len(pairs):
        centroids = embeddings.mean(axis=0, keepdims=True)
    else:
        return []

    # Each window's local speakers go to distinct clusters with the best total score.
    scores = 2.0 - cdist(embeddings, centroids, metric="cosine")
    clusters = centroids.shape[0]
    clustered = np.zeros((len(starts), FRAMES, clusters))
    by_window = {}
    for i, (c, k) in enumerate(pairs):
        by_window.setdefault(c, []).append(i)
    for c, members in by_window.items():
        rows, cols = linear_sum_assignment(-scores[members])
        for r, j in zip(rows, cols):
            k = pairs[members[r]][1]
            clustered[c, :, j] = np.maximum(clustered[c, :, j], act[c, :, k])

    # Reconstruction over the recording's frames.
    total = int(math.ceil(n / WINDOW * FRAMES)) + FRAMES
    summed = np.zeros((total, clusters))
    counted = np.zeros(total)
    speakers = np.zeros(total)
    for c, s in enumerate(starts):
        first = int(round(s / WINDOW * FRAMES))
        summed[first: first + FRAMES] += clustered[c]
        counted[first: first + FRAMES] += 1
        speakers[first: first + FRAMES] += count[c, :, 0]
    covered = counted > 0
    summed[covered] /= counted[covered, None]
    keep = np.rint(np.divide(speakers, counted, out=np.zeros_like(speakers), where=covered)).astype(int)
    order = np.argsort(-summed, axis=1)
    binary = np.zeros_like(summed)
    for f in np.flatnonzero(keep):
        binary[f, order[f, : keep[f]]] = 1
    return [segment for j in range(clusters) for segment in runs(binary[:, j], 0.0)]


def online():
    database = []  # [embedding, updates]
    segments = []
    for s in range(0, len(audio), WINDOW):
        chunk = torch.zeros(1, 1, WINDOW)
        piece = torch.from_numpy(audio[s: s + WINDOW])
        chunk[0, 0, : len(piece)] = piece
        act = activity(chunk)[0]
        act[int(math.ceil(len(piece) / 16000 / (10.0 / FRAMES))):] = 0
        alone = act * (act.sum(axis=1, keepdims=True) == 1)
        # A local speaker needs 10 active frames, and 10 frames without overlap to be embedded.
        locals_ = sorted((k for k in range(3) if act[:, k].sum() >= 10 and alone[:, k].sum() >= 10),
                         key=lambda k: -act[:, k].sum())
        if not locals_:
            continue
        feats = features(chunk[0, 0]).unsqueeze(0).expand(len(locals_), -1, -1)
        vectors = emb(feats, torch.from_numpy(np.stack([alone[:, k] for k in locals_]))).numpy()
        taken = set()
        for k, vector in zip(locals_, vectors):
            if not np.all(np.isfinite(vector)) or np.linalg.norm(vector) <= 0.1:
                continue
            distances = [(1 - np.dot(vector, known[0]) / (np.linalg.norm(vector) * np.linalg.norm(known[0])), i)
                         for i, known in enumerate(database) if i not in taken]
            best = min(distances, default=None)
            if best is not None and best[0] <= 0.6:
                known = database[best[1]]
                taken.add(best[1])
                if act[:, k].sum() * 10.0 / FRAMES >= 2.0:
                    known[0] = (known[0] * known[1] + vector) / (known[1] + 1)
                    known[1] += 1
            else:
                database.append([vector, 1])
                taken.add(len(database) - 1)
            segments += runs(act[:, k], s / 16000, 0.5, 1.0)
    return segments, len(database)


with torch.inference_mode():
    start = time.perf_counter()
    if engine == "offline":
        found, speakers = offline(), None
    else:
        found, speakers = online()
    seconds = time.perf_counter() - start
answer = {"seconds": seconds, "segments": len(found)}
if speakers is not None:
    answer["speakers"] = speakers
print(json.dumps(answer))
