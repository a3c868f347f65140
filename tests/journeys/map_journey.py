#!/usr/bin/env python3
"""The user looks at the 2D map of the court: the map view's button turns the view into the white
map square with the court's page quads drawn as green wall lines, the user's mark (its grey dot and
its pale view fan) where the user stands, and the legend's categories beside the map. Back in the
3D view the user walks forward; the map then shows the mark further up the map. No group window
covers the bottom of the map, where the court starts: the sample run does not join the random
party at start-up, which would open it."""
import journey

PAGE_QUAD = (0, 126, 102)
# The view fan, (195, 255, 222, 179) over the white map.
FAN = (255, 230, 197)
MARK_DOT = (120, 120, 120)
MAP_SIZE = journey.MAP_SIZE
VIEW_3D, VIEW_MAP = journey.VIEW_3D, journey.VIEW_MAP
pixels_near, map_square = journey.pixels_near, journey.map_square


def mark_of(j, square):
    """The centre of the user's view fan on the map, or None when the map shows none."""
    fan = pixels_near(journey.grab_map(j, square), FAN, 8)
    if len(fan) < 40:
        return None
    return sum(x for x, _ in fan) / len(fan), sum(y for _, y in fan) / len(fan)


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
