#!/usr/bin/env python3
"""Reads a mesh file Kelvor wrote with a reader of its own and prints what it holds as
JSON: vertex and triangle counts, positions, colours (0..1), values and triangles.
PLY and OBJ through meshio; glTF binary through a plain parse of the container
(the Khronos validator checks the rest)."""
import json
import struct
import sys


def from_meshio(path):
    import meshio
    import numpy as np
    mesh = meshio.read(path)
    triangles = [c.data for c in mesh.cells if c.type == "triangle"]
    triangles = np.concatenate(triangles) if triangles else np.zeros((0, 3), dtype=int)
    out = {"points": len(mesh.points), "triangles": int(len(triangles)),
           "positions": mesh.points[:, :3].tolist(), "faces": triangles.tolist()}
    data = mesh.point_data
    if "red" in data:  # PLY: bytes 0..255
        # meshio 5 reads binary "uchar" as a signed byte; the bits are the file's.
        rgba = np.stack([data["red"], data["green"], data["blue"], data["alpha"]], axis=1).astype(np.int16) % 256
        out["colours"] = (rgba / 255.0).tolist()
        out["values"] = data["value"].tolist()
        out["normals"] = np.stack([data["nx"], data["ny"], data["nz"]], axis=1).tolist()
    else:  # OBJ: the colour after the position, the value as texture coordinate
        out["colours"] = mesh.points[:, 3:6].tolist() if mesh.points.shape[1] >= 6 else []
        out["values"] = data["obj:vt"][:, 0].tolist() if "obj:vt" in data else []
        out["normals"] = data["obj:vn"].tolist() if "obj:vn" in data else []
    return out


def from_glb(path):
    raw = open(path, "rb").read()
    magic, version, length = struct.unpack_from("<III", raw, 0)
    assert magic == 0x46546C67 and version == 2 and length == len(raw), "not a whole glTF binary file"
    json_length, json_type = struct.unpack_from("<II", raw, 12)
    assert json_type == 0x4E4F534A
    doc = json.loads(raw[20:20 + json_length])
    at = 20 + json_length
    bin_length, bin_type = struct.unpack_from("<II", raw, at)
    assert bin_type == 0x004E4942
    blob = raw[at + 8:at + 8 + bin_length]
    prim = doc["meshes"][0]["primitives"][0]

    def read(index):
        acc = doc["accessors"][index]
        view = doc["bufferViews"][acc["bufferView"]]
        width = {"SCALAR": 1, "VEC3": 3, "VEC4": 4}[acc["type"]]
        fmt = {5126: "f", 5125: "I"}[acc["componentType"]]
        values = struct.unpack_from("<%d%s" % (acc["count"] * width, fmt), blob, view.get("byteOffset", 0))
        return [list(values[i:i + width]) for i in range(0, len(values), width)] if width > 1 else list(values)

    attrs = prim["attributes"]
    positions = read(attrs["POSITION"])
    indices = read(prim["indices"]) if "indices" in prim else []
    return {"points": len(positions), "triangles": len(indices) // 3, "positions": positions,
            "faces": [indices[i:i + 3] for i in range(0, len(indices), 3)],
            "colours": read(attrs["COLOR_0"]), "values": read(attrs["_VALUE"]), "normals": read(attrs["NORMAL"])}


path = sys.argv[1]
print(json.dumps(from_glb(path) if path.lower().endswith(".glb") else from_meshio(path)))
