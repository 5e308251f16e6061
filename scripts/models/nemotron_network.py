# The Nemotron 3 Diarization network written from its published architecture (Transformers'
# nemotron3_diarization release), its log-mel front end and the streaming Sortformer loop with the
# arrival-order speaker cache, in PyTorch, for the converter, the test fixtures and the benchmark's
# peer. Parameter names are those of the published checkpoint.
#
# Our model folder (what scripts/models/convert_nemotron_diarization.py writes):
#   ggml-model.bin          GGUF, architecture "nemotron-diarization": sizes, front end, encoder, head
#   pre_encode_proj_t.bin   raw float32, the feature-stacking projection transposed: [stacked, hidden]
#   learnable_sil_emb.bin   raw float32, the learned silence embedding: [hidden]
#   .sayloom-nemotron-weights  the weights version
import json
import math
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import speaker_gguf  # noqa: E402

WEIGHTS_VERSION = "ga-2026-09-23"
MODEL_FILE = "ggml-model.bin"
PROJECTION_FILE = "pre_encode_proj_t.bin"
SILENCE_FILE = "learnable_sil_emb.bin"
STAMP_FILE = ".sayloom-nemotron-weights"
FOLDER_NAME = "nemotron-3-diarization-c128-split-w8a8"

# The preset's streaming chunk in encoder frames ("c128": 10.24 s).
PRESET_CHUNK_LENGTH = 128

# --- the published checkpoint (safetensors and JSON configuration) -------------------------------

_DTYPES = {"F32": np.float32, "F16": np.float16, "F64": np.float64, "BF16": None}


def read_safetensors(path):
    with open(path, "rb") as f:
        size = struct.unpack("<Q", f.read(8))[0]
        header = json.loads(f.read(size))
        data = f.read()
    tensors = {}
    for name, entry in header.items():
        if name == "__metadata__":
            continue
        begin, end = entry["data_offsets"]
        raw = data[begin:end]
        if entry["dtype"] == "BF16":
            values = np.frombuffer(raw, dtype="<u2").astype(np.uint32) << 16
            array = values.view(np.float32)
        elif entry["dtype"] in _DTYPES:
            array = np.frombuffer(raw, dtype=_DTYPES[entry["dtype"]]).astype(np.float32)
        else:
            raise ValueError(f"{name}: unsupported type {entry['dtype']}")
        tensors[name] = array.reshape(entry["shape"])
    return tensors


def write_safetensors(path, tensors):
    header, blobs, offset = {}, [], 0
    for name, array in tensors.items():
        data = np.ascontiguousarray(array, dtype=np.float32).tobytes()
        header[name] = {"dtype": "F32", "shape": list(array.shape), "data_offsets": [offset, offset + len(data)]}
        blobs.append(data)
        offset += len(data)
    text = json.dumps(header).encode()
    text += b" " * ((-len(text)) % 8)
    with open(path, "wb") as f:
        f.write(struct.pack("<Q", len(text)) + text + b"".join(blobs))


def default_config():
    """The published configuration's sizes (config.json and preprocessor_config.json)."""
    return {
        "audio_config": {"hidden_size": 512, "intermediate_size": 2048, "num_hidden_layers": 31,
                         "num_attention_heads": 8, "num_key_value_heads": 8, "hidden_act": "gelu",
                         "num_mel_bins": 128, "subsampling_factor": 8,
                         "rope_parameters": {"rope_type": "default", "rope_theta": 10000.0}},
        "head_config": {"hidden_size": 192, "num_speakers": 8, "audio_hidden_size": 512, "subsampling_factor": 8},
        "streaming_config": {"fifo_length": 264, "speaker_cache_update_period": 222, "speaker_cache_length": 264,
                             "speaker_cache_silence_frames_per_speaker": 1, "prediction_score_threshold": 0.25,
                             "latest_frames_score_boost": 0.05, "strong_boost_rate": 0.75, "weak_boost_rate": 1.5,
                             "min_positive_scores_rate": 0.5, "num_speakers": 8, "subsampling_factor": 8},
        "chunk_length": 340, "chunk_right_context": 40, "fifo_length": 40, "speaker_cache_update_period": 300,
        "model_type": "nemotron3_diarization",
    }


