# Reads the state dictionary of a published PyTorch checkpoint without the packages that wrote it.
# A checkpoint is a pickle, and a pickle can call any function it names: only the few functions
# that rebuild tensors and plain containers are honoured, every other name (training settings, task
# descriptions, and anything a tampered file might try to call) becomes an inert stand-in, and
# only the tensors are kept.
import pickle
import types

import torch


class _StandIn:
    def __init__(self, *args, **kwargs):
        pass

    def __setstate__(self, state):
        pass

    def __call__(self, *args, **kwargs):
        return self


class _Unpickler(pickle.Unpickler):
    def find_class(self, module, name):
        if _allowed(module, name):
            return super().find_class(module, name)
        return type(name, (_StandIn,), {})


_ALLOWED = {
    ("collections", "OrderedDict"), ("torch", "Size"), ("torch", "device"),
    ("builtins", "set"), ("builtins", "frozenset"), ("builtins", "slice"), ("builtins", "complex"),
    ("_codecs", "encode"), ("numpy", "ndarray"), ("numpy", "dtype"),
    ("numpy.core.multiarray", "_reconstruct"), ("numpy.core.multiarray", "scalar"),
}


def _allowed(module, name):
    if (module, name) in _ALLOWED:
        return True
    if module == "torch._utils" and name.startswith("_rebuild_"):
        return True
    if module in ("torch", "torch.storage") and (name.endswith("Storage") or name == "_load_from_bytes"):
        return True
    return module == "torch" and isinstance(getattr(torch, name, None), torch.dtype)


def _restricted_pickle():
    module = types.ModuleType("checkpoint_pickle")
    module.__dict__.update(pickle.__dict__)
    module.Unpickler = _Unpickler
    module.load = lambda f, **kw: _Unpickler(f, **kw).load()
    return module


def load_state_dict(path):
    # torch.load (1.13) ignores its pickle_module argument unless weights_only is set, and
    # weights_only refuses the stand-ins: give torch.serialization the restricted module itself.
    serialization = torch.serialization
    saved = serialization.pickle
    serialization.pickle = _restricted_pickle()
    try:
        checkpoint = torch.load(path, map_location="cpu")
    finally:
        serialization.pickle = saved
    if isinstance(checkpoint, dict) and "state_dict" in checkpoint:
        checkpoint = checkpoint["state_dict"]
    if not isinstance(checkpoint, dict):
        raise SystemExit(f"{path}: no state dictionary found")
    return {k: v for k, v in checkpoint.items() if isinstance(v, torch.Tensor)}
