#!/usr/bin/env python3
"""Writes assets/scenes/Smith1.json: the Smiths' house and garden.

The level is described here as tables -- rooms, walls with their openings,
furniture placed in rooms, loose objects placed on furniture, garden pieces --
and this script turns them into scene objects. Edit the tables, then run

    python3 tools/levelgen/make_smith1.py

from the repository root (or anywhere: paths are found from this file) and
commit both this script and the scene it writes. Python 3 standard library
only. See docs/level.md for the layout and the layers.

Units are metres at real-world scale: the cat is about 0.45 long, people
about 1.75 tall, rooms 4-6 across. The world is left-handed: +x east
(right), +y up, +z north (forward). A yaw of a degrees turns local +z
towards +x.
"""

import json
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
SCENE_PATH = os.path.join(ROOT, "assets", "scenes", "Smith1.json")
PHYSICS_PATH = os.path.join(ROOT, "assets", "physics.json")

# --------------------------------------------------------------------------------------
# Layers: named as in the project's table (assets/physics.json); the script
# refuses to run when one it uses is missing there.


def read_layers():
    with open(PHYSICS_PATH, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r"(?m)//.*$", "", text)
    names = json.loads(text)["layers"]
    return {name: i for i, name in enumerate(names)}


LAYERS = read_layers()
for needed in ("Default", "NoDraw", "Destructible", "Ground", "Human", "CameraOnly"):
    if needed not in LAYERS:
        sys.exit(f"assets/physics.json has no layer {needed!r}")

# --------------------------------------------------------------------------------------
# Palette: flat, warm, clean colours of a toy house on a sunny afternoon.

PAL = {
    "lawn": "#7dbb5b", "lawn_dark": "#74b152", "soil": "#8a5a3c", "path": "#efe4d2",
    "patio": "#dccbb2", "fence": "#fbf4e8", "fence_rail": "#efe2cd",
    "trunk": "#8d5f3c", "leaf1": "#6fb35a", "leaf2": "#85c46b", "leaf3": "#5ea352", "bush": "#72b860",
    "wall_out": "#f2dcc2", "wall_in": "#fbf0e2", "trim": "#ffffff",
    "floor_living": "#c68a50", "floor_hall": "#b97e4b", "floor_kitchen": "#d8c4a8",
    "floor_bed": "#b79fce", "floor_play": "#93c4a6",
    "wood": "#b9855a", "wood_dark": "#8d5f3c", "wood_light": "#ddb787",
    "sofa": "#e07a5f", "sofa_dark": "#c96a51", "cushion": "#f2cc8f",
    "rug_living": "#7fb8a4", "rug_bed": "#f4a8a0", "rug_play": "#f6d06f",
    "white": "#fdfaf4", "cream": "#f7ecd9", "grey": "#9aa3ab", "dark": "#4a4f57",
    "counter": "#f1ede6", "cabinet": "#8fc0c8", "hob": "#3d4148",
    "fridge": "#eef2f3", "bed": "#f7f3ec", "blanket": "#6fa8dc", "pillow": "#ffffff",
    "shed": "#c98b5e", "shed_roof": "#9c5b43", "door": "#a86f47",
    "flower_r": "#ef6f6c", "flower_y": "#f6c945", "flower_p": "#c08ad8", "flower_w": "#fff7ef",
    "parasol": "#f28f6b", "parasol2": "#fff2dd",
}

WALL_H = 2.6    # room height, units
WALL_T = 0.2    # wall thickness, units
FLOOR_Y = 0.02  # top of the house floors (the lawn's top is 0)

# --------------------------------------------------------------------------------------
# Small helpers that build scene-file objects.


def r3(v):
    return [round(float(x), 4) for x in v]


def obj(name, pos=None, rot=None, scale=None, comps=None, children=None, layer=None, tag=None, active=None,
        oid=None):
    o = {"name": name}
    if oid:
        o["id"] = oid
    if tag:
        o["tag"] = tag
    if layer is not None and layer != "Default":
        o["layer"] = layer
    if active is False:
        o["active"] = False
    t = {}
    if pos is not None:
        t["position"] = r3(pos)
    if rot is not None and any(abs(a) > 1e-9 for a in rot):
        t["rotation"] = r3(rot)
    if scale is not None:
        t["scale"] = r3(scale)
    if t:
        o["transform"] = t
    if comps:
        o["components"] = comps
    if children:
        o["children"] = children
    return o


def mesh(shape, color, size=None, radius=None, height=None, tube=None, segments=None, flat=None, shadows=True):
    f = {"type": "MeshFilter", "Shape": shape}
    if size is not None:
        f["Size"] = r3(size)
    if radius is not None:
        f["Radius"] = round(radius, 4)
    if height is not None:
        f["Height"] = round(height, 4)
    if tube is not None:
        f["TubeRadius"] = round(tube, 4)
    if segments is not None:
        f["Segments"] = segments
    if flat is not None:
        f["Flat"] = flat
    rnd = {"type": "MeshRenderer", "Colors": [color]}
    if not shadows:
        rnd["CastShadows"] = False
    return [f, rnd]


# Colliders under this are neither walked on nor avoided by the people's
# navigation mesh (tree crowns, the parasol, roofs: things above their heads).
NAV_IGNORE = {"type": "NavMeshModifier", "IgnoreFromBuild": True}


def box_collider(size, center=None):
    c = {"type": "BoxCollider", "Size": r3(size)}
    if center is not None:
        c["Center"] = r3(center)
    return c


def part(name, shape, color, pos, size=None, radius=None, height=None, rot=None, collide=False, segments=None,
         tube=None, shadows=True, layer=None):
    """One visible piece. `size` is the full extent of boxes; round shapes take
    radius/height. With `collide` the piece gets a box collider of its bounds."""
    comps = mesh(shape, color, size=size, radius=radius, height=height, segments=segments, tube=tube,
                 shadows=shadows)
    if collide:
        comps.append(box_collider(bounds_of(shape, size, radius, height)))
    return obj(name, pos=pos, rot=rot, comps=comps, layer=layer)


def bounds_of(shape, size, radius, height):
    if shape in ("Box", "RoundedBox"):
        return size
    if shape == "Sphere":
        return [2 * radius] * 3
    if shape in ("Cylinder", "Cone"):
        return [2 * radius, height, 2 * radius]
    if shape == "Capsule":
        return [2 * radius, height, 2 * radius]
    raise ValueError(shape)


def rbox(name, color, pos, size, corner=0.04, collide=True, rot=None, layer=None):
    return obj(name, pos=pos, rot=rot, layer=layer,
               comps=mesh("RoundedBox", color, size=size, radius=corner, segments=8) +
               ([box_collider(size)] if collide else []))


def box(name, color, pos, size, collide=True, rot=None, layer=None, shadows=True):
    return obj(name, pos=pos, rot=rot, layer=layer,
               comps=mesh("Box", color, size=size, shadows=shadows) + ([box_collider(size)] if collide else []))


def yaw_offset(yaw, lx, lz):
    """Local (lx, lz) of something turned by `yaw` degrees, in world axes."""
    a = math.radians(yaw)
    return (lx * math.cos(a) + lz * math.sin(a), -lx * math.sin(a) + lz * math.cos(a))


# --------------------------------------------------------------------------------------
# Furniture. Each builder returns (children, surfaces): the parts in the
# furniture's own frame (floor at y = 0, front towards -z), and named flat
# tops where loose objects can stand, as (height, half-width x, half-depth z,
# centre x, centre z).


def f_sofa(w=2.2, d=0.9, color=PAL["sofa"], dark=PAL["sofa_dark"]):
    parts = [
        rbox("Base", dark, (0, 0.12, 0), (w, 0.24, d), 0.05),
        rbox("Seat", color, (0, 0.33, -0.05), (w - 0.44, 0.18, d - 0.1), 0.07),
        rbox("Back", color, (0, 0.62, d / 2 - 0.13), (w - 0.1, 0.6, 0.26), 0.09),
        rbox("ArmL", dark, (-w / 2 + 0.12, 0.33, 0), (0.24, 0.42, d), 0.08),
        rbox("ArmR", dark, (w / 2 - 0.12, 0.33, 0), (0.24, 0.42, d), 0.08),
        rbox("CushionL", PAL["cushion"], (-w / 2 + 0.45, 0.55, d / 2 - 0.3), (0.4, 0.36, 0.12), 0.06, collide=False,
             rot=(-12, 0, 0)),
        rbox("CushionR", PAL["rug_living"], (w / 2 - 0.45, 0.55, d / 2 - 0.3), (0.4, 0.36, 0.12), 0.06,
             collide=False, rot=(-12, 0, 0)),
    ]
    return parts, {"seat": (0.42, w / 2 - 0.35, 0.3, 0, -0.1), "back": (0.92, w / 2 - 0.1, 0.08, 0, d / 2 - 0.13),
                   "armL": (0.54, 0.06, 0.3, -w / 2 + 0.12, 0), "armR": (0.54, 0.06, 0.3, w / 2 - 0.12, 0)}


def table_legs(w, d, h, inset, radius, color):
    legs = []
    for i, (sx, sz) in enumerate(((-1, -1), (1, -1), (-1, 1), (1, 1))):
        legs.append(obj(f"Leg{i + 1}", pos=(sx * (w / 2 - inset), (h - 0.04) / 2, sz * (d / 2 - inset)),
                        comps=mesh("Cylinder", color, radius=radius, height=h - 0.04, segments=10) +
                        [box_collider((2 * radius, h - 0.04, 2 * radius))]))
    return legs


def f_table(w=1.6, d=0.9, h=0.76, top=PAL["wood"], legs=PAL["wood_dark"], thick=0.05):
    parts = [rbox("Top", top, (0, h - thick / 2, 0), (w, thick, d), 0.02)] + table_legs(w, d, h, 0.1, 0.04, legs)
    return parts, {"top": (h, w / 2 - 0.1, d / 2 - 0.1, 0, 0)}


def f_coffee_table(w=1.1, d=0.6):
    parts = [rbox("Top", PAL["wood_light"], (0, 0.4, 0), (w, 0.05, d), 0.02),
             rbox("Shelf", PAL["wood"], (0, 0.12, 0), (w - 0.12, 0.03, d - 0.12), 0.01)]
    parts += table_legs(w, d, 0.42, 0.06, 0.03, PAL["wood_dark"])
    return parts, {"top": (0.425, w / 2 - 0.08, d / 2 - 0.08, 0, 0)}


