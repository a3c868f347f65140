#!/usr/bin/env python3
"""What the user set and where the user went are kept: the speed chosen in the Options menu (the
toolbar's faster button greys at the top speed), and the harbour visited through the Cities menu,
first in the history file the browser writes at exit; the browser starts again on that home."""
import xml.etree.ElementTree as ElementTree

import journey

FASTER = (363, 59)  # the toolbar's faster button, from its left and top


def restart(j):
    view = journey.View(j)
    window = journey.Window(j)
    j.start()
    j.wait_log(r"city 1000 entered", within=240)
    x, y = window.toolbar_button(*FASTER)
    faster_before = j.grab(x - 12, y - 12, 24, 24)

    # Options, Movement speed, Very fast: the faster button greys out.
    window.choose(6, "Down", "Right", "Down", "Down", "Down", "Return")
    faster_top = j.wait_change(faster_before, "the faster button greys out at the top speed", share=0.1)

    # The harbour through the Cities menu, once the toolbar has settled after the menu's choice.
    j.wait_steady(0, journey.MENU_BAR_Y + 12, 800, 90)
    j.mark_log()
    window.open_menu(5)
    window.menu_keys("Down", "Down", "Down", "Return")
    j.wait_log(r"city 2000 entered", within=240)
    j.wait_until(lambda: journey.near(view.grab().pixel(500, 200), journey.SKY), "the harbour shows")
    j.picture("harbour")

    # File, Exit.
    left, top, bottom = window.open_menu(0)
    j.click(left + 30, bottom - 10)
    j.expect_end(status=0, within=15)
    path = j.wait_until(lambda: journey.home_file(j, "MyPlacesHistory.xml"), "the history file is written")
    root = ElementTree.parse(path).getroot()
    cities = [item.get("CityId") for item in sorted(root.iter("HistoryItem"), key=lambda item: int(item.get("SortOrder")))]
    j.check(cities[:1] == ["2000"], "the history file (read with python's XML parser) holds the harbour first: %s"
            % cities)

    # Started again on the same home, with the history it wrote.
    j.start()
    j.wait_log(r"city 1000 entered", within=240)


journey.main(restart)