def default_preprocessor():
    return {"feature_size": 128, "sampling_rate": 16000, "hop_length": 160, "n_fft": 512, "win_length": 400,
            "preemphasis": 0.97}


class Sizes:
    """The sizes our loader reads, from a published configuration; anything else is refused."""

    def __init__(self, config, preprocessor, chunk_length=PRESET_CHUNK_LENGTH):
        if config.get("model_type") != "nemotron3_diarization":
            raise ValueError("the checkpoint is no Nemotron 3 Diarization model (model_type)")
        audio, head, streaming = config["audio_config"], config["head_config"], config["streaming_config"]
        self.hidden = int(audio["hidden_size"])
        self.intermediate = int(audio["intermediate_size"])
        self.layers = int(audio["num_hidden_layers"])
        self.heads = int(audio["num_attention_heads"])
        if int(audio.get("num_key_value_heads") or self.heads) != self.heads:
            raise ValueError("grouped key/value heads are not supported")
        if audio.get("hidden_act", "gelu") != "gelu":
            raise ValueError(f"activation {audio.get('hidden_act')} is not supported")
        if self.hidden % self.heads:
            raise ValueError("hidden_size is no multiple of num_attention_heads")
        self.head_dim = self.hidden // self.heads
        rope = audio.get("rope_parameters") or {}
        if rope.get("rope_type", "default") != "default":
            raise ValueError(f"rope type {rope.get('rope_type')} is not supported")
        self.rope_theta = float(rope.get("rope_theta", audio.get("rope_theta", 10000.0)))
        self.mel = int(audio["num_mel_bins"])
        self.subsampling = int(audio["subsampling_factor"])
        self.head_hidden = int(head["hidden_size"])
        self.speakers = int(head["num_speakers"])
        if int(head.get("audio_hidden_size", self.hidden)) != self.hidden:
            raise ValueError("head_config.audio_hidden_size differs from the encoder width")
        if int(head.get("subsampling_factor", self.subsampling)) != self.subsampling:
            raise ValueError("head_config.subsampling_factor differs from the encoder's")
        self.chunk_length = int(chunk_length)
        self.right_context = int(config["chunk_right_context"])
        self.fifo_length = int(streaming["fifo_length"])
        self.update_period = int(streaming["speaker_cache_update_period"])
        self.cache_length = int(streaming["speaker_cache_length"])
        self.silence_frames = int(streaming["speaker_cache_silence_frames_per_speaker"])
        self.score_threshold = float(streaming["prediction_score_threshold"])
        self.latest_boost = float(streaming["latest_frames_score_boost"])
        self.strong_boost_rate = float(streaming["strong_boost_rate"])
        self.weak_boost_rate = float(streaming["weak_boost_rate"])
        self.min_positive_rate = float(streaming["min_positive_scores_rate"])
        if self.cache_length < (1 + self.silence_frames) * self.speakers:
            raise ValueError("speaker_cache_length is too small for the speakers")
        if not (0 <= self.right_context < self.chunk_length):
            raise ValueError("chunk_right_context must be smaller than the chunk")
        self.sample_rate = int(preprocessor.get("sampling_rate", 16000))
        self.hop = int(preprocessor["hop_length"])
        self.n_fft = int(preprocessor["n_fft"])
        self.win = int(preprocessor["win_length"])
        self.preemphasis = float(preprocessor.get("preemphasis", 0.97))
        if int(preprocessor.get("feature_size", self.mel)) != self.mel:
            raise ValueError("the feature extractor's mel bins differ from the encoder's")
        if self.sample_rate != 16000 or self.n_fft & (self.n_fft - 1) or self.win > self.n_fft:
            raise ValueError("the feature extractor's sizes are not supported")

    def expected_shapes(self):
        """Every tensor of the checkpoint and its shape (PyTorch order)."""
        h, i, s, m = self.hidden, self.intermediate, self.head_hidden, self.mel * self.subsampling
        shapes = {
            "model.audio_tower.embedder.projection.weight": (h, m),
            "model.audio_tower.input_layer_norm.weight": (h,), "model.audio_tower.input_layer_norm.bias": (h,),
            "model.audio_tower.layer_norm.weight": (h,), "model.audio_tower.layer_norm.bias": (h,),
            "model.proj.weight": (s, h), "model.proj.bias": (s,),
            "model.upsampler.conv.weight": (s * self.subsampling, s, 3),
            "model.upsampler.conv.bias": (s * self.subsampling,),
            "classifier.dense.weight": (s, s), "classifier.dense.bias": (s,),
            "classifier.out_proj.weight": (self.speakers, s), "classifier.out_proj.bias": (self.speakers,),
            "silence_embeds": (h,),
        }
        for layer in range(self.layers):
            p = f"model.audio_tower.layers.{layer}."
            for name in ("q_proj", "k_proj", "v_proj", "o_proj"):
                shapes[p + f"self_attn.{name}.weight"] = (h, h)
            shapes[p + "self_attn.o_proj.bias"] = (h,)
            for norm in ("input_layernorm", "post_attention_layernorm"):
                shapes[p + norm + ".weight"] = (h,)
                shapes[p + norm + ".bias"] = (h,)
            shapes[p + "mlp.up_proj.weight"] = (i, h)
            shapes[p + "mlp.up_proj.bias"] = (i,)
            shapes[p + "mlp.down_proj.weight"] = (h, i)
            shapes[p + "mlp.down_proj.bias"] = (h,)
        return shapes


