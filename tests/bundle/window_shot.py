#!/usr/bin/env python3
"""A window's picture, cut from an X server's screen as Xvfb keeps it in its frame-buffer file (XWD), and
compared with the picture of the same window that the README shows (docs/*.png, drawn offscreen with a
plain frame and title bar around the window), so that a window's size and content are checked with no person looking.

  window_shot.py compare SCREEN.xwd X Y WIDTH HEIGHT REFERENCE.png [SKIP]
      prints the share of pixels that differ, and fails when it is more than a few; SKIP columns at the
      window's left are left out (the editor's catalogue, which the README's picture shows scrolled to a
      chosen row)
  window_shot.py save SCREEN.xwd X Y WIDTH HEIGHT OUT.png
      writes the window's picture, to look at
"""
import struct
import sys
import zlib


def read_xwd(name):
    """The screen as rows of (r, g, b), from a ZPixmap XWD file of 24 or 32 bits per pixel."""
    data = open(name, "rb").read()
    header = struct.unpack(">25I", data[:100])
    header_size, _, pixmap_format, _, width, height = header[:6]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    masks, ncolors = header[14:17], header[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise SystemExit(f"{name}: not a 24- or 32-bit ZPixmap")
    start = header_size + 12 * ncolors
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"
    shifts = [(mask & -mask).bit_length() - 1 for mask in masks]
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        row = []
        for x in range(0, width * step, step):
            value = int.from_bytes(line[x:x + step], order)
            row.append(tuple((value & mask) >> shift for mask, shift in zip(masks, shifts)))
        rows.append(row)
    return rows


def read_png(name):
    """An 8-bit RGB or RGBA PNG as rows of (r, g, b)."""
    data = open(name, "rb").read()
    position, chunks = 8, {}
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        chunks.setdefault(kind, b"")
        chunks[kind] += data[position + 8:position + 8 + length]
        position += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    if depth != 8 or colour not in (2, 6):
        raise SystemExit(f"{name}: not an 8-bit RGB or RGBA picture")
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = width * step
    previous, rows, offset = bytearray(stride), [], 0
    for _ in range(height):
        kind, line = raw[offset], bytearray(raw[offset + 1:offset + 1 + stride])
        offset += 1 + stride
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - corner
                nearest = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                              (abs(guess - corner), 2, corner))[2]
                line[i] = (line[i] + nearest) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, step)])
        previous = line
    return rows


def write_png(name, rows):
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(name, "wb") as out:
        header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 2, 0, 0, 0)
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw))
                  + chunk(b"IEND", b""))


def main():
    command, screen, x, y, width, height, other = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:7]), sys.argv[7]
    window = [row[x:x + width] for row in read_xwd(screen)[y:y + height]]
    if command == "save":
        write_png(other, window)
        return
    reference = read_png(other)
    # The reference has a frame around the window, as thick on each side as at its foot, with the title
    # bar above it.
    border = (len(reference[0]) - width) // 2
    if border < 0 or border > 2 or len(reference[0]) != width + 2 * border or len(reference) < height + border:
        print(f"size {width}x{height}, unlike the reference's {len(reference[0])}x{len(reference)} with its frame")
        sys.exit(1)
    top = len(reference) - border - height
    reference = [row[border:border + width] for row in reference[top:top + height]]
    skip = int(sys.argv[8]) if len(sys.argv) > 8 else 0
    differing = sum(1 for a_row, b_row in zip(window, reference) for a, b in zip(a_row[skip:], b_row[skip:])
                    if max(abs(p - q) for p, q in zip(a, b)) > 64)
    colours = len({pixel for row in window for pixel in row})
    # A few pixels may differ where the system's fonts draw otherwise than the build machine's; a window
    # drawn wrong, empty or only half differs in a great many, and an empty one has few colours.
    share = differing / ((width - skip) * height)
    print(f"{share:.4f} of the pixels unlike the README's, {colours} colours")
    if share > 0.02 or colours < 50:
        sys.exit(1)


main()