def f_chair(color=PAL["wood"], s=1.0):
    """A chair; `s` scales it (0.7 for the children's chairs)."""
    w, seat = 0.44 * s, 0.44 * s
    parts = [rbox("Seat", color, (0, seat, 0), (w, 0.05, w), 0.02),
             rbox("Back", color, (0, seat + 0.28 * s, w / 2 - 0.02), (w, 0.5 * s, 0.04), 0.02)]
    parts += table_legs(w, w, seat, 0.04, 0.02, PAL["wood_dark"])
    return parts, {"seat": (seat + 0.025, 0.15 * s, 0.12 * s, 0, -0.03)}


def f_shelf(w=1.0, d=0.32, h=1.8, shelves=(0.02, 0.46, 0.9, 1.34), color=PAL["white"]):
    parts = [box("SideL", color, (-w / 2 + 0.02, h / 2, 0), (0.04, h, d)),
             box("SideR", color, (w / 2 - 0.02, h / 2, 0), (0.04, h, d)),
             box("Back", PAL["cream"], (0, h / 2, d / 2 - 0.01), (w, h, 0.02)),
             box("Top", color, (0, h - 0.02, 0), (w, 0.04, d))]
    surfaces = {}
    for i, y in enumerate(shelves):
        parts.append(box(f"Board{i + 1}", color, (0, y + 0.015, 0), (w - 0.08, 0.03, d - 0.02)))
        surfaces[f"s{i + 1}"] = (y + 0.03, w / 2 - 0.1, d / 2 - 0.08, 0, -0.02)
    surfaces["top"] = (h, w / 2 - 0.08, d / 2 - 0.06, 0, 0)
    return parts, surfaces


def f_wall_shelf(w=1.0, y=1.25, d=0.25):
    parts = [box("Board", PAL["wood_light"], (0, y, 0), (w, 0.03, d)),
             box("BracketL", PAL["wood_dark"], (-w / 2 + 0.1, y - 0.1, d / 2 - 0.03), (0.03, 0.18, 0.04), False),
             box("BracketR", PAL["wood_dark"], (w / 2 - 0.1, y - 0.1, d / 2 - 0.03), (0.03, 0.18, 0.04), False)]
    return parts, {"top": (y + 0.015, w / 2 - 0.08, d / 2 - 0.06, 0, 0)}


def f_tv_stand(w=1.5, d=0.42, h=0.5):
    parts = [rbox("Cabinet", PAL["wood_light"], (0, h / 2, 0), (w, h, d), 0.03),
             rbox("DoorL", PAL["cabinet"], (-w / 4, h / 2, -d / 2 - 0.005), (w / 2 - 0.04, h - 0.08, 0.01), 0.005,
                  collide=False),
             rbox("DoorR", PAL["cushion"], (w / 4, h / 2, -d / 2 - 0.005), (w / 2 - 0.04, h - 0.08, 0.01), 0.005,
                  collide=False),
             rbox("Screen", PAL["dark"], (0, h + 0.42, 0.08), (1.1, 0.64, 0.05), 0.02),
             box("Foot", PAL["dark"], (0, h + 0.05, 0.08), (0.3, 0.1, 0.16))]
    return parts, {"top": (h, w / 2 - 0.08, d / 2 - 0.08, 0, -0.06)}


def f_bed(w=1.6, l=2.0):
    parts = [rbox("Frame", PAL["wood_light"], (0, 0.16, 0), (w, 0.32, l), 0.04),
             rbox("Mattress", PAL["bed"], (0, 0.42, -0.02), (w - 0.08, 0.2, l - 0.1), 0.07),
             rbox("Blanket", PAL["blanket"], (0, 0.53, -0.3), (w - 0.04, 0.04, l * 0.62), 0.02, collide=False),
             rbox("Headboard", PAL["wood"], (0, 0.55, l / 2 - 0.04), (w, 1.1, 0.08), 0.04),
             rbox("Pillow1", PAL["pillow"], (-w / 4, 0.58, l / 2 - 0.3), (w / 2 - 0.12, 0.12, 0.36), 0.05,
                  collide=False),
             rbox("Pillow2", PAL["pillow"], (w / 4, 0.58, l / 2 - 0.3), (w / 2 - 0.12, 0.12, 0.36), 0.05,
                  collide=False)]
    return parts, {"bed": (0.55, w / 2 - 0.2, 0.4, 0, -0.35)}


def f_cabinet(w=0.45, d=0.4, h=0.55, color=PAL["wood_light"], front=PAL["cushion"]):
    parts = [rbox("Body", color, (0, h / 2, 0), (w, h, d), 0.03),
             rbox("Drawer", front, (0, h * 0.62, -d / 2 - 0.005), (w - 0.06, h * 0.3, 0.01), 0.005, collide=False),
             obj("Knob", pos=(0, h * 0.62, -d / 2 - 0.02), comps=mesh("Sphere", PAL["wood_dark"], radius=0.02,
                                                                        segments=8))]
    return parts, {"top": (h, w / 2 - 0.06, d / 2 - 0.06, 0, 0)}


def f_wardrobe(w=1.2, d=0.6, h=2.0):
    parts = [rbox("Body", PAL["white"], (0, h / 2, 0), (w, h, d), 0.03),
             box("Split", PAL["cream"], (0, h / 2, -d / 2 - 0.004), (0.015, h - 0.1, 0.01), False),
             obj("KnobL", pos=(-0.06, 1.05, -d / 2 - 0.02), comps=mesh("Sphere", PAL["wood"], radius=0.025)),
             obj("KnobR", pos=(0.06, 1.05, -d / 2 - 0.02), comps=mesh("Sphere", PAL["wood"], radius=0.025))]
    return parts, {"top": (h, w / 2 - 0.1, d / 2 - 0.1, 0, 0)}


def f_counter(length=3.0, d=0.62, h=0.92, hob=None, sink=None):
    parts = [box("Body", PAL["cabinet"], (0, (h - 0.04) / 2, 0.01), (length, h - 0.04, d - 0.02)),
             box("Plinth", PAL["dark"], (0, 0.04, -0.02), (length, 0.08, d - 0.06), False),
             rbox("Worktop", PAL["counter"], (0, h - 0.02, 0), (length + 0.02, 0.04, d), 0.01)]
    n = max(1, int(round(length / 0.6)))
    for i in range(n):
        x = -length / 2 + (i + 0.5) * length / n
        parts.append(box(f"Door{i + 1}", "#a3ccd2", (x, (h - 0.04) / 2 + 0.03, -d / 2 - 0.003),
                         (length / n - 0.04, h - 0.2, 0.006), False))
        parts.append(box(f"Handle{i + 1}", PAL["white"], (x, h - 0.16, -d / 2 - 0.015), (0.16, 0.02, 0.02), False))
    if hob is not None:
        parts.append(box("Hob", PAL["hob"], (hob, h + 0.003, -0.02), (0.58, 0.01, 0.5), False))
        for i, (hx, hz) in enumerate(((-0.14, -0.12), (0.14, -0.12), (-0.14, 0.1), (0.14, 0.1))):
            parts.append(obj(f"Ring{i + 1}", pos=(hob + hx, h + 0.01, hz - 0.02),
                             comps=mesh("Torus", PAL["grey"], radius=0.07, tube=0.01, segments=16, shadows=False)))
    if sink is not None:
        parts.append(box("Sink", PAL["grey"], (sink, h + 0.002, 0), (0.5, 0.01, 0.4), False))
        parts.append(obj("Tap", pos=(sink, h + 0.13, 0.22),
                         comps=mesh("Cylinder", PAL["grey"], radius=0.02, height=0.26, segments=8)))
    return parts, {"top": (h, length / 2 - 0.08, d / 2 - 0.1, 0, -0.02)}


def f_upper_shelf(length=1.6, y=1.55, d=0.3):
    parts = [box("Board", PAL["white"], (0, y, 0), (length, 0.03, d)),
             box("Board2", PAL["white"], (0, y + 0.35, 0), (length, 0.03, d))]
    return parts, {"low": (y + 0.015, length / 2 - 0.08, d / 2 - 0.07, 0, 0),
                   "high": (y + 0.365, length / 2 - 0.08, d / 2 - 0.07, 0, 0)}


def f_fridge(w=0.72, d=0.7, h=1.85):
    parts = [rbox("Body", PAL["fridge"], (0, h / 2, 0), (w, h, d), 0.05),
             box("Gap", "#d6dde0", (0, 1.15, -d / 2 - 0.003), (w - 0.04, 0.012, 0.006), False),
             box("Handle1", PAL["grey"], (w / 2 - 0.08, 1.45, -d / 2 - 0.03), (0.03, 0.3, 0.03), False),
             box("Handle2", PAL["grey"], (w / 2 - 0.08, 0.85, -d / 2 - 0.03), (0.03, 0.3, 0.03), False)]
    return parts, {"top": (h, w / 2 - 0.08, d / 2 - 0.08, 0, 0)}


def f_rug(w, d, color):
    # Flat and thin: no collider, the cat walks on the floor beneath.
    return [obj("Rug", pos=(0, 0.006, 0), comps=mesh("RoundedBox", color, size=(w, 0.012, d), radius=0.005,
                                                     segments=6))], {}


def f_desk(w=1.2, d=0.6, h=0.75):
    parts, s = f_table(w, d, h, top=PAL["white"], legs=PAL["grey"], thick=0.04)
    return parts, s


def f_toy_box(w=0.8, d=0.45, h=0.45):
    parts = [rbox("Box", PAL["flower_r"], (0, h / 2, 0), (w, h, d), 0.04),
             rbox("Lid", PAL["flower_y"], (0, h + 0.02, 0), (w + 0.02, 0.04, d + 0.02), 0.02),
             obj("Star", pos=(0, h / 2, -d / 2 - 0.01), rot=(90, 0, 0),
                 comps=mesh("Cylinder", PAL["white"], radius=0.1, height=0.01, segments=5, shadows=False))]
    return parts, {"top": (h + 0.04, w / 2 - 0.08, d / 2 - 0.08, 0, 0)}


def f_floor_lamp(color=PAL["cushion"]):
    parts = [obj("Base", pos=(0, 0.02, 0), comps=mesh("Cylinder", PAL["dark"], radius=0.16, height=0.04,
                                                        segments=16) + [box_collider((0.32, 0.04, 0.32))]),
             obj("Pole", pos=(0, 0.8, 0), comps=mesh("Cylinder", PAL["dark"], radius=0.015, height=1.56,
                                                       segments=8) + [box_collider((0.05, 1.56, 0.05))]),
             obj("Shade", pos=(0, 1.55, 0), comps=mesh("Cone", color, radius=0.22, height=0.3, segments=16))]
    return parts, {}


