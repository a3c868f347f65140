#!/usr/bin/env python3
"""The user looks at the 2D map of the court: the map view's button turns the view into the white
map square with the court's page quads drawn as green wall lines, the user's mark (its grey dot and
its pale view fan) where the user stands, the legend's categories beside the map and the map key
left of it, the skin's key picture as drawn. Back in the
3D view the user walks forward; the map then shows the mark further up the map. No group window
covers the bottom of the map, where the court starts: the sample run does not join the random
party at start-up, which would open it."""
import os

import journey

PAGE_QUAD = (0, 126, 102)
# The view fan, (195, 255, 222, 179) over the white map.
FAN = (255, 230, 197)
MARK_DOT = (120, 120, 120)
# The map key picture's ground.
KEY_GROUND = (245, 245, 240)
MAP_SIZE = journey.MAP_SIZE
VIEW_3D, VIEW_MAP = journey.VIEW_3D, journey.VIEW_MAP
pixels_near, map_square = journey.pixels_near, journey.map_square


def mark_of(j, square):
    """The centre of the user's view fan on the map, or None when the map shows none."""
    fan = pixels_near(journey.grab_map(j, square), FAN, 8)
    if len(fan) < 40:
        return None
    return sum(x for x, _ in fan) / len(fan), sum(y for _, y in fan) / len(fan)


def key_on_screen(j, square):
    """The map key left of the map square, as (left, top) of its picture, or None: the bounds of
    its ground colour, inside its one-pixel frame."""
    left, top = square
    found = pixels_near(j.grab(0, top, left, 300), KEY_GROUND, 3)
    if len(found) < 5000:
        return None
    return min(x for x, _ in found) - 1, min(y for _, y in found) - 1


def check_map_key(j, square):
    """The key shows its picture: nearly every pixel as in the skin's file, its samples' colours
    among them."""
    width, height, rows = journey.read_png(os.path.join(j.source, "data", "interface", "MapKey.png"))
    x, y = j.wait_until(lambda: key_on_screen(j, square), "the map key stands left of the map")
    shown = j.grab(x, y, width, height)
    same = sum(1 for row in range(height) for column in range(width)
               if journey.near(shown.pixel(x + column, y + row), rows[row][column], 24))
    j.say("map key at (%d, %d), %d of %d pixels as in its picture" % (x, y, same, width * height))
    j.check(same >= width * height * 95 // 100, "the map key shows its picture")
    for name, colour in (("page", PAGE_QUAD), ("route", (215, 0, 0)), ("building edge", (164, 162, 161))):
        j.check(len(pixels_near(shown, colour, 16)) > 40, "the map key shows the %s sample in its colour" % name)


def map_view(j):
    window, view = journey.start_in_court(j)
    j.picture("court")

    journey.check_no_group_window(j)

    # The toolbar's "Map view" button.
    j.click(*window.toolbar_button(*VIEW_MAP))
    square = j.wait_until(lambda: map_square(j), "the white map square covers the 3D view")
    left, top = square
    j.check(abs(left - 248) <= 8, "the map square stands where the map view puts it (x %d)" % left)
    picture = journey.grab_map(j, square)
    j.check(len(pixels_near(picture, PAGE_QUAD, 10)) > 100, "the court's page quads are drawn as green wall lines")
    first = j.wait_until(lambda: mark_of(j, square), "the user's mark shows its view fan")
    j.check(len(pixels_near(j.grab(int(first[0]) - 30, int(first[1]) - 30, 60, 60), MARK_DOT, 6)) > 4,
            "the mark's grey dot is at its fan")
    legend = j.grab(left + MAP_SIZE + 20, top, 200, 160)
    j.check(sum(1 for x, y in ((x, y) for y in range(legend.y, legend.y + legend.height)
                               for x in range(legend.x, legend.x + legend.width)) if journey.is_light(legend.pixel(x, y))) > 200,
            "the legend's categories are written beside the map")
    check_map_key(j, square)
    j.picture("map")

    # Back to the 3D view, a walk forward, and the map again: the mark has moved.
    j.click(*window.toolbar_button(*VIEW_3D))
    j.wait_until(lambda: map_square(j) is None, "the 3D view returns")
    before = view.grab()
    j.press("Up", hold=1.5)
    j.wait_change(before, "the view moves as the user walks")
    j.click(*window.toolbar_button(*VIEW_MAP))
    j.wait_until(lambda: map_square(j), "the map square shows again")
    moved = j.wait_until(lambda: (lambda m: m if m and abs(m[0] - first[0]) + abs(m[1] - first[1]) > 3 else None)(
        mark_of(j, square)), "the mark has moved with the user")
    j.say("mark from (%.0f, %.0f) to (%.0f, %.0f)" % (first + moved))
    j.picture("map-after-walk")


journey.main(map_view)
