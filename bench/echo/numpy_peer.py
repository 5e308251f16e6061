#!/usr/bin/python3
"""The echo benchmark's peer: the same envelopes, lag searches and span scores as the program's
far-end and near-end detectors, written with vectorised numpy/scipy, decoding with the ffmpeg
program. Usage: numpy_peer.py MIC SYSTEM SPANS.json ROUNDS

Prints one JSON line with the best time of each phase over the rounds (seconds) and what each
phase found, so that the program can check both sides measured the same thing."""

import json
import subprocess
import sys
import time

import numpy as np
from scipy.signal import correlate

FRAME = 0.02


def decode(path):
    """32-bit float samples at the file's own rate, channels averaged, and the rate."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                            "stream=sample_rate,channels", "-of", "json", path],
                           check=True, capture_output=True).stdout
    stream = json.loads(probe)["streams"][0]
    rate, channels = int(stream["sample_rate"]), int(stream["channels"])
    raw = subprocess.run(["ffmpeg", "-v", "error", "-threads", "1", "-i", path, "-f", "f32le", "-acodec",
                          "pcm_f32le", "-"], check=True, capture_output=True).stdout
    samples = np.frombuffer(raw, dtype=np.float32)
    if channels > 1:
        samples = samples[: len(samples) // channels * channels].reshape(-1, channels).mean(axis=1)
    return samples, rate


def envelope(samples, rate):
    per_frame = max(1, int(round(FRAME * rate)))
    frames = len(samples) // per_frame
    blocks = samples[: frames * per_frame].astype(np.float64).reshape(frames, per_frame)
    mean_square = (blocks * blocks).mean(axis=1).astype(np.float32)
    return (10.0 * np.log10(mean_square + np.float32(1e-10))).astype(np.float32)


def lower_percentile(values, q):
    if len(values) == 0:
        return np.float32(-100.0)
    index = min(max(int(q * (len(values) - 1)), 0), len(values) - 1)
    return np.partition(values, index)[index]


def track(db):
    floor = lower_percentile(db, 0.1)
    threshold = max(floor + np.float32(12.0), np.float32(-60.0))
    active = db > threshold
    clipped = np.maximum(db, floor + np.float32(6.0))
    sums = np.concatenate(([0.0], np.cumsum(clipped, dtype=np.float64)))
    index = np.arange(len(db))
    lo = np.maximum(index - 12, 0)
    hi = np.minimum(index + 13, len(db))
    detrended = (clipped - (sums[hi] - sums[lo]) / (hi - lo)).astype(np.float32)
    return db, detrended, active


def lag_correlations(reference, other, start, first_lag, last_lag, width):
    """Pearson correlation of reference[start:start+width] with other[start+k:start+k+width] for
    every k in [first_lag, last_lag]; 0 where a window does not fit or is flat."""
    lags = np.arange(first_lag, last_lag + 1)
    out = np.zeros(len(lags), dtype=np.float64)
    a = reference[start:start + width].astype(np.float64)
    lo = max(start + first_lag, 0)
    hi = min(start + last_lag + width, len(other))
    if len(a) < width or width < 2 or hi - lo < width:
        return lags, out
    segment = other[lo:hi].astype(np.float64)
    dots = correlate(segment, a, mode="valid", method="direct")
    sums = np.concatenate(([0.0], np.cumsum(segment)))
    squares = np.concatenate(([0.0], np.cumsum(segment * segment)))
    n = float(width)
    count = len(dots)
    sum_b = sums[width:width + count] - sums[:count]
    sum_bb = squares[width:width + count] - squares[:count]
    mean_a = a.mean()
    var_a = (a * a).sum() - n * mean_a * mean_a
    mean_b = sum_b / n
    var_b = sum_bb - n * mean_b * mean_b
    ok = (var_a > 1e-6) & (var_b > 1e-6)
    values = np.where(ok, (dots - n * mean_a * mean_b) / np.sqrt(np.maximum(var_a * var_b, 1e-30)), 0.0)
    first = lo - start   # the lag of values[0]
    out[first - first_lag: first - first_lag + count] = values
    return lags, out


def vote(lags, bin_width):
    bins = np.rint(np.asarray(lags) / bin_width).astype(np.int64)
    counts = {}
    for b in bins:
        counts[b] = counts.get(b, 0) + 1
    best, best_score = None, -1
    for b in sorted(counts):
        score = counts[b] + counts.get(b - 1, 0) + counts.get(b + 1, 0)
        if score > best_score:
            best, best_score = b, score
    return best, best_score


def far_detect(mic, system, spans):
    mdb, mdt, mact = mic
    sdb, sdt, sact = system
    W, H, kmin, kmax, r = 500, 250, 5, 100, 5
    n = min(len(mdb), len(sdb))
    mic_prefix = np.concatenate(([0], np.cumsum(mact)))
    sys_prefix = np.concatenate(([0], np.cumsum(sact)))
    peaks = []
    for v in range(0, n - W - kmax + 1, H):
        if (mic_prefix[v + W] - mic_prefix[v]) / W < 0.3:
            continue
        if (sys_prefix[v + W + kmax] - sys_prefix[v + kmin]) / (W + kmax - kmin) < 0.1:
            continue
        lags, corr = lag_correlations(mdt, sdt, v, kmin, kmax, W)
        best = int(np.argmax(corr))
        peaks.append((v, corr[best], lags[best] * FRAME))
    strong = [p for p in peaks if p[1] >= 0.35]
    if len(strong) < 4:
        return None
    winner, score = vote([p[2] for p in strong], 0.06)
    if score < 4 or score / len(strong) < 0.5:
        return None
    kept = sorted(p[2] for p in strong if abs(p[2] - winner * 0.06) <= 0.09)
    lag = kept[len(kept) // 2]
    if lag < 0.16:
        return None
    k = int(round(lag / FRAME))
    diffs = []
    for v, corr, peak_lag in strong:
        if abs(peak_lag - lag) > 0.09:
            continue
        j = np.arange(v, min(v + W, len(mdb), len(sdb) - k))
        both = mact[j] & sact[j + k]
        diffs.append(sdb[j + k][both] - mdb[j][both])
    diffs = np.concatenate(diffs) if diffs else np.zeros(0, dtype=np.float32)
    gain = float(lower_percentile(diffs, 0.5)) if len(diffs) else 0.0
    if gain > -6.0:
        return None
    echo = []
    for s, e in spans:
        ws, we = (s, e) if e - s >= 1.5 else ((s + e) / 2 - 0.75, (s + e) / 2 + 0.75)
        a, b = int(round(ws / FRAME)), int(round(we / FRAME))
        lo, hi = max(a, k + r), min(b, len(sdb), len(mdb) + k - r)
        if hi - lo < 10:
            echo.append(False)
            continue
        lags, corr = lag_correlations(sdt, mdt, lo, -(k + r), -(k - r), hi - lo)
        # lag_correlations shifts the microphone forward; the span's lag c shifts it back.
        corr = corr[::-1]
        best = int(np.argmax(corr))
        c = k - r + best
        start = max(int(round(s / FRAME)), c, 0)
        end = min(max(int(round(e / FRAME)), start + 1), len(mdb) + c, len(sdb))
        x = np.arange(start, end)
        cover = mact[x - c].mean() if len(x) else 0.0
        on = sact[x]
        excess = float(lower_percentile(sdb[x][on] - mdb[x - c][on], 0.5)) - gain if on.any() else -100.0
        echo.append(bool(corr[best] >= 0.25 and cover >= 0.6 and excess <= 6.0))
    return {"lag": lag, "gain": gain, "echo": sum(echo)}


def near_estimate(mic, system, first, end, whole):
    mdb, mdt, mact = mic
    sdb, sdt, sact = system
    W, H, lmin, lmax, bin_width = 500, 250, -40, 30, 3
    n = min(len(mdb), len(sdb))
    K = max(0, -lmin) if whole else max(first, 0, -lmin)
    e = n if whole else min(end, n)
    if e - K < W:
        return None
    sys_prefix = np.concatenate(([0], np.cumsum(sact)))
    windows = []
    t = K
    while t + W <= e and t + W + lmax <= n:
        if (sys_prefix[t + W] - sys_prefix[t]) / W >= 0.3:
            lags, corr = lag_correlations(sdt, mdt, t, lmin, lmax, W)
            best = int(np.argmax(corr))
            windows.append((t, corr[best], int(lags[best])))
        t += H
    strong = [w for w in windows if w[1] >= 0.35]
    if len(strong) < 3:
        return None
    winner, score = vote([w[2] for w in strong], bin_width)
    if score < 3 or score / len(strong) < 0.5:
        return None
    kept = [w for w in strong if abs(w[2] - winner * bin_width) <= bin_width + bin_width // 2]
    L = sorted(w[2] for w in kept)[len(kept) // 2]
    samples = []
    for start, _, _ in kept:
        l = np.arange(start, start + W)
        m = l + L
        ok = sact[l] & (m >= 0) & (m < len(mdb))
        ok[ok] &= mact[m[ok]]
        samples.append(mdb[m[ok]] - sdb[l[ok]])
    samples = np.concatenate(samples)
    if len(samples) == 0:
        return None
    gain = lower_percentile(samples, 0.5)
    k = np.arange(max(K, -L), min(n - L, e))
    mic_on = mact[k + L]
    sys_near = np.concatenate(([0], np.cumsum(sact[:n])))
    guard = sys_near[np.clip(k + 6, 0, n)] - sys_near[np.clip(k - 5, 0, n)]
    shifted = np.zeros(n, dtype=np.int64)
    lo, hi = max(0, -L), min(n, n - L)
    shifted[lo:hi] = mact[lo + L:hi + L]
    mic_near = np.concatenate(([0], np.cumsum(shifted)))
    span = mic_near[np.clip(k + 11, 0, n)] - mic_near[np.clip(k - 10, 0, n)]
    solo = mic_on & (guard == 0) & (sdb[k] < mdb[k + L] - gain - 10.0) & (span >= 11)
    sys_on = sact[k]
    return {"lag": L * FRAME, "gain": float(gain),
            "micOnly": solo.sum() / max(mic_on.sum(), 1),
            "systemOnly": (sys_on & ~mic_on).sum() / max(sys_on.sum(), 1)}


def best_of(rounds, work):
    best, value = None, None
    for _ in range(rounds):
        began = time.perf_counter()
        value = work()
        took = time.perf_counter() - began
        best = took if best is None else min(best, took)
    return best, value


def main():
    mic_path, system_path, spans_path, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    with open(spans_path, encoding="utf-8") as f:
        spans = [tuple(span) for span in json.load(f)]
    decode_time, _ = best_of(rounds, lambda: (decode(mic_path), decode(system_path)))
    envelope_time, envelopes = best_of(rounds, lambda: (envelope(*decode(mic_path)), envelope(*decode(system_path))))
    mic, system = track(envelopes[0]), track(envelopes[1])
    far_time, far = best_of(rounds, lambda: far_detect(mic, system, spans))
    whole_time, whole = best_of(rounds, lambda: near_estimate(mic, system, 0, 0, True))
    n = min(len(mic[0]), len(system[0]))
    windows = [(int(s / FRAME), int(np.ceil((s + 240) / FRAME))) for s in range(0, int(n * FRAME), 240)]
    windows_time, per_window = best_of(rounds, lambda: [near_estimate(mic, system, a, b, False) for a, b in windows])
    print(json.dumps({
        "decode": decode_time, "envelopes": envelope_time, "far": far_time, "nearWhole": whole_time,
        "nearWindows": windows_time, "farLag": far["lag"] if far else None, "farEcho": far["echo"] if far else None,
        "nearLag": whole["lag"] if whole else None, "nearGain": whole["gain"] if whole else None,
        "windowsWithEstimate": sum(1 for w in per_window if w is not None),
        "audioSeconds": n * FRAME,
    }))


if __name__ == "__main__":
    main()