def f_plant_big():
    parts = [obj("Pot", pos=(0, 0.2, 0), comps=mesh("Cylinder", "#d98b62", radius=0.2, height=0.4, segments=12) +
                 [box_collider((0.4, 0.4, 0.4))]),
             obj("Leaves1", pos=(0, 0.75, 0), comps=mesh("Sphere", PAL["leaf1"], radius=0.32, segments=10)),
             obj("Leaves2", pos=(0.12, 1.0, 0.05), comps=mesh("Sphere", PAL["leaf2"], radius=0.22, segments=10))]
    return parts, {}


def f_patio_table():
    parts = [obj("Top", pos=(0, 0.72, 0), comps=mesh("Cylinder", PAL["white"], radius=0.55, height=0.04,
                                                       segments=24) + [box_collider((1.1, 0.04, 1.1))]),
             obj("Stem", pos=(0, 0.36, 0), comps=mesh("Cylinder", PAL["grey"], radius=0.04, height=0.7,
                                                        segments=8) + [box_collider((0.08, 0.7, 0.08))]),
             obj("Foot", pos=(0, 0.02, 0), comps=mesh("Cylinder", PAL["grey"], radius=0.28, height=0.04,
                                                        segments=16)),
             obj("ParasolPole", pos=(0, 1.25, 0), comps=mesh("Cylinder", PAL["white"], radius=0.02, height=1.1,
                                                               segments=8)),
             obj("Parasol", pos=(0, 2.0, 0), comps=mesh("Cone", PAL["parasol"], radius=1.25, height=0.4, segments=8) +
                 [box_collider((1.6, 0.25, 1.6)), NAV_IGNORE]),
             obj("ParasolTip", pos=(0, 2.24, 0), comps=mesh("Sphere", PAL["parasol2"], radius=0.05, segments=8))]
    return parts, {"top": (0.74, 0.32, 0.32, 0, 0)}


def f_garden_bench(w=1.5):
    parts = [rbox("Seat", PAL["wood"], (0, 0.45, 0), (w, 0.05, 0.45), 0.015),
             rbox("Back", PAL["wood"], (0, 0.78, 0.22), (w, 0.3, 0.04), 0.015, rot=(-10, 0, 0)),
             box("LegL", PAL["dark"], (-w / 2 + 0.1, 0.22, 0), (0.05, 0.44, 0.4)),
             box("LegR", PAL["dark"], (w / 2 - 0.1, 0.22, 0), (0.05, 0.44, 0.4))]
    return parts, {"seat": (0.475, w / 2 - 0.15, 0.12, 0, -0.04)}


def f_workbench(w=1.6, d=0.6):
    parts, s = f_table(w, d, 0.9, top=PAL["wood_light"], legs=PAL["wood"], thick=0.06)
    parts.append(box("Pegboard", "#e9d2a8", (0, 1.45, d / 2 - 0.02), (w, 0.8, 0.03), False))
    return parts, s


FURNITURE = {
    "sofa": f_sofa, "table": f_table, "coffee_table": f_coffee_table, "chair": f_chair, "shelf": f_shelf,
    "wall_shelf": f_wall_shelf, "tv_stand": f_tv_stand, "bed": f_bed, "cabinet": f_cabinet,
    "wardrobe": f_wardrobe, "counter": f_counter, "upper_shelf": f_upper_shelf, "fridge": f_fridge, "rug": f_rug,
    "desk": f_desk, "toy_box": f_toy_box, "floor_lamp": f_floor_lamp, "plant_big": f_plant_big,
    "patio_table": f_patio_table, "garden_bench": f_garden_bench, "workbench": f_workbench,
}

# --------------------------------------------------------------------------------------
# Loose objects that the cat knocks over. Each kind gives its parts (in the
# object's frame, standing on y = 0), its collider, and its mass in kg.


def k_vase(color="#5e9bd1"):
    return ([obj("Body", pos=(0, 0.13, 0), comps=mesh("Capsule", color, radius=0.08, height=0.26, segments=12)),
             obj("Neck", pos=(0, 0.28, 0), comps=mesh("Cylinder", color, radius=0.045, height=0.08, segments=12))],
            box_collider((0.16, 0.32, 0.16), (0, 0.16, 0)), 0.8)


def k_flower_vase(color="#f6f1e7", flower=PAL["flower_r"]):
    parts, col, mass = k_vase(color)
    parts += [obj("Stem", pos=(0, 0.38, 0), comps=mesh("Cylinder", PAL["leaf3"], radius=0.008, height=0.18)),
              obj("Bloom", pos=(0, 0.48, 0), comps=mesh("Sphere", flower, radius=0.05, segments=8))]
    return parts, box_collider((0.16, 0.5, 0.16), (0, 0.25, 0)), mass


def k_cup(color="#ef6f6c"):
    return ([obj("Cup", pos=(0, 0.045, 0), comps=mesh("Cylinder", color, radius=0.04, height=0.09, segments=12)),
             obj("Handle", pos=(0.045, 0.045, 0), rot=(90, 0, 0),
                 comps=mesh("Torus", color, radius=0.025, tube=0.007, segments=10))],
            box_collider((0.1, 0.09, 0.08), (0, 0.045, 0)), 0.25)


def k_plate(color="#fdfaf4"):
    return ([obj("Plate", pos=(0, 0.01, 0), comps=mesh("Cylinder", color, radius=0.12, height=0.02, segments=16)),
             obj("Rim", pos=(0, 0.02, 0), comps=mesh("Torus", "#9fc7e8", radius=0.11, tube=0.006, segments=16))],
            box_collider((0.24, 0.03, 0.24), (0, 0.015, 0)), 0.3)


def k_plate_stack(color="#fdfaf4"):
    parts = [obj(f"Plate{i + 1}", pos=(0, 0.01 + i * 0.022, 0),
                 comps=mesh("Cylinder", color if i % 2 == 0 else "#f2cc8f", radius=0.11, height=0.02, segments=16))
             for i in range(4)]
    return parts, box_collider((0.22, 0.09, 0.22), (0, 0.045, 0)), 0.9


def k_bottle(color="#7cc6a4"):
    return ([obj("Body", pos=(0, 0.09, 0), comps=mesh("Cylinder", color, radius=0.04, height=0.18, segments=10)),
             obj("Neck", pos=(0, 0.21, 0), comps=mesh("Cone", color, radius=0.04, height=0.06, segments=10)),
             obj("Cap", pos=(0, 0.25, 0), comps=mesh("Cylinder", PAL["flower_y"], radius=0.015, height=0.025))],
            box_collider((0.08, 0.26, 0.08), (0, 0.13, 0)), 0.5)


def k_book(color="#c96a51", thick=0.05, h=0.22, d=0.16, lying=False):
    if lying:
        return ([rbox("Book", color, (0, thick / 2, 0), (d, thick, h), 0.006, collide=False),
                 box("Pages", PAL["white"], (0.004, thick / 2, 0), (d - 0.004, thick - 0.01, h - 0.012), False)],
                box_collider((d, thick, h), (0, thick / 2, 0)), 0.4)
    return ([rbox("Book", color, (0, h / 2, 0), (thick, h, d), 0.006, collide=False),
             box("Pages", PAL["white"], (0, h / 2, -0.004), (thick - 0.01, h - 0.012, d - 0.004), False)],
            box_collider((thick, h, d), (0, h / 2, 0)), 0.4)


def k_books(colors=("#c96a51", "#6fa8dc", "#f2cc8f")):
    parts = []
    x = -0.055 * (len(colors) - 1) / 2
    for i, c in enumerate(colors):
        h = 0.2 + 0.03 * ((i * 7) % 3)
        parts.append(rbox(f"Book{i + 1}", c, (x + i * 0.055, h / 2, 0), (0.05, h, 0.16), 0.006, collide=False))
    return parts, box_collider((0.055 * len(colors), 0.26, 0.16), (0, 0.13, 0)), 0.9


def k_table_lamp(shade=PAL["cushion"]):
    return ([obj("Base", pos=(0, 0.02, 0), comps=mesh("Cylinder", PAL["white"], radius=0.08, height=0.04)),
             obj("Stem", pos=(0, 0.16, 0), comps=mesh("Cylinder", PAL["wood"], radius=0.012, height=0.26)),
             obj("Shade", pos=(0, 0.32, 0), comps=mesh("Cone", shade, radius=0.13, height=0.18, segments=14))],
            box_collider((0.2, 0.42, 0.2), (0, 0.21, 0)), 1.0)


def k_flower_pot(pot="#d98b62", leaf=PAL["leaf1"], flower=None):
    parts = [obj("Pot", pos=(0, 0.07, 0), comps=mesh("Cone", pot, radius=0.08, height=0.14, segments=10)),
             obj("Soil", pos=(0, 0.135, 0), comps=mesh("Cylinder", PAL["soil"], radius=0.07, height=0.01)),
             obj("Leaves", pos=(0, 0.21, 0), comps=mesh("Sphere", leaf, radius=0.09, segments=8))]
    if flower:
        parts.append(obj("Bloom", pos=(0.03, 0.29, -0.02), comps=mesh("Sphere", flower, radius=0.04, segments=8)))
    return parts, box_collider((0.18, 0.3, 0.18), (0, 0.15, 0)), 1.2


def k_frame(color=PAL["wood"], picture="#85c46b"):
    return ([rbox("Frame", color, (0, 0.1, 0.02), (0.2, 0.2, 0.02), 0.005, collide=False, rot=(-12, 0, 0)),
             box("Picture", picture, (0, 0.1, 0.008), (0.15, 0.15, 0.005), False, rot=(-12, 0, 0)),
             box("Sun", PAL["flower_y"], (0.03, 0.14, 0.004), (0.04, 0.04, 0.004), False, rot=(-12, 0, 0))],
            box_collider((0.2, 0.21, 0.06), (0, 0.105, 0.02)), 0.3)


def k_ball(color=PAL["flower_r"], radius=0.1):
    return ([obj("Ball", pos=(0, radius, 0), comps=mesh("Sphere", color, radius=radius, segments=14)),
             obj("Stripe", pos=(0, radius, 0), rot=(90, 0, 0),
                 comps=mesh("Torus", PAL["white"], radius=radius * 0.97, tube=radius * 0.12, segments=16))],
            {"type": "SphereCollider", "Radius": radius, "Center": [0, radius, 0]}, 0.3)


def k_teddy(color="#c9955e"):
    return ([obj("Body", pos=(0, 0.09, 0), comps=mesh("Sphere", color, radius=0.09, segments=10)),
             obj("Head", pos=(0, 0.22, 0), comps=mesh("Sphere", color, radius=0.065, segments=10)),
             obj("EarL", pos=(-0.05, 0.28, 0), comps=mesh("Sphere", color, radius=0.022, segments=8)),
             obj("EarR", pos=(0.05, 0.28, 0), comps=mesh("Sphere", color, radius=0.022, segments=8)),
             obj("Snout", pos=(0, 0.21, -0.055), comps=mesh("Sphere", PAL["cushion"], radius=0.025, segments=8))],
            box_collider((0.18, 0.3, 0.18), (0, 0.15, 0)), 0.4)