def check_checkpoint(tensors, sizes):
    for name, shape in sizes.expected_shapes().items():
        if name not in tensors:
            raise ValueError(f"the checkpoint has no tensor {name}")
        if tuple(tensors[name].shape) != tuple(shape):
            raise ValueError(f"{name} has the shape {tuple(tensors[name].shape)}, expected {tuple(shape)}")


# --- the log-mel front end ------------------------------------------------------------------------


def _hertz_to_mel(f):
    f = np.asarray(f, dtype=np.float64)
    logstep = 27.0 / math.log(6.4)
    return np.where(f >= 1000.0, 15.0 + np.log(np.maximum(f, 1e-10) / 1000.0) * logstep, 3.0 * f / 200.0)


def _mel_to_hertz(m):
    m = np.asarray(m, dtype=np.float64)
    logstep = math.log(6.4) / 27.0
    return np.where(m >= 15.0, 1000.0 * np.exp(logstep * (m - 15.0)), 200.0 * m / 3.0)


def mel_filters(sizes):
    """Slaney-scale triangular filters with Slaney area normalisation, [n_fft / 2 + 1, mel]."""
    bins = sizes.n_fft // 2 + 1
    mels = np.linspace(_hertz_to_mel(0.0), _hertz_to_mel(sizes.sample_rate / 2), sizes.mel + 2)
    edges = _mel_to_hertz(mels)
    fft_freqs = np.linspace(0, sizes.sample_rate / 2, bins)
    diff = np.diff(edges)
    slopes = edges[None, :] - fft_freqs[:, None]
    down = -slopes[:, :-2] / diff[:-1]
    up = slopes[:, 2:] / diff[1:]
    bank = np.maximum(0.0, np.minimum(down, up))
    bank *= 2.0 / (edges[2:sizes.mel + 2] - edges[:sizes.mel])
    return bank


def analysis_window(sizes):
    """The symmetric Hann window of win_length samples, centred in n_fft."""
    n = np.arange(sizes.win, dtype=np.float64)
    hann = 0.5 - 0.5 * np.cos(2 * math.pi * n / (sizes.win - 1))
    window = np.zeros(sizes.n_fft)
    left = (sizes.n_fft - sizes.win) // 2
    window[left:left + sizes.win] = hann
    return window


LOG_GUARD = 2.0 ** -24


def log_mel(samples, sizes, filters, window):
    """Frames every hop, centred (zero padding of n_fft / 2 at both ends), after pre-emphasis;
    floor(len / hop) frames. [frames, mel] in double precision."""
    x = np.asarray(samples, dtype=np.float64)
    x = np.concatenate([x[:1], x[1:] - sizes.preemphasis * x[:-1]]) if len(x) else x
    frames = len(x) // sizes.hop
    half = sizes.n_fft // 2
    padded = np.concatenate([np.zeros(half), x, np.zeros(half)])
    out = np.empty((frames, sizes.mel))
    for start in range(0, frames, 4096):
        idx = np.arange(start, min(frames, start + 4096))[:, None] * sizes.hop + np.arange(sizes.n_fft)[None, :]
        spectrum = np.fft.rfft(padded[idx] * window[None, :], axis=1)
        power = spectrum.real ** 2 + spectrum.imag ** 2
        out[start:start + len(idx)] = np.log(power @ filters + LOG_GUARD)
    return out


