#!/usr/bin/env python3
"""Draws the add-in's four ribbon icons (32 x 32, 32-bit with alpha) as .ico files.
Run once when the pictures change; the .ico files are kept beside this script."""
import math
import struct

N = 32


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
    for y in range(N):
        for x in range(N):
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


def write_ico(path, img):
    pixels = b''.join(struct.pack('BBBB', p[2], p[1], p[0], p[3]) for row in reversed(img) for p in row)
    mask = b''
    for row in reversed(img):
        bits = 0
        for x, p in enumerate(row):
            if p[3] == 0:
                bits |= 1 << (31 - x)
        mask += struct.pack('>I', bits)
    header = struct.pack('<IiiHHIIiiII', 40, N, N * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    data = header + pixels + mask
    with open(path, 'wb') as f:
        f.write(struct.pack('<HHH', 0, 1, 1))
        f.write(struct.pack('<BBBBHHII', N, N, 0, 0, 1, 32, len(data), 22))
        f.write(data)


for name, painter in (('schedule', icon_schedule), ('update', icon_update), ('about', icon_about),
                      ('cancel', icon_cancel)):
    img = [[(0, 0, 0, 0)] * N for _ in range(N)]
    painter(img)
    write_ico(name + '.ico', img)
