#!/usr/bin/env python3
"""The user closes the browser: once with the File menu's Exit, once with the window's close box.
Each time `vek` ends with status 0 within 15 s and leaves none of its processes behind."""
import journey


def close(j):
    window = journey.Window(j)

    j.start()
    j.wait_log(r"city 1000 entered", within=240)
    j.picture("court")
    # File, then its last item, Exit.
    left, top, bottom = window.open_menu(0)
    j.picture("file-menu")
    j.click(left + 30, bottom - 10)
    j.expect_end(status=0, within=15)

    # Started again on the same home: the close box at the right of the title bar.
    j.start()
    j.wait_log(r"city 1000 entered", within=240)
    j.click(*window.close_box())
    j.expect_end(status=0, within=15)


journey.main(close)
