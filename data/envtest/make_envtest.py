#!/usr/bin/env python3
"""Writes the glTF sources of the environment-mesh viewer's meshes.

Each mesh is a small, self-contained .gltf (its buffer embedded as a data
uri) with one material of a plain base colour, written to
<out>/<package>/<name>.gltf. The build turns each into the environment mesh
"<package>:<name>" with bvenvmesh (cmake/envtest.cmake).

Run: python3 data/envtest/make_envtest.py data/envtest
"""
import base64
import json
import math
import os
import struct
import sys


class Mesh:
    def __init__(self):
        self.positions = []
        self.normals = []
        self.uvs = []
        self.indices = []

    def add_vertex(self, p, n, uv):
        self.positions.append(p)
        self.normals.append(n)
        self.uvs.append(uv)
        return len(self.positions) - 1

    def add_quad(self, a, b, c, d, n, both_sides=False):
        # Counter-clockwise seen from the side the normal points to; a
        # two-sided quad also gets the back, with the opposite normal.
        i = [self.add_vertex(p, n, uv) for p, uv in ((a, (0, 0)), (b, (1, 0)), (c, (1, 1)), (d, (0, 1)))]
        self.indices += [i[0], i[1], i[2], i[0], i[2], i[3]]
        if both_sides:
            self.add_quad(d, c, b, a, tuple(-v for v in n))

    def box(self, cx, cy, cz, sx, sy, sz):
        x0, x1 = cx - sx / 2, cx + sx / 2
        y0, y1 = cy - sy / 2, cy + sy / 2
        z0, z1 = cz - sz / 2, cz + sz / 2
        self.add_quad((x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1), (0, 0, 1))
        self.add_quad((x1, y0, z0), (x0, y0, z0), (x0, y1, z0), (x1, y1, z0), (0, 0, -1))
        self.add_quad((x1, y0, z1), (x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (1, 0, 0))
        self.add_quad((x0, y0, z0), (x0, y0, z1), (x0, y1, z1), (x0, y1, z0), (-1, 0, 0))
        self.add_quad((x0, y1, z1), (x1, y1, z1), (x1, y1, z0), (x0, y1, z0), (0, 1, 0))
        self.add_quad((x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1), (0, -1, 0))

    def cylinder(self, cx, cy, cz, radius, height, sides=16, top_radius=None):
        top = radius if top_radius is None else top_radius
        y0, y1 = cy, cy + height
        for s in range(sides):
            a0 = 2 * math.pi * s / sides
            a1 = 2 * math.pi * (s + 1) / sides
            n = (math.cos((a0 + a1) / 2), 0, math.sin((a0 + a1) / 2))
            p00 = (cx + radius * math.cos(a0), y0, cz + radius * math.sin(a0))
            p10 = (cx + radius * math.cos(a1), y0, cz + radius * math.sin(a1))
            p11 = (cx + top * math.cos(a1), y1, cz + top * math.sin(a1))
            p01 = (cx + top * math.cos(a0), y1, cz + top * math.sin(a0))
            self.add_quad(p10, p00, p01, p11, n)
        for y, r, ny in ((y1, top, 1), (y0, radius, -1)):
            if r <= 0:
                continue
            centre = self.add_vertex((cx, y, cz), (0, ny, 0), (0.5, 0.5))
            ring = [self.add_vertex((cx + r * math.cos(2 * math.pi * s / sides), y,
                                     cz + r * math.sin(2 * math.pi * s / sides)), (0, ny, 0), (0, 0))
                    for s in range(sides)]
            for s in range(sides):
                a, b = ring[s], ring[(s + 1) % sides]
                self.indices += [centre, b, a] if ny > 0 else [centre, a, b]

    def sphere(self, cx, cy, cz, radius, rings=10, sides=16):
        grid = []
        for r in range(rings + 1):
            theta = math.pi * r / rings
            row = []
            for s in range(sides + 1):
                phi = 2 * math.pi * s / sides
                n = (math.sin(theta) * math.cos(phi), math.cos(theta), math.sin(theta) * math.sin(phi))
                row.append(self.add_vertex((cx + radius * n[0], cy + radius * n[1], cz + radius * n[2]), n,
                                           (s / sides, r / rings)))
            grid.append(row)
        for r in range(rings):
            for s in range(sides):
                a, b, c, d = grid[r][s], grid[r][s + 1], grid[r + 1][s + 1], grid[r + 1][s]
                self.indices += [a, b, c, a, c, d]


def write_gltf(path, mesh, colour):
    pos = b"".join(struct.pack("<3f", *p) for p in mesh.positions)
    nrm = b"".join(struct.pack("<3f", *n) for n in mesh.normals)
    uvs = b"".join(struct.pack("<2f", *uv) for uv in mesh.uvs)
    idx = b"".join(struct.pack("<H", i) for i in mesh.indices)
    idx += b"\0" * (-len(idx) % 4)
    data = pos + nrm + uvs + idx
    views, offset = [], 0
    for chunk, target in ((pos, 34962), (nrm, 34962), (uvs, 34962), (idx, 34963)):
        views.append({"buffer": 0, "byteOffset": offset, "byteLength": len(chunk), "target": target})
        offset += len(chunk)
    xs = [p[0] for p in mesh.positions]
    ys = [p[1] for p in mesh.positions]
    zs = [p[2] for p in mesh.positions]
    doc = {
        "asset": {"version": "2.0", "generator": "make_envtest.py"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{
            "attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2},
            "indices": 3, "material": 0, "mode": 4}]}],
        "materials": [{"pbrMetallicRoughness": {"baseColorFactor": list(colour) + [1.0]}}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": len(mesh.positions), "type": "VEC3",
             "min": [min(xs), min(ys), min(zs)], "max": [max(xs), max(ys), max(zs)]},
            {"bufferView": 1, "componentType": 5126, "count": len(mesh.normals), "type": "VEC3"},
            {"bufferView": 2, "componentType": 5126, "count": len(mesh.uvs), "type": "VEC2"},
            {"bufferView": 3, "componentType": 5123, "count": len(mesh.indices), "type": "SCALAR"},
        ],
        "bufferViews": views,
        "buffers": [{"byteLength": len(data),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(data).decode()}],
    }
    with open(path, "w") as f:
        json.dump(doc, f, indent=1)
        f.write("\n")


