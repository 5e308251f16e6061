# Our speaker-model file format (GGUF) and the conversion of the two networks' PyTorch state
# dictionaries into it. Used by the converters of published checkpoints and by the fixture generator.
#
# Layout rules the C++ loader relies on:
# - every tensor is F32 (Q8_0 only where a loader accepts it), stored with ggml's dimension order (numpy shape reversed);
# - batch norms are folded into the convolution before them;
# - LSTM gates are reordered from PyTorch's i,f,g,o to i,f,o,g and both directions are stacked;
# - inner dimensions are zero-padded to multiples of 32 where a matrix product reads them
#   (SincNet taps 251 -> 256, SincNet channels 60 -> 64).
import math
import struct

import numpy as np

GGUF_MAGIC = b"GGUF"
GGUF_VERSION = 3
ALIGNMENT = 32

_UINT32, _INT32, _FLOAT32, _STRING = 4, 5, 6, 8
_TYPE_F32, _TYPE_Q8_0 = 0, 8


class GgufWriter:
    def __init__(self):
        self.values = []   # (key, type, value)
        self.tensors = []  # (name, float32 array, ggml type)

    def add_u32(self, key, value):
        self.values.append((key, _UINT32, int(value)))

    def add_f32(self, key, value):
        self.values.append((key, _FLOAT32, float(value)))

    def add_string(self, key, value):
        self.values.append((key, _STRING, str(value)))

    def add_tensor(self, name, array):
        array = np.ascontiguousarray(np.asarray(array, dtype=np.float32))
        if array.ndim == 0:
            array = array.reshape(1)
        self.tensors.append((name, array, _TYPE_F32))

    def add_q8_0(self, name, array):
        """A matrix in ggml's Q8_0 blocks (32 values along the fastest axis share one half-precision
        scale); the fastest axis must be a multiple of 32."""
        array = np.ascontiguousarray(np.asarray(array, dtype=np.float32))
        if array.shape[-1] % 32:
            raise ValueError(f"{name}: {array.shape[-1]} values per row is no multiple of 32")
        self.tensors.append((name, array, _TYPE_Q8_0))

    @staticmethod
    def _q8_0_bytes(array):
        blocks = array.reshape(-1, 32).astype(np.float32)
        amax = np.abs(blocks).max(axis=1)
        d = amax / 127.0
        inverse = np.where(d != 0, 1.0 / np.where(d != 0, d, 1), 0.0).astype(np.float32)
        scaled = blocks * inverse[:, None]
        # ggml rounds half away from zero
        q = (np.sign(scaled) * np.floor(np.abs(scaled) + 0.5)).astype(np.int8)
        out = np.empty(len(blocks), dtype=[("d", "<f2"), ("q", "i1", 32)])
        out["d"] = d.astype(np.float16)
        out["q"] = q
        return out.tobytes()

    @classmethod
    def _data(cls, array, kind):
        return cls._q8_0_bytes(array) if kind == _TYPE_Q8_0 else array.tobytes()

    @staticmethod
    def _string(text):
        data = text.encode("utf-8")
        return struct.pack("<Q", len(data)) + data

    def write(self, path):
        out = bytearray()
        out += GGUF_MAGIC + struct.pack("<IQQ", GGUF_VERSION, len(self.tensors), len(self.values))
        for key, kind, value in self.values:
            out += self._string(key) + struct.pack("<I", kind)
            if kind == _UINT32:
                out += struct.pack("<I", value)
            elif kind == _FLOAT32:
                out += struct.pack("<f", value)
            else:
                out += self._string(value)
        offset = 0
        blobs = [self._data(array, kind) for _, array, kind in self.tensors]
        for (name, array, kind), data in zip(self.tensors, blobs):
            dims = list(array.shape)[::-1]
            out += self._string(name) + struct.pack("<I", len(dims))
            for d in dims:
                out += struct.pack("<Q", d)
            out += struct.pack("<IQ", kind, offset)  # ggml type, offset in the data section
            offset += (len(data) + ALIGNMENT - 1) // ALIGNMENT * ALIGNMENT
        out += b"\0" * ((-len(out)) % ALIGNMENT)
        for data in blobs:
            out += data + b"\0" * ((-len(data)) % ALIGNMENT)
        with open(path, "wb") as f:
            f.write(out)


def _np(t):
    return t.detach().cpu().double().numpy() if hasattr(t, "detach") else np.asarray(t, dtype=np.float64)


def _pad_axis(array, axis, size):
    pad = [(0, 0)] * array.ndim
    pad[axis] = (0, size - array.shape[axis])
    return np.pad(array, pad)


def _strip_prefix(state, prefix):
    if any(k.startswith(prefix) for k in state):
        return {k[len(prefix):]: v for k, v in state.items() if k.startswith(prefix)}
    return dict(state)


# --- segmentation (pyannote segmentation-3.0 architecture) ---------------------------------------

SINC_TAPS = 251
SINC_TAPS_PADDED = 256
SINC_CHANNELS = 60
SINC_CHANNELS_PADDED = 64


