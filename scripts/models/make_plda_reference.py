#!/usr/bin/python3
# Reference values for the PLDA features of the offline diarizer, in double precision: draws a
# small pyannote-style "plda" folder (xvec_transform.npz: mean1, mean2, lda; plda.npz: mu, tr,
# psi), converts it with convert_pyannote_plda.py into plda-rho.gguf and plda-parameters.json, and
# writes plda-reference.json with a few embeddings, the across-class variances and the features
# that pyannote's vbx_setup arithmetic gives for them. The eigenproblem is solved here another way
# than in the converter (eigenvectors of W^-1 B, scaled to v' W v = 1), so the check covers the
# converter too; eigenvectors are known only up to their sign, which the test aligns.
# It adds the clustering of pyannote community-1 on embeddings of three drawn voices and a blend: the
# agglomerative clustering (centroid linkage on length-normalised embeddings, threshold 0.6,
# merged naively pair by pair) and VBx (Fa 0.07, Fb 0.8, 20 iterations, started from
# softmax(7 * one-hot) of those clusters) over the PLDA features.
#
#   make_plda_reference.py OUT_DIR [--seed 11] [--input 64] [--lda 32] [--embeddings 6]
import argparse
import json
import os
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import convert_pyannote_plda  # noqa: E402


def draw(seed, dim_in, dim_lda):
    rng = np.random.default_rng(seed)
    mean1 = rng.normal(0, 0.3, dim_in)
    lda = rng.normal(0, 1.0 / np.sqrt(dim_in), (dim_in, dim_lda))
    mean2 = rng.normal(0, 0.3, dim_lda)
    mu = rng.normal(0, 0.3, dim_lda)
    tr = rng.normal(0, 1.0 / np.sqrt(dim_lda), (dim_lda, dim_lda)) + np.eye(dim_lda)
    psi = rng.uniform(0.5, 5.0, dim_lda)
    return rng, mean1, lda, mean2, mu, tr, psi


def l2_norm(x):
    return x / np.linalg.norm(x, axis=1, keepdims=True)


def vbx_setup(mean1, lda, mean2, mu, tr, psi):
    w = np.linalg.inv(tr.T.dot(tr))
    b = np.linalg.inv((tr.T / psi).dot(tr))
    values, vectors = np.linalg.eig(np.linalg.solve(w, b))
    values, vectors = values.real, vectors.real
    order = np.argsort(values)
    values, vectors = values[order], vectors[:, order]
    vectors = vectors / np.sqrt(np.einsum("ij,ik,kj->j", vectors, w, vectors))
    plda_psi = values[::-1]
    plda_tr = vectors.T[::-1]

    def xvec_tf(x):
        return np.sqrt(lda.shape[1]) * l2_norm(lda.T.dot((np.sqrt(lda.shape[0]) * l2_norm(x - mean1)).T).T - mean2)

    def plda_tf(x0):
        return (x0 - mu).dot(plda_tr.T)[:, : lda.shape[1]]

    return xvec_tf, plda_tf, plda_psi


def logsumexp(a, axis):
    top = a.max(axis=axis, keepdims=True)
    return (top + np.log(np.exp(a - top).sum(axis=axis, keepdims=True))).squeeze(axis)


def vbx(x, phi, fa, fb, gamma, max_iterations=20, epsilon=1e-4):
    """VBx without transitions (loop probability 0), as pyannote publishes it."""
    pi = np.ones(gamma.shape[1]) / gamma.shape[1]
    g = -0.5 * (np.sum(x**2, axis=1, keepdims=True) + x.shape[1] * np.log(2 * np.pi))
    rho = x * np.sqrt(phi)
    elbos = []
    for iteration in range(max_iterations):
        inv_l = 1.0 / (1 + fa / fb * gamma.sum(axis=0, keepdims=True).T * phi)
        alpha = fa / fb * inv_l * gamma.T.dot(rho)
        log_p = fa * (rho.dot(alpha.T) - 0.5 * (inv_l + alpha**2).dot(phi) + g) + np.log(pi)
        log_px = logsumexp(log_p, 1)
        gamma = np.exp(log_p - log_px[:, None])
        pi = gamma.sum(0) / gamma.sum()
        elbos.append(log_px.sum() + fb * 0.5 * np.sum(np.log(inv_l) - inv_l - alpha**2 + 1))
        if iteration > 0 and elbos[-1] - elbos[-2] < epsilon:
            break
    return gamma, pi


