#!/usr/bin/env python3
"""Draws the product's icons, 32-bit with alpha, as .ico files: the add-in's four ribbon icons
(32 x 32, kept beside this script) and the About program's icon (16, 32 and 48 pixels, in
src/about/res). Shapes are given on a 32 x 32 grid and scaled to each size.
Run once when the pictures change."""
import math
import os
import struct

N = 32
HERE = os.path.dirname(os.path.abspath(__file__))


def blend(dst, src):
    a = src[3] / 255.0
    return tuple(int(round(src[i] * a + dst[i] * (1 - a))) for i in range(3)) + (max(dst[3], src[3]),)


def coverage(inside, x, y, samples=4):
    hits = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def draw(img, inside, color):
    size = len(img)
    if size != N:
        scale = N / size
        shape = inside
        inside = lambda x, y: shape(x * scale, y * scale)  # noqa: E731
    for y in range(size):
        for x in range(size):
            c = coverage(inside, x, y)
            if c > 0:
                img[y][x] = blend(img[y][x], color[:3] + (int(255 * c),))


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r1, r2, gap=None):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if not (r1 <= d <= r2):
            return False
        if gap:
            ang = math.degrees(math.atan2(y - cy, x - cx)) % 360
            return not any(a <= ang <= b for a, b in gap)
        return True
    return inside


def rect(x0, y0, x1, y1, r=0):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        if r:
            for cx, cy in ((x0 + r, y0 + r), (x1 - r, y0 + r), (x0 + r, y1 - r), (x1 - r, y1 - r)):
                if (x < x0 + r or x > x1 - r) and (y < y0 + r or y > y1 - r):
                    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r or not (
                        abs(x - cx) <= r and abs(y - cy) <= r)
        return True
    return inside


def line(x0, y0, x1, y1, w):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= w / 2
    return inside


def triangle(p):
    def inside(x, y):
        def s(a, b):
            return (x - b[0]) * (a[1] - b[1]) - (a[0] - b[0]) * (y - b[1])
        d1, d2, d3 = s(p[0], p[1]), s(p[1], p[2]), s(p[2], p[0])
        neg = d1 < 0 or d2 < 0 or d3 < 0
        pos = d1 > 0 or d2 > 0 or d3 > 0
        return not (neg and pos)
    return inside


WHITE = (255, 255, 255)


def icon_schedule(img):
    draw(img, rect(3, 5, 29, 29, 3), (32, 112, 208))
    draw(img, rect(3, 5, 29, 11, 3), (20, 80, 160))
    draw(img, rect(9, 2, 11, 8), (60, 60, 60))
    draw(img, rect(21, 2, 23, 8), (60, 60, 60))
    draw(img, rect(14.5, 13.5, 17.5, 26.5), WHITE)
    draw(img, rect(9.5, 18.5, 22.5, 21.5), WHITE)


def icon_update(img):
    draw(img, circle(16, 16, 15), (40, 160, 90))
    draw(img, ring(16, 16, 7, 10.5, gap=[(320, 360), (0, 10), (140, 190)]), WHITE)
    draw(img, triangle([(25.5, 11), (27.5, 19), (20, 17)]), WHITE)
    draw(img, triangle([(6.5, 21), (4.5, 13), (12, 15)]), WHITE)


def icon_about(img):
    draw(img, circle(16, 16, 15), (32, 112, 208))
    draw(img, circle(16, 9, 2.3), WHITE)
    draw(img, rect(14, 13, 18, 25), WHITE)


def icon_cancel(img):
    draw(img, circle(16, 16, 15), (208, 52, 44))
    draw(img, line(10, 10, 22, 22, 3.5), WHITE)
    draw(img, line(22, 10, 10, 22, 3.5), WHITE)


def icon_image(img):
    size = len(img)
    row_bytes = (size + 31) // 32 * 4
    pixels = b''.join(struct.pack('BBBB', p[2], p[1], p[0], p[3]) for row in reversed(img) for p in row)
    mask = b''
    for row in reversed(img):
        bits = 0
        for x, p in enumerate(row):
            if p[3] == 0:
                bits |= 1 << (row_bytes * 8 - 1 - x)
        mask += bits.to_bytes(row_bytes, 'big')
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def write_ico(path, *imgs):
    images = [icon_image(img) for img in imgs]
    offset = 6 + 16 * len(images)
    with open(path, 'wb') as f:
        f.write(struct.pack('<HHH', 0, 1, len(images)))
        for img, data in zip(imgs, images):
            size = len(img)
            f.write(struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset))
            offset += len(data)
        for data in images:
            f.write(data)


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        cx, cy = min(max(x, x0 + r), x1 - r), min(max(y, y0 + r), y1 - r)
        return x0 <= x <= x1 and y0 <= y <= y1 and (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def convex(points):
    def inside(x, y):
        signs = set()
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            signs.add((x - bx) * (ay - by) - (ax - bx) * (y - by) > 0)
        return len(signs) == 1
    return inside


def icon_program(img):
    # The About program: the logo's camera on a blue tile (scripts/make-pictures.sh draws the logo).
    draw(img, rounded(1, 1, 31, 31, 6), (31, 111, 235))
    draw(img, rounded(6.5, 10.5, 20.5, 21.5, 2), WHITE)
    draw(img, convex([(21, 14), (26.5, 10.5), (26.5, 21.5), (21, 18)]), WHITE)


def image(size, painter):
    img = [[(0, 0, 0, 0)] * size for _ in range(size)]
    painter(img)
    return img


for name, painter in (('schedule', icon_schedule), ('update', icon_update), ('about', icon_about),
                      ('cancel', icon_cancel)):
    write_ico(os.path.join(HERE, name + '.ico'), image(N, painter))
write_ico(os.path.join(HERE, '..', '..', 'about', 'res', 'About.ico'),
          *(image(size, icon_program) for size in (16, 32, 48)))
