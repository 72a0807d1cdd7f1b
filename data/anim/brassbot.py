#!/usr/bin/env python3
# Draws the frames of the demo level's little brass robot (groovedemo:
# brassbot.anb) as 56 x 64 PNG images next to this script: four "idle"
# frames (a slow bob, the antenna lamp pulsing, a blink), six "walk" frames
# (stepping legs, swinging arms) and six "wave" frames (the right arm up,
# the hand rocking). Plain Python, no imaging library; run it by hand after
# changing the drawing:  python3 data/anim/brassbot.py
import math
import os
import struct
import zlib

W, H = 56, 64
# The robot's middle; the room to the right is the waving arm's.
MIDDLE = 24
CLEAR = (0, 0, 0, 0)
OUTLINE = (52, 34, 18, 255)
BRASS = (196, 146, 62, 255)
BRASS_LIGHT = (240, 200, 112, 255)
BRASS_DARK = (138, 94, 36, 255)
IRON = (86, 82, 90, 255)
IRON_LIGHT = (132, 128, 140, 255)
GLASS = (40, 52, 60, 255)
GLOW = (126, 226, 255, 255)
LAMP_ON = (255, 196, 80, 255)
LAMP_OFF = (150, 96, 40, 255)


class Canvas:
    def __init__(self):
        self.px = [[CLEAR] * W for _ in range(H)]

    def put(self, x, y, c):
        if 0 <= x < W and 0 <= y < H:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def limb(self, x0, y0, x1, y1, width, c):
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(steps + 1):
            t = i / steps
            self.disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, c)

    def shade_box(self, x0, y0, x1, y1, base, light, dark):
        self.rect(x0, y0, x1, y1, base)
        self.rect(x0, y0, x0 + 2, y1, light)
        self.rect(x0, y0, x1, y0 + 1, light)
        self.rect(x1 - 2, y0, x1, y1, dark)
        self.rect(x0, y1 - 1, x1, y1, dark)

    def outline(self):
        # A one-pixel dark edge around everything drawn.
        edge = []
        for y in range(H):
            for x in range(W):
                if self.px[y][x][3] != 0:
                    continue
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    nx, ny = x + dx, y + dy
                    if 0 <= nx < W and 0 <= ny < H and self.px[ny][nx][3] != 0 and self.px[ny][nx] != OUTLINE:
                        edge.append((x, y))
                        break
        for x, y in edge:
            self.px[y][x] = OUTLINE

    def png(self, path):
        raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in self.px)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                    chunk(b"IEND", b""))


def robot(bob=0, lamp=True, blink=False, legs=(0, 0), arms=(0.0, 0.0), wave=None):
    """bob: pixels the body sinks; legs: (left, right) lift in pixels, a
    negative lift steps back; arms: swing of (left, right) arm in radians;
    wave: angle of the raised right arm, or None."""
    c = Canvas()
    cx = MIDDLE
    hip = 50 + bob
    # Legs and feet (iron), drawn first so the body covers their tops.
    for side, lift in ((-1, legs[0]), (1, legs[1])):
        x = cx + side * 6
        foot_y = 61 - max(lift, 0)
        shift = -lift if lift < 0 else lift // 2
        c.limb(x, hip - 2, x + shift, foot_y - 2, 5, IRON)
        c.rect(x + shift - 4, foot_y - 2, x + shift + 4, foot_y + 1, IRON_LIGHT)
    # Arms behind the body: shoulders at the torso's top corners.
    shoulder_y = 32 + bob
    for side, swing in ((-1, arms[0]), (1, arms[1])):
        if side == 1 and wave is not None:
            continue
        sx = cx + side * 12
        hx = sx + side * 3 + math.sin(swing) * 8
        hy = shoulder_y + math.cos(swing) * 13
        c.limb(sx, shoulder_y, hx, hy, 4, BRASS_DARK)
        c.disc(hx, hy + 1, 3, IRON_LIGHT)
    # Torso: a brass boiler with a dial.
    c.shade_box(cx - 12, 28 + bob, cx + 12, 50 + bob, BRASS, BRASS_LIGHT, BRASS_DARK)
    c.disc(cx, 39 + bob, 5, BRASS_LIGHT)
    c.disc(cx, 39 + bob, 4, GLASS)
    c.limb(cx, 39 + bob, cx + 2, 36 + bob, 1.2, GLOW)
    for rx in (cx - 9, cx + 8):
        for ry in (31 + bob, 46 + bob):
            c.put(rx, ry, BRASS_DARK)
    # Neck and head: a riveted dome with one round lens.
    c.rect(cx - 3, 25 + bob, cx + 3, 28 + bob, IRON)
    c.shade_box(cx - 10, 12 + bob, cx + 10, 26 + bob, BRASS, BRASS_LIGHT, BRASS_DARK)
    c.disc(cx, 19 + bob, 5, IRON)
    if blink:
        c.rect(cx - 4, 18 + bob, cx + 4, 20 + bob, GLOW)
    else:
        c.disc(cx, 19 + bob, 3.5, GLOW)
        c.put(cx - 1, 17 + bob, (230, 255, 255, 255))
    # Antenna with its lamp.
    c.rect(cx - 1, 5 + bob, cx + 1, 12 + bob, IRON)
    c.disc(cx, 5 + bob, 3, LAMP_ON if lamp else LAMP_OFF)
    # The waving arm goes in front.
    if wave is not None:
        sx = cx + 12
        hx = sx + 4 + math.sin(wave) * 12
        hy = shoulder_y - math.cos(wave) * 12
        c.limb(sx, shoulder_y, hx, hy, 4, BRASS_DARK)
        c.disc(hx, hy - 1, 3.5, IRON_LIGHT)
    c.outline()
    return c


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    frames = {
        "idle0": robot(bob=0, lamp=True),
        "idle1": robot(bob=1, lamp=True),
        "idle2": robot(bob=1, lamp=False),
        "idle3": robot(bob=0, lamp=False, blink=True),
    }
    for i in range(6):
        phase = i / 6 * 2 * math.pi
        lift = int(round(3 * math.sin(phase)))
        frames["walk%d" % i] = robot(bob=int(abs(math.sin(phase)) * 1.5), lamp=i % 3 != 2,
                                     legs=(max(lift, 0) if lift > 0 else lift, max(-lift, 0) if lift < 0 else -lift),
                                     arms=(0.5 * math.sin(phase), -0.5 * math.sin(phase)))
    for i in range(6):
        frames["wave%d" % i] = robot(bob=0, lamp=i % 2 == 0, arms=(0.15, 0.0),
                                     wave=0.35 + 0.45 * math.sin(i / 6 * 2 * math.pi))
    for name, canvas in frames.items():
        canvas.png(os.path.join(here, "brassbot_%s.png" % name))


if __name__ == "__main__":
    main()