def k_blocks():
    cols = (PAL["flower_r"], PAL["flower_y"], "#6fa8dc", PAL["leaf2"])
    parts = [rbox(f"Block{i + 1}", c, (0, 0.04 + i * 0.08, 0), (0.08, 0.08, 0.08), 0.01, collide=False,
                  rot=(0, i * 17, 0)) for i, c in enumerate(cols)]
    return parts, box_collider((0.1, 0.32, 0.1), (0, 0.16, 0)), 0.4


def k_toy_car(color="#6fa8dc"):
    parts = [rbox("Body", color, (0, 0.05, 0), (0.1, 0.05, 0.2), 0.015, collide=False),
             rbox("Cab", PAL["white"], (0, 0.09, 0.01), (0.08, 0.04, 0.09), 0.01, collide=False)]
    for i, (x, z) in enumerate(((-0.05, -0.06), (0.05, -0.06), (-0.05, 0.06), (0.05, 0.06))):
        parts.append(obj(f"Wheel{i + 1}", pos=(x, 0.025, z), rot=(0, 0, 90),
                         comps=mesh("Cylinder", PAL["dark"], radius=0.025, height=0.02, segments=10)))
    return parts, box_collider((0.12, 0.11, 0.2), (0, 0.055, 0)), 0.3


def k_gnome():
    return ([obj("Body", pos=(0, 0.09, 0), comps=mesh("Cylinder", "#6fa8dc", radius=0.07, height=0.18)),
             obj("Beard", pos=(0, 0.17, -0.04), comps=mesh("Sphere", PAL["white"], radius=0.05, segments=8)),
             obj("Head", pos=(0, 0.22, 0), comps=mesh("Sphere", "#f4c7a1", radius=0.05, segments=10)),
             obj("Hat", pos=(0, 0.33, 0), comps=mesh("Cone", PAL["flower_r"], radius=0.06, height=0.16))],
            box_collider((0.14, 0.41, 0.14), (0, 0.205, 0)), 1.5)


def k_watering_can(color="#8fc0c8"):
    return ([obj("Can", pos=(0, 0.1, 0), comps=mesh("Cylinder", color, radius=0.09, height=0.2, segments=12)),
             obj("Spout", pos=(0.13, 0.15, 0), rot=(0, 0, -50),
                 comps=mesh("Cylinder", color, radius=0.015, height=0.18, segments=8)),
             obj("Grip", pos=(-0.02, 0.22, 0), rot=(90, 0, 0),
                 comps=mesh("Torus", color, radius=0.06, tube=0.012, segments=12))],
            box_collider((0.3, 0.28, 0.18), (0.04, 0.14, 0)), 0.8)


def k_paint_can(color="#f28f6b"):
    return ([obj("Can", pos=(0, 0.07, 0), comps=mesh("Cylinder", PAL["grey"], radius=0.07, height=0.14)),
             obj("Label", pos=(0, 0.07, 0), comps=mesh("Cylinder", color, radius=0.072, height=0.07))],
            box_collider((0.14, 0.14, 0.14), (0, 0.07, 0)), 1.0)


def k_bucket(color="#f6c945"):
    return ([obj("Bucket", pos=(0, 0.1, 0), rot=(180, 0, 0),
                 comps=mesh("Cone", color, radius=0.13, height=0.2, segments=12))],
            box_collider((0.24, 0.2, 0.24), (0, 0.1, 0)), 0.6)


def k_clock(color="#f6c945"):
    return ([obj("Face", pos=(0, 0.09, 0), rot=(90, 0, 0),
                 comps=mesh("Cylinder", color, radius=0.08, height=0.05, segments=16)),
             obj("Dial", pos=(0, 0.09, -0.027), rot=(90, 0, 0),
                 comps=mesh("Cylinder", PAL["white"], radius=0.065, height=0.005, segments=16, shadows=False)),
             obj("Foot", pos=(0, 0.01, 0), comps=mesh("Box", PAL["dark"], size=(0.1, 0.02, 0.04)))],
            box_collider((0.16, 0.17, 0.06), (0, 0.085, 0)), 0.4)


def k_jar(color="#f2cc8f"):
    return ([obj("Jar", pos=(0, 0.08, 0), comps=mesh("Cylinder", color, radius=0.06, height=0.16, segments=12)),
             obj("Lid", pos=(0, 0.17, 0), comps=mesh("Cylinder", PAL["flower_r"], radius=0.062, height=0.025))],
            box_collider((0.12, 0.18, 0.12), (0, 0.09, 0)), 0.5)


def k_teapot(color="#8fc0c8"):
    return ([obj("Pot", pos=(0, 0.08, 0), comps=mesh("Sphere", color, radius=0.09, segments=12)),
             obj("Lid", pos=(0, 0.17, 0), comps=mesh("Sphere", PAL["white"], radius=0.03, segments=8)),
             obj("Spout", pos=(0.1, 0.1, 0), rot=(0, 0, -45),
                 comps=mesh("Cylinder", color, radius=0.015, height=0.1, segments=8))],
            box_collider((0.24, 0.2, 0.18), (0.02, 0.1, 0)), 0.8)


KINDS = {
    "vase": k_vase, "flower_vase": k_flower_vase, "cup": k_cup, "plate": k_plate, "plates": k_plate_stack,
    "bottle": k_bottle, "book": k_book, "books": k_books, "lamp": k_table_lamp, "flower_pot": k_flower_pot,
    "frame": k_frame, "ball": k_ball, "teddy": k_teddy, "blocks": k_blocks, "toy_car": k_toy_car,
    "gnome": k_gnome, "watering_can": k_watering_can, "paint_can": k_paint_can, "bucket": k_bucket,
    "clock": k_clock, "jar": k_jar, "teapot": k_teapot,
}

# --------------------------------------------------------------------------------------
# The house. Footprint x -7..7, z -5..5; the hallway runs south to north
# through the middle with the front door at z = -5 and the garden door at
# z = 5. Rooms are (x0, x1, z0, z1) inside the wall centre lines.

ROOMS = [
    # name, x0, x1, z0, z1, floor colour
    ("LivingRoom", -7.0, -1.0, -5.0, 0.5, PAL["floor_living"]),
    ("Bedroom", -7.0, -1.0, 0.5, 5.0, PAL["floor_bed"]),
    ("Hallway", -1.0, 1.0, -5.0, 5.0, PAL["floor_hall"]),
    ("Playroom", 1.0, 7.0, -5.0, -1.0, PAL["floor_play"]),
    ("Kitchen", 1.0, 7.0, -1.0, 5.0, PAL["floor_kitchen"]),
]

# Walls: (name, axis, fixed coordinate, from, to, exterior, openings). An axis
# "x" wall runs along x at z = fixed; "z" runs along z at x = fixed. Openings:
# (centre along the wall, width, sill height, head height); a door has sill 0.
DOOR = (0.0, 1.0, 0.0, 2.1)


def door_at(c, w=1.0, head=2.1):
    return (c, w, 0.0, head)


def window_at(c, w=1.4, sill=0.9, head=2.0):
    return (c, w, sill, head)


WALLS = [
    # exterior
    ("South", "x", -5.0, -7.1, 7.1, True, [window_at(-5.2), window_at(-2.8), door_at(0.0, 1.1), window_at(4.0, 2.0)]),
    ("North", "x", 5.0, -7.1, 7.1, True, [window_at(-4.0, 2.0), door_at(0.0, 1.1), door_at(3.2, 1.6, 2.2),
                                          window_at(5.6, 1.2)]),
    ("West", "z", -7.0, -4.9, 4.9, True, [window_at(-2.2, 1.6), window_at(2.8, 1.4)]),
    ("East", "z", 7.0, -4.9, 4.9, True, [window_at(-3.0, 1.4), window_at(2.0, 1.6)]),
    # interior
    ("HallWest", "z", -1.0, -4.9, 4.9, False, [door_at(-1.6), door_at(2.2)]),
    ("HallEast", "z", 1.0, -4.9, 4.9, False, [door_at(-3.0), door_at(1.2, 1.2)]),
    ("LivingBed", "x", 0.5, -6.9, -1.1, False, [door_at(-5.6, 0.9)]),
    ("PlayKitchen", "x", -1.0, 1.1, 6.9, False, [door_at(5.8, 0.8)]),
]

# Furniture per room: (name, kind, x, z, yaw, options). Positions are the
# furniture's centre on the floor, in world units; yaw turns its front
# (local -z) away from -z.
FURNISH = [
    # Living room
    ("Sofa", "sofa", -4.0, -0.3, 180, {}),
    ("RugLiving", "rug", -4.0, -2.4, 0, {"w": 3.0, "d": 2.0, "color": PAL["rug_living"]}),
    ("CoffeeTable", "coffee_table", -4.0, -2.1, 0, {}),
    ("TvStand", "tv_stand", -4.0, -4.6, 180, {}),
    ("Bookshelf", "shelf", -6.65, -2.0, 90, {}),
    ("SideTable", "cabinet", -2.3, -0.3, 0, {}),
    ("FloorLamp", "floor_lamp", -6.5, -0.1, 0, {}),
    ("PlantLiving", "plant_big", -1.5, -4.5, 0, {}),
    ("WallShelfLiving", "wall_shelf", -6.86, -4.0, 90, {"w": 1.0, "y": 1.3}),
    # Bedroom
    ("Bed", "bed", -4.3, 3.85, 0, {}),
    ("NightstandL", "cabinet", -5.5, 4.6, 0, {}),
    ("NightstandR", "cabinet", -3.1, 4.6, 0, {}),
    ("Wardrobe", "wardrobe", -6.6, 1.6, 90, {}),
    ("Dresser", "cabinet", -1.55, 2.9, -90, {"w": 1.1, "d": 0.5, "h": 0.85, "front": PAL["rug_bed"]}),
    ("RugBed", "rug", -4.3, 1.7, 0, {"w": 2.2, "d": 1.3, "color": PAL["rug_bed"]}),
    # Hallway
    ("HallTable", "cabinet", 0.65, -2.0, -90, {"w": 0.9, "d": 0.32, "h": 0.8, "front": PAL["cabinet"]}),
    ("HallShelf", "wall_shelf", -0.86, 3.5, 90, {"w": 0.8, "y": 1.15}),
    ("HallRunner", "rug", 0.0, 0.0, 0, {"w": 1.0, "d": 6.0, "color": PAL["rug_bed"]}),
    # Playroom
    ("ToyBox", "toy_box", 6.4, -3.0, -90, {}),
    ("KidsTable", "table", 3.8, -3.0, 0, {"w": 0.9, "d": 0.6, "h": 0.5, "top": PAL["flower_y"], "legs": PAL["flower_r"]}),
    ("KidsChair1", "chair", 3.8, -3.55, 0, {"color": "#6fa8dc", "s": 0.7}),
    ("KidsChair2", "chair", 3.8, -2.45, 180, {"color": PAL["leaf2"], "s": 0.7}),
    ("Desk", "desk", 3.0, -1.4, 180, {}),
    ("ToyShelf", "shelf", 6.65, -1.7, -90, {"w": 1.0, "h": 1.2, "shelves": (0.02, 0.42, 0.82),
                                            "color": PAL["white"]}),
    ("RugPlay", "rug", 4.2, -3.0, 0, {"w": 2.4, "d": 1.8, "color": PAL["rug_play"]}),
    # Kitchen
    ("CounterEast", "counter", 6.68, 1.6, -90, {"length": 4.4, "hob": 0.0, "sink": None}),
    ("CounterNorth", "counter", 4.6, 4.68, 180, {"length": 2.4, "hob": None, "sink": 0.2}),
    ("Fridge", "fridge", 1.5, 4.6, 180, {}),
    ("UpperShelf", "upper_shelf", 6.82, 1.0, -90, {"length": 1.8}),
    ("DiningTable", "table", 3.6, 1.4, 0, {}),
    ("Chair1", "chair", 3.1, 0.7, 0, {}),
    ("Chair2", "chair", 4.1, 0.7, 0, {}),
    ("Chair3", "chair", 3.1, 2.1, 180, {}),
    ("Chair4", "chair", 4.1, 2.1, 180, {}),
]

