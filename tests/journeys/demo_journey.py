#!/usr/bin/env python3
"""The user watches the court's demonstration: Help > View demonstration plays the demo that the
sample's court serves (a walk recorded with the browser's own recorder), which asks for the court
again, walks across it by itself and then asks whether to stay; the user stays where the demo
ended."""
import journey


def demo(j):
    window, view = journey.start_in_court(j)
    j.point(20, 560)
    j.wait_steady(*journey.VIEW)
    arrival = view.grab()
    j.picture("arrival")

    # Help > View demonstration (under Help): the browser took the demo from the court's service.
    j.mark_log()
    window.choose(7, "Down", "Down", "Return")
    j.wait_log(r"city 1000 entered", within=240)
    journey.stay_after_demo(j, view, arrival)

    left, _, bottom = window.open_menu(0)
    j.click(left + 30, bottom - 10)
    j.expect_end(status=0, within=15)


journey.main(demo)
