#!/usr/bin/env python3
"""Writes the glTF sources of the collectibles' models beside this script:
gem/gem.gltf (an octahedron) and coin/coin.gltf (an eight-sided disc), each
one rigid mesh with flat normals, texture coordinates and an untextured
material, their buffers in <name>.bin. Run it again after changing a shape;
the build writes each source into "collectible:<name>.gr2" with bvmodel."""
import json
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def octahedron(radius):
    top, bottom = (0.0, radius, 0.0), (0.0, -radius, 0.0)
    ring = [(radius * math.cos(a), 0.0, radius * math.sin(a)) for a in (0.0, math.pi / 2, math.pi, 3 * math.pi / 2)]
    triangles = []
    for i in range(4):
        a, b = ring[i], ring[(i + 1) % 4]
        triangles.append((top, b, a))
        triangles.append((bottom, a, b))
    return triangles


def disc(radius, thickness, sides):
    half = thickness / 2
    ring = [(radius * math.cos(2 * math.pi * i / sides), radius * math.sin(2 * math.pi * i / sides)) for i in range(sides)]
    front, back = (0.0, 0.0, half), (0.0, 0.0, -half)
    triangles = []
    for i in range(sides):
        (x0, y0), (x1, y1) = ring[i], ring[(i + 1) % sides]
        triangles.append((front, (x0, y0, half), (x1, y1, half)))
        triangles.append((back, (x1, y1, -half), (x0, y0, -half)))
        triangles.append(((x0, y0, half), (x0, y0, -half), (x1, y1, -half)))
        triangles.append(((x0, y0, half), (x1, y1, -half), (x1, y1, half)))
    return triangles


def normal(a, b, c):
    u = [b[i] - a[i] for i in range(3)]
    v = [c[i] - a[i] for i in range(3)]
    n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
    length = math.sqrt(sum(x * x for x in n)) or 1.0
    return tuple(x / length for x in n)


def write(name, triangles, colour):
    positions, normals, uvs, indices = [], [], [], []
    for triangle in triangles:
        n = normal(*triangle)
        for corner, uv in zip(triangle, ((0.5, 0.0), (0.0, 1.0), (1.0, 1.0))):
            indices.append(len(positions))
            positions.append(corner)
            normals.append(n)
            uvs.append(uv)
    blobs = [
        b"".join(struct.pack("<3f", *p) for p in positions),
        b"".join(struct.pack("<3f", *n) for n in normals),
        b"".join(struct.pack("<2f", *t) for t in uvs),
        b"".join(struct.pack("<H", i) for i in indices),
    ]
    views, offset = [], 0
    for blob in blobs:
        views.append({"buffer": 0, "byteLength": len(blob), "byteOffset": offset})
        offset += len(blob)
    lows = [min(p[i] for p in positions) for i in range(3)]
    highs = [max(p[i] for p in positions) for i in range(3)]
    document = {
        "asset": {"version": "2.0"},
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": len(positions), "type": "VEC3", "min": lows, "max": highs},
            {"bufferView": 1, "componentType": 5126, "count": len(normals), "type": "VEC3"},
            {"bufferView": 2, "componentType": 5126, "count": len(uvs), "type": "VEC2"},
            {"bufferView": 3, "componentType": 5123, "count": len(indices), "type": "SCALAR"},
        ],
        "bufferViews": views,
        "buffers": [{"byteLength": offset, "uri": name + ".bin"}],
        "materials": [{"name": name, "pbrMetallicRoughness": {"baseColorFactor": colour}}],
        "meshes": [{"name": name, "primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2},
                                                  "indices": 3, "material": 0, "mode": 4}]}],
        "nodes": [{"mesh": 0, "name": name}],
        "scene": 0,
        "scenes": [{"nodes": [0]}],
    }
    folder = os.path.join(HERE, name)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".bin"), "wb") as out:
        out.write(b"".join(blobs))
    with open(os.path.join(folder, name + ".gltf"), "w") as out:
        json.dump(document, out, indent=1, sort_keys=True)
        out.write("\n")


write("gem", octahedron(0.3), [0.2, 0.8, 0.9, 1.0])
write("coin", disc(0.25, 0.05, 8), [0.95, 0.75, 0.2, 1.0])
