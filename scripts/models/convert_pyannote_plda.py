#!/usr/bin/python3
# Converts pyannote's "plda" folder (xvec_transform.npz: mean1, mean2, lda; plda.npz: mu, tr, psi)
# into the offline diarizer's two files: the PLDA projection in our model format (plda-rho.gguf:
# mean1, lda, mean2, mu and the diagonalising rows tr, after the same eigen-decomposition that
# pyannote's vbx_setup performs) and "plda-parameters.json" with psi (little-endian float32, Base64).
#
#   convert_pyannote_plda.py PLDA_DIR OUT_DIR
#   convert_pyannote_plda.py --random SEED OUT_DIR [--input 256] [--lda 128]   random fixture
import argparse
import base64
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import speaker_gguf  # noqa: E402


def eigh(b, w):
    """The generalised symmetric eigenproblem b v = lambda w v with v' w v = I, ascending (as
    scipy.linalg.eigh answers it)."""
    lower = np.linalg.cholesky(w)
    inverse = np.linalg.inv(lower)
    values, vectors = np.linalg.eigh(inverse @ b @ inverse.T)
    return values, inverse.T @ vectors


def from_pyannote(folder):
    x = np.load(os.path.join(folder, "xvec_transform.npz"))
    p = np.load(os.path.join(folder, "plda.npz"))
    mean1, mean2, lda = x["mean1"], x["mean2"], x["lda"]
    mu, tr, psi = p["mu"], p["tr"], p["psi"]
    w = np.linalg.inv(tr.T.dot(tr))
    b = np.linalg.inv((tr.T / psi).dot(tr))
    acvar, wccn = eigh(b, w)
    return mean1, lda, mean2, mu, wccn.T[::-1], acvar[::-1]


def random_plda(seed, dim_in, dim_lda):
    rng = np.random.default_rng(seed)
    mean1 = rng.normal(0, 0.05, dim_in)
    lda = np.linalg.qr(rng.normal(size=(dim_in, dim_lda)))[0]
    mean2 = rng.normal(0, 0.05, dim_lda)
    mu = rng.normal(0, 0.05, dim_lda)
    tr = np.linalg.qr(rng.normal(size=(dim_lda, dim_lda)))[0]
    psi = np.sort(rng.uniform(0.5, 5.0, dim_lda))[::-1]
    return mean1, lda, mean2, mu, tr, psi


def write(out, mean1, lda, mean2, mu, tr, psi):
    os.makedirs(out, exist_ok=True)
    writer = speaker_gguf.GgufWriter()
    writer.add_string("general.architecture", "sayloom-plda")
    writer.add_tensor("mean1", mean1)
    writer.add_tensor("lda", lda)      # numpy (input, lda): ggml ne = {lda, input}
    writer.add_tensor("mean2", mean2)
    writer.add_tensor("mu", mu)
    writer.add_tensor("tr", tr)        # rows are the PLDA basis
    writer.write(os.path.join(out, "plda-rho.gguf"))
    data = base64.b64encode(np.ascontiguousarray(psi, dtype="<f4").tobytes()).decode("ascii")
    with open(os.path.join(out, "plda-parameters.json"), "w") as f:
        json.dump({"tensors": {"psi": {"shape": [len(psi)], "dtype": "float32", "data_base64": data}}}, f)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source", nargs="?")
    parser.add_argument("out")
    parser.add_argument("--random", type=int)
    parser.add_argument("--input", type=int, default=256)
    parser.add_argument("--lda", type=int, default=128)
    args = parser.parse_args()
    if args.random is not None:
        write(args.out, *random_plda(args.random, args.input, args.lda))
    else:
        write(args.out, *from_pyannote(args.source))


if __name__ == "__main__":
    main()
