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