def sinc_filters(low_hz_, band_hz_, kernel_size=SINC_TAPS, sample_rate=16000, min_low_hz=50.0, min_band_hz=50.0):
    """The parametrised sinc band-pass filters of the segmentation front end, as [filters, taps]:
    the cosine filters of every band, then the sine filters."""
    low_hz_ = _np(low_hz_).reshape(-1, 1)
    band_hz_ = _np(band_hz_).reshape(-1, 1)
    half = kernel_size // 2
    n_lin = np.linspace(0, kernel_size / 2 - 1, num=int(kernel_size / 2))
    window = 0.54 - 0.46 * np.cos(2 * math.pi * n_lin / kernel_size)
    n = (kernel_size - 1) / 2.0
    n_ = 2 * math.pi * np.arange(-n, 0).reshape(1, -1) / sample_rate
    low = min_low_hz + np.abs(low_hz_)
    high = np.clip(low + min_band_hz + np.abs(band_hz_), min_low_hz, sample_rate / 2)
    band = (high - low)[:, 0]
    ft_low = low @ n_
    ft_high = high @ n_
    filters = []
    for kind in ("cos", "sin"):
        if kind == "cos":
            left = ((np.sin(ft_high) - np.sin(ft_low)) / (n_ / 2)) * window
            center = 2 * band.reshape(-1, 1)
            right = np.flip(left, axis=1)
        else:
            left = ((np.cos(ft_low) - np.cos(ft_high)) / (n_ / 2)) * window
            center = np.zeros_like(band.reshape(-1, 1))
            right = -np.flip(left, axis=1)
        bp = np.concatenate([left, center, right], axis=1) / (2 * band[:, None])
        filters.append(bp)
    assert half * 2 + 1 == kernel_size
    return np.concatenate(filters, axis=0)


def _lstm_gates(w):
    """PyTorch's gate blocks i,f,g,o -> i,f,o,g along the first axis."""
    i, f, g, o = np.split(w, 4, axis=0)
    return np.concatenate([i, f, o, g], axis=0)


def write_segmentation(state, path, name="pyannote-segmentation-3.0"):
    """state: a pyannote PyanNet state dict (keys sincnet.*, lstm.*, linear.*, classifier.*); the
    first SincNet stage either as sinc parameters (conv1d.0.filterbank.low_hz_/band_hz_) or as a
    plain kernel (conv1d.0.weight)."""
    s = {k: _np(v) for k, v in state.items()}
    w = GgufWriter()
    hidden = s["lstm.weight_hh_l0"].shape[1]
    layers = sum(1 for k in s if k.startswith("lstm.weight_ih_l") and not k.endswith("_reverse"))
    classes = s["classifier.weight"].shape[0]
    w.add_string("general.architecture", "speaker-segmentation")
    w.add_string("general.name", name)
    w.add_u32("segmentation.sample_rate", 16000)
    w.add_u32("segmentation.window_samples", 160000)
    w.add_u32("segmentation.lstm_layers", layers)
    w.add_u32("segmentation.lstm_hidden", hidden)
    w.add_u32("segmentation.linear_layers", sum(1 for k in s if k.startswith("linear.") and k.endswith(".weight")))
    w.add_u32("segmentation.classes", classes)
    w.add_u32("segmentation.speakers", 3)
    w.add_u32("segmentation.speakers_per_frame", 2)

    w.add_tensor("sincnet.wav_norm.weight", s["sincnet.wav_norm1d.weight"])
    w.add_tensor("sincnet.wav_norm.bias", s["sincnet.wav_norm1d.bias"])
    if "sincnet.conv1d.0.filterbank.low_hz_" in s:
        k0 = sinc_filters(s["sincnet.conv1d.0.filterbank.low_hz_"], s["sincnet.conv1d.0.filterbank.band_hz_"])
    else:
        k0 = s["sincnet.conv1d.0.weight"].reshape(s["sincnet.conv1d.0.weight"].shape[0], -1)
    w.add_tensor("sincnet.conv0.weight", _pad_axis(k0, 1, SINC_TAPS_PADDED))  # [80, 256]
    w.add_tensor("sincnet.norm0.weight", s["sincnet.norm1d.0.weight"])
    w.add_tensor("sincnet.norm0.bias", s["sincnet.norm1d.0.bias"])
    c1 = _pad_axis(s["sincnet.conv1d.1.weight"], 0, SINC_CHANNELS_PADDED)                     # [64, 80, 5]
    c2 = _pad_axis(_pad_axis(s["sincnet.conv1d.2.weight"], 0, SINC_CHANNELS_PADDED), 1, SINC_CHANNELS_PADDED)
    w.add_tensor("sincnet.conv1.weight", c1)
    w.add_tensor("sincnet.conv1.bias", _pad_axis(s["sincnet.conv1d.1.bias"], 0, SINC_CHANNELS_PADDED))
    w.add_tensor("sincnet.norm1.weight", _pad_axis(s["sincnet.norm1d.1.weight"], 0, SINC_CHANNELS_PADDED))
    w.add_tensor("sincnet.norm1.bias", _pad_axis(s["sincnet.norm1d.1.bias"], 0, SINC_CHANNELS_PADDED))
    w.add_tensor("sincnet.conv2.weight", c2)
    w.add_tensor("sincnet.conv2.bias", _pad_axis(s["sincnet.conv1d.2.bias"], 0, SINC_CHANNELS_PADDED))
    w.add_tensor("sincnet.norm2.weight", _pad_axis(s["sincnet.norm1d.2.weight"], 0, SINC_CHANNELS_PADDED))
    w.add_tensor("sincnet.norm2.bias", _pad_axis(s["sincnet.norm1d.2.bias"], 0, SINC_CHANNELS_PADDED))

    for layer in range(layers):
        ih, hh, bias = [], [], []
        for suffix in ("", "_reverse"):
            wih = _lstm_gates(s[f"lstm.weight_ih_l{layer}{suffix}"])
            if layer == 0:
                wih = _pad_axis(wih, 1, SINC_CHANNELS_PADDED)
            ih.append(wih)
            hh.append(_lstm_gates(s[f"lstm.weight_hh_l{layer}{suffix}"]))
            bias.append(_lstm_gates(s[f"lstm.bias_ih_l{layer}{suffix}"] + s[f"lstm.bias_hh_l{layer}{suffix}"]))
        w.add_tensor(f"lstm.{layer}.weight_ih", np.concatenate(ih, axis=0))  # [2*4H, In]
        w.add_tensor(f"lstm.{layer}.weight_hh", np.stack(hh, axis=0))        # [2, 4H, H]
        w.add_tensor(f"lstm.{layer}.bias", np.concatenate(bias, axis=0))     # [2*4H]
    index = 0
    while f"linear.{index}.weight" in s:
        w.add_tensor(f"linear.{index}.weight", s[f"linear.{index}.weight"])
        w.add_tensor(f"linear.{index}.bias", s[f"linear.{index}.bias"])
        index += 1
    w.add_tensor("classifier.weight", s["classifier.weight"])
    w.add_tensor("classifier.bias", s["classifier.bias"])
    w.write(path)


