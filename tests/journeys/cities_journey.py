#!/usr/bin/env python3
"""In the court, Go > Main gateway takes the user along the court's paths back to its arrival
point. The user goes to another city with the Cities menu: the loading page (the grey background with
its picture) replaces the court while the stop button is lit, then the harbour's street shows
under its sky with walls on both sides; Go > Main gateway takes the user from up the street back
to the harbour's arrival point."""
import journey

LOADING_GREY = (163, 163, 163)
QUAD_DARK = (44, 50, 44)  # a quad without a page, as the court's start quad
STOP_BUTTON = (314, 59)  # the toolbar's stop-loading button, from its left and top


def share(picture, wanted, slack=6):
    """The share of the picture's pixels of the colour."""
    step = 4
    total = hits = 0
    for y in range(picture.y, picture.y + picture.height, step):
        for x in range(picture.x, picture.x + picture.width, step):
            total += 1
            hits += journey.near(picture.pixel(x, y), wanted, slack)
    return hits / max(1, total)


def is_red(colour):
    return colour[0] > 180 and colour[1] < 90 and colour[2] < 90


def cities(j):
    view = journey.View(j)
    window = journey.Window(j)
    j.start()
    j.wait_log(r"city 1000 entered", within=240)
    j.wait_until(lambda: share(view.grab(), journey.SKY) > 0.1, "the court shows under its sky")
    stop = window.toolbar_button(*STOP_BUTTON, size=0)
    j.check(not is_red(j.grab(stop[0] + 12, stop[1] + 12, 1, 1).pixel(stop[0] + 12, stop[1] + 12)),
            "the stop button is not lit in the court")
    j.picture("court")

    def widest_wall():
        return max([b - a for a, b in view.walls(450)] or [0])

    # Up the court, then Go > Main gateway: a taxi takes the court's paths back to its arrival
    # point, whose quad (no page on it: the dark quad colour) then fills the view across its middle,
    # where up the court the north wall's pages were.
    j.point(20, 560)
    before = view.grab()
    j.press("Up", hold=1.0)
    j.wait_change(before, "the user walks up the court")
    window.choose(2, "g")
    middle = journey.VIEW[1] + journey.VIEW[3] // 2
    j.check(share(j.grab(0, middle, journey.VIEW[2], 1), QUAD_DARK) < 0.5, "up the court the pages are ahead")
    j.wait_until(lambda: share(j.grab(0, middle, journey.VIEW[2], 1), QUAD_DARK) > 0.8,
                 "Main gateway brings the user back before the court's arrival quad", within=90)
    j.picture("court-main-gateway")

    # Cities, then its third entry, Harbour (random city, the court, the harbour, the hilltop).
    j.mark_log()
    window.open_menu(5)
    j.picture("cities-menu")
    window.menu_keys("Down", "Down", "Down", "Return")
    window.wait_menu_closed()
    j.wait_until(lambda: share(view.grab(), LOADING_GREY) > 0.5, "the loading page covers the view")
    j.check(is_red(j.grab(stop[0] + 12, stop[1] + 12, 1, 1).pixel(stop[0] + 12, stop[1] + 12)),
            "the stop button is lit while the city loads")
    j.picture("loading")
    j.wait_log(r"city 2000 entered", within=240)
    j.wait_until(lambda: share(view.grab(), journey.SKY) > 0.2 and share(view.grab(), LOADING_GREY) < 0.05,
                 "the harbour's street shows under its sky", within=60)
    j.wait_until(lambda: len(view.walls(500)) >= 2, "walls stand on both sides of the street")
    j.picture("harbour")

    # Up the street, then Go > Main gateway: a taxi carries the user back to the harbour's arrival
    # point, its wall filling the view.
    j.point(20, 560)
    before = view.grab()
    j.press("Up", hold=1.5)
    j.wait_change(before, "the user walks up the street")
    j.check(widest_wall() < 400, "no wall fills the view up the street")
    window.choose(2, "g")
    j.wait_until(lambda: widest_wall() > 700, "Main gateway brings the user before the arrival point's wall", within=90)
    j.picture("main-gateway")


journey.main(cities)
