# SPDX-License-Identifier: MIT
class Error(Exception):
    status: int
    def __init__(self, message: str, status: int) -> None: ...
