#!/usr/bin/env python3
"""Writes the demo sky dome's glTF source beside this script: skydome.gltf,
skydome.bin and skydome_diffuse.png.

The dome is a unit sphere (x half extent 1) seen from inside: every triangle
is stored with both windings, normals point inwards, and the texture is a
vertical gradient from a deep blue zenith to a pale horizon and a darker
ground, mapped by latitude. Run it again after changing it:

    python3 data/models/skydome/make_skydome.py
"""
import json
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SEGMENTS = 24  # around y
RINGS = 12     # pole to pole
TEXTURE_W, TEXTURE_H = 4, 64

# (v, r, g, b): v 0 is the zenith, 1 the nadir.
GRADIENT = [
    (0.00, 40, 80, 170),
    (0.40, 110, 160, 225),
    (0.50, 215, 225, 235),
    (0.56, 150, 160, 150),
    (1.00, 60, 70, 60),
]


def colour_at(v):
    for (v0, *c0), (v1, *c1) in zip(GRADIENT, GRADIENT[1:]):
        if v <= v1:
            t = 0.0 if v1 == v0 else (v - v0) / (v1 - v0)
            return [round(a + (b - a) * t) for a, b in zip(c0, c1)]
    return GRADIENT[-1][1:]


def write_png(path, width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    positions, normals, uvs = [], [], []
    for ring in range(RINGS + 1):
        v = ring / RINGS
        lat = math.pi * v
        for seg in range(SEGMENTS + 1):
            u = seg / SEGMENTS
            lon = 2.0 * math.pi * u
            p = (math.sin(lat) * math.cos(lon), math.cos(lat), math.sin(lat) * math.sin(lon))
            positions.extend(p)
            normals.extend(-c for c in p)
            uvs.extend((u, v))
    indices = []
    row = SEGMENTS + 1
    for ring in range(RINGS):
        for seg in range(SEGMENTS):
            a = ring * row + seg
            b, c, d = a + 1, a + row, a + row + 1
            for tri in ((a, c, b), (b, c, d)):
                indices.extend(tri)
                indices.extend((tri[0], tri[2], tri[1]))
    count = len(positions) // 3

    blob = b""
    views = []
    for data, fmt in ((positions, "f"), (normals, "f"), (uvs, "f"), (indices, "H")):
        packed = struct.pack("<%d%s" % (len(data), fmt), *data)
        views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(packed)})
        blob += packed
        blob += b"\x00" * (-len(blob) % 4)
    lo = [min(positions[i::3]) for i in range(3)]
    hi = [max(positions[i::3]) for i in range(3)]
    gltf = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"name": "skydome", "mesh": 0}],
        "meshes": [{
            "name": "skydome",
            "primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2}, "indices": 3,
                            "material": 0, "mode": 4}],
        }],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": count, "type": "VEC3", "min": lo, "max": hi},
            {"bufferView": 1, "componentType": 5126, "count": count, "type": "VEC3"},
            {"bufferView": 2, "componentType": 5126, "count": count, "type": "VEC2"},
            {"bufferView": 3, "componentType": 5123, "count": len(indices), "type": "SCALAR"},
        ],
        "bufferViews": views,
        "buffers": [{"byteLength": len(blob), "uri": "skydome.bin"}],
        "images": [{"name": "skydome_diffuse.png", "uri": "skydome_diffuse.png",
                    "extras": {"qmEncoding": "S3TC", "qmSubFormat": 1}}],
        "textures": [{"source": 0}],
        "materials": [{
            "name": "sky",
            "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}},
            "extras": {"qmMaps": [{"usage": "Diffuse color", "texture": 0},
                                  {"usage": "Self-Illumination", "texture": 0}]},
        }],
    }
    with open(os.path.join(HERE, "skydome.bin"), "wb") as f:
        f.write(blob)
    with open(os.path.join(HERE, "skydome.gltf"), "w") as f:
        json.dump(gltf, f, indent=1, sort_keys=True)
        f.write("\n")
    rows = []
    for y in range(TEXTURE_H):
        r, g, b = colour_at((y + 0.5) / TEXTURE_H)
        rows.append([r, g, b, 255] * TEXTURE_W)
    write_png(os.path.join(HERE, "skydome_diffuse.png"), TEXTURE_W, TEXTURE_H, rows)


if __name__ == "__main__":
    main()
