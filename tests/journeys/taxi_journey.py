#!/usr/bin/env python3
"""The user takes a taxi from the harbour's map: the map shows the harbour's blocks filled between
its streets; a click on a block opens the list of its pages beside it; a click on a page of the
list makes it the destination and offers the taxi button; a click on the button takes the user
back to the 3D view, where the taxi carries the user along the streets to that page, whose wall
then fills the view."""
import journey

# The blocks' fill, (255, 235, 235, 235) on the white map.
BLOCK = (235, 235, 235)
# The picked block's highlight fill.
HIGHLIGHT = (229, 226, 245)
# The list of the block's pages: (195, 229, 226, 245) over the white map (235, 233, 248) or over a
# block (230, 228, 243); within 3 of this colour, apart from the highlight.
POPUP = (232, 230, 245)
# Page names in the list: the green of page quads; the row under the pointer: black.
PAGE_TEXT = (0, 126, 102)
HOVERED_ROW = (0, 0, 0)
# The taxi button's picture (interface\GoByTaxi.png).
TAXI = (250, 200, 30)
# The route to the destination.
ROUTE = (215, 0, 0)


def inside(picture, colour, reach, step=3):
    """The points of the picture well inside runs of the colour: their neighbours `reach` pixels
    away on all four sides have it too."""
    found = []
    for x, y in journey.pixels_near(picture, colour, 2, step=step):
        if not (picture.x + reach <= x < picture.x + picture.width - reach and
                picture.y + reach <= y < picture.y + picture.height - reach):
            continue
        if all(journey.near(picture.pixel(x + dx, y + dy), colour, 2)
               for dx, dy in ((reach, 0), (-reach, 0), (0, reach), (0, -reach))):
            found.append((x, y))
    return found


def nearest_to_centre(picture, points):
    centre = (picture.x + picture.width // 2, picture.y + picture.height // 2)
    return min(points, key=lambda p: abs(p[0] - centre[0]) + abs(p[1] - centre[1]), default=None)


def box_of(points):
    xs, ys = [x for x, _ in points], [y for _, y in points]
    return min(xs), min(ys), max(xs), max(ys)


def taxi(j):
    window, view = journey.start_in_court(j)
    journey.go_to_harbour(j, window, view)
    journey.check_no_group_window(j)
    j.check(view.wall_share() < 0.8, "at the arrival point the user looks down the street")

    # The toolbar's "Map view" button: the harbour's blocks are filled between its streets.
    j.click(*window.toolbar_button(*journey.VIEW_MAP))
    square = j.wait_until(lambda: journey.map_square(j), "the white map square covers the 3D view")
    city_map = journey.grab_map(j, square)
    blocks = inside(city_map, BLOCK, 4, step=2)
    j.check(len(blocks) > 2000, "the harbour's blocks are filled on the map (%d pixels)" % len(blocks))
    j.picture("map")

    # A click inside a block: it is highlighted and the list of its pages opens beside it.
    block = nearest_to_centre(city_map, inside(city_map, BLOCK, 6))
    j.check(block is not None, "a block lies on the map")
    j.click(*block)
    popup = j.wait_until(lambda: (lambda found: found if len(found) > 200 else None)(
        journey.pixels_near(journey.grab_map(j, square), POPUP, 3)), "the list of the block's pages opens")
    left, top, right, bottom = box_of(popup)
    j.check(left > block[0], "the list opens to the right of the block")
    j.check(len(journey.pixels_near(j.grab(block[0] - 3, block[1] - 3, 7, 7), HIGHLIGHT, 3)) > 20,
            "the block is highlighted")
    rows = j.grab(left, top, right - left + 1, bottom - top + 1)
    j.check(len(journey.pixels_near(rows, PAGE_TEXT, 40)) + len(journey.pixels_near(rows, HOVERED_ROW, 40)) > 30,
            "the list names the block's pages")
    j.picture("block-list")

    # A click on the list's first row: that page is the destination and the taxi button shows.
    j.mark_log()
    j.click(left + 20, top + 6)
    destination = j.wait_log(r"the map's destination is quad (\d+)").group(1)
    button = j.wait_until(lambda: (lambda found: found if len(found) > 300 else None)(
        journey.pixels_near(journey.grab_map(j, square), TAXI, 6)), "the taxi button shows")
    j.wait_until(lambda: not journey.pixels_near(journey.grab_map(j, square), POPUP, 3), "the list closes")
    # The route the taxi will take runs along the streets: it crosses no block.
    route_map = j.wait_until(lambda: (lambda shot: shot if len(journey.pixels_near(shot, ROUTE, 60, step=2)) > 50 else None)(
        journey.grab_map(j, square)), "the route to the destination is drawn")
    over = [p for p in blocks if journey.near(route_map.pixel(*p), ROUTE, 60)]
    j.check(not over, "the route runs along the streets (%d of its pixels over blocks)" % len(over))
    j.picture("taxi-button")

    # The taxi: the 3D view returns and the ride ends before the chosen page, its wall filling
    # the view.
    b_left, b_top, b_right, b_bottom = box_of(button)
    j.click((b_left + b_right) // 2, (b_top + b_bottom) // 2)
    j.wait_until(lambda: journey.map_square(j) is None, "the taxi returns the user to the 3D view")
    arrived = j.wait_log(r"the ride arrived at quad (\d+)", within=120).group(1)
    j.check(arrived == destination, "the taxi arrives at the chosen page (quad %s)" % arrived)
    j.wait_until(lambda: view.wall_share() > 0.9, "the chosen page's wall fills the view", within=60)
    j.picture("arrived")


journey.main(taxi)