# Loose objects: (name, kind, furniture, surface, u, v, yaw, options), or
# (name, kind, None, None, x, z, yaw, options) for the floor and the garden.
# u, v run -1..1 across the surface's width and depth. Every one is a
# Destructible.
PROPS = [
    # Living room
    ("VaseCoffee", "flower_vase", "CoffeeTable", "top", -0.5, 0.0, 0, {"flower": PAL["flower_y"]}),
    ("CupCoffee", "cup", "CoffeeTable", "top", 0.3, -0.3, 30, {}),
    ("BookCoffee", "book", "CoffeeTable", "top", 0.6, 0.4, 15, {"lying": True, "color": "#6fa8dc"}),
    ("LampSide", "lamp", "SideTable", "top", 0.0, 0.0, 0, {}),
    ("FrameTv", "frame", "TvStand", "top", -0.7, 0.0, 0, {"picture": "#6fa8dc"}),
    ("VaseTv", "vase", "TvStand", "top", 0.75, 0.0, 0, {"color": PAL["sofa"]}),
    ("BooksShelf1", "books", "Bookshelf", "s2", -0.3, 0.0, 0, {}),
    ("BooksShelf2", "books", "Bookshelf", "s3", 0.4, 0.0, 0, {"colors": ("#85c46b", "#f28f6b", "#c08ad8", "#6fa8dc")}),
    ("VaseShelf", "vase", "Bookshelf", "s4", 0.0, 0.0, 0, {"color": "#f6c945"}),
    ("ClockShelf", "clock", "Bookshelf", "top", 0.0, 0.0, 0, {}),
    ("PotWallShelf", "flower_pot", "WallShelfLiving", "top", -0.6, 0.0, 0, {"flower": PAL["flower_p"]}),
    ("FrameWallShelf", "frame", "WallShelfLiving", "top", 0.4, 0.0, 0, {"color": PAL["white"], "picture": PAL["sofa"]}),
    ("BallLiving", "ball", None, None, -2.6, -3.3, 0, {"color": "#6fa8dc", "radius": 0.11}),
    # Bedroom
    ("LampNightL", "lamp", "NightstandL", "top", 0.0, 0.0, 0, {"shade": "#c08ad8"}),
    ("CupNight", "cup", "NightstandR", "top", 0.4, 0.0, 0, {"color": "#6fa8dc"}),
    ("BookNight", "book", "NightstandR", "top", -0.4, 0.2, 70, {"lying": True, "color": PAL["sofa"]}),
    ("TeddyBed", "teddy", "Bed", "bed", 0.5, 0.2, 160, {}),
    ("FrameDresser", "frame", "Dresser", "top", -0.6, 0.0, 0, {"picture": PAL["rug_bed"]}),
    ("BottleDresser", "bottle", "Dresser", "top", 0.0, 0.0, 0, {"color": PAL["flower_p"]}),
    ("PotDresser", "flower_pot", "Dresser", "top", 0.6, 0.0, 0, {"pot": "#f6f1e7", "flower": PAL["flower_r"]}),
    # Hallway
    ("VaseHall", "flower_vase", "HallTable", "top", -0.5, 0.0, 0, {"color": "#6fa8dc", "flower": PAL["flower_w"]}),
    ("FrameHall", "frame", "HallTable", "top", 0.45, 0.0, 0, {}),
    ("PotHallShelf", "flower_pot", "HallShelf", "top", 0.0, 0.0, 0, {}),
    # Playroom
    ("BlocksKids", "blocks", "KidsTable", "top", -0.5, 0.0, 0, {}),
    ("CupKids", "cup", "KidsTable", "top", 0.5, 0.3, 0, {"color": PAL["flower_y"]}),
    ("TeddyToyBox", "teddy", "ToyBox", "top", -0.4, 0.0, 200, {"color": "#e6b3a0"}),
    ("CarToyBox", "toy_car", "ToyBox", "top", 0.5, 0.0, 40, {"color": PAL["flower_r"]}),
    ("LampDesk", "lamp", "Desk", "top", -0.6, 0.3, 0, {"shade": PAL["leaf2"]}),
    ("BooksDesk", "books", "Desk", "top", 0.4, 0.3, 0, {"colors": ("#f6c945", "#ef6f6c")}),
    ("CarShelf", "toy_car", "ToyShelf", "s2", -0.3, 0.0, 90, {}),
    ("BallShelf", "ball", "ToyShelf", "s3", 0.3, 0.0, 0, {"color": PAL["leaf2"], "radius": 0.08}),
    ("BallPlay", "ball", None, None, 5.0, -4.3, 0, {"color": PAL["flower_y"], "radius": 0.13}),
    ("BlocksFloor", "blocks", None, None, 2.0, -4.3, 20, {}),
    # Kitchen
    ("TeapotCounter", "teapot", "CounterEast", "top", -0.7, 0.0, 90, {}),
    ("JarCounter1", "jar", "CounterEast", "top", 0.6, 0.3, 0, {}),
    ("JarCounter2", "jar", "CounterEast", "top", 0.75, 0.3, 0, {"color": "#8fc0c8"}),
    ("BottleCounter", "bottle", "CounterNorth", "top", 0.7, 0.3, 0, {}),
    ("PlatesShelf", "plates", "UpperShelf", "low", -0.5, 0.0, 0, {}),
    ("CupShelf1", "cup", "UpperShelf", "low", 0.3, 0.0, 90, {"color": PAL["sofa"]}),
    ("CupShelf2", "cup", "UpperShelf", "low", 0.6, 0.0, 90, {"color": "#85c46b"}),
    ("JarShelf", "jar", "UpperShelf", "high", 0.0, 0.0, 0, {"color": PAL["flower_y"]}),
    ("PlateTable1", "plate", "DiningTable", "top", -0.5, -0.6, 0, {}),
    ("PlateTable2", "plate", "DiningTable", "top", 0.5, -0.6, 0, {}),
    ("CupTable", "cup", "DiningTable", "top", 0.0, 0.5, 0, {"color": "#6fa8dc"}),
    ("VaseTable", "flower_vase", "DiningTable", "top", 0.0, 0.0, 0, {"color": PAL["flower_y"],
                                                                      "flower": PAL["flower_p"]}),
    ("BottleFridge", "bottle", "Fridge", "top", 0.0, 0.0, 0, {"color": "#f28f6b"}),
    # Garden and patio
    ("PotPatio1", "flower_pot", None, None, -0.8, 5.6, 0, {"flower": PAL["flower_r"]}),
    ("PotPatio2", "flower_pot", None, None, 0.8, 5.6, 0, {"flower": PAL["flower_y"]}),
    ("CupPatio", "cup", "PatioTable", "top", 0.4, 0.2, 0, {"color": PAL["white"]}),
    ("BottlePatio", "bottle", "PatioTable", "top", -0.4, -0.2, 0, {"color": "#f6c945"}),
    ("Gnome1", "gnome", None, None, -9.0, 8.2, 30, {}),
    ("Gnome2", "gnome", None, None, 9.4, -7.8, -40, {}),
    ("WateringCan", "watering_can", None, None, -6.5, 9.7, 60, {}),
    ("BallGarden", "ball", None, None, 6.0, 12.0, 0, {"color": "#ef6f6c", "radius": 0.16}),
    ("BucketGarden", "bucket", None, None, 10.5, 10.5, 0, {}),
    ("PaintCan1", "paint_can", "Workbench", "top", -0.5, 0.0, 0, {}),
    ("PaintCan2", "paint_can", "Workbench", "top", 0.1, 0.2, 0, {"color": "#6fa8dc"}),
    ("PotBench", "flower_pot", "GardenBench", "seat", 0.6, 0.0, 0, {"flower": PAL["flower_p"]}),
]

SPAWNS = [
    # position, yaw: in the hallway, each room, the patio and the garden
    ((0.0, 0.05, -3.6), 0),
    ((-2.3, 0.05, -2.7), 270),
    ((3.8, 0.05, 3.3), 200),
    ((-4.0, 0.05, 1.3), 90),
    ((4.2, 0.05, -2.0), 270),
    ((2.5, 0.05, 7.6), 160),
    ((-6.0, 0.05, -8.5), 40),
    ((8.0, 0.05, 11.0), 220),
]

PEOPLE = [
    # name, position, yaw: the family, placed about the house (inactive until a mode wakes them),
    # each at least 2.5 units from every spawn point so a run never starts caught
    ("Dad", (-5.5, 0.0, -4.2), 30),
    ("Mum", (6.0, 0.0, 0.0), 200),
    ("Grandpa", (-5.6, 0.0, -1.0), 120),
    ("Teen", (-2.0, 0.0, 4.2), 260),
    ("Kid", (2.0, 0.0, -4.2), 300),
    ("Toddler", (0.0, 0.0, 1.2), 180),
]

# Garden: bounds of the lawn inside the fence, the gate gap, trees, beds, bushes.
GARDEN = {"x0": -16.0, "x1": 16.0, "z0": -13.0, "z1": 17.0, "gate": (-1.0, 1.0)}
TREES = [(-12.0, 4.0, 1.0), (12.5, 13.0, 1.2), (-11.0, -9.5, 0.9), (13.0, -2.0, 1.1), (4.5, 14.5, 0.85),
         (-3.5, 14.8, 1.0)]
