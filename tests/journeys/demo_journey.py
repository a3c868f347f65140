#!/usr/bin/env python3
"""The user watches the court's demonstration: Help > View demonstration plays the demo that the
sample's court serves (a walk recorded with the browser's own recorder), which asks for the court
again, walks across it by itself and then asks whether to stay; the user stays where the demo
ended."""
import journey

QUESTION = "Vek demonstration"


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
    j.wait_log(r"the demo playback ended", within=240)
    x, y, width, height = j.wait_window(QUESTION, within=60)
    j.picture("asked")
    # "Stay here", the right-hand button under the question.
    j.mark_log()
    j.click(x + width * 66 // 100, y + height * 84 // 100)
    j.wait_window_gone(QUESTION)
    j.check(not j.log_has(r"city \d+ entered"), "staying loads no place again")
    j.wait_steady(*journey.VIEW)
    j.check(view.grab().difference(arrival) > 0.2, "the demo walked the user away from the arrival point")
    j.picture("stayed")

    left, _, bottom = window.open_menu(0)
    j.click(left + 30, bottom - 10)
    j.expect_end(status=0, within=15)


journey.main(demo)