def candy_shop():
    """The fourteen meshes of the candy shop, (name, mesh, colour)."""
    out = []

    m = Mesh()  # a gumball machine: a glass globe on a red stand
    m.box(0, 0.5, 0, 1.2, 1.0, 1.2)
    m.cylinder(0, 1.0, 0, 0.3, 0.3)
    m.sphere(0, 2.1, 0, 0.9)
    out.append(("gumball_machine", m, (0.85, 0.12, 0.1)))

    m = Mesh()
    m.box(0, 1.5, 0, 2.0, 3.0, 1.0)
    m.box(0, 1.2, -0.55, 1.2, 0.8, 0.1)
    out.append(("candy_shop_bg_bgmachine", m, (0.55, 0.35, 0.2)))

    m = Mesh()
    m.box(0, 2.2, -0.55, 1.4, 1.0, 0.05)
    out.append(("candy_shop_bg_bgmglass", m, (0.7, 0.85, 0.9)))

    for jar, (x, colour) in enumerate(((-1.0, (0.8, 0.9, 0.95)), (1.0, (0.75, 0.95, 0.85))), start=1):
        m = Mesh()
        m.cylinder(x, 0, 0, 0.6, 1.6, sides=20)
        out.append(("candy_shop_bg_jar%dglass" % jar, m, colour))
        m = Mesh()
        m.cylinder(x, 1.6, 0, 0.65, 0.2, sides=20)
        m.cylinder(x, 1.8, 0, 0.15, 0.15, sides=8)
        out.append(("candy_shop_bg_jar%dlid" % jar, m, (0.75, 0.6, 0.2)))

    for note, (x, y, colour) in enumerate(((-1.5, 2.5, (1.0, 0.95, 0.5)), (0.0, 3.0, (0.6, 0.9, 1.0)),
                                           (1.5, 2.4, (1.0, 0.7, 0.8))), start=1):
        m = Mesh()
        m.box(x, y, 0, 1.0, 1.2, 0.02)
        out.append(("candy_shop_bg_note%d" % note, m, colour))
    for pin, (x, y) in enumerate(((-1.5, 3.0), (0.0, 3.5), (1.5, 2.9)), start=1):
        m = Mesh()
        m.cylinder(x, y - 0.1, -0.05, 0.02, 0.1, sides=8)
        m.sphere(x, y, -0.15, 0.1, rings=6, sides=8)
        out.append(("candy_shop_bg_pushpin%d" % pin, m, (0.9, 0.15, 0.2)))

    m = Mesh()  # the back wall and two side walls, facing the viewer
    m.add_quad((-6, 0, 3), (6, 0, 3), (6, 6, 3), (-6, 6, 3), (0, 0, -1), both_sides=True)
    m.add_quad((-6, 0, -6), (-6, 0, 3), (-6, 6, 3), (-6, 6, -6), (1, 0, 0), both_sides=True)
    m.add_quad((6, 0, 3), (6, 0, -6), (6, 6, -6), (6, 6, 3), (-1, 0, 0), both_sides=True)
    m.add_quad((-6, 0, -6), (6, 0, -6), (6, 0, 3), (-6, 0, 3), (0, 1, 0), both_sides=True)
    out.append(("candy_shop_bg_walls", m, (0.95, 0.8, 0.85)))
    return out


def space():
    m = Mesh()  # a planet and its ring
    m.sphere(0, 0, 0, 2.0, rings=12, sides=20)
    m.cylinder(0, -0.02, 0, 3.5, 0.04, sides=32)
    return [("planet", m, (0.3, 0.45, 0.9))]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for package, meshes in (("boss_level_3", candy_shop()), ("space", space())):
        folder = os.path.join(root, package)
        os.makedirs(folder, exist_ok=True)
        for name, mesh, colour in meshes:
            write_gltf(os.path.join(folder, name + ".gltf"), mesh, colour)


if __name__ == "__main__":
    main()
