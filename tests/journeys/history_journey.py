#!/usr/bin/env python3
"""The history drop-down: after the court and the harbour, the toolbar's history arrow opens the
list of both cities below the search box, over the toolbar's row of buttons; a click on the
court's row opens its places beside it, and a click on that list's heading takes the user back to
the court."""
import journey

# The drop-down's rows in the view: from (150, 47), 278 wide, 16 high.
LIST_X, LIST_Y, LIST_WIDTH, ROW = 150, 47, 278, 16
SUB_LIST_X = 423


def light_share(picture):
    """The share of the picture's pixels that are light (the lists are white and light grey; the
    toolbar and its buttons are dark or coloured)."""
    pixels = [picture.rgb[i:i + 3] for i in range(0, len(picture.rgb), 3)]
    return sum(1 for p in pixels if journey.is_light(p)) / max(1, len(pixels))


def history(j):
    window, view = journey.start_in_court(j)
    journey.go_to_harbour(j, window, view)
    # The view's client area starts at the toolbar's top.
    top = window.toolbar_top()

    def row_strip(row, x=LIST_X + 8, width=LIST_WIDTH - 40):
        # Inside the row, clear of its top and bottom lines.
        return j.grab(x, top + LIST_Y + row * ROW + 3, width, ROW - 6)

    # The second row lies where the toolbar's buttons are: before the list opens it is no list.
    j.check(light_share(row_strip(1)) < 0.5, "the toolbar's buttons lie where the list's second row will be")
    j.click(159, top + 31)
    j.wait_until(lambda: light_share(row_strip(0)) > 0.7, "the history arrow opens the list below the search box")
    j.wait_until(lambda: light_share(row_strip(1)) > 0.7, "the list's second row shows over the toolbar's buttons")
    j.picture("drop-down")

    # The court's row (the older, second) opens its places beside it; its heading goes there.
    j.mark_log()
    j.click(LIST_X + 40, top + LIST_Y + ROW + 8)
    heading = lambda: row_strip(1, SUB_LIST_X + 8, 300)
    j.wait_until(lambda: light_share(heading()) > 0.7, "the court's places open beside its row")
    j.picture("places")
    j.click(SUB_LIST_X + 60, top + LIST_Y + ROW + 8)
    j.wait_log(r"city 1000 entered", within=240)
    j.wait_until(lambda: light_share(row_strip(1)) < 0.5, "the list has closed")


journey.main(history)