# --- the network ------------------------------------------------------------------------------------


def _torch():
    import torch
    return torch


class Network:
    """The published forward in PyTorch, over a state dict of published names (float64 by default)."""

    def __init__(self, tensors, sizes, dtype="float64", threads=None):
        torch = _torch()
        if threads:
            torch.set_num_threads(threads)
        self.torch = torch
        self.dtype = getattr(torch, dtype)
        self.sizes = sizes
        self.w = {k: torch.tensor(np.asarray(v), dtype=self.dtype) for k, v in tensors.items()}
        hd = sizes.head_dim
        self.inv_freq = 1.0 / (sizes.rope_theta ** (torch.arange(0, hd, 2, dtype=torch.float64) / hd))

    def project(self, features):
        """Stacks `subsampling` mel frames (the last group zero-padded) and projects them."""
        torch, s = self.torch, self.sizes
        f = torch.as_tensor(np.asarray(features), dtype=self.dtype)
        pad = -f.shape[0] % s.subsampling
        f = torch.nn.functional.pad(f, (0, 0, 0, pad))
        stacked = f.reshape(-1, s.mel * s.subsampling)
        return stacked @ self.w["model.audio_tower.embedder.projection.weight"].T

    def _norm(self, x, name):
        return self.torch.nn.functional.layer_norm(x, (x.shape[-1],), self.w[name + ".weight"], self.w[name + ".bias"],
                                                   1e-5)

    def _linear(self, x, name, bias=True):
        y = x @ self.w[name + ".weight"].T
        return y + self.w[name + ".bias"] if bias else y

    def layer(self, x, layer, cos, sin):
        torch, s = self.torch, self.sizes
        p = f"model.audio_tower.layers.{layer}."
        t = x.shape[0]
        h = self._norm(x, p + "input_layernorm")

        def heads(y):
            return y.view(t, s.heads, s.head_dim).transpose(0, 1)

        def rotate(y):
            half = y.shape[-1] // 2
            return torch.cat((-y[..., half:], y[..., :half]), dim=-1)

        q = heads(self._linear(h, p + "self_attn.q_proj", bias=False))
        k = heads(self._linear(h, p + "self_attn.k_proj", bias=False))
        v = heads(self._linear(h, p + "self_attn.v_proj", bias=False))
        q = q * cos + rotate(q) * sin
        k = k * cos + rotate(k) * sin
        weights = torch.softmax((q @ k.transpose(1, 2)) * s.head_dim ** -0.5, dim=-1)
        attended = (weights @ v).transpose(0, 1).reshape(t, s.hidden)
        x = x + self._linear(attended, p + "self_attn.o_proj")
        h = self._norm(x, p + "post_attention_layernorm")
        h = torch.nn.functional.gelu(self._linear(h, p + "mlp.up_proj"))
        return x + self._linear(h, p + "mlp.down_proj")

    def rotary(self, length):
        torch = self.torch
        freqs = torch.arange(length, dtype=torch.float64)[:, None] * self.inv_freq[None, :]
        emb = torch.cat((freqs, freqs), dim=-1)
        return emb.cos().to(self.dtype), emb.sin().to(self.dtype)

    def encode(self, embeds, layers=None):
        x = self._norm(embeds, "model.audio_tower.input_layer_norm")
        cos, sin = self.rotary(embeds.shape[0])
        for layer in range(self.sizes.layers if layers is None else layers):
            x = self.layer(x, layer, cos, sin)
        return self._norm(x, "model.audio_tower.layer_norm")

    def head(self, encoded):
        """Logits at the mel frame rate: [frames * subsampling, speakers]."""
        torch, s = self.torch, self.sizes
        x = self._linear(encoded, "model.proj")
        y = torch.nn.functional.conv1d(x.T[None], self.w["model.upsampler.conv.weight"],
                                       self.w["model.upsampler.conv.bias"], padding=1)[0].T
        y = y.reshape(-1, s.head_hidden)
        y = self._linear(torch.relu(y), "classifier.dense")
        return self._linear(torch.relu(y), "classifier.out_proj")

    def logits(self, embeds):
        return self.head(self.encode(embeds))