FLOWER_BEDS = [
    # centre x, z, length, depth, yaw, flower colours
    (-4.5, -6.2, 4.0, 0.8, 0, (PAL["flower_r"], PAL["flower_y"], PAL["flower_w"])),
    (4.5, -6.2, 4.0, 0.8, 0, (PAL["flower_p"], PAL["flower_y"], PAL["flower_r"])),
    (-8.2, 0.0, 5.0, 0.9, 90, (PAL["flower_y"], PAL["flower_p"])),
    (9.0, 8.5, 3.5, 1.0, 45, (PAL["flower_r"], PAL["flower_w"], PAL["flower_p"])),
]
BUSHES = [(-7.8, -5.8, 0.45), (7.8, -5.8, 0.5), (-7.9, 5.7, 0.5), (7.9, 5.6, 0.45), (15.0, 16.0, 0.7),
          (-15.0, -12.0, 0.6), (15.0, -12.0, 0.6)]
PATIO = {"x0": -1.6, "x1": 6.6, "z0": 5.0, "z1": 8.8}
SHED = {"x0": -15.2, "x1": -11.2, "z0": 12.0, "z1": 16.0, "h": 2.3}

# --------------------------------------------------------------------------------------
# Builders

NODRAW = "NoDraw"
GROUND = "Ground"
DESTRUCTIBLE = "Destructible"
CAMERA_ONLY = "CameraOnly"
# A bloom keeps the cat's camera this far from its centre (the sphere drawn is
# 0.065): the cat walks through the flowers, the camera stays out of them.
BLOOM_CLEARANCE = 0.12
HUMAN = "Human"


def wall_pieces(name, axis, fixed, a, b, color, openings, height=WALL_H, thick=WALL_T):
    """Splits a wall into full-height segments between openings, with a
    lintel over every opening and a sill under windows. Each full-height
    segment carries a "NoDraw" core so objects behind it are hidden."""
    spans = []
    cursor = a
    for (c, w, sill, head) in sorted(openings):
        lo, hi = c - w / 2, c + w / 2
        if lo > cursor:
            spans.append(("seg", cursor, lo, 0.0, height))
        if head < height:
            spans.append(("lintel", lo, hi, head, height))
        if sill > 0:
            spans.append(("sill", lo, hi, 0.0, sill))
        cursor = hi
    if cursor < b:
        spans.append(("seg", cursor, b, 0.0, height))

    out = []
    for i, (kind, lo, hi, y0, y1) in enumerate(spans):
        length, h = hi - lo, y1 - y0
        mid = (lo + hi) / 2
        if axis == "x":
            pos, size = (mid, (y0 + y1) / 2, fixed), (length, h, thick)
        else:
            pos, size = (fixed, (y0 + y1) / 2, mid), (thick, h, length)
        children = []
        if kind == "seg" and length > 0.3:
            # A little shorter and thinner than the wall, fully inside it.
            core = (length - 0.12, h - 0.1, thick * 0.5) if axis == "x" else (thick * 0.5, h - 0.1, length - 0.12)
            children.append(obj("NoDraw", layer=NODRAW, comps=[box_collider(core)]))
        if kind == "sill":
            # A white window board on the sill and a frame up both sides.
            board = (length, 0.03, thick + 0.08) if axis == "x" else (thick + 0.08, 0.03, length)
            children.append(obj("Board", pos=(0, h / 2 + 0.015, 0), comps=mesh("Box", PAL["trim"], size=board)))
            head = next(o[3] for o in openings if abs((o[0] - o[1] / 2) - lo) < 1e-6)
            jamb_h = head - y1
            for side, off in (("JambL", -length / 2 + 0.03), ("JambR", length / 2 - 0.03)):
                jp = (off, h / 2 + jamb_h / 2, 0) if axis == "x" else (0, h / 2 + jamb_h / 2, off)
                js = (0.06, jamb_h, thick + 0.04) if axis == "x" else (thick + 0.04, jamb_h, 0.06)
                children.append(obj(side, pos=jp, comps=mesh("Box", PAL["trim"], size=js)))
        out.append(obj(f"{name}_{kind}{i + 1}", pos=pos, comps=mesh("Box", color, size=size) + [box_collider(size)],
                       children=children))
    return out


def build_house():
    floors = []
    for name, x0, x1, z0, z1, color in ROOMS:
        size = (x1 - x0, 0.1, z1 - z0)
        floors.append(obj(f"Floor{name}", pos=((x0 + x1) / 2, FLOOR_Y - 0.05, (z0 + z1) / 2), layer=GROUND,
                          comps=mesh("Box", color, size=size) + [box_collider(size)]))
    # A skirting of trim along the outside of the footprint, just above the lawn.
    plinth = [box("PlinthSouth", PAL["trim"], (0, 0.08, -5.12), (14.44, 0.16, 0.06), False),
              box("PlinthNorth", PAL["trim"], (0, 0.08, 5.12), (14.44, 0.16, 0.06), False),
              box("PlinthWest", PAL["trim"], (-7.12, 0.08, 0), (0.06, 0.16, 10.2), False),
              box("PlinthEast", PAL["trim"], (7.12, 0.08, 0), (0.06, 0.16, 10.2), False)]
    walls = []
    for name, axis, fixed, a, b, exterior, openings in WALLS:
        walls += wall_pieces(name, axis, fixed, a, b, PAL["wall_out"] if exterior else PAL["wall_in"], openings)
    # A white cornice caps the outer walls so the open-topped house reads as
    # finished, like a doll's house.
    cornice = [box("CorniceSouth", PAL["trim"], (0, WALL_H + 0.04, -5.0), (14.5, 0.08, 0.34), False),
               box("CorniceNorth", PAL["trim"], (0, WALL_H + 0.04, 5.0), (14.5, 0.08, 0.34), False),
               box("CorniceWest", PAL["trim"], (-7.0, WALL_H + 0.04, 0), (0.34, 0.08, 9.66), False),
               box("CorniceEast", PAL["trim"], (7.0, WALL_H + 0.04, 0), (0.34, 0.08, 9.66), False)]
    walls += cornice
    # Door step at the front, mat at the back door.
    extras = [box("FrontStep", PAL["path"], (0, 0.04, -5.45), (1.6, 0.08, 0.7)),
              obj("DoorMat", pos=(0, FLOOR_Y + 0.005, -4.5), comps=mesh("RoundedBox", PAL["sofa_dark"],
                                                                          size=(1.0, 0.01, 0.6), radius=0.004))]
    return obj("House", children=[obj("Floors", children=floors), obj("Walls", children=walls + plinth),
                                  obj("Details", children=extras)])


def furniture_object(name, kind, x, z, yaw, opts, y=0.0):
    parts, surfaces = FURNITURE[kind](**opts)
    return obj(name, pos=(x, y, z), rot=(0, yaw, 0), children=parts), surfaces


def build_furniture(surface_table):
    groups = {}
    for name, kind, x, z, yaw, opts in FURNISH:
        room = room_of(x, z)
        o, surfaces = furniture_object(name, kind, x, z, yaw, opts, FLOOR_Y)
        groups.setdefault(room, []).append(o)
        surface_table[name] = (x, FLOOR_Y, z, yaw, surfaces)
    return obj("Furniture", children=[obj(room, children=items) for room, items in groups.items()])


def room_of(x, z):
    for name, x0, x1, z0, z1, _ in ROOMS:
        if x0 <= x <= x1 and z0 <= z <= z1:
            return name
    return "Garden"


def prop_object(name, kind, pos, yaw, opts):
    parts, collider, mass = KINDS[kind](**opts)
    comps = [
        {"type": "Rigidbody", "Mass": mass, "Drag": 0.1, "AngularDrag": 0.3, "IsKinematic": True},
        collider,
        {"type": "Destructible"},
    ]
    return obj(name, pos=pos, rot=(0, yaw, 0), layer=DESTRUCTIBLE, comps=comps, children=parts)


def build_props(surface_table):
    groups = {}
    for name, kind, furn, surf, u, v, yaw, opts in PROPS:
        if furn is None:
            x, z = u, v
            y = 0.0 if room_of(x, z) == "Garden" else FLOOR_Y
            if PATIO["x0"] <= x <= PATIO["x1"] and PATIO["z0"] <= z <= PATIO["z1"]:
                y = 0.06
            furn_yaw = 0
        else:
            fx, fy, fz, furn_yaw, surfaces = surface_table[furn]
            top, hx, hz, cx, cz = surfaces[surf]
            ox, oz = yaw_offset(furn_yaw, cx + u * hx, cz + v * hz)
            x, y, z = fx + ox, fy + top, fz + oz
        # Rest a hair above the surface so the resting object touches nothing.
        o = prop_object(name, kind, (x, y + 0.003, z), furn_yaw + yaw, opts)
        groups.setdefault(room_of(x, z), []).append(o)
    return obj("Props", children=[obj(room, children=items) for room, items in groups.items()])


def build_tree(i, x, z, s):
    trunk_h = 1.7 * s
    children = [
        obj("Trunk", pos=(0, trunk_h / 2, 0), comps=mesh("Cylinder", PAL["trunk"], radius=0.16 * s, height=trunk_h,
                                                         segments=8) +
            [{"type": "CapsuleCollider", "Radius": 0.16 * s, "Height": trunk_h}]),
        # The cat can climb into the crown; the people's navigation leaves it out.
        obj("Crown1", pos=(0, trunk_h + 0.55 * s, 0), comps=mesh("Sphere", PAL["leaf1"], radius=1.0 * s, segments=9) +
            [{"type": "SphereCollider", "Radius": 0.95 * s}, NAV_IGNORE]),
        obj("Crown2", pos=(0.55 * s, trunk_h + 0.25 * s, 0.25 * s),
            comps=mesh("Sphere", PAL["leaf2"], radius=0.7 * s, segments=8)),
        obj("Crown3", pos=(-0.45 * s, trunk_h + 1.0 * s, -0.3 * s),
            comps=mesh("Sphere", PAL["leaf3"], radius=0.6 * s, segments=8)),
    ]
    return obj(f"Tree{i + 1}", pos=(x, 0, z), rot=(0, (i * 47) % 360, 0), children=children)


