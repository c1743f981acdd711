#!/usr/bin/python3
"""Cuts the portrait fixture of the face finder's tests.

The source is the astronaut photograph that Debian's python3-skimage ships
(skimage/data/astronaut.png, 512 x 512, RGB): a NASA photograph, released into
the public domain, as the package's data notes say. The fixture is its 240 x 300
head-and-shoulders crop at x 110, y 0.

Run by hand with python3-skimage installed (the package is not a build or test
dependency):

    tools/portraitcut/portraitcut.py engine/image/tests/data/portrait.png
"""
import sys

from skimage import data, io

X, Y, WIDTH, HEIGHT = 110, 0, 240, 300


def main(argv):
    if len(argv) != 2:
        print("usage: portraitcut.py OUT.png", file=sys.stderr)
        return 2
    image = data.astronaut()
    if image.shape[:2] != (512, 512):
        print("portraitcut: unexpected source size %r" % (image.shape,), file=sys.stderr)
        return 1
    io.imsave(argv[1], image[Y:Y + HEIGHT, X:X + WIDTH, :3], check_contrast=False)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