# --- the streaming loop and the arrival-order speaker cache -------------------------------------


class SpeakerCache:
    def __init__(self, sizes, torch, dtype):
        self.s, self.torch, self.dtype = sizes, torch, dtype
        budget = sizes.cache_length // sizes.speakers - sizes.silence_frames
        self.min_positive = math.floor(budget * sizes.min_positive_rate)
        self.strong = math.floor(budget * sizes.strong_boost_rate)
        self.weak = math.floor(budget * sizes.weak_boost_rate)
        self.embeds = torch.zeros(0, sizes.hidden, dtype=dtype)
        self.probs = torch.zeros(0, sizes.speakers, dtype=dtype)
        self.fifo = torch.zeros(0, sizes.hidden, dtype=dtype)
        self.compressed = False
        self.selections = []  # (frame indices, score margin) of every compression

    def cached(self):
        return self.torch.cat([self.embeds, self.fifo], dim=0)

    def scores(self, probs):
        torch, s = self.torch, self.s
        log_p = torch.log(probs.clamp(min=s.score_threshold))
        log_c = torch.log((1.0 - probs).clamp(min=s.score_threshold))
        scores = log_p - log_c + log_c.sum(dim=-1, keepdim=True) - math.log(0.5)
        speech = probs > 0.5
        scores = scores.masked_fill(~speech, float("-inf"))
        positive = scores > 0
        enough = positive.sum(dim=0, keepdim=True) >= self.min_positive
        return scores.masked_fill(~positive & speech & enough, float("-inf"))

    @staticmethod
    def _margin(values, k):
        """How far the k-th largest finite value is from the nearest other finite value: a
        selection of the k largest (ties by position) is the same for any values within half of it."""
        finite = values[np.isfinite(values)]
        if k <= 0 or k >= len(values) or not len(finite):
            return float("inf")
        boundary = np.sort(values)[::-1][k - 1]
        if not np.isfinite(boundary):
            return float("inf")
        others = finite[finite != boundary]
        return float(np.abs(others - boundary).min()) if len(others) else float("inf")

    def _top(self, values, k):
        """Indices of the k largest values along axis 0; among equal values the lower index first."""
        torch = self.torch
        order = torch.sort(values, dim=0, descending=True, stable=True).indices
        return order[:k]

    def _boost(self, scores, count, boost):
        if count <= 0:
            return scores
        for speaker in range(scores.shape[1]):
            self._margins.append(self._margin(scores[:, speaker].numpy(), count))
        index = self._top(scores, count)
        return scores.scatter_add(0, index, self.torch.full(index.shape, boost, dtype=scores.dtype))

    def compress(self, embeds, probs, silence):
        torch, s = self.torch, self.s
        n, speakers = probs.shape
        self._margins = []
        scores = self.scores(probs)
        scores[s.cache_length:] += s.latest_boost
        scores = self._boost(scores, self.strong, -2.0 * math.log(0.5))
        scores = self._boost(scores, self.weak, -math.log(0.5))
        scores = torch.cat([scores, torch.full((s.silence_frames, speakers), float("inf"), dtype=scores.dtype)])
        embeds = torch.cat([embeds, silence[None]], dim=0)
        probs = torch.cat([probs, torch.zeros(1, speakers, dtype=probs.dtype)], dim=0)
        scored = n + s.silence_frames
        flat = scores.T.reshape(-1)
        self._margins.append(self._margin(flat.numpy(), s.cache_length))
        margin = min(self._margins)
        top = self._top(flat, s.cache_length)
        top_values = flat[top]
        sentinel = scored * speakers
        top = torch.where(torch.isneginf(top_values), torch.full_like(top, sentinel), top)
        top, _ = torch.sort(top)
        frames = torch.where(top == sentinel, torch.full_like(top, n), (top % scored).clamp(max=n))
        self.selections.append((frames.numpy().copy(), margin))
        return embeds[frames], probs[frames]

    def update(self, inputs, logits, silence, chunk_frames):
        torch, s = self.torch, self.s
        cache_n, fifo_n = self.embeds.shape[0], self.fifo.shape[0]
        probs = torch.nn.functional.avg_pool1d(torch.sigmoid(logits).T[None], s.subsampling, s.subsampling)[0].T
        start = cache_n + fifo_n
        fifo = torch.cat([self.fifo, inputs[start:start + chunk_frames]], dim=0)
        popped = 0
        if fifo.shape[0] > s.fifo_length:
            popped = min(max(s.update_period, fifo.shape[0] - s.fifo_length), fifo.shape[0])
        if popped:
            fifo_probs = probs[cache_n:cache_n + fifo.shape[0]]
            stored = self.probs if self.compressed else probs[:cache_n]
            cache = torch.cat([self.embeds, fifo[:popped]], dim=0)
            cache_probs = torch.cat([stored, fifo_probs[:popped]], dim=0)
            fifo = fifo[popped:]
            if cache.shape[0] > s.cache_length:
                cache, cache_probs = self.compress(cache, cache_probs, silence)
                self.compressed = True
            self.embeds, self.probs = cache, cache_probs
        self.fifo = fifo


