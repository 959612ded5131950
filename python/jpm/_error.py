# SPDX-License-Identifier: MIT
"""The exception every failure of the reader library raises."""


class Error(Exception):
    """A JPM document could not be read or rendered.

    ``status`` is the library's status (a negative number) and ``str(error)``
    its words, as the ``jpm`` command prints them.
    """

    def __init__(self, message: str, status: int) -> None:
        super().__init__(message)
        self.status = status

    def __reduce__(self):
        return (type(self), (str(self), self.status))
Error.__module__ = "jpm"


class PartialPageWarning(UserWarning):
    """A page was rendered, as allowed, without some of its objects (their
    data missing or damaged); the message names them."""


PartialPageWarning.__module__ = "jpm"
