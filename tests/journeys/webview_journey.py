#!/usr/bin/env python3
"""From a page on a wall to the 2D web view and back: the user walks to a page of the court, clicks
it again to view it, and the web view opens over the main window showing the same document as the
page engine's own screenshot of that address; going back in the web view leads to the page that
returns to the city, whose button brings the main window back at the place the user left."""
import os
import re
import subprocess
import tempfile
import time

import journey

ROW = 430  # a row of the view that crosses the court's two page walls


def engine_screenshot(j, address):
    """The page engine's own picture of `address` (headless, a profile of its own), decoded."""
    folder = tempfile.mkdtemp(prefix="shot-", dir=j.folder)
    path = os.path.join(folder, "page.png")
    environment = dict(os.environ, HOME=folder, MOZ_HEADLESS="1", VEK_JOURNEY_MARK=j.mark)
    environment.pop("DISPLAY", None)
    subprocess.run(["firefox-esr", "--headless", "--no-remote", "--profile", folder, "--window-size", "1024,768",
                    "--screenshot", path, address], env=environment, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=180, check=False)
    if not os.path.exists(path):
        raise journey.JourneyFailed("the page engine made no screenshot of " + address)
    return journey.read_png(path)


def shows_document(j, window, reference):
    """Whether the web view's window shows the reference picture's document: every sample point of
    the reference has its colour at the same place below the engine's bars."""
    _, height, rows = reference
    shot = j.grab(window["x"], window["y"], window["width"], window["height"])
    # From the page's first row: a flat page would match below its true top too.
    points = [(x, y) for y in range(0, min(height, window["height"] - 200), 64) for x in range(32, min(1024, window["width"]), 64)]
    for top in range(0, 200):
        if all(journey.near(shot.pixel(window["x"] + x, window["y"] + top + y), rows[y][x], 8) for x, y in points):
            return top
    return None


def back_page_button(j, window):
    """The middle of the back page's first button (the first wide light run on its dark face)."""
    shot = j.grab(window["x"], window["y"], window["width"], window["height"])
    for y in range(window["y"] + 100, window["y"] + window["height"], 2):
        run = 0
        for x in range(window["x"], window["x"] + window["width"]):
            run = run + 1 if min(shot.pixel(x, y)) > 200 else 0
            if run >= 60:
                right = x
                while right + 1 < window["x"] + window["width"] and min(shot.pixel(right + 1, y)) > 200:
                    right += 1
                return (x - run + 1 + right) // 2, y + 20
    return None


def page_colours(picture, left=340, right=680):
    """The pure colours of the court's pages on the view's row ROW (its middle third unless told)."""
    pure = {c for c in ((255, 0, 255), (0, 255, 255), (255, 0, 0), (0, 192, 0), (0, 0, 255), (255, 255, 0))}
    found = set()
    for x in range(left, right, 4):
        colour = picture.pixel(x, ROW)
        found |= {c for c in pure if journey.near(colour, c)}
    return found


def page_and_back(j):
    view = journey.View(j)
    j.start()
    port = j.wait_log(r"test service on 127\.0\.0\.1:(\d+)", within=120).group(1)
    j.wait_log(r"city 1000 entered", within=240)
    j.wait_log(r"first page bitmap", within=240)
    walls = j.wait_until(lambda: (lambda w: w if len(w) >= 2 else None)(view.walls(ROW)), "two walls face the user")

    # To the right-hand page: a click carries the user there, a second one views it.
    right = max(walls[:2])
    middle = (right[0] + right[1]) // 2
    j.point(middle, ROW)
    name_tip = j.wait_until(view.tooltip, "a tooltip shows under the resting pointer")
    before = view.grab()
    j.click(middle, ROW)
    j.wait_change(before, "the view moves after the click on the wall")
    j.wait_steady(*journey.VIEW)
    j.point(middle + 15, ROW + 15)
    j.wait_until(lambda: (lambda t: t and t[2] - t[0] > name_tip[2] - name_tip[0] + 40)(view.tooltip()),
                 "the tooltip offers a second click")
    j.point(20, 560)
    j.wait_until(lambda: view.tooltip() is None, "the tooltip goes with the pointer")
    place = j.wait_steady(*journey.VIEW)
    j.picture("at-the-page")
    j.check(page_colours(place), "the page fills the middle of the view at the wall")
    main = journey.main_window(j)
    j.check(main is not None, "the main window shows")
    j.click(middle + 15, ROW + 15)

    # The web view over the main window, which hides, showing the page's own document.
    window = j.wait_until(lambda: journey.web_view_window(j), "the web view's window opens", within=90)
    j.wait_until(lambda: journey.main_window(j) is None, "the main window hides behind it")
    j.check(abs(window["x"] - main["x"]) < 64 and abs(window["y"] - main["y"]) < 64,
            "the web view lies over the main window (%s)" % window)
    title = j.wait_until(lambda: (lambda w: re.match(r"(grid|split|magenta|cyan)\b", w["name"]) if w else None)(
        journey.web_view_window(j)), "the web view's title names a court page")
    address = "http://127.0.0.1:%s/pages/%s.html" % (port, title.group(1))
    reference = engine_screenshot(j, address)
    top = j.wait_until(lambda: (lambda w: w and shows_document(j, w, reference))(journey.web_view_window(j)),
                       "the web view shows the document of %s as the engine draws it" % address, within=60)
    j.picture("web-view")
    j.say("the page begins %d pixels below the window's top" % top)

    # Back in the web view (the engine's Back button, at the left of its address bar) leads to the
    # page that returns to the city. A click the engine takes before it is ready is made again
    # while the page stays, never while its title may still be changing.
    clicked = {"at": 0.0}

    def back_page():
        window = journey.web_view_window(j)
        if window and "Back to Vek" in window["name"]:
            return window
        if window and window["name"].startswith(title.group(1)) and time.monotonic() - clicked["at"] > 5:
            j.click(window["x"] + 24, window["y"] + 64)
            clicked["at"] = time.monotonic()
        return None
    window = j.wait_until(back_page, "going back shows the page that returns to the city", within=60)
    button = j.wait_until(lambda: back_page_button(j, journey.web_view_window(j) or window), "its buttons show")
    j.picture("back-page")
    j.click(*button)
    again = j.wait_until(lambda: journey.main_window(j), "the main window comes back", within=60)
    j.wait_until(lambda: journey.web_view_window(j) is None, "the web view hides")
    j.check((again["x"], again["y"]) == (main["x"], main["y"]), "the main window is where it was")
    # Back in the city the user steps back from the wall (as the browser does after the web view)
    # and still faces the page left: its colours fill the middle of the view again.
    j.point(20, 560)
    j.wait_steady(*journey.VIEW)
    left_page = page_colours(place)
    j.wait_until(lambda: (lambda now: page_colours(now, 0, journey.VIEW[2]) >= left_page and page_colours(now) & left_page)(
        view.grab()), "the city shows the page the user left in front (%s)" % sorted(left_page), within=60)
    j.picture("returned")
    # The keyboard is the city's again.
    before = view.grab()
    j.press("Up", hold=0.8)
    j.wait_change(before, "a walk forward moves the view after the return")

    # The wall the user went to is a place of the court in the history the browser writes at exit.
    journey.exit_and_find_a_court_wall_in_history(j, "the wall under the court")


journey.main(page_and_back)