# --- embedding (WeSpeaker ResNet34) --------------------------------------------------------------

def _fold_batch_norm(weight, s, bn, eps=1e-5):
    scale = s[bn + ".weight"] / np.sqrt(s[bn + ".running_var"] + eps)
    folded = weight * scale.reshape(-1, *([1] * (weight.ndim - 1)))
    bias = s[bn + ".bias"] - s[bn + ".running_mean"] * scale
    return folded, bias


def write_embedding(state, path, name="wespeaker-resnet34", window="hamming", waveform_scale=32768.0):
    """state: a WeSpeaker ResNet34 state dict (conv1, bn1, layer1..4, seg_1), optionally under a
    "resnet." prefix as pyannote keeps it."""
    s = {k: _np(v) for k, v in _strip_prefix(state, "resnet.").items() if not k.endswith("num_batches_tracked")}
    w = GgufWriter()
    blocks = []
    for stage in range(1, 5):
        count = 0
        while f"layer{stage}.{count}.conv1.weight" in s:
            count += 1
        blocks.append(count)
    base = s["conv1.weight"].shape[0]
    w.add_string("general.architecture", "speaker-embedding")
    w.add_string("general.name", name)
    w.add_u32("embedding.sample_rate", 16000)
    w.add_u32("embedding.mel_bins", 80)
    w.add_f32("embedding.frame_length_ms", 25.0)
    w.add_f32("embedding.frame_shift_ms", 10.0)
    w.add_string("embedding.window", window)
    w.add_f32("embedding.waveform_scale", waveform_scale)
    w.add_u32("embedding.base_channels", base)
    for stage, count in enumerate(blocks, start=1):
        w.add_u32(f"embedding.stage{stage}_blocks", count)
    w.add_u32("embedding.dimension", s["seg_1.weight"].shape[0])

    kernel, bias = _fold_batch_norm(s["conv1.weight"], s, "bn1")
    w.add_tensor("stem.weight", kernel)
    w.add_tensor("stem.bias", bias)
    for stage, count in enumerate(blocks, start=1):
        for block in range(count):
            p = f"layer{stage}.{block}"
            for conv in ("conv1", "conv2"):
                kernel, bias = _fold_batch_norm(s[f"{p}.{conv}.weight"], s, f"{p}.{conv.replace('conv', 'bn')}")
                w.add_tensor(f"{p}.{conv}.weight", kernel)
                w.add_tensor(f"{p}.{conv}.bias", bias)
            if f"{p}.shortcut.0.weight" in s:
                kernel, bias = _fold_batch_norm(s[f"{p}.shortcut.0.weight"], s, f"{p}.shortcut.1")
                w.add_tensor(f"{p}.shortcut.weight", kernel)
                w.add_tensor(f"{p}.shortcut.bias", bias)
    w.add_tensor("projection.weight", s["seg_1.weight"])
    w.add_tensor("projection.bias", s["seg_1.bias"])
    w.write(path)
