#!/usr/bin/env python3
"""The user walks the court and looks at its walls, whose pages stand upright: a wall under the
resting pointer is framed and its name shows in a tooltip; a click carries the user to it and the
tooltip then offers "Click again to view"; the arrow keys move and turn the view; the toolbar's
speed buttons and the Options menu change the movement speed, which the browser keeps in its
settings."""
import os
import sqlite3

import journey

ROW = 430  # a row of the view that crosses the court's two page walls


def move_speed(j):
    """The movement speed the browser stored, read from its settings file with sqlite3."""
    path = os.path.join(j.home, "registry", "current_user.db")
    if not os.path.exists(path):
        return None
    db = sqlite3.connect(path, timeout=10)
    try:
        row = db.execute("SELECT data FROM reg_value WHERE name = 'UserMoveSpeed'").fetchone()
        return row[0] if row else None
    finally:
        db.close()


def grid_upright(j, x):
    """Whether the column x crosses the grid page's first cells the right way up: its red cell
    (top left) above its orange one (the cell below it)."""
    column = j.grab(x, journey.VIEW[1], 1, journey.VIEW[3])
    ys = range(column.y, column.y + column.height)
    red = [y for y in ys if journey.near(column.pixel(x, y), (255, 0, 0), 40)]
    orange = [y for y in ys if journey.near(column.pixel(x, y), (255, 128, 0), 40)]
    return len(red) > 10 and len(orange) > 10 and max(red) < min(orange)


def walk(j):
    view = journey.View(j)
    window = journey.Window(j)
    j.start()
    j.wait_log(r"city 1000 entered", within=240)
    walls = j.wait_until(lambda: (lambda w: w if len(w) >= 2 else None)(view.walls(ROW)), "two walls face the user")
    # The left-hand wall shows the grid page upright: its red cell above its orange one.
    left = min(walls[:2])
    j.wait_until(lambda: grid_upright(j, left[0] + (left[1] - left[0]) // 8), "the grid page stands upright on its wall",
                 within=180)
    j.picture("court")

    # The pointer rests on the right-hand wall: it is framed and its name shows.
    right = max(walls[:2])
    middle = (right[0] + right[1]) // 2
    j.point(20, 560)
    j.wait_until(lambda: view.tooltip() is None, "no tooltip while the pointer is off the walls")
    j.point(middle, ROW)
    name_tip = j.wait_until(view.tooltip, "a tooltip shows under the resting pointer")
    j.check(view.frame_pixels() > 200, "the wall under the pointer is framed")
    j.picture("framed")

    # A click carries the user to the wall: it fills more of the view.
    before = view.grab()
    j.click(middle, ROW)
    j.wait_change(before, "the view moves after the click on the wall")
    j.wait_until(lambda: any(a <= middle <= b and b - a > right[1] - right[0] + 100 for a, b in view.walls(ROW)),
                 "the wall clicked on is nearer")
    # Arrived, the user's hand moves a little over the wall and rests again.
    j.wait_steady(*journey.VIEW)
    j.picture("arrived")
    j.point(middle + 15, ROW + 15)
    j.wait_until(lambda: (lambda t: t and t[2] - t[0] > name_tip[2] - name_tip[0] + 40)(view.tooltip()),
                 "the tooltip now offers a second click (its text is longer)")
    j.picture("at-the-wall")

    # The arrow keys: backwards, then a turn; each changes what the view shows.
    j.point(20, 560)
    for key in ("Down", "Left", "Up", "Right"):
        before = view.grab()
        j.press(key, hold=0.8)
        j.wait_change(before, "the %s arrow moves the view" % key)
    j.picture("after-keys")

    # The movement buttons drawn at the view's left and right edges: a click on one turns the view.
    for side, x in (("left", 12), ("right", journey.VIEW[2] - 14)):
        column = j.grab(x, journey.VIEW[1], 1, journey.VIEW[3])
        light = [y for y in range(column.y, column.y + column.height) if min(column.pixel(x, y)) > 215]
        j.check(len(light) > 8, "the %s movement button shows" % side)
        before = view.grab()
        j.click(x, (light[0] + light[-1]) // 2)
        j.wait_change(before, "the %s movement button moves the view" % side)
        j.point(20, 560)

    # Speed: slower and faster with the toolbar's buttons, "Very fast" from the Options menu.
    # The toolbar places them side by side, slower at 332 and faster at 363 from its left.
    slower, faster = window.toolbar_button(332, 59), window.toolbar_button(363, 59)
    start = j.wait_until(lambda: move_speed(j), "the movement speed is stored")
    j.click(*slower)
    j.wait_until(lambda: move_speed(j) < start, "the slower button lowers the speed (from %s)" % start)
    lowered = move_speed(j)
    j.click(*faster)
    j.wait_until(lambda: move_speed(j) > lowered, "the faster button raises it again")
    raised = move_speed(j)
    # Options, Movement speed, Very fast (the last of its four) with the keys in the open menu.
    window.choose(6, "Down", "Right", "Down", "Down", "Down", "Return")
    j.wait_until(lambda: move_speed(j) > raised, "Very fast from the Options menu raises it further")
    j.picture("very-fast")


journey.main(walk)