def centroid_linkage(rows, threshold):
    """Merges the two clusters with the closest centroids while they are at most `threshold`
    apart; labels in order of first row. Also answers the merge heights."""
    clusters = [[i] for i in range(len(rows))]
    heights = []
    while len(clusters) > 1:
        centroids = np.array([rows[c].mean(axis=0) for c in clusters])
        distances = np.linalg.norm(centroids[:, None, :] - centroids[None, :, :], axis=2)
        np.fill_diagonal(distances, np.inf)
        a, b = np.unravel_index(np.argmin(distances), distances.shape)
        heights.append(distances[a, b])
        if distances[a, b] > threshold:
            break
        clusters[min(a, b)] += clusters[max(a, b)]
        del clusters[max(a, b)]
    labels = np.zeros(len(rows), dtype=int)
    for label, members in enumerate(sorted(clusters, key=min)):
        labels[members] = label
    return labels, heights


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=11)
    parser.add_argument("--input", type=int, default=64)
    parser.add_argument("--lda", type=int, default=32)
    parser.add_argument("--embeddings", type=int, default=6)
    args = parser.parse_args()

    rng, mean1, lda, mean2, mu, tr, psi = draw(args.seed, args.input, args.lda)
    with tempfile.TemporaryDirectory() as folder:
        np.savez(os.path.join(folder, "xvec_transform.npz"), mean1=mean1, mean2=mean2, lda=lda)
        np.savez(os.path.join(folder, "plda.npz"), mu=mu, tr=tr, psi=psi)
        convert_pyannote_plda.write(args.out, *convert_pyannote_plda.from_pyannote(folder))

    # The program reads the stored tensors as 32-bit floats: the reference starts from the same values.
    def stored(x):
        return np.asarray(x, dtype=np.float32).astype(np.float64)

    xvec_tf, plda_tf, plda_psi = vbx_setup(stored(mean1), stored(lda), stored(mean2), stored(mu), tr, psi)
    embeddings = stored(rng.normal(0, 1, (args.embeddings, args.input)))
    features = plda_tf(xvec_tf(embeddings))

    voices = rng.normal(0, 1, (3, args.input))
    # Eight prints of each voice and two of a voice halfway between the first two.
    blend = 0.5 * (voices[0] + voices[1]) + rng.normal(0, 0.25, (2, args.input))
    train = stored(np.vstack([np.repeat(voices, 8, axis=0) + rng.normal(0, 0.25, (24, args.input)), blend]))
    labels, heights = centroid_linkage(train / np.linalg.norm(train, axis=1, keepdims=True), 0.6)
    # Decisions are compared only where the margins are clear.
    assert min(abs(h - 0.6) for h in heights) > 0.05, heights
    one_hot = np.eye(labels.max() + 1)[labels]
    initial = np.exp(7.0 * one_hot)
    initial /= initial.sum(axis=1, keepdims=True)
    gamma, pi = vbx(plda_tf(xvec_tf(train)), plda_psi[: args.lda], 0.07, 0.8, initial)
    with open(os.path.join(args.out, "plda-reference.json"), "w") as f:
        json.dump({
            "embeddings": embeddings.tolist(), "psi": plda_psi.tolist(), "features": features.tolist(),
            "clustering": {"embeddings": train.tolist(), "labels": labels.tolist(), "gamma": gamma.tolist(), "pi": pi.tolist()},
        }, f)


if __name__ == "__main__":
    main()
