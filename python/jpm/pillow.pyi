from PIL import ImageFile

import jpm

class JpmImageFile(ImageFile.ImageFile):
    n_frames: int
    is_animated: bool
    def seek(self, frame: int) -> None: ...
    def tell(self) -> int: ...

def register() -> None: ...
