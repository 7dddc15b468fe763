"""The computing core of Kestrel driver for numpy users (see kestrel._kestrel for the parts)."""
from . import _kestrel
from ._kestrel import *  # noqa: F401,F403
from ._kestrel import __version__

__doc__ = _kestrel.__doc__
__all__ = sorted(name for name in vars(_kestrel) if not name.startswith("_"))


def _name_after_the_package():
    # The objects are made in the compiled part; they carry the package's name, so that
    # reprs, tracebacks and pickles say kestrel.Spectrum, wherever the compiled part lives.
    for name in __all__:
        try:
            getattr(_kestrel, name).__module__ = __name__
        except (AttributeError, TypeError):
            pass


_name_after_the_package()
del _name_after_the_package


def _lists_as_mappings():
    # A workspace's lists answer to the methods of a mutable mapping (keys(), items(), get(),
    # pop(), update(), ==, ...) through the ones they define, as a dict would.
    from collections.abc import MutableMapping
    for name in ("keys", "items", "values", "get", "pop", "popitem", "clear", "update",
                 "setdefault", "__eq__", "__ne__"):
        setattr(SpectrumList, name, getattr(MutableMapping, name))
    SpectrumList.__hash__ = None
    MutableMapping.register(SpectrumList)


_lists_as_mappings()
del _lists_as_mappings
