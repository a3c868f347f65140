#!/usr/bin/env python3
"""The user customizes the avatar: Parties > Customize Avatar needs a party, so the party window
shows; the user creates a party there (the sample's group server answers, its scripted members
join the players list) and the avatar selection window opens over the view; closed, the menu item
opens it again, offering the service's bodies; choosing one opens avatar creation."""
import journey

BUTTON = (57, 85, 132)  # the face of the in-scene windows' buttons
AVATAR_WINDOW = (180, 180, 210)  # the avatar selection window's background
CREATE_WINDOW = (180, 190, 210)  # avatar creation's


def button_rows(j, top, bottom, right=journey.VIEW[2]):
    """The in-scene buttons between rows top and bottom, left of `right`: for each row of buttons,
    top to bottom, the (left, right, y) of each run of button face at least 60 pixels wide, y
    the run's lowest row."""
    picture = j.grab(0, top, right, bottom - top)
    rows, last = [], None
    for y in range(top, bottom):
        runs, start = [], None
        for x in range(picture.width + 1):
            inside = x < picture.width and journey.near(picture.pixel(x, y), BUTTON, 6)
            if inside and start is None:
                start = x
            elif not inside and start is not None:
                if x - start >= 60:
                    runs.append((start, x - 1, y))
                start = None
        if runs and last is not None and last[0] == y - 1 and len(runs) == len(last[1]):
            rows[-1] = runs
        elif runs:
            rows.append(runs)
        last = (y, runs) if runs else None
    return rows


def buttons(j, top, bottom, right=journey.VIEW[2]):
    """The lowest row of in-scene buttons between rows top and bottom."""
    rows = button_rows(j, top, bottom, right)
    return rows[-1] if rows else []


def shows_window(j, background):
    """Whether an in-scene window of that background colour stands at the view's top left."""
    picture = j.grab(0, journey.VIEW[1], 400, 300)
    return sum(1 for i in range(0, len(picture.rgb), 3) if journey.near(picture.rgb[i:i + 3], background, 6)) > 5000


def shows_avatar_window(j):
    return shows_window(j, AVATAR_WINDOW)


def avatars(j):
    window = journey.Window(j)
    j.start()
    j.wait_log(r"city 1000 entered", within=240)
    main = j.window(" Vek ")
    # The party window opens with the city, low in the view: its buttons are its lowest row.
    party_buttons = j.wait_until(lambda: (lambda b: b if len(b) >= 4 else None)(buttons(j, 600, 730)),
                                 "the party window shows its four buttons")
    j.check(not shows_avatar_window(j), "no avatar window before the menu is used")

    # Parties > Customize Avatar: outside a party it keeps the party window up and waits.
    window.open_menu(3)
    window.menu_keys("Down", "Down", "Down", "Down", "Return")
    window.wait_menu_closed()

    # "Create" (the first button): the party's name asked, the default taken.
    left, right, y = party_buttons[0]
    j.click((left + right) // 2, y - 5)
    j.wait_window("Create party", besides=[main])
    j.picture("create-party")
    j.press("Return")
    j.wait_window_gone("Create party")

    # In a party the avatar selection opens by itself.
    j.wait_until(lambda: shows_avatar_window(j), "the avatar selection window opens", within=60)
    j.picture("avatar-selection")

    # Its Close button (the last of its row), then Customize Avatar again: in a party it opens at once.
    own = buttons(j, journey.VIEW[1], journey.VIEW[1] + 300, right=400)
    j.check(len(own) == 2, "the avatar selection shows its Change and Close buttons (%s)" % own)
    left, right, y = own[-1]
    j.click((left + right) // 2, y - 5)
    j.wait_until(lambda: not shows_avatar_window(j), "Close closes the avatar selection")
    window.open_menu(3)
    window.menu_keys("Down", "Down", "Down", "Down", "Return")
    j.wait_until(lambda: shows_avatar_window(j), "Customize Avatar opens it again", within=60)
    j.wait_steady(0, journey.VIEW[1], 400, 300)

    # The service's bodies, one choice each above Change and Close; the second opens avatar creation.
    bodies = button_rows(j, journey.VIEW[1], journey.VIEW[1] + 300, right=400)[:-1]
    j.check(len(bodies) == 2 and all(len(row) == 1 for row in bodies),
            "the selection offers the service's two bodies (%s)" % bodies)
    left, right, y = bodies[1][0]
    j.click((left + right) // 2, y - 5)
    j.wait_until(lambda: not shows_avatar_window(j) and shows_window(j, CREATE_WINDOW),
                 "avatar creation opens in its place", within=60)
    j.picture("avatar-creation")


journey.main(avatars)
