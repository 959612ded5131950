# SPDX-License-Identifier: MIT
import os
from typing import Any, Callable, Dict, Iterable, List, Optional, Union

FORMATS: Dict[str, str]
Record = Dict[str, Any]

class Interrupted(KeyboardInterrupt):
    records: List[Record]

def convert(inputs: Union[str, os.PathLike[str], Iterable[Union[str, os.PathLike[str]]]],
            output_pattern: str, client: Any = ..., dpi: Optional[float] = ...,
            format: str = ..., skip_existing: bool = ...,
            progress: Optional[Callable[[Record], None]] = ...,
            allow_partial: bool = ..., recursive: bool = ...,
            report: Optional[Union[str, os.PathLike[str]]] = ...) -> List[Record]: ...
def summary(report: List[Record]) -> str: ...
