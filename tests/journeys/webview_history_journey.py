#!/usr/bin/env python3
"""Arriving at a wall is a place of the city's history: the user clicks a court page, is carried
to it and, without opening it, leaves the browser; the history file it writes holds that wall
under the court."""

import journey

ROW = 430  # a row of the view that crosses the court's two page walls


def arrive(j):
    view = journey.View(j)
    j.start()
    j.wait_log(r"city 1000 entered", within=240)
    j.wait_log(r"first page bitmap", within=240)
    walls = j.wait_until(lambda: (lambda w: w if len(w) >= 2 else None)(view.walls(ROW)), "two walls face the user")
    right = max(walls[:2])
    middle = (right[0] + right[1]) // 2
    before = view.grab()
    j.click(middle, ROW)
    j.wait_change(before, "the view moves after the click on the wall")
    j.wait_until(lambda: any(a <= middle <= b and b - a > right[1] - right[0] + 100 for a, b in view.walls(ROW)),
                 "the wall clicked on is nearer")
    j.wait_steady(*journey.VIEW)
    j.picture("arrived")

    journey.exit_and_find_a_court_wall_in_history(j, "the wall reached under the court")


journey.main(arrive)