def build_fence():
    g = GARDEN
    sides = [("South", "x", g["z0"], g["x0"], g["x1"]), ("North", "x", g["z1"], g["x0"], g["x1"]),
             ("West", "z", g["x0"], g["z0"], g["z1"]), ("East", "z", g["x1"], g["z0"], g["z1"])]
    out = []
    for name, axis, fixed, a, b in sides:
        runs = [(a, b)]
        if name == "South":
            runs = [(a, g["gate"][0]), (g["gate"][1], b)]
        for ri, (lo, hi) in enumerate(runs):
            length, mid = hi - lo, (lo + hi) / 2
            if axis == "x":
                pos, size, rail = (mid, 0, fixed), (length, 1.1, 0.12), (length, 0.08, 0.05)
            else:
                pos, size, rail = (fixed, 0, mid), (0.12, 1.1, length), (0.05, 0.08, length)
            children = [obj("Rail1", pos=(0, 0.35, 0), comps=mesh("Box", PAL["fence_rail"], size=rail)),
                        obj("Rail2", pos=(0, 0.8, 0), comps=mesh("Box", PAL["fence_rail"], size=rail))]
            n = int(length / 0.5)
            for k in range(n + 1):
                t = -length / 2 + k * length / n
                p = (t, 0.5, 0) if axis == "x" else (0, 0.5, t)
                children.append(obj(f"Picket{k + 1}", pos=p,
                                    comps=mesh("Box", PAL["fence"], size=(0.09, 1.0, 0.03) if axis == "x"
                                               else (0.03, 1.0, 0.09))))
                children.append(obj(f"Tip{k + 1}", pos=(p[0], 1.04, p[2]), rot=(0, 45, 0),
                                    comps=mesh("Cone", PAL["fence"], radius=0.06, height=0.1, segments=4,
                                               shadows=False)))
            # One collider for the whole run, a little taller than the pickets.
            out.append(obj(f"Fence{name}{ri + 1}", pos=pos, children=children,
                           comps=[box_collider(size, (0, 0.55, 0))]))
    return obj("Fence", children=out)


def build_flower_bed(i, x, z, length, depth, yaw, colours):
    children = [obj("Edge", pos=(0, 0.06, 0), comps=mesh("RoundedBox", PAL["wood"], size=(length + 0.1, 0.12,
                                                                                         depth + 0.1), radius=0.03) +
                    [box_collider((length + 0.1, 0.12, depth + 0.1))]),
                obj("Soil", pos=(0, 0.125, 0), comps=mesh("Box", PAL["soil"], size=(length - 0.04, 0.02, depth - 0.04),
                                                          shadows=False))]
    n = int(length / 0.35)
    for k in range(n):
        for row in (-1, 1):
            fx = -length / 2 + 0.2 + k * (length - 0.4) / max(1, n - 1)
            fz = row * depth * 0.22
            c = colours[(k + (row > 0)) % len(colours)]
            h = 0.22 + 0.06 * ((k * 3 + row) % 3)
            children.append(obj(f"Stem{k}_{row + 1}", pos=(fx, 0.13 + h / 2, fz),
                                comps=mesh("Cylinder", PAL["leaf3"], radius=0.012, height=h, segments=5,
                                           shadows=False)))
            children.append(obj(f"Bloom{k}_{row + 1}", pos=(fx, 0.13 + h + 0.03, fz), layer=CAMERA_ONLY,
                                comps=mesh("Sphere", c, radius=0.065, segments=7) +
                                [{"type": "SphereCollider", "Radius": BLOOM_CLEARANCE}]))
    return obj(f"FlowerBed{i + 1}", pos=(x, 0, z), rot=(0, yaw, 0), children=children)


def build_shed():
    s = SHED
    x0, x1, z0, z1, h = s["x0"], s["x1"], s["z0"], s["z1"], s["h"]
    cx, cz = (x0 + x1) / 2, (z0 + z1) / 2
    color = PAL["shed"]
    walls = []
    walls += wall_pieces("ShedSouth", "x", z0, x0 - 0.1, x1 + 0.1, color, [door_at(cx + 0.6, 1.2, 1.9)], h, 0.15)
    walls += wall_pieces("ShedNorth", "x", z1, x0 - 0.1, x1 + 0.1, color, [window_at(cx, 1.0, 1.1, 1.7)], h, 0.15)
    walls += wall_pieces("ShedWest", "z", x0, z0 + 0.08, z1 - 0.08, color, [], h, 0.15)
    walls += wall_pieces("ShedEast", "z", x1, z0 + 0.08, z1 - 0.08, color, [window_at(cz, 1.0, 1.1, 1.7)], h, 0.15)
    w = x1 - x0 + 0.6
    half = (z1 - z0) / 2 + 0.35
    slope = 28.0
    rl = half / math.cos(math.radians(slope))
    rise = half * math.tan(math.radians(slope))
    roof = [box("RoofS", PAL["shed_roof"], (cx, h + rise / 2, cz - half / 2), (w, 0.08, rl), rot=(-slope, 0, 0)),
            box("RoofN", PAL["shed_roof"], (cx, h + rise / 2, cz + half / 2), (w, 0.08, rl), rot=(slope, 0, 0)),
            box("GableS", color, (cx, h + rise / 4, z0), (x1 - x0, rise / 2, 0.15), False),
            box("GableN", color, (cx, h + rise / 4, z1), (x1 - x0, rise / 2, 0.15), False)]
    floor = [box("ShedFloor", PAL["wood_light"], (cx, 0.03, cz), (x1 - x0, 0.06, z1 - z0))]
    return obj("Shed", children=floor + walls + [obj("Roof", comps=[NAV_IGNORE], children=roof)])


def build_garden(surface_table):
    g = GARDEN
    w, d = g["x1"] - g["x0"] + 8, g["z1"] - g["z0"] + 8
    ground = [obj("Lawn", pos=((g["x0"] + g["x1"]) / 2, -0.05, (g["z0"] + g["z1"]) / 2), layer=GROUND,
                  comps=mesh("Box", PAL["lawn"], size=(w, 0.1, d)) + [box_collider((w, 0.1, d))])]
    # Lighter mown stripes, purely for looks.
    for k in range(6):
        z = g["z0"] + 1.5 + k * 5.0
        ground.append(obj(f"Stripe{k + 1}", pos=(0, 0.002, z),
                          comps=mesh("Box", PAL["lawn_dark"], size=(g["x1"] - g["x0"] - 1, 0.002, 2.0),
                                     shadows=False)))
    # Stepping stones from the gate to the front door.
    for k in range(7):
        z = g["z0"] + 0.8 + k * (g["z0"] * -1 - 5.8) / 6
        ground.append(obj(f"Stone{k + 1}", pos=(0.15 * (k % 2) - 0.07, 0.012, z),
                          comps=mesh("Cylinder", PAL["path"], radius=0.38, height=0.024, segments=10, shadows=False)))
    p = PATIO
    ps = (p["x1"] - p["x0"], 0.06, p["z1"] - p["z0"])
    patio = [obj("PatioSlab", pos=((p["x0"] + p["x1"]) / 2, 0.03, (p["z0"] + p["z1"]) / 2), layer=GROUND,
                 comps=mesh("Box", PAL["patio"], size=ps) + [box_collider(ps)])]
    for name, kind, x, z, yaw, opts in (("PatioTable", "patio_table", 3.6, 7.0, 0, {}),
                                        ("PatioChair1", "chair", 2.75, 7.0, 90, {"color": PAL["white"]}),
                                        ("PatioChair2", "chair", 4.45, 7.0, -90, {"color": PAL["white"]}),
                                        ("GardenBench", "garden_bench", -9.5, 10.5, 200, {}),
                                        ("Workbench", "workbench", -13.2, 15.45, 180, {})):
        y = 0.06 if kind != "garden_bench" and kind != "workbench" else 0.0
        if kind == "workbench":
            y = 0.06
        o, surfaces = furniture_object(name, kind, x, z, yaw, opts, y)
        patio.append(o)
        surface_table[name] = (x, y, z, yaw, surfaces)
    trees = [build_tree(i, x, z, s) for i, (x, z, s) in enumerate(TREES)]
    beds = [build_flower_bed(i, *b) for i, b in enumerate(FLOWER_BEDS)]
    bushes = [obj(f"Bush{i + 1}", pos=(x, r * 0.8, z), scale=(1, 0.85, 1),
                  comps=mesh("Sphere", PAL["bush"], radius=r, segments=9) + [{"type": "SphereCollider", "Radius": r}])
              for i, (x, z, r) in enumerate(BUSHES)]
    return obj("Garden", children=[obj("Ground", children=ground), obj("Patio", children=patio),
                                   obj("Trees", children=trees), obj("FlowerBeds", children=beds),
                                   obj("Bushes", children=bushes), build_fence(), build_shed()])


# --------------------------------------------------------------------------------------
# Light, HUD and session objects


def build_lighting():
    return [
        obj("Environment", comps=[{
            "type": "Environment", "SkyTop": "#4f93e0", "SkyHorizon": "#d4ebf8", "SkyGround": "#c9d9a8",
            "AmbientSky": "#cdd5e6", "AmbientGround": "#c4ae90", "AmbientIntensity": 0.95, "Fog": True,
            "FogColor": "#d4ebf8", "FogStart": 28, "FogEnd": 85}]),
        # Afternoon sun from the west-north-west, about 48 degrees up: it lights
        # the garden side and the west rooms and throws long, soft shadows.
        obj("Sun", rot=(48, 125, 0), comps=[{
            "type": "Light", "Color": "#fff1dc", "Intensity": 0.8, "Shadows": True, "ShadowStrength": 0.5,
            "ShadowDistance": 30}]),
    ]


def rect(anchor, pivot, pos, size):
    return {"type": "RectTransform", "AnchorMin": list(anchor), "AnchorMax": list(anchor), "Pivot": list(pivot),
            "AnchoredPosition": list(pos), "SizeDelta": list(size)}


def label(text, size, color="#4a3b35", align=4, bold=True):
    return {"type": "Label", "Text": text, "FontSize": size, "Color": color, "Alignment": align, "Bold": bold,
            "WordWrap": False}


