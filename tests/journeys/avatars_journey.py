#!/usr/bin/env python3
"""The user customizes the avatar: Parties > Customize Avatar needs a party, so the party window
shows and the browser joins the random party (the sample's group server answers, its scripted
members are in the players list) and the avatar selection window opens over the view; closed, the
menu item opens it again, offering the service's bodies; choosing one opens avatar creation, where
that body's figure stands in the model area."""
import journey

AVATAR_WINDOW = (180, 180, 210)  # the avatar selection window's background
CREATE_WINDOW = (180, 190, 210)  # avatar creation's
# Avatar creation's model area, where the chosen body's figure stands.
MODEL_AREA = (14, journey.VIEW[1] + 40, 180, 230)


def shows_window(j, background):
    """Whether an in-scene window of that background colour stands at the view's top left."""
    picture = j.grab(0, journey.VIEW[1], 400, 300)
    return sum(1 for i in range(0, len(picture.rgb), 3) if journey.near(picture.rgb[i:i + 3], background, 6)) > 5000


def shows_avatar_window(j):
    return shows_window(j, AVATAR_WINDOW)


def figure(j):
    """The skin pixels of a figure in the model area (reddish brown, over the window's grey-blue),
    each as the share of blue to red: the sample's first body is near 0.65, the second near 0.4."""
    picture = j.grab(*MODEL_AREA)
    shares = []
    for i in range(0, len(picture.rgb), 3):
        r, g, b = picture.rgb[i:i + 3]
        if r >= 80 and r > g > b and r - b >= 40:
            shares.append(b / r)
    return shares


def avatars(j):
    window = journey.Window(j)
    j.start()
    j.wait_log(r"city 1000 entered", within=240)
    j.check(not journey.buttons(j, 600, 730), "no party window before the menu is used")
    j.check(not shows_avatar_window(j), "no avatar window before the menu is used")

    # Parties > Customize Avatar: outside a party it opens the party window and joins the random
    # party, the guide's.
    window.choose(3, "Down", "Down", "Down", "Down", "Return")
    journey.party_buttons(j)

    # In a party the avatar selection opens by itself; the members and the buddies come with it.
    j.wait_until(lambda: shows_avatar_window(j), "the avatar selection window opens", within=60)
    j.wait_until(lambda: len(journey.text_rows(j, journey.PARTY_PLAYERS)) == 3,
                 "the players list shows the guide, the walker and the user", within=60)
    j.wait_steady(*journey.VIEW)
    j.picture("avatar-selection")

    # Its Close button (the last of its row), then Customize Avatar again: in a party it opens at once.
    own = journey.buttons(j, journey.VIEW[1], journey.VIEW[1] + 300, right=400)
    j.check(len(own) == 2, "the avatar selection shows its Change and Close buttons (%s)" % own)
    left, right, y = own[-1]
    j.click((left + right) // 2, y - 5)
    j.wait_until(lambda: not shows_avatar_window(j), "Close closes the avatar selection")
    window.open_menu(3)
    window.menu_keys("Down", "Down", "Down", "Down", "Return")
    j.wait_until(lambda: shows_avatar_window(j), "Customize Avatar opens it again", within=60)
    j.wait_steady(0, journey.VIEW[1], 400, 300)

    # The service's bodies, one choice each above Change and Close; the second opens avatar creation.
    bodies = journey.button_rows(j, journey.VIEW[1], journey.VIEW[1] + 300, right=400)[:-1]
    j.check(len(bodies) == 2 and all(len(row) == 1 for row in bodies),
            "the selection offers the service's two bodies (%s)" % bodies)
    left, right, y = bodies[1][0]
    j.click((left + right) // 2, y - 5)
    j.wait_until(lambda: not shows_avatar_window(j) and shows_window(j, CREATE_WINDOW),
                 "avatar creation opens in its place", within=60)
    j.picture("avatar-creation")

    # The figure of the body chosen (the second, the "Hiker": its skin darker and redder than the
    # first's) stands in the model area, above the window.
    j.wait_until(lambda: len(figure(j)) >= 1500, "a figure stands in the model area", within=30)
    # The figure's skin may still be loading or fading in: the wait ends on the second body's.
    seen = []

    def second_body():
        shares = figure(j)
        second = sum(1 for share in shares if share < 0.55)
        seen[:] = [second, len(shares)]
        return len(shares) >= 1500 and second > 0.9 * len(shares)

    j.wait_until(second_body, "the figure is the chosen second body's", within=30,
                 seen=lambda: "%d of %d skin pixels" % tuple(seen))
    j.picture("avatar-figure", *MODEL_AREA)


journey.main(avatars)