def stream(network, silence, features, record=None):
    """The streaming pass over a whole recording's log-mel features: chunks of chunk_length encoder
    frames with up to right_context look-ahead frames. Returns the probabilities [frames, speakers];
    `record` receives, per chunk, (input embeddings, logits, chunk frame count, cache before)."""
    torch, s = network.torch, network.sizes
    frames = features.shape[0]
    embeds = network.project(features)
    silence = torch.as_tensor(np.asarray(silence), dtype=network.dtype)
    cache = SpeakerCache(s, torch, network.dtype)
    out = []
    total = embeds.shape[0]
    for start in range(0, total, s.chunk_length):
        end = min(start + s.chunk_length, total)
        chunk = embeds[start:min(end + s.right_context, total)]
        cached = cache.cached()
        inputs = torch.cat([cached, chunk], dim=0)
        logits = network.logits(inputs)
        if record is not None:
            record(inputs, logits, end - start, cached.shape[0], cache)
        cache.update(inputs, logits, silence, end - start)
        out.append(logits[cached.shape[0] * s.subsampling:(cached.shape[0] + end - start) * s.subsampling])
    if not out:
        return np.zeros((0, s.speakers)), cache
    return torch.sigmoid(torch.cat(out)[:frames]).numpy(), cache


# --- our model folder ---------------------------------------------------------------------------

QUANTISED = ("self_attn.q_proj", "self_attn.k_proj", "self_attn.v_proj", "self_attn.o_proj", "mlp.up_proj",
             "mlp.down_proj")


