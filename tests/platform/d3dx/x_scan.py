"""Scans a text .x file with regular expressions alone and prints, on one line: the vertex count
of its first Mesh, its triangle count (faces of n corners count n - 2), and the eleven numbers of
the Material named in the first "{ Name }" reference of its material list."""
import re
import sys

text = open(sys.argv[1]).read()
mesh = re.search(r"\bMesh\s+\w*\s*\{\s*(\d+)\s*;", text)
vertices = int(mesh.group(1))
after = text[mesh.end():]
# Skip the vertex list: `vertices` groups of three numbers.
numbers = re.finditer(r"-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?", after)
for _ in range(vertices * 3):
    next(numbers)
faces = int(next(numbers).group(0))
triangles = 0
for _ in range(faces):
    corners = int(next(numbers).group(0))
    for _ in range(corners):
        next(numbers)
    triangles += corners - 2
reference = re.search(r"MeshMaterialList\s*\{[^{}]*\{\s*(\w+)\s*\}", text).group(1)
material = re.search(r"\bMaterial\s+" + reference + r"\s*\{([^}]*)\}", text).group(1)
values = re.findall(r"-?\d+(?:\.\d+)?", material)[:11]
print(vertices, triangles, " ".join(values))