def build_hud():
    stats = obj("Stats", comps=[
        {"type": "Canvas", "SortOrder": 10},
        {"type": "GameStats", "TimeStats": "Level/HUD/Stats/TimePanel", "TxtScore": "Level/HUD/Stats/ScorePanel/Score",
         "TxtTime": "Level/HUD/Stats/TimePanel/Time"}], children=[
        obj("ScorePanel", comps=[rect((0, 1), (0, 1), (36, -32), (300, 120)),
                                 {"type": "Image", "Color": "#fff6e8e6", "CornerRadius": 28, "RaycastTarget": False}],
            children=[
                obj("Caption", comps=[rect((0, 1), (0, 1), (26, -14), (250, 34)),
                                      label("SCORE", 24, "#c96a51", 0),
                                      {"type": "LocalizedText", "key": "level.score"}]),
                obj("Score", comps=[rect((0, 0), (0, 0), (24, 10), (260, 72)), label("0", 56, "#4a3b35", 3)]),
            ]),
        obj("TimePanel", comps=[rect((0.5, 1), (0.5, 1), (0, -32), (240, 96)),
                                {"type": "Image", "Color": "#fff6e8e6", "CornerRadius": 28, "RaycastTarget": False}],
            children=[obj("Time", comps=[rect((0.5, 0.5), (0.5, 0.5), (0, 0), (220, 80)),
                                         label("3:00", 52, "#4a3b35", 4)])]),
    ])
    xp = obj("Experience", comps=[
        {"type": "Canvas", "SortOrder": 10},
        {"type": "ExperiencStats", "TxtExperiencePoints": "Level/HUD/Experience/Panel/Points",
         "TxtLevel": "Level/HUD/Experience/Panel/Badge/Level", "SliderExperiencePoints": "Level/HUD/Experience/Panel/Bar"}],
        children=[obj("Panel", comps=[rect((1, 1), (1, 1), (-36, -32), (420, 120)),
                                      {"type": "Image", "Color": "#fff6e8e6", "CornerRadius": 28,
                                       "RaycastTarget": False}], children=[
            obj("Badge", comps=[rect((0, 0.5), (0, 0.5), (14, 0), (92, 92)),
                                {"type": "Image", "Color": "#f2a65a", "CornerRadius": 46, "RaycastTarget": False}],
                children=[obj("Level", comps=[rect((0.5, 0.5), (0.5, 0.5), (0, 0), (92, 92)),
                                              label("1", 40, "#ffffff", 4)])]),
            obj("Caption", comps=[rect((0, 1), (0, 1), (124, -14), (270, 34)), label("LEVEL", 24, "#c96a51", 0),
                                  {"type": "LocalizedText", "key": "level.level"}]),
            obj("Bar", comps=[rect((0, 0), (0, 0), (124, 44), (270, 22)),
                              {"type": "Slider", "MinValue": 0, "MaxValue": 1, "Value": 0, "Interactable": False,
                               "ShowHandle": False, "FillColor": "#8cc46a", "TrackColor": "#eadfcd"}]),
            obj("Points", comps=[rect((0, 0), (0, 0), (124, 8), (270, 34)), label("0/0", 24, "#7a6a60", 0, False)]),
        ])])
    radar = obj("Radar", comps=[
        {"type": "Canvas", "SortOrder": 5},
        {"type": "LocationRadar", "Pointers": ["Level/HUD/Radar/Pivot"], "index": 0}], children=[
        obj("Pivot", comps=[rect((0.5, 0.5), (0.5, 0.5), (0, 0), (16, 16)),
                            {"type": "LocationPointer", "Pivot": "Level/HUD/Radar/Pivot",
                             "Image": "Level/HUD/Radar/Pivot/Arrow"}],
            children=[
                # Unturned, the pointer sits left of the centre; a sound straight
                # ahead turns it to the top of the screen.
                obj("Arrow", comps=[rect((0.5, 0.5), (0.5, 0.5), (-300, 0), (56, 56)),
                                    {"type": "Image", "Color": "#f28f6b", "CornerRadius": 28, "RaycastTarget": False}],
                    children=[obj("Dot", comps=[rect((0.5, 0.5), (0.5, 0.5), (0, 0), (24, 24)),
                                                {"type": "Image", "Color": "#fff6e8", "CornerRadius": 12,
                                                 "RaycastTarget": False}])]),
            ]),
    ])
    return obj("HUD", children=[
        stats, xp, radar,
        obj("Chat", comps=[{"type": "ChatMenu"}]),
        obj("GameplayMenu", comps=[{"type": "GameplayMenu"}]),
        obj("GameOver", active=False, comps=[{"type": "GameOverMenu"}]),
    ])


def build_session():
    spawn_names = [f"Spawn{i + 1}" for i in range(len(SPAWNS))]
    return [
        # The playable box: the garden with a margin past the fence; below the
        # lawn by more than a jump's fall means the cat left the level.
        obj("GameManager", comps=[{"type": "GameManager", "Spawns": [f"Level/Spawns/{n}" for n in spawn_names],
                                   "BoundsMin": [GARDEN["x0"] - 8.0, -3.0, GARDEN["z0"] - 8.0],
                                   "BoundsMax": [GARDEN["x1"] + 8.0, 40.0, GARDEN["z1"] + 8.0]}]),
        obj("GameModeManager", comps=[{"type": "GameModeManager",
                                       "Humans": [f"Level/People/{p[0]}" for p in PEOPLE],
                                       "GameOver": "Level/HUD/GameOver"}]),
        obj("DestructibleManager", comps=[{"type": "DestructibleManager"}]),
        # The string tables, for a start straight in the level; coming from
        # the menu, the menu's manager is kept and this one removes itself.
        obj("LocalizationManager", comps=[{"type": "LocalizationManager"}]),
        obj("Spawns", children=[obj(n, pos=p, rot=(0, yaw, 0)) for n, (p, yaw) in zip(spawn_names, SPAWNS)]),
        obj("People", children=[obj(n, pos=(p[0], FLOOR_Y, p[2]), rot=(0, yaw, 0), layer=HUMAN,
                                    active=False, comps=[{"type": "EnemyHuman"}]) for n, p, yaw in PEOPLE]),
    ]


def build_tools():
    # Toggle this object on in a run to write a transparent capture of the
    # main camera into Screenshots/.
    return obj("Tools", children=[obj("Capture", active=False, comps=[{"type": "TriggerCapture"}])])


PARTS_DIR = os.path.join(HERE, "parts")
# Which parts files go in. A part is listed here once its prefabs and
# components load in the game (the level test loads the whole scene), so a
# part in progress never breaks the level for everyone. "vehicles" waits for
# VehicleController and its prefabs to build.
INCLUDE_PARTS = ("vehicles",)
# Parts whose objects go under the "Level" root; an object there with the same
# name is replaced (the people replace the placeholder "People").
LEVEL_PARTS = ("people", "screens", "multiplayer")


def read_parts():
    """Objects that other parts of the game place in the level (the vehicles,
    say): tools/levelgen/parts/NAME.json holds a list of scene objects, added
    as they are under World/NAME (first letter capitalised) when NAME is in
    INCLUDE_PARTS."""
    groups = []
    if not os.path.isdir(PARTS_DIR):
        return groups
    for fname in sorted(os.listdir(PARTS_DIR)):
        if not fname.endswith(".json") or fname[:-5] not in INCLUDE_PARTS:
            continue
        with open(os.path.join(PARTS_DIR, fname), encoding="utf-8") as f:
            objects = json.load(f)
        if not isinstance(objects, list):
            sys.exit(f"tools/levelgen/parts/{fname}: expected a list of scene objects")
        stem = fname[:-5]
        groups.append(obj(stem[:1].upper() + stem[1:], children=objects))
    return groups


def read_part_list(stem):
    path = os.path.join(PARTS_DIR, stem + ".json")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        text = f.read()
    # Part files may start with // comments, as scene files may.
    text = "\n".join(line for line in text.splitlines() if not line.lstrip().startswith("//"))
    objects = json.loads(text)
    if not isinstance(objects, list):
        sys.exit(f"tools/levelgen/parts/{stem}.json: expected a list of scene objects")
    return objects


def merge_level_parts(level):
    children = level["children"]
    for stem in LEVEL_PARTS:
        for o in read_part_list(stem):
            names = [c.get("name") for c in children]
            if o.get("name") == "HUD" and "HUD" in names and "components" not in o:
                # A part's "HUD" adds to the level's HUD canvases; a canvas
                # of the same name is replaced (the chat replaces its
                # placeholder).
                hud = children[names.index("HUD")].setdefault("children", [])
                for h in o.get("children", []):
                    hud_names = [x.get("name") for x in hud]
                    if h.get("name") in hud_names:
                        hud[hud_names.index(h["name"])] = h
                    else:
                        hud.append(h)
            elif o.get("name") in names:
                children[names.index(o["name"])] = o
            else:
                children.append(o)
    names = {c.get("name") for c in children}
    if "Screens" in names:
        # The in-level screens replace the HUD's placeholders.
        for c in children:
            if c.get("name") == "HUD":
                c["children"] = [h for h in c.get("children", []) if h.get("name") not in ("GameplayMenu", "GameOver")]
            for comp in c.get("components", []):
                if comp.get("type") == "GameModeManager":
                    comp["GameOver"] = "Level/Screens/GameOver"


def build_scene():
    surfaces = {}
    house = build_house()
    furniture = build_furniture(surfaces)
    garden = build_garden(surfaces)
    props = build_props(surfaces)
    level = obj("Level", children=build_session() + [build_hud(), build_tools()])
    merge_level_parts(level)
    world = obj("World", children=build_lighting() + [house, furniture, garden, props] + read_parts())
    return {"objects": [level, world]}


def count(node, pred):
    n = 1 if pred(node) else 0
    for c in node.get("children", []):
        n += count(c, pred)
    return n


def dumps(value, indent=0):
    """Objects one key per line; transforms and components on one line each,
    so the file diffs well and stays small."""
    pad = " " * indent
    if isinstance(value, dict) and "name" in value:
        lines = []
        for k, v in value.items():
            if k in ("children", "components", "objects"):
                inner = ",\n".join(pad + "  " + dumps(x, indent + 2) for x in v)
                lines.append(f'{pad} "{k}": [\n{inner}\n{pad} ]')
            else:
                lines.append(f"{pad} {json.dumps(k)}: {json.dumps(v)}")
        return "{\n" + ",\n".join(lines) + "\n" + pad + "}"
    if isinstance(value, dict) and "objects" in value:
        inner = ",\n".join("  " + dumps(x, 2) for x in value["objects"])
        return '{\n "objects": [\n' + inner + "\n ]\n}"
    return json.dumps(value)


def main():
    scene = build_scene()
    is_destructible = lambda o: any(c.get("type") == "Destructible" for c in o.get("components", []))
    n_destr = sum(count(o, is_destructible) for o in scene["objects"])
    n_objects = sum(count(o, lambda _: True) for o in scene["objects"])
    header = ("// Generated by tools/levelgen/make_smith1.py -- edit the tables there and run it again;\n"
              "// changes made here by hand are lost. Layout and layers: docs/level.md.\n")
    text = header + dumps(scene) + "\n"
    json.loads(text.split("\n", 2)[2])  # what we write must be plain JSON after the comment
    with open(SCENE_PATH, "w", encoding="utf-8") as f:
        f.write(text)
    print(f"wrote {os.path.relpath(SCENE_PATH, ROOT)}: {n_objects} objects, {n_destr} destructibles, "
          f"{len(SPAWNS)} spawn points")


if __name__ == "__main__":
    main()