def write_folder(tensors, sizes, folder, quantise=False, version=WEIGHTS_VERSION):
    """Our model folder from a checked state dict of published names."""
    os.makedirs(folder, exist_ok=True)
    t = {k: np.asarray(v, dtype=np.float64) for k, v in tensors.items()}
    w = speaker_gguf.GgufWriter()
    w.add_string("general.architecture", "nemotron-diarization")
    w.add_string("general.name", "Nemotron 3 Diarization")
    for key, value in (("mel_bins", sizes.mel), ("subsampling", sizes.subsampling), ("hidden", sizes.hidden),
                       ("intermediate", sizes.intermediate), ("layers", sizes.layers), ("heads", sizes.heads),
                       ("head_hidden", sizes.head_hidden), ("speakers", sizes.speakers),
                       ("rotary_dims", sizes.head_dim), ("chunk_length", sizes.chunk_length),
                       ("right_context", sizes.right_context), ("fifo_length", sizes.fifo_length),
                       ("update_period", sizes.update_period), ("cache_length", sizes.cache_length),
                       ("silence_frames", sizes.silence_frames), ("sample_rate", sizes.sample_rate),
                       ("hop_length", sizes.hop), ("fft_length", sizes.n_fft)):
        w.add_u32("nemotron." + key, value)
    for key, value in (("rope_theta", sizes.rope_theta), ("preemphasis", sizes.preemphasis),
                       ("score_threshold", sizes.score_threshold), ("latest_boost", sizes.latest_boost),
                       ("strong_boost_rate", sizes.strong_boost_rate), ("weak_boost_rate", sizes.weak_boost_rate),
                       ("min_positive_rate", sizes.min_positive_rate), ("log_guard", LOG_GUARD)):
        w.add_f32("nemotron." + key, value)
    w.add_tensor("features.mel_filters", mel_filters(sizes))          # ggml [mel, bins]
    w.add_tensor("features.window", analysis_window(sizes))
    a = "model.audio_tower."
    w.add_tensor("encoder.input_norm.weight", t[a + "input_layer_norm.weight"])
    w.add_tensor("encoder.input_norm.bias", t[a + "input_layer_norm.bias"])
    for layer in range(sizes.layers):
        p = f"{a}layers.{layer}."
        o = f"encoder.{layer}."
        for src, dst in (("input_layernorm", "attn_norm"), ("post_attention_layernorm", "mlp_norm")):
            w.add_tensor(o + dst + ".weight", t[p + src + ".weight"])
            w.add_tensor(o + dst + ".bias", t[p + src + ".bias"])
        for src, dst in (("self_attn.q_proj", "q"), ("self_attn.k_proj", "k"), ("self_attn.v_proj", "v"),
                         ("self_attn.o_proj", "o"), ("mlp.up_proj", "up"), ("mlp.down_proj", "down")):
            matrix = t[p + src + ".weight"]
            if quantise:
                w.add_q8_0(o + dst + ".weight", matrix)
            else:
                w.add_tensor(o + dst + ".weight", matrix)
            if p + src + ".bias" in t:
                w.add_tensor(o + dst + ".bias", t[p + src + ".bias"])
    w.add_tensor("encoder.norm.weight", t[a + "layer_norm.weight"])
    w.add_tensor("encoder.norm.bias", t[a + "layer_norm.bias"])
    w.add_tensor("head.proj.weight", t["model.proj.weight"])
    w.add_tensor("head.proj.bias", t["model.proj.bias"])
    # The upsampling convolution as one product over the three taps stacked tap-major: [out, 3 * in].
    conv = t["model.upsampler.conv.weight"]
    w.add_tensor("head.upsample.weight", conv.transpose(0, 2, 1).reshape(conv.shape[0], -1))
    w.add_tensor("head.upsample.bias", t["model.upsampler.conv.bias"])
    w.add_tensor("head.dense.weight", t["classifier.dense.weight"])
    w.add_tensor("head.dense.bias", t["classifier.dense.bias"])
    w.add_tensor("head.out.weight", t["classifier.out_proj.weight"])
    w.add_tensor("head.out.bias", t["classifier.out_proj.bias"])
    w.write(os.path.join(folder, MODEL_FILE))
    projection = t[a + "embedder.projection.weight"]  # [hidden, stacked]
    projection.T.astype("<f4").tofile(os.path.join(folder, PROJECTION_FILE))
    t["silence_embeds"].astype("<f4").tofile(os.path.join(folder, SILENCE_FILE))
    with open(os.path.join(folder, STAMP_FILE), "w") as f:
        f.write(version + "\n")


def random_checkpoint(sizes, seed, speaking_slot=None):
    """A state dict of published names with random weights: LayerNorm weights near 1, matrices
    scaled by their fan-in. With `speaking_slot` the output biases make that slot speak everywhere
    and the others stay silent."""
    rng = np.random.default_rng(seed)
    tensors = {}
    for name, shape in sizes.expected_shapes().items():
        if "norm" in name and name.endswith(".weight"):
            value = 1.0 + 0.1 * rng.standard_normal(shape)
        elif name.endswith(".bias") or name == "silence_embeds":
            value = 0.1 * rng.standard_normal(shape)
        else:
            fan_in = int(np.prod(shape[1:]))
            value = rng.standard_normal(shape) / math.sqrt(fan_in)
        tensors[name] = value
    # Varied speaker activity: wide output logits around zero.
    tensors["classifier.out_proj.weight"] = tensors["classifier.out_proj.weight"] * 4.0
    if speaking_slot is not None:
        bias = np.full(sizes.speakers, -30.0)
        bias[speaking_slot] = 30.0
        tensors["classifier.out_proj.bias"] = bias
    return tensors
