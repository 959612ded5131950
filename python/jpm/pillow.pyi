# SPDX-License-Identifier: MIT
from typing import Optional, Tuple

from PIL import ImageFile

import jpm

class DecodeError(jpm.Error, OSError): ...

class JpmImageFile(ImageFile.ImageFile):
    n_frames: int
    is_animated: bool
    def seek(self, frame: int) -> None: ...
    def tell(self) -> int: ...
    def draft(self, mode: Optional[str], size: Optional[Tuple[int, int]]
              ) -> Optional[Tuple[str, Tuple[int, int, int, int]]]: ...

def register() -> None: ...
